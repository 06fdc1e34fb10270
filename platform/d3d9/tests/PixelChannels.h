#pragma once
// How the device's tests compare 0xAARRGGBB pixels: channel by channel,
// allowing the one step that rounding may move a blended channel.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

inline int Part(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

inline ::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(Part(actual, shift) - Part(expected, shift)) > 1)
            return ::testing::AssertionFailure() << std::hex << actual << " is not " << expected;
    return ::testing::AssertionSuccess();
}
