#pragma once
// A 2-bit picture as a DVD sub-picture unit: both fields run-length
// encoded, then one control sequence that sets the colours, contrasts and
// display area and starts the display (forced in menus, so that it shows
// whatever the player's sub-picture setting).

#include "platform/base/WinTypes.h"

#include <vector>

constexpr size_t kMaxSubPictureUnit = 53220;

struct CSubPictureImage {
    const BYTE* pixels { nullptr }; // four pixels to a byte, the first in the top bits
    DWORD width { 0 };
    DWORD lines { 0 };
    DWORD bytesPerLine { 0 };
    DWORD top { 2 };                // the frame line where it is shown
    DWORD colour { 0 };             // byte n: palette entry of pixel value n
    DWORD contrast { 0 };
    bool forced { true };
};

// Empty when the image is malformed (too few bytes for its lines).
std::vector<BYTE> EncodeSubPictureUnit(const CSubPictureImage& image);

// Four palette entries or contrasts, pixel value n's in byte n, as the 16
// bits the unit and the highlight colour schemes store: emphasis 2,
// emphasis 1, pattern, background.
DWORD NibblesOf(DWORD word);
