/*
 * Keeps the process's table of window classes and serves registering, lookup, removal and the
 * class icon values. Registering copies the caller's record and strings into a shared entry, and a
 * window points at its entry through windowClass, so an icon set through one window changes the
 * class and not that window alone. Names and atoms go through one search, FindEntry. The table has
 * no lock of its own: FindEntry and FindWindowClass expect WindowLock to be held, and the
 * functions that call them take it first.
 */
#include "platform/ui/WindowClass.h"

#include "platform/base/TextConv.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr ATOM kFirstClassAtom = 0xC000;

struct CClassTable {
    std::vector<std::shared_ptr<CWindowClass>> classes;
    ATOM nextAtom { kFirstClassAtom };
};

CClassTable& Table()
{
    static CClassTable table;
    return table;
}

// Gives end() when nothing matches. The iterator is good only until the vector next changes, so
// the lock must stay held while it is used.
std::vector<std::shared_ptr<CWindowClass>>::iterator FindEntry(LPCWSTR nameOrAtom)
{
    auto& classes = Table().classes;
    return std::find_if(classes.begin(), classes.end(), [&](const auto& c) {
        // Tested first because an atom passed this way is a number in a pointer's place, and
        // comparing it as a string would read from that address.
        if (IsIntAtom(nameOrAtom))
            return c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(nameOrAtom));
        return EqualsNoCase(c->name.Str(), nameOrAtom);
    });
}

} // namespace

std::shared_ptr<CWindowClass> FindWindowClass(LPCWSTR nameOrAtom)
{
    if (!nameOrAtom)
        return nullptr;
    const auto it = FindEntry(nameOrAtom);
    return it == Table().classes.end() ? nullptr : *it;
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    // IsIntAtom has to come before the look at the first character, which needs a real string. A
    // name of 255 characters is accepted, one of 256 refused.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc || !wc->lpszClassName
        || IsIntAtom(wc->lpszClassName) || wc->lpszClassName[0] == 0 || wc->cbClsExtra < 0
        || wc->cbWndExtra < 0 || WideLength(wc->lpszClassName) > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(WindowLock());
    CClassTable& table = Table();
    if (FindWindowClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // nextAtom wraps from 0xFFFF to 0, which marks the range as used up. Atoms of unregistered
    // classes are not given out again, so 0x4000 registrations exhaust it.
    if (table.nextAtom == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto entry = std::make_shared<CWindowClass>();
    entry->atom = table.nextAtom++;
    entry->name = wc->lpszClassName;
    entry->info = *wc;
    // The caller's strings need not outlive the call.
    if (wc->lpszMenuName && !IsIntAtom(wc->lpszMenuName)) {
        entry->menuName = wc->lpszMenuName;
        entry->info.lpszMenuName = entry->menuName;
    }
    // The stored record must point at the entry's own strings, since GetClassInfoExW copies these
    // pointers out. They last as long as the entry.
    entry->info.lpszClassName = entry->name;
    table.classes.push_back(entry);
    return entry->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    // The fields are read here, ahead of the checks in RegisterClassExW, so null has to be caught
    // first.
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    std::lock_guard lock(WindowLock());
    if (!className) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const auto it = FindEntry(className);
    if (it == Table().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if ((*it)->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // Drops the table's reference only; anyone still holding the shared entry keeps it alive.
    Table().classes.erase(it);
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc)
{
    std::lock_guard lock(WindowLock());
    const std::shared_ptr<CWindowClass> entry = FindWindowClass(className);
    if (!entry || !wc) {
        SetLastError(entry ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = entry->info;
    // Any nonzero value means success, and a registered atom is never 0.
    return entry->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount)
{
    std::unique_lock lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!name || maxCount <= 0) {
        SetLastError(window ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::u16string foreignName;
    if (!window) {
        // Another process's window: the bus knows only top-level ones.
        lock.unlock();
        const std::optional<CBusWindow> foreign = BusFindWindow(hwnd);
        if (!foreign) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        foreignName = foreign->className;
    }
    // For a window of this process the lock is still held here, because the text belongs to its
    // class entry.
    const std::u16string& text = window ? window->windowClass->name.Str() : foreignName;
    // One place is kept for the terminator: a name of 6 characters with maxCount 4 copies 3 and
    // returns 3. With maxCount 1 the result is an empty string and 0.
    const int count = std::min(static_cast<int>(text.size()), maxCount - 1);
    std::copy_n(text.begin(), count, name);
    name[count] = 0;
    return count;
}

namespace {

// The class's icon field for `index`, or null (ERROR_INVALID_INDEX).
HICON* ClassIconField(CWindowClass& entry, int index)
{
    if (index == GCLP_HICON)
        return &entry.info.hIcon;
    if (index == GCLP_HICONSM)
        return &entry.info.hIconSm;
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
}

// Reading and writing share this path, so both check the window and index alike and both give the
// value from before the call.
ULONG_PTR SetOrGetClassIcon(HWND hwnd, int index, bool set, LONG_PTR value)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    if (!window || !window->windowClass) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    HICON* field = ClassIconField(*window->windowClass, index);
    if (!field)
        return 0;
    const HICON old = *field;
    if (set)
        *field = reinterpret_cast<HICON>(value);
    // An icon that was never set also gives 0, so the last error is cleared to tell that result
    // from a failure.
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<ULONG_PTR>(old);
}

} // namespace

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index)
{
    return SetOrGetClassIcon(hwnd, index, false, 0);
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    return SetOrGetClassIcon(hwnd, index, true, value);
}
