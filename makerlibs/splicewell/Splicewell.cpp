#include "makerlibs/splicewell/Splicewell.h"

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

// What a session keeps of the caller's init record. The source list and
// its segments stay the caller's (they live until DeInit); the encoder
// records are copied, so that the caller may reuse them.
struct CSplicewellSession {
    SplicewellInitParams params;
    std::optional<VideoEncodeParams> video;
    std::optional<Mpeg2VideoParams> mpeg2;
    std::optional<AudioEncodeParams> audio;
    std::atomic<bool> stop { false };
    std::atomic<LONG> lastError { SPLICEWELL_OK };
    std::mutex runLock; // one run at a time per session
};

namespace {

constexpr LONGLONG kNoTimeStamp = 0x7FFFFFFFFFFFFFFFLL;
constexpr AVRational kTicks { 1, 90000 };
constexpr BYTE kVideoStreamId = 0xE0;
constexpr BYTE kMpegAudioStreamId = 0xC0;
constexpr BYTE kPrivateStreamId = 0xBD;
constexpr BYTE kAc3SubStream = 0x80;
constexpr BYTE kLpcmSubStream = 0xA0;
// 10 ms of LPCM per unit keeps a unit well inside one pack.
constexpr int kLpcmUnitSamples = 480;
constexpr int kProgressEveryFrames = 12;
constexpr const char* kEncoderDescription = "Splicewell MPEG software encoder";
constexpr uint8_t kSequenceEnd[] = { 0, 0, 1, 0xB7 }; // the video's sequence end code

struct CAudioFifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using CAudioFifoPtr = std::unique_ptr<AVAudioFifo, CAudioFifoFree>;

// Ends a run with the code GetLastError reports.
struct CRunFailure {
    LONG code;
};

[[noreturn]] void Fail(LONG code) { throw CRunFailure { code }; }

// The MPEG frame rate codes 1 to 8.
constexpr AVRational kFrameRates[] = { { 0, 1 }, { 24000, 1001 }, { 24, 1 }, { 25, 1 }, { 30000, 1001 }, { 30, 1 },
    { 50, 1 }, { 60000, 1001 }, { 60, 1 } };

LONG FrameRateCodeOf(AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    for (LONG code = 1; code < static_cast<LONG>(std::size(kFrameRates)); ++code) {
        if (std::abs(av_q2d(rate) - av_q2d(kFrameRates[code])) < 0.01)
            return code;
    }
    return 0;
}

// The display aspect code of a picture: 2 for 4:3, 3 for 16:9, 4 for
// 2.21:1, 1 for square pixels.
LONG AspectCodeOf(AVRational sampleAspect, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    if (sampleAspect.num <= 0 || sampleAspect.den <= 0)
        sampleAspect = { 1, 1 };
    const double display = av_q2d(sampleAspect) * width / height;
    if (std::abs(display - 4.0 / 3.0) < 0.02)
        return 2;
    if (std::abs(display - 16.0 / 9.0) < 0.02)
        return 3;
    if (std::abs(display - 2.21) < 0.02)
        return 4;
    return 1;
}


int InterruptWhenStopped(void* opaque)
{
    const auto* stop = static_cast<const std::atomic<bool>*>(opaque);
    return stop != nullptr && stop->load() ? 1 : 0;
}

// A movie may lie on disk in pieces: the named file, then "name.000",
// "name.001", ... for as long as they exist. The pieces are read as one
// stream through a reader of our own, so the demuxer never opens a path.
class CSplitReader {
public:
    CSplitReader() = default;
    CSplitReader(const CSplitReader&) = delete;
    CSplitReader& operator=(const CSplitReader&) = delete;
    ~CSplitReader()
    {
        for (const CPart& part : m_parts)
            ::close(part.fd);
    }

    bool Open(const std::string& path, const std::atomic<bool>* stop)
    {
        m_stop = stop;
        for (int index = -1; index < 1000; ++index) {
            std::string name = path;
            if (index >= 0) {
                char suffix[8];
                std::snprintf(suffix, sizeof suffix, ".%03d", index);
                name += suffix;
            }
            const int fd = OpenRegularFileForReading(name.c_str()); // never waits on a FIFO
            if (fd < 0)
                break;
            struct stat status {};
            if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
                ::close(fd);
                break;
            }
            m_parts.push_back(CPart { fd, m_total, static_cast<int64_t>(status.st_size) });
            m_total += status.st_size;
        }
        return !m_parts.empty();
    }

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto& self = *static_cast<CSplitReader*>(opaque);
        if (self.m_stop != nullptr && self.m_stop->load())
            return AVERROR_EXIT;
        int done = 0;
        while (done < size && self.m_position < self.m_total) {
            const CPart& part = self.PartAt(self.m_position);
            const int64_t inPart = self.m_position - part.start;
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, part.size - inPart));
            const ssize_t got = ::pread(part.fd, buffer + done, want, inPart);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // a piece that shrank ends the stream where it ends now
            done += static_cast<int>(got);
            self.m_position += got;
        }
        return done > 0 ? done : AVERROR_EOF;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto& self = *static_cast<CSplitReader*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self.m_total;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self.m_position;
            break;
        case SEEK_END:
            offset += self.m_total;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        self.m_position = offset;
        return offset;
    }

private:
    struct CPart {
        int fd;
        int64_t start;
        int64_t size;
    };
    const CPart& PartAt(int64_t position) const
    {
        const auto after = std::upper_bound(m_parts.begin(), m_parts.end(), position,
            [](int64_t at, const CPart& part) { return at < part.start; });
        return *(after - 1);
    }

    std::vector<CPart> m_parts;
    int64_t m_total { 0 };
    int64_t m_position { 0 };
    const std::atomic<bool>* m_stop { nullptr };
};

struct CAvioFree {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// An opened movie: the demuxer over the pieces. The demuxer goes first
// when it is destroyed, then its reader.
struct CInput {
    std::unique_ptr<CSplitReader> reader;
    std::unique_ptr<AVIOContext, CAvioFree> io;
    CFormatContextPtr format;
    bool read { false }; // packets were taken from it since it was opened

    explicit operator bool() const { return format != nullptr; }
    AVFormatContext* operator->() const { return format.get(); }
};

constexpr int kReadBufferBytes = 64 * 1024;

// Opens a local movie with its stream info read; empty when it cannot.
CInput OpenInput(const std::string& path, const std::atomic<bool>* stop)
{
    InstallFfmpegLog();
    CInput input;
    input.reader = std::make_unique<CSplitReader>();
    if (!input.reader->Open(path, stop))
        return {};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (buffer == nullptr)
        return {};
    input.io.reset(avio_alloc_context(
        buffer, kReadBufferBytes, 0, input.reader.get(), &CSplitReader::Read, nullptr, &CSplitReader::Seek));
    if (!input.io) {
        av_free(buffer);
        return {};
    }
    CFormatContextPtr owner(avformat_alloc_context());
    if (!owner)
        return {};
    owner->pb = input.io.get();
    owner->flags |= AVFMT_FLAG_CUSTOM_IO;
    owner->interrupt_callback.callback = &InterruptWhenStopped;
    owner->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(stop);
    AVFormatContext* format = owner.release(); // the call frees it when it fails
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return {};
    input.format.reset(format);
    if (avformat_find_stream_info(input.format.get(), nullptr) < 0)
        return {};
    return input;
}

CCodecContextPtr OpenDecoder(const AVStream* stream)
{
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;
    CCodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return nullptr;
    codec->pkt_timebase = stream->time_base;
    // Pictures before the first I picture count in the program's numbering.
    codec->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

// The bit rate a sequence header states, in bit/s; 0 when `bytes` holds none.
int64_t SequenceHeaderBitrate(const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; bytes != nullptr && i + 11 <= length; ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xB3)
            continue;
        const uint8_t* header = bytes + i;
        const int64_t value = (static_cast<int64_t>(header[8]) << 10) | (header[9] << 2) | (header[10] >> 6);
        // All ones stands for a variable rate without a figure.
        return value == 0x3FFFF ? 0 : value * 400;
    }
    return 0;
}

