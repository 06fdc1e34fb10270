#pragma once
// Picdec's FFmpeg owners: the shared ones and the scaler's.

#include "makerlibs/ffmpeg/FfmpegOwners.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>

struct CSwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using CSwsContextPtr = std::unique_ptr<SwsContext, CSwsFree>;
