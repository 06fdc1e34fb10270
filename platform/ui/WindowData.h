#pragma once
// Asking a window, usually another process's, for data it writes into a
// block of its own memory (docs/platform-ui-bus.md, "Data requests").
//
// The window's thread gets `message` with wParam `command` and lParam the
// address of a block of capacity + 4 bytes: first the capacity (u32), then
// the payload, the rest zero. The window writes its answer after the u32
// and the answer's length into it, and replies nonzero when it answered.

#include "platform/ui/WindowTypes.h"

#include <span>
#include <vector>

struct CWindowDataReply {
    // The window's reply; 0 also when it could not be reached or the time
    // ran out (the last error tells which).
    LRESULT reply { 0 };
    // The length the window left, read unsigned; the answer holds that many
    // bytes only when it is at most the capacity.
    DWORD length { 0 };
    bool lengthFits { false };
    std::vector<BYTE> answer;
};

// Bounded by `timeout` milliseconds in all (the lookup of the window's
// process included); a window of the calling thread is called directly.
// ERROR_INVALID_PARAMETER for a payload above the capacity or a capacity
// above 16 MiB.
CWindowDataReply RequestWindowData(HWND hwnd, UINT message, WPARAM command, DWORD capacity,
    std::span<const BYTE> payload, DWORD timeout);
