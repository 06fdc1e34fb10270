// Repaints and presents a 1280x800 dialog full of controls on an Xvfb of its
// own, and prints presents per second beside the puts per second of a bare
// shared-memory image of the same size: what the window layer's painting and
// presenting cost over the server's own copy.
//
//   platform_ui_x11_bench [seconds per measure, default 2]

#include "platform/testing/XvfbServer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

using Clock = std::chrono::steady_clock;

// Handles what is queued and returns once the queue is empty, without waiting for more, so it can
// run inside a timed loop.
void RunMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A top-level window of the dialog class with a grid of buttons, check
// boxes, edits, labels and list boxes.
HWND MakeDialog()
{
    // The control classes must be registered before the grid below creates windows of them.
    RegisterControlClasses();
    WNDCLASSW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = u"Bench.Dialog";
    RegisterClassW(&wc);
    // Created without WS_VISIBLE and shown only after the grid is filled, so the first paint
    // already has all the controls.
    const HWND dialog = CreateWindowExW(0, u"Bench.Dialog", u"Present benchmark",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
        nullptr);
    if (dialog == nullptr)
        return nullptr;
    const struct {
        LPCWSTR className;
        DWORD style;
        int height;
    } kinds[] = {
        { u"Button", BS_PUSHBUTTON, 24 },
        { u"Button", BS_AUTOCHECKBOX, 20 },
        { u"Edit", WS_BORDER | ES_AUTOHSCROLL, 22 },
        { u"Static", SS_LEFT, 16 },
        { u"ListBox", WS_BORDER | LBS_NOTIFY, 60 },
    };
    int id = 100;
    // Gives 10 rows (y from 8 to 638) of 8 columns (x from 8 to 1100), 80 controls in all. Ids run
    // from 100 to 179, so id % 5 starts at the push button and yields 16 of each kind. The tallest
    // kind, 60, fits the row step of 70.
    for (int y = 8; y + 64 < kHeight - 30; y += 70)
        for (int x = 8; x + 150 < kWidth; x += 156) {
            const auto& kind = kinds[id % 5];
            const HWND control = CreateWindowExW(0, kind.className, u"Control text", WS_CHILD | WS_VISIBLE | kind.style,
                x, y, 150, kind.height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
            // The view makes this a comparison of characters, not of the two literals' addresses.
            if (kind.className == std::u16string_view(u"ListBox"))
                for (int i = 0; i < 3; ++i)
                    SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Item"));
            ++id;
        }
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    RunMessages();
    return dialog;
}

double DialogPresentsPerSecond(HWND dialog, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    long frames = 0;
    while (Clock::now() < end) {
        // Invalidates the dialog, its frame and its children, and RDW_UPDATENOW paints them before
        // the call returns. Without it, repaints could be put off and merged, and the count would
        // no longer be one per full paint.
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        RunMessages();
        // Counted once the whole frame is on the server.
        FlushX11Display();
        ++frames;
    }
    // Divides by the time really spent, since the last frame may run past the deadline.
    return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

// Measures on a connection of its own, apart from the dialog's. Returns 0 when the display cannot
// be opened or the image cannot be created, which main turns into a failing exit code.
double BarePutsPerSecond(const std::string& name, double seconds)
{
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr)
        return 0;
    const int screen = DefaultScreen(display);
    XShmSegmentInfo shm {};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
        static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr, &shm, kWidth, kHeight);
    double rate = 0;
    if (image != nullptr) {
        // Sized by bytes_per_line, not by width times pixel size, because the rows of an image may
        // be padded.
        shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        XShmAttach(display, &shm);
        // The server must have handled the attach before the segment is marked for removal on the
        // next line. Once marked, the segment goes away with its last detach, so it does not
        // outlive the processes even if the benchmark dies midway.
        XSync(display, False);
        shmctl(shm.shmid, IPC_RMID, nullptr);
        const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        const auto start = Clock::now();
        long puts = 0;
        while (Clock::now() < end) {
            XShmPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, kWidth, kHeight, False);
            // Waits for the server to handle the put. Otherwise the loop would count requests
            // merely queued on the client side.
            XSync(display, False);
            ++puts;
        }
        rate = puts / std::chrono::duration<double>(Clock::now() - start).count();
        // The server is told to detach before the local mapping goes. XDestroyImage frees the
        // image structure but not the shared pixels, so these are unmapped apart, through
        // shm.shmaddr, as image is no longer valid by then.
        XShmDetach(display, &shm);
        XDestroyImage(image);
        shmdt(shm.shmaddr);
    }
    XCloseDisplay(display);
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    // atof gives 0 for text that is no number, and the negated comparison also turns away NaN,
    // which "seconds <= 0" would let through.
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds per measure]\n", argv[0]);
        return 2;
    }
    // A 1480x900 screen, so the 1280x800 windows placed at its origin fit whole.
    CXvfbServer server(kWidth + 200, kHeight + 100);
    if (!server.Started()) {
        std::fprintf(stderr, "%s\n", server.Failure().c_str());
        return 1;
    }
    // Both variables are set before the first call into the back end, so whatever it reads from
    // the environment already names this server and not the user's display.
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("SUITE_DISPLAY", "x11", 1);
    DisplayBackend();
    const HWND dialog = MakeDialog();
    if (dialog == nullptr) {
        std::fprintf(stderr, "cannot make the dialog\n");
        // A plain return would run the server's destructor while the back end may still be
        // connected.
        std::_Exit(1);
    }
    const double presents = DialogPresentsPerSecond(dialog, seconds);
    const double puts = BarePutsPerSecond(server.Name(), seconds);
    std::printf("dialog %dx%d repainted and presented: %.1f per second\n", kWidth, kHeight, presents);
    std::printf("bare shared-memory put of %dx%d: %.1f per second\n", kWidth, kHeight, puts);
    std::printf("ratio: %.3f\n", puts > 0 ? presents / puts : 0.0);
    // The back end's connection lives until the process ends; so must the
    // server, which ends with it.
    std::fflush(stdout);
    // _Exit does not flush stdio, hence the flush just before. The code is 0 only when both rates
    // are above zero.
    std::_Exit(presents > 0 && puts > 0 ? 0 : 1);
}
