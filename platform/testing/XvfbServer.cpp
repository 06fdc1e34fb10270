/*
 * Starts an Xvfb server and, when asked, a JWM window manager as child processes, and works on
 * their screen over a separate Xlib connection. Each server or manager constructor blocks until
 * its program is ready or a time limit passes, and keeps a failure as text. The test client sends
 * input through XTEST, reads pixels and properties back, and can play a window manager or a drag
 * source. Input it sends ends with a sync, so the server has taken it on return, though the
 * program under test may not have read it yet.
 */
#include "platform/testing/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Runs a program found on the PATH with its output dropped; it ends when
// the process that started it does (even one that crashes). `closeInChild`
// is a descriptor of ours the child must not keep.
pid_t StartQuietChild(const std::vector<std::string>& arguments, int closeInChild = -1)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died between fork and prctl, and then no death signal would come: a
        // changed parent id shows it. _exit skips the exit handlers and buffered output copied
        // from the parent.
        if (getppid() != parent)
            _exit(127);
        if (closeInChild >= 0)
            close(closeInChild);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace

CXvfbServer::CXvfbServer(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0) {
        m_failure = "no pipe";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    m_pid = StartQuietChild({ "Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", screen, "-noreset" }, fds[0]);
    // Only the child may hold the write end now: if Xvfb dies, read returns 0 and the loop below
    // ends at once, where a copy kept open here would make it wait out the deadline.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        m_failure = "cannot fork";
        return;
    }
    // The server writes its display number once it takes connections.
    std::string number;
    // One deadline covers the whole number, so bytes that trickle in cannot stretch the wait.
    // Reading stops at the newline: a 7 and a newline give the name ":7".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd { fds[0], POLLIN, 0 };
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    // Nothing read, or a first byte that is no digit, counts as a failed start. The child may
    // still be running then, so Stop ends it.
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) {
        m_failure = "Xvfb did not start (is the xvfb package installed?)";
        Stop();
        return;
    }
    m_name = ":" + number;
}

CXvfbServer::~CXvfbServer() { Stop(); }

// May be called more than once: m_pid is -1 afterwards, so the destructor finds nothing left to
// signal. The wait reaps the child, and the cleared name makes Started false while Failure keeps
// its text.
void CXvfbServer::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_name.clear();
}

// The first call decides for the whole process: a server that failed to start is kept too, so
// later callers see the same Failure and no new attempt is made.
CXvfbServer& CXvfbServer::Shared()
{
    // Never destroyed: the window layer's connection lasts until the process
    // ends, and the server ends with the process.
    static CXvfbServer* server = new CXvfbServer(1024, 768);
    return *server;
}

CWindowManager::CWindowManager(const std::string& display, int panel)
{
    char path[] = "/tmp/suite-jwmrc-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        m_failure = "no configuration file";
        return;
    }
    // Set as soon as the file exists, so that the destructor removes it after each of the failures
    // below as well.
    m_config = path;
    // A panel (its pager only) to take its part of the screen; no menus,
    // no keys, click to focus.
    const std::string text = "<?xml version=\"1.0\"?>\n<JWM>\n<Tray x=\"0\" y=\"-1\" height=\""
        + std::to_string(panel) + "\" autohide=\"off\"><Pager/></Tray>\n<FocusModel>click</FocusModel>\n</JWM>\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        m_failure = "cannot write the configuration";
        return;
    }
    m_pid = StartQuietChild({ "jwm", "-display", display, "-f", m_config });
    if (m_pid < 0) {
        m_failure = "cannot fork";
        return;
    }
    // Managing once it names its check window and its work area.
    CXTestClient look(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG waitpid gives 0 while jwm runs and its pid once it has ended. That call
        // also reaps it, so m_pid is reset: the destructor must not signal a number the system may
        // have given to another process.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_failure = "jwm ended at once (is the jwm package installed?)";
            return;
        }
        if (look.Connected() && !look.Property(look.Root(), "_NET_SUPPORTING_WM_CHECK").empty()
            && !look.Property(look.Root(), "_NET_WORKAREA").empty()) {
            m_started = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // m_pid is kept here, so the destructor still ends a jwm that runs but did not get ready in
    // time.
    m_failure = "jwm did not take the screen";
}

