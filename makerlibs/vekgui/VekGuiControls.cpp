/*
 * Paints the dialog library's controls in the applied skin and falls back to the classic drawing
 * without one. Most paint handlers hand a small callback to PaintSkinned, which asks for the
 * skin's colours anew at every paint, so no control keeps them and a change of skin shows at the
 * next repaint. The edit, the list and the static with its own colours go their own ways: one
 * draws only its border, one passes colours to the list's own drawing, and one needs no skin.
 */
#include "makerlibs/vekgui/VekGuiControls.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/Windows.h"

namespace {

// Paints the control with `paint` while a skin is applied; else (or when
// `paint` declines) the classic drawing of the control's own class.
template <class Paint>
void PaintSkinned(CWnd& control, Paint paint)
{
    // Without a skin Default must run before any BeginPaint, which would validate the window and
    // leave the class nothing to draw.
    CVekGuiColors colors;
    if (!VekGuiSkinColors(colors)) {
        control.Default();
        return;
    }
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(control.m_hWnd, &ps);
    const bool painted = paint(dc, colors);
    EndPaint(control.m_hWnd, &ps);
    // EndPaint has already marked the window as drawn, so without a new invalid region the class's
    // own WM_PAINT would find nothing to paint.
    if (!painted) {
        // The classic drawing of what the look leaves alone.
        InvalidateRect(control.m_hWnd, nullptr, FALSE);
        control.DefWindowProc(WM_PAINT, 0, 0);
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CVekGuiButton, CButton)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiButton::OnPaint()
{
    // The look may return false for a button it does not draw, and PaintSkinned then has the class
    // draw it.
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) { return VekGuiPaintButton(m_hWnd, dc, c); });
}

BEGIN_MESSAGE_MAP(CVekGuiEdit, CEdit)
    ON_WM_NCPAINT()
END_MESSAGE_MAP()

void CVekGuiEdit::OnNcPaint()
{
    CVekGuiColors colors;
    // A field with its own scroll bars keeps the classic frame round them.
    if (!VekGuiSkinColors(colors) || (GetStyle() & (WS_HSCROLL | WS_VSCROLL)) != 0) {
        Default();
        return;
    }
    // Only the border is drawn here; the text area is still the edit class's own WM_PAINT.
    VekGuiPaintFieldBorder(m_hWnd, colors);
}

// CVekGuiStaticCtrl declares no message map, so unhandled messages go on to CStatic's.
BEGIN_MESSAGE_MAP(CVekGuiColorStaticCtrl, CVekGuiStaticCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiColorStaticCtrl::SetTextColor(COLORREF colour)
{
    // The colour may be set before the window exists; it is kept and used at the first paint.
    m_textColour = colour;
    if (m_hWnd != nullptr)
        Invalidate();
}

void CVekGuiColorStaticCtrl::SetBackColor(COLORREF colour)
{
    m_backColour = colour;
    if (m_hWnd != nullptr)
        Invalidate();
}

void CVekGuiColorStaticCtrl::OnPaint()
{
    // No skin is asked for, as both colours belong to the control.
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(m_hWnd, &ps);
    VekGuiPaintColorStatic(m_hWnd, dc, m_backColour, m_textColour);
    EndPaint(m_hWnd, &ps);
}

BEGIN_MESSAGE_MAP(CVekGuiGroupBox, CButton)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiGroupBox::OnPaint()
{
    // A group box is a window of the button class, so it shares the button's painter and its right
    // to decline.
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) { return VekGuiPaintButton(m_hWnd, dc, c); });
}

BEGIN_MESSAGE_MAP(CVekGuiCombo, CComboBox)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiCombo::OnPaint()
{
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) {
        VekGuiPaintCombo(m_hWnd, dc, c);
        // The combo painter has no way to decline, so the classic drawing never follows it.
        return true;
    });
}

BEGIN_MESSAGE_MAP(CVekGuiListCtrl, CListCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

LRESULT CVekGuiListCtrl::OnInitControl(WPARAM, LPARAM)
{
    // This class's map has no entry for the message, so a list that does not forward it first
    // takes the colours in OnPaint.
    VekGuiTakeListColors(m_hWnd);
    return 0;
}

void CVekGuiListCtrl::OnPaint()
{
    // The list draws itself; it takes the skin's colours first when they
    // changed (a new skin applied), so the drawing below shows them.
    VekGuiTakeListColors(m_hWnd);
    Default();
}

BEGIN_MESSAGE_MAP(CVekGuiProgressCtrl, CProgressCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiProgressCtrl::OnPaint()
{
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) {
        VekGuiPaintProgress(m_hWnd, dc, c);
        return true;
    });
}

BEGIN_MESSAGE_MAP(CVekGuiTabCtrl, CTabCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiTabCtrl::OnPaint()
{
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) {
        VekGuiPaintTab(m_hWnd, dc, c);
        return true;
    });
}

BEGIN_MESSAGE_MAP(CVekGuiSlider, CSliderCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiSlider::OnPaint()
{
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) {
        VekGuiPaintSlider(m_hWnd, dc, c);
        return true;
    });
}

BEGIN_MESSAGE_MAP(CVekGuiScrollBar, CScrollBar)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiScrollBar::OnPaint()
{
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) {
        VekGuiPaintScrollBar(m_hWnd, dc, c);
        return true;
    });
}

BEGIN_MESSAGE_MAP(CVekGuiLightTabCtrl, CTabCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CVekGuiLightTabCtrl::OnPaint()
{
    PaintSkinned(*this, [&](HDC dc, const CVekGuiColors& c) {
        // Differs from CVekGuiTabCtrl only in this painter.
        VekGuiPaintLightTab(m_hWnd, dc, c);
        return true;
    });
}
