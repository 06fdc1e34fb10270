// The notification area on X11: the freedesktop system tray protocol with
// XEmbed. Each icon is an X window of our own, docked into the tray that
// owns the selection _NET_SYSTEM_TRAY_S<screen>, and drawn from the icon's
// picture over the tray's background. The area keeps a connection of its
// own with one event thread: the tray's clicks become the icon's callback
// message, a tray that takes the selection (its MANAGER announcement) posts
// "TaskbarCreated" to the process's top-level windows.
#include "platform/shell/ShellNotifyIcon.h"

#include "platform/base/WinError.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/DisplayBackendX11.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/RegisteredMessages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long kDockRequest = 0;       // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kEmbeddedNotify = 0;    // XEMBED_EMBEDDED_NOTIFY
constexpr long kXembedMapped = 1;      // XEMBED_MAPPED in _XEMBED_INFO
constexpr auto kEmbedWait = std::chrono::seconds(1);

struct CTrayIcon {
    HWND window { nullptr };
    UINT id { 0 };
    UINT callback { 0 };
    Window xid { 0 };
    bool embedded { false };
    LONG width { 0 };
    LONG height { 0 };
    std::vector<std::uint32_t> argb;
    // The last press of the left button, for double clicks.
    Time lastLeftPress { 0 };
    bool hasLeftPress { false };
};

class CX11Tray final : public INotifyAreaBackend {
public:
    explicit CX11Tray(Display* display) : m_display(display)
    {
        m_screen = DefaultScreen(display);
        m_root = RootWindow(display, m_screen);
        m_selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(m_screen)).c_str(), False);
        m_opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
        m_manager = XInternAtom(display, "MANAGER", False);
        m_xembed = XInternAtom(display, "_XEMBED", False);
        m_xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
        XSelectInput(display, m_root, StructureNotifyMask);
        XFlush(display);
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        std::thread([this] { EventLoop(); }).detach();
    }

    DWORD Add(const CNotifyIconRecord& icon) override
    {
        std::unique_lock guard(m_lock);
        const Window tray = XGetSelectionOwner(m_display, m_selection);
        if (tray == None)
            return ERROR_FILE_NOT_FOUND;
        CTrayIcon& made = m_icons[{ icon.window, icon.id }];
        made.window = icon.window;
        made.id = icon.id;
        Take(made, icon);
        XSetWindowAttributes attributes {};
        attributes.background_pixmap = ParentRelative;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
        const int side = std::max<LONG>(16, std::max(made.width, made.height));
        made.xid = XCreateWindow(m_display, m_root, 0, 0, side, side, 0, CopyFromParent, InputOutput, CopyFromParent,
            CWBackPixmap | CWEventMask, &attributes);
        // The tray gives its sockets the size the hints ask for.
        XSizeHints hints {};
        hints.flags = PMinSize | PBaseSize;
        hints.min_width = hints.base_width = side;
        hints.min_height = hints.base_height = side;
        XSetWMNormalHints(m_display, made.xid, &hints);
        const long info[2] { 0, kXembedMapped };
        XChangeProperty(m_display, made.xid, m_xembedInfo, m_xembedInfo, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(info), 2);
        Send(tray, tray, m_opcode, { CurrentTime, kDockRequest, static_cast<long>(made.xid), 0, 0 });
        XFlush(m_display);
        NudgeIfQueued();
        const Window xid = made.xid;
        const bool embedded = m_changed.wait_for(guard, kEmbedWait, [&] {
            const auto found = FindByXid(xid);
            return found == nullptr || found->embedded;
        });
        return embedded ? ERROR_SUCCESS : ERROR_TIMEOUT;
    }

    DWORD Modify(const CNotifyIconRecord& icon) override
    {
        std::lock_guard guard(m_lock);
        const auto found = m_icons.find({ icon.window, icon.id });
        if (found == m_icons.end())
            return ERROR_INVALID_PARAMETER;
        Take(found->second, icon);
        Draw(found->second);
        XFlush(m_display);
        NudgeIfQueued();
        return ERROR_SUCCESS;
    }

    DWORD Remove(HWND window, UINT id) override
    {
        std::lock_guard guard(m_lock);
        const auto found = m_icons.find({ window, id });
        if (found == m_icons.end())
            return ERROR_INVALID_PARAMETER;
        // The tray sees its client go and drops the place.
        XDestroyWindow(m_display, found->second.xid);
        XFlush(m_display);
        NudgeIfQueued();
        m_icons.erase(found);
        return ERROR_SUCCESS;
    }

