#pragma once
// What the libraries that open media files with libavformat share: owners
// of the container, resampler, channel-layout and option objects, the
// resampler they set up for decoded frames, and the one rule for which
// paths reach the demuxers.

#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "platform/base/TextConv.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

struct CFormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// A muxer's context, whose I/O context stays its owner's (see CAvioContextFree).
struct COutputFormatFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
// An I/O context made with avio_alloc_context, with the buffer it holds.
struct CAvioContextFree {
    void operator()(AVIOContext* context) const
    {
        if (context != nullptr)
            av_freep(&context->buffer);
        avio_context_free(&context);
    }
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
struct CDictionaryOwner {
    AVDictionary* dictionary { nullptr };
    CDictionaryOwner() = default;
    CDictionaryOwner(const CDictionaryOwner&) = delete;
    CDictionaryOwner& operator=(const CDictionaryOwner&) = delete;
    ~CDictionaryOwner() { av_dict_free(&dictionary); }
};

using CFormatContextPtr = std::unique_ptr<AVFormatContext, CFormatClose>;
using COutputFormatContextPtr = std::unique_ptr<AVFormatContext, COutputFormatFree>;
using CAvioContextPtr = std::unique_ptr<AVIOContext, CAvioContextFree>;
using CSwrContextPtr = std::unique_ptr<SwrContext, CSwrFree>;

// A resampler from a decoded frame's shape to `channels` channels of
// `format` at `rate`, or null when it cannot be made. A frame that names
// no channel order is taken in the default one of its channel count, or
// of `channelsIfNone` when it gives no count either.
inline CSwrContextPtr MakeResampler(
    const AVFrame& frame, int channelsIfNone, int channels, AVSampleFormat format, int rate)
{
    CChannelLayoutOwner input;
    const int given = frame.ch_layout.nb_channels;
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || given == 0)
        av_channel_layout_default(&input.layout, given > 0 ? given : channelsIfNone);
    else if (av_channel_layout_copy(&input.layout, &frame.ch_layout) < 0)
        return nullptr;
    CChannelLayoutOwner output;
    av_channel_layout_default(&output.layout, channels);
    SwrContext* resampler = nullptr;
    if (swr_alloc_set_opts2(&resampler, &output.layout, format, rate, &input.layout,
            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr)
        < 0)
        return nullptr;
    CSwrContextPtr owner(resampler);
    if (swr_init(owner.get()) < 0)
        return nullptr;
    return owner;
}

// The caller's path as a local file, or empty when it is not one: a URL,
// a device or a pipe never reaches the demuxers.
inline std::string LocalMediaPath(const char16_t* path)
{
    std::string narrow;
    if (path == nullptr || !Utf16ToUtf8(path, narrow) || narrow.empty() || narrow.find("://") != std::string::npos)
        return {};
    std::error_code error;
    if (!std::filesystem::is_regular_file(narrow, error))
        return {};
    return narrow;
}

// The caller's output path as a local file, or empty when it is not one: a
// URL, or a path where something other than a regular file (a folder, a
// device, a pipe, a link) already stands.
inline std::string LocalOutputPath(const char16_t* path)
{
    std::string narrow;
    if (path == nullptr || !Utf16ToUtf8(path, narrow) || narrow.empty() || narrow.find("://") != std::string::npos)
        return {};
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(narrow, error);
    if (status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::regular)
        return {};
    return narrow;
}

// The same as a URL for libavformat. The file protocol is named, so that a
// colon in a file name is not taken for one.
inline std::string LocalFilePath(const char16_t* path)
{
    const std::string local = LocalMediaPath(path);
    return local.empty() ? std::string() : "file:" + local;
}
