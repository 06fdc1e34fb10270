#pragma once
// What one Splicewell handle keeps between its calls.

#include "makerlibs/splicewell/Splicewell.h"

#include <atomic>
#include <mutex>
#include <optional>

// What a session keeps of the caller's init record. The source list and
// its segments stay the caller's (they live until DeInit); the encoder
// records are copied, so that the caller may reuse them.
struct CSplicewellSession {
    SplicewellInitParams params;
    std::optional<VideoEncodeParams> video;
    std::optional<Mpeg2VideoParams> mpeg2;
    std::optional<AudioEncodeParams> audio;
    std::atomic<bool> stop { false };
    std::atomic<LONG> lastError { SPLICEWELL_OK };
    std::mutex runLock; // one run at a time per session
};
