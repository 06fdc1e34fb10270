/*
 * Converts a transport stream into an AVI of KX video and PCM sound. CConversion opens the
 * decoder, encoder and muxer on the caller's thread, then runs the decode and write loop on a
 * worker while the caller's thread reports progress; the two share an atomic position and cancel
 * flag. Pictures pass through the scaler and encoder, sound through the resampler, and both meet
 * in Write. The AVI grows under a temporary name in CStagedAvi and takes the output's name only
 * after trailer, close and sync succeed, so an early end leaves an existing output as it was.
 */
#include "makerlibs/frameforge/FrameforgeConvert.h"

#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "makerlibs/ffmpeg/FfmpegScaler.h"
#include "makerlibs/ffmpeg/FfmpegTransportDecoder.h"
#include "makerlibs/frameforge/FrameforgeProgress.h"
#include "makerlibs/frameforge/TransportResult.h"
#include "makerlibs/kxcodec/KxCodec.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The AVI being written, under a name of its own beside the output until it
// is whole; whatever ends the conversion early removes it.
class CStagedAvi {
public:
    ~CStagedAvi()
    {
        // Closed before the unlink; after a successful Commit the path is empty and the finished
        // file stays.
        Close();
        if (!m_path.empty())
            unlink(m_path.c_str());
    }

    // False with errno when the folder takes no new file.
    bool Create(const std::string& output)
    {
        // A name of the longest length still leaves room for the dot and
        // the six letters.
        constexpr size_t kNameRoom = 200;
        const std::filesystem::path target(output);
        const std::string staged = "." + target.filename().string().substr(0, kNameRoom) + ".XXXXXX";
        // Staged in the output's own folder, so the later rename stays within one file system and
        // can replace the output in one step.
        const std::string pattern
            = target.parent_path().empty() ? staged : (target.parent_path() / staged).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkstemp writes the chosen letters into this buffer, hence the writable, null-ended copy.
        // On failure Run reads errno to tell a full disk from other causes.
        const int file = mkstemp(name.data());
        if (file < 0)
            return false;
        // The modes of the file it replaces, else those of a new file.
        struct stat existing {};
        mode_t mode = 0;
        if (stat(output.c_str(), &existing) == 0) {
            mode = existing.st_mode & 07777;
        } else {
            // The mask can be read only by setting it, so it is put back at once. With a mask of
            // 022 a new file gets 0644; without the fchmod below it would keep the owner-only mode
            // mkstemp gives.
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(file, mode);
        close(file);
        // From here on the destructor removes the file unless Commit succeeds.
        m_path = name.data();
        return true;
    }

    const std::string& Path() const { return m_path; }

    // False when the last of the file could not be written.
    bool Close()
    {
        bool closed = true;
        // Closing flushes the buffered bytes, so a full disk may show up only here. A second call
        // finds no muxer and answers true.
        if (m_muxer && m_muxer->pb != nullptr)
            closed = avio_closep(&m_muxer->pb) >= 0;
        m_muxer.reset();
        return closed;
    }

    // Made durable and renamed over the output.
    bool Commit(const std::string& output)
    {
        // Call this after Close, when the bytes have left the muxer's buffer. The sync comes
        // before the rename so that the output's name does not come to stand for data not yet on
        // disk.
        const int file = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = file >= 0 && fsync(file) == 0;
        if (file >= 0)
            close(file);
        if (!synced || std::rename(m_path.c_str(), output.c_str()) != 0)
            return false;
        // Forgetting the name stops the destructor from unlinking; after a failed rename it is
        // kept and the staged file is removed.
        m_path.clear();
        return true;
    }

    COutputFormatContextPtr m_muxer;

private:
    std::string m_path;
};

// One conversion, run once. It holds the job by reference, so the job must outlive it.
class CConversion {
public:
    explicit CConversion(const CFrameforgeJob& job)
        : m_job(job)
    {
    }

