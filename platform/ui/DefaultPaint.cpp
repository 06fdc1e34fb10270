/*
 * Gives the default answers to the painting messages: the frame, the background, redraw and font
 * state, and the control colours. DefaultPaintMessage is the entry and picks the work by message.
 * Window state is read or changed under the window lock in short scopes, and the drawing, sending
 * and invalidating are done after the lock is released. Frame painting works from a copy of the
 * window's facts, and takes its colours from a replaceable provider or, without one, from the
 * system colours.
 */
#include "platform/ui/DefaultPaint.h"

#include "platform/ui/FrameLook.h"

#include "platform/base/Rects.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/Regions.h"
#include "platform/gdi/Text.h"
#include "platform/ui/CaptionButtons.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowScrollBars.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowTree.h"

#include <algorithm>
#include <atomic>

namespace {

// Atomic, so that the provider can be exchanged on one thread while another paints. Null means the
// system look.
std::atomic<FrameLookProvider> g_frameLookProvider { nullptr };

struct CFrameFacts {
    DWORD style { 0 };
    DWORD exStyle { 0 };
    RECT window {}; // window coordinates
    RECT client {}; // window coordinates
    CString text;
    bool active { true };
};

// Copies what the painting needs while the lock is held, so PaintFrame never touches the window
// object itself. False when the handle isn't found among the local windows.
bool FrameFactsOf(HWND hwnd, CFrameFacts& facts)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (window == nullptr)
        return false;
    facts.style = window->style;
    facts.exStyle = window->exStyle;
    const RECT r = WindowRectOnScreen(*window);
    facts.window = RECT { 0, 0, r.right - r.left, r.bottom - r.top };
    const POINT origin = ClientOriginOnScreen(*window);
    const RECT client = ClientRectOf(*window);
    // Screen positions become offsets from the window's corner. A window at (100, 50) with its
    // client origin at (104, 76) and a client area of 200 by 100 gives { 4, 26, 204, 126 }.
    facts.client = RECT { origin.x - r.left, origin.y - r.top, origin.x - r.left + client.right,
        origin.y - r.top + client.bottom };
    facts.text = window->text;
    return true;
}

// Borders from the outside in, then the caption, in the window's context
// with the client area left alone.
void PaintFrame(HWND hwnd)
{
    CFrameFacts facts;
    // Equal rectangles mean the client area fills the window, so there is no frame to draw.
    if (!FrameFactsOf(hwnd, facts) || EqualRect(&facts.window, &facts.client))
        return;
    const HDC dc = GetWindowDC(hwnd);
    // The fills below cover whole rectangles, the first one the entire window. Without this
    // exclusion they would wipe out the client area.
    ExcludeClipRect(dc, facts.client.left, facts.client.top, facts.client.right, facts.client.bottom);
    CFrameLook look;
    // The colours in `look` count only when this is true; otherwise the helpers below use the
    // system colour index passed beside them.
    const bool provided = ProvidedFrameLook(hwnd, look);
    // A provided colour is a brush of our own for this drawing only.
    auto paint = [&](int (*call)(HDC, const RECT*, HBRUSH), const RECT& rect, COLORREF colour, int sysColour) {
        if (!provided) {
            call(dc, &rect, GetSysColorBrush(sysColour));
            return;
        }
        const HBRUSH brush = CreateSolidBrush(colour);
        call(dc, &rect, brush);
        DeleteObject(brush);
    };
    auto fill = [&](const RECT& rect, COLORREF colour, int sysColour) { paint(&FillRect, rect, colour, sysColour); };
    RECT r = facts.window;
    // WS_CAPTION contains WS_DLGFRAME, so a window with a caption takes this branch and not the
    // WS_BORDER one. The frame takes 4 pixels a side with WS_THICKFRAME, else 3: a window 200 by
    // 100 leaves { 4, 4, 196, 96 } or { 3, 3, 197, 97 }.
    if (facts.style & (WS_THICKFRAME | WS_DLGFRAME) || (facts.exStyle & WS_EX_DLGMODALFRAME)) {
        fill(r, look.face, COLOR_BTNFACE);
        if (provided)
            paint(&FrameRect, r, look.border, COLOR_WINDOWFRAME);
        else
            DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        // DrawEdge is called without BF_ADJUST and leaves `r` as it was, so the edge's two pixels
        // are taken off here for both looks.
        InflateRect(&r, -2, -2);
        InflateRect(&r, (facts.style & WS_THICKFRAME) ? -2 : -1, (facts.style & WS_THICKFRAME) ? -2 : -1);
    } else if (facts.style & WS_BORDER) {
        paint(&FrameRect, r, look.border, COLOR_WINDOWFRAME);
        InflateRect(&r, -1, -1);
    }
    // WS_CAPTION is two bits, one of them WS_BORDER. Testing for non-zero would give a merely
    // bordered window a caption.
    if ((facts.style & WS_CAPTION) == WS_CAPTION) {
        const RECT insets = FrameInsets(facts.style, facts.exStyle);
        // The top inset is measured from the window's edge, and the client edge's two pixels at
        // its lower end don't belong to the band. With an inset of 25 the caption ends at 23 when
        // WS_EX_CLIENTEDGE is set, else at 25.
        RECT caption { r.left, r.top, r.right, facts.window.top + insets.top - ((facts.exStyle & WS_EX_CLIENTEDGE) ? 2 : 0) };
        if (provided && look.drawCaptionBand != nullptr)
            look.drawCaptionBand(hwnd, dc, caption, facts.active);
        else
            fill(caption, facts.active ? look.activeCaption : look.inactiveCaption,
                facts.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, provided ? look.captionText : GetSysColor(COLOR_CAPTIONTEXT));
        caption.left += 4;
        // The icon, where the system menu opens, comes before the text.
        RECT iconRect {};
        HICON icon = nullptr;
        if (CaptionIconOf(hwnd, iconRect, icon)) {
            DrawIconEx(dc, iconRect.left, iconRect.top, icon, iconRect.right - iconRect.left, iconRect.bottom - iconRect.top,
                0, nullptr, DI_NORMAL);
            // Replaces the 4-pixel margin set above, which holds only when there is no icon.
            caption.left = iconRect.right + 2;
        }
        // The text stops short of the buttons.
        for (const CCaptionButton& button : CaptionButtonsOf(hwnd))
            caption.right = std::min(caption.right, button.rect.left - 2);
        // DT_NOPREFIX shows an ampersand in the title as it is, and a title too long for the
        // remaining width ends in an ellipsis.
        DrawTextW(dc, facts.text.GetString(), facts.text.GetLength(), &caption,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, old);
        PaintCaptionButtons(hwnd, dc);
    }
    // The client edge runs round the client area and its scroll bars.
    RECT edge = facts.client;
    // The bars lie outside the client rectangle, so the edge is widened to take them in. With a
    // client right side of 204 and a bar 17 wide it becomes 221, and the client edge is then drawn
    // out to 223.
    if (facts.style & WS_VSCROLL)
        edge.right += GetSystemMetrics(SM_CXVSCROLL);
    if (facts.style & WS_HSCROLL)
        edge.bottom += GetSystemMetrics(SM_CYHSCROLL);
    PaintWindowScrollBars(hwnd, dc);
    if (facts.exStyle & WS_EX_CLIENTEDGE) {
        InflateRect(&edge, 2, 2);
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    } else if (facts.exStyle & WS_EX_STATICEDGE) {
        InflateRect(&edge, 1, 1);
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    }
    ReleaseDC(hwnd, dc);
}

