#pragma once
// Tests on a real X display: an Xvfb server the test starts itself (never
// the user's display), a second client that plays the user's hands through
// XTEST, and the screen's pixels read back with XGetImage.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CXvfbServer {
public:
    // Starts Xvfb on a free display number (-displayfd), one screen of
    // width x height at 24 bits, no TCP. The server also ends when the
    // process that started it does.
    CXvfbServer(int width, int height);
    // Stops the server and waits for it.
    ~CXvfbServer();
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    bool Started() const { return !m_name.empty(); }
    // ":N", or empty when the server did not start; then Failure says why.
    const std::string& Name() const { return m_name; }
    const std::string& Failure() const { return m_failure; }
    void Stop();

    // The server every X11 test of this process shares (started on first
    // use, 1024x768); the window layer takes it as its display through
    // DISPLAY and SUITE_DISPLAY=x11.
    static CXvfbServer& Shared();

private:
    pid_t m_pid { -1 };
    std::string m_name;
    std::string m_failure;
};

// A real window manager on a server of the test's (JWM, a small EWMH one
// from Debian's jwm package) with a panel of `panel` pixels along the
// bottom, so the work area is the screen less it. It dies with the process
// that started it; the constructor returns once it manages the screen.
class CWindowManager {
public:
    CWindowManager(const std::string& display, int panel);
    ~CWindowManager();
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

    bool Started() const { return m_started; }
    const std::string& Failure() const { return m_failure; }

private:
    pid_t m_pid { -1 };
    bool m_started { false };
    std::string m_failure;
    std::string m_config;
};

// The screen's pixels as 0x00RRGGBB, row by row.
struct CScreenImage {
    int left { 0 };
    int top { 0 };
    int width { 0 };
    int height { 0 };
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y - top) * width + (x - left)]; }
    // How many pixels of the rectangle (screen coordinates) have this colour.
    int Count(int x0, int y0, int x1, int y1, std::uint32_t rgb) const;
};

class CXTestClient {
public:
    explicit CXTestClient(const std::string& display);
    ~CXTestClient();
    CXTestClient(const CXTestClient&) = delete;
    CXTestClient& operator=(const CXTestClient&) = delete;

    bool Connected() const { return m_display != nullptr; }

    void MoveTo(int x, int y);
    void Button(unsigned button, bool press);
    void Click(int x, int y);
    // Presses and releases the key of a key symbol named as Xlib names
    // them ("Tab", "Escape", "a"), with Shift when the key's first symbol is
    // another.
    void Key(const char* name);
    // Presses or releases one key and leaves it so ("Control_L" held for a
    // shortcut).
    void HoldKey(const char* name, bool press);
    // Types UTF-8 text key by key. A character no key carries (Japanese,
    // say) is put for the moment on a spare key as its Unicode key symbol,
    // as a keyboard layout of that language would carry it.
    void Type(const std::string& text);
    CScreenImage Capture(int x, int y, int width, int height);
    // Where the mapped top-level windows of the screen are, bottom first.
    struct CPlace {
        unsigned long window;
        int x, y, width, height;
    };
    std::vector<CPlace> MappedWindows();
    // The cursor shown now, as its size, hot spot and pixels.
    std::vector<std::uint32_t> CursorImage();
    // The pointer's place on the screen.
    std::pair<int, int> Pointer();
    // The screen's root window.
    unsigned long Root();
    // The server's number for a name (an atom), as properties hold it.
    std::uint32_t AtomOf(const char* name);
    // A property of a window as its bytes (empty when it has none).
    std::string Property(unsigned long window, const char* name);
    // Sets a window's WM_STATE (1 normal, 3 iconic), as a window manager
    // does when it restores or iconifies it.
    void SetWmState(unsigned long window, long state);
    // Plays the part of a window manager for the requests clients send
    // it: names a check window on the root (_NET_SUPPORTING_WM_CHECK) and
    // hears the client messages sent to the root. Maps are not redirected:
    // windows still go where their clients put them. Ended by the
    // destructor or StopPretending.
    void PretendWindowManager();
    void StopPretending();
    // The data of the next client message of this type sent to the root
    // (within two seconds; empty when none came).
    std::vector<long> NextRootMessage(const char* type);
    // Sets a window's _NET_WM_STATE to these atoms, as a window manager
    // does.
    void SetNetWmState(unsigned long window, const std::vector<const char*>& atoms);
    // Moves and sizes a window, as a window manager would.
    void Configure(unsigned long window, int x, int y, int width, int height);
    // Gives a window the keyboard focus, as a window manager would.
    void FocusWindow(unsigned long window);
    // The window holding the keyboard focus (0 for none or the root).
    unsigned long Focused();
    // Plays an XDND (version 5) source: offers `data` as one type, moves over
    // `target` at (x, y) and drops when the target accepts. What the target
    // answered, each within two seconds.
    struct CDropAnswer {
        bool status { false };            // an XdndStatus came
        bool accepted { false };          // it accepted the drop
        bool finished { false };          // an XdndFinished came
        bool finishedAccepted { false };  // it took the data
    };
    CDropAnswer DropOn(unsigned long target, int x, int y, const std::string& data, const char* type);
    // What a window manager's close button does: WM_DELETE_WINDOW.
    void AskToClose(unsigned long window);
    // Tells the clients that watch the root that the screen is now width x
    // height (the ConfigureNotify a change of the screen's size brings),
    // without changing the server's screen.
    void AnnounceScreenSize(int width, int height);

private:
    void Flush();
    // Runs X requests whose errors (a window gone or unmapped meanwhile)
    // are the race the caller expects, not the end of the test.
    void SurvivingErrors(const std::function<void()>& requests);
    void KeyOf(unsigned long symbol);
    // The key that carries a symbol no key of the keyboard has: a spare
    // keycode given it (0 when none is left).
    unsigned char KeycodeFor(unsigned long symbol);
    std::vector<unsigned char> m_spares;
    std::map<unsigned long, unsigned char> m_given;
    struct _XDisplay* m_display { nullptr };
    unsigned long m_check { 0 };
};