    ResultCode Run()
    {
        // The order below matters: the encoder needs the decoder's facts, and the muxer needs the
        // encoder's parameters and the staged file. A bad input or encoder setup thus ends the run
        // before a file is created.
        const CThreadShare share = ShareThreads(m_job.threads);
        const TransportFault opened = m_decoder.Open(m_job.input, share.decoder);
        if (opened != TransportFault::None)
            return ResultCodeOf(opened);
        const CTransportStreamFacts& facts = m_decoder.Facts();

        m_setup.width = facts.width;
        m_setup.height = facts.height;
        m_setup.frameRate = facts.frameRate;
        m_setup.sampleAspect = facts.sampleAspect;
        m_setup.interlaced = facts.interlaced;
        m_setup.topFieldFirst = facts.topFieldFirst;
        m_setup.preset = ReadKxPreset();
        m_setup.threads = share.encoder;
        m_encoder = OpenKxEncoder(m_setup);
        if (!m_encoder)
            return FRAMEFORGE_E_ENCODE;
        // Channels written: 0 without sound, 2 for a down-mix, else the source's own. Six source
        // channels give 2 or 6, and a mono source under a down-mix gives 2.
        m_channels = facts.audioChannels == 0 ? 0 : (m_job.downMix ? 2 : facts.audioChannels);

        if (!m_file.Create(m_job.output))
            return errno == ENOSPC ? FRAMEFORGE_E_WRITE : FRAMEFORGE_E_CREATE_OUTPUT;
        const ResultCode header = OpenMuxer();
        if (header != FRAMEFORGE_OK)
            return header;
        // A first report before the worker starts lets the caller cancel early.
        if (!Report(Units(m_decoder.Position())))
            return FRAMEFORGE_CANCELED;

        const ResultCode converted = ConvertAside();
        if (converted != FRAMEFORGE_OK)
            return converted;
        // Writes are buffered, so the context's error is checked as well as the trailer's own
        // result.
        if (av_write_trailer(m_file.m_muxer.get()) < 0 || m_file.m_muxer->pb->error < 0)
            return FRAMEFORGE_E_WRITE;
        if (!m_file.Close() || !m_file.Commit(m_job.output))
            return FRAMEFORGE_E_WRITE;
        // Sent once the output is in place, so the answer is ignored. The text lives on this stack
        // and is valid only during the call.
        if (m_decoder.DamagedPackets() > 0 && m_job.progress != nullptr) {
            char text[96];
            std::snprintf(text, sizeof text, "%lld damaged packets were dropped.\n",
                static_cast<long long>(m_decoder.DamagedPackets()));
            m_job.progress(FRAMEFORGE_MESSAGE, text, nullptr, nullptr);
        }
        Report(Units(m_decoder.Facts().fileBytes));
        return FRAMEFORGE_OK;
    }

private:
    ResultCode OpenMuxer()
    {
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || raw == nullptr)
            return FRAMEFORGE_E_MEMORY;
        // Owned at once, so the returns below do not leak it.
        m_file.m_muxer.reset(raw);
        AVFormatContext& muxer = *raw;
        // The "file:" prefix keeps a colon in the path from being read as a protocol name.
        if (avio_open(&muxer.pb, ("file:" + m_file.Path()).c_str(), AVIO_FLAG_WRITE) < 0)
            return FRAMEFORGE_E_CREATE_OUTPUT;
        // Keeps the library's version text out of the file.
        muxer.flags |= AVFMT_FLAG_BITEXACT;

