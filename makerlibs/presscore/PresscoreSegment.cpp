/*
 * Decodes the input's best video stream and re-encodes it picture by picture as MPEG-2 into a
 * temporary file that is renamed at the end. CSegmentEncoder::Run drives it: packets go to the
 * decoder, decoded frames through Encode with scaling where needed, and coded packets through
 * DrainEncoder into CPartialFile. At the end of the input the decoder is flushed before the
 * encoder, because the last decoded pictures still have to be encoded. Failures travel as
 * CSegmentFailure exceptions, so the owners' destructors clean up, and EncodePresscoreSegment
 * turns them into result codes.
 */
#include "makerlibs/presscore/PresscoreSegment.h"

#include "makerlibs/ffmpeg/FfmpegLog.h"
#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/ffmpeg/FfmpegMpegEncoder.h"
#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "makerlibs/ffmpeg/FfmpegScaler.h"
#include "makerlibs/presscore/Presscore.h"
#include "platform/base/TextConv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <random>
#include <string>

namespace {

// Carries a PRESSCORE_ code up to EncodePresscoreSegment, unwinding the encoder and the partial
// file on the way.
struct CSegmentFailure {
    int32_t code;
};

[[noreturn]] void Fail(int32_t code) { throw CSegmentFailure { code }; }

// The file being written: removed unless it was put in place.
class CPartialFile {
public:
    // The temporary file goes into the output's own folder, so that the later rename stays on one
    // file system. "/m/seg.m2v" is written as, say, "/m/.seg.m2v.0a1b2c3d.part".
    explicit CPartialFile(const std::string& output)
    {
        const size_t slash = output.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%08x.part", random());
            m_path = folder + "." + name + suffix;
            // O_EXCL refuses a name that is taken, which is the one failure worth another random
            // suffix; a missing folder, for instance, ends the loop at once.
            m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        // Throwing from the constructor means the destructor does not run; there is no file to
        // remove yet.
        if (m_fd < 0)
            Fail(PRESSCORE_E_OUTPUT);
    }
    ~CPartialFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        // Also reached after a failed Place, where the descriptor is already given up but the file
        // still has its temporary name.
        if (!m_placed)
            unlink(m_path.c_str());
    }
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    void Write(const uint8_t* data, size_t length)
    {
        while (length > 0) {
            // write may take fewer bytes than offered, so the loop moves on by what was taken; an
            // interrupted call is repeated.
            const ssize_t written = write(m_fd, data, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                Fail(PRESSCORE_E_OUTPUT);
            data += written;
            length -= static_cast<size_t>(written);
        }
    }

    // On the disk whole, then under its own name.
    void Place(const std::string& output)
    {
        if (fdatasync(m_fd) != 0 || close(m_fd) != 0) {
            m_fd = -1;
            Fail(PRESSCORE_E_OUTPUT);
        }
        m_fd = -1;
        // rename replaces a file already at the output in one step; until then the old one is
        // untouched.
        if (rename(m_path.c_str(), output.c_str()) != 0)
            Fail(PRESSCORE_E_OUTPUT);
        m_placed = true;
    }

private:
    std::string m_path;
    int m_fd { -1 };
    bool m_placed { false };
};

// Good for one Run: the picture count is not reset. The job is held by reference and has to
// outlive the object.
class CSegmentEncoder {
public:
    explicit CSegmentEncoder(const CPresscoreJob& job)
        : m_job(job)
    {
    }

