#pragma once
// The owner of a libswscale scaler, for the libraries that convert
// decoded pictures.

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>

struct CSwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using CSwsContextPtr = std::unique_ptr<SwsContext, CSwsFree>;