        m_videoStream = avformat_new_stream(&muxer, nullptr);
        if (m_videoStream == nullptr || avcodec_parameters_from_context(m_videoStream->codecpar, m_encoder.get()) < 0)
            return FRAMEFORGE_E_MEMORY;
        // A wish only: writing the header may settle on another time base, which is why Encode
        // rescales its packets.
        m_videoStream->time_base = m_encoder->time_base;
        m_videoStream->avg_frame_rate = m_setup.frameRate;
        m_videoStream->sample_aspect_ratio = m_setup.sampleAspect;
        if (m_channels > 0) {
            m_audioStream = avformat_new_stream(&muxer, nullptr);
            if (m_audioStream == nullptr)
                return FRAMEFORGE_E_MEMORY;
            AVCodecParameters& audio = *m_audioStream->codecpar;
            audio.codec_type = AVMEDIA_TYPE_AUDIO;
            audio.codec_id = AV_CODEC_ID_PCM_S16LE;
            audio.sample_rate = m_decoder.Facts().audioRate;
            av_channel_layout_default(&audio.ch_layout, m_channels);
            audio.bits_per_coded_sample = 16;
            // Bytes for one sample across the channels: stereo gives 4, and at 48000 Hz the bit
            // rate is 48000 × 4 × 8 = 1536000.
            audio.block_align = 2 * m_channels;
            audio.bit_rate = static_cast<int64_t>(audio.sample_rate) * audio.block_align * 8;
            // One tick per sample, so WriteSound can use its sample count as the time stamp.
            m_audioStream->time_base = { 1, audio.sample_rate };
        }
        if (avformat_write_header(&muxer, nullptr) < 0)
            return muxer.pb->error == AVERROR(ENOSPC) ? FRAMEFORGE_E_WRITE : FRAMEFORGE_E_CREATE_OUTPUT;
        return FRAMEFORGE_OK;
    }

    // The worker's body. Each turn takes one decoded item, writes it, publishes the position and
    // looks at the cancel flag, so a cancel takes effect after the item in hand.
    ResultCode Convert()
    {
        CFramePtr frame(av_frame_alloc());
        m_picture.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!frame || !m_picture || !m_packet)
            return FRAMEFORGE_E_MEMORY;
        m_picture->format = kKxPixelFormat;
        m_picture->width = m_setup.width;
        m_picture->height = m_setup.height;
        if (av_frame_get_buffer(m_picture.get(), 0) < 0)
            return FRAMEFORGE_E_MEMORY;
        // Source and target sizes are equal, so this changes only the pixel format. Pictures must
        // come in the size and format the facts give.
        m_scaler.reset(sws_getContext(m_setup.width, m_setup.height, m_decoder.Facts().pixelFormat, m_setup.width,
            m_setup.height, kKxPixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_scaler)
            return FRAMEFORGE_E_ENCODE;

        for (;;) {
            const TransportItem item = m_decoder.Next(frame.get());
            if (item == TransportItem::Fault)
                return ResultCodeOf(m_decoder.Fault());
            if (item == TransportItem::End)
                break;
            CFrameUnref unref(frame.get());
            const ResultCode written = item == TransportItem::Video ? WritePicture(*frame) : WriteSound(frame.get());
            if (written != FRAMEFORGE_OK)
                return written;
            // The reporting thread reads this atomic instead of asking the decoder while the
            // worker is using it.
            m_position = m_decoder.Position();
            if (m_cancel)
                return FRAMEFORGE_CANCELED;
        }
        // A null picture makes the encoder give up the packets it still holds; without it the last
        // pictures could be lost. The resampler is drained next, if sound ever came.
        const ResultCode drained = Encode(nullptr);
        if (drained != FRAMEFORGE_OK)
            return drained;
        return m_resampler ? WriteSound(nullptr) : FRAMEFORGE_OK;
    }

    ResultCode WritePicture(const AVFrame& decoded)
    {
        // The encoder may still hold a reference to the last picture's buffer. This gives a fresh
        // buffer in that case, so scaling does not overwrite a picture waiting to be encoded.
        if (av_frame_make_writable(m_picture.get()) < 0)
            return FRAMEFORGE_E_MEMORY;
        sws_scale(m_scaler.get(), decoded.data, decoded.linesize, 0, m_setup.height, m_picture->data,
            m_picture->linesize);
        // Time stamps are a plain count, 0, 1, 2, so those of the source play no part.
        m_picture->pts = m_pictures++;
        MarkKxFrame(m_setup, *m_picture);
        return Encode(m_picture.get());
    }

