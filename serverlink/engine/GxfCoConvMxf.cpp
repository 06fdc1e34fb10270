/*
 * Converts a GXF clip to MXF in two layers: Run owns the processor, the export handle and the
 * final result, and Convert does the work in between. Convert first turns the clip's descriptions
 * into export parameters and refuses what it cannot describe before any output exists. It then
 * reads units into a video and an audio queue, cuts the audio to the samples each picture needs
 * and hands both to the export. The handle passes back by reference, so Run can end an export that
 * Convert left half done. The order at the end matters: end the export, stamp the time, close the
 * processor, store the result, signal done.
 */
#include "serverlink/engine/GxfCoConvMxf.h"

#include "platform/kernel/Files.h"
#include "serverlink/engine/AudioCadence.h"
#include "serverlink/engine/GxfProcessor.h"
#include "serverlink/engine/MpegHeaders.h"
#include "serverlink/engine/ResultCodes.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// The positions are the indexes given to Entry: 0 begins, 1 writes a unit, 2 ends. A change of
// order here must be made in Convert and Run too.
constexpr const char* kExportEntries[3] { "Wrapkit_ExportBegin", "Wrapkit_ExportUnit", "Wrapkit_ExportEnd" };

// Units as ReadUnit gave them, each holding its reference.
using UnitQueue = std::deque<CComPtr<IUnknown>>;

// Each unit goes back to the processor before clear drops the queue's reference to it.
void GiveBack(CGxfProcessor& processor, UnitQueue& queue)
{
    for (CComPtr<IUnknown>& unit : queue)
        processor.ReleaseUnit(AviPacketOf(unit));
    queue.clear();
}

// One track's samples of the frame being gathered.
struct TrackBuffer {
    // Sized once before the loop and then reused, so the pointers handed to the export stay valid
    // from frame to frame.
    std::vector<BYTE> bytes;
    // Bytes filled for the current frame, set back to 0 before the next one is gathered.
    DWORD used { 0 };
};

// The MXF index flags of an MPEG-2 picture.
class CFrameFlags {
public:
    DWORD Of(const BYTE* data, DWORD size)
    {
        MPEG_INFO info;
        if (FAILED(ParseMpegHeaders(data, size, &info)))
            return 0;
        switch (info.picture_coding_type) {
        case 1:
            m_closed = info.closed_gop != 0;
            m_predictedSince = false;
            return m_closed ? 0xC0 : 0x40;
        case 2: m_predictedSince = true; return 0x22;
        case 3: return m_closed && !m_predictedSince ? 0x13 : 0x33;
        default: return 0;
        }
    }

private:
    bool m_closed { false };
    bool m_predictedSince { false };
};

} // namespace

// One table for all conversions of this class; the constructor hands it to the base together with
// the entry names.
CWrapkitEntries CGxfCoConvMxf::s_wrapkit;

CGxfCoConvMxf::CGxfCoConvMxf(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item)
    : CWrapkitCoConv(stream, item, kExportEntries, s_wrapkit)
{
}