CWindowManager::~CWindowManager()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_config.empty())
        unlink(m_config.c_str());
}

// The right and bottom edges lie outside the rectangle, and what goes beyond the captured area is
// left out, which keeps At within `pixels`. With left 10 and width 5, x from 0 to 12 looks at
// columns 10 and 11. An image that could not be captured has width 0 and counts 0.
int CScreenImage::Count(int x0, int y0, int x1, int y1, std::uint32_t rgb) const
{
    int count = 0;
    for (int y = std::max(y0, top); y < std::min(y1, top + height); ++y)
        for (int x = std::max(x0, left); x < std::min(x1, left + width); ++x)
            count += At(x, y) == rgb;
    return count;
}

CXTestClient::CXTestClient(const std::string& display)
{
    m_display = XOpenDisplay(display.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    // Without XTEST the client could look but not act, so the connection is given up and Connected
    // is false. The input and query methods use m_display as it is: callers check Connected first.
    if (m_display != nullptr && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

CXTestClient::~CXTestClient()
{
    if (m_display != nullptr) {
        StopPretending();
        XCloseDisplay(m_display);
    }
}

// XSync waits until the server has handled the requests, where XFlush would only send them. False
// keeps the events in the queue, for NextRootMessage and WaitForEvent to read later.
void CXTestClient::Flush() { XSync(m_display, False); }

void CXTestClient::MoveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    Flush();
}

void CXTestClient::Button(unsigned button, bool press)
{
    XTestFakeButtonEvent(m_display, button, press ? True : False, CurrentTime);
    Flush();
}

void CXTestClient::Click(int x, int y)
{
    MoveTo(x, y);
    Button(1, true);
    Button(1, false);
}

void CXTestClient::Key(const char* name) { KeyOf(XStringToKeysym(name)); }

void CXTestClient::HoldKey(const char* name, bool press)
{
    // A symbol without a key is ignored here and gets no spare one. Shift is not added either: a
    // caller that wants it holds "Shift_L" itself. A press needs its own release, or the key stays
    // down on the server.
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name));
    if (code == 0)
        return;
    XTestFakeKeyEvent(m_display, code, press ? True : False, CurrentTime);
    Flush();
}

unsigned char CXTestClient::KeycodeFor(unsigned long symbol)
{
    const auto given = m_given.find(symbol);
    if (given != m_given.end())
        return given->second;
    // The keyboard is searched only while no spare is known and none has been given out. Once the
    // spares are used up m_given is not empty, so there is no second search.
    if (m_spares.empty() && m_given.empty()) {
        int low = 0, high = 0;
        XDisplayKeycodes(m_display, &low, &high);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(low), high - low + 1, &perCode);
        if (map == nullptr)
            return 0;
        // The map holds perCode symbols for each keycode, starting at `low`: with low 8 and
        // perCode 7, key 10 has the entries 14 to 20. A key is spare when all of its entries are
        // NoSymbol. Counting down hands out the highest keycodes first.
        for (int code = high; code >= low; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - low) * perCode + i] == NoSymbol;
            if (empty)
                m_spares.push_back(static_cast<unsigned char>(code));
        }
        XFree(map);
    }
    if (m_spares.empty())
        return 0;
    // Each character keeps a key of its own: a client looks a press up
    // when it reads it, by the mapping of that moment, so a key must not
    // change its symbol while a press of it may still be unread.
    const unsigned char code = m_spares.front();
    m_spares.erase(m_spares.begin());
    // The same symbol goes in both places, without and with Shift, so KeyOf need not hold Shift
    // for a spare key.
    KeySym both[2] = { symbol, symbol };
    XChangeKeyboardMapping(m_display, code, 2, both, 1);
    XSync(m_display, False);
    m_given.emplace(symbol, code);
    return code;
}

