#pragma once
// Include it after the window layer's headers (Xlib defines None, Bool).
// A real system tray on a test's Xvfb display, and the test's own look at
// it: trayer started and ended by the test, the tray's owner and the icons
// docked in it as screen rectangles.

#include "platform/base/WinTypes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Debian's trayer, a standalone system tray, on the test's display; it ends
// with the test.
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

// The test's own look at the display: the tray's owner and the docked icons.
class CTrayWatch {
public:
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
    bool Connected() const { return m_display != nullptr; }
    Window Owner() { return XGetSelectionOwner(m_display, m_selection); }
    // The windows with _XEMBED_INFO that a tray holds, as screen rectangles.
    std::vector<RECT> Docked()
    {
        std::vector<RECT> out;
        const Window root = DefaultRootWindow(m_display);
        Walk(root, root, out);
        return out;
    }

private:
    void Walk(Window window, Window root, std::vector<RECT>& out)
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
                out.push_back(RECT { x, y, x + attributes.width, y + attributes.height });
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