private:
    // A request of another thread may have read events into Xlib's queue,
    // where the event thread's poll does not see them: it is woken.
    void NudgeIfQueued()
    {
        if (XQLength(m_display) > 0 && m_wake[1] >= 0) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
        }
    }

    void Take(CTrayIcon& target, const CNotifyIconRecord& icon)
    {
        target.callback = icon.callbackMessage;
        target.argb.clear();
        target.width = target.height = 0;
        if (icon.icon != nullptr && !IconArgb(icon.icon, target.width, target.height, target.argb))
            target.argb.clear();
    }

    CTrayIcon* FindByXid(Window xid)
    {
        for (auto& [key, icon] : m_icons)
            if (icon.xid == xid)
                return &icon;
        return nullptr;
    }

    void Send(Window to, Window window, Atom type, const std::vector<long>& data)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        for (size_t i = 0; i < data.size() && i < 5; ++i)
            event.xclient.data.l[i] = data[i];
        XSendEvent(m_display, to, False, NoEventMask, &event);
    }

    // The icon centred in the window the tray gave it; the pixels whose
    // alpha is below half leave the tray's background.
    void Draw(const CTrayIcon& icon)
    {
        XWindowAttributes attributes {};
        if (icon.xid == 0 || !XGetWindowAttributes(m_display, icon.xid, &attributes))
            return;
        XClearWindow(m_display, icon.xid);
        if (icon.argb.empty() || attributes.depth < 24)
            return;
        const int width = std::min<int>(icon.width, attributes.width);
        const int height = std::min<int>(icon.height, attributes.height);
        const int left = (attributes.width - width) / 2;
        const int top = (attributes.height - height) / 2;
        const GC gc = XCreateGC(m_display, icon.xid, 0, nullptr);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = icon.argb[static_cast<size_t>(y) * icon.width + x];
                if ((pixel >> 24) < 0x80)
                    continue;
                XSetForeground(m_display, gc, pixel & 0xFFFFFF);
                XDrawPoint(m_display, icon.xid, gc, left + x, top + y);
            }
        }
        XFreeGC(m_display, gc);
    }

    void Post(const CTrayIcon& icon, UINT mouseMessage)
    {
        if (icon.callback != 0)
            PostMessageW(icon.window, icon.callback, icon.id, static_cast<LPARAM>(mouseMessage));
    }

    void OnButton(CTrayIcon& icon, const XButtonEvent& event)
    {
        const bool press = event.type == ButtonPress;
        switch (event.button) {
        case Button1:
            if (press) {
                const bool twice = icon.hasLeftPress && event.time - icon.lastLeftPress <= GetDoubleClickTime();
                icon.hasLeftPress = !twice;
                icon.lastLeftPress = event.time;
                Post(icon, twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
            } else {
                Post(icon, WM_LBUTTONUP);
            }
            break;
        case Button2:
            Post(icon, press ? WM_MBUTTONDOWN : WM_MBUTTONUP);
            break;
        case Button3:
            Post(icon, press ? WM_RBUTTONDOWN : WM_RBUTTONUP);
            break;
        default:
            break; // the wheel
        }
    }

    // Under m_lock.
    void Handle(XEvent& event)
    {
        if (event.type == ClientMessage && event.xclient.window == m_root && event.xclient.message_type == m_manager
            && event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[1]) == m_selection) {
            // A tray took the selection: the owners add their icons again.
            PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
            return;
        }
        CTrayIcon* icon = FindByXid(event.xany.window);
        if (icon == nullptr)
            return; // not one of ours (or already removed)
        switch (event.type) {
        case ReparentNotify:
            // Into the tray: embedded. Back to the root (the tray went):
            // out of sight until a tray takes it again.
            icon->embedded = event.xreparent.parent != m_root;
            if (!icon->embedded)
                XUnmapWindow(m_display, icon->xid);
            m_changed.notify_all();
            break;
        case ClientMessage:
            if (event.xclient.message_type == m_xembed && event.xclient.format == 32
                && event.xclient.data.l[1] == kEmbeddedNotify) {
                icon->embedded = true;
                m_changed.notify_all();
            }
            break;
        case Expose:
            if (event.xexpose.count == 0)
                Draw(*icon);
            break;
        case ConfigureNotify:
            Draw(*icon);
            break;
        case ButtonPress:
        case ButtonRelease:
            OnButton(*icon, event.xbutton);
            break;
        default:
            break;
        }
    }

    void EventLoop()
    {
        const int fd = ConnectionNumber(m_display);
        for (;;) {
            {
                std::lock_guard guard(m_lock);
                while (XPending(m_display) > 0) {
                    XEvent event {};
                    XNextEvent(m_display, &event);
                    Handle(event);
                }
                XFlush(m_display);
            }
            pollfd wait[2] { { fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            if (poll(wait, m_wake[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
                return;
            if ((wait[0].revents & (POLLERR | POLLHUP)) != 0)
                return;
            if ((wait[1].revents & POLLIN) != 0) {
                char drained[64];
                while (read(m_wake[0], drained, sizeof drained) > 0) { }
            }
        }
    }

    Display* m_display;
    int m_screen { 0 };
    Window m_root { 0 };
    Atom m_selection { None };
    Atom m_opcode { None };
    Atom m_manager { None };
    Atom m_xembed { None };
    Atom m_xembedInfo { None };
    int m_wake[2] { -1, -1 };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::pair<HWND, UINT>, CTrayIcon> m_icons;
};

} // namespace

// Made on first use, while the window layer shows on an X server; it lives
// as long as the process (its thread sleeps on the connection).
INotifyAreaBackend* X11NotifyArea()
{
    static INotifyAreaBackend* const area = []() -> INotifyAreaBackend* {
        if (DisplayBackend() == nullptr)
            return nullptr;
        Display* display = XOpenDisplay(nullptr);
        return display != nullptr ? new CX11Tray(display) : nullptr;
    }();
    return area;
}
