#pragma once
// The MPEG video encoder set-up the encoding libraries share: the MPEG-2
// frame-rate and aspect codes, and libavcodec's MPEG-1/2 encoder opened for
// long GOPs that are all closed, so that a run of pictures needs nothing
// before it and runs join.

#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "makerlibs/ffmpeg/FfmpegMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <iterator>

// The frame rates of MPEG-2's frame_rate_code 1 to 8.
constexpr AVRational kMpegFrameRates[] = { { 24000, 1001 }, { 24, 1 }, { 25, 1 }, { 30000, 1001 }, { 30, 1 },
    { 50, 1 }, { 60000, 1001 }, { 60, 1 } };

inline bool MpegFrameRateOf(long code, AVRational& rate)
{
    if (code < 1 || code > static_cast<long>(std::size(kMpegFrameRates)))
        return false;
    rate = kMpegFrameRates[code - 1];
    return true;
}

// The code of a rate, or 0 when MPEG-2 has none for it.
inline int MpegFrameRateCodeOf(AVRational rate)
{
    for (int code = 1; code <= static_cast<int>(std::size(kMpegFrameRates)); ++code) {
        if (av_cmp_q(rate, kMpegFrameRates[code - 1]) == 0)
            return code;
    }
    return 0;
}

// The sample aspect that makes the display aspect of an MPEG-2 aspect code
// (1 square pixels, 2 4:3, 3 16:9, 4 2.21:1) at that picture size.
inline AVRational MpegSampleAspectOf(long aspectCode, long width, long height)
{
    if (aspectCode == 1)
        return { 1, 1 };
    AVRational display { 4, 3 };
    if (aspectCode == 3)
        display = { 16, 9 };
    else if (aspectCode == 4)
        display = { 221, 100 };
    AVRational sample {};
    av_reduce(&sample.num, &sample.den, static_cast<int64_t>(display.num) * height,
        static_cast<int64_t>(display.den) * width, 255);
    return sample;
}

struct CMpegVideoEncoderSetup {
    bool mpeg2 { true }; // else MPEG-1
    int width { 720 };
    int height { 480 };
    AVRational rate { 30000, 1001 };
    long aspectCode { 2 };
    int64_t bitrate { 6000000 };
    // With both set the encoder keeps to the VBV buffer and the peak rate;
    // else to the mean rate only.
    int64_t maxBitrate { 0 };
    int vbvBits { 0 };
    int gopFrames { 15 };
    int bFrames { 2 };
    int threads { 1 }; // 0: as many as libavcodec sees fit
};

// The encoder, opened for 4:2:0 pictures whose time stamps count frames;
// null when libavcodec cannot give it.
inline CCodecContextPtr OpenMpegVideoEncoder(const CMpegVideoEncoderSetup& setup)
{
    const AVCodec* encoder = avcodec_find_encoder(setup.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
    CCodecContextPtr context
        = AllocateVideoEncoder(encoder, setup.width, setup.height, AV_PIX_FMT_YUV420P, setup.rate);
    if (!context)
        return nullptr;
    AVCodecContext& codec = *context;
    codec.bit_rate = setup.bitrate;
    if (setup.maxBitrate > 0 && setup.vbvBits > 0) {
        codec.rc_buffer_size = setup.vbvBits;
        codec.rc_max_rate = setup.maxBitrate;
    }
    codec.gop_size = setup.gopFrames;
    codec.max_b_frames = setup.bFrames;
    codec.thread_count = setup.threads;
    codec.flags |= AV_CODEC_FLAG_CLOSED_GOP;
    codec.sample_aspect_ratio = MpegSampleAspectOf(setup.aspectCode, setup.width, setup.height);
    // Scene-change pictures would break the closed GOP pattern.
    CDictionaryOwner options;
    av_dict_set(&options.dictionary, "sc_threshold", "1000000000", 0);
    if (avcodec_open2(&codec, encoder, &options.dictionary) < 0)
        return nullptr;
    return context;
}
