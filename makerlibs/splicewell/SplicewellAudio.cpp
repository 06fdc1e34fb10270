/*
 * Produces the audio units of an edit, either by coding the sound again or by passing coded frames
 * through. When coding, ProcessAudio converts decoded frames and sets their place, PlaceAudio
 * clips them to the segment and fills gaps with silence, and DrainFifo cuts the FIFO into equal
 * frames for the encoder or for LPCM. CopyAudio skips all that and stamps the movie's own packets.
 * Both ways end in Emit. OpenAudioEncoder has to run before the coding path, since it sets the
 * sample format, frame size and buffers the rest rely on.
 */
#include "makerlibs/splicewell/SplicewellRun.h"
#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegMedia.h"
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

void CEditRun::OpenAudioEncoder()
{
    // With no audio, or with copied audio, the FIFO and frames stay unset, so the coding path must
    // not be entered.
    if (m_audio.format == AUDIO_NONE || m_audio.copy)
        return;
    // LPCM needs no codec. m_audioEncoder stays null, and DrainFifo tells LPCM by that.
    if (m_audio.format == AUDIO_LPCM) {
        m_audioFormat = AV_SAMPLE_FMT_S16;
        m_audioFrameSamples = kLpcmUnitSamples;
    } else {
        const AVCodec* encoder = avcodec_find_encoder(m_audio.format == AUDIO_AC3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2);
        if (encoder == nullptr || encoder->sample_fmts == nullptr)
            Fail(SPLICEWELL_E_ENCODE);
        m_audioEncoder.reset(avcodec_alloc_context3(encoder));
        if (!m_audioEncoder)
            Fail(SPLICEWELL_E_MEMORY);
        AVCodecContext& codec = *m_audioEncoder;
        // The encoder's first listed format becomes the format of the resampler, the FIFO and the
        // gain step alike.
        codec.sample_fmt = encoder->sample_fmts[0];
        codec.sample_rate = m_audio.rate;
        av_channel_layout_default(&codec.ch_layout, m_audio.channels);
        codec.bit_rate = m_audio.bitrate;
        // One tick per sample, so DrainFifo can use a plain sample count as the frame's pts.
        codec.time_base = { 1, m_audio.rate };
        if (avcodec_open2(&codec, encoder, nullptr) < 0)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        m_audioFormat = codec.sample_fmt;
        // Known only once the codec is open; 1152 stands in when the encoder names no fixed size.
        m_audioFrameSamples = codec.frame_size > 0 ? codec.frame_size : 1152;
        m_audioPacket.reset(av_packet_alloc());
        if (!m_audioPacket)
            Fail(SPLICEWELL_E_MEMORY);
    }
    // Four frames is only the starting size: av_audio_fifo_write enlarges the FIFO when it must.
    m_fifo.reset(av_audio_fifo_alloc(m_audioFormat, m_audio.channels, m_audioFrameSamples * 4));
    m_converted.reset(av_frame_alloc());
    m_audioFrame.reset(av_frame_alloc());
    m_silence.reset(av_frame_alloc());
    if (!m_fifo || !m_converted || !m_audioFrame || !m_silence)
        Fail(SPLICEWELL_E_MEMORY);
    // m_converted gets no buffer yet; its nb_samples of 0 makes ProcessAudio allocate one for the
    // first frame.
    AllocAudioFrame(*m_audioFrame, m_audioFrameSamples);
    AllocAudioFrame(*m_silence, m_audioFrameSamples);
    av_samples_set_silence(m_silence->extended_data, 0, m_audioFrameSamples, m_audio.channels, m_audioFormat);
}

// Gives `frame` a buffer of `samples` samples in the output's shape.
void CEditRun::AllocAudioFrame(AVFrame& frame, int samples) const
{
    // Unreferencing also resets the frame's fields, so format, rate, layout and count must be set
    // again before the buffer is asked for.
    av_frame_unref(&frame);
    frame.format = m_audioFormat;
    frame.sample_rate = m_audio.rate;
    av_channel_layout_default(&frame.ch_layout, m_audio.channels);
    frame.nb_samples = samples;
    if (av_frame_get_buffer(&frame, 0) < 0)
        Fail(SPLICEWELL_E_MEMORY);
}

