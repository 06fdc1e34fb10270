// The X11 back end's windows: an X window for each top-level window of
// the layer, its hints and state as the window manager reads them, and the
// window manager's moves, sizes and maximising followed.
#include "platform/ui/DisplayBackendX11.h"

#include "platform/base/TextConv.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Input.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"

#include <X11/Xatom.h>

#include <unistd.h>

#include <algorithm>

// An icon's or cursor's picture as ARGB pixels, rows from the top: its
// alpha where it has one, else its mask.
bool IconArgb(HICON icon, LONG& width, LONG& height, std::vector<std::uint32_t>& argb)
{
    ICONINFO info {};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return false;
    BITMAP colour {}, mask {};
    const bool read = GetObjectW(info.hbmColor, sizeof colour, &colour) == sizeof colour
        && GetObjectW(info.hbmMask, sizeof mask, &mask) == sizeof mask && colour.bmBits != nullptr
        && mask.bmBits != nullptr && colour.bmBitsPixel == 32 && mask.bmBitsPixel == 32
        && mask.bmWidth == colour.bmWidth && mask.bmHeight == colour.bmHeight && colour.bmWidth > 0
        && colour.bmHeight > 0 && colour.bmWidth <= 256 && colour.bmHeight <= 256;
    if (read) {
        width = colour.bmWidth;
        height = colour.bmHeight;
        const auto* pixels = static_cast<const BYTE*>(colour.bmBits);
        const auto* cover = static_cast<const BYTE*>(mask.bmBits);
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        bool alpha = false;
        for (size_t i = 0; i < count && !alpha; ++i)
            alpha = pixels[i * 4 + 3] != 0;
        argb.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const std::uint32_t a = alpha ? pixels[i * 4 + 3] : (cover[i * 4] != 0 ? 0 : 255);
            argb[i] = (a << 24) | (static_cast<std::uint32_t>(pixels[i * 4 + 2]) << 16)
                | (static_cast<std::uint32_t>(pixels[i * 4 + 1]) << 8) | pixels[i * 4];
        }
    }
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return read;
}

namespace {

// _NET_WM_ICON's cardinals for the window's icons (width, height, pixels,
// for each), as longs as Xlib takes 32-bit items.
std::vector<long> NetWmIconOf(const HICON (&icons)[2])
{
    std::vector<long> values;
    for (const HICON icon : { icons[1], icons[0] }) {
        LONG width = 0, height = 0;
        std::vector<std::uint32_t> argb;
        if (icon == icons[0] && icon == icons[1] && !values.empty())
            continue;
        if (!IconArgb(icon, width, height, argb))
            continue;
        values.push_back(width);
        values.push_back(height);
        values.insert(values.end(), argb.begin(), argb.end());
    }
    return values;
}

// _NET_WM_MOVERESIZE directions by hit code.
long MoveResizeDirection(LRESULT hit)
{
    switch (hit) {
    case HTTOPLEFT: return 0;
    case HTTOP: return 1;
    case HTTOPRIGHT: return 2;
    case HTRIGHT: return 3;
    case HTBOTTOMRIGHT: return 4;
    case HTBOTTOM: return 5;
    case HTBOTTOMLEFT: return 6;
    case HTLEFT: return 7;
    case HTCAPTION: return 8;
    default: return -1;
    }
}

} // namespace