void CXTestClient::KeyOf(KeySym symbol)
{
    KeyCode code = XKeysymToKeycode(m_display, symbol);
    const bool spare = code == 0;
    if (spare)
        code = KeycodeFor(symbol);
    if (code == 0)
        return;
    // Shift is needed when the key's first symbol is another one: "A" lies on the key whose first
    // symbol is "a". It goes down before the key and up after it, so that it does not affect the
    // next character.
    const bool shifted = !spare && XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol;
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    Flush();
}

void CXTestClient::Type(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length, and the mask below keeps its payload bits: 0x1F for two
        // bytes, 0x0F for three. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, sent as it is. E3 81 82
        // gives 0x3042, sent as 0x1003042. The text is taken to be well-formed UTF-8.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned long point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // Latin-1 key symbols are the characters themselves; the rest of
        // Unicode lies above 0x1000000.
        KeyOf(point < 0x100 ? static_cast<KeySym>(point) : static_cast<KeySym>(0x1000000 | point));
    }
}

CScreenImage CXTestClient::Capture(int x, int y, int width, int height)
{
    CScreenImage shot;
    // The rectangle must lie within the screen: XGetImage answers one that reaches beyond it with
    // BadMatch, and this call is not wrapped in SurvivingErrors.
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return shot;
    shot.left = x;
    shot.top = y;
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            shot.pixels[static_cast<size_t>(row) * width + column]
                = static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
}

std::vector<CXTestClient::CPlace> CXTestClient::MappedWindows()
{
    std::vector<CPlace> mapped;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The server lists the root's direct children from bottom to top, and that order is kept.
    // Their positions are relative to the root, so they are screen positions.
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return mapped;
    // A window its program destroys between the tree and its attributes is
    // simply not there: the server's BadWindow must not end the test.
    SurvivingErrors([&] {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable)
                mapped.push_back(CPlace { children[i], attributes.x, attributes.y, attributes.width, attributes.height });
        }
    });
    if (children != nullptr)
        XFree(children);
    return mapped;
}

std::string CXTestClient::Property(unsigned long window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    // A window gone since it was found has no properties.
    int got = BadWindow;
    SurvivingErrors([&] {
        // The length is in units of four bytes, so at most 65536 * 4 = 262144 bytes are read; a
        // longer property comes back cut to that.
        got = XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 1 << 16, False,
            AnyPropertyType, &type, &format, &count, &after, &data);
    });
    if (got == Success && data != nullptr) {
        // 32-bit items come as longs.
        const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        // A long has 8 bytes on 64-bit Linux, so each item is narrowed to 4: three items give 12
        // bytes, in the machine's byte order. Items of 8 or 16 bits arrive packed and are copied
        // whole.
        if (format == 32)
            for (unsigned long i = 0; i < count; ++i) {
                const auto value = static_cast<std::uint32_t>(reinterpret_cast<const long*>(data)[i]);
                bytes.append(reinterpret_cast<const char*>(&value), 4);
            }
        else
            bytes.assign(reinterpret_cast<const char*>(data), count * unit);
    }
    if (data != nullptr)
        XFree(data);
    return bytes;
}

void CXTestClient::AskToClose(unsigned long window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the message goes to the client that created the window. It is a request the
    // client may refuse or take its time over, so a caller waits for the window to go.
    SurvivingErrors([&] { XSendEvent(m_display, window, False, NoEventMask, &event); });
}

unsigned long CXTestClient::Focused()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus == PointerRoot || focus == DefaultRootWindow(m_display) ? 0 : focus;
}

