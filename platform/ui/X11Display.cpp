// The X11 back end: one Xlib connection for the process, top-level and
// popup windows as X windows showing their surfaces, and one event thread
// that hands every event to the thread of the window it is for.
#include "platform/ui/DisplayBackend.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Threads.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/WindowSurface.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/X11Preedit.h"
#include "platform/ui/Imm.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// What a property of another client may hold before we stop reading it.
constexpr long kMaxPropertyLongs = 4096;

int OnIoError(Display*)
{
    std::fprintf(stderr, "The connection to the X server was lost; the program ends.\n");
    std::_Exit(1);
}

// Protocol errors of single requests (a window already gone, say) are not
// fatal: the request is dropped. They are counted, so that a request whose
// failure matters (attaching shared memory) can be checked.
std::atomic<unsigned> g_protocolErrors { 0 };

int OnError(Display*, XErrorEvent*)
{
    ++g_protocolErrors;
    return 0;
}

// The local paths of a text/uri-list (CRLF or LF lines, '#' comments);
// false when any entry is not a file URI of this machine or decodes to a
// bad path.
bool LocalPathsOf(const std::string& list, std::vector<std::u16string>& paths)
{
    constexpr size_t kMaxFiles = 4096;
    char host[256] {};
    gethostname(host, sizeof host - 1);
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 7, "file://") != 0)
            return false;
        const size_t slash = line.find('/', 7);
        if (slash == std::string::npos)
            return false;
        const std::string authority = line.substr(7, slash - 7);
        if (!authority.empty() && authority != "localhost" && authority != host)
            return false;
        std::string path;
        for (size_t i = slash; i < line.size(); ++i) {
            if (line[i] != '%') {
                path.push_back(line[i]);
                continue;
            }
            if (i + 2 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i + 1]))
                || !std::isxdigit(static_cast<unsigned char>(line[i + 2])))
                return false;
            const char byte = static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
            if (byte == '\0')
                return false;
            path.push_back(byte);
            i += 2;
        }
        std::u16string wide;
        if (!Utf8ToUtf16(path, wide) || paths.size() == kMaxFiles)
            return false;
        paths.push_back(std::move(wide));
    }
    return !paths.empty();
}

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

// The picture one window is shown from: a shared-memory segment when the
// server offers it, else memory of our own sent with XPutImage.
struct CPutImage {
    XImage* image { nullptr };
    XShmSegmentInfo shm {};
    bool shared { false };
    LONG width { 0 };
    LONG height { 0 };
};

class CX11Display;

// One window's on-the-spot preedit, which the input method's callbacks
// (on the event thread, inside XFilterEvent) change.
struct CPreeditState {
    CX11Display* display { nullptr };
    HWND hwnd { nullptr };
    DWORD threadId { 0 };
    CPreeditText text;
};

struct CX11Window {
    Window xid { 0 };
    HWND hwnd { nullptr };
    DWORD threadId { 0 };
    std::shared_ptr<CWindowSurface> surface;
    RECT rect {};
    bool mapped { false };
    bool iconic { false };
    // Maximised as last told to (or heard from) the window manager.
    bool zoomed { false };
    bool modal { false };
    // A popup without a caption (menu, drop-down list, tooltip): never
    // given the keyboard focus, so a click on it leaves the activation
    // where it is.
    bool popup { false };
    bool reparented { false }; // into a window manager's frame
    // The WM_STATE we asked the window manager for (iconified or not) and
    // have not yet seen: a state heard meanwhile is from before the
    // request, and is not followed.
    std::optional<bool> expectIconic;
    unsigned iconicAsked { 0 }; // how many times the layer asked
    // Places we asked the server for and have not yet heard back about: a
    // ConfigureNotify for one of them is our own, any other is the window
    // manager's (or another client's), which the window then follows.
    std::deque<RECT> requested;
    XIC ic { nullptr };
    std::unique_ptr<CPreeditState> preedit; // with an input method that draws through us
    CPutImage put;
    HICON icons[2] {}; // as _NET_WM_ICON shows them
    // Drawn and not yet put: presents are merged and put by the event
    // thread (or a flush), one put for all the window's changes since.
    RECT pending {};
    bool hasPending { false };
    SIZE fixedSize {}; // a window without a sizing frame: its size hints' only size
};

class CX11Display final : public CDisplayBackend {
public:
    CX11Display(Display* display, bool shm);
    ~CX11Display() override = default;

    RECT WorkArea() override;
    void WindowChanged(HWND hwnd) override;
    void WindowGone(HWND hwnd) override;
    void Foreground(HWND top) override;
    void Capture(HWND hwnd) override;
    void WarpPointer(POINT screen) override;
    void CursorChanged(HCURSOR cursor, WORD id, bool hidden) override;
    bool MoveOrSize(HWND hwnd, LRESULT hit) override;

