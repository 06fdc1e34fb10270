/*
 * Works out where a window's caption buttons and icon lie, draws the buttons, and runs the message
 * loop that follows a press on one. Nothing about the layout is stored: painting, hit testing and
 * tracking each ask CaptionButtonsOf afresh, so they agree even if the style changes between
 * calls. Tracking and painting share a per-thread record of the pressed button. The tracker sets
 * it and then sends WM_NCPAINT, and the painter reads it to choose between a raised and a sunken
 * face.
 */
#include "platform/ui/CaptionButtons.h"

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuObject.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowPlacement.h"

namespace {

// The button being pressed on this thread and whether the pointer is on it.
struct CPressed {
    HWND hwnd { nullptr };
    LRESULT hit { 0 };
};
// Per thread, as mouse capture is; a null hwnd means that nothing is shown pressed.
thread_local CPressed t_pressed;

constexpr int kGlyph = 9; // glyphs fit a square of this side

bool IsPressed(HWND hwnd, LRESULT hit) { return t_pressed.hwnd == hwnd && t_pressed.hit == hit; }

void Fill(HDC dc, int x, int y, int width, int height, HBRUSH brush)
{
    // FillRect leaves out the right and bottom edges, so exactly width by height pixels are
    // painted.
    const RECT r { x, y, x + width, y + height };
    FillRect(dc, &r, brush);
}

// A button's picture at (x, y), in the glyph square.
void DrawGlyph(HDC dc, LRESULT hit, bool restore, int x, int y, COLORREF colour)
{
    // Each case must break rather than return, or the brush is not deleted below.
    const HBRUSH brush = CreateSolidBrush(colour);
    switch (hit) {
    case HTCLOSE:
        // Two strokes two pixels wide, corner to corner.
        for (int i = 0; i < 7; ++i)
            for (int dx : { 0, 1 }) {
                SetPixel(dc, x + 1 + i + dx, y + 1 + i, colour);
                SetPixel(dc, x + 7 - i + dx, y + 1 + i, colour);
            }
        break;
    case HTMINBUTTON:
        Fill(dc, x + 1, y + 6, 6, 2, brush);
        break;
    case HTMAXBUTTON:
        if (!restore) {
            Fill(dc, x, y, kGlyph, 2, brush);
            Fill(dc, x, y, 1, kGlyph, brush);
            Fill(dc, x + kGlyph - 1, y, 1, kGlyph, brush);
            Fill(dc, x, y + kGlyph - 1, kGlyph, 1, brush);
        } else {
            // The window behind, then the one in front.
            Fill(dc, x + 3, y, 6, 2, brush);
            Fill(dc, x + 8, y, 1, 6, brush);
            // Starts at x + 6 because column x + 5 is the right edge of the front window.
            Fill(dc, x + 6, y + 5, 3, 1, brush);
            Fill(dc, x, y + 3, 6, 2, brush);
            Fill(dc, x, y + 3, 1, 6, brush);
            Fill(dc, x + 5, y + 3, 1, 6, brush);
            Fill(dc, x, y + 8, 6, 1, brush);
        }
        break;
    default:
        break;
    }
    DeleteObject(brush);
}

} // namespace

bool CaptionIconOf(HWND hwnd, RECT& rect, HICON& icon)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so a nonzero test would also accept a
    // window with just a border.
    if ((style & WS_CAPTION) != WS_CAPTION || !(style & WS_SYSMENU) || (exStyle & (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME)))
        return false;
    const auto small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL2, 0));
    if (small == nullptr)
        return false;
    const RECT frame = FrameInsets(style & ~WS_CAPTION, exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    const LONG side = GetSystemMetrics(SM_CXSMICON);
    // Centres the icon in the caption less one row: a caption of 19 and an icon of 16 give (19 - 1
    // - 16) / 2 = 1 pixel below the frame.
    const LONG top = frame.top + (GetSystemMetrics(SM_CYCAPTION) - 1 - side) / 2;
    rect = RECT { frame.left + 2, top, frame.left + 2 + side, top + side };
    icon = small;
    return true;
}

std::vector<CCaptionButton> CaptionButtonsOf(HWND hwnd)
{
    std::vector<CCaptionButton> buttons;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    if ((style & WS_CAPTION) != WS_CAPTION || !(style & WS_SYSMENU))
        return buttons;
    RECT window {};
    GetWindowRect(hwnd, &window);
    // The caption lies inside the borders, above any client edge.
    const RECT frame = FrameInsets(style & ~WS_CAPTION, exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    const LONG caption = GetSystemMetrics(SM_CYCAPTION);
    // With a caption of 19 each button is 16 wide and 14 high. If right starts at 194, close spans
    // 178 to 194, maximise 160 to 176 and minimise 144 to 160: a gap of two after close, none
    // between the other two.
    const LONG height = caption - 5, width = height + 2;
    const LONG top = frame.top + 2;
    LONG right = window.right - window.left - frame.right - 2;
    buttons.push_back({ HTCLOSE, RECT { right - width, top, right, top + height }, SystemCommandEnabled(hwnd, SC_CLOSE) });
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        right -= width + 2;
        buttons.push_back({ HTMAXBUTTON, RECT { right - width, top, right, top + height }, (style & WS_MAXIMIZEBOX) != 0 });
        right -= width;
        buttons.push_back({ HTMINBUTTON, RECT { right - width, top, right, top + height }, (style & WS_MINIMIZEBOX) != 0 });
    }
    return buttons;
}

