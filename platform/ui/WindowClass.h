#pragma once
// Window classes. A class is found by its name, compared without case, or
// by the atom its registration gave. There is one class namespace per
// process: the instance handle is kept but not part of the key, since every
// module of a program is linked into it.

#include "platform/base/CString.h"
#include "platform/ui/WindowTypes.h"

#include <memory>
#include <vector>

// An ATOM in 0xC000-0xFFFF; 0 with ERROR_CLASS_ALREADY_EXISTS for a name in
// use, ERROR_INVALID_PARAMETER for a missing name or procedure or a bad
// size.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows of
// the class exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* windowClass);
// Characters copied, the name cut to fit with its terminator.
int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount);

// What the window layer keeps of a registered class.
struct CWindowClass {
    ATOM atom { 0 };
    CString name;
    WNDCLASSEXW info {};
    CString menuName;
    int windowCount { 0 };
};

// Under WindowLock: the class by name or atom, or null.
std::shared_ptr<CWindowClass> FindWindowClass(LPCWSTR nameOrAtom);

// The class values a window's class keeps: GCLP_HICON and GCLP_HICONSM
// (the class's icons; a dialog's class is the one of every dialog). Other
// indexes fail with ERROR_INVALID_INDEX, an unknown window with
// ERROR_INVALID_WINDOW_HANDLE; both give 0. The set gives the old value.
constexpr int GCLP_HICONSM = -34;
constexpr int GCLP_HICON = -14;
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
inline ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) { return GetClassLongPtrW(hwnd, index); }
inline ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) { return SetClassLongPtrW(hwnd, index, value); }
