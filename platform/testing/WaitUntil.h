#pragma once
// Waiting in tests: a test waits for the event it checks, looking again
// every few milliseconds, with a bound a slow and busy machine stays well
// inside. A wait that ends early costs nothing; a bound that is too short
// turns a slow machine's run red.

#include <chrono>
#include <thread>

namespace testing_wait {

// The bound for what should come soon: a thread's next step, a window, a
// child's answer.
inline constexpr std::chrono::milliseconds kGenerous = std::chrono::seconds(30);

} // namespace testing_wait

// True once `condition` holds; false when `limit` passed first. The
// condition is looked at once at least, and once more after the bound.
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = testing_wait::kGenerous,
    std::chrono::milliseconds every = std::chrono::milliseconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(every);
    }
    return true;
}
