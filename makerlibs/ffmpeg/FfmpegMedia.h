#pragma once
// What the libraries that open media files with libavformat share: owners
// of the container, resampler and channel-layout objects, and the one rule
// for which paths reach the demuxers.

#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "platform/base/TextConv.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

struct CFormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CSwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct CChannelLayoutOwner {
    AVChannelLayout layout {};
    CChannelLayoutOwner() = default;
    CChannelLayoutOwner(const CChannelLayoutOwner&) = delete;
    CChannelLayoutOwner& operator=(const CChannelLayoutOwner&) = delete;
    ~CChannelLayoutOwner() { av_channel_layout_uninit(&layout); }
};

using CFormatContextPtr = std::unique_ptr<AVFormatContext, CFormatClose>;
using CSwrContextPtr = std::unique_ptr<SwrContext, CSwrFree>;

// The caller's path as a local file for libavformat, or empty when it is
// not one: a URL, a device or a pipe never reaches the demuxers. The file
// protocol is named, so that a colon in a file name is not taken for one.
inline std::string LocalFilePath(const char16_t* path)
{
    std::string narrow;
    if (path == nullptr || !Utf16ToUtf8(path, narrow) || narrow.empty() || narrow.find("://") != std::string::npos)
        return {};
    std::error_code error;
    if (!std::filesystem::is_regular_file(narrow, error))
        return {};
    return "file:" + narrow;
}
