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

// Waits until the screen's rectangle (x, y, width x height) has shown one
// picture for half a second, looked at every eighth of a second (a program
// starved on a busy machine may pause between two steps of its drawing for
// longer than one look); `meanwhile` runs before each look (the test's own
// windows handle their messages there). False when the picture kept
// changing for the whole bound.
inline bool WaitForStillPicture(CXTestClient& hands, int x, int y, int width, int height,
    std::chrono::milliseconds limit = testing_wait::kGenerous, const std::function<void()>& meanwhile = {})
{
    const auto look = [&] {
        if (meanwhile)
            meanwhile();
        return hands.Capture(x, y, width, height).pixels;
    };
    std::vector<std::uint32_t> last = look();
    auto since = std::chrono::steady_clock::now();
    return WaitUntil(
        [&] {
            std::vector<std::uint32_t> now = look();
            if (now != last) {
                last = std::move(now);
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(500);
        },
        limit, std::chrono::milliseconds(125));
}
