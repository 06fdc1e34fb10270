#pragma once
// HWND values. They are 32-bit numbers drawn from one counter per user
// session (a named file mapping), so a value names the same window in every
// process of the session and is never handed out twice while any process of
// the session holds the counter open.

#include "platform/base/WinTypes.h"

#include <cstdint>

// A fresh handle, or null with the last error set when the counter cannot be
// opened or is used up.
HWND AllocateWindowHandle();

// The one desktop window of the session; no window object stands behind it.
HWND DesktopWindowHandle();

inline std::uint32_t WindowHandleValue(HWND hwnd)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd));
}
inline HWND WindowHandleFromValue(std::uint32_t value)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}