    // The preedit changed: the window's thread shows it as its composition.
    void PreeditChanged(const CPreeditState& state);
    // Shows `area` of a surface in the window drawn into it, soon: the
    // areas drawn meanwhile go with it in one put.
    void Present(const std::shared_ptr<CWindowSurface>& surface, const RECT& area);
    // Puts what is pending now, and waits for the server to have it.
    void Flush();
    void Start();

private:
    void EventLoop();
    void Handle(XEvent& event);
    void HandleKey(XKeyEvent& event, HWND hwnd, DWORD threadId, XIC ic);
    // Under m_lock.
    void PutLocked(CX11Window& window, const RECT& area);
    void FreeImage(CPutImage& put);
    bool MakeImage(CPutImage& put, LONG width, LONG height);
    // Runs `call` on the window's thread, through its queue.
    void OnWindowThread(DWORD threadId, std::function<void()> call);
    // Another thread's request may have read events into Xlib's queue: the
    // event thread must look at them.
    void NudgeIfQueued();
    void ReadWorkArea();
    // XDND (version 5) as a drop target.
    void HandleDnd(const XClientMessageEvent& message, Window target);
    void HandleDropData(const XSelectionEvent& event);
    void SendDnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    // A client message about `window` sent to `destination` (a window
    // manager's requests go to the root).
    void SendClientMessage(Window destination, Window window, Atom type, long mask, const long (&data)[5]);
    bool HasWindowManager();
    // The layer has asked the window manager to iconify or restore the
    // window since it had asked `asked` times: what the window manager did
    // before is not followed.
    bool AskedSince(HWND hwnd, unsigned asked);
    // An input context whose preedit the input method draws through our
    // callbacks into `state`; null when the input method refuses it.
    XIC CreatePreeditContext(Window xid, CPreeditState* state);
    // Under m_lock: WM_NORMAL_HINTS: the place and size; a sizable
    // window's tracking limits, another's one size as both limits.
    void SetSizeHints(CX11Window& window, const RECT& rect, bool sizable, const std::optional<MINMAXINFO>& limits);
    // Under m_lock: _NET_WM_STATE as the window's modal and maximised
    // state say, written before the window is mapped, asked of the window
    // manager after.
    void SetNetWmState(CX11Window& window, bool zoomed);
    // Under m_lock: whether the window manager has the window maximised.
    std::optional<bool> ReadZoomed(const CX11Window& window);

    Display* m_display;
    int m_screen;
    Window m_root;
    Visual* m_visual;
    int m_depth;
    bool m_shm;
    XIM m_im { nullptr };
    bool m_preeditCallbacks { false }; // the input method draws its preedit through us
    Atom m_wmProtocols, m_wmDelete, m_netWmName, m_utf8, m_netWmPid, m_motifHints, m_netWorkArea;
    Atom m_wmState, m_netWmState, m_netWmStateModal, m_netWmMaxVert, m_netWmMaxHorz;
    Atom m_xdndAware, m_xdndEnter, m_xdndPosition, m_xdndStatus, m_xdndLeave, m_xdndDrop, m_xdndFinished,
        m_xdndSelection, m_xdndTypeList, m_xdndActionCopy, m_uriList, m_dropData;
    int m_wake[2] { -1, -1 };
    std::atomic<bool> m_flushAsked { false };
    // When the event thread puts what was asked (the moment's changes
    // gathered first); the event thread's own.
    std::optional<std::chrono::steady_clock::time_point> m_flushAt;
    // Under m_lock: puts every window's pending area.
    void FlushLocked();
    std::thread m_thread;

    std::mutex m_lock;
    std::map<HWND, std::unique_ptr<CX11Window>> m_windows;
    std::map<Window, HWND> m_byXid;
    RECT m_workArea {};
    std::string m_program;

    // The drag in progress over one of our windows: only the source its
    // XdndEnter named is listened to until it leaves or drops.
    struct CDndSession {
        Window source { 0 };
        Window target { 0 };
        bool uriList { false };
        bool accepted { false };
        bool dropping { false };
        POINT point {};
    };
    std::optional<CDndSession> m_dnd; // the event thread's own
    // The pointer as the event thread last saw it: a window manager's move
    // or size starts from here.
    POINT m_pointer {};
    bool m_button1Down { false };
    // The window the pointer was last seen in, which shows the cursor.
    Window m_pointerWindow { 0 };
    std::map<unsigned, Cursor> m_cursors; // by cursor font shape
    std::map<HCURSOR, Cursor> m_programCursors; // a program's own, from their pictures
    bool m_render { false }; // the server draws ARGB cursors (RENDER)
    Cursor m_hiddenCursor { 0 };
};

CX11Display* g_display = nullptr;

// Set as the program exits: the event thread then hands nothing on, since
// the window layer's tables are going.
std::atomic<bool> g_exiting { false };

// Set while the window layer follows what the window manager did (a
// maximising, say), so that the change is not asked of it again.
thread_local bool t_followingDisplay = false;

void OnSurfaceDrawn(const std::shared_ptr<CWindowSurface>& surface, const RECT& area)
{
    if (g_display != nullptr)
        g_display->Present(surface, area);
}

