// The X11 back end: one Xlib connection for the process, top-level and
// popup windows as X windows showing their surfaces, and one event thread
// that hands every event to the thread of the window it is for. This file
// holds the connection, its event thread and the events' first sorting.
#include "platform/ui/DisplayBackendX11.h"

#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrender.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Xlib calls this on a broken connection, and EventLoop() calls it when poll reports a hang-up. It
// must not return. _Exit skips atexit handlers and static destructors, which would otherwise run
// while other threads still use the window layer.
int OnIoError(Display*)
{
    std::fprintf(stderr, "The connection to the X server was lost; the program ends.\n");
    std::_Exit(1);
}

std::atomic<unsigned> g_protocolErrors { 0 };

namespace {

int OnError(Display*, XErrorEvent*)
{
    // Xlib's default handler would end the process. A caller that needs to know whether its
    // request failed compares the count before and after an XSync.
    ++g_protocolErrors;
    return 0;
}

bool IsDirectColour(const Visual* visual)
{
    // Red in bits 16 to 23, green in 8 to 15, blue in 0 to 7: a pixel reads as 0xRRGGBB.
    return visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

} // namespace

CX11Display* g_display = nullptr;
std::atomic<bool> g_exiting { false };
thread_local bool t_followingDisplay = false;

CX11Display::CX11Display(Display* display, bool shm)
    : m_display(display)
    , m_screen(DefaultScreen(display))
    , m_root(RootWindow(display, m_screen))
    , m_visual(DefaultVisual(display, m_screen))
    , m_depth(DefaultDepth(display, m_screen))
    , m_shm(shm)
{
    // False makes the server create a name it does not know yet, so an atom is usable even when no
    // other client has named it.
    m_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    m_netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    m_utf8 = XInternAtom(display, "UTF8_STRING", False);
    m_netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    m_motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    m_netWorkArea = XInternAtom(display, "_NET_WORKAREA", False);
    m_wmState = XInternAtom(display, "WM_STATE", False);
    m_netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    m_netWmStateModal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    m_netWmMaxVert = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    m_netWmMaxHorz = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    m_xdndAware = XInternAtom(display, "XdndAware", False);
    m_xdndEnter = XInternAtom(display, "XdndEnter", False);
    m_xdndPosition = XInternAtom(display, "XdndPosition", False);
    m_xdndStatus = XInternAtom(display, "XdndStatus", False);
    m_xdndLeave = XInternAtom(display, "XdndLeave", False);
    m_xdndDrop = XInternAtom(display, "XdndDrop", False);
    m_xdndFinished = XInternAtom(display, "XdndFinished", False);
    m_xdndSelection = XInternAtom(display, "XdndSelection", False);
    m_xdndTypeList = XInternAtom(display, "XdndTypeList", False);
    m_xdndActionCopy = XInternAtom(display, "XdndActionCopy", False);
    m_uriList = XInternAtom(display, "text/uri-list", False);
    m_dropData = XInternAtom(display, "SUITE_DROP_DATA", False);
    char path[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    // "/opt/suite/bin/editor" becomes "editor"; without a slash find_last_of gives npos, npos + 1
    // is 0, and the whole name stays.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    m_program = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("suite");
    m_program = m_program.substr(m_program.find_last_of('/') + 1);
    int renderEvent = 0, renderError = 0;
    m_render = XRenderQueryExtension(display, &renderEvent, &renderError) != False;
    // The empty string takes the modifiers from the environment (XMODIFIERS). It has to come
    // before XOpenIM, which picks the input method by them.
    XSetLocaleModifiers("");
    m_im = XOpenIM(display, nullptr, nullptr, nullptr);
    XIMStyles* styles = nullptr;
    // XGetIMValues returns null on success, else the name of the argument it could not answer.
    if (m_im != nullptr && XGetIMValues(m_im, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
        for (unsigned short i = 0; i < styles->count_styles; ++i)
            m_preeditCallbacks = m_preeditCallbacks
                || styles->supported_styles[i] == (XIMPreeditCallbacks | XIMStatusNothing);
        XFree(styles);
    }
    // The root's changes of size too: the screen's size changed.
    XSelectInput(display, m_root, PropertyChangeMask | StructureNotifyMask);

    CDisplayMode mode;
    mode.width = DisplayWidth(display, m_screen);
    mode.height = DisplayHeight(display, m_screen);
    const int millimetres = DisplayWidthMM(display, m_screen);
    // Pixels per inch from the physical width: 1920 pixels on 508 mm give 1920 * 25.4 / 508 = 96.
    // A server that reports no width in millimetres gets 96 too.
    mode.dpi = millimetres > 0 ? static_cast<int>(std::lround(mode.width * 25.4 / millimetres)) : 96;
    mode.bitsPerPixel = 32;
    // Must precede ReadWorkArea(), which takes the screen's size from the display mode.
    SetDisplayMode(mode);
    ReadWorkArea();
}

// Runs in the constructor and later on the event thread. The property is read without m_lock,
// which is held only to store the result, since other threads read it through WorkArea().
void CX11Display::ReadWorkArea()
{
    const CDisplayMode mode = GetDisplayMode();
    const RECT screen { 0, 0, mode.width, mode.height };
    RECT area = screen;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_root, m_netWorkArea, 0, kMaxPropertyLongs, False, XA_CARDINAL, &type, &format,
            &count, &after, &data)
            == Success
        && data != nullptr) {
        // The first desktop's area, cut to the screen; a short or empty
        // answer leaves the whole screen.
        if (type == XA_CARDINAL && format == 32 && count >= 4) {
            // Xlib hands out format 32 items as longs, also where a long has 64 bits. They are x,
            // y, width and height: 0, 32, 1920, 1048 becomes the rectangle 0, 32, 1920, 1080.
            const auto* values = reinterpret_cast<const long*>(data);
            const RECT asked { static_cast<LONG>(values[0]), static_cast<LONG>(values[1]),
                static_cast<LONG>(values[0] + values[2]), static_cast<LONG>(values[1] + values[3]) };
            const RECT cut { std::max(asked.left, screen.left), std::max(asked.top, screen.top),
                std::min(asked.right, screen.right), std::min(asked.bottom, screen.bottom) };
            // An area wholly outside the screen cuts to nothing, and the whole screen stays.
            if (cut.left < cut.right && cut.top < cut.bottom)
                area = cut;
        }
        XFree(data);
    }
    std::lock_guard lock(m_lock);
    m_workArea = area;
}

RECT CX11Display::WorkArea()
{
    std::lock_guard lock(m_lock);
    return m_workArea;
}

void CX11Display::Start()
{
    if (pipe(m_wake) != 0)
        return;
    m_thread = std::thread([this] { EventLoop(); });
    // The connection lives as long as the process; so does its reader.
    m_thread.detach();
}

void CX11Display::NudgeIfQueued()
{
    // QueuedAlready counts without reading the socket. Events another thread has already read into
    // Xlib's queue no longer make the socket readable, so the event thread would sleep on in poll;
    // the byte in the pipe wakes it.
    if (XEventsQueued(m_display, QueuedAlready) > 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    }
}

// Returns without waiting for the call to run. A thread whose queue is gone or no longer alive
// drops the call. This takes WindowLock(), and Handle() calls it only after letting go of m_lock.
void CX11Display::OnWindowThread(DWORD threadId, std::function<void()> call)
{
    std::lock_guard lock(WindowLock());
    const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(threadId);
    if (!queue || !queue->IsAlive())
        return;
    auto sent = std::make_shared<CSentMessage>();
    sent->call = [call = std::move(call)] {
        call();
        return LRESULT { 0 };
    };
    queue->QueueSent(std::move(sent));
}

void CX11Display::InputOnWindowThread(DWORD threadId, UINT kind, std::function<void()> route)
{
    std::lock_guard lock(WindowLock());
    if (const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(threadId))
        queue->PostRawInput(kind, std::move(route));
}

void CX11Display::SendClientMessage(Window destination, Window window, Atom type, long mask, const long (&data)[5])
{
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        message.xclient.data.l[i] = data[i];
    // With propagation False, the message goes just to clients that selected mask on the
    // destination, or to the destination's creator when mask is 0.
    XSendEvent(m_display, destination, False, mask, &message);
    XFlush(m_display);
}

// Each round empties Xlib's queue, then puts gathered presents that are due, and only then sleeps
// until the socket, the pipe or the deadline wakes it.
void CX11Display::EventLoop()
{
    pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
    // Presents are gathered this long before they are put, so that a
    // window's controls painting one after another go in one put.
    constexpr auto kGather = std::chrono::milliseconds(4);
    for (;;) {
        // Has to come before poll: events already in Xlib's queue do not show on the socket.
        // XPending also sends out buffered requests.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            // While exiting, events are still taken off the queue, so that this inner loop ends,
            // but nothing is done with them.
            if (!g_exiting)
                Handle(event);
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_flushAt && now >= *m_flushAt) {
            m_flushAt.reset();
            // The flag is looked at under m_lock, so a deadline with nothing asked any more puts
            // nothing.
            std::lock_guard lock(m_lock);
            if (m_flushAsked)
                FlushLocked();
            continue;
        }
        // Rounded up: 3.2 ms left waits 4. Rounding down would turn the last fraction into 0 and
        // make poll spin until the deadline. Without a deadline, -1 waits for an event or a wake
        // byte.
        const int timeout = m_flushAt
            ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*m_flushAt - now).count())
            : -1;
        if (poll(fds, 2, timeout) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char bytes[64];
            // One read takes up to 64 wake bytes together; any left over merely wake the loop once
            // more.
            [[maybe_unused]] const ssize_t got = read(m_wake[0], bytes, sizeof bytes);
            // A deadline already set is not pushed back, so a window that paints without pause is
            // still put about 4 ms after the first wake.
            if (m_flushAsked && !m_flushAt)
                m_flushAt = std::chrono::steady_clock::now() + kGather;
        }
        // A hung-up socket would make every poll return at once, so the loop ends the program
        // here.
        if (fds[0].revents & (POLLHUP | POLLERR))
            OnIoError(m_display);
    }
}