    // Sends one picture, or null to drain, then takes packets until the encoder has no more. One
    // picture may yield none or several; emptying the encoder here leaves it ready for the next
    // send.
    ResultCode Encode(const AVFrame* picture)
    {
        if (avcodec_send_frame(m_encoder.get(), picture) < 0)
            return FRAMEFORGE_E_ENCODE;
        for (;;) {
            const int received = avcodec_receive_packet(m_encoder.get(), m_packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return FRAMEFORGE_OK;
            if (received < 0)
                return FRAMEFORGE_E_ENCODE;
            m_packet->stream_index = m_videoStream->index;
            // From the encoder's ticks to those the stream has after the header was written.
            av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_videoStream->time_base);
            const ResultCode written = Write();
            if (written != FRAMEFORGE_OK)
                return written;
        }
    }

    // A decoded audio frame, or null at the end to drain the resampler.
    ResultCode WriteSound(const AVFrame* decoded)
    {
        if (m_channels == 0)
            return FRAMEFORGE_OK;
        const int rate = m_decoder.Facts().audioRate;
        // Made from the first decoded frame, whose format it needs. A drain with no resampler has
        // nothing to give.
        if (!m_resampler) {
            if (decoded == nullptr)
                return FRAMEFORGE_OK;
            m_resampler = MakeResampler(*decoded, m_decoder.Facts().audioChannels, m_channels, AV_SAMPLE_FMT_S16, rate);
            if (!m_resampler)
                return FRAMEFORGE_E_AC3_DECODE;
        }
        const int in = decoded != nullptr ? decoded->nb_samples : 0;
        // An upper bound, counting samples held back from earlier calls. A null input with a count
        // of 0 makes the convert call below flush them.
        const int room = swr_get_out_samples(m_resampler.get(), in);
        if (room < 0)
            return FRAMEFORGE_E_AC3_DECODE;
        if (room == 0)
            return FRAMEFORGE_OK;
        // Two bytes a sample: room for 1536 stereo samples is 6144 bytes. Interleaved output needs
        // one plane, hence the single pointer.
        if (av_new_packet(m_packet.get(), room * 2 * m_channels) < 0)
            return FRAMEFORGE_E_MEMORY;
        uint8_t* out[1] = { m_packet->data };
        const int made = swr_convert(m_resampler.get(), out, room,
            decoded != nullptr ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr, in);
        if (made < 0) {
            av_packet_unref(m_packet.get());
            return FRAMEFORGE_E_AC3_DECODE;
        }
        // The resampler may keep the input for later; then no packet is written and the sample
        // count stays.
        if (made == 0) {
            av_packet_unref(m_packet.get());
            return FRAMEFORGE_OK;
        }
        // Trimmed from the room to what was made: 1000 stereo samples leave 4000 bytes.
        m_packet->size = made * 2 * m_channels;
        m_packet->stream_index = m_audioStream->index;
        // The running total puts each packet right after the one before, without gaps.
        m_packet->pts = m_packet->dts = m_samples;
        m_packet->duration = made;
        m_packet->flags |= AV_PKT_FLAG_KEY;
        m_samples += made;
        return Write();
    }

    ResultCode Write()
    {
        AVFormatContext& muxer = *m_file.m_muxer;
        // The muxer may hold packets back to order sound and pictures by time. The unref leaves
        // m_packet empty for its next use, and the error test also catches a failed flush of
        // earlier data.
        const int written = av_interleaved_write_frame(&muxer, m_packet.get());
        av_packet_unref(m_packet.get());
        if (written < 0 || muxer.pb->error < 0)
            return FRAMEFORGE_E_WRITE;
        return FRAMEFORGE_OK;
    }

    CProgressUnits Units(int64_t position) const
    {
        return ScaleProgress(static_cast<uint64_t>(position), static_cast<uint64_t>(m_decoder.Facts().fileBytes));
    }