// Converts a decoded audio frame to the output's shape and places it on the
// segment's sample line by its time stamp.
void CEditRun::ProcessAudio(const AVFrame& decoded, double originSeconds)
{
    // Set up from the first decoded frame that arrives while there is none.
    if (!m_resampler) {
        m_resampler = MakeResampler(decoded, 1, m_audio.channels, m_audioFormat, m_audio.rate);
        if (!m_resampler)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
    }

    // An upper bound that includes samples the resampler still holds; the number really produced
    // may be smaller, even 0.
    const int room = swr_get_out_samples(m_resampler.get(), decoded.nb_samples);
    if (room <= 0)
        return;
    // Nothing else holds the frame's buffer: it is written over each time.
    if (m_converted->nb_samples < room)
        AllocAudioFrame(*m_converted, room);
    AVFrame& converted = *m_converted;
    const int produced = swr_convert(m_resampler.get(), converted.extended_data, room,
        const_cast<const uint8_t**>(decoded.extended_data), decoded.nb_samples);
    if (produced < 0)
        Fail(SPLICEWELL_E_AUDIO_FORMAT);

    // Continuous audio follows on; a jump of more than a frame (a gap in
    // the movie, or its first frame) takes the time stamp's place.
    if (decoded.best_effort_timestamp != AV_NOPTS_VALUE && m_audioTimeBase.num > 0 && m_audioTimeBase.den > 0) {
        // Movie time in seconds, shifted by the offset, then turned into a sample position
        // relative to the segment. At 48 kHz, 10.5 s with m_segmentStart 480000 gives 504000 -
        // 480000 = 24000. A negative position lies before the segment and is clipped in
        // PlaceAudio.
        const double seconds = decoded.best_effort_timestamp * av_q2d(m_audioTimeBase) - originSeconds + m_offsetSeconds;
        const int64_t at = std::llround(seconds * m_audio.rate) - m_segmentStart;
        // Small rounding differences in the stamps are ignored, as following them would cut or pad
        // a few samples at each frame. With 1152-sample frames, a stamp 40 samples off changes
        // nothing and one 2000 off moves m_next.
        if (!m_synced || std::llabs(at - m_next) > m_audioFrameSamples)
            m_next = at;
    } else if (!m_synced) {
        // Unstamped audio at the start is taken to begin at the movie's origin; later unstamped
        // frames just follow on.
        m_next = std::llround(m_offsetSeconds * m_audio.rate) - m_segmentStart;
    }
    m_synced = true;
    if (m_level != 1.0f)
        ApplyLevel(converted, produced);
    PlaceAudio(converted, m_next, produced);
    // Advances by all that was produced, even if PlaceAudio dropped part of it, so the next frame
    // keeps its true place.
    m_next += produced;
}

// The segment's audio level, as a gain on the converted samples.
void CEditRun::ApplyLevel(AVFrame& frame, int count) const
{
    const bool planar = av_sample_fmt_is_planar(m_audioFormat) != 0;
    const int planes = planar ? m_audio.channels : 1;
    // Planar audio has one plane per channel, packed audio has all channels in one. 1000 stereo
    // samples are two planes of 1000 values or one plane of 2000.
    const size_t values = static_cast<size_t>(count) * static_cast<size_t>(planar ? 1 : m_audio.channels);
    const double gain = m_level;
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t* data = frame.extended_data[plane];
        // Folding planar formats onto their packed twins lets each case serve both layouts.
        switch (av_get_packed_sample_fmt(m_audioFormat)) {
        case AV_SAMPLE_FMT_S16: {
            auto* samples = reinterpret_cast<int16_t*>(data);
            // Clamped before the cast, so loud samples flatten instead of wrapping round: 30000 at
            // a gain of 1.5 is 45000 and becomes 32767.
            for (size_t i = 0; i < values; ++i)
                samples[i] = static_cast<int16_t>(std::clamp<double>(std::lround(samples[i] * gain), -32768, 32767));
            break;
        }
        case AV_SAMPLE_FMT_S32: {
            auto* samples = reinterpret_cast<int32_t*>(data);
            for (size_t i = 0; i < values; ++i)
                samples[i] = static_cast<int32_t>(std::clamp<double>(std::llround(samples[i] * gain), INT32_MIN, INT32_MAX));
            break;
        }
        case AV_SAMPLE_FMT_FLT: {
            auto* samples = reinterpret_cast<float*>(data);
            for (size_t i = 0; i < values; ++i)
                samples[i] = static_cast<float>(std::clamp(samples[i] * gain, -1.0, 1.0));
            break;
        }
        default:
            return; // the encoders of this library take none other
        }
    }
}