void CX11Display::WindowChanged(HWND hwnd)
{
    bool topLevel = false, visible = false, popupOnly = false, minimized = false, maximized = false,
         ownerDisabled = false, toolWindow = false;
    HWND owner = nullptr;
    RECT rect {};
    std::string className;
    DWORD threadId = 0;
    std::string title;
    std::shared_ptr<CWindowSurface> surface;
    HICON icons[2] {};
    bool sizable = false;
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (window == nullptr)
            return;
        topLevel = window->parent == nullptr && !window->messageOnly;
        visible = (window->style & WS_VISIBLE) != 0;
        popupOnly = (window->style & WS_POPUP) && (window->style & WS_CAPTION) != WS_CAPTION;
        minimized = (window->style & WS_MINIMIZE) != 0;
        toolWindow = (window->exStyle & WS_EX_TOOLWINDOW) != 0;
        maximized = (window->style & WS_MAXIMIZE) != 0;
        sizable = (window->style & WS_THICKFRAME) != 0;
        icons[0] = window->icons[0];
        icons[1] = window->icons[1];
        owner = window->owner;
        if (const CWindowObject* ownerWindow = owner ? FindLocalWindow(owner) : nullptr)
            ownerDisabled = (ownerWindow->style & WS_DISABLED) != 0;
        // An iconic window keeps its place on the screen.
        rect = minimized ? window->normalRect : window->rect;
        threadId = window->threadId;
        if (window->windowClass != nullptr)
            Utf16ToUtf8(std::u16string_view(window->windowClass->name.GetString(),
                             static_cast<size_t>(window->windowClass->name.GetLength())),
                className);
        surface = window->surface;
        Utf16ToUtf8(std::u16string_view(window->text.GetString(), static_cast<size_t>(window->text.GetLength())), title);
    }
    if (!topLevel)
        return;
    // A window of no size has nothing to show, and an X window cannot be
    // 0 x 0: it stays off the display until it has a size.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        visible = false;
    if (visible && surface == nullptr) {
        // A context makes the surface the window will be shown from.
        if (const HDC dc = GetWindowDC(hwnd))
            ReleaseDC(hwnd, dc);
        std::lock_guard lock(WindowLock());
        if (const CWindowObject* window = FindLocalWindow(hwnd))
            surface = window->surface;
    }
    const LONG width = std::max<LONG>(rect.right - rect.left, 1), height = std::max<LONG>(rect.bottom - rect.top, 1);
    bool known = false;
    std::vector<long> iconValues;
    bool iconsChanged = false;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_windows.find(hwnd);
        known = found != m_windows.end();
        iconsChanged = known ? found->second->icons[0] != icons[0] || found->second->icons[1] != icons[1]
                             : icons[0] != nullptr || icons[1] != nullptr;
    }
    if (!known && !visible)
        return;
    // The limits a window manager holds a sized window to, asked once as
    // the X window is made, on the window's own thread (the answer is a
    // message to it).
    std::optional<MINMAXINFO> limits;
    if (!known && sizable && threadId == GetCurrentThreadId())
        limits = QueryMinMaxInfo(hwnd);
    if (iconsChanged)
        iconValues = NetWmIconOf(icons);

    std::lock_guard lock(m_lock);
    auto found = m_windows.find(hwnd);
    if (found == m_windows.end()) {
        if (!visible)
            return;
        auto made = std::make_unique<CX11Window>();
        made->hwnd = hwnd;
        made->threadId = threadId;
        made->popup = popupOnly;
        XSetWindowAttributes attributes {};
        attributes.override_redirect = popupOnly ? True : False;
        attributes.background_pixmap = None;
        attributes.border_pixel = 0;
        attributes.colormap = DefaultColormap(m_display, m_screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
            | EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask
            | FocusChangeMask | PropertyChangeMask;
        made->xid = XCreateWindow(m_display, m_root, rect.left, rect.top, static_cast<unsigned>(width),
            static_cast<unsigned>(height), 0, m_depth, InputOutput, m_visual,
            CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
        XSetWMProtocols(m_display, made->xid, &m_wmDelete, 1);
        // The layer draws the frame: no decorations from a window manager.
        const long motif[5] = { 2, 0, 0, 0, 0 };
        XChangeProperty(m_display, made->xid, m_motifHints, m_motifHints, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(motif), 5);
        const long pid = getpid();
        XChangeProperty(m_display, made->xid, m_netWmPid, XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&pid), 1);
        const Atom version = 5;
        XChangeProperty(m_display, made->xid, m_xdndAware, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&version), 1);
        SetSizeHints(*made, rect, sizable, limits);
        // An owned window stays with its owner; one shown while its owner
        // is disabled is a modal dialog.
        if (const auto ownerWindow = owner ? m_windows.find(owner) : m_windows.end(); ownerWindow != m_windows.end())
            XSetTransientForHint(m_display, made->xid, ownerWindow->second->xid);
        made->modal = ownerDisabled;
        made->toolWindow = toolWindow;
        if (ownerDisabled || toolWindow)
            SetNetWmState(*made, false);
        XClassHint classHint {};
        classHint.res_name = m_program.data();
        classHint.res_class = className.data();
        XSetClassHint(m_display, made->xid, &classHint);
        if (m_im != nullptr && m_preeditCallbacks) {
            made->preedit = std::make_unique<CPreeditState>();
            made->preedit->display = this;
            made->preedit->hwnd = hwnd;
            made->preedit->threadId = threadId;
            made->ic = CreatePreeditContext(made->xid, made->preedit.get());
        }
        if (m_im != nullptr && made->ic == nullptr)
            made->ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, made->xid,
                XNFocusWindow, made->xid, nullptr);
        m_byXid[made->xid] = hwnd;
        found = m_windows.emplace(hwnd, std::move(made)).first;
    }
    CX11Window& window = *found->second;
    window.surface = surface;
    XChangeProperty(m_display, window.xid, m_netWmName, m_utf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // WM_NAME in the encoding older clients read (Latin-1 or compound text).
    char* titles[] = { title.data() };
    XTextProperty name {};
    if (Xutf8TextListToTextProperty(m_display, titles, 1, XStdICCTextStyle, &name) >= Success) {
        XSetWMName(m_display, window.xid, &name);
        XFree(name.value);
    }
    if (iconsChanged) {
        window.icons[0] = icons[0];
        window.icons[1] = icons[1];
        const Atom netWmIcon = XInternAtom(m_display, "_NET_WM_ICON", False);
        if (iconValues.empty())
            XDeleteProperty(m_display, window.xid, netWmIcon);
        else
            XChangeProperty(m_display, window.xid, netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(iconValues.data()), static_cast<int>(iconValues.size()));
    }
    // Maximised by the layer (a caption button, SW_MAXIMIZE): a window
    // manager is asked to maximise it too, before the window moves, so that
    // the place it keeps to restore to is the normal one; with none the
    // layer's work-area rectangle is all there is.
    if (maximized != window.zoomed && !minimized && !t_followingDisplay)
        SetNetWmState(window, maximized);
    // A window the user cannot size keeps its one size in its hints.
    if (!sizable && (window.fixedSize.cx != width || window.fixedSize.cy != height))
        SetSizeHints(window, rect, false, std::nullopt);
    if (window.rect.left != rect.left || window.rect.top != rect.top || window.rect.right != rect.right
        || window.rect.bottom != rect.bottom) {
        window.rect = rect;
        if (window.requested.size() == 64)
            window.requested.pop_front();
        window.requested.push_back(RECT { rect.left, rect.top, rect.left + width, rect.top + height });
        XMoveResizeWindow(m_display, window.xid, rect.left, rect.top, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
    }
    const bool shown = visible && !minimized;
    if (shown && !window.mapped) {
        if (window.iconic && HasWindowManager()) {
            window.expectIconic = false;
            ++window.iconicAsked;
        }
        XMapRaised(m_display, window.xid);
        window.mapped = true;
        window.iconic = false;
        window.hasPending = false;
        PutLocked(window, RECT { 0, 0, width, height });
    } else if (!shown && window.mapped) {
        // Iconified by the window manager when there is one; with none an
        // iconic window is simply not shown.
        if (minimized && HasWindowManager()) {
            window.expectIconic = true;
            ++window.iconicAsked;
            XIconifyWindow(m_display, window.xid, m_screen);
        } else
            XUnmapWindow(m_display, window.xid);
        window.mapped = false;
        window.iconic = minimized;
    }
    // Done by the server when the call returns, as the window layer's
    // callers (and other clients) expect of a window they just showed.
    XSync(m_display, False);
    NudgeIfQueued();
}

void CX11Display::WindowGone(HWND hwnd)
{
    std::lock_guard lock(m_lock);
    const auto found = m_windows.find(hwnd);
    if (found == m_windows.end())
        return;
    CX11Window& window = *found->second;
    FreeImage(window.put);
    if (window.ic != nullptr)
        XDestroyIC(window.ic);
    m_byXid.erase(window.xid);
    XDestroyWindow(m_display, window.xid);
    XSync(m_display, False);
    m_windows.erase(found);
    NudgeIfQueued();
}

void CX11Display::Foreground(HWND top)
{
    std::lock_guard lock(m_lock);
    const auto found = m_windows.find(top);
    if (found == m_windows.end() || !found->second->mapped)
        return;
    const Window xid = found->second->xid;
    if (HasWindowManager()) {
        // Source 1: asked by an application.
        SendClientMessage(m_root, xid, XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False),
            SubstructureRedirectMask | SubstructureNotifyMask, { 1, CurrentTime, 0, 0, 0 });
    } else {
        XRaiseWindow(m_display, xid);
        XSetInputFocus(m_display, xid, RevertToParent, CurrentTime);
    }
    XSync(m_display, False);
    NudgeIfQueued();
}

