#pragma once
// Owners of the FFmpeg objects the libraries on libavcodec hold, so that
// every path out of a call (an exception from a caller's callback included)
// frees them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <memory>

struct CCodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct CFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct CPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using CCodecContextPtr = std::unique_ptr<AVCodecContext, CCodecContextFree>;
using CFramePtr = std::unique_ptr<AVFrame, CFrameFree>;
using CPacketPtr = std::unique_ptr<AVPacket, CPacketFree>;

// Drops a frame's or a packet's data when the scope ends.
class CFrameUnref {
public:
    explicit CFrameUnref(AVFrame* frame)
        : m_frame(frame)
    {
    }
    ~CFrameUnref() { av_frame_unref(m_frame); }
    CFrameUnref(const CFrameUnref&) = delete;
    CFrameUnref& operator=(const CFrameUnref&) = delete;

private:
    AVFrame* m_frame;
};

class CPacketUnref {
public:
    explicit CPacketUnref(AVPacket* packet)
        : m_packet(packet)
    {
    }
    ~CPacketUnref() { av_packet_unref(m_packet); }
    CPacketUnref(const CPacketUnref&) = delete;
    CPacketUnref& operator=(const CPacketUnref&) = delete;

private:
    AVPacket* m_packet;
};

// A video encoder's context, not yet opened, for pictures of that size and
// format whose time stamps count frames at `rate`; null when `encoder` is
// null or memory runs out.
inline CCodecContextPtr AllocateVideoEncoder(
    const AVCodec* encoder, int width, int height, AVPixelFormat format, AVRational rate)
{
    if (encoder == nullptr)
        return nullptr;
    CCodecContextPtr context(avcodec_alloc_context3(encoder));
    if (!context)
        return nullptr;
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    context->framerate = rate;
    context->time_base = av_inv_q(rate);
    return context;
}
