#include "makerlibs/wrapkit/CMxfExport.h"

#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegOwners.h"

extern "C" {
#include <libavformat/version.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <cstdio>

namespace {

// Bounds of what a converter can hand over; anything past them is a
// damaged record, not a clip.
constexpr DWORD kMaxPictureSide = 8192;
constexpr DWORD kMaxTracks = 64;
constexpr DWORD kMaxSampleRate = 192000;
constexpr DWORD kMaxFrameBytes = 64u << 20;
constexpr int kMaxExtensions = 8;
// The muxer's bytes reach the file in pieces of this size.
constexpr int kIoBufferBytes = 1 << 20;

struct CCodecCode {
    DWORD code;
    AVCodecID codec;
};
constexpr CCodecCode kCodecs[] = {
    { WRAPKIT_CODEC_DV25, AV_CODEC_ID_DVVIDEO },
    { WRAPKIT_CODEC_DV25_DVCAM, AV_CODEC_ID_DVVIDEO },
    { WRAPKIT_CODEC_DV50, AV_CODEC_ID_DVVIDEO },
    { WRAPKIT_CODEC_MPEG2, AV_CODEC_ID_MPEG2VIDEO },
};
struct CChromaCode {
    DWORD code;
    AVPixelFormat format;
};
constexpr CChromaCode kChromas[] = {
    { WRAPKIT_CHROMA_420, AV_PIX_FMT_YUV420P },
    { WRAPKIT_CHROMA_422, AV_PIX_FMT_YUV422P },
    { WRAPKIT_CHROMA_411, AV_PIX_FMT_YUV411P },
};

const CCodecCode* FindCodec(DWORD code)
{
    for (const CCodecCode& entry : kCodecs)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

const CChromaCode* FindChroma(DWORD code)
{
    for (const CChromaCode& entry : kChromas)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

int BcdDigits(DWORD word, int shift, int tensBits)
{
    const int units = static_cast<int>((word >> shift) & 0xF);
    const int tens = static_cast<int>((word >> (shift + 4)) & ((1u << tensBits) - 1));
    return units > 9 ? -1 : tens * 10 + units;
}

// "hh:mm:ss:ff" (";" before the frames for drop-frame) of a packed BCD
// timecode, or empty when its digits are not a timecode of the rate.
std::string TimecodeText(DWORD word, DWORD numerator, DWORD denominator)
{
    const int frames = BcdDigits(word, 0, 2);
    const int seconds = BcdDigits(word, 8, 3);
    const int minutes = BcdDigits(word, 16, 3);
    const int hours = BcdDigits(word, 24, 2);
    const int nominal = static_cast<int>((numerator + denominator - 1) / denominator);
    if (frames < 0 || seconds < 0 || minutes < 0 || hours < 0 || frames >= nominal || seconds > 59 || minutes > 59
        || hours > 23)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", hours, minutes, seconds,
        (word & 0x40) != 0 ? ';' : ':', frames);
    return text;
}

int WriteCallback(void* opaque, std::uint8_t* bytes, int count)
{
    CMxfOutputFile& file = *static_cast<CMxfOutputFile*>(opaque);
    return file.Write(bytes, static_cast<std::size_t>(count)) == S_OK ? count : file.AvError();
}

std::int64_t SeekCallback(void* opaque, std::int64_t offset, int whence)
{
    CMxfOutputFile& file = *static_cast<CMxfOutputFile*>(opaque);
    if (whence == AVSEEK_SIZE)
        return file.Size();
    const std::int64_t position = file.Seek(offset, whence & ~AVSEEK_FORCE);
    return position >= 0 ? position : file.AvError();
}

} // namespace

HRESULT CWrapkitExport::CheckParams(
    const WrapkitExportParams& params, const WrapkitCropBlock*& crop, const WrapkitMpegBlock*& mpeg) const
{
    if (params.size != kWrapkitExportParamsVersion || params.video == nullptr || params.outputPath == nullptr)
        return WRAPKIT_E_PARAMETER;
    if (FindCodec(params.videoCodec) == nullptr)
        return WRAPKIT_E_CODEC;
    const WrapkitVideoBlock& video = *params.video;
    if (FindChroma(video.chroma) == nullptr)
        return WRAPKIT_E_CHROMA;
    if (params.rateNumerator == 0 || params.rateDenominator == 0 || params.rateNumerator > 1000000
        || params.rateDenominator > 1000000 || static_cast<ULONGLONG>(params.rateNumerator) * video.rateDenominator
            != static_cast<ULONGLONG>(params.rateDenominator) * video.rateNumerator)
        return WRAPKIT_E_PARAMETER;
    if (video.width == 0 || video.height == 0 || video.width > kMaxPictureSide || video.height > kMaxPictureSide)
        return WRAPKIT_E_PARAMETER;
    if (params.audioTrackCount > kMaxTracks || (params.audioTrackCount > 0 && params.audioTracks == nullptr))
        return WRAPKIT_E_PARAMETER;
    for (DWORD t = 0; t < params.audioTrackCount; ++t) {
        const WrapkitAudioTrack& track = params.audioTracks[t];
        if ((track.bitsPerSample != 16 && track.bitsPerSample != 24) || track.sampleRate == 0
            || track.sampleRate > kMaxSampleRate)
            return WRAPKIT_E_PARAMETER;
    }
    if (params.startTimecode != 0xFFFFFFFF
        && TimecodeText(params.startTimecode, params.rateNumerator, params.rateDenominator).empty())
        return WRAPKIT_E_PARAMETER;
    // The chain: the crop block first when there is one, then the MPEG block.
    crop = nullptr;
    mpeg = nullptr;
    int count = 0;
    for (const WrapkitExtension* block = video.extensions; block != nullptr; block = block->next) {
        if (++count > kMaxExtensions)
            return WRAPKIT_E_PARAMETER;
        if (block->type == WRAPKIT_EXTENSION_CROP && crop == nullptr && mpeg == nullptr)
            crop = reinterpret_cast<const WrapkitCropBlock*>(block);
        else if (block->type == WRAPKIT_EXTENSION_MPEG && mpeg == nullptr)
            mpeg = reinterpret_cast<const WrapkitMpegBlock*>(block);
        else
            return WRAPKIT_E_PARAMETER;
    }
    if (crop != nullptr
        && (crop->codedWidth > kMaxPictureSide || crop->codedHeight > kMaxPictureSide
            || crop->codedWidth < video.width + crop->left || crop->codedHeight < video.height + crop->top))
        return WRAPKIT_E_PARAMETER;
    return S_OK;
}

HRESULT CWrapkitExport::FromAvError(int error, HRESULT otherwise) const
{
    if (m_file.Failure() != S_OK)
        return m_file.Failure();
    if (error == AVERROR(ENOSPC))
        return WRAPKIT_E_DISK_FULL;
    if (error == AVERROR(EIO) || error == AVERROR(EFBIG))
        return WRAPKIT_E_WRITE;
    return otherwise;
}

HRESULT CWrapkitExport::OpenMuxer(
    const WrapkitExportParams& params, const WrapkitCropBlock* crop, const WrapkitMpegBlock* mpeg)
{
    const WrapkitVideoBlock& video = *params.video;
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mxf", nullptr) < 0 || context == nullptr)
        return WRAPKIT_E_MUXER;
    m_muxer.reset(context);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr)
        return WRAPKIT_E_MEMORY;
    m_io.reset(avio_alloc_context(buffer, kIoBufferBytes, 1, &m_file, nullptr, &WriteCallback, &SeekCallback));
    if (!m_io) {
        av_free(buffer);
        return WRAPKIT_E_MEMORY;
    }
    context->pb = m_io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Not a write for every packet: the file is whole only at the end anyway.
    context->flush_packets = 0;

    const AVRational rate { static_cast<int>(params.rateNumerator), static_cast<int>(params.rateDenominator) };
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (stream == nullptr)
        return WRAPKIT_E_MEMORY;
    AVCodecParameters& par = *stream->codecpar;
    par.codec_type = AVMEDIA_TYPE_VIDEO;
    par.codec_id = FindCodec(params.videoCodec)->codec;
    par.format = FindChroma(video.chroma)->format;
    // The muxer is given the coded picture; it states the shown one of the
    // coded heights that carry lines above the picture.
    par.width = static_cast<int>(crop != nullptr ? crop->codedWidth : video.width);
    par.height = static_cast<int>(crop != nullptr ? crop->codedHeight : video.height);
    par.field_order = video.fieldOrder == WRAPKIT_FIELD_ORDER_PROGRESSIVE ? AV_FIELD_PROGRESSIVE : AV_FIELD_UNKNOWN;
    if (video.aspectHorizontal != 0 && video.aspectVertical != 0 && video.aspectHorizontal <= 1000
        && video.aspectVertical <= 1000)
        av_reduce(&par.sample_aspect_ratio.num, &par.sample_aspect_ratio.den,
            static_cast<std::int64_t>(video.aspectHorizontal) * video.height,
            static_cast<std::int64_t>(video.aspectVertical) * video.width, 1 << 30);
    if (mpeg != nullptr)
        par.bit_rate = mpeg->bitRate;
    // Each packet is one frame in a time base of one frame: that time base
    // is the edit rate the file states.
    stream->time_base = av_inv_q(rate);
    stream->avg_frame_rate = rate;
    stream->r_frame_rate = rate;

    for (DWORD t = 0; t < params.audioTrackCount; ++t) {
        const WrapkitAudioTrack& track = params.audioTracks[t];
        AVStream* sound = avformat_new_stream(context, nullptr);
        if (sound == nullptr)
            return WRAPKIT_E_MEMORY;
        AVCodecParameters& audio = *sound->codecpar;
        audio.codec_type = AVMEDIA_TYPE_AUDIO;
        audio.codec_id = track.bitsPerSample == 24 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE;
        audio.sample_rate = static_cast<int>(track.sampleRate);
        av_channel_layout_default(&audio.ch_layout, 1);
        audio.bits_per_coded_sample = static_cast<int>(track.bitsPerSample);
        audio.block_align = static_cast<int>(track.bitsPerSample / 8);
        sound->time_base = AVRational { 1, static_cast<int>(track.sampleRate) };
        m_tracks.push_back(CTrack { static_cast<int>(track.bitsPerSample / 8), track.sampleRate, 0 });
    }

    if (params.startTimecode != 0xFFFFFFFF) {
        const std::string timecode = TimecodeText(params.startTimecode, params.rateNumerator, params.rateDenominator);
        if (av_dict_set(&context->metadata, "timecode", timecode.c_str(), 0) < 0)
            return WRAPKIT_E_MEMORY;
    }
    m_packet.reset(av_packet_alloc());
    if (!m_packet)
        return WRAPKIT_E_MEMORY;
    const int result = avformat_write_header(context, nullptr);
    if (result < 0)
        return FromAvError(result, WRAPKIT_E_MUXER);
    return S_OK;
}

HRESULT CWrapkitExport::Begin(const WrapkitExportParams& params)
{
    InstallFfmpegLog();
    const WrapkitCropBlock* crop = nullptr;
    const WrapkitMpegBlock* mpeg = nullptr;
    HRESULT result = CheckParams(params, crop, mpeg);
    if (result == S_OK)
        result = m_file.Create(params.outputPath);
    if (result == S_OK) {
        m_codec = params.videoCodec;
        result = OpenMuxer(params, crop, mpeg);
    }
    if (result != S_OK)
        m_failure = result;
    return result;
}

HRESULT CWrapkitExport::WritePacket(
    int stream, const BYTE* data, DWORD size, std::int64_t time, std::int64_t duration, bool key)
{
    // The units come in the file's own order (the frame, then each track's
    // samples of it), so each packet goes to the muxer as it is, without a
    // copy: it is written before this call returns.
    AVPacket& packet = *m_packet;
    packet.data = const_cast<BYTE*>(data);
    packet.size = static_cast<int>(size);
    packet.stream_index = stream;
    packet.pts = time;
    packet.dts = time;
    packet.duration = duration;
    packet.flags = key ? AV_PKT_FLAG_KEY : 0;
    int result = 0;
#if LIBAVFORMAT_VERSION_MAJOR == 59
    // The MXF muxer of this libavformat puts every PCM stream through a
    // re-chunking filter of its own cadence (1602/1601 samples at 29.97),
    // which moved a unit's samples into other content packages than its
    // picture wherever the units' cadence differs (DV's 1600/1602). A track's
    // packet, stamped as av_write_frame would stamp it, goes to the muxer's
    // own write instead, past the filter: each unit is one edit unit.
    if (stream != 0) {
        result = m_muxer->oformat->write_packet(m_muxer.get(), &packet);
        return result < 0 ? FromAvError(result, WRAPKIT_E_MUXER) : S_OK;
    }
#endif
    result = av_write_frame(m_muxer.get(), &packet);
    return result < 0 ? FromAvError(result, WRAPKIT_E_MUXER) : S_OK;
}

HRESULT CWrapkitExport::WriteUnit(const WrapkitVideoFrame* video, DWORD trackCount, const WrapkitAudioFrame* audio)
{
    if (m_failure != S_OK)
        return WRAPKIT_E_FAILED;
    if (video == nullptr || video->data == nullptr || video->byteCount == 0 || video->byteCount > kMaxFrameBytes)
        return WRAPKIT_E_FRAME;
    if (trackCount != m_tracks.size())
        return WRAPKIT_E_TRACKS;
    if (trackCount > 0 && audio == nullptr)
        return WRAPKIT_E_PARAMETER;
    for (DWORD t = 0; t < trackCount; ++t) {
        const WrapkitAudioFrame& frame = audio[t];
        // A frame holds at most a second of samples, and exactly the bytes they take.
        if (frame.sampleCount > m_tracks[t].sampleRate
            || frame.byteCount != frame.sampleCount * static_cast<DWORD>(m_tracks[t].bytesPerSample)
            || (frame.byteCount > 0 && frame.data == nullptr))
            return WRAPKIT_E_FRAME;
    }
    // The I pictures' flags (0x40) mark where decoding can start; DV frames all can.
    const bool key = m_codec != WRAPKIT_CODEC_MPEG2 || (video->flags & 0x40) != 0;
    HRESULT result = WritePacket(0, video->data, video->byteCount, m_frames, 1, key);
    for (DWORD t = 0; result == S_OK && t < trackCount; ++t) {
        if (audio[t].sampleCount == 0)
            continue;
        result = WritePacket(static_cast<int>(t + 1), audio[t].data, audio[t].byteCount, m_tracks[t].samples,
            audio[t].sampleCount, true);
        m_tracks[t].samples += audio[t].sampleCount;
    }
    if (result != S_OK) {
        m_failure = result;
        return result;
    }
    ++m_frames;
    return S_OK;
}

HRESULT CWrapkitExport::End()
{
    HRESULT result = m_failure;
    if (m_muxer && m_failure == S_OK) {
        const int written = av_write_trailer(m_muxer.get());
        if (written < 0)
            result = FromAvError(written, WRAPKIT_E_CLOSE);
        else if (m_io->error < 0)
            result = FromAvError(m_io->error, WRAPKIT_E_CLOSE);
    }
    m_muxer.reset();
    m_io.reset();
    const HRESULT closed = m_file.Finish();
    if (result == S_OK)
        result = closed;
    return result;
}
