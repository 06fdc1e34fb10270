/*
 * Carries out an edit: joins the kept segments of several movies into one output stream of units
 * handed to the caller's callback. Run has Configure settle the output's video and audio format,
 * then takes each source's segments in list order and gives every non-empty one to RunSegment,
 * which resets the per-segment members, reads packets and feeds video and audio onward. Whether
 * GOPs may be copied is decided once per source by CanCopy. The stop flag is checked along the
 * way, and a callback returning false cancels the run. After the last segment the held video and
 * audio are flushed before a null unit ends the output.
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

// Walks the start codes of a packet and stops at the first picture header that parses. Sequence
// and GOP headers count only when they come before that picture; without one, the result holds
// just what was found.
CPictureInfo ReadPictureInfo(const uint8_t* data, size_t length)
{
    CPictureInfo info;
    for (size_t i = 0; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t code = data[i + 3];
        // The first sequence header keeps its position, even when another follows before the
        // picture.
        if (code == 0xB3 && !info.sequence) {
            info.sequence = true;
            info.sequenceAt = i;
        } else if (code == 0xB8 && i + 7 < length) {
            info.gop = true;
            info.gopAt = i;
            // The time code takes 25 bits, so it fills bytes 4 to 6 and the top bit of byte 7; the
            // closed and broken link flags are the next two bits.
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
        // With the loop's own step this moves on by three, to the code byte, so the same prefix is
        // not matched again.
        i += 2;
    }
    return info;
}

// Hands one piece of a stream to the caller. Empty pieces are dropped, and so is everything when
// no callback is set. The unit lives on the stack and points at the data it was given, so the
// callback must copy whatever it wants to keep.
void CEditRun::Emit(BYTE streamId, BYTE subStreamId, LONGLONG pts, LONGLONG dts, const BYTE* data, int length)
{
    CheckStop();
    if (m_params.unitCallback == nullptr || length <= 0)
        return;
    const SplicewellUnit unit { pts, dts, streamId, subStreamId, data, static_cast<DWORD>(length) };
    if (!m_params.unitCallback(m_params.unitUser, &unit))
        Fail(SPLICEWELL_E_CANCELLED);
}

// The record passed on carries only its default values; the call mainly gives the caller a chance
// to cancel after a segment.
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
    // A code is usable only as an index from 1 to 8 into kFrameRates.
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
            // The pointer refers to a local of this block and must not outlive it; only the MPEG-2
            // choice is carried over.
            video.mpeg2 = nullptr;
            m_video.mpeg2 = mpeg2FromFile.isMpeg2 != 0;
        }
        // Width and height are replaced together, so a record's width is never paired with the
        // movie's height. A source that keeps its original size overrides the record.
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
    // When the caller gave a video record, it alone chooses between MPEG-1 and MPEG-2, whatever
    // the first movie holds.
    if (m_session.video)
        m_video.mpeg2 = m_session.mpeg2.has_value();
    // This has to stand before kFrameRates is indexed below.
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
    // A ceiling below the average rate would contradict it: 5000000 with a bit rate of 6000000 is
    // raised to 6000000. Zero means that no ceiling was given.
    if (m_video.maxBitrate > 0 && m_video.maxBitrate < m_video.bitrate)
        m_video.maxBitrate = m_video.bitrate;
    const int defaultVbv = m_video.mpeg2 ? 1835008 : 327680;
    // The record counts bytes and the encoder settings count bits. Sizes from 1 << 24 up are
    // passed over, which keeps the product within 32 bits; the defaults are 229376 bytes for
    // MPEG-2 and 40960 for MPEG-1.
    m_video.vbvBits = video.vbvBufferSize > 0 && video.vbvBufferSize < (1 << 24) ? video.vbvBufferSize * 8 : defaultVbv;
    m_video.vbvControl = (m_params.flags & SPLICEWELL_FLAG_VBV_CONTROL) != 0;
    m_video.gopFrames = video.maxGopFrames > 0 ? std::min<int>(video.maxGopFrames, 300) : 15;
    // The distance between reference pictures is one more than the B pictures between them: 3
    // gives 2, 1 gives none, and 6 or more is held at 4. Without a distance 2 are used.
    m_video.bFrames = video.ipDistance > 0 ? std::clamp<int>(video.ipDistance - 1, 0, 4) : 2;
    m_video.aspectCode = video.aspectCode;
    m_lead = FrameTicks(1);

    if (audio && audio->format != AUDIO_NONE) {
        if (audio->format != AUDIO_MPEG && audio->format != AUDIO_AC3 && audio->format != AUDIO_LPCM)
            Fail(SPLICEWELL_E_AUDIO_FORMAT);
        m_audio.format = audio->format;
        // Fields left at zero get defaults: 48000 Hz, two channels, and 192000 bit/s for AC-3 or
        // 224000 for the others.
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
        // Opening also fails when the run is stopped, so the stop is checked first and is not
        // reported as an I/O error.
        CheckStop();
        Fail(SPLICEWELL_E_IO);
    }
    return input;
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
    // Codes are compared rather than fractions, so 2997/100 equals 30000/1001. The output's rate
    // comes from kFrameRates, so a source rate without a code, which gives 0, does not match.
    if (FrameRateCodeOf(av_guess_frame_rate(input.format.get(), const_cast<AVStream*>(stream), nullptr))
        != FrameRateCodeOf(m_video.rate))
        return false;
    return AspectCodeOf(codec.sample_aspect_ratio, codec.width, codec.height) == m_video.aspectCode;
}

void CEditRun::Run()
{
    // The first source that contributes something supplies what the records leave open. A list in
    // which none does is a parameter error.
    const SplicewellSource* first = m_params.sources;
    while (first != nullptr && (first->keepsNothing || first->segments == nullptr))
        first = first->next;
    if (first == nullptr)
        Fail(SPLICEWELL_E_PARAMETER);
    const std::string firstPath = LocalMediaPath(first->fileName.c_str());
    if (firstPath.empty())
        Fail(SPLICEWELL_E_IO);
    // Configure fills m_audio, so it comes before the audio encoder is opened.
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
        // The movie is opened here only if a segment asks for copying; the answer then holds for
        // all segments of this source.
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
            // Segments are half-open, from inFrame up to but not including outFrame. Equal marks
            // make an empty segment, which is skipped but still reports progress.
            if (segment->inFrame < 0 || segment->outFrame < segment->inFrame)
                Fail(SPLICEWELL_E_PARAMETER);
            // Moving from input leaves it empty, so the next segment takes the other branch and
            // opens the movie again.
            if (segment->outFrame > segment->inFrame)
                RunSegment(*source, input ? std::move(input) : OpenSource(path), *segment,
                    copy && segment->kind == SPLICEWELL_SEGMENT_COPY);
            Progress();
        }
    }

    CheckStop();
    // Both flushes wait until all sources are through, since what is held back at the end of one
    // segment may still be joined by the next.
    ReleaseHeldVideo(true);
    if (m_fifo) {
        DrainFifo(true);
        if (m_audioEncoder)
            EncodeAudioFrame(nullptr);
    }
    // A null unit tells the caller that the output is complete; a run that fails does not get
    // here.
    if (m_params.unitCallback != nullptr && !m_params.unitCallback(m_params.unitUser, nullptr))
        Fail(SPLICEWELL_E_CANCELLED);
}

// Runs one segment from opened movie to padded audio. It owns the input, so the movie is closed on
// return, and it expects outFrame to lie after inFrame. With copy false every picture is encoded;
// with copy true the choice is made as packets arrive.
void CEditRun::RunSegment(const SplicewellSource& source, CInput input, const SplicewellSegment& segment, bool copy)
{
    AVFormatContext* format = input.format.get();
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        Fail(SPLICEWELL_E_INVALID_STREAM);
    // Passing the video stream makes libavformat prefer audio from the same program. A movie
    // without audio is accepted and leaves the index negative.
    const int audioIndex = m_audio.format != AUDIO_NONE
        ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0)
        : -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        // Packets of the other streams are thrown away by the demuxer, so the loop below sees only
        // the two chosen ones.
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
    // Turns a frame number into a sample position, rounded to the nearest: frame 300 at 30000/1001
    // is 10.01 s, so 480480 at 48000 Hz.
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
        // If the byte seek fails, reading goes back to the start and numbering stays at 0, which
        // is slower but gives the same frames. Only when that fails too does the run fail. After a
        // good seek to frame 990 for an in frame of 1000, counting starts at 990.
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
    // The length is the difference of two rounded positions, not a rounded length, so adjoining
    // segments leave no gap: at 29.97 frames per second, frame 0 lasts 1602 samples and frame 1
    // lasts 1601.
    m_segmentLength = samplesAt(segment.outFrame) - m_segmentStart;
    m_written = 0;
    m_next = 0;
    m_synced = false;
    m_resampler.reset();
    // The offset is in 90 kHz ticks: 45000 is half a second.
    m_offsetSeconds = static_cast<double>(segment.audioOffset) / 90000.0;
    m_inSeconds = static_cast<double>(segment.inFrame) * av_q2d(frameTime);
    m_keptSeconds = static_cast<double>(segment.outFrame - segment.inFrame) * av_q2d(frameTime);
    // A missing, infinite or NaN level means unchanged volume; others are held between 0 and 16.
    m_level = segment.audioLevel != nullptr && std::isfinite(*segment.audioLevel)
        ? std::clamp(*segment.audioLevel, 0.0f, 16.0f)
        : 1.0f;

    // Chapters become frame numbers from the in mark's time stamp; a GOP
    // starts at each, so the writer can put it on a VOBU start.
    m_chapters.clear();
    const double sourceTicks = 90000.0 * av_q2d(frameTime);
    for (const SplicewellChapter* chapter = source.chapters; chapter != nullptr; chapter = chapter->next) {
        // A frame number given by the caller wins over the time stamp. At 25 frames per second a
        // frame is 3600 ticks, so a chapter 90000 ticks after the start falls on inFrame + 25.
        const int64_t frame = chapter->frame >= 0 ? chapter->frame
            : segment.inFrame + std::llround(static_cast<double>(chapter->timeStamp - segment.startTimeStamp) / sourceTicks);
        // Marks on the in frame itself, or at or past the out frame, are left out.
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
    // Audio is placed relative to the first picture's time, so audio read earlier has to wait. The
    // first call fixes the origin and sends the waiting audio on in the order it came; later calls
    // do nothing.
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
        // One packet may give several frames or none, so frames are taken until the decoder has no
        // more.
        while (avcodec_receive_frame(audioDecoder.get(), m_decoded.get()) >= 0) {
            const CFrameUnref unref { m_decoded.get() };
            if (origin) {
                ProcessAudio(*m_decoded, *origin);
                continue;
            }
            // The clone holds its own reference to the samples, because m_decoded is unreferenced
            // at the end of each turn.
            CFramePtr copyOf(av_frame_clone(m_decoded.get()));
            if (!copyOf)
                Fail(SPLICEWELL_E_MEMORY);
            early.push_back(std::move(copyOf));
        }
    };
    // Tells when the segment needs no more audio. The origin must be known first, as nothing has
    // been placed before that; a movie without audio is done at once.
    const auto audioDone = [&] {
        if (audioIndex < 0)
            return true;
        if (m_audio.copy)
            return origin && m_next >= std::llround(m_keptSeconds * m_audio.rate) && m_synced;
        return origin && m_next >= m_segmentLength && m_synced;
    };

    // Video and audio are interleaved and end at different places, so reading goes on until both
    // have enough or the file ends.
    while (!m_videoEnded || !audioDone()) {
        CheckStop();
        const int read = av_read_frame(format, packet.get());
        if (read < 0)
            break; // the end of the file, or a read error: what came so far is the movie
        const CPacketUnref unref { packet.get() };
        if (packet->stream_index == videoIndex && !m_videoEnded) {
            TakeVideoPacket(*packet);
            // TakeVideoPacket may just have found the first picture's time, which releases the
            // audio held so far.
            if (!origin && m_pictureOrigin)
                takeOrigin(*m_pictureOrigin);
        } else if (packet->stream_index == audioIndex && !audioDone()) {
            if (m_audio.copy) {
                if (origin) {
                    CopyAudio(*packet, *origin);
                } else {
                    // The packet is unreferenced at the end of this turn, so the queue needs its
                    // own reference.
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
    // A stop also makes reading fail and looks like the end of the file above; this check tells
    // the two apart.
    CheckStop();
    if (!m_videoEnded)
        EndVideo();
    // Without a picture time the origin falls back to 0, so that waiting audio is still dealt
    // with.
    if (!origin)
        takeOrigin(m_pictureOrigin.value_or(0.0));
    if (audioDecoder && !audioDone()) {
        // A null packet makes the decoder give out the frames it still holds.
        avcodec_send_packet(audioDecoder.get(), nullptr);
        drainAudio();
    }
    // Adds the frames this segment really gave to the total that runs across segments.
    m_outputFrames += m_segmentFrames;
    m_videoDecoder.reset();
    m_frames.clear();
    m_lastDecoded.reset();
    m_previousPackets.clear();
    if (!m_fifo)
        return;
    // A movie shorter than its segment keeps audio only as long as its pictures.
    m_segmentLength = samplesAt(segment.inFrame + m_segmentFrames) - m_segmentStart;
    // Silence fills what the movie's audio did not, so the next segment's sound starts together
    // with its pictures.
    if (m_written < m_segmentLength)
        WriteSilence(m_segmentLength - m_written);
}

} // namespace splicewell