void CX11Display::PlaceBehind(HWND hwnd, HWND above)
{
    std::lock_guard lock(m_lock);
    const auto window = m_windows.find(hwnd);
    const auto sibling = m_windows.find(above);
    if (window == m_windows.end() || sibling == m_windows.end() || !window->second->mapped || !sibling->second->mapped)
        return;
    // Restacked right below the other window; under a window manager that
    // framed both, Xlib asks the manager (a synthetic ConfigureRequest on
    // the root, ICCCM 4.1.5) when the direct request cannot name a sibling.
    XWindowChanges changes {};
    changes.sibling = sibling->second->xid;
    changes.stack_mode = Below;
    XReconfigureWMWindow(m_display, window->second->xid, m_screen, CWSibling | CWStackMode, &changes);
    XSync(m_display, False);
    NudgeIfQueued();
}

bool CX11Display::AskedSince(HWND hwnd, unsigned asked)
{
    std::lock_guard lock(m_lock);
    const auto found = m_windows.find(hwnd);
    return found != m_windows.end() && found->second->iconicAsked != asked;
}

bool CX11Display::HasWindowManager()
{
    // A window manager names its check window on the root (EWMH).
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(m_display, m_root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data)
            == Success
        && type == XA_WINDOW && format == 32 && count == 1;
    if (data != nullptr)
        XFree(data);
    return found;
}