// A failure before the ready event becomes the result of Start; a later one is seen only through
// GetResult. The handle is set as soon as the export has begun, so every return after that leaves
// it to Run to end.
HRESULT CGxfCoConvMxf::Convert(const boost::shared_ptr<CGxfProcessor>& processor, HWRAPKITEXPORT& handle)
{
    HRESULT hr = processor->Open();
    if (FAILED(hr))
        return hr;
    const CGxfParserLight* clip = nullptr;
    if (FAILED(hr = processor->GetMaterialInfo(&clip)))
        return hr;
    static_assert(sizeof clip->m_movieId == sizeof m_item->movieId);
    std::memcpy(m_item->movieId, &clip->m_movieId, sizeof m_item->movieId);
    CComPtr<IVekCoreVideoDescription> video;
    CComPtr<IVekCoreAudioDescription> audio;
    if (FAILED(hr = processor->GetDescriptions(&video, &audio)))
        return hr;
    if (!video)
        return SL_E_VIDEO_TYPE;
    m_item->progressDone = 0x00000000FFFFFFFFull;

    // The export parameters.
    WrapkitExportParams params;
    WrapkitVideoBlock block;
    const DWORD type = clip->m_videoType;
    const bool mpeg = type == 11 || type == 12 || type == 20;
    if (mpeg)
        params.videoCodec = WRAPKIT_CODEC_MPEG2;
    else if (type == 13 || type == 14)
        params.videoCodec = clip->m_dvcam ? WRAPKIT_CODEC_DV25_DVCAM : WRAPKIT_CODEC_DV25;
    else if (type == 15 || type == 16)
        params.videoCodec = WRAPKIT_CODEC_DV50;
    else
        return SL_E_VIDEO_TYPE;
    LONG channels = 0;
    DWORD sampleRate = 0;
    // PCM only, and no more tracks than the parser keeps the widths of.
    if ((clip->m_audioType != 9 && clip->m_audioType != 10) || !audio || FAILED(audio->GetChannelCount(&channels))
        || channels <= 0 || channels > static_cast<LONG>(kGxfMaxAudioTracks)
        || FAILED(audio->GetSampleRate(&sampleRate)) || sampleRate == 0)
        return E_FAIL;
    // The result of GetFrameRate is not looked at; the zeros set here make a failed call end at
    // the check below, which also keeps the later division by the numerator from dividing by zero.
    DWORD numerator = 0, denominator = 0;
    video->GetFrameRate(&numerator, &denominator);
    if (numerator == 0 || denominator == 0)
        return E_FAIL;
    LONG width = 0, height = 0, aspectH = 0, aspectV = 0;
    video->GetFrameSize(&width, &height);
    video->GetAspectRatio(&aspectH, &aspectV);
    DWORD timecode = 0;
    video->GetTimecode(&timecode);
    const LONGLONG frames = video->GetFrameCount();
    params.rateNumerator = numerator;
    params.rateDenominator = denominator;
    // A clip that states no frame count goes out as all ones rather than as a clip of 0 frames.
    params.frameCount = frames == 0 ? ~0ull : static_cast<ULONGLONG>(frames);
    params.startTimecode = timecode;
    block.width = static_cast<DWORD>(width);
    block.height = static_cast<DWORD>(height);
    block.rateNumerator = numerator;
    block.rateDenominator = denominator;
    block.aspectHorizontal = static_cast<DWORD>(aspectH);
    block.aspectVertical = static_cast<DWORD>(aspectV);
    block.fieldOrder = static_cast<DWORD>(video->GetFieldOrderCode());

    MPEG_INFO info {};
    bool haveInfo = false;
    if (mpeg) {
        const GxfCodecInfo codec = processor->GetCodecInfo();
        // Codec data shorter than the structure is not used: the MPEG block then keeps its
        // defaults and the chroma falls back to 4:2:0.
        if (codec.data && codec.size >= sizeof info) {
            std::memcpy(&info, codec.data.get(), sizeof info);
            haveInfo = true;
        }
    }
    if (params.videoCodec == WRAPKIT_CODEC_DV25)
        block.chroma = WRAPKIT_CHROMA_411;
    else if (params.videoCodec == WRAPKIT_CODEC_DV25_DVCAM)
        block.chroma = height == 576 || height == 608 ? WRAPKIT_CHROMA_420 : WRAPKIT_CHROMA_411;
    else if (params.videoCodec == WRAPKIT_CODEC_DV50)
        block.chroma = WRAPKIT_CHROMA_422;
    else
        block.chroma = haveInfo && info.chroma_format == 2 ? WRAPKIT_CHROMA_422 : WRAPKIT_CHROMA_420;

    WrapkitCropBlock crop;
    WrapkitMpegBlock mpegBlock;
    // Points at the pointer the next extension is to be stored in, so the crop and MPEG blocks
    // chain in that order and either may be absent. Both are locals the parameters point to, so
    // they must stay in scope until the export has begun.
    const WrapkitExtension** link = &block.extensions;
    if ((width == 720 && (height == 512 || height == 608)) || (width == 1920 && height == 1088)) {
        crop.codedWidth = static_cast<DWORD>(width);
        crop.codedHeight = static_cast<DWORD>(height);
        crop.top = width == 720 ? 32 : 0;
        block.height = width == 720 ? static_cast<DWORD>(height) - 32 : 1080;
        *link = &crop.head;
        link = &crop.head.next;
    }
    if (mpeg) {
        if (haveInfo) {
            mpegBlock.profileAndLevel = info.profile_and_level_indication;
            mpegBlock.closedGop = info.closed_gop;
            mpegBlock.lowDelay = info.low_delay;
            mpegBlock.vbvDelayUnknown = info.vbv_delay == 0xFFFF ? 1 : 0;
            // A track that states no GOP structure keeps the usual 15 and 2.
            if (info.gop_i_pictures != 0) {
                mpegBlock.gopLength = static_cast<DWORD>(info.gop_i_pictures) * (info.gop_p_pictures + 1u)
                    * (info.gop_b_pictures + 1u);
                mpegBlock.bFrames = info.gop_b_pictures;
            }
            // The extension supplies the bits above the 18-bit value, and the sum counts units of
            // 400 bits per second: 125000 stands for 50 Mbit/s. The shift is done in 64 bits so
            // that no high bits are lost before the product.
            mpegBlock.bitRate = static_cast<DWORD>(
                ((static_cast<ULONGLONG>(info.bit_rate_extension) << 18) | info.bit_rate_value) * 400);
        }
        *link = &mpegBlock.head;
    }
    params.video = &block;

    const DWORD trackCount = static_cast<DWORD>(channels);
    std::vector<WrapkitAudioTrack> tracks(trackCount);
    for (DWORD t = 0; t < trackCount; ++t) {
        tracks[t].bitsPerSample = clip->m_audioBits[t];
        tracks[t].sampleRate = sampleRate;
    }
    params.audioTrackCount = trackCount;
    params.audioTracks = tracks.data();
    // The copy keeps the path's characters alive for the parameters, and the space check in the
    // loop uses it as well.
    const CString output = m_item->outputPath;
    params.outputPath = output;

    DeleteFileW(output);
    const auto exportBegin = Entry<PfnWrapkitExportBegin>(0);
    const auto exportUnit = Entry<PfnWrapkitExportUnit>(1);
    if (exportBegin == nullptr || FAILED(exportBegin(&params, &handle))) {
        // Run ends whatever handle is not null, so one from a failed begin must not reach it.
        handle = nullptr;
        return SL_E_UMF_OR_EXPORT_BEGIN;
    }
    // Lets Start return S_OK while the frames are still being copied.
    m_ready.SetEvent();

    // One frame's samples per track, in 64 bits: 48000 x 1001 x 10000
    // passes 32.
    const ULONGLONG frameSamples
        = static_cast<ULONGLONG>(sampleRate) * denominator * 10000 / numerator / 10000;
    std::vector<TrackBuffer> buffers(trackCount);
    std::vector<DWORD> sampleBytes(trackCount);
    for (DWORD t = 0; t < trackCount; ++t) {
        sampleBytes[t] = tracks[t].bitsPerSample / 8;
        if (sampleBytes[t] == 0)
            return E_FAIL;
        // The samples per frame are rounded down, and the 16 spare bytes take the longer frames.
        // At 48000 Hz and 30000/1001 frames a second the exact figure is 1601.6: 16-bit audio gets
        // 3202 + 16 bytes, and a frame of 1602 samples needs 3204.
        buffers[t].bytes.assign(sampleBytes[t] * frameSamples + 16, 0);
    }
    std::vector<WrapkitAudioFrame> audioFrames(trackCount);

    UnitQueue videoQueue, audioQueue;
    // Gives the units still queued back to the processor on every way out, exceptions included. It
    // is declared after the queues, so it is destroyed before them, and Run closes the processor
    // only after Convert has returned.
    struct Queues {
        CGxfProcessor& processor;
        UnitQueue& video;
        UnitQueue& audio;
        ~Queues()
        {
            GiveBack(processor, video);
            GiveBack(processor, audio);
        }
    } queues { *processor, videoQueue, audioQueue };

    const DWORD firstTrack = clip->m_firstAudioTrack;
    bool ended = false;
    LONG frame = 0;
    DWORD offset = 0; // samples of the first audio unit already used
    CFrameFlags flags;
    // A pass reads at most one unit and writes at most one frame. Once the clip has ended, passes
    // only drain the frames still queued.
    while (hr == S_OK) {
        if (!ended) {
            CComPtr<IUnknown> unit;
            const HRESULT read = processor->ReadUnit(&unit);
            m_item->doneBytes = m_stream->GetPosition();
            if (read == S_FALSE) {
                ended = true;
                if (videoQueue.empty())
                    break;
            } else if (FAILED(read)) {
                hr = read;
                break;
            } else if (!AviPacketOf(unit)->isVideo) {
                // Audio is only stored; a frame is tried when a picture arrives or the clip has
                // ended.
                audioQueue.push_back(unit);
                continue;
            } else {
                videoQueue.push_back(unit);
            }
        }
        if (videoQueue.empty())
            break;

        // The count may differ from frame to frame, so the frame number must advance by exactly
        // one for each picture written.
        const LONG needed = AudioSamplesForVideoFrame(video, audio, frame, mpeg ? 1 : 0);
        if (needed < 0) {
            hr = SL_E_CONVERSION;
            break;
        }
        // The first unit may be partly used: with 1000 samples in it, an offset of 602 and a
        // second unit of 1000, 1398 are queued.
        ULONGLONG queued = 0;
        for (size_t i = 0; i < audioQueue.size(); ++i)
            queued += AviPacketOf(audioQueue[i])->count - (i == 0 ? offset : 0);
        // Too few samples means reading on, until kMaxWaitingFrames pictures are held. Since a
        // later picture releases at most one frame, a backlog stays in the queue until the clip
        // ends.
        if (!ended && queued < static_cast<ULONGLONG>(needed) && videoQueue.size() < kMaxWaitingFrames)
            continue;

        // The frame's samples, from the first audio unit on.
        for (TrackBuffer& buffer : buffers)
            buffer.used = 0;
        DWORD gathered = 0;
        while (gathered < static_cast<DWORD>(needed) && !audioQueue.empty() && hr == S_OK) {
            CAviPacket& unit = *AviPacketOf(audioQueue.front());
            const DWORD left = unit.count > offset ? unit.count - offset : 0;
            // A frame may span units: if 1602 are needed and 1000 are left, this takes 1000, then
            // 602 from the next unit, whose offset becomes 602.
            const DWORD take = std::min(static_cast<DWORD>(needed) - gathered, left);
            // The packets of a unit are its tracks side by side, so the same range of samples is
            // copied from each and offset moves only after the last.
            for (const CComPtr<IGxfMediaPacket>& packet : unit.packets) {
                const CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
                // Signed, so that a track number below the first one turns negative and is refused
                // instead of wrapping.
                const LONG index = static_cast<LONG>(media.trackNumber) - static_cast<LONG>(firstTrack);
                if (index < 0 || index >= static_cast<LONG>(trackCount)) {
                    hr = SL_E_CONVERSION;
                    break;
                }
                TrackBuffer& buffer = buffers[static_cast<size_t>(index)];
                const ULONGLONG width = sampleBytes[static_cast<size_t>(index)];
                // The packet must hold the samples its unit counts, and the
                // frame must fit the track's buffer.
                if ((static_cast<ULONGLONG>(offset) + take) * width > media.GetPayloadLength()
                    || buffer.used + take * width > buffer.bytes.size()) {
                    hr = SL_E_CONVERSION;
                    break;
                }
                std::memcpy(buffer.bytes.data() + buffer.used, media.GetPayload() + offset * width, take * width);
                buffer.used += static_cast<DWORD>(take * width);
            }
            gathered += take;
            offset += take;
            // A unit with no samples is dropped here too, which keeps the loop moving. The release
            // comes before pop_front because the queue holds the reference.
            if (offset >= unit.count) {
                processor->ReleaseUnit(&unit);
                audioQueue.pop_front();
                offset = 0;
            }
        }
        if (hr != S_OK)
            break;
        // Samples the tracks lack (the audio ended first, or a set without
        // a track) are silence: every track keeps the video's length.
        for (DWORD t = 0; t < trackCount; ++t) {
            const DWORD want = static_cast<DWORD>(needed) * sampleBytes[t];
            if (want > buffers[t].bytes.size()) {
                hr = SL_E_CONVERSION;
                break;
            }
            if (buffers[t].used < want)
                std::memset(buffers[t].bytes.data() + buffers[t].used, 0, want - buffers[t].used);
            audioFrames[t].data = buffers[t].bytes.data();
            audioFrames[t].byteCount = want;
            audioFrames[t].sampleCount = static_cast<DWORD>(needed);
        }
        if (hr != S_OK)
            break;

        CAviPacket& picture = *AviPacketOf(videoQueue.front());
        // The packet's 64-bit value holds the timecode in its low half and the user bits in its
        // high half: 0x0000000112345678 gives 0x12345678 and 1.
        const DWORD unitTimecode = static_cast<DWORD>(static_cast<ULONGLONG>(picture.timecode));
        const DWORD userBits = static_cast<DWORD>(static_cast<ULONGLONG>(picture.timecode) >> 32);
        WrapkitUnit unitRecord;
        unitRecord.timecode = &unitTimecode;
        unitRecord.userBits = &userBits;
        WrapkitVideoFrame frameRecord;
        frameRecord.data = picture.GetData();
        frameRecord.byteCount = picture.GetSize();
        frameRecord.flags = mpeg ? flags.Of(frameRecord.data, frameRecord.byteCount) : 0;
        hr = exportUnit != nullptr
            ? exportUnit(handle, &unitRecord, &frameRecord, trackCount, audioFrames.data())
            : E_FAIL;
        // Only after the export call, since the frame record points into the unit's data.
        processor->ReleaseUnit(&picture);
        videoQueue.pop_front();
        ++frame;
        // Asked after frames 1, 30, 60 and so on.
        if (hr == S_OK && (frame == 1 || frame % kSpaceCheckFrames == 0) && OutputSpaceLow(output))
            hr = SL_E_DISK_FULL;
    }
    // Reached with S_OK when the units ran out without an error; the frames written then decide
    // whether the source was complete.
    if (hr == S_OK && !ClipIsWhole(*clip, video, frame))
        hr = SL_E_SOURCE_INCOMPLETE;
    return hr;
}