CX11Display::CX11Display(Display* display, bool shm)
    : m_display(display)
    , m_screen(DefaultScreen(display))
    , m_root(RootWindow(display, m_screen))
    , m_visual(DefaultVisual(display, m_screen))
    , m_depth(DefaultDepth(display, m_screen))
    , m_shm(shm)
{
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
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    m_program = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("suite");
    m_program = m_program.substr(m_program.find_last_of('/') + 1);
    int renderEvent = 0, renderError = 0;
    m_render = XRenderQueryExtension(display, &renderEvent, &renderError) != False;
    XSetLocaleModifiers("");
    m_im = XOpenIM(display, nullptr, nullptr, nullptr);
    XIMStyles* styles = nullptr;
    if (m_im != nullptr && XGetIMValues(m_im, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
        for (unsigned short i = 0; i < styles->count_styles; ++i)
            m_preeditCallbacks = m_preeditCallbacks
                || styles->supported_styles[i] == (XIMPreeditCallbacks | XIMStatusNothing);
        XFree(styles);
    }
    XSelectInput(display, m_root, PropertyChangeMask);
    ReadWorkArea();

    CDisplayMode mode;
    mode.width = DisplayWidth(display, m_screen);
    mode.height = DisplayHeight(display, m_screen);
    const int millimetres = DisplayWidthMM(display, m_screen);
    mode.dpi = millimetres > 0 ? static_cast<int>(std::lround(mode.width * 25.4 / millimetres)) : 96;
    mode.bitsPerPixel = 32;
    SetDisplayMode(mode);
}

void CX11Display::ReadWorkArea()
{
    const RECT screen { 0, 0, DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen) };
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
            const auto* values = reinterpret_cast<const long*>(data);
            const RECT asked { static_cast<LONG>(values[0]), static_cast<LONG>(values[1]),
                static_cast<LONG>(values[0] + values[2]), static_cast<LONG>(values[1] + values[3]) };
            const RECT cut { std::max(asked.left, screen.left), std::max(asked.top, screen.top),
                std::min(asked.right, screen.right), std::min(asked.bottom, screen.bottom) };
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
    if (XEventsQueued(m_display, QueuedAlready) > 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    }
}

void CX11Display::FreeImage(CPutImage& put)
{
    if (put.image == nullptr)
        return;
    if (put.shared) {
        XShmDetach(m_display, &put.shm);
        XDestroyImage(put.image);
        shmdt(put.shm.shmaddr);
    } else {
        XDestroyImage(put.image);
    }
    put = CPutImage {};
}

bool CX11Display::MakeImage(CPutImage& put, LONG width, LONG height)
{
    if (put.image != nullptr && put.width == width && put.height == height)
        return true;
    FreeImage(put);
    if (m_shm) {
        XImage* image = XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr, &put.shm,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image != nullptr) {
            put.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
            if (put.shm.shmid >= 0) {
                put.shm.shmaddr = image->data = static_cast<char*>(shmat(put.shm.shmid, nullptr, 0));
                put.shm.readOnly = False;
                // A server that offers the extension may still refuse the
                // segment (one on another machine): then XPutImage.
                const unsigned errors = g_protocolErrors;
                bool attached = put.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(m_display, &put.shm);
                XSync(m_display, False);
                attached = attached && g_protocolErrors == errors;
                // Marked for removal at once: it goes when both sides detach,
                // also when the program dies.
                shmctl(put.shm.shmid, IPC_RMID, nullptr);
                if (attached) {
                    put.image = image;
                    put.shared = true;
                    put.width = width;
                    put.height = height;
                    return true;
                }
                if (put.shm.shmaddr != reinterpret_cast<char*>(-1)) {
                    XShmDetach(m_display, &put.shm);
                    shmdt(put.shm.shmaddr);
                }
            }
            image->data = nullptr;
            XDestroyImage(image);
        }
        m_shm = false;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    char* pixels = static_cast<char*>(std::calloc(stride * static_cast<size_t>(height), 1));
    if (pixels == nullptr)
        return false;
    put.image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0, pixels,
        static_cast<unsigned>(width), static_cast<unsigned>(height), 32, static_cast<int>(stride));
    if (put.image == nullptr) {
        std::free(pixels);
        return false;
    }
    put.width = width;
    put.height = height;
    return true;
}

void CX11Display::PutLocked(CX11Window& window, const RECT& area)
{
    if (!window.mapped || window.surface == nullptr)
        return;
    const SIZE size = window.surface->Size();
    if (!MakeImage(window.put, size.cx, size.cy))
        return;
    const RECT cut { std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min(area.right, size.cx),
        std::min(area.bottom, size.cy) };
    if (cut.left >= cut.right || cut.top >= cut.bottom)
        return;
    XImage* image = window.put.image;
    CopySurfacePixels(*window.surface, cut, reinterpret_cast<BYTE*>(image->data),
        static_cast<size_t>(image->bytes_per_line));
    const GC gc = DefaultGC(m_display, m_screen);
    const auto w = static_cast<unsigned>(cut.right - cut.left), h = static_cast<unsigned>(cut.bottom - cut.top);
    if (window.put.shared) {
        XShmPutImage(m_display, window.xid, gc, image, cut.left, cut.top, cut.left, cut.top, w, h, False);
        // The segment is ours again only when the server has read it.
        XSync(m_display, False);
    } else {
        XPutImage(m_display, window.xid, gc, image, cut.left, cut.top, cut.left, cut.top, w, h);
        XFlush(m_display);
    }
    NudgeIfQueued();
}

