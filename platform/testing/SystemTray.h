#pragma once
// A real system tray for tests of notification icons: Debian's trayer on
// a display of the test's own (it ends with the test), and the test's own
// look at that display's tray: its owner and the icons docked in it.

#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class CTrayer {
public:
    explicit CTrayer(const std::string& display)
    {
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            setenv("DISPLAY", display.c_str(), 1);
            execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96",
                "--heighttype", "pixel", "--height", "32", "--expand", "false", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~CTrayer() { Stop(); }
    CTrayer(const CTrayer&) = delete;
    CTrayer& operator=(const CTrayer&) = delete;

    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid { -1 };
};

class CTrayWatch {
public:
    // A rectangle on the screen.
    struct CPlace {
        int left { 0 };
        int top { 0 };
        int right { 0 };
        int bottom { 0 };
    };

    explicit CTrayWatch(const std::string& name) : m_display(XOpenDisplay(name.c_str()))
    {
        if (m_display != nullptr) {
            m_selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
            m_info = XInternAtom(m_display, "_XEMBED_INFO", False);
        }
    }
    ~CTrayWatch()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    CTrayWatch(const CTrayWatch&) = delete;
    CTrayWatch& operator=(const CTrayWatch&) = delete;

    bool Connected() const { return m_display != nullptr; }
    // The tray's window, None while no tray runs.
    Window Owner() { return XGetSelectionOwner(m_display, m_selection); }
    // The shown windows with _XEMBED_INFO below the root's children: the
    // docked icons.
    std::vector<CPlace> Docked()
    {
        std::vector<CPlace> out;
        const Window root = DefaultRootWindow(m_display);
        Walk(root, root, out);
        return out;
    }

private:
    void Walk(Window window, Window root, std::vector<CPlace>& out)
    {
        Window rootOut = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, window, &rootOut, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i) {
            const Window child = children[i];
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(m_display, child, m_info, 0, 2, False, AnyPropertyType, &type, &format, &items, &after,
                &data);
            if (data != nullptr)
                XFree(data);
            XWindowAttributes attributes {};
            if (type != None && window != root && XGetWindowAttributes(m_display, child, &attributes)
                && attributes.map_state == IsViewable) {
                int x = 0, y = 0;
                Window unused = 0;
                XTranslateCoordinates(m_display, child, root, 0, 0, &x, &y, &unused);
                out.push_back(CPlace { x, y, x + attributes.width, y + attributes.height });
            }
            Walk(child, root, out);
        }
        if (children != nullptr)
            XFree(children);
    }

    Display* m_display;
    Atom m_selection { None };
    Atom m_info { None };
};

// The docked icons as rectangles of a caller's own type, one with fields
// left, top, right and bottom (the window layer's RECT).
template <class TRect>
std::vector<TRect> DockedAs(CTrayWatch& watch)
{
    std::vector<TRect> rects;
    for (const CTrayWatch::CPlace& place : watch.Docked())
        rects.push_back(TRect { place.left, place.top, place.right, place.bottom });
    return rects;
}
