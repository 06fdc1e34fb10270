/*
 * Shows a colour gradation with an arrow on it and lets the user turn the arrow by dragging. The
 * direction lives in two vectors: the live one is what painting and notifications use, the
 * committed one is what a cancelled drag returns to. A press runs its own message loop inside
 * OnLButtonDown until release or cancel, while a timer dispatched by that loop moves the live
 * vector, repaints and notifies the parent. SetAngle writes both vectors but is refused during a
 * drag.
 */
#include "discwright/app/CVekGradationDirection.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Half a pixel up, then toward zero, as the arrow's points are placed.
int Offset(double value) { return static_cast<int>(value + 0.5); }

// COLORREF keeps red in the low byte and GDI+ keeps blue there, so the two trade places: RGB(255,
// 128, 0) is 0x000080FF and becomes 0xFFFF8000.
Gdiplus::ARGB Opaque(COLORREF colour)
{
    return 0xFF000000u | (static_cast<Gdiplus::ARGB>(GetRValue(colour)) << 16)
        | (static_cast<Gdiplus::ARGB>(GetGValue(colour)) << 8) | GetBValue(colour);
}

} // namespace

// Negating x and adding 180 moves atan2's range of -180 to 180 onto 0 to 360, and fmod folds 360
// back to 0. For (0, -1) atan2 gives -90, so the answer is 90; for (1, 0) it gives 180, and 360
// becomes 0.
double GradationAngle(int x, int y)
{
    return std::fmod(std::atan2(static_cast<double>(y), -static_cast<double>(x)) / kDegree + 180.0, 360.0);
}

const GradationNotify* CVekGradationDirection::NoticeFrom(LPARAM lParam) const
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The sender, its id and the code must all match before the cast, since other notifications
    // carry other records. The record starts with its NMHDR, so both pointers have the same
    // address.
    if (header == nullptr || m_hWnd == nullptr || header->hwndFrom != m_hWnd
        || header->idFrom != static_cast<UINT_PTR>(GetDlgCtrlID()) || header->code != 0)
        return nullptr;
    return reinterpret_cast<const GradationNotify*>(lParam);
}

BEGIN_MESSAGE_MAP(CVekGradationDirection, CVekGuiStaticCtrl)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, &CVekGradationDirection::OnMouseLeave)
    ON_WM_SETCURSOR()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CVekGradationDirection::CVekGradationDirection()
    // The program's cursors are shared for the run: nothing to destroy.
    : m_cursor(LoadCursorW(GetModuleHandleW(nullptr), MakeCursorId(kCursorId)))
{
}

CVekGradationDirection::~CVekGradationDirection() = default;

BOOL CVekGradationDirection::SetColors(const COLORREF* colors, int count)
{
    if (colors == nullptr || count < 1 || count > kMaxColors)
        return FALSE;
    std::copy(colors, colors + count, m_colors);
    // PaintGradation builds its brush from the first two entries whatever the count, so a single
    // colour is doubled to come out flat.
    if (count == 1)
        m_colors[1] = m_colors[0];
    m_colorCount = count;
    RedrawNow();
    return TRUE;
}

BOOL CVekGradationDirection::SetAngle(double degrees)
{
    if (m_dragging || !std::isfinite(degrees))
        return FALSE;
    const double r = std::fmod(degrees, 360.0) * kDegree;
    // The vector is 1000 long so that cutting it to whole numbers hardly changes the angle. The
    // sine is negated because y points down: 450 degrees becomes 90 and gives (0, -1000).
    m_live = m_committed = CPoint(static_cast<int>(std::cos(r) * 1000.0), static_cast<int>(std::sin(r) * -1000.0));
    RedrawNow();
    return TRUE;
}

CPoint CVekGradationDirection::Centre() const
{
    RECT client {};
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    return CPoint(client.right / 2, client.bottom / 2);
}

CPoint CVekGradationDirection::VectorTo(CPoint point) const
{
    const CPoint centre = Centre();
    const CPoint vector(point.x - centre.x, point.y - centre.y);
    return vector.x == 0 && vector.y == 0 ? CPoint(1, 0) : vector;
}