void CX11Display::Present(const std::shared_ptr<CWindowSurface>& surface, const RECT& area)
{
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find_if(m_windows.begin(), m_windows.end(),
            [&](const auto& entry) { return entry.second->surface == surface; });
        if (found == m_windows.end() || area.left >= area.right || area.top >= area.bottom)
            return;
        CX11Window& window = *found->second;
        if (!window.hasPending) {
            window.pending = area;
            window.hasPending = true;
        } else {
            window.pending = RECT { std::min(window.pending.left, area.left), std::min(window.pending.top, area.top),
                std::max(window.pending.right, area.right), std::max(window.pending.bottom, area.bottom) };
        }
    }
    // A painting thread goes on drawing its other windows while the event
    // thread puts: what they draw meanwhile joins the same put.
    if (!m_flushAsked.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    }
}

void CX11Display::FlushLocked()
{
    m_flushAsked = false;
    for (auto& [hwnd, window] : m_windows)
        if (window->hasPending) {
            window->hasPending = false;
            PutLocked(*window, window->pending);
        }
}

void CX11Display::Flush()
{
    std::lock_guard lock(m_lock);
    FlushLocked();
    XSync(m_display, False);
    NudgeIfQueued();
}

void CX11Display::WindowChanged(HWND hwnd)
{
    bool topLevel = false, visible = false, popupOnly = false, minimized = false, maximized = false,
         ownerDisabled = false;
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
        if (ownerDisabled)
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

void CX11Display::Capture(HWND hwnd)
{
    HWND top = nullptr;
    if (hwnd != nullptr) {
        std::lock_guard lock(WindowLock());
        if (FindLocalWindow(hwnd) != nullptr)
            top = TopLevelAncestor(hwnd);
    }
    std::lock_guard lock(m_lock);
    const auto found = top ? m_windows.find(top) : m_windows.end();
    if (found != m_windows.end() && found->second->mapped)
        // Every pointer event comes to the capturing window, wherever the
        // pointer is, until the capture ends.
        XGrabPointer(m_display, found->second->xid, False,
            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask, GrabModeAsync,
            GrabModeAsync, None, None, CurrentTime);
    else
        XUngrabPointer(m_display, CurrentTime);
    XSync(m_display, False);
    NudgeIfQueued();
}

void CX11Display::WarpPointer(POINT screen)
{
    XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, screen.x, screen.y);
    XSync(m_display, False);
    NudgeIfQueued();
}

// The cursor font's shape for a standard cursor.
unsigned CursorShapeOf(WORD id)
{
    switch (id) {
    case 32513: return XC_xterm;               // IDC_IBEAM
    case 32514: return XC_watch;               // IDC_WAIT
    case 32515: return XC_crosshair;           // IDC_CROSS
    case 32516: return XC_sb_up_arrow;         // IDC_UPARROW
    case 32642: return XC_bottom_right_corner; // IDC_SIZENWSE
    case 32643: return XC_bottom_left_corner;  // IDC_SIZENESW
    case 32644: return XC_sb_h_double_arrow;   // IDC_SIZEWE
    case 32645: return XC_sb_v_double_arrow;   // IDC_SIZENS
    case 32646: return XC_fleur;               // IDC_SIZEALL
    case 32648: return XC_X_cursor;            // IDC_NO
    case 32649: return XC_hand2;               // IDC_HAND
    case 32650: return XC_watch;               // IDC_APPSTARTING
    case 32651: return XC_question_arrow;      // IDC_HELP
    default: return XC_left_ptr;               // IDC_ARROW and the rest
    }
}

// A program's cursor as an ARGB cursor of the server (RENDER); 0 when it
// cannot be made.
Cursor MakeProgramCursor(Display* display, Window root, HCURSOR handle)
{
    HICON picture = nullptr;
    POINT hot {};
    LONG width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    if (!GetCursorPicture(handle, &picture, &hot) || !IconArgb(picture, width, height, argb))
        return 0;
    XRenderPictFormat* format = XRenderFindStandardFormat(display, PictStandardARGB32);
    if (format == nullptr)
        return 0;
    // RENDER takes premultiplied alpha.
    for (std::uint32_t& p : argb) {
        const std::uint32_t a = p >> 24;
        const auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        p = (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
    }
    const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    const Pixmap pixmap = XCreatePixmap(display, root, w, h, 32);
    XImage* image = XCreateImage(display, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(argb.data()), w, h, 32,
        static_cast<int>(w * 4));
    Cursor cursor = 0;
    if (image != nullptr) {
        const GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, w, h);
        XFreeGC(display, gc);
        image->data = nullptr; // ours
        XDestroyImage(image);
        const Picture source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
        cursor = XRenderCreateCursor(display, source, static_cast<unsigned>(std::clamp<LONG>(hot.x, 0, width - 1)),
            static_cast<unsigned>(std::clamp<LONG>(hot.y, 0, height - 1)));
        XRenderFreePicture(display, source);
    }
    XFreePixmap(display, pixmap);
    return cursor;
}