// The container seldom tells the video's rate: the first sequence header
// does, in the stream info's extra data or else in the first picture.
int64_t StreamBitrate(CInput& input, int index)
{
    AVFormatContext& format = *input.format;
    const AVCodecParameters& codec = *format.streams[index]->codecpar;
    if (codec.bit_rate > 0)
        return codec.bit_rate;
    if (const int64_t rate = SequenceHeaderBitrate(codec.extradata, static_cast<size_t>(std::max(codec.extradata_size, 0))))
        return rate;
    CPacketPtr packet(av_packet_alloc());
    if (!packet)
        return 0;
    input.read = true;
    if (av_seek_frame(&format, index, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0)
        return 0;
    for (int read = 0; read < 256 && av_read_frame(&format, packet.get()) >= 0; ++read) {
        const CPacketUnref unref { packet.get() };
        if (packet->stream_index == index)
            return SequenceHeaderBitrate(packet->data, static_cast<size_t>(packet->size));
    }
    return 0;
}

bool FillVideoRecord(CInput& input, VideoEncodeParams& video)
{
    AVFormatContext& format = *input.format;
    const int index = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    AVStream* stream = format.streams[index];
    const AVCodecParameters& codec = *stream->codecpar;
    if (codec.codec_id != AV_CODEC_ID_MPEG1VIDEO && codec.codec_id != AV_CODEC_ID_MPEG2VIDEO)
        return false;
    video.width = codec.width;
    video.height = codec.height;
    video.frameRateCode = FrameRateCodeOf(av_guess_frame_rate(&format, stream, nullptr));
    video.bitrate = static_cast<LONG>(std::clamp<int64_t>(StreamBitrate(input, index), 0, 0x7FFFFFFF));
    video.aspectCode = AspectCodeOf(codec.sample_aspect_ratio, codec.width, codec.height);
    if (video.mpeg2 != nullptr) {
        // libavcodec numbers MPEG-2 profiles and levels as the stream does.
        const bool mpeg2 = codec.codec_id == AV_CODEC_ID_MPEG2VIDEO;
        video.mpeg2->isMpeg2 = mpeg2 ? 1 : 0;
        video.mpeg2->profile = mpeg2 && codec.profile > 0 ? codec.profile : 0;
        video.mpeg2->level = mpeg2 && codec.level > 0 ? codec.level : 0;
    }
    return video.width > 0 && video.height > 0;
}

bool FillAudioRecord(const AVFormatContext& format, AudioEncodeParams& audio)
{
    const int index = av_find_best_stream(const_cast<AVFormatContext*>(&format), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        audio.format = AUDIO_NONE;
        return true;
    }
    const AVCodecParameters& codec = *format.streams[index]->codecpar;
    switch (codec.codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
        audio.format = AUDIO_MPEG;
        break;
    case AV_CODEC_ID_AC3:
        audio.format = AUDIO_AC3;
        break;
    case AV_CODEC_ID_PCM_DVD:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S16LE:
        audio.format = AUDIO_LPCM;
        break;
    default:
        return false;
    }
    audio.samplingRate = codec.sample_rate;
    audio.channels = codec.ch_layout.nb_channels;
    audio.bitrate = static_cast<LONG>(std::clamp<int64_t>(codec.bit_rate, 0, 0x7FFFFFFF));
    return true;
}

// The settings one run encodes with, from the records or, where they are
// silent, from the first movie.
struct CVideoSettings {
    int width { 0 };
    int height { 0 };
    AVRational rate { 30000, 1001 };
    bool mpeg2 { true };
    int64_t bitrate { 0 };
    int64_t maxBitrate { 0 };
    int vbvBits { 0 };
    bool vbvControl { true };
    int gopFrames { 15 };
    int bFrames { 2 };
    LONG aspectCode { 2 };
};

struct CAudioSettings {
    LONG format { AUDIO_NONE };
    int rate { 48000 };
    int channels { 2 };
    int64_t bitrate { 0 };
    bool copy { false }; // the movies' coded frames go out as they are
};

// What the start codes of one coded picture's packet tell.
struct CPictureInfo {
    bool picture { false };
    int temporalReference { 0 };
    int type { 0 }; // 1 I, 2 P, 3 B
    bool sequence { false };
    bool gop { false };
    bool closed { false };
    bool brokenLink { false };
    size_t pictureAt { 0 };
    size_t gopAt { 0 };
    size_t sequenceAt { 0 };
};

CPictureInfo ReadPictureInfo(const uint8_t* data, size_t length)
{
    CPictureInfo info;
    for (size_t i = 0; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t code = data[i + 3];
        if (code == 0xB3 && !info.sequence) {
            info.sequence = true;
            info.sequenceAt = i;
        } else if (code == 0xB8 && i + 7 < length) {
            info.gop = true;
            info.gopAt = i;
            info.closed = (data[i + 7] & 0x40) != 0;
            info.brokenLink = (data[i + 7] & 0x20) != 0;
        } else if (CPictureHeader header; code == 0x00 && ParsePictureHeader(data + i, length - i, header)) {
            // The stream parser's own reading, so both number the pictures alike.
            info.picture = true;
            info.pictureAt = i;
            info.temporalReference = header.temporalReference;
            info.type = header.codingType;
            return info;
        }
        i += 2;
    }
    return info;
}

// One coded picture of a movie, in stream order.
struct CCodedPicture {
    CPacketPtr packet;
    CPictureInfo info;
};

// A GOP of a movie as read: its pictures and the display numbers they cover.
struct CGop {
    int64_t index { -1 };
    int64_t first { 0 };  // display number of its first picture
    int64_t length { 0 }; // pictures in display order
    int64_t leading { 0 }; // B pictures shown before its I picture
    bool selfContained { false };
    std::vector<CCodedPicture> pictures; // packets only while copying
    std::vector<uint8_t> sequenceHeader;
};

// A step of a segment's video, done in order: pictures [from, to) encoded
// from their decoded frames, or a GOP's coded pictures copied.
struct CVideoStep {
    bool encode { true };
    int64_t from { 0 };     // copy: also the display number of temporal reference 0
    int64_t to { 0 };
    bool newRun { false };  // the encoder starts a new closed GOP here
    bool started { false };
    int64_t leading { 0 };  // copy: B pictures before the I picture, left out
    std::vector<uint8_t> sequenceHeader; // copy: the one that applies to the GOP
    std::vector<CCodedPicture> pictures;
};

// One StartConvert: each kept segment is either copied in whole GOPs,
// with the pictures around its cuts encoded again, or encoded in full;
// everything goes onto one running video and one running audio stream.
class CEditRun {
public:
    explicit CEditRun(CSplicewellSession& session)
        : m_session(session)
        , m_params(session.params)
    {
    }
    CEditRun(const CEditRun&) = delete;
    CEditRun& operator=(const CEditRun&) = delete;

    void Run();

private:
    CInput Configure(const SplicewellSource& first, const std::string& firstPath);
    CInput OpenSource(const std::string& path) const;
    bool CanCopy(const CInput& input, int videoIndex) const;
    void RunSegment(const SplicewellSource& source, CInput input, const SplicewellSegment& segment, bool copy);

    // Video of the current segment.
    void TakeVideoPacket(AVPacket& packet);
    void EndGop();
    bool DecideGop(CGop& gop);
    void AddEncode(int64_t from, int64_t to);
    void FeedGop(const CGop& gop, const std::vector<CPacketPtr>& packets);
    void SendToDecoder(const AVPacket& packet);
    void ReceiveDecoded();
    void EndDecoderRun();
    void TakeDecodedFrame(const AVFrame& frame);
    void KeepFrame(int64_t display, const AVFrame& frame);
    bool WantsFrame(int64_t display) const;
    void Pump();
    void CopyPictures(CVideoStep& step);
    void EndVideo();

    void OpenVideoEncoder();
    void FinishEncoder();
    void EncodePicture(const AVFrame& picture, int64_t output);
    void DrainVideo();
    void EmitVideo(const uint8_t* data, size_t length, int64_t display);
    void ReleaseHeldVideo(bool last);

    void OpenAudioEncoder();
    void AllocAudioFrame(AVFrame& frame, int samples) const;
    void ProcessAudio(const AVFrame& decoded, double originSeconds);
    void CopyAudio(const AVPacket& packet, double originSeconds);
    void ApplyLevel(AVFrame& frame, int count) const;
    void PlaceAudio(const AVFrame& converted, int64_t start, int count);
    void WriteFifo(uint8_t* const* planes, int offset, int count);
    void WriteSilence(int64_t count);
    void DrainFifo(bool final);
    void EncodeAudioFrame(const AVFrame* frame);

    void Emit(BYTE streamId, BYTE subStreamId, LONGLONG pts, LONGLONG dts, const BYTE* data, int length);
    void Progress();
    void CheckStop() const
    {
        if (m_session.stop.load())
            Fail(SPLICEWELL_E_CANCELLED);
    }
    LONGLONG FrameTicks(int64_t frames) const { return av_rescale_q(frames, av_inv_q(m_video.rate), kTicks); }

    CSplicewellSession& m_session;
    const SplicewellInitParams& m_params;
    CVideoSettings m_video;
    CAudioSettings m_audio;
    LONGLONG m_lead { 0 }; // 90 kHz: one frame, so the first decode time is 0

    // The output's running counts.
    int64_t m_outputFrames { 0 }; // pictures of the segments before this one
    int64_t m_decodeIndex { 0 };  // video units handed out
    std::vector<BYTE> m_held;     // the last video unit, kept back for the sequence end code
    LONGLONG m_heldPts { 0 };
    LONGLONG m_heldDts { 0 };
    bool m_holding { false };

    CCodecContextPtr m_videoEncoder; // while a run of encoded pictures is open
    CFramePtr m_picture;
    CPacketPtr m_packet;
    CSwsContextPtr m_scaler;

    // The segment being read.
    const SplicewellSegment* m_segment { nullptr };
    bool m_copySegment { false };
    std::vector<int64_t> m_chapters;      // frame numbers inside the segment
    CCodecContextPtr m_videoDecoder;
    CFramePtr m_decoded;
    // Pictures go to the decoder tagged with their frame numbers (the
    // program's: display order from the first GOP header, leading B
    // pictures of an open first GOP included), so a picture the decoder
    // cannot give never shifts the ones after it. A copy segment decodes
    // only the GOPs it encodes again, with the GOP before where their
    // leading B pictures need it.
    bool m_decoderRunning { false };      // packets went in since the last flush
    int64_t m_decoderGop { -2 };          // the last GOP fed, when it was fed whole
    int64_t m_fillFrom { 0 };             // frames below this came out, or never will
    int64_t m_fedEnd { 0 };               // one past the highest frame fed
    CFramePtr m_lastDecoded;              // stands in for what the decoder cannot give
    std::vector<CPacketPtr> m_previousPackets; // of the GOP before, for its references
    int64_t m_previousIndex { -2 };
    int64_t m_previousFirst { 0 };
    bool m_awaitGop { false };            // after a seek: nothing counts before a GOP header
    std::optional<double> m_pictureOrigin; // seconds: where frame 0 shows on the movie's clock
    AVRational m_videoTimeBase { 1, 90000 };
    AVRational m_frameTime { 1001, 30000 }; // the movie's frame period
    std::map<int64_t, CFramePtr> m_frames; // decoded, waiting to be encoded
    std::deque<CVideoStep> m_steps;
    int64_t m_decidedUpTo { 0 };          // display numbers below this have a step, or none
    int64_t m_nextEncode { 0 };           // the front encode step's next picture
    int64_t m_segmentFrames { 0 };        // pictures handed out for the segment
    CGop m_gop;
    int64_t m_nextGopFirst { 0 };
    int64_t m_lastCopiedGop { -2 };
    bool m_sawGopHeader { false };
    bool m_videoEnded { false };
    std::vector<uint8_t> m_sequenceHeader; // the movie's latest, with its extensions

    CCodecContextPtr m_audioEncoder; // null for LPCM, which is written as it is
    AVSampleFormat m_audioFormat { AV_SAMPLE_FMT_S16 };
    int m_audioFrameSamples { kLpcmUnitSamples };
    CAudioFifoPtr m_fifo;
    int64_t m_samplesQueued { 0 }; // handed to the encoder, or written as LPCM
    std::vector<BYTE> m_lpcm;
    LONGLONG m_audioEnd { 0 };     // copy: where the last copied frame ends, 90 kHz
    // Made with the FIFO and kept for the run, as the video's picture is.
    CFramePtr m_converted;  // a decoded frame in the output's shape, as large as any so far
    CFramePtr m_audioFrame; // one frame's worth taken from the FIFO
    CFramePtr m_silence;    // one frame of silence
    CPacketPtr m_audioPacket;

    // The segment's audio in samples at the output rate, counted from its in mark.
    CSwrContextPtr m_resampler;
    AVRational m_audioTimeBase { 0, 1 }; // of the movie's audio stream
    int64_t m_segmentStart { 0 };
    int64_t m_segmentLength { 0 };
    int64_t m_written { 0 };
    int64_t m_next { 0 };
    bool m_synced { false };
    double m_offsetSeconds { 0.0 }; // the segment's audio offset
    double m_inSeconds { 0.0 };     // the in mark, in the movie's seconds
    double m_keptSeconds { 0.0 };   // what the segment keeps, in seconds
    float m_level { 1.0f };
};

void CEditRun::Emit(BYTE streamId, BYTE subStreamId, LONGLONG pts, LONGLONG dts, const BYTE* data, int length)
{
    CheckStop();
    if (m_params.unitCallback == nullptr || length <= 0)
        return;
    const SplicewellUnit unit { pts, dts, streamId, subStreamId, data, static_cast<DWORD>(length) };
    if (!m_params.unitCallback(m_params.unitUser, &unit))
        Fail(SPLICEWELL_E_CANCELLED);
}

void CEditRun::Progress()
{
    if (m_params.progressCallback == nullptr)
        return;
    const SplicewellProgress progress {};
    if (!m_params.progressCallback(m_params.progressUser, &progress))
        Fail(SPLICEWELL_E_CANCELLED);
}

// The first movie is opened only when the records leave something open;
// it is handed back for its segments unless probing it read from it.
CInput CEditRun::Configure(const SplicewellSource& first, const std::string& firstPath)
{
    VideoEncodeParams video = m_session.video.value_or(VideoEncodeParams {});
    std::optional<AudioEncodeParams> audio = m_session.audio;
    const bool ownSize = first.keepOriginalSize;
    const auto knownRate = [](LONG code) { return code > 0 && code < static_cast<LONG>(std::size(kFrameRates)); };

    // What the records leave open comes from the first movie.
    CInput input;
    if (!m_session.video || !audio || video.width <= 0 || video.height <= 0 || ownSize || video.frameRateCode <= 0
        || video.aspectCode <= 0) {
        input = OpenSource(firstPath);
        VideoEncodeParams fromFile;
        Mpeg2VideoParams mpeg2FromFile;
        fromFile.mpeg2 = &mpeg2FromFile;
        if (!FillVideoRecord(input, fromFile))
            Fail(SPLICEWELL_E_INVALID_STREAM);
        if (!m_session.video) {
            video = fromFile;
            video.mpeg2 = nullptr;
            m_video.mpeg2 = mpeg2FromFile.isMpeg2 != 0;
        }
        if (video.width <= 0 || video.height <= 0 || ownSize) {
            video.width = fromFile.width;
            video.height = fromFile.height;
        }
        if (!knownRate(video.frameRateCode))
            video.frameRateCode = fromFile.frameRateCode;
        if (video.aspectCode <= 0)
            video.aspectCode = fromFile.aspectCode;
        if (!audio) {
            AudioEncodeParams fromAudio;
            if (!FillAudioRecord(*input.format, fromAudio))
                Fail(SPLICEWELL_E_AUDIO_FORMAT);
            audio = fromAudio;
        }
    }
    if (m_session.video)
        m_video.mpeg2 = m_session.mpeg2.has_value();
    if (!knownRate(video.frameRateCode))
        Fail(SPLICEWELL_E_FORMAT);
    // The encoder works on whole macroblocks of 4:2:0 pictures.
    if (video.width <= 0 || video.height <= 0 || video.width > 4096 || video.height > 4096 || video.width % 2 != 0
        || video.height % 2 != 0)
        Fail(SPLICEWELL_E_FORMAT);

    m_video.width = video.width;
    m_video.height = video.height;
    m_video.rate = kFrameRates[video.frameRateCode];
    m_video.bitrate = video.bitrate > 0 ? video.bitrate : (m_video.mpeg2 ? 6000000 : 1150000);
    m_video.maxBitrate = std::max<int64_t>(video.maxBitrate, 0);
    if (m_video.maxBitrate > 0 && m_video.maxBitrate < m_video.bitrate)
        m_video.maxBitrate = m_video.bitrate;
    const int defaultVbv = m_video.mpeg2 ? 1835008 : 327680;
    m_video.vbvBits = video.vbvBufferSize > 0 && video.vbvBufferSize < (1 << 24) ? video.vbvBufferSize * 8 : defaultVbv;
    m_video.vbvControl = (m_params.flags & SPLICEWELL_FLAG_VBV_CONTROL) != 0;
    m_video.gopFrames = video.maxGopFrames > 0 ? std::min<int>(video.maxGopFrames, 300) : 15;
    m_video.bFrames = video.ipDistance > 0 ? std::clamp<int>(video.ipDistance - 1, 0, 4) : 2;
    m_video.aspectCode = video.aspectCode;
    m_lead = FrameTicks(1);

    if (audio && audio->format != AUDIO_NONE) {
        if (audio->format != AUDIO_MPEG && audio->format != AUDIO_AC3 && audio->format != AUDIO_LPCM)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        m_audio.format = audio->format;
        m_audio.rate = audio->samplingRate > 0 ? audio->samplingRate : 48000;
        m_audio.channels = audio->channels > 0 ? audio->channels : 2;
        m_audio.bitrate = audio->bitrate > 0 ? audio->bitrate : (audio->format == AUDIO_AC3 ? 192000 : 224000);
        if (m_audio.rate > 192000 || m_audio.channels > 8)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        // Coded audio is copied unless it is to be encoded again; LPCM
        // always goes through the sample path, which keeps it as it is.
        m_audio.copy = (m_params.flags & SPLICEWELL_FLAG_REENCODE_AUDIO) == 0 && m_audio.format != AUDIO_LPCM;
    }
    return input.read ? CInput {} : std::move(input);
}

// Opens one of the movies; a run that cannot do so fails.
CInput CEditRun::OpenSource(const std::string& path) const
{
    CInput input = OpenInput(path, &m_session.stop);
    if (!input) {
        CheckStop();
        Fail(SPLICEWELL_E_IO);
    }
    return input;
}

void CEditRun::OpenVideoEncoder()
{
    const AVCodec* encoder = avcodec_find_encoder(m_video.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
    if (encoder == nullptr)
        Fail(SPLICEWELL_E_ENCODE);
    m_videoEncoder.reset(avcodec_alloc_context3(encoder));
    if (!m_picture)
        m_picture.reset(av_frame_alloc());
    if (!m_packet)
        m_packet.reset(av_packet_alloc());
    if (!m_videoEncoder || !m_picture || !m_packet)
        Fail(SPLICEWELL_E_MEMORY);
    AVCodecContext& codec = *m_videoEncoder;
    codec.width = m_video.width;
    codec.height = m_video.height;
    codec.pix_fmt = AV_PIX_FMT_YUV420P;
    codec.framerate = m_video.rate;
    codec.time_base = av_inv_q(m_video.rate);
    codec.bit_rate = m_video.bitrate;
    // Under VBV control the encoder keeps to the buffer and the peak rate;
    // without it only to the mean rate.
    if (m_video.vbvControl && m_video.maxBitrate > 0) {
        codec.rc_buffer_size = m_video.vbvBits;
        codec.rc_max_rate = m_video.maxBitrate;
    }
    codec.gop_size = m_video.gopFrames;
    codec.max_b_frames = m_video.bFrames;
    // Every GOP closed, so that a run of encoded pictures needs nothing before it.
    codec.flags |= AV_CODEC_FLAG_CLOSED_GOP;
    AVRational display { 4, 3 };
    if (m_video.aspectCode == 3)
        display = { 16, 9 };
    else if (m_video.aspectCode == 4)
        display = { 221, 100 };
    if (m_video.aspectCode == 1)
        codec.sample_aspect_ratio = { 1, 1 };
    else
        av_reduce(&codec.sample_aspect_ratio.num, &codec.sample_aspect_ratio.den,
            static_cast<int64_t>(display.num) * m_video.height, static_cast<int64_t>(display.den) * m_video.width,
            255);

    // Scene-change pictures would break the closed GOP pattern.
    CDictionaryOwner options;
    av_dict_set(&options.dictionary, "sc_threshold", "1000000000", 0);
    if (avcodec_open2(&codec, encoder, &options.dictionary) < 0)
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

void CEditRun::OpenAudioEncoder()
{
    if (m_audio.format == AUDIO_NONE || m_audio.copy)
        return;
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
        codec.sample_fmt = encoder->sample_fmts[0];
        codec.sample_rate = m_audio.rate;
        av_channel_layout_default(&codec.ch_layout, m_audio.channels);
        codec.bit_rate = m_audio.bitrate;
        codec.time_base = { 1, m_audio.rate };
        if (avcodec_open2(&codec, encoder, nullptr) < 0)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        m_audioFormat = codec.sample_fmt;
        m_audioFrameSamples = codec.frame_size > 0 ? codec.frame_size : 1152;
        m_audioPacket.reset(av_packet_alloc());
        if (!m_audioPacket)
            Fail(SPLICEWELL_E_MEMORY);
    }
    m_fifo.reset(av_audio_fifo_alloc(m_audioFormat, m_audio.channels, m_audioFrameSamples * 4));
    m_converted.reset(av_frame_alloc());
    m_audioFrame.reset(av_frame_alloc());
    m_silence.reset(av_frame_alloc());
    if (!m_fifo || !m_converted || !m_audioFrame || !m_silence)
        Fail(SPLICEWELL_E_MEMORY);
    AllocAudioFrame(*m_audioFrame, m_audioFrameSamples);
    AllocAudioFrame(*m_silence, m_audioFrameSamples);
    av_samples_set_silence(m_silence->extended_data, 0, m_audioFrameSamples, m_audio.channels, m_audioFormat);
}

// Gives `frame` a buffer of `samples` samples in the output's shape.
void CEditRun::AllocAudioFrame(AVFrame& frame, int samples) const
{
    av_frame_unref(&frame);
    frame.format = m_audioFormat;
    frame.sample_rate = m_audio.rate;
    av_channel_layout_default(&frame.ch_layout, m_audio.channels);
    frame.nb_samples = samples;
    if (av_frame_get_buffer(&frame, 0) < 0)
        Fail(SPLICEWELL_E_MEMORY);
}

// A segment's GOPs are copied only where they match the output's
// stream: the same coding, picture size, frame rate and aspect.
bool CEditRun::CanCopy(const CInput& input, int videoIndex) const
{
    const AVStream* stream = input->streams[videoIndex];
    const AVCodecParameters& codec = *stream->codecpar;
    const AVCodecID wanted = m_video.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
    if (codec.codec_id != wanted || codec.width != m_video.width || codec.height != m_video.height)
        return false;
    if (FrameRateCodeOf(av_guess_frame_rate(input.format.get(), const_cast<AVStream*>(stream), nullptr))
        != FrameRateCodeOf(m_video.rate))
        return false;
    return AspectCodeOf(codec.sample_aspect_ratio, codec.width, codec.height) == m_video.aspectCode;
}

void CEditRun::Run()
{
    const SplicewellSource* first = m_params.sources;
    while (first != nullptr && (first->keepsNothing || first->segments == nullptr))
        first = first->next;
    if (first == nullptr)
        Fail(SPLICEWELL_E_PARAMETER);
    const std::string firstPath = LocalMediaPath(first->fileName.c_str());
    if (firstPath.empty())
        Fail(SPLICEWELL_E_IO);
    CInput firstInput = Configure(*first, firstPath);
    OpenAudioEncoder();

    for (SplicewellSource* source = m_params.sources; source != nullptr; source = source->next) {
        if (source->keepsNothing)
            continue;
        const std::string path = LocalMediaPath(source->fileName.c_str());
        if (path.empty())
            Fail(SPLICEWELL_E_IO);
        // A movie opened for a look at it serves its first segment; each
        // later segment reads it again from the start.
        CInput input = source == first ? std::move(firstInput) : CInput {};
        bool copy = false;
        for (const SplicewellSegment* segment = source->segments; segment != nullptr; segment = segment->next)
            copy = copy || segment->kind == SPLICEWELL_SEGMENT_COPY;
        if (copy) {
            if (!input)
                input = OpenSource(path);
            const int videoIndex = av_find_best_stream(input.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (videoIndex < 0)
                Fail(SPLICEWELL_E_INVALID_STREAM);
            copy = CanCopy(input, videoIndex);
        }
        // The engine shows a movie encoded in full as such.
        std::atomic_ref<LONG>(source->fullEncode).store(copy ? 0 : 1);
        for (const SplicewellSegment* segment = source->segments; segment != nullptr; segment = segment->next) {
            CheckStop();
            if (segment->inFrame < 0 || segment->outFrame < segment->inFrame)
                Fail(SPLICEWELL_E_PARAMETER);
            if (segment->outFrame > segment->inFrame)
                RunSegment(*source, input ? std::move(input) : OpenSource(path), *segment,
                    copy && segment->kind == SPLICEWELL_SEGMENT_COPY);
            Progress();
        }
    }

    CheckStop();
    ReleaseHeldVideo(true);
    if (m_fifo) {
        DrainFifo(true);
        if (m_audioEncoder)
            EncodeAudioFrame(nullptr);
    }
    if (m_params.unitCallback != nullptr && !m_params.unitCallback(m_params.unitUser, nullptr))
        Fail(SPLICEWELL_E_CANCELLED);
}

void CEditRun::RunSegment(const SplicewellSource& source, CInput input, const SplicewellSegment& segment, bool copy)
{
    AVFormatContext* format = input.format.get();
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        Fail(SPLICEWELL_E_INVALID_STREAM);
    const int audioIndex = m_audio.format != AUDIO_NONE
        ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0)
        : -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream* videoStream = format->streams[videoIndex];
    m_videoDecoder = OpenDecoder(videoStream);
    if (!m_videoDecoder)
        Fail(SPLICEWELL_E_INVALID_STREAM);
    CCodecContextPtr audioDecoder;
    if (audioIndex >= 0) {
        const AVCodecParameters& codec = *format->streams[audioIndex]->codecpar;
        m_audioTimeBase = format->streams[audioIndex]->time_base;
        if (m_audio.copy) {
            // Copied frames must already be what the output carries.
            const AVCodecID wanted = m_audio.format == AUDIO_AC3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2;
            if (codec.codec_id != wanted || codec.sample_rate != m_audio.rate
                || codec.ch_layout.nb_channels != m_audio.channels)
                Fail(SPLICEWELL_E_AUDIO_FORMAT);
        } else {
            audioDecoder = OpenDecoder(format->streams[audioIndex]);
            if (!audioDecoder)
                Fail(SPLICEWELL_E_AUDIO_FORMAT);
        }
    }

    const AVRational sourceRate = av_guess_frame_rate(format, const_cast<AVStream*>(videoStream), nullptr);
    if (sourceRate.num <= 0 || sourceRate.den <= 0)
        Fail(SPLICEWELL_E_INVALID_STREAM);
    const AVRational frameTime = av_inv_q(sourceRate);
    const auto samplesAt = [&](int64_t frame) {
        return av_rescale_q(frame, frameTime, AVRational { 1, m_audio.rate });
    };

    // The segment's state.
    m_segment = &segment;
    m_copySegment = copy;
    m_decoded.reset(av_frame_alloc());
    CPacketPtr packet(av_packet_alloc());
    if (!m_decoded || !packet)
        Fail(SPLICEWELL_E_MEMORY);
    m_videoTimeBase = videoStream->time_base;
    m_frameTime = frameTime;
    m_pictureOrigin.reset();
    m_decoderRunning = false;
    m_decoderGop = -2;
    m_lastDecoded.reset();
    m_previousPackets.clear();
    m_previousIndex = -2;
    m_previousFirst = 0;
    m_nextGopFirst = 0;
    m_awaitGop = false;
    // A late segment starts at the GOP its in frame decodes from, as the
    // caller's seek index gives it; the frame numbers go on from there.
    if (segment.seekOffset > 0 && segment.seekFrame >= 0 && segment.seekFrame <= segment.inFrame) {
        if (av_seek_frame(format, -1, segment.seekOffset, AVSEEK_FLAG_BYTE) >= 0) {
            m_nextGopFirst = segment.seekFrame;
            m_awaitGop = true;
        } else if (av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) < 0) {
            Fail(SPLICEWELL_E_IO);
        }
    }
    m_fillFrom = m_nextGopFirst;
    m_fedEnd = m_nextGopFirst;
    m_frames.clear();
    m_steps.clear();
    m_decidedUpTo = segment.inFrame;
    m_nextEncode = segment.inFrame;
    m_segmentFrames = 0;
    m_gop = CGop {};
    m_lastCopiedGop = -2;
    m_sawGopHeader = false;
    m_videoEnded = false;
    m_sequenceHeader.clear();
    m_segmentStart = samplesAt(segment.inFrame);
    m_segmentLength = samplesAt(segment.outFrame) - m_segmentStart;
    m_written = 0;
    m_next = 0;
    m_synced = false;
    m_resampler.reset();
    m_offsetSeconds = static_cast<double>(segment.audioOffset) / 90000.0;
    m_inSeconds = static_cast<double>(segment.inFrame) * av_q2d(frameTime);
    m_keptSeconds = static_cast<double>(segment.outFrame - segment.inFrame) * av_q2d(frameTime);
    m_level = segment.audioLevel != nullptr && std::isfinite(*segment.audioLevel)
        ? std::clamp(*segment.audioLevel, 0.0f, 16.0f)
        : 1.0f;

    // Chapters become frame numbers from the in mark's time stamp; a GOP
    // starts at each, so the writer can put it on a VOBU start.
    m_chapters.clear();
    const double sourceTicks = 90000.0 * av_q2d(frameTime);
    for (const SplicewellChapter* chapter = source.chapters; chapter != nullptr; chapter = chapter->next) {
        const int64_t frame = chapter->frame >= 0 ? chapter->frame
            : segment.inFrame + std::llround(static_cast<double>(chapter->timeStamp - segment.startTimeStamp) / sourceTicks);
        if (frame > segment.inFrame && frame < segment.outFrame)
            m_chapters.push_back(frame);
    }
    std::sort(m_chapters.begin(), m_chapters.end());

    // Without a copy every picture is encoded: the steps are known now.
    if (!copy) {
        AddEncode(segment.inFrame, segment.outFrame);
        m_decidedUpTo = segment.outFrame;
    }

    std::optional<double> origin; // seconds: the movie's first picture's time
    std::deque<CFramePtr> early;  // decoded audio before the first picture
    std::deque<CPacketPtr> earlyPackets; // copied audio before it
    const auto takeOrigin = [&](double seconds) {
        if (origin)
            return;
        origin = seconds;
        for (const CFramePtr& waiting : early)
            ProcessAudio(*waiting, *origin);
        early.clear();
        for (const CPacketPtr& waiting : earlyPackets)
            CopyAudio(*waiting, *origin);
        earlyPackets.clear();
    };
    const auto drainAudio = [&] {
        while (avcodec_receive_frame(audioDecoder.get(), m_decoded.get()) >= 0) {
            const CFrameUnref unref { m_decoded.get() };
            if (origin) {
                ProcessAudio(*m_decoded, *origin);
                continue;
            }
            CFramePtr copyOf(av_frame_clone(m_decoded.get()));
            if (!copyOf)
                Fail(SPLICEWELL_E_MEMORY);
            early.push_back(std::move(copyOf));
        }
    };
    const auto audioDone = [&] {
        if (audioIndex < 0)
            return true;
        if (m_audio.copy)
            return origin && m_next >= std::llround(m_keptSeconds * m_audio.rate) && m_synced;
        return origin && m_next >= m_segmentLength && m_synced;
    };

    while (!m_videoEnded || !audioDone()) {
        CheckStop();
        const int read = av_read_frame(format, packet.get());
        if (read < 0)
            break; // the end of the file, or a read error: what came so far is the movie
        const CPacketUnref unref { packet.get() };
        if (packet->stream_index == videoIndex && !m_videoEnded) {
            TakeVideoPacket(*packet);
            if (!origin && m_pictureOrigin)
                takeOrigin(*m_pictureOrigin);
        } else if (packet->stream_index == audioIndex && !audioDone()) {
            if (m_audio.copy) {
                if (origin) {
                    CopyAudio(*packet, *origin);
                } else {
                    CPacketPtr held(av_packet_clone(packet.get()));
                    if (!held)
                        Fail(SPLICEWELL_E_MEMORY);
                    earlyPackets.push_back(std::move(held));
                }
            } else if (avcodec_send_packet(audioDecoder.get(), packet.get()) >= 0) {
                drainAudio(); // a damaged packet is skipped, as players do
            }
        }
    }
    CheckStop();
    if (!m_videoEnded)
        EndVideo();
    if (!origin)
        takeOrigin(m_pictureOrigin.value_or(0.0));
    if (audioDecoder && !audioDone()) {
        avcodec_send_packet(audioDecoder.get(), nullptr);
        drainAudio();
    }
    m_outputFrames += m_segmentFrames;
    m_videoDecoder.reset();
    m_frames.clear();
    m_lastDecoded.reset();
    m_previousPackets.clear();
    if (!m_fifo)
        return;
    // A movie shorter than its segment keeps audio only as long as its pictures.
    m_segmentLength = samplesAt(segment.inFrame + m_segmentFrames) - m_segmentStart;
    if (m_written < m_segmentLength)
        WriteSilence(m_segmentLength - m_written);
}

void CEditRun::TakeVideoPacket(AVPacket& packet)
{
    CPictureInfo info = ReadPictureInfo(packet.data, static_cast<size_t>(std::max(packet.size, 0)));
    if (m_awaitGop) {
        // A read from a seek begins inside the pack before the GOP's
        // headers: what comes before them belongs to pictures not counted.
        if (!info.gop && !info.sequence)
            return;
        const size_t start = info.sequence ? std::min(info.sequenceAt, info.gop ? info.gopAt : info.sequenceAt)
                                           : info.gopAt;
        packet.data += start;
        packet.size -= static_cast<int>(start);
        info = ReadPictureInfo(packet.data, static_cast<size_t>(packet.size));
        m_awaitGop = false;
    }
    const bool startsGop =
        info.gop || (!m_sawGopHeader && (info.sequence || (info.picture && info.type == 1)));
    m_sawGopHeader = m_sawGopHeader || info.gop;
    if (startsGop && !m_gop.pictures.empty()) {
        EndGop();
        if (m_videoEnded)
            return;
    }
    if (startsGop || m_gop.index < 0) {
        m_gop.index += 1;
        m_gop.first = m_nextGopFirst;
        // A GOP from the out point on is not needed, nor what follows it.
        if (m_gop.first >= m_segment->outFrame) {
            EndVideo();
            return;
        }
    }
    if (info.sequence) {
        const size_t end = info.gop ? info.gopAt : (info.picture ? info.pictureAt : static_cast<size_t>(packet.size));
        if (end > info.sequenceAt)
            m_sequenceHeader.assign(packet.data + info.sequenceAt, packet.data + end);
    }
    if (m_gop.pictures.empty())
        m_gop.sequenceHeader = m_sequenceHeader;
    if (!info.picture)
        return;
    // The picture's frame number travels through the decoder as its time.
    const int64_t display = m_gop.first + info.temporalReference;
    if (!m_pictureOrigin && packet.pts != AV_NOPTS_VALUE)
        m_pictureOrigin = packet.pts * av_q2d(m_videoTimeBase) - static_cast<double>(display) * av_q2d(m_frameTime);
    packet.pts = display;
    packet.dts = AV_NOPTS_VALUE;
    CCodedPicture picture;
    picture.info = info;
    if (m_copySegment) {
        picture.packet.reset(av_packet_clone(&packet));
        if (!picture.packet)
            Fail(SPLICEWELL_E_MEMORY);
    }
    m_gop.pictures.push_back(std::move(picture));

    if (!m_copySegment) {
        SendToDecoder(packet);
        m_fedEnd = std::max(m_fedEnd, display + 1);
        Pump();
        if (m_steps.empty()) {
            FinishEncoder();
            m_videoEnded = true;
        }
    }
}

// The GOP read so far is complete: what it covers is now known.
void CEditRun::EndGop()
{
    CGop gop = std::move(m_gop);
    m_gop = CGop {};
    m_gop.index = gop.index;
    int64_t lastReference = -1;
    int iReference = -1;
    for (const CCodedPicture& picture : gop.pictures) {
        lastReference = std::max<int64_t>(lastReference, picture.info.temporalReference);
        if (iReference < 0 && picture.info.type == 1)
            iReference = picture.info.temporalReference;
    }
    // As the stream parser counts: the coded pictures, or one past the
    // highest temporal reference when that is more.
    gop.length = std::max<int64_t>(lastReference + 1, static_cast<int64_t>(gop.pictures.size()));
    gop.leading = 0;
    for (const CCodedPicture& picture : gop.pictures) {
        if (picture.info.type == 3 && picture.info.temporalReference < iReference)
            ++gop.leading;
    }
    const CPictureInfo& head = gop.pictures.front().info;
    gop.selfContained = iReference >= 0 && ((head.closed && !head.brokenLink) || gop.leading == 0);
    m_nextGopFirst = gop.first + gop.length;
    if (!m_copySegment) {
        m_previousIndex = gop.index;
        return;
    }
    std::vector<CPacketPtr> packets;
    packets.reserve(gop.pictures.size());
    for (const CCodedPicture& picture : gop.pictures) {
        packets.emplace_back(av_packet_clone(picture.packet.get()));
        if (!packets.back())
            Fail(SPLICEWELL_E_MEMORY);
    }
    if (DecideGop(gop))
        FeedGop(gop, packets);
    else
        EndDecoderRun(); // a copied GOP is never decoded
    m_previousPackets = std::move(packets);
    m_previousIndex = gop.index;
    m_previousFirst = gop.first;
    Pump();
    if (m_decidedUpTo >= m_segment->outFrame && !m_videoEnded)
        EndVideo();
}

// Whole GOPs inside the segment are copied; the pictures of a GOP a cut
// or a chapter falls into are encoded again. An open GOP whose previous
// GOP is not copied with it loses its leading B pictures to the encoder
// and is copied as a closed GOP from its I picture on. True when some of
// the GOP's pictures are to be encoded, so that it must be decoded.
bool CEditRun::DecideGop(CGop& gop)
{
    const SplicewellSegment& segment = *m_segment;
    const int64_t from = gop.first;
    const int64_t to = gop.first + gop.length;
    m_decidedUpTo = std::max(m_decidedUpTo, to);
    const int64_t keptFrom = std::max<int64_t>(from, segment.inFrame);
    const int64_t keptTo = std::min<int64_t>(to, segment.outFrame);
    if (keptFrom >= keptTo) {
        m_frames.erase(m_frames.lower_bound(from), m_frames.lower_bound(to));
        return false;
    }
    const bool chapterInside = std::any_of(
        m_chapters.begin(), m_chapters.end(), [&](int64_t chapter) { return chapter > from && chapter < to; });
    const bool whole = from >= segment.inFrame && to <= segment.outFrame && !chapterInside;
    const bool unbroken = gop.selfContained || m_lastCopiedGop == gop.index - 1;
    const bool consistent = static_cast<int64_t>(gop.pictures.size()) == gop.length && gop.pictures.front().info.type == 1;
    if (!whole || !consistent || (!unbroken && gop.leading >= gop.length)) {
        AddEncode(keptFrom, keptTo);
        return true;
    }
    CVideoStep copy;
    copy.encode = false;
    copy.from = from;
    copy.to = to;
    copy.sequenceHeader = gop.sequenceHeader;
    if (!unbroken) {
        AddEncode(from, from + gop.leading);
        copy.leading = gop.leading;
    }
    copy.pictures = std::move(gop.pictures);
    m_frames.erase(m_frames.lower_bound(from + copy.leading), m_frames.lower_bound(to));
    m_steps.push_back(std::move(copy));
    m_lastCopiedGop = gop.index;
    return !unbroken;
}

// Pictures [from, to) to encode; a new run of the encoder starts at the
// segment's first picture and at each chapter.
void CEditRun::AddEncode(int64_t from, int64_t to)
{
    while (from < to) {
        int64_t end = to;
        for (const int64_t chapter : m_chapters) {
            if (chapter > from && chapter < end)
                end = chapter;
        }
        const bool newRun = from == m_segment->inFrame
            || std::find(m_chapters.begin(), m_chapters.end(), from) != m_chapters.end();
        if (!newRun && !m_steps.empty() && m_steps.back().encode && m_steps.back().to == from) {
            m_steps.back().to = end;
        } else {
            CVideoStep step;
            step.from = from;
            step.to = end;
            step.newRun = newRun;
            m_steps.push_back(std::move(step));
        }
        from = end;
    }
}

// Decodes a GOP of a copy segment. Unless the decoder has just had the GOP
// before, it starts afresh, and an open GOP first gets the GOP before for
// the references its leading B pictures are predicted from.
void CEditRun::FeedGop(const CGop& gop, const std::vector<CPacketPtr>& packets)
{
    if (m_decoderGop != gop.index - 1 || !m_decoderRunning) {
        EndDecoderRun();
        m_fillFrom = gop.first;
        if (!gop.selfContained && m_previousIndex == gop.index - 1 && !m_previousPackets.empty()) {
            m_fillFrom = m_previousFirst;
            for (const CPacketPtr& packet : m_previousPackets)
                SendToDecoder(*packet);
        }
    }
    for (const CPacketPtr& packet : packets)
        SendToDecoder(*packet);
    m_decoderGop = gop.index;
    m_fedEnd = std::max(m_fedEnd, gop.first + gop.length);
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

void CEditRun::CopyPictures(CVideoStep& step)
{
    bool first = true;
    std::vector<uint8_t> bytes;
    for (CCodedPicture& picture : step.pictures) {
        const CPictureInfo& info = picture.info;
        if (info.type == 3 && info.temporalReference < static_cast<int>(step.leading) && step.leading > 0)
            continue; // its pictures were encoded instead
        const AVPacket& packet = *picture.packet;
        bytes.clear();
        // Every copied GOP opens with its sequence header, since encoded
        // pictures or another movie may come before it.
        if (first && !info.sequence)
            bytes.insert(bytes.end(), step.sequenceHeader.begin(), step.sequenceHeader.end());
        const size_t headerBytes = bytes.size();
        bytes.insert(bytes.end(), packet.data, packet.data + packet.size);
        // A sequence end inside the title would end the stream for a player.
        if (bytes.size() >= headerBytes + 4 && std::equal(bytes.end() - 4, bytes.end(), kSequenceEnd))
            bytes.resize(bytes.size() - 4);
        if (step.leading > 0) {
            // Without its leading pictures the GOP is closed and numbered from its I picture.
            const int reference = info.temporalReference - static_cast<int>(step.leading);
            uint8_t* header = bytes.data() + headerBytes + info.pictureAt;
            header[4] = static_cast<uint8_t>(reference >> 2);
            header[5] = static_cast<uint8_t>((header[5] & 0x3F) | ((reference & 3) << 6));
            if (first && info.gop) {
                uint8_t& flags = bytes[headerBytes + info.gopAt + 7];
                flags = static_cast<uint8_t>((flags | 0x40) & ~0x20);
            }
        }
        first = false;
        const int64_t display = step.from + info.temporalReference;
        EmitVideo(bytes.data(), bytes.size(), m_outputFrames + display - m_segment->inFrame);
        ++m_segmentFrames;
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

// Converts a decoded audio frame to the output's shape and places it on the
// segment's sample line by its time stamp.
void CEditRun::ProcessAudio(const AVFrame& decoded, double originSeconds)
{
    if (!m_resampler) {
        m_resampler = MakeResampler(decoded, 1, m_audio.channels, m_audioFormat, m_audio.rate);
        if (!m_resampler)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
    }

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
        const double seconds = decoded.best_effort_timestamp * av_q2d(m_audioTimeBase) - originSeconds + m_offsetSeconds;
        const int64_t at = std::llround(seconds * m_audio.rate) - m_segmentStart;
        if (!m_synced || std::llabs(at - m_next) > m_audioFrameSamples)
            m_next = at;
    } else if (!m_synced) {
        m_next = std::llround(m_offsetSeconds * m_audio.rate) - m_segmentStart;
    }
    m_synced = true;
    if (m_level != 1.0f)
        ApplyLevel(converted, produced);
    PlaceAudio(converted, m_next, produced);
    m_next += produced;
}

// The segment's audio level, as a gain on the converted samples.
void CEditRun::ApplyLevel(AVFrame& frame, int count) const
{
    const bool planar = av_sample_fmt_is_planar(m_audioFormat) != 0;
    const int planes = planar ? m_audio.channels : 1;
    const size_t values = static_cast<size_t>(count) * static_cast<size_t>(planar ? 1 : m_audio.channels);
    const double gain = m_level;
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t* data = frame.extended_data[plane];
        switch (av_get_packed_sample_fmt(m_audioFormat)) {
        case AV_SAMPLE_FMT_S16: {
            auto* samples = reinterpret_cast<int16_t*>(data);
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
    if (packet.pts == AV_NOPTS_VALUE || m_audioTimeBase.num <= 0 || m_audioTimeBase.den <= 0 || packet.size <= 0)
        return;
    const double duration = packet.duration > 0 ? packet.duration * av_q2d(m_audioTimeBase)
                                                : (m_audio.format == AUDIO_AC3 ? 1536.0 : 1152.0) / m_audio.rate;
    const double at = packet.pts * av_q2d(m_audioTimeBase) - originSeconds + m_offsetSeconds - m_inSeconds;
    m_synced = true;
    m_next = std::max<int64_t>(m_next, std::llround(at * m_audio.rate));
    if (at < -duration / 2 || at + duration / 2 > m_keptSeconds)
        return;
    LONGLONG pts = m_lead + FrameTicks(m_outputFrames) + std::llround(at * 90000.0);
    pts = std::max(pts, m_audioEnd);
    m_audioEnd = pts + std::llround(duration * 90000.0);
    const bool ac3 = m_audio.format == AUDIO_AC3;
    Emit(ac3 ? kPrivateStreamId : kMpegAudioStreamId, ac3 ? kAc3SubStream : 0, pts, pts, packet.data, packet.size);
}

void CEditRun::PlaceAudio(const AVFrame& converted, int64_t start, int count)
{
    int64_t from = std::max(start, m_written);
    const int64_t to = std::min(start + count, m_segmentLength);
    if (from >= to)
        return;
    if (start > m_written)
        WriteSilence(start - m_written);
    from = std::max(start, m_written);
    WriteFifo(converted.extended_data, static_cast<int>(from - start), static_cast<int>(to - from));
}

void CEditRun::WriteFifo(uint8_t* const* planes, int offset, int count)
{
    const bool planar = av_sample_fmt_is_planar(m_audioFormat) != 0;
    const int sampleBytes = av_get_bytes_per_sample(m_audioFormat) * (planar ? 1 : m_audio.channels);
    const int planeCount = planar ? m_audio.channels : 1;
    std::vector<uint8_t*> shifted(static_cast<size_t>(planeCount));
    for (int plane = 0; plane < planeCount; ++plane)
        shifted[static_cast<size_t>(plane)] = planes[plane] + static_cast<ptrdiff_t>(offset) * sampleBytes;
    if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(shifted.data()), count) < count)
        Fail(SPLICEWELL_E_MEMORY);
    m_written += count;
    DrainFifo(false);
}

void CEditRun::WriteSilence(int64_t count)
{
    while (count > 0) {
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
        if (taken < m_audioFrameSamples)
            av_samples_set_silence(frame->extended_data, taken, m_audioFrameSamples - taken, m_audio.channels,
                m_audioFormat);
        frame->pts = m_samplesQueued;
        m_samplesQueued += m_audioFrameSamples;
        if (m_audioEncoder) {
            EncodeAudioFrame(frame);
            continue;
        }
        // LPCM goes out as big-endian 16-bit samples, as DVD carries them.
        const size_t bytes = static_cast<size_t>(m_audioFrameSamples) * static_cast<size_t>(m_audio.channels) * 2;
        m_lpcm.assign(frame->data[0], frame->data[0] + bytes);
        for (size_t i = 0; i + 1 < bytes; i += 2)
            std::swap(m_lpcm[i], m_lpcm[i + 1]);
        const LONGLONG pts = m_lead + av_rescale_q(frame->pts, AVRational { 1, m_audio.rate }, kTicks);
        Emit(kPrivateStreamId, kLpcmSubStream, pts, pts, m_lpcm.data(), static_cast<int>(bytes));
    }
}

void CEditRun::EncodeAudioFrame(const AVFrame* frame)
{
    if (avcodec_send_frame(m_audioEncoder.get(), frame) < 0)
        Fail(SPLICEWELL_E_ENCODE);
    AVPacket* packet = m_audioPacket.get();
    const bool ac3 = m_audio.format == AUDIO_AC3;
    for (;;) {
        const int received = avcodec_receive_packet(m_audioEncoder.get(), packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            Fail(SPLICEWELL_E_ENCODE);
        const CPacketUnref unref { packet };
        const LONGLONG pts = packet->pts == AV_NOPTS_VALUE
            ? kNoTimeStamp
            : m_lead + av_rescale_q(packet->pts, m_audioEncoder->time_base, kTicks);
        Emit(ac3 ? kPrivateStreamId : kMpegAudioStreamId, ac3 ? kAc3SubStream : 0, pts, pts, packet->data,
            packet->size);
    }
}

// The live sessions, so that a handle is known from any other pointer; a
// call keeps the session it found alive until it returns.
CHandleTable<CSplicewellSession>& Sessions()
{
    static CHandleTable<CSplicewellSession> table;
    return table;
}

std::shared_ptr<CSplicewellSession> FindSession(HSPLICEWELL handle) { return Sessions().Find(handle); }

} // namespace

LONG Splicewell_GetEncoderCount(LONG kind) { return kind == SPLICEWELL_ENCODER_SOFTWARE ? 1 : 0; }

BOOL Splicewell_GetEncoderDescription(LONG kind, LONG index, char* description)
{
    if (description == nullptr || kind != SPLICEWELL_ENCODER_SOFTWARE || index != 0)
        return FALSE;
    std::memset(description, 0, kSplicewellDescriptionBytes);
    std::strncpy(description, kEncoderDescription, kSplicewellDescriptionBytes - 1);
    return TRUE;
}

BOOL Splicewell_GetMpegVideoInfo(LONG, const char16_t* fileName, VideoEncodeParams* video)
{
    if (video == nullptr)
        return FALSE;
    try {
        const std::string path = LocalMediaPath(fileName);
        if (path.empty())
            return FALSE;
        CInput input = OpenInput(path, nullptr);
        return input && FillVideoRecord(input, *video) ? TRUE : FALSE;
    } catch (const std::exception&) {
        return FALSE;
    }
}

HSPLICEWELL Splicewell_Init(SplicewellInitParams* params)
{
    if (params == nullptr)
        return nullptr;
    // One software encoder serves every encoder library the record may name.
    const auto knownEncoder = [](const char16_t* name) {
        if (name == nullptr)
            return true;
        const std::u16string_view given(name);
        return given == kSplicewellEncoderPressa || given == kSplicewellEncoderPressa2
            || given == kSplicewellEncoderPressa3;
    };
    if (params->sources == nullptr || !knownEncoder(params->encoderLibrary)) {
        params->errorCode = SPLICEWELL_E_PARAMETER;
        return nullptr;
    }
    try {
        auto session = std::make_unique<CSplicewellSession>();
        session->params = *params;
        session->params.errorCode = SPLICEWELL_OK;
        if (const VideoEncodeParams* video = params->videoParams) {
            session->video = *video;
            session->video->mpeg2 = nullptr;
            session->video->audio = nullptr;
            if (video->mpeg2 != nullptr)
                session->mpeg2 = *video->mpeg2;
            if (video->audio != nullptr)
                session->audio = *video->audio;
        }
        const HSPLICEWELL handle = static_cast<HSPLICEWELL>(Sessions().Add(std::move(session)));
        params->errorCode = SPLICEWELL_OK;
        return handle;
    } catch (const std::bad_alloc&) {
        params->errorCode = SPLICEWELL_E_MEMORY;
        return nullptr;
    }
}

BOOL Splicewell_StartConvert(HSPLICEWELL handle, LONG)
{
    const std::shared_ptr<CSplicewellSession> session = FindSession(handle);
    if (!session)
        return FALSE;
    const std::lock_guard<std::mutex> running(session->runLock);
    LONG code = SPLICEWELL_OK;
    try {
        if (session->stop.load())
            Fail(SPLICEWELL_E_CANCELLED);
        CEditRun run(*session);
        run.Run();
    } catch (const CRunFailure& failure) {
        code = failure.code;
    } catch (const std::bad_alloc&) {
        code = SPLICEWELL_E_MEMORY;
    } catch (...) {
        code = SPLICEWELL_E_INTERNAL;
    }
    // A run that failed while it was being stopped was stopped.
    if (code != SPLICEWELL_OK && session->stop.load())
        code = SPLICEWELL_E_CANCELLED;
    session->lastError.store(code);
    return code == SPLICEWELL_OK ? TRUE : FALSE;
}

LONG Splicewell_GetLastError(HSPLICEWELL handle)
{
    const std::shared_ptr<CSplicewellSession> session = FindSession(handle);
    return session ? session->lastError.load() : SPLICEWELL_E_PARAMETER;
}

BOOL Splicewell_GetCurrentInfo(HSPLICEWELL handle, SplicewellCurrentInfo* info)
{
    const std::shared_ptr<CSplicewellSession> session = FindSession(handle);
    if (!session || info == nullptr)
        return FALSE;
    *info = SplicewellCurrentInfo {};
    // Every picture goes through the software encoder in this build.
    info->encoderKind = SPLICEWELL_ENCODER_SOFTWARE;
    return TRUE;
}

void Splicewell_StopConvert(HSPLICEWELL handle)
{
    if (const std::shared_ptr<CSplicewellSession> session = FindSession(handle))
        session->stop.store(true);
}

// A run still going on another thread keeps its own reference and ends
// by itself; the caller stops it first.
void Splicewell_DeInit(HSPLICEWELL handle) { Sessions().Remove(handle); }

HMODULE RegisterSplicewellModule()
{
    const auto entry = [](SplicewellEntry which, auto function) {
        return CModuleExport { kSplicewellEntryNames[which], 0,
            EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { kSplicewellModuleName, GetProgramFolder(),
        {
            entry(SPLICEWELL_GET_ENCODER_COUNT, &Splicewell_GetEncoderCount),
            entry(SPLICEWELL_GET_ENCODER_DESCRIPTION, &Splicewell_GetEncoderDescription),
            entry(SPLICEWELL_GET_MPEG_VIDEO_INFO, &Splicewell_GetMpegVideoInfo),
            entry(SPLICEWELL_INIT, &Splicewell_Init),
            entry(SPLICEWELL_START_CONVERT, &Splicewell_StartConvert),
            entry(SPLICEWELL_GET_LAST_ERROR, &Splicewell_GetLastError),
            entry(SPLICEWELL_GET_CURRENT_INFO, &Splicewell_GetCurrentInfo),
            entry(SPLICEWELL_STOP_CONVERT, &Splicewell_StopConvert),
            entry(SPLICEWELL_DEINIT, &Splicewell_DeInit),
        } });
}
