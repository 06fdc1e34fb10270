#pragma once
// One segment: the input decoded, scaled where it has to be, encoded and
// written under a temporary name beside the output, renamed when whole.

#include "makerlibs/presscore/PresscoreLine.h"

#include <cstdint>

// A PRESSCORE_ result; nothing stays at the output's path on failure.
int32_t EncodePresscoreSegment(const CPresscoreJob& job);