namespace {

// The next event `wanted` takes within two seconds, answering selection
// requests for `data` meanwhile.
bool WaitForEvent(Display* display, const std::function<bool(const XEvent&)>& wanted, const std::string& data)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        // Xlib's queue is emptied before polling: events already read from the socket would not
        // make poll return. Events that are neither selection requests nor wanted are dropped
        // here. The 50 ms limit on the poll brings the loop back to its deadline.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.property = request.property;
                reply.xselection.time = request.time;
                // The data must be in the requestor's property before SelectionNotify tells it to
                // read there, so this comes before the send. Format 8 makes the count one of
                // bytes.
                XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
                continue;
            }
            if (wanted(event))
                return true;
        }
        pollfd pfd { ConnectionNumber(display), POLLIN, 0 };
        poll(&pfd, 1, 50);
    }
    return false;
}

} // namespace

CXTestClient::CDropAnswer CXTestClient::DropOn(unsigned long target, int x, int y, const std::string& data,
    const char* type)
{
    CDropAnswer answer;
    const auto atom = [&](const char* name) { return XInternAtom(m_display, name, False); };
    const Window source = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    // The selection is owned before XdndEnter goes out, as the target may ask for the data while
    // the drag is still over it. Both waits below answer such requests, so a target that reads
    // before it replies does not get stuck.
    XSetSelectionOwner(m_display, atom("XdndSelection"), source, CurrentTime);
    const auto send = [&](const char* name, long l1, long l2, long l3, long l4) {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = target;
        message.xclient.message_type = atom(name);
        message.xclient.format = 32;
        message.xclient.data.l[0] = static_cast<long>(source);
        message.xclient.data.l[1] = l1;
        message.xclient.data.l[2] = l2;
        message.xclient.data.l[3] = l3;
        message.xclient.data.l[4] = l4;
        XSendEvent(m_display, target, False, NoEventMask, &message);
        XFlush(m_display);
    };
    const auto isMessage = [&](const XEvent& event, const char* name) {
        return event.type == ClientMessage && event.xclient.message_type == atom(name);
    };
    // The protocol version sits in the top byte. The low bit stays clear, which says that the
    // offered types are in the message itself and not in a property of the source.
    send("XdndEnter", 5L << 24, static_cast<long>(atom(type)), 0, 0);
    // The position is in root coordinates, x in the upper half and y in the lower 16 bits: 100 and
    // 50 become 100 * 65536 + 50 = 6553650.
    send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
    answer.status = WaitForEvent(m_display, [&](const XEvent& event) {
        if (!isMessage(event, "XdndStatus"))
            return false;
        answer.accepted = (event.xclient.data.l[1] & 1) != 0;
        return true;
    }, data);
    // A drop follows only an accepting status. After a refusal, or no answer in time, XdndLeave
    // ends the drag, so the target does not go on expecting a drop, and `finished` stays false.
    if (answer.accepted) {
        send("XdndDrop", 0, CurrentTime, 0, 0);
        answer.finished = WaitForEvent(m_display, [&](const XEvent& event) {
            if (!isMessage(event, "XdndFinished"))
                return false;
            answer.finishedAccepted = (event.xclient.data.l[1] & 1) != 0;
            return true;
        }, data);
    } else {
        send("XdndLeave", 0, 0, 0, 0);
    }
    // The source window has to live until here, because the target sends its answers and data
    // requests to it. Destroying it also gives up the selection.
    XDestroyWindow(m_display, source);
    XSync(m_display, False);
    return answer;
}

std::pair<int, int> CXTestClient::Pointer()
{
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
    return { x, y };
}

unsigned long CXTestClient::Root() { return DefaultRootWindow(m_display); }

std::uint32_t CXTestClient::AtomOf(const char* name)
{
    return static_cast<std::uint32_t>(XInternAtom(m_display, name, False));
}

void CXTestClient::FocusWindow(unsigned long window)
{
    // A box that closes, or a dialog not yet viewable, between being found
    // and being focused answers BadMatch or BadWindow: the caller waits for
    // the focus and tries again, so the error must not end the test.
    SurvivingErrors([&] { XSetInputFocus(m_display, window, RevertToParent, CurrentTime); });
}