// Rectangles are half-open, so where maximise and minimise touch, the shared x belongs to maximise
// alone. The screen point is first made relative to the window's corner, as the rectangles are.
LRESULT CaptionButtonAt(HWND hwnd, POINT screen)
{
    RECT window {};
    GetWindowRect(hwnd, &window);
    const POINT at { screen.x - window.left, screen.y - window.top };
    RECT iconRect {};
    HICON icon = nullptr;
    if (CaptionIconOf(hwnd, iconRect, icon) && at.x >= iconRect.left && at.x < iconRect.right && at.y >= iconRect.top
        && at.y < iconRect.bottom)
        return HTSYSMENU;
    for (const CCaptionButton& button : CaptionButtonsOf(hwnd))
        if (at.x >= button.rect.left && at.x < button.rect.right && at.y >= button.rect.top && at.y < button.rect.bottom)
            return button.hit;
    return 0;
}

void PaintCaptionButtons(HWND hwnd, HDC dc)
{
    const bool zoomed = IsZoomed(hwnd) != FALSE;
    for (const CCaptionButton& button : CaptionButtonsOf(hwnd)) {
        RECT face = button.rect;
        // Wipes the old glyph, which sits one pixel off when the pressed state changes.
        FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
        const bool pressed = button.enabled && IsPressed(hwnd, button.hit);
        DrawEdge(dc, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // The odd glyph side rounds down: a button from 100 to 116 puts the glyph at (216 - 9) / 2
        // = 103, and at 104 when pressed.
        const int x = (button.rect.left + button.rect.right - kGlyph) / 2 + (pressed ? 1 : 0);
        const int y = (button.rect.top + button.rect.bottom - kGlyph) / 2 + (pressed ? 1 : 0);
        if (button.enabled) {
            DrawGlyph(dc, button.hit, zoomed, x, y, GetSysColor(COLOR_BTNTEXT));
        } else {
            // Greyed: etched, a light copy under the grey one.
            DrawGlyph(dc, button.hit, zoomed, x + 1, y + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
            DrawGlyph(dc, button.hit, zoomed, x, y, GetSysColor(COLOR_GRAYTEXT));
        }
    }
}

// Runs its own message loop and returns once the press is over. A hit that matches no button, such
// as HTSYSMENU, leaves enabled false and returns before capture is taken.
void TrackCaptionButton(HWND hwnd, LRESULT hit)
{
    bool enabled = false;
    for (const CCaptionButton& button : CaptionButtonsOf(hwnd))
        if (button.hit == hit)
            enabled = button.enabled;
    if (!enabled)
        return;
    const auto show = [&](bool pressed) {
        // The record must change before the paint is sent, since the painter reads it during that
        // call.
        t_pressed = pressed ? CPressed { hwnd, hit } : CPressed {};
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    };
    SetCapture(hwnd);
    bool over = true;
    show(true);
    POINT at {};
    // Dispatched messages can destroy the window or move the capture, so both are checked on every
    // pass.
    while (IsWindow(hwnd) && GetCapture() == hwnd) {
        MSG msg;
        bool released = false;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Posts the quit again, as this loop has removed it and the outer loop still needs
                // it; clearing over keeps the command from being sent.
                PostQuitMessage(static_cast<int>(msg.wParam));
                over = false;
                break;
            }
            // Mouse messages are consumed here and not dispatched; everything else goes on, so
            // timers and painting continue during the press.
            if (msg.message < WM_MOUSEMOVE || msg.message > WM_MOUSEHWHEEL) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                continue;
            }
            at = msg.pt;
            released = msg.message == WM_LBUTTONUP;
        } else {
            // A release over no window of ours is queued nowhere: the
            // button's state says it came.
            GetCursorPos(&at);
            // The high bit is set while the button is down, making the SHORT negative; zero or
            // more means it is up.
            released = GetAsyncKeyState(VK_LBUTTON) >= 0;
            if (!released)
                WaitMessage();
        }
        const bool nowOver = CaptionButtonAt(hwnd, at) == hit;
        // Repaints only when the pointer crosses the button's edge, not on each move.
        if (nowOver != over) {
            over = nowOver;
            show(over);
        }
        if (released)
            break;
    }
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (!IsWindow(hwnd))
        return;
    // Draws the button raised again before the command runs, as SC_CLOSE may destroy the window.
    show(false);
    if (!over)
        return;
    const WPARAM command = hit == HTCLOSE ? SC_CLOSE
        : hit == HTMINBUTTON            ? SC_MINIMIZE
        : IsZoomed(hwnd)                ? SC_RESTORE
                                        : SC_MAXIMIZE;
    // The position is in screen coordinates, and the WORD casts keep the low 16 bits: an x of -5,
    // on a monitor left of the primary, travels as 0xFFFB and reads back as -5 when taken as
    // signed.
    SendMessageW(hwnd, WM_SYSCOMMAND, command, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}