void CX11Display::SetSizeHints(CX11Window& window, const RECT& rect, bool sizable, const std::optional<MINMAXINFO>& limits)
{
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    const LONG width = std::max<LONG>(rect.right - rect.left, 1), height = std::max<LONG>(rect.bottom - rect.top, 1);
    hints->flags = USPosition | USSize;
    hints->x = rect.left;
    hints->y = rect.top;
    hints->width = width;
    hints->height = height;
    window.fixedSize = SIZE {};
    if (sizable && limits) {
        constexpr LONG kLargest = 32767;
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = std::clamp<LONG>(limits->ptMinTrackSize.x, 1, kLargest);
        hints->min_height = std::clamp<LONG>(limits->ptMinTrackSize.y, 1, kLargest);
        hints->max_width = std::clamp<LONG>(limits->ptMaxTrackSize.x, hints->min_width, kLargest);
        hints->max_height = std::clamp<LONG>(limits->ptMaxTrackSize.y, hints->min_height, kLargest);
    } else if (!sizable) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        window.fixedSize = SIZE { width, height };
    }
    XSetWMNormalHints(m_display, window.xid, hints);
    XFree(hints);
}

void CX11Display::SetNetWmState(CX11Window& window, bool zoomed)
{
    window.zoomed = zoomed;
    if (!window.mapped) {
        std::vector<Atom> atoms;
        if (window.modal)
            atoms.push_back(m_netWmStateModal);
        if (window.toolWindow)
            atoms.push_back(XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False));
        if (zoomed) {
            atoms.push_back(m_netWmMaxVert);
            atoms.push_back(m_netWmMaxHorz);
        }
        XChangeProperty(m_display, window.xid, m_netWmState, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        return;
    }
    if (!HasWindowManager())
        return;
    // Action 1 adds, 0 removes; source 1: asked by an application.
    SendClientMessage(m_root, window.xid, m_netWmState, SubstructureRedirectMask | SubstructureNotifyMask,
        { zoomed ? 1 : 0, static_cast<long>(m_netWmMaxVert), static_cast<long>(m_netWmMaxHorz), 1, 0 });
}

std::optional<bool> CX11Display::ReadZoomed(const CX11Window& window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<bool> zoomed;
    if (XGetWindowProperty(m_display, window.xid, m_netWmState, 0, 64, False, XA_ATOM, &type, &format, &count,
            &after, &data)
            == Success
        && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const long*>(data);
        bool vertical = false, horizontal = false;
        for (unsigned long i = 0; i < count; ++i) {
            vertical = vertical || static_cast<Atom>(atoms[i]) == m_netWmMaxVert;
            horizontal = horizontal || static_cast<Atom>(atoms[i]) == m_netWmMaxHorz;
        }
        zoomed = vertical && horizontal;
    } else if (type == None) {
        zoomed = false;
    }
    if (data != nullptr)
        XFree(data);
    return zoomed;
}

bool CX11Display::MoveOrSize(HWND hwnd, LRESULT hit)
{
    const long direction = MoveResizeDirection(hit);
    if (direction < 0 || !HasWindowManager())
        return false;
    Window xid = 0;
    POINT at {};
    {
        std::lock_guard lock(m_lock);
        const auto found = m_windows.find(hwnd);
        if (found == m_windows.end() || !m_button1Down)
            return false;
        xid = found->second->xid;
        at = m_pointer;
    }
    // The window manager takes the pointer from here.
    XUngrabPointer(m_display, CurrentTime);
    SendClientMessage(m_root, xid, XInternAtom(m_display, "_NET_WM_MOVERESIZE", False),
        SubstructureRedirectMask | SubstructureNotifyMask, { at.x, at.y, direction, Button1, 1 });
    XFlush(m_display);
    return true;
}
