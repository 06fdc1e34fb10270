#pragma once
// What the entry does once its arguments are checked; the benchmark and
// the fuzz target call it with pacing (and sound) off.

#include "makerlibs/peekcore/Peekcore.h"

#include <cstdint>
#include <string>

struct CPeekcoreJob {
    std::string input;        // a local file
    bool dropLate { false };
    bool downMix { true };
    int threads { 1 };        // the video decoder's
    HWND window { nullptr };
    PeekcoreProgress progress { nullptr };
    // Off: every picture is decoded and drawn as fast as it comes.
    bool paced { true };
    // Off: silent on the clock even where a device opens.
    bool sound { true };
};

struct CPeekcoreRun {
    ResultCode result { FRAMEFORGE_E_INTERNAL };
    int64_t shown { 0 };      // pictures drawn
    int64_t dropped { 0 };
};

CPeekcoreRun PlayPeekcoreJob(const CPeekcoreJob& job);
