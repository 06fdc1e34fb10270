#include "makerlibs/splicewell/Splicewell.h"

#include "makerlibs/ffmpeg/FfmpegMedia.h"

#include "platform/base/TextConv.h"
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
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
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

struct CSwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct CAudioFifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct CDictionaryOwner {
    AVDictionary* dictionary { nullptr };
    CDictionaryOwner() = default;
    CDictionaryOwner(const CDictionaryOwner&) = delete;
    CDictionaryOwner& operator=(const CDictionaryOwner&) = delete;
    ~CDictionaryOwner() { av_dict_free(&dictionary); }
};

using CSwsContextPtr = std::unique_ptr<SwsContext, CSwsFree>;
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

// Opens a local file with its stream info read; null when it cannot.
CFormatContextPtr OpenInput(const std::string& url, const std::atomic<bool>* stop)
{
    CFormatContextPtr owner(avformat_alloc_context());
    if (!owner)
        return nullptr;
    owner->interrupt_callback.callback = &InterruptWhenStopped;
    owner->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(stop);
    // Only local files, for nested opens too: no URL the file names is followed.
    CDictionaryOwner options;
    av_dict_set(&options.dictionary, "protocol_whitelist", "file", 0);
    AVFormatContext* format = owner.release(); // the call frees it when it fails
    if (avformat_open_input(&format, url.c_str(), nullptr, &options.dictionary) < 0)
        return nullptr;
    CFormatContextPtr opened(format);
    if (avformat_find_stream_info(opened.get(), nullptr) < 0)
        return nullptr;
    return opened;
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
int64_t StreamBitrate(AVFormatContext& format, int index)
{
    const AVCodecParameters& codec = *format.streams[index]->codecpar;
    if (codec.bit_rate > 0)
        return codec.bit_rate;
    if (const int64_t rate = SequenceHeaderBitrate(codec.extradata, static_cast<size_t>(std::max(codec.extradata_size, 0))))
        return rate;
    CPacketPtr packet(av_packet_alloc());
    if (!packet || av_seek_frame(&format, index, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0)
        return 0;
    for (int read = 0; read < 256 && av_read_frame(&format, packet.get()) >= 0; ++read) {
        const CPacketUnref unref { packet.get() };
        if (packet->stream_index == index)
            return SequenceHeaderBitrate(packet->data, static_cast<size_t>(packet->size));
    }
    return 0;
}

bool FillVideoRecord(AVFormatContext& format, VideoEncodeParams& video)
{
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
    video.bitrate = static_cast<LONG>(std::clamp<int64_t>(StreamBitrate(format, index), 0, 0x7FFFFFFF));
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
    int gopFrames { 15 };
    int bFrames { 2 };
    LONG aspectCode { 2 };
};

struct CAudioSettings {
    LONG format { AUDIO_NONE };
    int rate { 48000 };
    int channels { 2 };
    int64_t bitrate { 0 };
};

// One StartConvert: decodes each kept segment and encodes it onto one
// running video and one running audio stream.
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
    void Configure(const std::string& firstUrl);
    void OpenVideoEncoder();
    void OpenAudioEncoder();
    void RunSegment(const SplicewellSource& source, const std::string& url, const SplicewellSegment& segment);

    void EncodePicture(const AVFrame& picture, bool startGop);
    void DrainVideo();
    void ProcessAudio(const AVFrame& decoded, double originSeconds);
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

    CSplicewellSession& m_session;
    const SplicewellInitParams& m_params;
    CVideoSettings m_video;
    CAudioSettings m_audio;
    LONGLONG m_lead { 0 }; // 90 kHz: room for the first pictures' decode times

    CCodecContextPtr m_videoEncoder;
    CFramePtr m_picture;
    CPacketPtr m_packet;
    CSwsContextPtr m_scaler;
    int64_t m_picturesIn { 0 };

    CCodecContextPtr m_audioEncoder; // null for LPCM, which is written as it is
    AVSampleFormat m_audioFormat { AV_SAMPLE_FMT_S16 };
    int m_audioFrameSamples { kLpcmUnitSamples };
    CAudioFifoPtr m_fifo;
    int64_t m_samplesQueued { 0 }; // handed to the encoder, or written as LPCM
    std::vector<BYTE> m_lpcm;

    // The segment being read: its audio in samples at the output rate,
    // counted from its in mark.
    CSwrContextPtr m_resampler;
    AVRational m_audioTimeBase { 0, 1 }; // of the movie's audio stream
    int64_t m_segmentStart { 0 };
    int64_t m_segmentLength { 0 };
    int64_t m_written { 0 };
    int64_t m_next { 0 };
    bool m_synced { false };
};

void CEditRun::Emit(BYTE streamId, BYTE subStreamId, LONGLONG pts, LONGLONG dts, const BYTE* data, int length)
{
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

void CEditRun::Configure(const std::string& firstUrl)
{
    VideoEncodeParams video = m_session.video.value_or(VideoEncodeParams {});
    std::optional<AudioEncodeParams> audio = m_session.audio;
    const bool mpeg2 = m_session.video ? m_session.mpeg2.has_value() : true;
    const SplicewellSource* first = m_params.sources;
    while (first != nullptr && (first->keepsNothing || first->segments == nullptr))
        first = first->next;
    const bool ownSize = first != nullptr && first->keepOriginalSize;

    // What the records leave open comes from the first movie.
    if (!m_session.video || !audio || video.width <= 0 || video.height <= 0 || ownSize || video.frameRateCode <= 0) {
        const CFormatContextPtr format = OpenInput(firstUrl, &m_session.stop);
        if (!format)
            Fail(SPLICEWELL_E_IO);
        VideoEncodeParams fromFile;
        Mpeg2VideoParams mpeg2FromFile;
        fromFile.mpeg2 = &mpeg2FromFile;
        if (!FillVideoRecord(*format, fromFile))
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
        if (video.frameRateCode <= 0 || video.frameRateCode >= static_cast<LONG>(std::size(kFrameRates)))
            video.frameRateCode = fromFile.frameRateCode;
        if (!audio) {
            AudioEncodeParams fromAudio;
            if (!FillAudioRecord(*format, fromAudio))
                Fail(SPLICEWELL_E_AUDIO_FORMAT);
            audio = fromAudio;
        }
    }
    if (m_session.video)
        m_video.mpeg2 = mpeg2;
    if (video.frameRateCode <= 0 || video.frameRateCode >= static_cast<LONG>(std::size(kFrameRates)))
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
    m_video.gopFrames = video.maxGopFrames > 0 ? std::min<int>(video.maxGopFrames, 300) : 15;
    m_video.bFrames = video.ipDistance > 0 ? std::clamp<int>(video.ipDistance - 1, 0, 4) : 2;
    m_video.aspectCode = video.aspectCode;

    if (audio && audio->format != AUDIO_NONE) {
        if (audio->format != AUDIO_MPEG && audio->format != AUDIO_AC3 && audio->format != AUDIO_LPCM)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        m_audio.format = audio->format;
        m_audio.rate = audio->samplingRate > 0 ? audio->samplingRate : 48000;
        m_audio.channels = audio->channels > 0 ? audio->channels : 2;
        m_audio.bitrate = audio->bitrate > 0 ? audio->bitrate : (audio->format == AUDIO_AC3 ? 192000 : 224000);
        if (m_audio.rate > 192000 || m_audio.channels > 8)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
    }
}

void CEditRun::OpenVideoEncoder()
{
    const AVCodec* encoder = avcodec_find_encoder(m_video.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
    if (encoder == nullptr)
        Fail(SPLICEWELL_E_ENCODE);
    m_videoEncoder.reset(avcodec_alloc_context3(encoder));
    m_picture.reset(av_frame_alloc());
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
    codec.rc_max_rate = m_video.maxBitrate;
    codec.rc_buffer_size = m_video.vbvBits;
    codec.gop_size = m_video.gopFrames;
    codec.max_b_frames = m_video.bFrames;
    // Every GOP closed, so that a segment's first GOP needs nothing before it.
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

    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = m_video.width;
    m_picture->height = m_video.height;
    if (av_frame_get_buffer(m_picture.get(), 0) < 0)
        Fail(SPLICEWELL_E_MEMORY);
    m_lead = av_rescale_q(m_video.bFrames + 1, codec.time_base, kTicks);
}

void CEditRun::OpenAudioEncoder()
{
    if (m_audio.format == AUDIO_NONE)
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
    }
    m_fifo.reset(av_audio_fifo_alloc(m_audioFormat, m_audio.channels, m_audioFrameSamples * 4));
    if (!m_fifo)
        Fail(SPLICEWELL_E_MEMORY);
}

void CEditRun::Run()
{
    const SplicewellSource* first = m_params.sources;
    while (first != nullptr && (first->keepsNothing || first->segments == nullptr))
        first = first->next;
    if (first == nullptr)
        Fail(SPLICEWELL_E_PARAMETER);
    const std::string firstUrl = LocalFilePath(first->fileName.c_str());
    if (firstUrl.empty())
        Fail(SPLICEWELL_E_IO);
    Configure(firstUrl);
    OpenVideoEncoder();
    OpenAudioEncoder();

    for (const SplicewellSource* source = m_params.sources; source != nullptr; source = source->next) {
        if (source->keepsNothing)
            continue;
        const std::string url = LocalFilePath(source->fileName.c_str());
        if (url.empty())
            Fail(SPLICEWELL_E_IO);
        for (const SplicewellSegment* segment = source->segments; segment != nullptr; segment = segment->next) {
            CheckStop();
            if (segment->inFrame < 0 || segment->outFrame < segment->inFrame)
                Fail(SPLICEWELL_E_PARAMETER);
            if (segment->outFrame > segment->inFrame)
                RunSegment(*source, url, *segment);
            Progress();
        }
    }

    CheckStop();
    if (avcodec_send_frame(m_videoEncoder.get(), nullptr) < 0)
        Fail(SPLICEWELL_E_ENCODE);
    DrainVideo();
    if (m_fifo) {
        DrainFifo(true);
        if (m_audioEncoder)
            EncodeAudioFrame(nullptr);
    }
    if (m_params.unitCallback != nullptr && !m_params.unitCallback(m_params.unitUser, nullptr))
        Fail(SPLICEWELL_E_CANCELLED);
}

void CEditRun::RunSegment(const SplicewellSource& source, const std::string& url, const SplicewellSegment& segment)
{
    const CFormatContextPtr format = OpenInput(url, &m_session.stop);
    if (!format) {
        CheckStop();
        Fail(SPLICEWELL_E_IO);
    }
    const int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        Fail(SPLICEWELL_E_INVALID_STREAM);
    const int audioIndex =
        m_fifo ? av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0) : -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream* videoStream = format->streams[videoIndex];
    const CCodecContextPtr videoDecoder = OpenDecoder(videoStream);
    if (!videoDecoder)
        Fail(SPLICEWELL_E_INVALID_STREAM);
    CCodecContextPtr audioDecoder;
    if (audioIndex >= 0) {
        audioDecoder = OpenDecoder(format->streams[audioIndex]);
        if (!audioDecoder)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        m_audioTimeBase = format->streams[audioIndex]->time_base;
    }

    const AVRational sourceRate = av_guess_frame_rate(format.get(), const_cast<AVStream*>(videoStream), nullptr);
    if (sourceRate.num <= 0 || sourceRate.den <= 0)
        Fail(SPLICEWELL_E_INVALID_STREAM);
    const AVRational frameTime = av_inv_q(sourceRate);
    const auto samplesAt = [&](int64_t frame) {
        return av_rescale_q(frame, frameTime, AVRational { 1, m_audio.rate });
    };
    m_segmentStart = samplesAt(segment.inFrame);
    m_segmentLength = samplesAt(segment.outFrame) - m_segmentStart;
    m_written = 0;
    m_synced = false;
    m_resampler.reset();

    const LONGLONG sourceTicks = av_rescale_q(1, frameTime, kTicks);
    const auto atChapter = [&](LONGLONG pts90) {
        for (const SplicewellChapter* chapter = source.chapters; chapter != nullptr; chapter = chapter->next) {
            if (std::llabs(chapter->timeStamp - pts90) * 2 < sourceTicks)
                return true;
        }
        return false;
    };

    CFramePtr frame(av_frame_alloc());
    CPacketPtr packet(av_packet_alloc());
    if (!frame || !packet)
        Fail(SPLICEWELL_E_MEMORY);
    int64_t frameIndex = 0;
    std::optional<double> origin; // seconds: the first picture's time
    std::deque<CFramePtr> early;  // audio decoded before the first picture

    const auto takeAudio = [&](const AVFrame& decoded) {
        if (origin) {
            ProcessAudio(decoded, *origin);
            return;
        }
        CFramePtr copy(av_frame_clone(&decoded));
        if (!copy)
            Fail(SPLICEWELL_E_MEMORY);
        early.push_back(std::move(copy));
    };
    const auto drainVideo = [&] {
        while (avcodec_receive_frame(videoDecoder.get(), frame.get()) >= 0) {
            const CFrameUnref unref { frame.get() };
            CheckStop();
            const int64_t timestamp = frame->best_effort_timestamp;
            if (!origin) {
                origin = timestamp != AV_NOPTS_VALUE ? timestamp * av_q2d(videoStream->time_base) : 0.0;
                for (const CFramePtr& waiting : early)
                    ProcessAudio(*waiting, *origin);
                early.clear();
            }
            if (frameIndex >= segment.inFrame && frameIndex < segment.outFrame) {
                const LONGLONG pts90 = timestamp != AV_NOPTS_VALUE
                    ? av_rescale_q(timestamp, videoStream->time_base, kTicks)
                    : segment.startTimeStamp + (frameIndex - segment.inFrame) * sourceTicks;
                EncodePicture(*frame, frameIndex == segment.inFrame || atChapter(pts90));
                if ((frameIndex - segment.inFrame) % kProgressEveryFrames == kProgressEveryFrames - 1)
                    Progress();
            }
            ++frameIndex;
        }
    };
    const auto drainAudio = [&] {
        while (avcodec_receive_frame(audioDecoder.get(), frame.get()) >= 0) {
            const CFrameUnref unref { frame.get() };
            takeAudio(*frame);
        }
    };
    const auto audioDone = [&] { return !audioDecoder || (origin && m_next >= m_segmentLength && m_synced); };

    while (frameIndex < segment.outFrame || !audioDone()) {
        CheckStop();
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0)
            break; // the end of the file, or a read error: what came so far is the movie
        const CPacketUnref unref { packet.get() };
        // A damaged packet is skipped, as players do; the decoder carries on.
        if (packet->stream_index == videoIndex && frameIndex < segment.outFrame) {
            if (avcodec_send_packet(videoDecoder.get(), packet.get()) >= 0)
                drainVideo();
        } else if (packet->stream_index == audioIndex && !audioDone()) {
            if (avcodec_send_packet(audioDecoder.get(), packet.get()) >= 0)
                drainAudio();
        }
    }
    CheckStop();
    if (frameIndex < segment.outFrame) {
        avcodec_send_packet(videoDecoder.get(), nullptr);
        drainVideo();
    }
    if (audioDecoder && !audioDone()) {
        avcodec_send_packet(audioDecoder.get(), nullptr);
        drainAudio();
    }
    if (!m_fifo)
        return;
    // A movie shorter than its segment keeps audio only as long as its pictures.
    const int64_t keptFrames = std::clamp<int64_t>(frameIndex, segment.inFrame, segment.outFrame);
    m_segmentLength = samplesAt(keptFrames) - m_segmentStart;
    if (m_written < m_segmentLength)
        WriteSilence(m_segmentLength - m_written);
}