// Null both for an unknown window and for a class without a background brush; WM_ERASEBKGND then
// paints nothing and answers 0, which tells the sender that the background is still to be erased.
HBRUSH ClassBrush(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    return window != nullptr ? window->windowClass->info.hbrBackground : nullptr;
}

} // namespace

// Returns the provider that was set before, so a caller can put it back.
FrameLookProvider SetFrameLookProvider(FrameLookProvider provider) { return g_frameLookProvider.exchange(provider); }

bool ProvidedFrameLook(HWND hwnd, CFrameLook& look)
{
    // Loaded once, so the null test and the call see the same provider even if it is exchanged in
    // between.
    const FrameLookProvider provider = g_frameLookProvider.load();
    return provider != nullptr && provider(hwnd, look);
}

HFONT WindowFont(HWND hwnd)
{
    {
        std::lock_guard lock(WindowLock());
        if (const CWindowObject* window = FindLocalWindow(hwnd); window && window->font)
            return window->font;
    }
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HBRUSH ControlColorBrush(HWND control, HDC dc, UINT message)
{
    const HWND parent = GetParent(control);
    LRESULT answer = 0;
    // The send runs the parent's procedure, so it must not be made with the window lock held. A
    // control without a parent gets the default answer directly, with the same colours set in the
    // context.
    if (parent != nullptr)
        answer = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    else
        DefaultPaintMessage(control, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control), answer);
    // An answer of 0 replaces the brush only; text and background colours that the parent set in
    // the context stay.
    return answer != 0 ? reinterpret_cast<HBRUSH>(answer) : GetSysColorBrush(
        message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ? COLOR_WINDOW : COLOR_BTNFACE);
}

bool DefaultPaintMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_NCPAINT:
        PaintFrame(hwnd);
        result = 0;
        return true;
    case WM_ERASEBKGND: {
        const HBRUSH brush = ClassBrush(hwnd);
        result = brush != nullptr ? 1 : 0;
        if (brush != nullptr) {
            RECT client {};
            GetClientRect(hwnd, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        }
        return true;
    }
    case WM_SETREDRAW: {
        bool again = false;
        {
            std::lock_guard lock(WindowLock());
            CWindowObject* window = FindLocalWindow(hwnd);
            if (window == nullptr)
                return true;
            // Read before the flag is overwritten: only a change from off to on repaints. Turning
            // drawing on twice causes one repaint, not two.
            again = window->redrawOff && wParam != 0;
            window->redrawOff = wParam == 0;
        }
        // What changed while drawing was off is drawn now.
        if (again)
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        result = 0;
        return true;
    }
    case WM_SETFONT: {
        {
            std::lock_guard lock(WindowLock());
            // Only the handle is stored and nothing here deletes the font, so it must stay valid
            // for as long as the window draws with it.
            if (CWindowObject* window = FindLocalWindow(hwnd))
                window->font = reinterpret_cast<HFONT>(wParam);
        }
        if (LOWORD(lParam) != 0)
            InvalidateRect(hwnd, nullptr, TRUE);
        result = 0;
        return true;
    }
    case WM_GETFONT: {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        // Answers 0 when no font was set; the fallback to the stock font is made in WindowFont
        // alone.
        result = window != nullptr ? reinterpret_cast<LRESULT>(window->font) : 0;
        return true;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        // Edit and list box backgrounds take the window colour, all the others the button face.
        // The background colour and the brush must match, or text would stand in boxes of another
        // colour.
        const bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
        (void)lParam;
        return true;
    }
    default:
        return false;
    }
}