void CX11Display::Handle(XEvent& event)
{
    // The input method sees each event first, and its preedit callbacks run inside this call. True
    // means it has used the event up.
    if (XFilterEvent(&event, None))
        return;
    // A key of the keyboard now carries other symbols: the next lookups
    // must see them.
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (event.type == PropertyNotify && event.xproperty.window == m_root) {
        if (event.xproperty.atom == m_netWorkArea)
            ReadWorkArea();
        return;
    }
    if (event.type == ConfigureNotify && event.xconfigure.window == m_root) {
        ScreenResized(event.xconfigure.width, event.xconfigure.height);
        return;
    }
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    XIC ic = nullptr;
    bool popup = false;
    std::optional<RECT> followed;
    std::optional<bool> iconic; // as the window manager now has it
    std::optional<bool> zoomed;
    unsigned asked = 0;
    {
        // What the later steps need is copied out under m_lock. Calls to the window's thread are
        // queued after this block, when the lock is free again.
        std::lock_guard lock(m_lock);
        const auto found = m_byXid.find(event.xany.window);
        if (found == m_byXid.end())
            return;
        hwnd = found->second;
        // at() throws when the window is missing: m_byXid and m_windows must be changed together
        // under m_lock.
        CX11Window& window = *m_windows.at(hwnd);
        threadId = window.threadId;
        ic = window.ic;
        popup = window.popup;
        asked = window.iconicAsked;
        if (event.type == ConfigureNotify && event.xconfigure.window == window.xid) {
            // Where the window is on the root, also under a frame of a
            // window manager's own.
            // The event's own place when it is on the root (no frame of a
            // window manager's, or a window manager's synthetic event);
            // else asked, which is where the window is now.
            int x = event.xconfigure.x, y = event.xconfigure.y;
            Window child = 0;
            if (window.reparented && !event.xconfigure.send_event)
                XTranslateCoordinates(m_display, window.xid, m_root, 0, 0, &x, &y, &child);
            const RECT now { x, y, x + event.xconfigure.width, y + event.xconfigure.height };
            const auto same = [&](const RECT& r) {
                return r.left == now.left && r.top == now.top && r.right == now.right && r.bottom == now.bottom;
            };
            // The server answers in order, so a match also settles the requests before it. With A,
            // B and C asked for, an event at B removes A and B; C is still to come, so nothing is
            // followed.
            const auto ours = std::find_if(window.requested.begin(), window.requested.end(), same);
            if (ours != window.requested.end()) {
                window.requested.erase(window.requested.begin(), ours + 1);
                // Our own, unless the window followed another place of the
                // window manager's meanwhile (one it had before our request
                // reached it): with nothing more asked, this is where it is.
                if (!window.requested.empty() || same(window.rect))
                    return;
            }
            if (!window.mapped || same(window.rect))
                return;
            // Stored before the window's thread has moved the window, so that a repeat of the same
            // event compares equal and queues nothing.
            window.rect = now;
            followed = now;
        }
        if (event.type == ReparentNotify && event.xreparent.window == window.xid) {
            window.reparented = event.xreparent.parent != m_root;
            return;
        }
        if (event.type == PropertyNotify && event.xproperty.atom == m_netWmState) {
            // Maximised or restored by the window manager: the layer's
            // placement follows (our own writes read back the same).
            const std::optional<bool> now = window.mapped ? ReadZoomed(window) : std::nullopt;
            if (!now || *now == window.zoomed || !HasWindowManager())
                return;
            window.zoomed = *now;
            zoomed = *now;
        }
        if (event.type == PropertyNotify && event.xproperty.atom == m_wmState
            && event.xproperty.state == PropertyNewValue) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // WM_STATE has its own atom as type and holds two longs, the state and the icon
            // window; only the first is used.
            if (XGetWindowProperty(m_display, window.xid, m_wmState, 0, 2, False, m_wmState, &type, &format, &count,
                    &after, &data)
                    == Success
                && data != nullptr && type == m_wmState && format == 32 && count >= 1) {
                const long state = reinterpret_cast<const long*>(data)[0];
                // Any other state, such as withdrawn, leaves iconic empty, and the event ends
                // below.
                if (state == IconicState || state == NormalState)
                    iconic = state == IconicState;
                // After we asked to iconify, a normal state heard first is older than the request
                // and is dropped. The iconic state then clears the expectation and goes on, where
                // the IsIconic test finds nothing left to do.
                if (iconic && window.expectIconic) {
                    if (*window.expectIconic == *iconic)
                        window.expectIconic.reset();
                    else
                        iconic.reset();
                }
                if (iconic && state == IconicState) {
                    // Counted as unmapped from here on, so places and maximised states reported
                    // while iconified are not followed.
                    window.mapped = false;
                    window.iconic = true;
                }
            }
            if (data != nullptr)
                XFree(data);
            if (!iconic)
                return;
        }
        if (event.type == Expose) {
            // Recopied from the surface: the window's own drawing is already
            // there, so no WM_PAINT.
            const RECT area { event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                event.xexpose.y + event.xexpose.height };
            PutLocked(window, area);
            return;
        }
    }
    if (zoomed) {
        OnWindowThread(threadId, [hwnd, zoomed = *zoomed] {
            // Compared again on the window's own thread, since the program may have changed the
            // state while this call was queued.
            if ((IsZoomed(hwnd) != FALSE) != zoomed) {
                t_followingDisplay = true;
                ShowWindow(hwnd, zoomed ? SW_MAXIMIZE : SW_RESTORE);
                t_followingDisplay = false;
            }
        });
        return;
    }
    if (iconic) {
        // Iconified or restored by the window manager: the window layer's
        // placement follows.
        OnWindowThread(threadId, [this, hwnd, iconic = *iconic, asked] {
            // The count was copied with the event. If it was 3 then and is 4 now, the program has
            // asked for something newer, and the old report must not undo it.
            if (AskedSince(hwnd, asked))
                return;
            if ((IsIconic(hwnd) != FALSE) != iconic)
                ShowWindow(hwnd, iconic ? SW_SHOWMINNOACTIVE : SW_RESTORE);
        });
        return;
    }
    if (followed) {
        const RECT r = *followed;
        OnWindowThread(threadId, [hwnd, r] {
            // The rectangle's edges become a place and a size. SWP_NOZORDER makes the null window
            // argument ignored, and a move by the window manager does not activate the window.
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                SWP_NOZORDER | SWP_NOACTIVATE);
        });
        return;
    }
    // Reached without m_lock by the events no branch above has finished with.
    HandleInput(event, hwnd, threadId, ic, popup);
}

