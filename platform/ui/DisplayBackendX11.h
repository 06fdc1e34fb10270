#pragma once
// Internal to the window layer's X11 back end: the connection's object and
// what one X window of ours holds, shared by the back end's files
// (DisplayBackendX11.cpp the connection and its events, WindowX11.cpp the
// windows, SurfaceX11.cpp the pictures put on the server, InputX11.cpp keys,
// pointer, cursors, the input method and drops).
#include "platform/ui/DisplayBackend.h"

#include "platform/gdi/WindowSurface.h"
// Before Xlib, whose Status macro would rename the queue's member.
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTypes.h"
#include "platform/ui/X11Preedit.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What a property of another client may hold before we stop reading it.
constexpr long kMaxPropertyLongs = 4096;

// Ends the program when the connection is lost.
int OnIoError(Display*);

// Protocol errors of single requests (a window already gone, say) are not
// fatal: the request is dropped. They are counted, so that a request whose
// failure matters (attaching shared memory) can be checked.
extern std::atomic<unsigned> g_protocolErrors;

// An icon's or cursor's picture as ARGB pixels, rows from the top: its
// alpha where it has one, else its mask.
bool IconArgb(HICON icon, LONG& width, LONG& height, std::vector<std::uint32_t>& argb);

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
    bool toolWindow { false }; // WS_EX_TOOLWINDOW: not on the task bar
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
    void PlaceBehind(HWND hwnd, HWND above) override;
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
    // The pointer, keys, focus, drops and close requests of one window.
    void HandleInput(XEvent& event, HWND hwnd, DWORD threadId, XIC ic, bool popup);
    // Under m_lock.
    void PutLocked(CX11Window& window, const RECT& area);
    void FreeImage(CPutImage& put);
    bool MakeImage(CPutImage& put, LONG width, LONG height);
    // Runs `call` on the window's thread, through its queue.
    void OnWindowThread(DWORD threadId, std::function<void()> call);
    // Runs `route` (the SendInput of one pointer or key event) on the
    // window's thread once the input queued before it has been taken.
    void InputOnWindowThread(DWORD threadId, UINT kind, std::function<void()> route);
    // Another thread's request may have read events into Xlib's queue: the
    // event thread must look at them.
    void NudgeIfQueued();
    void ReadWorkArea();
    // The root window took a new size: the display mode, the work area and
    // WM_DISPLAYCHANGE to the top-level windows.
    void ScreenResized(int width, int height);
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

extern CX11Display* g_display;

// Set as the program exits: the event thread then hands nothing on, since
// the window layer's tables are going.
extern std::atomic<bool> g_exiting;

// Set while the window layer follows what the window manager did (a
// maximising, say), so that the change is not asked of it again.
extern thread_local bool t_followingDisplay;

// The window layer's surfaces report what they drew here.
void OnSurfaceDrawn(const std::shared_ptr<CWindowSurface>& surface, const RECT& area);
