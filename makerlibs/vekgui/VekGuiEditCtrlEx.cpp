/*
 * Adds dragging to a numeric edit. A press records the point and the number, and each later move
 * works out the value afresh from those two, so rounding never adds up and dragging back restores
 * the number if it was in range.
 */
#include "makerlibs/vekgui/VekGuiEditCtrlEx.h"

#include "platform/ui/Windows.h"

#include <algorithm>

namespace {

// How far the pointer goes up or down before a press becomes a drag.
constexpr int kDragThreshold = 3;

} // namespace

BEGIN_MESSAGE_MAP(CVekGuiEditCtrlEx, CVekGuiEdit)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CVekGuiEditCtrlEx::SetMove(BOOL enable, int step, int pixelsPerStep)
{
    m_moveEnabled = enable;
    m_step = step;
    // Keeps the division in OnMouseMove from dividing by zero.
    m_pixelsPerStep = std::max(pixelsPerStep, 1);
}

void CVekGuiEditCtrlEx::SetSelection(int minimum, int maximum)
{
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
}

int CVekGuiEditCtrlEx::ValueAtPress() const
{
    CString text;
    GetWindowText(text);
    const std::u16string digits(text.GetString());
    size_t i = digits.starts_with(u'-') ? 1 : 0;
    long long value = 0;
    bool any = false;
    // Reading stops at the first non-digit, so "12a" gives 12. The limit on value keeps a long run
    // of digits from overflowing; the clamp below then brings it into range.
    for (; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9' && value < 1'000'000'000'000LL; ++i, any = true)
        value = value * 10 + (digits[i] - u'0');
    if (!any)
        return m_minimum;
    if (digits.starts_with(u'-'))
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, m_minimum, m_maximum));
}

void CVekGuiEditCtrlEx::OnLButtonDown(UINT flags, CPoint point)
{
    if (DragAllowed()) {
        m_pressed = true;
        m_dragging = false;
        m_pressPoint = point;
        m_pressValue = ValueAtPress();
    }
    CVekGuiEdit::OnLButtonDown(flags, point);
}

void CVekGuiEditCtrlEx::OnMouseMove(UINT flags, CPoint point)
{
    // The button may have been released where this window did not see it, so a move without it
    // drops the press.
    if (!m_pressed || (flags & MK_LBUTTON) == 0) {
        m_pressed = m_dragging = false;
        CVekGuiEdit::OnMouseMove(flags, point);
        return;
    }
    // Client y grows downwards, so moving up gives a positive rise.
    const int rise = m_pressPoint.y - point.y;
    if (!m_dragging) {
        if (std::abs(rise) <= kDragThreshold) {
            CVekGuiEdit::OnMouseMove(flags, point);
            return;
        }
        m_dragging = true;
        ::SetCapture(m_hWnd);
    }
    // The division drops part steps in both directions. With 4 pixels per step and a step of 5, a
    // rise of 10 from 50 gives 2 steps and 60; a rise of -10 gives 40.
    const long long moved = static_cast<long long>(rise / m_pixelsPerStep) * m_step;
    const int value = static_cast<int>(std::clamp<long long>(m_pressValue + moved, m_minimum, m_maximum));
    CString shown;
    shown.Format(u"%d", value);
    CString current;
    GetWindowText(current);
    // Moves within the same step write nothing, so the owner gets no needless EN_CHANGE.
    if (current != shown)
        SetWindowText(shown);
}

void CVekGuiEditCtrlEx::OnLButtonUp(UINT flags, CPoint point)
{
    const bool wasDragging = m_dragging;
    m_pressed = m_dragging = false;
    if (wasDragging) {
        // Another window may have taken the capture meanwhile, and it must not lose it here.
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        return;
    }
    CVekGuiEdit::OnLButtonUp(flags, point);
}