// Copies one coded audio frame of the movie that lies in the segment,
// placed by its time from the in mark; a frame that would overlap the
// last one goes out right after it.
void CEditRun::CopyAudio(const AVPacket& packet, double originSeconds)
{
    // A packet without a usable time cannot be placed and is left out.
    if (packet.pts == AV_NOPTS_VALUE || m_audioTimeBase.num <= 0 || m_audioTimeBase.den <= 0 || packet.size <= 0)
        return;
    // Without a duration, one frame is assumed: 1536 samples for AC-3, 32 ms at 48 kHz, or 1152
    // for MPEG audio, 24 ms.
    const double duration = packet.duration > 0 ? packet.duration * av_q2d(m_audioTimeBase)
                                                : (m_audio.format == AUDIO_AC3 ? 1536.0 : 1152.0) / m_audio.rate;
    const double at = packet.pts * av_q2d(m_audioTimeBase) - originSeconds + m_offsetSeconds - m_inSeconds;
    m_synced = true;
    // Moved on before the range test, so packets outside the segment count as well; it never goes
    // back.
    m_next = std::max<int64_t>(m_next, std::llround(at * m_audio.rate));
    // A coded frame cannot be split, so it is kept when its middle lies in the segment. A 32 ms
    // frame starting 10 ms before the in mark stays (middle at 6 ms); one starting 20 ms before is
    // dropped.
    if (at < -duration / 2 || at + duration / 2 > m_keptSeconds)
        return;
    LONGLONG pts = m_lead + FrameTicks(m_outputFrames) + std::llround(at * 90000.0);
    // If the last frame ended at 90000 and this one works out at 89100, it goes out at 90000, and
    // a 32 ms length moves m_audioEnd to 92880.
    pts = std::max(pts, m_audioEnd);
    m_audioEnd = pts + std::llround(duration * 90000.0);
    const bool ac3 = m_audio.format == AUDIO_AC3;
    Emit(ac3 ? kPrivateStreamId : kMpegAudioStreamId, ac3 ? kAc3SubStream : 0, pts, pts, packet.data, packet.size);
}

void CEditRun::PlaceAudio(const AVFrame& converted, int64_t start, int count)
{
    // Drops what was already written and what runs past the segment's end. With m_written 1000,
    // start 800, count 1152 and a length of 1500, samples 1000 to 1500 are kept, read from offset
    // 200.
    int64_t from = std::max(start, m_written);
    const int64_t to = std::min(start + count, m_segmentLength);
    // Returns before any silence is written, so a frame wholly beyond the end adds none.
    if (from >= to)
        return;
    // Fills the gap up to the frame; WriteFifo moves m_written along, which then equals start.
    if (start > m_written)
        WriteSilence(start - m_written);
    from = std::max(start, m_written);
    WriteFifo(converted.extended_data, static_cast<int>(from - start), static_cast<int>(to - from));
}

void CEditRun::WriteFifo(uint8_t* const* planes, int offset, int count)
{
    const bool planar = av_sample_fmt_is_planar(m_audioFormat) != 0;
    // Offset and count are samples per channel, so a packed step spans all channels: for 16-bit
    // stereo it is 4 bytes, and offset 200 is byte 800.
    const int sampleBytes = av_get_bytes_per_sample(m_audioFormat) * (planar ? 1 : m_audio.channels);
    const int planeCount = planar ? m_audio.channels : 1;
    std::vector<uint8_t*> shifted(static_cast<size_t>(planeCount));
    for (int plane = 0; plane < planeCount; ++plane)
        shifted[static_cast<size_t>(plane)] = planes[plane] + static_cast<ptrdiff_t>(offset) * sampleBytes;
    if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(shifted.data()), count) < count)
        Fail(SPLICEWELL_E_MEMORY);
    m_written += count;
    // Draining after each write leaves less than one frame in the FIFO between calls.
    DrainFifo(false);
}

