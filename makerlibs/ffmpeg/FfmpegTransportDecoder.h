#pragma once
// The demultiplexing and decoding of a camera's transport stream that the
// libraries reading AVCHD share: a local transport stream (188- or
// 192-byte packets) opened, its H.264 video and its first AC-3 audio
// stream decoded, and the decoded frames handed out one at a time in the
// order they come. A damaged packet is dropped and counted, not fatal; a
// stream that is mostly damage, changes its picture size, or ends before
// its first picture is whole ends with a reason. Sizes, channel counts,
// the frame rate and what is held in memory are bounded before anything is
// sized by them; time stamps place nothing (frames are taken in order), so
// a stream's wild ones can neither stall nor swell a conversion.
// A preview's seek goes by the video's time stamps to a key picture, and
// a picture's time is told only within the stream's (bounded) length.

#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/ffmpeg/FfmpegOwners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

// Why a transport stream cannot be read (or None).
enum class TransportFault {
    None,
    Missing,      // no such local file, or it does not open
    CutShort,     // it ends before its first picture is whole
    Format,       // not a transport stream of H.264 and AC-3 (or no audio)
    BadStream,    // a picture size or audio shape out of bounds or changing
    VideoDecode,  // the video is mostly damage, or gives no picture
    AudioDecode,  // the audio is mostly damage
    Read,         // the file cannot be read on
    Memory,
};

struct CTransportStreamFacts {
    int width { 0 };
    int height { 0 };
    AVRational frameRate { 0, 1 };
    AVRational sampleAspect { 1, 1 }; // 1:1 when the stream gives none
    AVPixelFormat pixelFormat { AV_PIX_FMT_YUV420P }; // or its full-range form
    bool interlaced { false };
    bool topFieldFirst { false };
    int audioChannels { 0 }; // 0: no audio stream
    int audioRate { 0 };
    int64_t fileBytes { 0 };
    // The video stream's length in 90 kHz units (0 when the demuxer could
    // not tell), and where its time stamps start, in its own time base.
    int64_t duration90k { 0 };
    int64_t startPts { 0 };
    AVRational videoTimeBase { 1, 90000 };
};

// What Next hands out.
enum class TransportItem { Video, Audio, End, Fault };

class CTransportDecoder {
public:
    // Bounds: the largest picture side, the samples of one audio frame,
    // the channels, how far into the file the first picture must lie, and
    // how many damaged packets (at least, and as a share of a stream's)
    // end a stream.
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxAudioSamples = 8192;
    static constexpr int kMaxRate = 192000;
    static constexpr int64_t kFirstPictureBytes = 32 << 20;
    static constexpr int64_t kDamageFloor = 16;
    static constexpr size_t kMaxQueued = 512;
    // Longer than any recording (a week): a wild length is cut to it.
    static constexpr int64_t kMaxDuration90k = int64_t { 90000 } * 3600 * 24 * 7;

    // Opens `localPath` (see LocalMediaPath) and decodes up to its first
    // picture. `videoThreads` frame threads for the video decoder (1: the
    // caller's thread only).
    TransportFault Open(const std::string& localPath, int videoThreads)
    {
        InstallFfmpegLog();
        AVFormatContext* raw = avformat_alloc_context();
        if (raw == nullptr)
            return TransportFault::Memory;
        const AVInputFormat* transport = av_find_input_format("mpegts");
        const int opened = avformat_open_input(&raw, ("file:" + localPath).c_str(), nullptr, nullptr);
        if (opened < 0)
            return opened == AVERROR(ENOMEM) ? TransportFault::Memory : OpenFault(localPath, opened);
        m_format.reset(raw);
        if (transport == nullptr || m_format->iformat != transport)
            return TransportFault::Format;
        m_format->probesize = 8 << 20;
        if (avformat_find_stream_info(m_format.get(), nullptr) < 0)
            return AtEnd() ? TransportFault::CutShort : TransportFault::Format;
        m_facts.fileBytes = m_format->pb != nullptr ? std::max<int64_t>(avio_size(m_format->pb), 0) : 0;

        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            const AVCodecParameters& codec = *m_format->streams[i]->codecpar;
            if (codec.codec_type == AVMEDIA_TYPE_VIDEO && m_video < 0) {
                if (codec.codec_id != AV_CODEC_ID_H264)
                    return TransportFault::Format;
                m_video = static_cast<int>(i);
            } else if (codec.codec_type == AVMEDIA_TYPE_AUDIO && m_audio < 0) {
                if (codec.codec_id != AV_CODEC_ID_AC3)
                    return TransportFault::Format;
                m_audio = static_cast<int>(i);
            }
        }
        if (m_video < 0)
            return TransportFault::Format;
        const TransportFault video = OpenDecoder(m_video, videoThreads, m_videoCodec);
        if (video != TransportFault::None)
            return video;
        if (m_audio >= 0) {
            const TransportFault audio = OpenDecoder(m_audio, 1, m_audioCodec);
            if (audio != TransportFault::None)
                return audio;
        }
        const AVStream& stream = *m_format->streams[m_video];
        m_facts.frameRate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
        if (m_facts.frameRate.num <= 0 || m_facts.frameRate.den <= 0 || av_q2d(m_facts.frameRate) > 120.0
            || av_q2d(m_facts.frameRate) < 1.0)
            return TransportFault::BadStream;

