/*
 * Holds this process's window objects by handle value, along with the z-ordered lists of top-level
 * and message-only windows, and answers questions about the window tree. Parents and children name
 * each other by handle, so each step through the tree is a new lookup, and a handle without an
 * object ends the walk. Only CallWindowProcedure takes WindowLock itself; the other functions that
 * use the table rely on the caller holding it.
 */
#include "platform/ui/WindowObject.h"

#include "platform/ui/WindowHandles.h"

#include <algorithm>
#include <map>

namespace {

// The map owns the objects, while the lists hold bare handles. Inserting or erasing a window in
// the map leaves the lists as they are.
struct CWindowTable {
    std::map<std::uint32_t, std::shared_ptr<CWindowObject>> windows;
    std::vector<HWND> topLevel;
    std::vector<HWND> messageOnly;
};

CWindowTable& Table()
{
    static CWindowTable table;
    return table;
}

} // namespace

std::mutex& WindowLock()
{
    static std::mutex lock;
    return lock;
}

// The bare pointer does not keep the object alive, so it must not be used once the lock is
// released. FindLocalWindowShared is for that case.
CWindowObject* FindLocalWindow(HWND hwnd) { return FindLocalWindowShared(hwnd).get(); }

std::shared_ptr<CWindowObject> FindLocalWindowShared(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    const auto& windows = Table().windows;
    const auto it = windows.find(WindowHandleValue(hwnd));
    return it == windows.end() ? nullptr : it->second;
}

void InsertLocalWindow(std::shared_ptr<CWindowObject> window)
{
    // Read before the move: within one call the pointer could already be emptied when its hwnd is
    // needed.
    const std::uint32_t key = WindowHandleValue(window->hwnd);
    Table().windows.emplace(key, std::move(window));
}

void EraseLocalWindow(HWND hwnd) { Table().windows.erase(WindowHandleValue(hwnd)); }

void ForEachLocalWindow(const std::function<void(CWindowObject&)>& visit)
{
    for (auto& [key, window] : Table().windows)
        visit(*window);
}

std::vector<HWND>& TopLevelWindows() { return Table().topLevel; }
std::vector<HWND>& MessageOnlyWindows() { return Table().messageOnly; }

std::vector<HWND>& SiblingList(const CWindowObject& window)
{
    if (window.parent) {
        if (CWindowObject* parent = FindLocalWindow(window.parent))
            return parent->children;
    }
    return window.messageOnly ? MessageOnlyWindows() : TopLevelWindows();
}

std::vector<HWND>* ChildList(HWND hwnd)
{
    if (!hwnd || hwnd == DesktopWindowHandle())
        return &TopLevelWindows();
    if (hwnd == HWND_MESSAGE)
        return &MessageOnlyWindows();
    CWindowObject* window = FindLocalWindow(hwnd);
    return window ? &window->children : nullptr;
}

// A window does not count as its own descendant.
bool IsDescendant(HWND parent, HWND child)
{
    const CWindowObject* window = FindLocalWindow(child);
    while (window && window->parent) {
        if (window->parent == parent)
            return true;
        window = FindLocalWindow(window->parent);
    }
    return false;
}

HWND TopLevelAncestor(HWND hwnd)
{
    const CWindowObject* window = FindLocalWindow(hwnd);
    while (window && window->parent) {
        const CWindowObject* parent = FindLocalWindow(window->parent);
        // When the parent has no object here, the last window found is the answer.
        if (!parent)
            break;
        window = parent;
    }
    return window ? window->hwnd : nullptr;
}

bool IsShownOnScreen(const CWindowObject& window)
{
    for (const CWindowObject* w = &window; w; w = w->parent ? FindLocalWindow(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE))
            return false;
    }
    return true;
}

LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<CWindowObject> window;
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(WindowLock());
        window = FindLocalWindowShared(hwnd);
        if (window)
            proc = window->proc;
    }
    // `window` keeps the object alive while its procedure runs, even if the
    // procedure destroys it.
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

void PlaceInZOrder(CWindowObject& window, HWND insertAfter)
{
    std::vector<HWND>& list = SiblingList(window);
    // Removed first, so positions count the list without the window. Moving A below B in A, B, C
    // leaves B, C, then position 1, giving B, A, C.
    std::erase(list, window.hwnd);
    std::size_t position = 0;
    if (insertAfter == HWND_BOTTOM) {
        position = list.size();
    } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        const auto it = std::find(list.begin(), list.end(), insertAfter);
        // An insertAfter that is not in this list puts the window on top.
        position = it == list.end() ? 0 : static_cast<std::size_t>(it - list.begin()) + 1;
    }
    if (&list == &TopLevelWindows()) {
        const auto isTopmost = [](HWND hwnd) {
            const CWindowObject* w = FindLocalWindow(hwnd);
            return w && (w->exStyle & WS_EX_TOPMOST);
        };
        // Topmost windows form a band at the front. With two of them and one ordinary window
        // listed, bandEnd is 2: an ordinary window sent to the top lands at 2, and a topmost one
        // sent to the bottom also stops at 2. The band goes by WS_EX_TOPMOST alone, so that bit
        // must be up to date before the call.
        const auto bandEnd = static_cast<std::size_t>(
            std::find_if_not(list.begin(), list.end(), isTopmost) - list.begin());
        position = (window.exStyle & WS_EX_TOPMOST) ? std::min(position, bandEnd) : std::max(position, bandEnd);
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), window.hwnd);
}