void CX11Display::CursorChanged(HCURSOR handle, WORD id, bool hidden)
{
    std::lock_guard lock(m_lock);
    if (m_pointerWindow == 0 || !m_byXid.contains(m_pointerWindow))
        return;
    Cursor cursor = 0;
    if (!hidden && id == 0 && m_render) {
        // A program's cursors live as long as the program: made once.
        const auto made = m_programCursors.find(handle);
        cursor = made != m_programCursors.end() ? made->second
                                                : (m_programCursors[handle] = MakeProgramCursor(m_display, m_root, handle));
    }
    if (cursor == 0 && hidden) {
        if (m_hiddenCursor == 0) {
            const char empty = 0;
            const Pixmap blank = XCreateBitmapFromData(m_display, m_root, &empty, 1, 1);
            XColor black {};
            m_hiddenCursor = XCreatePixmapCursor(m_display, blank, blank, &black, &black, 0, 0);
            XFreePixmap(m_display, blank);
        }
        cursor = m_hiddenCursor;
    } else if (cursor == 0) {
        // A standard cursor; a program's that could not be made shows as
        // the arrow.
        const unsigned shape = CursorShapeOf(id);
        Cursor& made = m_cursors[shape];
        if (made == 0)
            made = XCreateFontCursor(m_display, shape);
        cursor = made;
    }
    XDefineCursor(m_display, m_pointerWindow, cursor);
    XSync(m_display, False);
    NudgeIfQueued();
}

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

// The preedit callbacks. A text comes as wide characters or in the
// locale's multi-byte encoding; one that does not decode changes nothing.
bool DecodePreedit(const XIMText* text, std::u32string& out)
{
    out.clear();
    if (text == nullptr)
        return true;
    constexpr unsigned short kMaxLength = 1024;
    if (text->length > kMaxLength)
        return false;
    if (text->encoding_is_wchar) {
        if (text->string.wide_char == nullptr)
            return text->length == 0;
        for (unsigned short i = 0; i < text->length; ++i)
            out.push_back(static_cast<char32_t>(text->string.wide_char[i]));
        return true;
    }
    const char* bytes = text->string.multi_byte;
    if (bytes == nullptr)
        return text->length == 0;
    std::mbstate_t state {};
    size_t left = std::strlen(bytes);
    while (left > 0 && out.size() < text->length) {
        wchar_t c = 0;
        const size_t used = std::mbrtowc(&c, bytes, left, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0)
            return false;
        out.push_back(static_cast<char32_t>(c));
        bytes += used;
        left -= used;
    }
    return true;
}

Bool OnPreeditStart(XIC, XPointer clientData, XPointer)
{
    reinterpret_cast<CPreeditState*>(clientData)->text.Clear();
    return -1; // no limit on the preedit's length
}

void OnPreeditDone(XIM, XPointer clientData, XPointer)
{
    auto* state = reinterpret_cast<CPreeditState*>(clientData);
    state->text.Clear();
    state->display->PreeditChanged(*state);
}

void OnPreeditDraw(XIM, XPointer clientData, XPointer callData)
{
    auto* state = reinterpret_cast<CPreeditState*>(clientData);
    const auto* draw = reinterpret_cast<const XIMPreeditDrawCallbackStruct*>(callData);
    if (draw == nullptr)
        return;
    std::u32string inserted;
    if (!DecodePreedit(draw->text, inserted))
        return;
    std::vector<unsigned long> feedback;
    if (draw->text != nullptr && draw->text->feedback != nullptr)
        feedback.assign(draw->text->feedback, draw->text->feedback + std::min<size_t>(draw->text->length, inserted.size()));
    state->text.Change(draw->chg_first, draw->chg_length, inserted, feedback);
    state->display->PreeditChanged(*state);
}

void OnPreeditCaret(XIM, XPointer, XPointer) { }

XIC CX11Display::CreatePreeditContext(Window xid, CPreeditState* state)
{
    XICCallback start { reinterpret_cast<XPointer>(state), &OnPreeditStart };
    XIMCallback done { reinterpret_cast<XPointer>(state), &OnPreeditDone };
    XIMCallback draw { reinterpret_cast<XPointer>(state), &OnPreeditDraw };
    XIMCallback caret { reinterpret_cast<XPointer>(state), &OnPreeditCaret };
    XVaNestedList attributes = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
        XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
    if (attributes == nullptr)
        return nullptr;
    const XIC ic = XCreateIC(m_im, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, xid,
        XNFocusWindow, xid, XNPreeditAttributes, attributes, nullptr);
    XFree(attributes);
    return ic;
}

