#pragma once
// Waiting on what the screen shows: a program (or the test's own windows)
// has drawn what it was asked once its picture holds still.

#include "platform/testing/WaitUntil.h"
#include "platform/testing/XvfbServer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Waits until the screen's rectangle (x, y, width x height) shows one
// picture in two looks a quarter of a second apart; `meanwhile` runs
// between the looks (the test's own windows handle their messages there).
// False when the picture kept changing for the whole bound.
inline bool WaitForStillPicture(CXTestClient& hands, int x, int y, int width, int height,
    std::chrono::milliseconds limit = testing_wait::kGenerous, const std::function<void()>& meanwhile = {})
{
    const auto look = [&] {
        if (meanwhile)
            meanwhile();
        return hands.Capture(x, y, width, height).pixels;
    };
    std::vector<std::uint32_t> last = look();
    return WaitUntil(
        [&] {
            std::vector<std::uint32_t> now = look();
            const bool same = now == last;
            last = std::move(now);
            return same;
        },
        limit, std::chrono::milliseconds(250));
}