void CEditRun::EncodePicture(const AVFrame& picture, bool startGop)
{
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), picture.width, picture.height,
        static_cast<AVPixelFormat>(picture.format), m_video.width, m_video.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
        nullptr, nullptr, nullptr));
    if (!m_scaler)
        Fail(SPLICEWELL_E_FORMAT);
    // The encoder may still hold the last picture's buffer.
    if (av_frame_make_writable(m_picture.get()) < 0)
        Fail(SPLICEWELL_E_MEMORY);
    sws_scale(m_scaler.get(), picture.data, picture.linesize, 0, picture.height, m_picture->data,
        m_picture->linesize);
    m_picture->pts = m_picturesIn++;
    m_picture->pict_type = startGop ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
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
        const AVRational timeBase = m_videoEncoder->time_base;
        const LONGLONG pts =
            m_packet->pts == AV_NOPTS_VALUE ? kNoTimeStamp : m_lead + av_rescale_q(m_packet->pts, timeBase, kTicks);
        const LONGLONG dts =
            m_packet->dts == AV_NOPTS_VALUE ? kNoTimeStamp : m_lead + av_rescale_q(m_packet->dts, timeBase, kTicks);
        Emit(kVideoStreamId, 0, pts, dts, m_packet->data, m_packet->size);
    }
}