void CX11Display::PreeditChanged(const CPreeditState& state)
{
    // On the window's thread, in order with its keys: the composition
    // there, committed text after it as characters.
    OnWindowThread(state.threadId, [hwnd = state.hwnd, text = state.text] {
        const HIMC context = ImmGetContext(hwnd);
        if (context == nullptr)
            return;
        FeedPreedit(context, text);
        ImmReleaseContext(hwnd, context);
    });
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

void CX11Display::SendClientMessage(Window destination, Window window, Atom type, long mask, const long (&data)[5])
{
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        message.xclient.data.l[i] = data[i];
    XSendEvent(m_display, destination, False, mask, &message);
    XFlush(m_display);
}

void CX11Display::SendDnd(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    SendClientMessage(to, to, type, NoEventMask, { l0, l1, l2, l3, l4 });
}

void CX11Display::HandleDnd(const XClientMessageEvent& message, Window target)
{
    const Atom type = message.message_type;
    const auto source = static_cast<Window>(message.data.l[0]);
    const FileDropHandler handler = GetFileDropHandler();
    if (type == m_xdndEnter) {
        const long version = (static_cast<unsigned long>(message.data.l[1]) >> 24) & 0xFF;
        m_dnd.reset();
        if (version < 3)
            return;
        CDndSession session;
        session.source = source;
        session.target = target;
        if (message.data.l[1] & 1) {
            // More than three types: the list is on the source, bounded.
            Atom listType = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, source, m_xdndTypeList, 0, 256, False, XA_ATOM, &listType, &format,
                    &count, &after, &data)
                    == Success
                && data != nullptr && listType == XA_ATOM && format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    session.uriList |= reinterpret_cast<const Atom*>(data)[i] == m_uriList;
            if (data != nullptr)
                XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                session.uriList |= static_cast<Atom>(message.data.l[i]) == m_uriList;
        }
        m_dnd = session;
        return;
    }
    if (!m_dnd || m_dnd->source != source || m_dnd->target != target)
        return;
    if (type == m_xdndPosition) {
        const auto packed = static_cast<unsigned long>(message.data.l[2]);
        const bool first = !m_dnd->accepted && m_dnd->point.x == 0 && m_dnd->point.y == 0;
        m_dnd->point = POINT { static_cast<LONG>((packed >> 16) & 0xFFFF), static_cast<LONG>(packed & 0xFFFF) };
        m_dnd->accepted = m_dnd->uriList && handler != nullptr
            && handler(first ? 0 : 1, m_dnd->point, std::vector<std::u16string> {}) != FALSE;
        SendDnd(source, m_xdndStatus, static_cast<long>(target), m_dnd->accepted ? 1 : 0, 0, 0,
            m_dnd->accepted ? static_cast<long>(m_xdndActionCopy) : 0);
    } else if (type == m_xdndLeave) {
        if (handler != nullptr)
            handler(2, m_dnd->point, {});
        m_dnd.reset();
    } else if (type == m_xdndDrop) {
        // Taken only while the source still owns the selection it drops.
        if (!m_dnd->accepted || XGetSelectionOwner(m_display, m_xdndSelection) != source) {
            SendDnd(source, m_xdndFinished, static_cast<long>(target), 0, 0, 0, 0);
            m_dnd.reset();
            return;
        }
        m_dnd->dropping = true;
        XConvertSelection(m_display, m_xdndSelection, m_uriList, m_dropData, target,
            static_cast<Time>(message.data.l[2]));
        XFlush(m_display);
    }
}

void CX11Display::HandleDropData(const XSelectionEvent& event)
{
    if (!m_dnd || !m_dnd->dropping || event.requestor != m_dnd->target || event.selection != m_xdndSelection)
        return;
    const CDndSession session = *m_dnd;
    m_dnd.reset();
    std::vector<std::u16string> paths;
    bool taken = false;
    if (event.property == m_dropData) {
        // A list of at most 1 MiB.
        constexpr long kMaxListLongs = (1 << 20) / 4;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, session.target, m_dropData, 0, kMaxListLongs, True, AnyPropertyType, &type,
                &format, &count, &after, &data)
                == Success
            && data != nullptr && format == 8 && after == 0) {
            const std::string list(reinterpret_cast<const char*>(data), count);
            const FileDropHandler handler = GetFileDropHandler();
            taken = LocalPathsOf(list, paths) && handler != nullptr && handler(3, session.point, paths) != FALSE;
        }
        if (data != nullptr)
            XFree(data);
    }
    SendDnd(session.source, m_xdndFinished, static_cast<long>(session.target), taken ? 1 : 0,
        taken ? static_cast<long>(m_xdndActionCopy) : 0, 0, 0);
}

void CX11Display::EventLoop()
{
    pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
    // Presents are gathered this long before they are put, so that a
    // window's controls painting one after another go in one put.
    constexpr auto kGather = std::chrono::milliseconds(4);
    for (;;) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (!g_exiting)
                Handle(event);
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_flushAt && now >= *m_flushAt) {
            m_flushAt.reset();
            std::lock_guard lock(m_lock);
            if (m_flushAsked)
                FlushLocked();
            continue;
        }
        const int timeout = m_flushAt
            ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*m_flushAt - now).count())
            : -1;
        if (poll(fds, 2, timeout) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char bytes[64];
            [[maybe_unused]] const ssize_t got = read(m_wake[0], bytes, sizeof bytes);
            if (m_flushAsked && !m_flushAt)
                m_flushAt = std::chrono::steady_clock::now() + kGather;
        }
        if (fds[0].revents & (POLLHUP | POLLERR))
            OnIoError(m_display);
    }
}

// Screen coordinates as SendInput's absolute units (the pixel's middle).
LONG Absolute(int value, LONG extent)
{
    return static_cast<LONG>(((2LL * value + 1) * 65536) / (2LL * std::max<LONG>(extent, 1)));
}

