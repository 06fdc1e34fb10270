#pragma once
// The copy tests' message loop: the thread's messages handled until what a
// test waits for holds, within a bound.

#include "platform/kernel/Waits.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Windows.h"

#include <chrono>
#include <functional>

namespace copytest {

// Handles every message (each first offered to `take`, which answers true
// for one it handled itself) until `done` holds; false when the bound ran
// out first.
inline bool PumpMessagesUntil(const std::function<bool()>& done, int milliseconds,
    const std::function<bool(MSG&)>& take = {})
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        MSG msg {};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!take || !take(msg))
                DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

} // namespace copytest