void CXTestClient::SurvivingErrors(const std::function<void()>& requests)
{
    // X errors arrive later than the requests that caused them. This first sync lets errors of
    // earlier requests reach the handler already there; the second brings in those of `requests`
    // before that handler returns. Xlib has one handler for the whole process, so errors on other
    // connections are swallowed in between too.
    XSync(m_display, False);
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    requests();
    XSync(m_display, False);
    XSetErrorHandler(previous);
}

std::vector<std::uint32_t> CXTestClient::CursorImage()
{
    std::vector<std::uint32_t> image;
    XFixesCursorImage* cursor = XFixesGetCursorImage(m_display);
    if (cursor == nullptr)
        return image;
    // Size and hot spot take the first four values, so pixel i is at 4 + i and a 16 by 16 cursor
    // gives 260 values.
    image = { cursor->width, cursor->height, cursor->xhot, cursor->yhot };
    for (size_t i = 0; i < static_cast<size_t>(cursor->width) * cursor->height; ++i)
        image.push_back(static_cast<std::uint32_t>(cursor->pixels[i]));
    XFree(cursor);
    return image;
}

void CXTestClient::Configure(unsigned long window, int x, int y, int width, int height)
{
    XMoveResizeWindow(m_display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    Flush();
}

void CXTestClient::PretendWindowManager()
{
    const Window root = DefaultRootWindow(m_display);
    m_check = XCreateSimpleWindow(m_display, root, -10, -10, 1, 1, 0, 0, 0);
    const Window check = m_check;
    XChangeProperty(m_display, root, XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    // Client messages sent to the root with this mask now reach this connection, along with news
    // of the root's children, which NextRootMessage drops. The sync puts the selection in force
    // before a test lets a program send its first message.
    XSelectInput(m_display, root, SubstructureNotifyMask);
    XSync(m_display, False);
}

void CXTestClient::StopPretending()
{
    // Without a check window there is nothing to undo, so the destructor may call this after a
    // test already did. The property goes before the window it names, so that clients are not led
    // to a destroyed window.
    if (m_check == 0)
        return;
    const Window root = DefaultRootWindow(m_display);
    XDeleteProperty(m_display, root, XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False));
    XSelectInput(m_display, root, NoEventMask);
    XDestroyWindow(m_display, m_check);
    m_check = 0;
    XSync(m_display, False);
}

std::vector<long> CXTestClient::NextRootMessage(const char* type)
{
    const Atom wanted = XInternAtom(m_display, type, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        // PretendWindowManager must have been called, or the root's messages do not come here.
        // Messages already queued count too, and those of another type met on the way are dropped,
        // so a test asks for them in the order they are sent.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == wanted && event.xclient.format == 32) {
                // An answer has six values, the window the message concerns and then its five data
                // items, so an empty vector can only mean that the time ran out.
                std::vector<long> data { static_cast<long>(event.xclient.window) };
                for (int i = 0; i < 5; ++i)
                    data.push_back(event.xclient.data.l[i]);
                return data;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

void CXTestClient::SetNetWmState(unsigned long window, const std::vector<const char*>& atoms)
{
    std::vector<Atom> values;
    for (const char* name : atoms)
        values.push_back(XInternAtom(m_display, name, False));
    // Xlib reads format 32 data as longs, which is the width of an Atom, and the size counts
    // items. An empty list leaves the property in place with no items.
    XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    Flush();
}

void CXTestClient::SetWmState(unsigned long window, long state)
{
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    const long data[2] = { state, 0 };
    // WM_STATE is the property's type as well as its name, so the atom is passed twice. The second
    // item is the icon window, 0 for none.
    XChangeProperty(m_display, window, wmState, wmState, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(data), 2);
    Flush();
}

void CXTestClient::AnnounceScreenSize(int width, int height)
{
    const Window root = DefaultRootWindow(m_display);
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = root;
    event.xconfigure.window = root;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    // Only clients that selected StructureNotifyMask on the root receive this.
    XSendEvent(m_display, root, False, StructureNotifyMask, &event);
    Flush();
}