void CEditRun::WriteSilence(int64_t count)
{
    while (count > 0) {
        // m_silence holds one frame, so longer gaps go in pieces: 3000 samples at 1152 are written
        // as 1152, 1152 and 696.
        const int piece = static_cast<int>(std::min<int64_t>(count, m_audioFrameSamples));
        WriteFifo(m_silence->extended_data, 0, piece);
        count -= piece;
    }
}

// Encodes the whole frames the FIFO holds; the final call pads what is
// left with silence to one last frame.
void CEditRun::DrainFifo(bool final)
{
    for (;;) {
        // Asked once per frame, so a long stretch of silence can be stopped too.
        CheckStop();
        const int held = av_audio_fifo_size(m_fifo.get());
        if (held == 0 || (held < m_audioFrameSamples && !final))
            return;
        AVFrame* frame = m_audioFrame.get();
        // The encoder may still hold the last frame's buffer.
        if (av_frame_make_writable(frame) < 0)
            Fail(SPLICEWELL_E_MEMORY);
        const int taken = av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->extended_data),
            std::min(held, m_audioFrameSamples));
        if (taken <= 0)
            Fail(SPLICEWELL_E_MEMORY);
        // Only the final call gets here with a short read: 500 samples left of a 1152 frame are
        // followed by 652 silent ones.
        if (taken < m_audioFrameSamples)
            av_samples_set_silence(frame->extended_data, taken, m_audioFrameSamples - taken, m_audio.channels,
                m_audioFormat);
        // Counts whole frames, silence and padding included, which keeps the stamps evenly spaced.
        frame->pts = m_samplesQueued;
        m_samplesQueued += m_audioFrameSamples;
        if (m_audioEncoder) {
            EncodeAudioFrame(frame);
            continue;
        }
        // LPCM goes out as big-endian 16-bit samples, as DVD carries them.
        const size_t bytes = static_cast<size_t>(m_audioFrameSamples) * static_cast<size_t>(m_audio.channels) * 2;
        m_lpcm.assign(frame->data[0], frame->data[0] + bytes);
        // Swaps each byte pair: the sample 0x1234, held as 34 12 on a little-endian machine, goes
        // out as 12 34.
        for (size_t i = 0; i + 1 < bytes; i += 2)
            std::swap(m_lpcm[i], m_lpcm[i + 1]);
        const LONGLONG pts = m_lead + av_rescale_q(frame->pts, AVRational { 1, m_audio.rate }, kTicks);
        Emit(kPrivateStreamId, kLpcmSubStream, pts, pts, m_lpcm.data(), static_cast<int>(bytes));
    }
}

void CEditRun::EncodeAudioFrame(const AVFrame* frame)
{
    // libavcodec takes a null frame as the end of the input; the loop below then fetches the
    // packets still held until AVERROR_EOF.
    if (avcodec_send_frame(m_audioEncoder.get(), frame) < 0)
        Fail(SPLICEWELL_E_ENCODE);
    AVPacket* packet = m_audioPacket.get();
    const bool ac3 = m_audio.format == AUDIO_AC3;
    for (;;) {
        const int received = avcodec_receive_packet(m_audioEncoder.get(), packet);
        // One frame may yield no packet or several, so the loop runs until the encoder wants more
        // input.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            Fail(SPLICEWELL_E_ENCODE);
        // Lives to the end of the turn, because Emit still reads packet->data.
        const CPacketUnref unref { packet };
        // The stamp is the encoder's own, not the frame's, as its delay may shift it: at 48 kHz,
        // -256 samples would be 480 ticks before m_lead.
        const LONGLONG pts = packet->pts == AV_NOPTS_VALUE
            ? kNoTimeStamp
            : m_lead + av_rescale_q(packet->pts, m_audioEncoder->time_base, kTicks);
        Emit(ac3 ? kPrivateStreamId : kMpegAudioStreamId, ac3 ? kAc3SubStream : 0, pts, pts, packet->data,
            packet->size);
    }
}

} // namespace splicewell