void CGxfCoConvMxf::Run()
{
    HRESULT hr = S_OK;
    HWRAPKITEXPORT handle = nullptr;
    // A server's stream goes on in the steps it has.
    if (m_stream->CanSeek())
        m_stream->SetBlockSize(kLocalReadBlock);
    boost::shared_ptr<CGxfProcessor> processor(new CGxfProcessor(m_stream, 2));
    // Published before the work starts so that Abort, on another thread, can stop the processor.
    boost::atomic_store(&m_processor, processor);
    hr = ResultOfConversion([&] { return Convert(processor, handle); });
    try {
        // Also taken when Convert failed after the export began, so the handle is ended either
        // way. The earlier failure stays the result.
        if (handle != nullptr) {
            const auto exportEnd = Entry<PfnWrapkitExportEnd>(2);
            const HRESULT ended = exportEnd != nullptr ? exportEnd(handle) : E_FAIL;
            // A file the library could not finish is not a finished output.
            if (FAILED(ended) && !FAILED(hr))
                hr = ended;
            // The time is set only after the export has ended without failure, because it marks
            // the output as complete.
            if (!FAILED(hr))
                hr = SUCCEEDED(StampOutputTime(m_item->outputPath, m_item->sourceTime.load())) ? hr : SL_E_CONVERSION;
        }
    } catch (...) {
        hr = SL_E_CONVERSION;
    }
    if (IsWrapkitFailure(hr))
        hr = SL_E_OUTPUT_FOLDER_OR_WRITER;
    processor->Close();
    // A later Abort finds no processor; one that has already loaded the pointer keeps the object
    // alive through its own reference.
    boost::atomic_store(&m_processor, boost::shared_ptr<CGxfProcessor>());
    // Stored before the event, because Start reads the result as soon as the event is set.
    m_result = hr;
    m_done.SetEvent();
}