    void Run()
    {
        // Input, output path and encoder are settled before CPartialFile exists, so that a failure
        // in them creates no file.
        OpenInput();
        const std::string output = OutputPath();
        OpenEncoder();
        CPartialFile file(output);
        m_file = &file;
        CPacketPtr packet(av_packet_alloc());
        if (!packet)
            Fail(PRESSCORE_E_MEMORY);
        for (;;) {
            const int read = av_read_frame(m_input.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                Fail(PRESSCORE_E_INPUT);
            // Releases the packet's data at the end of this pass, including on `continue` and on
            // an exception; the packet itself is reused.
            const CPacketUnref unref(packet.get());
            if (packet->stream_index != m_stream)
                continue;
            // A damaged packet is passed over, as players do; the decoder carries on.
            if (avcodec_send_packet(m_decoder.get(), packet.get()) >= 0)
                ReceiveDecoded();
        }
        // A null packet flushes the decoder, which may still hold pictures back for reordering.
        if (avcodec_send_packet(m_decoder.get(), nullptr) >= 0)
            ReceiveDecoded();
        // An input that opened but yielded no picture is an input error, not an empty segment.
        if (m_pictures == 0)
            Fail(PRESSCORE_E_INPUT);
        // A null frame ends the encoder's stream and releases its delayed pictures; they have to
        // be written before Place.
        if (avcodec_send_frame(m_encoder.get(), nullptr) < 0)
            Fail(PRESSCORE_E_ENCODE);
        DrainEncoder();
        file.Place(output);
        m_file = nullptr;
    }

private:
    static std::u16string Wide(const std::string& utf8)
    {
        std::u16string wide;
        if (!Utf8ToUtf16(utf8, wide))
            Fail(PRESSCORE_E_USAGE);
        return wide;
    }

    void OpenInput()
    {
        const std::string url = LocalFilePath(Wide(m_job.input).c_str());
        if (url.empty())
            Fail(PRESSCORE_E_INPUT);
        CDictionaryOwner options;
        // Keeps libavformat to its file protocol, also for whatever the input itself refers to.
        av_dict_set(&options.dictionary, "protocol_whitelist", "file", 0);
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, url.c_str(), nullptr, &options.dictionary) < 0)
            Fail(PRESSCORE_E_INPUT);
        // Owned from here only: avformat_open_input frees the context itself when it fails.
        m_input.reset(context);
        if (avformat_find_stream_info(m_input.get(), nullptr) < 0)
            Fail(PRESSCORE_E_INPUT);
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || codec == nullptr)
            Fail(PRESSCORE_E_INPUT);
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder)
            Fail(PRESSCORE_E_MEMORY);
        if (avcodec_parameters_to_context(m_decoder.get(), m_input->streams[m_stream]->codecpar) < 0)
            Fail(PRESSCORE_E_INPUT);
        // Zero lets libavcodec choose the number of threads; it has to be set before
        // avcodec_open2.
        m_decoder->thread_count = 0;
        if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0)
            Fail(PRESSCORE_E_INPUT);
    }

    std::string OutputPath() const
    {
        const std::string path = LocalOutputPath(Wide(m_job.output).c_str());
        if (path.empty())
            Fail(PRESSCORE_E_OUTPUT);
        return path;
    }

    void OpenEncoder()
    {
        CMpegVideoEncoderSetup setup;
        setup.width = m_job.width;
        setup.height = m_job.height;
        setup.rate = m_job.rate;
        setup.aspectCode = m_job.aspectCode;
        setup.bitrate = m_job.bitrate;
        // libavcodec closes a GOP early where its next P picture would pass
        // the GOP length; so each GOP's I picture is asked for, and the
        // encoder's own length is put beyond it.
        setup.gopFrames = m_job.gopFrames + m_job.bFrames + 1;
        setup.bFrames = m_job.bFrames;
        setup.threads = 0;
        m_encoder = OpenMpegVideoEncoder(setup);
        m_decoded.reset(av_frame_alloc());
        m_scaled.reset(av_frame_alloc());
        m_coded.reset(av_packet_alloc());
        if (!m_decoded || !m_scaled || !m_coded)
            Fail(PRESSCORE_E_MEMORY);
        if (!m_encoder)
            Fail(PRESSCORE_E_ENCODE);
    }

    void ReceiveDecoded()
    {
        // Ends alike when the decoder wants more data, is finished or reports an error, so a
        // decoding error does not end the segment.
        while (avcodec_receive_frame(m_decoder.get(), m_decoded.get()) >= 0) {
            const CFrameUnref unref(m_decoded.get());
            Encode(*m_decoded);
        }
    }

    // Each picture of the input is one picture of the segment, in order.
    void Encode(AVFrame& picture)
    {
        AVFrame* frame = &picture;
        if (picture.format != AV_PIX_FMT_YUV420P || picture.width != m_job.width || picture.height != m_job.height) {
            // sws_getCachedContext takes over the old context and either reuses it or frees it for
            // a new one. That is why it is released here, and how a change of picture size within
            // the input is handled.
            m_scaler.reset(sws_getCachedContext(m_scaler.release(), picture.width, picture.height,
                static_cast<AVPixelFormat>(picture.format), m_job.width, m_job.height, AV_PIX_FMT_YUV420P,
                SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!m_scaler)
                Fail(PRESSCORE_E_ENCODE);
            // Allocated once, at the first picture that needs scaling; the target size is fixed
            // for the job.
            if (m_scaled->data[0] == nullptr) {
                m_scaled->format = AV_PIX_FMT_YUV420P;
                m_scaled->width = m_job.width;
                m_scaled->height = m_job.height;
                if (av_frame_get_buffer(m_scaled.get(), 0) < 0)
                    Fail(PRESSCORE_E_MEMORY);
            }
            // The encoder may still hold the last picture's buffer.
            if (av_frame_make_writable(m_scaled.get()) < 0)
                Fail(PRESSCORE_E_MEMORY);
            if (sws_scale(m_scaler.get(), picture.data, picture.linesize, 0, picture.height, m_scaled->data,
                    m_scaled->linesize)
                <= 0)
                Fail(PRESSCORE_E_ENCODE);
            frame = m_scaled.get();
        }
        // The type is set on both branches because a decoded frame carries its source type, which
        // the encoder would otherwise take as a request.
        frame->pict_type = m_pictures % m_job.gopFrames == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // The picture's number replaces the source's timestamp, so a differing input rate changes
        // the duration and drops or repeats nothing.
        frame->pts = m_pictures++;
        frame->sample_aspect_ratio = m_encoder->sample_aspect_ratio;
        if (avcodec_send_frame(m_encoder.get(), frame) < 0)
            Fail(PRESSCORE_E_ENCODE);
        DrainEncoder();
    }

    void DrainEncoder()
    {
        for (;;) {
            const int received = avcodec_receive_packet(m_encoder.get(), m_coded.get());
            // EAGAIN means the encoder needs another frame first; EOF comes after the flush in
            // Run.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0)
                Fail(PRESSCORE_E_ENCODE);
            const CPacketUnref unref(m_coded.get());
            m_file->Write(m_coded->data, static_cast<size_t>(m_coded->size));
        }
    }

    const CPresscoreJob& m_job;
    CFormatContextPtr m_input;
    int m_stream { -1 };
    CCodecContextPtr m_decoder;
    CCodecContextPtr m_encoder;
    CFramePtr m_decoded;
    CFramePtr m_scaled;
    CPacketPtr m_coded;
    CSwsContextPtr m_scaler;
    // Not owned: points at the local file in Run, which has to exist before the first
    // DrainEncoder.
    CPartialFile* m_file { nullptr };
    int64_t m_pictures { 0 };
};

} // namespace

int32_t EncodePresscoreSegment(const CPresscoreJob& job)
{
    InstallFfmpegLog();
    try {
        CSegmentEncoder encoder(job);
        encoder.Run();
        return PRESSCORE_OK;
    } catch (const CSegmentFailure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return PRESSCORE_E_MEMORY;
    }
}
