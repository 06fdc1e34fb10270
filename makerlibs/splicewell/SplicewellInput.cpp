/*
 * Opens the movies of a run and reads from them what the caller's records need. OpenInput builds a
 * demuxer over a CSplitReader, so bytes flow from the pieces on disk through a custom AVIO context
 * into libavformat, while a shared stop flag can break off slow calls. OpenDecoder then makes a
 * decoder for one of its streams. FillVideoRecord and FillAudioRecord turn stream parameters into
 * MPEG codes and plain numbers; the video side may have to take packets to find the bit rate,
 * which it marks in the input's read flag.
 */
#include "makerlibs/splicewell/SplicewellInput.h"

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

LONG FrameRateCodeOf(AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    // Code 0 in kFrameRates is only a filler, so the search starts at 1. The tolerance of 0.01 is
    // narrower than the gap between 23.976 and 24, yet lets 2997/100 match 30000/1001 as code 4.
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
    // A stream without a stated sample aspect counts as having square pixels.
    if (sampleAspect.num <= 0 || sampleAspect.den <= 0)
        sampleAspect = { 1, 1 };
    // The shape on screen decides, not the pixel shape: 720x576 with samples of 64:45 gives 720 *
    // 64 / (576 * 45) = 1.778, so code 3. Square pixels at 640x480 give 1.333 and so code 2, not
    // 1.
    const double display = av_q2d(sampleAspect) * width / height;
    if (std::abs(display - 4.0 / 3.0) < 0.02)
        return 2;
    if (std::abs(display - 16.0 / 9.0) < 0.02)
        return 3;
    if (std::abs(display - 2.21) < 0.02)
        return 4;
    return 1;
}

namespace {

// libavformat polls this during blocking work; a nonzero result makes the call give up. A null
// flag means the work cannot be stopped.
int InterruptWhenStopped(void* opaque)
{
    const auto* stop = static_cast<const std::atomic<bool>*>(opaque);
    return stop != nullptr && stop->load() ? 1 : 0;
}

} // namespace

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
    // On success the context owns the buffer and CAvioFree releases both; on failure the buffer is
    // still ours and must be freed here.
    input.io.reset(avio_alloc_context(
        buffer, kReadBufferBytes, 0, input.reader.get(), &CSplitReader::Read, nullptr, &CSplitReader::Seek));
    if (!input.io) {
        av_free(buffer);
        return {};
    }
    CFormatContextPtr owner(avformat_alloc_context());
    if (!owner)
        return {};
    // The context must have its reader before the open call. The custom flag keeps libavformat
    // from closing pb, which belongs to input.io.
    owner->pb = input.io.get();
    owner->flags |= AVFMT_FLAG_CUSTOM_IO;
    owner->interrupt_callback.callback = &InterruptWhenStopped;
    owner->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(stop);
    AVFormatContext* format = owner.release(); // the call frees it when it fails
    // The bytes come through pb; the path only helps libavformat to guess the format by name.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return {};
    input.format.reset(format);
    if (avformat_find_stream_info(input.format.get(), nullptr) < 0)
        return {};
    return input;
}

// Returns an opened decoder set up from the stream's parameters, or null when libavcodec has none
// for it or a step fails.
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

namespace {

// The bit rate a sequence header states, in bit/s; 0 when `bytes` holds none.
int64_t SequenceHeaderBitrate(const uint8_t* bytes, size_t length)
{
    // Eleven bytes are needed from the start code on, because the bit rate ends in header[10].
    for (size_t i = 0; bytes != nullptr && i + 11 <= length; ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xB3)
            continue;
        const uint8_t* header = bytes + i;
        // The rate is an 18-bit number in units of 400 bit/s, spread over three bytes. With 0x0E,
        // 0xA6 and 0x00 it is 14336 + 664 = 15000, so 6000000 bit/s.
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
    // Set before the seek, since the demuxer may no longer stand at the start from here on.
    // Configure then drops this input instead of handing it to a segment.
    input.read = true;
    if (av_seek_frame(&format, index, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0)
        return 0;
    // At most 256 packets are looked at, and the first one of this stream settles the answer, even
    // when it holds no sequence header and the answer is 0.
    for (int read = 0; read < 256 && av_read_frame(&format, packet.get()) >= 0; ++read) {
        const CPacketUnref unref { packet.get() };
        if (packet->stream_index == index)
            return SequenceHeaderBitrate(packet->data, static_cast<size_t>(packet->size));
    }
    return 0;
}

} // namespace

// Returns false unless the best video stream is MPEG-1 or MPEG-2 with a usable size. The MPEG-2
// part is written only when the caller has attached one.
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

// A movie without audio is a success and gets AUDIO_NONE; false is kept for a codec that has no
// place in the record.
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
    // The 64-bit rate is clamped so that it fits a LONG; 0 stands for a rate the container does
    // not tell.
    audio.bitrate = static_cast<LONG>(std::clamp<int64_t>(codec.bit_rate, 0, 0x7FFFFFFF));
    return true;
}

} // namespace splicewell
