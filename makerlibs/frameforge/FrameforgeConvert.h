#pragma once
// What the two entries do once their arguments are checked.

#include "makerlibs/frameforge/Frameforge.h"

#include <string>

struct CFrameforgeJob {
    std::string input;  // a local file
    std::string output; // a local file path (LocalOutputPath)
    bool downMix { true };
    int threads { 1 };  // cores the whole conversion may use
    FrameforgeProgress progress { nullptr };
};

ResultCode PrepareFrameforgeInput(const std::string& input);
ResultCode ConvertFrameforgeJob(const CFrameforgeJob& job);

// How a conversion given `threads` cores shares them: the video decoder's
// frame threads (1: it decodes on the caller's thread, in turn with the
// encoder) and the encoder's slice threads.
struct CThreadShare {
    int decoder { 1 };
    int encoder { 1 };
};
CThreadShare ShareThreads(int threads);
