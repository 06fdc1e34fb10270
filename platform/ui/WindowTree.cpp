/*
 * Answers questions about parents, owners, children and siblings, and finds or lists windows;
 * SetParent is the one function here that changes the tree. Child and top-level lists are kept in
 * z-order with the topmost window in front, so "first" means topmost. Lookups run under
 * WindowLock, while enumerations copy the handles under the lock and call back after releasing it.
 * EnumWindows and FindWindowExW go through the local windows first and then those of the user's
 * other processes.
 */
#include "platform/ui/WindowTree.h"

#include "platform/base/TextConv.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/WindowHandles.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>

namespace {

// No class name matches every window. An atom is compared as a number before any text comparison,
// since it is not a pointer to a string.
bool MatchesClass(const CWindowObject& window, LPCWSTR className)
{
    if (!className)
        return true;
    if (IsIntAtom(className))
        return window.windowClass->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
    return EqualsNoCase(window.windowClass->name.Str(), className);
}

// Lists each child directly before its own descendants and leaves out the starting window: for
// children A and B, where A holds A1, the order is A, A1, B. The caller holds WindowLock.
void CollectDescendants(HWND hwnd, std::vector<HWND>& out)
{
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window)
        return;
    for (HWND child : window->children) {
        out.push_back(child);
        CollectDescendants(child, out);
    }
}

// Works on a copied list, since a callback may create or destroy windows. Each handle is looked up
// right before its turn and skipped if it is gone, and the lock is released before the callback
// runs. A callback that returns FALSE ends the walk and makes the result FALSE.
BOOL Enumerate(const std::vector<HWND>& windows, WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (HWND hwnd : windows) {
        {
            std::lock_guard lock(WindowLock());
            if (!FindLocalWindow(hwnd))
                continue;
        }
        if (!callback(hwnd, lParam))
            return FALSE;
    }
    return TRUE;
}

} // namespace

HWND GetParent(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // WS_CHILD decides before WS_POPUP, so a window with both styles reports its parent and not
    // its owner. One with neither reports null, even if it has an owner.
    if (window->style & WS_CHILD)
        return window->parent;
    return (window->style & WS_POPUP) ? window->owner : nullptr;
}

