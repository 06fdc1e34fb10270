#pragma once
// Positions and lengths of any size in the callback's 32-bit unit: bytes
// of the input, halved as often as the length needs to fit.

#include <algorithm>
#include <cstdint>

struct CProgressUnits {
    uint32_t position { 0 };
    uint32_t length { 0 };
};

inline CProgressUnits ScaleProgress(uint64_t position, uint64_t length)
{
    unsigned shift = 0;
    while ((length >> shift) > UINT32_MAX)
        ++shift;
    position = std::min(position, length);
    return { static_cast<uint32_t>(position >> shift), static_cast<uint32_t>(length >> shift) };
}
