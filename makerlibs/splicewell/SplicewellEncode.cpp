#include "makerlibs/splicewell/SplicewellRun.h"
#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/ffmpeg/FfmpegMpegEncoder.h"
#include "makerlibs/ffmpeg/FfmpegScaler.h"
#include "makerlibs/flowkit/HandleTable.h"
#include "makerlibs/flowkit/MpegVideoHeaders.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace splicewell {

void CEditRun::OpenVideoEncoder()
{
    if (!m_picture)
        m_picture.reset(av_frame_alloc());
    if (!m_packet)
        m_packet.reset(av_packet_alloc());
    if (!m_picture || !m_packet)
        Fail(SPLICEWELL_E_MEMORY);
    CMpegVideoEncoderSetup setup;
    setup.mpeg2 = m_video.mpeg2;
    setup.width = m_video.width;
    setup.height = m_video.height;
    setup.rate = m_video.rate;
    setup.aspectCode = m_video.aspectCode;
    setup.bitrate = m_video.bitrate;
    // Under VBV control the encoder keeps to the buffer and the peak rate;
    // without it only to the mean rate.
    if (m_video.vbvControl) {
        setup.maxBitrate = m_video.maxBitrate;
        setup.vbvBits = m_video.vbvBits;
    }
    setup.gopFrames = m_video.gopFrames;
    setup.bFrames = m_video.bFrames;
    m_videoEncoder = OpenMpegVideoEncoder(setup);
    if (!m_videoEncoder)
        Fail(SPLICEWELL_E_ENCODE);

    if (m_picture->data[0] == nullptr) {
        m_picture->format = AV_PIX_FMT_YUV420P;
        m_picture->width = m_video.width;
        m_picture->height = m_video.height;
        if (av_frame_get_buffer(m_picture.get(), 0) < 0)
            Fail(SPLICEWELL_E_MEMORY);
    }
}

// Ends a run of encoded pictures: what the encoder still holds goes out.
void CEditRun::FinishEncoder()
{
    if (!m_videoEncoder)
        return;
    if (avcodec_send_frame(m_videoEncoder.get(), nullptr) < 0)
        Fail(SPLICEWELL_E_ENCODE);
    DrainVideo();
    m_videoEncoder.reset();
}

void CEditRun::SendToDecoder(const AVPacket& packet)
{
    m_decoderRunning = true;
    // A damaged packet is skipped, as players do; the decoder carries on.
    if (avcodec_send_packet(m_videoDecoder.get(), &packet) >= 0)
        ReceiveDecoded();
}

void CEditRun::ReceiveDecoded()
{
    while (avcodec_receive_frame(m_videoDecoder.get(), m_decoded.get()) >= 0) {
        const CFrameUnref unref { m_decoded.get() };
        TakeDecodedFrame(*m_decoded);
    }
}

// Everything fed comes out; frames it could not give are stood in for by
// the last one it gave, and the decoder is ready for a stretch elsewhere.
void CEditRun::EndDecoderRun()
{
    if (!m_decoderRunning)
        return;
    if (avcodec_send_packet(m_videoDecoder.get(), nullptr) >= 0)
        ReceiveDecoded();
    if (m_lastDecoded) {
        for (int64_t display = m_fillFrom; display < m_fedEnd; ++display)
            KeepFrame(display, *m_lastDecoded);
    }
    m_fillFrom = std::max(m_fillFrom, m_fedEnd);
    avcodec_flush_buffers(m_videoDecoder.get());
    m_decoderRunning = false;
    m_decoderGop = -2;
    m_lastDecoded.reset();
}

bool CEditRun::WantsFrame(int64_t display) const
{
    if (display < m_segment->inFrame || display >= m_segment->outFrame)
        return false;
    if (display >= m_decidedUpTo)
        return true;
    return std::any_of(m_steps.begin(), m_steps.end(),
        [&](const CVideoStep& step) { return step.encode && display >= step.from && display < step.to; });
}