void FlushX11Display()
{
    if (g_display != nullptr)
        g_display->Flush();
}

CDisplayBackend* OpenX11Display(const char* name, std::string& failure)
{
    // Must be the first Xlib call: window threads and the event thread use the connection at the
    // same time. A null name below makes XOpenDisplay read DISPLAY itself.
    XInitThreads();
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        failure = "no X server accepts the connection.";
        return nullptr;
    }
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    const Visual* visual = DefaultVisual(display, screen);
    if (visual->c_class != TrueColor || (depth != 24 && depth != 32) || !IsDirectColour(visual)) {
        failure = "the screen's default visual is not 24- or 32-bit TrueColor (8 bits each of red, green, blue).";
        XCloseDisplay(display);
        return nullptr;
    }
    // Both handlers hold for the whole process. They are in place before the constructor sends its
    // requests, so a protocol error there is counted and not fatal.
    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnError);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // The variable switches shared memory off by being set, whatever its value. The query only
    // tells that the server has the extension; attaching a segment can still fail.
    const bool shm = std::getenv("SUITE_X11_NO_SHM") == nullptr && XShmQueryVersion(display, &major, &minor, &pixmaps);
    // Never deleted, since the detached event thread uses it until the process ends.
    static CX11Display* backend = new CX11Display(display, shm);
    // Exit handlers run in reverse order with static destructors, so the flag is set before
    // statics constructed earlier are destroyed.
    std::atexit([] { g_exiting = true; });
    // Set before the drawing hook is installed and before events are read.
    g_display = backend;
    SetSurfaceDrawnHook(OnSurfaceDrawn);
    backend->Start();
    return backend;
}

// Runs on the event thread. A report of the size already known does nothing, so WM_DISPLAYCHANGE
// goes out once per real change; the resolution and colour depth of the mode are kept.
void CX11Display::ScreenResized(int width, int height)
{
    CDisplayMode mode = GetDisplayMode();
    if (width <= 0 || height <= 0 || (mode.width == width && mode.height == height))
        return;
    mode.width = width;
    mode.height = height;
    SetDisplayMode(mode);
    ReadWorkArea();
    // Each top-level window hears of it on its own thread.
    struct CChange {
        WPARAM bits;
        // Width in the low word, height in the high one: 2560 by 1440 gives 0x05A00A00.
        LPARAM size;
    } change { static_cast<WPARAM>(mode.bitsPerPixel), MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)) };
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            const auto* c = reinterpret_cast<const CChange*>(lParam);
            // Posted, not sent, so the event thread does not wait for any window. The message
            // carries the two values themselves, and EnumWindows is done before change goes out of
            // scope.
            PostMessageW(hwnd, WM_DISPLAYCHANGE, c->bits, c->size);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&change));
}