    // The pictures are converted on a thread of their own while the
    // caller's thread reports the progress every kReportEvery (it pumps
    // its windows only there) and waits; it does no work, so the cores in
    // use stay those the conversion was given.
    ResultCode ConvertAside()
    {
        constexpr std::chrono::milliseconds kReportEvery { 50 };
        // Where the header's reading left the decoder, until the worker
        // moves on: a report before its first picture must not go back.
        m_position = m_decoder.Position();
        ResultCode result = FRAMEFORGE_E_INTERNAL;
        bool done = false;
        std::mutex lock;
        std::condition_variable ended;
        // An exception leaving a thread ends the process, and the caller's handlers do not reach
        // this one, so it is turned into a result code here.
        std::thread worker([&] {
            ResultCode converted = FRAMEFORGE_E_INTERNAL;
            try {
                converted = Convert();
            } catch (const std::bad_alloc&) {
                converted = FRAMEFORGE_E_MEMORY;
            } catch (const std::exception&) {
                converted = FRAMEFORGE_E_INTERNAL;
            }
            // The result and the flag change under one lock, so a waiter that sees done also sees
            // the final result.
            const std::lock_guard<std::mutex> guard(lock);
            result = converted;
            done = true;
            ended.notify_one();
        });
        std::unique_lock<std::mutex> guard(lock);
        bool cancelled = false;
        // False means 50 ms passed without an end, so it is time for a report.
        while (!ended.wait_for(guard, kReportEvery, [&] { return done; })) {
            // After a cancel the callback is not called again; the loop just waits for the worker
            // to stop.
            if (cancelled)
                continue;
            // Released during the callback, which may take long, so the worker can store its
            // result meanwhile.
            guard.unlock();
            cancelled = !Report(Units(m_position));
            guard.lock();
            if (cancelled)
                m_cancel = true;
        }
        guard.unlock();
        // The worker uses this function's locals, so it must end before they go.
        worker.join();
        // A cancel wins even if the worker finished in the meantime; Run then returns before
        // Commit and the staged file is removed.
        return cancelled ? FRAMEFORGE_CANCELED : result;
    }

    bool Report(CProgressUnits units)
    {
        // Without a callback nothing can cancel.
        if (m_job.progress == nullptr)
            return true;
        // The callback gets pointers into this by-value copy, so what it writes there changes
        // nothing here.
        return m_job.progress(FRAMEFORGE_PROGRESS, &units.position, &units.length, nullptr) != 0;
    }

    const CFrameforgeJob& m_job;
    CTransportDecoder m_decoder;
    CKxEncoderSetup m_setup;
    CCodecContextPtr m_encoder;
    CSwsContextPtr m_scaler;
    CSwrContextPtr m_resampler;
    CFramePtr m_picture;
    CPacketPtr m_packet;
    CStagedAvi m_file;
    AVStream* m_videoStream { nullptr };
    AVStream* m_audioStream { nullptr };
    int m_channels { 0 };
    int64_t m_pictures { 0 };
    int64_t m_samples { 0 };
    std::atomic<int64_t> m_position { 0 };
    std::atomic<bool> m_cancel { false };
};

} // namespace

CThreadShare ShareThreads(int threads)
{
    // With frame threads the decoder works beside the encoder, so the two
    // split the cores; below four cores it decodes on the caller's thread
    // between two encodings and the encoder has them all. More than 16
    // frame threads only add delay.
    constexpr int kMostDecoderThreads = 16;
    const int cores = threads > 1 ? threads : 1;
    CThreadShare share;
    // 7 threads give 1 to the decoder and 7 to the encoder; 8 give 2 and 6; 80 would give 20,
    // capped to 16, leaving 64.
    share.decoder = cores >= 4 ? std::min(cores / 4, kMostDecoderThreads) : 1;
    share.encoder = share.decoder > 1 ? cores - share.decoder : cores;
    return share;
}

ResultCode PrepareFrameforgeInput(const std::string& input)
{
    // Opening is the whole check: the decoder goes away on return, and no encoder or output is
    // made.
    CTransportDecoder decoder;
    return ResultCodeOf(decoder.Open(input, 1));
}

ResultCode ConvertFrameforgeJob(const CFrameforgeJob& job)
{
    CConversion conversion(job);
    return conversion.Run();
}