// Frames come out in display order, each with its number: one the decoder
// skipped (a leading B picture without its references) is given the next
// picture it shows.
void CEditRun::TakeDecodedFrame(const AVFrame& frame)
{
    if (frame.pts == AV_NOPTS_VALUE)
        return;
    const int64_t display = frame.pts;
    for (int64_t missing = m_fillFrom; missing < display; ++missing)
        KeepFrame(missing, frame);
    KeepFrame(display, frame);
    m_fillFrom = std::max(m_fillFrom, display + 1);
    if (!m_lastDecoded)
        m_lastDecoded.reset(av_frame_alloc());
    if (!m_lastDecoded)
        Fail(SPLICEWELL_E_MEMORY);
    av_frame_unref(m_lastDecoded.get());
    if (av_frame_ref(m_lastDecoded.get(), &frame) < 0)
        Fail(SPLICEWELL_E_MEMORY);
}

void CEditRun::KeepFrame(int64_t display, const AVFrame& frame)
{
    if (!WantsFrame(display) || m_frames.count(display) != 0)
        return;
    CFramePtr kept(av_frame_clone(&frame));
    if (!kept)
        Fail(SPLICEWELL_E_MEMORY);
    m_frames[display] = std::move(kept);
}

// Does the steps in order, as far as their pictures are there.
void CEditRun::Pump()
{
    while (!m_steps.empty()) {
        CVideoStep& step = m_steps.front();
        if (!step.encode) {
            FinishEncoder();
            CopyPictures(step);
            m_steps.pop_front();
            continue;
        }
        if (!step.started) {
            step.started = true;
            m_nextEncode = step.from;
            if (step.newRun || !m_videoEncoder) {
                FinishEncoder();
                OpenVideoEncoder();
            }
        }
        while (m_nextEncode < step.to) {
            const auto found = m_frames.find(m_nextEncode);
            if (found == m_frames.end())
                return;
            EncodePicture(*found->second, m_outputFrames + m_nextEncode - m_segment->inFrame);
            m_frames.erase(found);
            ++m_nextEncode;
            ++m_segmentFrames;
        }
        m_steps.pop_front();
    }
}

// No more of the movie's video is read for the segment.
void CEditRun::EndVideo()
{
    m_videoEnded = true;
    if (m_copySegment && !m_gop.pictures.empty())
        EndGop();
    EndDecoderRun();
    Pump();
    // What still waits cannot come: the movie ends before the segment does.
    m_steps.clear();
    FinishEncoder();
}