// Style and rectangle stay as they are: the same numbers now count from the new parent's client
// corner, and GetParent still goes by WS_CHILD.
HWND SetParent(HWND hwnd, HWND newParent)
{
    std::lock_guard lock(WindowLock());
    CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Noted before newParent becomes null, after which a message-only window and a top-level one
    // could no longer be told apart.
    const bool toMessageOnly = newParent == HWND_MESSAGE;
    if (newParent == DesktopWindowHandle() || toMessageOnly)
        newParent = nullptr;
    // Refusing the window itself and its descendants keeps the tree free of loops; with one,
    // climbing from child to parent as IsChild does might never end.
    if (newParent && (newParent == hwnd || IsDescendant(hwnd, newParent) || !FindLocalWindow(newParent))) {
        SetLastError(FindLocalWindow(newParent) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A top-level window gives the desktop handle, so success differs from the null of a failure.
    const HWND old = window->parent ? window->parent : DesktopWindowHandle();
    // Must come before parent and messageOnly change, because SiblingList goes by the window's
    // present place in the tree. PlaceInZOrder then runs with the new place set.
    std::erase(SiblingList(*window), hwnd);
    window->parent = newParent;
    window->messageOnly = toMessageOnly;
    PlaceInZOrder(*window, HWND_TOP);
    return old;
}

HWND GetWindow(HWND hwnd, UINT command)
{
    std::lock_guard lock(WindowLock());
    if (hwnd && hwnd == DesktopWindowHandle()) {
        const std::vector<HWND>& top = TopLevelWindows();
        // The desktop answers only GW_CHILD; other commands give null without an error.
        return command == GW_CHILD && !top.empty() ? top.front() : nullptr;
    }
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const std::vector<HWND>& siblings = SiblingList(*window);
    const auto self = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (command) {
    case GW_CHILD:
        return window->children.empty() ? nullptr : window->children.front();
    case GW_OWNER:
        return window->owner;
    case GW_HWNDFIRST:
        return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST:
        return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT:
        // The end is tested before stepping, since moving past it is undefined. The last sibling
        // has no next, and a window absent from the list has none either.
        return self == siblings.end() || std::next(self) == siblings.end() ? nullptr : *std::next(self);
    case GW_HWNDPREV:
        return self == siblings.end() || self == siblings.begin() ? nullptr : *std::prev(self);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    // Climbs one parent at a time and stops at the first window without WS_CHILD, so owners do not
    // count. For a button in a panel in a dialog, asking about the dialog compares the panel, then
    // the dialog, and gives TRUE. A window is not its own child.
    for (const CWindowObject* window = FindLocalWindow(hwnd); window && (window->style & WS_CHILD);
         window = FindLocalWindow(window->parent)) {
        if (window->parent == parent)
            return TRUE;
    }
    return FALSE;
}

HWND GetTopWindow(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const std::vector<HWND>* children = ChildList(hwnd);
    if (!children) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return children->empty() ? nullptr : children->front();
}

int GetDlgCtrlID(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Zero also stands for a window that is not a child, but without setting an error.
    return (window->style & WS_CHILD) ? static_cast<int>(window->id) : 0;
}

HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(dialog);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND child : window->children) {
        const CWindowObject* control = FindLocalWindow(child);
        // Direct children only, and when two share an id the one higher in z-order is returned.
        if (control && (control->style & WS_CHILD) && static_cast<int>(control->id) == id)
            return child;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    std::vector<HWND> windows;
    {
        std::lock_guard lock(WindowLock());
        windows = TopLevelWindows();
    }
    // A null callback is refused here even with no local windows, so the loop below can call it
    // untested. A callback that stopped the walk sees no foreign windows.
    if (!Enumerate(windows, callback, lParam))
        return FALSE;
    // Then those of the user's other processes, as they were when asked.
    for (const CBusWindow& foreign : BusForeignWindows()) {
        if (!callback(foreign.hwnd, lParam))
            return FALSE;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam)
{
    if (!parent || parent == DesktopWindowHandle())
        return EnumWindows(callback, lParam);
    std::vector<HWND> windows;
    {
        std::lock_guard lock(WindowLock());
        // An unknown parent leaves the list empty, and the result is then TRUE without a callback.
        CollectDescendants(parent, windows);
    }
    return Enumerate(windows, callback, lParam);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName)
{
    const bool topLevel = !parent || parent == DesktopWindowHandle();
    // Tells whether the search has got past childAfter; true from the start when none is given.
    bool afterFound = !childAfter;
    {
        std::lock_guard lock(WindowLock());
        const std::vector<HWND>* children = ChildList(parent);
        if (!children) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        auto it = children->begin();
        if (childAfter) {
            it = std::find(children->begin(), children->end(), childAfter);
            afterFound = it != children->end();
            // Among children a missing childAfter ends the search. At top level it may belong to
            // another process, so the local windows are skipped and the foreign list is searched
            // for it.
            if (!afterFound && !topLevel)
                return nullptr;
            if (afterFound)
                ++it;
            else
                it = children->end();
        }
        for (; it != children->end(); ++it) {
            const CWindowObject* window = FindLocalWindow(*it);
            if (window && MatchesClass(*window, className)
                && (!windowName || EqualsNoCase(window->text.Str(), windowName)))
                return *it;
        }
    }
    if (!topLevel)
        return nullptr;
    // Then the user's other processes. Atoms are this process's own, so a
    // class given as an atom matches none of theirs.
    if (className && IsIntAtom(className))
        return nullptr;
    for (const CBusWindow& foreign : BusForeignWindows()) {
        // With foreign windows F1, F2, F3 and childAfter F1, F1 only sets the flag and F2 is the
        // first one compared. If childAfter was local, F1 is compared too.
        if (!afterFound) {
            afterFound = foreign.hwnd == childAfter;
            continue;
        }
        if ((!className || EqualsNoCase(foreign.className, className))
            && (!windowName || EqualsNoCase(foreign.title, windowName)))
            return foreign.hwnd;
    }
    return nullptr;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM lParam)
{
    std::vector<HWND> windows;
    {
        std::lock_guard lock(WindowLock());
        for (HWND hwnd : TopLevelWindows()) {
            const CWindowObject* window = FindLocalWindow(hwnd);
            if (window && window->threadId == threadId)
                windows.push_back(hwnd);
        }
    }
    // A thread without top-level windows counts as a failure, unlike an empty list in
    // EnumChildWindows.
    if (windows.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Enumerate(windows, callback, lParam);
}
