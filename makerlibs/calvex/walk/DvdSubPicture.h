#pragma once
// A sub-picture unit read back: its two fields' run-length codes decoded
// and interleaved into lines of 2-bit pixel values, placed by the unit's
// display area. For tests that check what a disc's sub-pictures show.

#include <cstddef>
#include <cstdint>
#include <vector>

// One field's codes from byte `at` to byte `end`, as lines of `width` values.
std::vector<std::vector<int>> DecodeSubPictureField(const std::vector<uint8_t>& unit, size_t at, size_t end,
    size_t width);

struct CDvdSubPicture {
    int left { 0 };
    int top { 0 };
    int right { 0 };  // inclusive
    int bottom { 0 }; // inclusive
    std::vector<std::vector<int>> lines; // from `top` down
    bool valid { false };
};

// The first display control sequence's area and field offsets decide;
// `valid` stays false for a unit they do not fit.
CDvdSubPicture DecodeSubPictureUnit(const std::vector<uint8_t>& unit);