void CEditRun::EncodePicture(const AVFrame& picture, int64_t output)
{
    // The crop: the pixels it takes from each side are left black, or,
    // with a stretch mode, what remains is stretched over the picture.
    const SplicewellCrop* crop = m_segment->crop;
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    const bool croppable = crop != nullptr && layout != nullptr && (layout->flags & AV_PIX_FMT_FLAG_PLANAR) != 0
        && (layout->flags & AV_PIX_FMT_FLAG_RGB) == 0 && layout->comp[0].depth == 8;
    int left = 0, right = 0, top = 0, bottom = 0;
    if (croppable) {
        // Whole chroma samples only.
        const int xStep = 1 << layout->log2_chroma_w;
        const int yStep = 1 << layout->log2_chroma_h;
        left = crop->left / xStep * xStep;
        right = crop->right / xStep * xStep;
        top = crop->top / yStep * yStep;
        bottom = crop->bottom / yStep * yStep;
        if (left + right > picture.width - 16 || top + bottom > picture.height - 16)
            left = right = top = bottom = 0;
    }
    const bool stretch = croppable && crop->stretch != 0;
    const int sourceWidth = stretch ? picture.width - left - right : picture.width;
    const int sourceHeight = stretch ? picture.height - top - bottom : picture.height;
    const uint8_t* planes[4] = { picture.data[0], picture.data[1], picture.data[2], picture.data[3] };
    if (stretch) {
        for (int plane = 0; plane < 3 && planes[plane] != nullptr; ++plane) {
            const int xShift = plane == 0 ? 0 : layout->log2_chroma_w;
            const int yShift = plane == 0 ? 0 : layout->log2_chroma_h;
            planes[plane] += static_cast<ptrdiff_t>(top >> yShift) * picture.linesize[plane] + (left >> xShift);
        }
    }
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), sourceWidth, sourceHeight,
        static_cast<AVPixelFormat>(picture.format), m_video.width, m_video.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
        nullptr, nullptr, nullptr));
    if (!m_scaler)
        Fail(SPLICEWELL_E_FORMAT);
    // The encoder may still hold the last picture's buffer.
    if (av_frame_make_writable(m_picture.get()) < 0)
        Fail(SPLICEWELL_E_MEMORY);
    sws_scale(m_scaler.get(), planes, picture.linesize, 0, sourceHeight, m_picture->data, m_picture->linesize);
    if (croppable && !stretch && (left | right | top | bottom) != 0) {
        const auto scaled = [](int value, int to, int from) { return (value * to / from) & ~1; };
        const int l = scaled(left, m_video.width, picture.width);
        const int r = scaled(right, m_video.width, picture.width);
        const int t = scaled(top, m_video.height, picture.height);
        const int b = scaled(bottom, m_video.height, picture.height);
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            const uint8_t black = plane == 0 ? 16 : 128;
            const int width = m_video.width >> shift;
            const int height = m_video.height >> shift;
            for (int y = 0; y < height; ++y) {
                uint8_t* row = m_picture->data[plane] + static_cast<ptrdiff_t>(y) * m_picture->linesize[plane];
                if (y < (t >> shift) || y >= height - (b >> shift)) {
                    std::memset(row, black, static_cast<size_t>(width));
                    continue;
                }
                std::memset(row, black, static_cast<size_t>(l >> shift));
                std::memset(row + width - (r >> shift), black, static_cast<size_t>(r >> shift));
            }
        }
    }
    m_picture->pts = output;
    m_picture->pict_type = AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_videoEncoder.get(), m_picture.get()) < 0)
        Fail(SPLICEWELL_E_ENCODE);
    DrainVideo();
}

void CEditRun::DrainVideo()
{
    for (;;) {
        const int received = avcodec_receive_packet(m_videoEncoder.get(), m_packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            Fail(SPLICEWELL_E_ENCODE);
        const CPacketUnref unref { m_packet.get() };
        if (m_packet->pts == AV_NOPTS_VALUE)
            Fail(SPLICEWELL_E_ENCODE);
        // The encoder's time base is one frame: its time stamps are output picture numbers.
        EmitVideo(m_packet->data, static_cast<size_t>(m_packet->size), m_packet->pts);
    }
}

// Pictures go out in stream order. A picture shows at its place in the
// output; decode times rise a frame per unit, which never passes a
// picture's own time since no picture is shown before the one decoded
// ahead of it.
void CEditRun::EmitVideo(const uint8_t* data, size_t length, int64_t output)
{
    ReleaseHeldVideo(false);
    m_held.assign(data, data + length);
    m_heldPts = FrameTicks(output + 1);
    m_heldDts = FrameTicks(m_decodeIndex);
    m_holding = true;
    ++m_decodeIndex;
    if (m_decodeIndex % kProgressEveryFrames == 0)
        Progress();
}

// The last unit waits, so that it can carry the sequence end code.
void CEditRun::ReleaseHeldVideo(bool last)
{
    if (!m_holding)
        return;
    if (last && m_params.sequenceEndCode)
        m_held.insert(m_held.end(), std::begin(kSequenceEnd), std::end(kSequenceEnd));
    m_holding = false;
    Emit(kVideoStreamId, 0, m_heldPts, m_heldDts, m_held.data(), static_cast<int>(m_held.size()));
}

} // namespace splicewell