// The record is on the stack, so it has to be sent, not posted. The parent's handler runs before
// this returns and may destroy the window.
void CVekGradationDirection::Notify()
{
    if (!::IsWindow(m_hWnd))
        return;
    GradationNotify record;
    record.hdr.hwndFrom = m_hWnd;
    record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    record.hdr.code = 0;
    record.x = m_live.x;
    record.y = m_live.y;
    record.angle = GradationAngle(m_live.x, m_live.y);
    ::SendMessageW(::GetParent(m_hWnd), WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

void CVekGradationDirection::RedrawNow()
{
    if (::IsWindow(m_hWnd))
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Leaves the repaint to OnLButtonDown, which redraws once its loop has ended.
void CVekGradationDirection::Cancel()
{
    m_live = m_committed;
    Notify();
    m_tracking = FALSE;
}

void CVekGradationDirection::OnPaint()
{
    CPaintDC paint(this);
    RECT client {};
    GetClientRect(&client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // Drawn aside and copied in one go, so the arrow does not flicker while
    // it follows the pointer.
    const HDC screen = paint.GetSafeHdc();
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    PaintGradation(memory, client);
    PaintArrow(memory, client);
    BitBlt(screen, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void CVekGradationDirection::PaintGradation(HDC dc, const RECT& client) const
{
    const HBRUSH grey = CreateSolidBrush(RGB(0x7F, 0x7F, 0x7F));
    FillRect(dc, &client, grey);
    DeleteObject(grey);

    Gdiplus::Color colours[kMaxColors];
    for (int i = 0; i < kMaxColors; ++i)
        colours[i] = Gdiplus::Color(Opaque(m_colors[i]));
    // One pixel beyond the client area at the left and top, so the first
    // row and column take their colour from inside the gradient.
    const Gdiplus::Rect area { client.left - 1, client.top - 1, client.right + 1, client.bottom + 1 };
    // GDI+ turns clockwise, the picker counter-clockwise.
    const auto angle = static_cast<Gdiplus::REAL>(360.0 - GradationAngle(m_live.x, m_live.y));
    Gdiplus::LinearGradientBrush brush(area, colours[0], colours[1], angle, TRUE);
    brush.SetWrapMode(Gdiplus::WrapModeTile);
    // GDI+ wants the positions to run from 0 to 1, so three colours get 0, 0.5 and 1. The test
    // also keeps a single colour from dividing by zero.
    if (m_colorCount >= 2) {
        Gdiplus::REAL positions[kMaxColors];
        for (int i = 0; i < m_colorCount; ++i)
            positions[i] = static_cast<Gdiplus::REAL>(i) / static_cast<Gdiplus::REAL>(m_colorCount - 1);
        brush.SetInterpolationColors(colours, positions, m_colorCount);
    }
    Gdiplus::Graphics graphics(dc);
    graphics.FillRectangle(&brush, area);
}

void CVekGradationDirection::PaintArrow(HDC dc, const RECT& client) const
{
    const int cx = client.right / 2, cy = client.bottom / 2;
    const double radius = std::min(cx, cy);
    // Taken straight from the screen vector, with y pointing down, so the arrow's points need no
    // flip as the gradient's angle does.
    const double a = std::atan2(static_cast<double>(m_live.y), static_cast<double>(m_live.x));
    const auto at = [&](double turn, double share) {
        return POINT { cx + Offset(std::cos(a + turn) * share * radius), cy + Offset(std::sin(a + turn) * share * radius) };
    };
    const double side = 5.0 * std::numbers::pi / 6.0;
    // The tip, one barb 150 degrees round, the notch behind the centre, the other barb, and the
    // tip again to close the line. Pointing right with a radius of 50, the tip lies at cx + 45 and
    // the notch at cx - 24.
    const POINT outline[] = { at(0, 0.9), at(-side, 0.9), at(std::numbers::pi, 0.5), at(side, 0.9), at(0, 0.9) };

    // Black three pixels wide, then white one pixel wide on top: a white
    // arrow edged in black that shows on any colour.
    const HPEN black = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    const HGDIOBJ old = SelectObject(dc, black);
    MoveToEx(dc, cx, cy, nullptr);
    LineTo(dc, cx + 1, cy);
    Polyline(dc, outline, 5);
    const HPEN white = CreatePen(PS_SOLID, 1, RGB(0xFF, 0xFF, 0xFF));
    SelectObject(dc, white);
    SetPixel(dc, cx, cy, RGB(0xFF, 0xFF, 0xFF));
    Polyline(dc, outline, 5);
    // Both pens must be out of the DC before they are deleted.
    SelectObject(dc, old);
    DeleteObject(black);
    DeleteObject(white);
}

void CVekGradationDirection::OnLButtonDown(UINT flags, CPoint point)
{
    // Kept in a local because a notification may destroy the window during the drag, and the loop
    // and the clean-up still have to test that handle.
    const HWND self = m_hWnd;
    // Set before the first notification, so a page that answers by calling SetAngle is already
    // refused.
    m_dragging = TRUE;
    SetFocus();
    ::SetCapture(self);
    m_live = VectorTo(point);
    Notify();
    RedrawNow();
    // Mouse moves do not turn the arrow; OnTimer does. Its steady messages also wake the loop
    // below, so a lost capture is noticed even when the mouse is still.
    if (m_timer == 0 && ::IsWindow(self))
        m_timer = SetTimer(kTimerId, 100);
    m_tracking = TRUE;
    while (m_tracking) {
        MSG msg {};
        // Takes only this window's messages, though WM_QUIT still comes through. A destroyed
        // window makes the call answer -1.
        const BOOL got = ::GetMessageW(&msg, self, 0, 0);
        if (got == 0 || got == -1) {
            // The window went (no message will ever come) or the program
            // is quitting: the drag ends as cancelled, and the quit goes on
            // to the loop that waits for it.
            Cancel();
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // The key's state is read directly because a key press meant for another window would not
        // pass this filter.
        if (::GetCapture() != self || (::GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) {
            Cancel();
            break;
        }
        ::DispatchMessageW(&msg);
        if (msg.message == WM_LBUTTONUP) {
            m_tracking = FALSE;
            // The captured pointer may be left of or above the control, so the halves are read as
            // signed: an x of -5 arrives as 65531 and the cast restores it.
            m_live = VectorTo(CPoint(static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))));
            // What the release shows is what a later cancel comes back to.
            m_committed = m_live;
            RedrawNow();
            Notify();
        } else if ((msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) || msg.message == WM_RBUTTONDOWN) {
            Cancel();
        }
    }
    const bool alive = ::IsWindow(self) != FALSE;
    if (alive && m_timer != 0)
        KillTimer(kTimerId);
    // Cleared even when the window is gone, because a press starts a timer only while this is
    // zero.
    m_timer = 0;
    RedrawNow();
    // Only our own capture: a window that took it keeps it.
    if (::GetCapture() == self)
        ::ReleaseCapture();
    m_dragging = FALSE;
    if (alive)
        CVekGuiStaticCtrl::OnLButtonDown(flags, point);
}

void CVekGradationDirection::OnTimer(UINT_PTR id)
{
    // The pointer is read from the system, so the arrow also follows it outside the control.
    if (id == kTimerId) {
        POINT cursor {};
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        m_live = VectorTo(CPoint(cursor.x, cursor.y));
        RedrawNow();
        Notify();
        // The page may have destroyed the control on the notification.
        if (!::IsWindow(m_hWnd))
            return;
    }
    CVekGuiStaticCtrl::OnTimer(id);
}

void CVekGradationDirection::OnMouseMove(UINT flags, CPoint point)
{
    // Done once per entry: a leave request is used up when WM_MOUSELEAVE arrives, and OnMouseLeave
    // clears the flag so that the next entry asks again.
    if (!m_mouseInside) {
        ::SetCursor(m_cursor);
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        ::TrackMouseEvent(&track);
        m_mouseInside = TRUE;
    }
    CVekGuiStaticCtrl::OnMouseMove(flags, point);
}

LRESULT CVekGradationDirection::OnMouseLeave(WPARAM, LPARAM)
{
    if (m_mouseInside) {
        m_mouseInside = FALSE;
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
    return TRUE;
}

BOOL CVekGradationDirection::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    if (hitTest == HTCLIENT) {
        ::SetCursor(m_cursor);
        // TRUE ends the handling of the message, so default processing does not put another cursor
        // in place.
        return TRUE;
    }
    return CVekGuiStaticCtrl::OnSetCursor(wnd, hitTest, message);
}
