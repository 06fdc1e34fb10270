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

} // namespace splicewell