// Converts a decoded audio frame to the output's shape and places it on the
// segment's sample line by its time stamp.
void CEditRun::ProcessAudio(const AVFrame& decoded, double originSeconds)
{
    if (!m_resampler) {
        CChannelLayoutOwner input;
        if (decoded.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoded.ch_layout.nb_channels == 0)
            av_channel_layout_default(&input.layout, std::max(decoded.ch_layout.nb_channels, 1));
        else if (av_channel_layout_copy(&input.layout, &decoded.ch_layout) < 0)
            Fail(SPLICEWELL_E_MEMORY);
        CChannelLayoutOwner output;
        av_channel_layout_default(&output.layout, m_audio.channels);
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &output.layout, m_audioFormat, m_audio.rate, &input.layout,
                static_cast<AVSampleFormat>(decoded.format), decoded.sample_rate, 0, nullptr)
            < 0)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        m_resampler.reset(resampler);
        if (swr_init(m_resampler.get()) < 0)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
    }

    const int room = swr_get_out_samples(m_resampler.get(), decoded.nb_samples);
    if (room <= 0)
        return;
    CFramePtr converted(av_frame_alloc());
    if (!converted)
        Fail(SPLICEWELL_E_MEMORY);
    converted->format = m_audioFormat;
    converted->sample_rate = m_audio.rate;
    av_channel_layout_default(&converted->ch_layout, m_audio.channels);
    converted->nb_samples = room;
    if (av_frame_get_buffer(converted.get(), 0) < 0)
        Fail(SPLICEWELL_E_MEMORY);
    const int produced = swr_convert(m_resampler.get(), converted->extended_data, room,
        const_cast<const uint8_t**>(decoded.extended_data), decoded.nb_samples);
    if (produced < 0)
        Fail(SPLICEWELL_E_AUDIO_FORMAT);

    // Continuous audio follows on; a jump of more than a frame (a gap in
    // the movie, or its first frame) takes the time stamp's place.
    if (decoded.best_effort_timestamp != AV_NOPTS_VALUE && m_audioTimeBase.num > 0 && m_audioTimeBase.den > 0) {
        const double seconds = decoded.best_effort_timestamp * av_q2d(m_audioTimeBase) - originSeconds;
        const int64_t at = std::llround(seconds * m_audio.rate) - m_segmentStart;
        if (!m_synced || std::llabs(at - m_next) > m_audioFrameSamples)
            m_next = at;
    } else if (!m_synced) {
        m_next = -m_segmentStart;
    }
    m_synced = true;
    PlaceAudio(*converted, m_next, produced);
    m_next += produced;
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
    CFramePtr silence(av_frame_alloc());
    if (!silence)
        Fail(SPLICEWELL_E_MEMORY);
    silence->format = m_audioFormat;
    av_channel_layout_default(&silence->ch_layout, m_audio.channels);
    silence->nb_samples = m_audioFrameSamples;
    if (av_frame_get_buffer(silence.get(), 0) < 0)
        Fail(SPLICEWELL_E_MEMORY);
    av_samples_set_silence(silence->extended_data, 0, m_audioFrameSamples, m_audio.channels, m_audioFormat);
    while (count > 0) {
        const int piece = static_cast<int>(std::min<int64_t>(count, m_audioFrameSamples));
        WriteFifo(silence->extended_data, 0, piece);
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
        CFramePtr frame(av_frame_alloc());
        if (!frame)
            Fail(SPLICEWELL_E_MEMORY);
        frame->format = m_audioFormat;
        frame->sample_rate = m_audio.rate;
        av_channel_layout_default(&frame->ch_layout, m_audio.channels);
        frame->nb_samples = m_audioFrameSamples;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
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
            EncodeAudioFrame(frame.get());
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
    CPacketPtr packet(av_packet_alloc());
    if (!packet)
        Fail(SPLICEWELL_E_MEMORY);
    const bool ac3 = m_audio.format == AUDIO_AC3;
    for (;;) {
        const int received = avcodec_receive_packet(m_audioEncoder.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            Fail(SPLICEWELL_E_ENCODE);
        const CPacketUnref unref { packet.get() };
        const LONGLONG pts = packet->pts == AV_NOPTS_VALUE
            ? kNoTimeStamp
            : m_lead + av_rescale_q(packet->pts, m_audioEncoder->time_base, kTicks);
        Emit(ac3 ? kPrivateStreamId : kMpegAudioStreamId, ac3 ? kAc3SubStream : 0, pts, pts, packet->data,
            packet->size);
    }
}

// The live sessions, so that a handle is known from any other pointer.
struct CSessionTable {
    std::mutex lock;
    std::map<HSPLICEWELL, std::shared_ptr<CSplicewellSession>> sessions;
};

CSessionTable& Sessions()
{
    static CSessionTable table;
    return table;
}

std::shared_ptr<CSplicewellSession> FindSession(HSPLICEWELL handle)
{
    CSessionTable& table = Sessions();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.sessions.find(handle);
    return it != table.sessions.end() ? it->second : nullptr;
}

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
        const std::string url = LocalFilePath(fileName);
        if (url.empty())
            return FALSE;
        const CFormatContextPtr format = OpenInput(url, nullptr);
        return format && FillVideoRecord(*format, *video) ? TRUE : FALSE;
    } catch (const std::exception&) {
        return FALSE;
    }
}

HSPLICEWELL Splicewell_Init(SplicewellInitParams* params)
{
    if (params == nullptr)
        return nullptr;
    if (params->sources == nullptr) {
        params->errorCode = SPLICEWELL_E_PARAMETER;
        return nullptr;
    }
    try {
        auto session = std::make_shared<CSplicewellSession>();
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
        const HSPLICEWELL handle = session.get();
        CSessionTable& table = Sessions();
        const std::lock_guard<std::mutex> guard(table.lock);
        table.sessions.emplace(handle, std::move(session));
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
void Splicewell_DeInit(HSPLICEWELL handle)
{
    std::shared_ptr<CSplicewellSession> found;
    CSessionTable& table = Sessions();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.sessions.find(handle);
    if (it == table.sessions.end())
        return;
    found = std::move(it->second);
    table.sessions.erase(it);
}

HMODULE RegisterSplicewellModule()
{
    const auto entry = [](SplicewellEntry which, auto function) {
        // Through void (*)(), the type that stands for any function.
        return CModuleExport { kSplicewellEntryNames[which], 0,
            reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function)) };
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