INPUT MouseInput(DWORD flags, int x, int y, DWORD data = 0)
{
    const RECT screen = ScreenRect();
    INPUT input;
    input.type = INPUT_MOUSE;
    input.mi.dx = Absolute(x, screen.right - screen.left);
    input.mi.dy = Absolute(y, screen.bottom - screen.top);
    input.mi.mouseData = data;
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return input;
}

// The virtual key of a key symbol; 0 for one that only types text.
WORD VirtualKeyOf(KeySym symbol)
{
    if (symbol >= XK_a && symbol <= XK_z)
        return static_cast<WORD>('A' + (symbol - XK_a));
    if (symbol >= XK_A && symbol <= XK_Z)
        return static_cast<WORD>('A' + (symbol - XK_A));
    if (symbol >= XK_0 && symbol <= XK_9)
        return static_cast<WORD>('0' + (symbol - XK_0));
    if (symbol >= XK_F1 && symbol <= XK_F12)
        return static_cast<WORD>(VK_F1 + (symbol - XK_F1));
    struct CPair {
        KeySym symbol;
        WPARAM vk;
    };
    static const CPair pairs[] = {
        { XK_BackSpace, VK_BACK }, { XK_Tab, VK_TAB }, { XK_ISO_Left_Tab, VK_TAB }, { XK_Return, VK_RETURN },
        { XK_KP_Enter, VK_RETURN }, { XK_Escape, VK_ESCAPE }, { XK_space, VK_SPACE }, { XK_Prior, VK_PRIOR },
        { XK_Next, VK_NEXT }, { XK_End, VK_END }, { XK_Home, VK_HOME }, { XK_Left, VK_LEFT },
        { XK_Up, VK_LEFT + 1 }, { XK_Right, VK_LEFT + 2 }, { XK_Down, VK_LEFT + 3 }, { XK_Insert, VK_INSERT },
        { XK_Delete, VK_DELETE }, { XK_Shift_L, VK_SHIFT }, { XK_Shift_R, VK_SHIFT }, { XK_Control_L, VK_CONTROL },
        { XK_Control_R, VK_CONTROL }, { XK_Alt_L, VK_MENU }, { XK_Alt_R, VK_MENU },
    };
    for (const CPair& pair : pairs)
        if (pair.symbol == symbol)
            return static_cast<WORD>(pair.vk);
    return 0;
}

void CX11Display::HandleKey(XKeyEvent& event, HWND, DWORD threadId, XIC ic)
{
    const bool press = event.type == KeyPress;
    // The release half of an auto-repeat pair is dropped: the press that
    // follows comes as a repeat of a key still down.
    if (!press && XEventsQueued(m_display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type == KeyPress && next.xkey.keycode == event.keycode && next.xkey.time == event.time)
            return;
    }
    KeySym symbol = NoSymbol;
    std::string text;
    if (press) {
        char buffer[64];
        Status status = 0;
        int length = ic != nullptr ? Xutf8LookupString(ic, &event, buffer, sizeof buffer, &symbol, &status)
                                   : XLookupString(&event, buffer, sizeof buffer, &symbol, nullptr);
        if (ic != nullptr && status == XBufferOverflow) {
            std::vector<char> big(static_cast<size_t>(length));
            length = Xutf8LookupString(ic, &event, big.data(), length, &symbol, &status);
            text.assign(big.data(), static_cast<size_t>(std::max(length, 0)));
        } else if (length > 0 && (ic == nullptr || status == XLookupChars || status == XLookupBoth)) {
            text.assign(buffer, static_cast<size_t>(length));
        }
        if (ic != nullptr && status == XLookupChars)
            symbol = NoSymbol;
    } else {
        symbol = XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(event.keycode), 0, 0);
    }
    std::vector<INPUT> inputs;
    if (const WORD vk = VirtualKeyOf(symbol)) {
        INPUT input;
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(event.keycode > 8 ? event.keycode - 8 : 0);
        input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    } else if (press && !text.empty()) {
        // Committed text with no key of its own (an input method's, a dead
        // key's): typed as characters.
        std::u16string units;
        if (Utf8ToUtf16(text, units))
            for (const char16_t unit : units)
                for (const DWORD flags : { KEYEVENTF_UNICODE, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP }) {
                    INPUT input;
                    input.type = INPUT_KEYBOARD;
                    input.ki.wScan = unit;
                    input.ki.dwFlags = flags;
                    inputs.push_back(input);
                }
    }
    if (!inputs.empty())
        OnWindowThread(threadId, [inputs]() mutable {
            SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        });
}