        // The first picture, decoded, with the start of the next one seen:
        // a picture the file ends in is no picture.
        while (!m_ended && (m_firstPicture == nullptr || m_videoPackets < 2)) {
            if (avio_tell(m_format->pb) > kFirstPictureBytes)
                return TransportFault::VideoDecode;
            const TransportFault fault = ReadPacket();
            if (fault != TransportFault::None)
                return fault;
        }
        if (m_firstPicture == nullptr || m_videoPackets < 2)
            return TransportFault::CutShort;
        const AVFrame& first = *m_firstPicture;
        m_facts.width = first.width;
        m_facts.height = first.height;
        m_facts.pixelFormat = static_cast<AVPixelFormat>(first.format);
        m_facts.interlaced = first.interlaced_frame != 0;
        m_facts.topFieldFirst = first.interlaced_frame != 0 && first.top_field_first != 0;
        const AVRational aspect = first.sample_aspect_ratio;
        if (aspect.num > 0 && aspect.den > 0 && aspect.num <= 255 * aspect.den && aspect.den <= 255 * aspect.num)
            m_facts.sampleAspect = aspect;
        if (m_audio >= 0) {
            const AVCodecParameters& audio = *m_format->streams[m_audio]->codecpar;
            m_facts.audioChannels = audio.ch_layout.nb_channels;
            m_facts.audioRate = audio.sample_rate;
            if (m_facts.audioChannels <= 0 || m_facts.audioChannels > kMaxChannels || m_facts.audioRate <= 0
                || m_facts.audioRate > kMaxRate)
                return TransportFault::BadStream;
        }
        m_facts.videoTimeBase = stream.time_base;
        m_facts.startPts = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
        if (m_firstPicture->best_effort_timestamp != AV_NOPTS_VALUE)
            m_facts.startPts = std::min(m_facts.startPts, m_firstPicture->best_effort_timestamp);
        const int64_t duration = stream.duration > 0 ? av_rescale_q(stream.duration, stream.time_base, { 1, 90000 })
            : m_format->duration > 0 ? av_rescale(m_format->duration, 90000, AV_TIME_BASE)
                                      : 0;
        m_facts.duration90k = std::clamp<int64_t>(duration, 0, kMaxDuration90k);
        m_open = true;
        return TransportFault::None;
    }

    // Moves to the key picture at or before `target90k` (from the start of
    // the video) and decodes on from there: the decoders are flushed and
    // what was queued is dropped. False when the demuxer cannot seek; the
    // stream then reads on where it was.
    bool Seek(int64_t target90k)
    {
        if (!m_open)
            return false;
        const int64_t target = m_facts.startPts
            + av_rescale_q(std::clamp<int64_t>(target90k, 0, kMaxDuration90k), { 1, 90000 }, m_facts.videoTimeBase);
        if (av_seek_frame(m_format.get(), m_video, target, AVSEEK_FLAG_BACKWARD) < 0
            && av_seek_frame(m_format.get(), m_video, m_facts.startPts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(m_videoCodec.get());
        if (m_audioCodec)
            avcodec_flush_buffers(m_audioCodec.get());
        m_frames.clear();
        m_ended = false;
        m_flushed = false;
        m_awaitKey = true;
        if (m_fault == TransportFault::Read)
            m_fault = TransportFault::None;
        return true;
    }

    // A decoded picture's place in the stream, in 90 kHz units from its
    // start, or -1 when it carries no time stamp; never past the length
    // (when known) nor before the start.
    int64_t PictureTime90k(const AVFrame& frame) const
    {
        if (frame.best_effort_timestamp == AV_NOPTS_VALUE)
            return -1;
        const int64_t relative = av_rescale_q(frame.best_effort_timestamp - m_facts.startPts, m_facts.videoTimeBase,
            { 1, 90000 });
        return std::clamp<int64_t>(relative, 0, m_facts.duration90k > 0 ? m_facts.duration90k : kMaxDuration90k);
    }

    const CTransportStreamFacts& Facts() const { return m_facts; }

    // The next decoded frame into `frame` (Video or Audio), End after the
    // last, or Fault with Fault() telling why.
    TransportItem Next(AVFrame* frame)
    {
        if (!m_open)
            return Stop(TransportFault::Read);
        while (m_frames.empty()) {
            if (m_fault != TransportFault::None)
                return TransportItem::Fault;
            if (m_flushed)
                return TransportItem::End;
            const TransportFault fault = ReadPacket();
            if (fault != TransportFault::None)
                return Stop(fault);
        }
        CQueued queued = std::move(m_frames.front());
        m_frames.pop_front();
        av_frame_unref(frame);
        av_frame_move_ref(frame, queued.frame.get());
        if (queued.video
            && (frame->width != m_facts.width || frame->height != m_facts.height
                || frame->format != m_facts.pixelFormat))
            return Stop(TransportFault::BadStream);
        if (!queued.video
            && (frame->ch_layout.nb_channels != m_facts.audioChannels || frame->sample_rate != m_facts.audioRate
                || frame->nb_samples <= 0 || frame->nb_samples > kMaxAudioSamples))
            return Stop(TransportFault::BadStream);
        return queued.video ? TransportItem::Video : TransportItem::Audio;
    }

    TransportFault Fault() const { return m_fault; }
    // Bytes of the file read so far, never past its size.
    int64_t Position() const
    {
        if (!m_format || m_format->pb == nullptr)
            return 0;
        const int64_t at = std::max<int64_t>(avio_tell(m_format->pb), 0);
        return m_facts.fileBytes > 0 ? std::min(at, m_facts.fileBytes) : at;
    }
    int64_t DamagedPackets() const { return m_videoDamaged + m_audioDamaged; }

private:
    struct CQueued {
        CFramePtr frame;
        bool video { false };
    };

    static TransportFault OpenFault(const std::string& localPath, int error)
    {
        // A file that is there but too short for the demuxer to tell what
        // it is was cut short; one it reads and cannot take is another format.
        std::error_code ignored;
        const auto size = std::filesystem::file_size(localPath, ignored);
        if (ignored)
            return TransportFault::Missing;
        if (error == AVERROR(ENOENT) || error == AVERROR(EACCES))
            return TransportFault::Missing;
        return size < 188 * 4 ? TransportFault::CutShort : TransportFault::Format;
    }

    bool AtEnd() const { return m_format && m_format->pb != nullptr && avio_feof(m_format->pb); }

    TransportFault OpenDecoder(int index, int threads, CCodecContextPtr& context)
    {
        const AVCodecParameters& parameters = *m_format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
        if (decoder == nullptr)
            return TransportFault::Format;
        context.reset(avcodec_alloc_context3(decoder));
        if (!context)
            return TransportFault::Memory;
        if (avcodec_parameters_to_context(context.get(), &parameters) < 0)
            return TransportFault::Memory;
        if (parameters.codec_type == AVMEDIA_TYPE_VIDEO
            && (parameters.width < 0 || parameters.height < 0 || parameters.width > kMaxSide
                || parameters.height > kMaxSide))
            return TransportFault::BadStream;
        context->thread_count = threads > 1 ? threads : 1;
        context->thread_type = FF_THREAD_FRAME;
        context->pkt_timebase = m_format->streams[index]->time_base;
        if (avcodec_open2(context.get(), decoder, nullptr) < 0)
            return parameters.codec_type == AVMEDIA_TYPE_VIDEO ? TransportFault::VideoDecode
                                                               : TransportFault::AudioDecode;
        return TransportFault::None;
    }

    TransportItem Stop(TransportFault fault)
    {
        if (m_fault == TransportFault::None)
            m_fault = fault;
        return TransportItem::Fault;
    }

    // One packet read and decoded (or, at the end, the decoders drained).
    TransportFault ReadPacket()
    {
        if (!m_packet)
            m_packet.reset(av_packet_alloc());
        if (!m_packet)
            return TransportFault::Memory;
        const int read = av_read_frame(m_format.get(), m_packet.get());
        if (read == AVERROR_EOF || (read < 0 && AtEnd())) {
            m_ended = true;
            const TransportFault video = Decode(m_videoCodec, nullptr, true);
            const TransportFault audio
                = m_audioCodec ? Decode(m_audioCodec, nullptr, false) : TransportFault::None;
            m_flushed = true;
            return video != TransportFault::None ? video : audio;
        }
        if (read == AVERROR(ENOMEM))
            return TransportFault::Memory;
        if (read < 0)
            return TransportFault::Read;
        CPacketUnref unref(m_packet.get());
        const bool video = m_packet->stream_index == m_video;
        if (!video && m_packet->stream_index != m_audio)
            return TransportFault::None;
        if (video)
            ++m_videoPackets;
        else
            ++m_audioPackets;
        if ((m_packet->flags & AV_PKT_FLAG_CORRUPT) != 0 || m_packet->size <= 0)
            return Damaged(video);
        // After a seek, nothing is decoded before the next key picture.
        if (m_awaitKey && !(video && (m_packet->flags & AV_PKT_FLAG_KEY) != 0))
            return TransportFault::None;
        m_awaitKey = false;
        return Decode(video ? m_videoCodec : m_audioCodec, m_packet.get(), video);
    }

    TransportFault Damaged(bool video)
    {
        int64_t& damaged = video ? m_videoDamaged : m_audioDamaged;
        const int64_t packets = video ? m_videoPackets : m_audioPackets;
        ++damaged;
        if (damaged >= kDamageFloor && damaged * 2 > packets)
            return video ? TransportFault::VideoDecode : TransportFault::AudioDecode;
        return TransportFault::None;
    }

    TransportFault Decode(CCodecContextPtr& codec, const AVPacket* packet, bool video)
    {
        const int sent = avcodec_send_packet(codec.get(), packet);
        if (sent == AVERROR(ENOMEM))
            return TransportFault::Memory;
        if (sent < 0 && sent != AVERROR_EOF) {
            const TransportFault damage = Damaged(video);
            if (damage != TransportFault::None)
                return damage;
        }
        for (;;) {
            CFramePtr frame(av_frame_alloc());
            if (!frame)
                return TransportFault::Memory;
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return TransportFault::None;
            if (received == AVERROR(ENOMEM))
                return TransportFault::Memory;
            if (received < 0) {
                const TransportFault damage = Damaged(video);
                if (damage != TransportFault::None)
                    return damage;
                continue;
            }
            if (video && (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxSide
                    || frame->height > kMaxSide))
                return TransportFault::BadStream;
            if (video && frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
                return TransportFault::Format; // a camera's 8-bit 4:2:0 only
            if (video && m_firstPicture == nullptr) {
                m_firstPicture = av_frame_alloc();
                if (m_firstPicture == nullptr || av_frame_ref(m_firstPicture, frame.get()) < 0)
                    return TransportFault::Memory;
            }
            if (m_frames.size() >= kMaxQueued)
                return TransportFault::BadStream;
            m_frames.push_back(CQueued { std::move(frame), video });
        }
    }

public:
    CTransportDecoder() = default;
    ~CTransportDecoder() { av_frame_free(&m_firstPicture); }
    CTransportDecoder(const CTransportDecoder&) = delete;
    CTransportDecoder& operator=(const CTransportDecoder&) = delete;

private:
    CFormatContextPtr m_format;
    CCodecContextPtr m_videoCodec;
    CCodecContextPtr m_audioCodec;
    CPacketPtr m_packet;
    AVFrame* m_firstPicture { nullptr };
    std::deque<CQueued> m_frames;
    CTransportStreamFacts m_facts;
    int m_video { -1 };
    int m_audio { -1 };
    int64_t m_videoPackets { 0 };
    int64_t m_audioPackets { 0 };
    int64_t m_videoDamaged { 0 };
    int64_t m_audioDamaged { 0 };
    bool m_open { false };
    bool m_ended { false };
    bool m_flushed { false };
    bool m_awaitKey { false };
    TransportFault m_fault { TransportFault::None };
};
