/*
 * Stores named handles in a list inside each window object and searches that list from the start
 * on each call. Access to a local window runs under WindowLock: Target checks handle and name,
 * then FindProperty looks for the entry. Only reading goes beyond this process, over the message
 * bus.
 */
#include "platform/ui/WindowProperties.h"

#include "platform/base/TextConv.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>

namespace {

// An entry has either a nonzero atom or a string name with atom 0, and the two kinds never match
// each other. IsIntAtom is asked first because an atom is a number in a pointer's place and must
// not be read as text.
std::vector<CWindowProperty>::iterator FindProperty(CWindowObject& window, LPCWSTR name)
{
    return std::find_if(window.properties.begin(), window.properties.end(), [&](const CWindowProperty& p) {
        if (IsIntAtom(name))
            return p.atom != 0 && p.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        return p.atom == 0 && EqualsNoCase(p.name.Str(), name);
    });
}

// Atom 0 is refused because a stored 0 marks an entry named by a string.
CWindowObject* Target(HWND hwnd, LPCWSTR name)
{
    CWindowObject* window = FindLocalWindow(hwnd);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    else if (!name || (IsIntAtom(name) && reinterpret_cast<ULONG_PTR>(name) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return window;
}

} // namespace

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data)
{
    std::lock_guard lock(WindowLock());
    CWindowObject* window = Target(hwnd, name);
    if (!window)
        return FALSE;
    const auto it = FindProperty(*window, name);
    if (it != window->properties.end()) {
        it->value = data;
        return TRUE;
    }
    CWindowProperty property;
    if (IsIntAtom(name))
        property.atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    else
        property.name = name;
    property.value = data;
    window->properties.push_back(std::move(property));
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name)
{
    {
        std::lock_guard lock(WindowLock());
        // A null handle takes the local path, so it fails as an invalid window without asking the
        // bus.
        if (hwnd == nullptr || FindLocalWindow(hwnd) != nullptr) {
            CWindowObject* window = Target(hwnd, name);
            if (!window)
                return nullptr;
            const auto it = FindProperty(*window, name);
            return it == window->properties.end() ? nullptr : it->value;
        }
    }
    // Another process's top-level window: its owner answers over the bus.
    if (!name || (IsIntAtom(name) && reinterpret_cast<ULONG_PTR>(name) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // No answer from the bus looks the same as a missing property: null.
    return BusGetProp(hwnd, name).value_or(nullptr);
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name)
{
    std::lock_guard lock(WindowLock());
    CWindowObject* window = Target(hwnd, name);
    if (!window)
        return nullptr;
    const auto it = FindProperty(*window, name);
    if (it == window->properties.end())
        return nullptr;
    // Copied before the erase, which invalidates the iterator.
    const HANDLE value = it->value;
    window->properties.erase(it);
    return value;
}