// The shown, enabled top-level window `owner` owns, or null.
HWND EnabledOwnedWindow(HWND owner)
{
    struct CSearch {
        HWND owner;
        HWND found;
    } search { owner, nullptr };
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) {
            auto& s = *reinterpret_cast<CSearch*>(lParam);
            if (GetWindow(hwnd, GW_OWNER) == s.owner && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
                s.found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void TakeFocusFromDisplay(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return;
    if (!IsWindowEnabled(hwnd)) {
        if (const HWND owned = EnabledOwnedWindow(hwnd))
            SetForegroundWindow(owned);
        return;
    }
    if (GetForegroundWindow() != hwnd)
        SetForegroundWindow(hwnd);
}

void CX11Display::Handle(XEvent& event)
{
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
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    XIC ic = nullptr;
    bool popup = false;
    std::optional<RECT> followed;
    std::optional<bool> iconic; // as the window manager now has it
    std::optional<bool> zoomed;
    unsigned asked = 0;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_byXid.find(event.xany.window);
        if (found == m_byXid.end())
            return;
        hwnd = found->second;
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
            if (XGetWindowProperty(m_display, window.xid, m_wmState, 0, 2, False, m_wmState, &type, &format, &count,
                    &after, &data)
                    == Success
                && data != nullptr && type == m_wmState && format == 32 && count >= 1) {
                const long state = reinterpret_cast<const long*>(data)[0];
                if (state == IconicState || state == NormalState)
                    iconic = state == IconicState;
                if (iconic && window.expectIconic) {
                    if (*window.expectIconic == *iconic)
                        window.expectIconic.reset();
                    else
                        iconic.reset();
                }
                if (iconic && state == IconicState) {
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
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                SWP_NOZORDER | SWP_NOACTIVATE);
        });
        return;
    }
    switch (event.type) {
    case MotionNotify:
        {
            std::lock_guard lock(m_lock);
            m_pointer = POINT { event.xmotion.x_root, event.xmotion.y_root };
            m_pointerWindow = event.xmotion.window;
        }
        OnWindowThread(threadId, [x = event.xmotion.x_root, y = event.xmotion.y_root] {
            INPUT input = MouseInput(0, x, y);
            SendInput(1, &input, sizeof input);
        });
        break;
    case ButtonPress:
    case ButtonRelease: {
        const bool press = event.type == ButtonPress;
        DWORD flags = 0, data = 0;
        switch (event.xbutton.button) {
        case Button1:
            flags = press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
            break;
        case Button2:
            flags = press ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
            break;
        case Button3:
            flags = press ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
            break;
        case Button4:
        case Button5:
            if (!press)
                return;
            flags = MOUSEEVENTF_WHEEL;
            data = static_cast<DWORD>(event.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
            break;
        default:
            return;
        }
        if (press && !popup)
            XSetInputFocus(m_display, event.xbutton.window, RevertToParent, event.xbutton.time);
        if (event.xbutton.button == Button1) {
            std::lock_guard lock(m_lock);
            m_pointer = POINT { event.xbutton.x_root, event.xbutton.y_root };
            m_button1Down = press;
        }
        // A press on the frame reaches the layer's move and size loop,
        // which hands the drag to a window manager when there is one.
        OnWindowThread(threadId, [flags, data, x = event.xbutton.x_root, y = event.xbutton.y_root] {
            INPUT input = MouseInput(flags, x, y, data);
            SendInput(1, &input, sizeof input);
        });
        break;
    }
    case EnterNotify:
        {
            std::lock_guard lock(m_lock);
            m_pointerWindow = event.xcrossing.window;
        }
        OnWindowThread(threadId, [x = event.xcrossing.x_root, y = event.xcrossing.y_root] {
            INPUT input = MouseInput(0, x, y);
            SendInput(1, &input, sizeof input);
        });
        break;
    case KeyPress:
    case KeyRelease:
        HandleKey(event.xkey, hwnd, threadId, ic);
        break;
    case FocusIn:
        if (ic != nullptr)
            XSetICFocus(ic);
        // Focus given by the window manager or another client activates
        // the window; a disabled one passes it to the window it waits on.
        if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer
            && event.xfocus.detail != NotifyInferior && !popup)
            OnWindowThread(threadId, [hwnd] { TakeFocusFromDisplay(hwnd); });
        break;
    case FocusOut:
        if (ic != nullptr)
            XUnsetICFocus(ic);
        // Focus gone to an unrelated window (another client's, or another
        // of ours, whose FocusIn then takes the foreground back).
        if (event.xfocus.mode == NotifyNormal
            && (event.xfocus.detail == NotifyNonlinear || event.xfocus.detail == NotifyNonlinearVirtual) && !popup)
            OnWindowThread(threadId, [hwnd] { DisplayFocusLeft(hwnd); });
        break;
    case SelectionNotify:
        HandleDropData(event.xselection);
        break;
    case ClientMessage:
        if (event.xclient.format == 32)
            HandleDnd(event.xclient, event.xclient.window);
        if (event.xclient.message_type == m_wmProtocols && event.xclient.format == 32
            && static_cast<Atom>(event.xclient.data.l[0]) == m_wmDelete)
            OnWindowThread(threadId, [hwnd] { PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
        break;
    default:
        break;
    }
}

bool IsDirectColour(const Visual* visual)
{
    return visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

} // namespace

void FlushX11Display()
{
    if (g_display != nullptr)
        g_display->Flush();
}

CDisplayBackend* OpenX11Display(const char* name, std::string& failure)
{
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
    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnError);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    const bool shm = std::getenv("SUITE_X11_NO_SHM") == nullptr && XShmQueryVersion(display, &major, &minor, &pixmaps);
    static CX11Display* backend = new CX11Display(display, shm);
    std::atexit([] { g_exiting = true; });
    g_display = backend;
    SetSurfaceDrawnHook(OnSurfaceDrawn);
    backend->Start();
    return backend;
}
