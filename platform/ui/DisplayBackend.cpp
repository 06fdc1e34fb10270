/*
 * Picks the display back end from the environment once and passes the window layer's notices on to
 * it. Each hook asks DisplayBackend(), whose first call runs Choose(); a null answer means
 * headless, and the hook then does nothing. The notice of a destroyed window is dropped while no
 * choice has been made, so that it cannot open a display. The file drop handler sits in an atomic
 * slot of its own, independent of the choice.
 */
#include "platform/ui/DisplayBackend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::atomic<FileDropHandler> g_dropHandler { nullptr };
std::atomic<bool> g_chosen { false };

CDisplayBackend* Choose()
{
    const char* asked = std::getenv("SUITE_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    const std::string choice = asked ? asked : "";
    if (choice == "headless")
        return nullptr;
    if (!choice.empty() && choice != "x11") {
        std::fprintf(stderr, "SUITE_DISPLAY must be \"headless\" or \"x11\", not \"%s\".\n", choice.c_str());
        std::exit(1);
    }
    // With nothing asked for, an unset or empty DISPLAY settles it without trying a connection; an
    // explicit x11 goes on, so that its failure is reported.
    if (choice.empty() && (display == nullptr || *display == '\0'))
        return nullptr;
    std::string failure;
    CDisplayBackend* backend = OpenX11Display(display, failure);
    // An unset choice falls through with null, which means headless; only an explicit x11 makes
    // the failure fatal.
    if (backend == nullptr && choice == "x11") {
        std::fprintf(stderr, "Cannot use the X11 display \"%s\": %s\n", display ? display : "", failure.c_str());
        std::exit(1);
    }
    return backend;
}

} // namespace

CDisplayBackend* DisplayBackend()
{
    static std::once_flag once;
    static CDisplayBackend* backend = nullptr;
    std::call_once(once, [] {
        backend = Choose();
        // Set after backend holds the answer: a thread that sees it true cannot start the choice
        // from DisplayWindowGone().
        g_chosen = true;
    });
    return backend;
}

void DisplayWindowChanged(HWND hwnd)
{
    if (CDisplayBackend* backend = DisplayBackend())
        backend->WindowChanged(hwnd);
}

void DisplayWindowGone(HWND hwnd)
{
    // Also called as threads end: it never makes the choice itself.
    if (!g_chosen)
        return;
    if (CDisplayBackend* backend = DisplayBackend())
        backend->WindowGone(hwnd);
}

void DisplayForeground(HWND top)
{
    if (CDisplayBackend* backend = DisplayBackend())
        backend->Foreground(top);
}

void DisplayPlaceBehind(HWND hwnd, HWND above)
{
    if (CDisplayBackend* backend = DisplayBackend())
        backend->PlaceBehind(hwnd, above);
}

void DisplayCapture(HWND hwnd)
{
    if (CDisplayBackend* backend = DisplayBackend())
        backend->Capture(hwnd);
}

void DisplayWarpPointer(POINT screen)
{
    if (CDisplayBackend* backend = DisplayBackend())
        backend->WarpPointer(screen);
}

void DisplayCursorChanged(HCURSOR cursor, WORD id, bool hidden)
{
    if (CDisplayBackend* backend = DisplayBackend())
        backend->CursorChanged(cursor, id, hidden);
}

bool DisplayMoveOrSize(HWND hwnd, LRESULT hit)
{
    CDisplayBackend* backend = DisplayBackend();
    return backend != nullptr && backend->MoveOrSize(hwnd, hit);
}

void SetFileDropHandler(FileDropHandler handler) { g_dropHandler = handler; }

FileDropHandler GetFileDropHandler() { return g_dropHandler; }
