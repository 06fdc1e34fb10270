#include "discwright/engine/CMpegInfo.h"

#include "discwright/engine/EseSeekCache.h"
#include "discwright/engine/HostLink.h"
#include "makerlibs/flowkit/MpegVideoHeaders.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/CException.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr DWORD kReadBlock = 4096;
constexpr DWORD kBuildPacing = 300;
constexpr double kMuxOverhead = 1.0148662041625371;

void PacketSlot0(void* flowkit, const MpegDemuxPacket* packet) { MpvDemuxSlot0(flowkit, packet); }
void PacketSlot1(void* flowkit, const MpegDemuxPacket* packet) { MpvDemuxSlot1(flowkit, packet); }
void PacketSlot2(void* flowkit, const MpegDemuxPacket* packet) { MpvDemuxSlot2(flowkit, packet); }
constexpr FlowkitPacketCallback kSlotCallbacks[kMpvDecodeSlots] = { PacketSlot0, PacketSlot1, PacketSlot2 };

bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool Signalled(HANDLE event) { return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Frames of a video stream from its duration, as the open gives them.
DWORD FramesIn(LONGLONG duration, const MpegVideoInfo& video)
{
    return static_cast<DWORD>(static_cast<double>(duration) / static_cast<double>(video.frameDuration));
}

// The anchor-distance probe: finds M from the first pictures in output order.
struct CProbeContext {
    MpvDecodeContext base; // first: the decoder hands back its address
    BYTE previousType { 0 };
    LONG lastAnchorIndex { -1 };
    bool haveFirst { false };
    LONGLONG firstTimeStamp { -1 };
    LONG anchorDistance { 0 };
};

int ProbePictureCallback(void*, const PicdecPicture* picture, const PicdecPlanes*)
{
    if (picture == nullptr || picture->user == nullptr)
        return 0;
    auto& probe = *static_cast<CProbeContext*>(picture->user);
    MpvDecodeSlot& slot = probe.base.owner->slots[0];
    if (slot.found)
        return 0;
    if (!probe.haveFirst) {
        probe.haveFirst = true;
        probe.firstTimeStamp = picture->timeStamp;
    }
    const BYTE type = picture->pictureType;
    const bool anchor = type == PICDEC_PICTURE_I || type == PICDEC_PICTURE_P;
    if (probe.previousType == PICDEC_PICTURE_I && type == PICDEC_PICTURE_I) {
        probe.anchorDistance = 1;
        slot.found = TRUE;
    } else if ((probe.previousType == PICDEC_PICTURE_P || probe.previousType == PICDEC_PICTURE_B) && anchor) {
        probe.anchorDistance = picture->pictureIndex - probe.lastAnchorIndex;
        slot.found = TRUE;
    } else {
        probe.previousType = type;
        if (anchor)
            probe.lastAnchorIndex = picture->pictureIndex;
    }
    return 0;
}

struct CPtsContext {
    MpvDecodeContext base;
    LONGLONG timeStamp { 0 };
    BYTE pictureType { 0 };
};

int PtsPictureCallback(void*, const PicdecPicture* picture, const PicdecPlanes*)
{
    if (picture == nullptr || picture->user == nullptr)
        return 0;
    auto& context = *static_cast<CPtsContext*>(picture->user);
    MpvDecodeSlot& slot = context.base.owner->slots[0];
    const DWORD frame = slot.gopStartFrame + static_cast<DWORD>(picture->pictureIndex);
    if (!slot.found && frame >= slot.targetFrame) {
        context.timeStamp = picture->timeStamp;
        context.pictureType = picture->pictureType;
        slot.found = TRUE;
    }
    return 0;
}

// round(k × (c − 128)) for the four chroma terms of one colour standard.
struct CChromaTables {
    std::array<int, 256> r {}, gu {}, gv {}, b {};

    CChromaTables(double kr, double kgu, double kgv, double kb)
    {
        for (int c = 0; c < 256; ++c) {
            r[c] = static_cast<int>(std::lround(kr * (c - 128)));
            gu[c] = static_cast<int>(std::lround(kgu * (c - 128)));
            gv[c] = static_cast<int>(std::lround(kgv * (c - 128)));
            b[c] = static_cast<int>(std::lround(kb * (c - 128)));
        }
    }
};

const CChromaTables& ChromaTables(DWORD selector)
{
    static const CChromaTables bt601(1.402, -0.344, -0.714, 1.772);
    static const CChromaTables bt709(1.5748, -0.1873, -0.4681, 1.8556);
    return selector == 0 ? bt601 : bt709;
}

BYTE Clamp(int value) { return static_cast<BYTE>(std::clamp(value, 0, 255)); }

} // namespace

void CMpegInfo::CDemuxCloser::operator()(HANDLE handle) const
{
    if (IsValid(handle))
        MpsCloseDemux(handle);
}

CMpegInfo::CMpegInfo()
    : m_decode(std::make_unique<CMpvDecodeState>())
{
    m_runContext.owner = m_decode.get();
}

CMpegInfo::~CMpegInfo() { Close(); }

BOOL CMpegInfo::Open(const CString& text, BOOL single)
{
    Close();
    m_bSingle = single;
    m_host.ParseRecord(text);
    if (m_host.m_bEditorContent) {
        const HostContentInfo& info = m_host.m_info;
        m_bOpen = m_bHasVideo = m_bHasAudio = 1;
        m_nStreamType = MPEG_STREAM_PROGRAM;
        m_dwFrameCount = info.m_nOutFrame > info.m_nInFrame
            ? static_cast<DWORD>(info.m_nOutFrame - info.m_nInFrame + 1)
            : static_cast<DWORD>(info.m_nFrameCount);
        m_audio = info.m_audio;
        m_video = info.m_video;
        m_nGopLength = 15;
        m_nEffectiveBitrate = info.m_video.bitrate + info.m_audio.bitrate;
        m_ullStreamSize = static_cast<ULONGLONG>(info.m_video.frameDuration)
            * static_cast<ULONGLONG>(m_nEffectiveBitrate) * m_dwFrameCount / 10000000 / 8;
        return TRUE;
    }
    if (!OpenFile(text)) {
        Close();
        return FALSE;
    }
    m_bOpen = 1;
    return TRUE;
}

bool CMpegInfo::OpenFile(const CString& path)
{
    m_strPath = path;
    m_readers[0] = std::make_unique<CSplitFile>(FALSE);
    if (!m_bSingle) {
        m_readers[1] = std::make_unique<CSplitFile>(FALSE);
        m_readers[2] = std::make_unique<CSplitFile>(FALSE);
        m_separateParseReader = std::make_unique<CSplitFile>(FALSE);
        if (!m_separateParseReader->Open(path))
            return false;
        m_parseReader = m_separateParseReader.get();
    } else
        m_parseReader = m_readers[0].get();
    for (const std::unique_ptr<CSplitFile>& reader : m_readers)
        if (reader && !reader->Open(path))
            return false;
    if (!Parse() || !CreateDemuxers())
        return false;
    if (m_bHasVideo) {
        ProbeGops();
        EstimateBitrate();
    }
    return true;
}

bool CMpegInfo::Parse()
{
    m_ullStreamSize = m_parseReader->GetSize();
    if (m_ullStreamSize > WholeParseLimit() && m_readers[0] != nullptr) {
        std::vector<BYTE> head; // the start, read once for both
        if (OpenFromCache(head) || OpenFromEnds(head))
            return true;
    }
    ResetStreamFacts();
    m_hParser = MpsCreateParserHandle(0, SplitFileReadCallback, m_ullStreamSize);
    if (!IsValid(m_hParser))
        return false;
    if (!MpsSetFrameTimeMode(m_hParser, 1) || !MpsParseStream(m_hParser, m_parseReader))
        return false;
    m_bWholeParse = true;
    return TakeStreamFacts(m_hParser);
}

void CMpegInfo::ResetStreamFacts()
{
    if (IsValid(m_hParser))
        MpsCloseParser(m_hParser);
    m_hParser = nullptr;
    m_bWholeParse = m_bHeadOnly = false;
    m_dwHeadFrontier = 0;
    m_bHasVideo = m_bHasAudio = 0;
    m_nStreamType = -1;
    m_llDuration = 0;
    m_dwFrameCount = 0;
    m_audio = MpegAudioInfo {};
    m_video = MpegVideoInfo {};
    m_sequenceHeader.clear();
    m_gops.clear();
    m_intraTimes.clear();
    m_seekInfo.Clear();
    m_llIndexCursor = kIndexNotStarted;
}

bool CMpegInfo::TakeStreamFacts(HANDLE parser)
{
    MpegStreamType type = MPEG_STREAM_PROGRAM;
    if (!MpsGetStreamInfo(parser, &type, &m_llDuration))
        return false;
    m_nStreamType = type;
    if (type == MPEG_STREAM_PROGRAM || type == MPEG_STREAM_PROGRAM_2 || type == MPEG_STREAM_VIDEO_ES
        || type == MPEG_STREAM_TRANSPORT) {
        MpegVideoInfo video {};
        if (MpsGetVideoInfo(parser, &video)) {
            m_video = video;
            if (video.mpegVersion > 0 && (video.streamId != 0 || type == MPEG_STREAM_VIDEO_ES)
                && video.frameDuration != 0 && video.frameTicks != 0) {
                m_dwFrameCount = FramesIn(m_llDuration, video);
                const DWORD size = MpsGetVideoSequenceHeader(parser, nullptr, 0);
                m_sequenceHeader.resize(size);
                const DWORD copied = size > 0 ? MpsGetVideoSequenceHeader(parser, m_sequenceHeader.data(), size) : 0;
                m_sequenceHeader.resize(std::min(copied, size));
                m_bHasVideo = 1;
            }
        }
    }
    if (type == MPEG_STREAM_PROGRAM || type == MPEG_STREAM_PROGRAM_2 || type == MPEG_STREAM_AUDIO_ES
        || type == MPEG_STREAM_AUDIO_ES_2 || type == MPEG_STREAM_TRANSPORT) {
        MpegAudioInfo audio {};
        const BOOL ok = MpsGetAudioInfo(parser, &audio);
        if (ok)
            m_audio = audio;
        m_bHasAudio = ok && audio.streamId != 0 ? 1 : 0;
    }
    return true;
}

bool CMpegInfo::CreateDemuxers()
{
    const int slots = m_bSingle ? 1 : kMpvDecodeSlots;
    for (int i = 0; i < slots; ++i) {
        m_hDemux[i] = MpsCreateDemux(static_cast<MpegStreamType>(m_nStreamType), kSlotCallbacks[i]);
        if (m_nStreamType == MPEG_STREAM_TRANSPORT && IsValid(m_hDemux[i])) {
            MpsDemuxSetVideoPid(m_hDemux[i], m_video.videoPid);
            MpsDemuxSetAudioPid(m_hDemux[i], m_audio.audioPid);
        }
    }
    return IsValid(m_hDemux[0]);
}

void CMpegInfo::ProbeGops()
{
    std::lock_guard lock(m_lock);
    m_nGopLength = 1;
    const DWORD g1 = NextGopStart(0, nullptr);
    m_nGopLength = static_cast<LONG>(g1);
    const DWORD g2 = NextGopStart(g1, nullptr);
    if (g2 < m_dwFrameCount) {
        const DWORD d = g2 - g1;
        if (g1 == d)
            m_nGopLength = static_cast<LONG>(d);
        else if (g1 > d)
            m_nGopLength = static_cast<LONG>(g1);
        else {
            m_nGopLength = static_cast<LONG>(d);
            const DWORD g3 = NextGopStart(g2, nullptr);
            if (g3 < m_dwFrameCount)
                m_nGopLength = static_cast<LONG>(std::max(g3 - g2, d));
        }
    }

    CProbeContext probe;
    probe.base.owner = m_decode.get();
    DecodeFromGop(0, ProbePictureCallback, probe.base);
    m_llFirstTimeStamp = probe.firstTimeStamp;
    m_nAnchorDistance = probe.anchorDistance;
}

void CMpegInfo::EstimateBitrate()
{
    m_nEffectiveBitrate = EstimateVideoBitrate(
        m_nStreamType, m_ullStreamSize, m_llDuration, m_audio.bitrate, m_video.bitrate, m_video.mpegVersion);
}

LONG CMpegInfo::EstimateVideoBitrate(
    LONG streamType, ULONGLONG streamSize, LONGLONG duration, LONG audioBitrate, LONG headerBitrate, LONG mpegVersion)
{
    if (duration <= 0)
        return headerBitrate;
    const bool elementary = streamType == MPEG_STREAM_VIDEO_ES;
    const double factor = elementary ? 1.0 : kMuxOverhead;
    const LONG audio = elementary ? 0 : audioBitrate;
    const double seconds = static_cast<double>(duration) * 1e-7;
    const LONGLONG estimate = static_cast<LONGLONG>(static_cast<double>(streamSize) * 8.0 / seconds / factor) - audio;
    return RoundEstimatedBitrate(estimate, headerBitrate, mpegVersion);
}

LONG CMpegInfo::RoundEstimatedBitrate(LONGLONG estimate, LONG headerBitrate, LONG mpegVersion)
{
    // MPEG-1 rates are set in finer steps than MPEG-2's.
    const LONGLONG step = mpegVersion == 1 ? 50000 : 500000;
    if (std::llabs(headerBitrate - estimate) > step) {
        const LONGLONG rounded = (estimate + step / 2) / step * step;
        if (rounded <= headerBitrate)
            return static_cast<LONG>(rounded);
    }
    return headerBitrate;
}

void CMpegInfo::Close()
{
    std::lock_guard lock(m_lock);
    StopRun();
    for (int i = 1; i < kMpvDecodeSlots; ++i)
        m_decode->decoders[i].Close();
    m_separateParseReader.reset();
    m_parseReader = nullptr;
    for (std::unique_ptr<CSplitFile>& reader : m_readers)
        reader.reset();
    m_sequenceHeader.clear();
    if (IsValid(m_hParser))
        MpsCloseParser(m_hParser);
    m_hParser = nullptr;
    m_bWholeParse = m_bCacheTaken = m_bHeadOnly = m_bCacheLoadWanted = false;
    m_dwHeadFrontier = 0;
    m_tableStopped = nullptr;
    {
        std::lock_guard pass(m_passLock);
        if (IsValid(m_hPassResult))
            MpsCloseParser(m_hPassResult);
        m_hPassResult = nullptr;
        m_bPassFailed = m_bPassTaken = false;
    }
    m_ullPassBytes = 0;
    m_gops.clear();
    m_intraTimes.clear();
    m_llFirstPts = 0;
    for (HANDLE& demux : m_hDemux) {
        CDemuxCloser {}(demux);
        demux = nullptr;
    }
    m_bOpen = m_bHasVideo = m_bHasAudio = 0;
    m_bSingle = FALSE;
    m_strPath.Empty();
    m_nStreamType = -1;
    m_llDuration = 0;
    m_dwFrameCount = 0;
    m_nGopLength = 1;
    m_audio = MpegAudioInfo {};
    m_video = MpegVideoInfo {};
    m_ullStreamSize = 0;
    m_nEffectiveBitrate = 0;
    m_llFirstTimeStamp = -1;
    m_nAnchorDistance = 0;
    m_llIndexCursor = kIndexNotStarted;
    for (LONG& state : m_nSlotState)
        state = -1;
    for (MpvDecodeSlot& slot : m_decode->slots)
        slot.lastPictureType = 0;
    m_decode->sse2 = GetCpuFeature(30) != 0 ? TRUE : FALSE;
}

// ---- decoding ---------------------------------------------------------------

bool CMpegInfo::StartRun(DWORD frame, MpvDecodeContext& context, PicdecPictureCallback callback)
{
    StopRun();
    MpegSeekRecord record {};
    record.targetTime = static_cast<LONGLONG>(m_video.frameTicks) * (frame < 2 ? frame : frame - 2);
    if (!Seek(record, 0))
        return false;
    m_readers[0]->Seek(record.demuxOffset);
    context.owner = m_decode.get();
    OpenMpvDecoder(*m_decode, 0, context, m_sequenceHeader.data(), static_cast<DWORD>(m_sequenceHeader.size()), callback);
    if (m_decode->decoders[0].m_hDecoder == nullptr)
        return false;
    MpvDecodeSlot& slot = m_decode->slots[0];
    slot.targetFrame = frame;
    slot.gopStartFrame = GopStartFrame(record);
    MpsResetDemux(m_hDemux[0]);
    slot.found = FALSE;
    slot.gatherLength = 0;
    slot.error = FALSE;
    m_nSlotState[0] = 0; // running
    return true;
}

void CMpegInfo::RunUntilFound()
{
    MpvDecodeSlot& slot = m_decode->slots[0];
    std::array<BYTE, kReadBlock> block {};
    try {
        while (!slot.found && !slot.error) {
            DWORD read = 0;
            if (!m_readers[0]->Read(block.data(), kReadBlock, &read) || read == 0
                || !MpsDemux(m_hDemux[0], block.data(), read, m_decode.get())) {
                FlushMpvSlot0(*m_decode);
                break;
            }
        }
    } catch (CException* e) {
        // The binding marked the slot; the run ends here.
        e->Delete();
        slot.error = TRUE;
    }
}

void CMpegInfo::StopRun()
{
    if (m_nSlotState[0] != -1)
        m_decode->decoders[0].Close();
    m_nSlotState[0] = -1;
}

bool CMpegInfo::DecodeFrame(DWORD frame, MpvDecodeContext& context)
{
    MpvDecodeSlot& slot = m_decode->slots[0];
    if (m_nSlotState[0] == -1)
        m_decode->cache.Invalidate();
    if (const tagMvdCacheData* cached = m_decode->cache.Find(frame)) {
        slot.found = FALSE;
        try {
            context.owner = m_decode.get();
            MpvPictureToBitmap(cached->picture, *m_decode, CDecodedFrameCache::PlanesOf(*cached), context, 0, true);
            return slot.found != FALSE;
        } catch (CException* e) {
            e->Delete();
            return false;
        }
    }
    // The run's pictures go to m_runContext, this object's own: decode runs
    // of other objects never meet it.
    const bool continuing = m_nSlotState[0] >= 0 && (frame == static_cast<DWORD>(m_nSlotState[0]) + 1
        || frame == static_cast<DWORD>(m_nSlotState[0]) + 2);
    m_runContext.timeStamp = context.timeStamp;
    m_runContext.bitmap = context.bitmap;
    m_runContext.owner = m_decode.get();
    if (continuing) {
        slot.targetFrame = frame;
        slot.found = FALSE;
    } else if (!StartRun(frame, m_runContext, MpvFramePictureCallback)) {
        StopRun();
        context.bitmap = std::exchange(m_runContext.bitmap, nullptr);
        return false;
    }
    RunUntilFound();
    context.timeStamp = m_runContext.timeStamp;
    context.bitmap = std::exchange(m_runContext.bitmap, nullptr);
    if (slot.found) {
        m_nSlotState[0] = static_cast<LONG>(frame);
        return true;
    }
    StopRun();
    slot.error = TRUE;
    return false;
}

bool CMpegInfo::DecodeFromGop(DWORD frame, PicdecPictureCallback callback, MpvDecodeContext& context)
{
    bool found = false;
    if (StartRun(frame, context, callback)) {
        RunUntilFound();
        found = m_decode->slots[0].found != FALSE;
    }
    StopRun();
    return found;
}

bool CMpegInfo::DecodeWithStepBack(DWORD& frame, MpvDecodeContext& context)
{
    for (;;) {
        if (DecodeFrame(frame, context))
            return true;
        const MpvDecodeSlot& slot = m_decode->slots[0];
        if (slot.found || slot.error || frame == 0)
            return false;
        --frame;
    }
}

HBITMAP CMpegInfo::GetFrameBitmap(HDC dc, DWORD frame, int width, int height, LONGLONG* timeStamp)
{
    std::lock_guard lock(m_lock);
    if (!m_bOpen || !m_bHasVideo)
        return nullptr;
    std::unique_ptr<BYTE[]> dib = FileFrameDib(frame, timeStamp);
    if (dib == nullptr)
        return nullptr;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.get());
    HBITMAP bitmap = CreateDIBitmap(dc, header, CBM_INIT, PackedDibBits(header), reinterpret_cast<const BITMAPINFO*>(header),
        DIB_RGB_COLORS);
    if (bitmap == nullptr)
        return nullptr;
    const LONG sourceWidth = header->biWidth;
    const LONG sourceHeight = std::abs(header->biHeight);
    if (static_cast<LONGLONG>(width) * height != static_cast<LONGLONG>(sourceWidth) * sourceHeight) {
        HDC source = CreateCompatibleDC(dc);
        HDC target = CreateCompatibleDC(dc);
        HBITMAP stretched = CreateCompatibleBitmap(dc, width, height);
        if (source != nullptr && target != nullptr && stretched != nullptr) {
            HGDIOBJ oldSource = SelectObject(source, bitmap);
            HGDIOBJ oldTarget = SelectObject(target, stretched);
            SetStretchBltMode(target, HALFTONE);
            StretchBlt(target, 0, 0, width, height, source, 0, 0, sourceWidth, sourceHeight, SRCCOPY);
            SelectObject(source, oldSource);
            SelectObject(target, oldTarget);
            DeleteObject(bitmap);
            bitmap = stretched;
        } else if (stretched != nullptr) {
            DeleteObject(stretched);
        }
        if (source != nullptr)
            DeleteDC(source);
        if (target != nullptr)
            DeleteDC(target);
    }
    return bitmap;
}

std::unique_ptr<BYTE[]> CMpegInfo::GetFrameDib(DWORD frame)
{
    if (!m_bOpen || !m_bHasVideo)
        return nullptr;
    if (m_host.m_bEditorContent)
        return HostFrameDib(frame);
    // The background index build may seek meanwhile.
    std::lock_guard lock(m_lock);
    return FileFrameDib(frame, nullptr);
}

void CMpegInfo::ReleaseDecoding()
{
    std::lock_guard lock(m_lock);
    StopRun();
    m_decode->cache.FreeAll();
}

std::unique_ptr<BYTE[]> CMpegInfo::FileFrameDib(DWORD frame, LONGLONG* timeStamp)
{
    MpvDecodeContext context;
    context.owner = m_decode.get();
    if (!DecodeWithStepBack(frame, context)) {
        FreeMpvBitmap(context);
        return nullptr;
    }
    if (timeStamp != nullptr)
        *timeStamp = context.timeStamp;
    return std::unique_ptr<BYTE[]>(std::exchange(context.bitmap, nullptr));
}

std::unique_ptr<BYTE[]> CMpegInfo::HostFrameDib(DWORD frame)
{
    const LONG width = m_video.width;
    const LONG height = m_video.height;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return nullptr;
    const DWORD imageSize = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    auto dib = std::make_unique<BYTE[]>(sizeof(BITMAPINFOHEADER) + imageSize);
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biSizeImage = imageSize;
    std::memcpy(dib.get(), &header, sizeof header);
    if (m_host.m_info.m_strFileName.IsEmpty())
        return dib; // no editor picture: black
    std::vector<BYTE> data;
    SIZE size {};
    if (!HostGetFrame(m_host.m_info.m_id, frame, static_cast<DWORD>(m_host.m_info.m_nInFrame), data, size, TRUE))
        return dib;
    const LONG rows = std::min(height, size.cy);
    const LONG columns = std::min(width, size.cx);
    if (data.size() < 4 || size.cx <= 0 || size.cy <= 0
        || data.size() - 4 < static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 2)
        return dib;
    const DWORD selector = HostReadWord(data.data());
    BYTE* pixels = dib.get() + sizeof(BITMAPINFOHEADER);
    for (LONG row = 0; row < rows; ++row)
        Yuy2RowToRgb32(data.data() + 4 + static_cast<size_t>(row) * size.cx * 2,
            pixels + static_cast<size_t>(row) * width * 4, columns, selector);
    for (DWORD i = 3; i < imageSize; i += 4)
        pixels[i] = 0xFF;
    return dib;
}

void CMpegInfo::Yuy2RowToRgb32(const BYTE* yuy2, BYTE* rgb, LONG width, DWORD selector)
{
    const CChromaTables& k = ChromaTables(selector);
    for (LONG x = 0; x < width; ++x) {
        const LONG pair = x / 2;
        const BYTE y = yuy2[2 * x];
        const BYTE u = yuy2[4 * pair + 1];
        // An odd last pixel has no V of its own in the row.
        const BYTE v = 4 * pair + 3 < 2 * width ? yuy2[4 * pair + 3] : 0x80;
        rgb[4 * x + 0] = Clamp(y + k.b[u]);
        rgb[4 * x + 1] = Clamp(y + k.gv[v] + k.gu[u]);
        rgb[4 * x + 2] = Clamp(y + k.r[v]);
        rgb[4 * x + 3] = 0;
    }
}

LONGLONG CMpegInfo::GetFramePts(DWORD frame)
{
    std::lock_guard lock(m_lock);
    if (!m_bOpen || !m_bHasVideo || m_host.m_bEditorContent)
        return 0;
    CPtsContext context;
    context.base.owner = m_decode.get();
    for (;;) {
        if (DecodeFromGop(frame, PtsPictureCallback, context.base))
            return context.timeStamp;
        if (m_decode->slots[0].found || frame == 0)
            return 0;
        --frame;
    }
}

// ---- GOPs and seeking ---------------------------------------------------------

bool CMpegInfo::SeekFrame(DWORD frame, MpegSeekRecord& record)
{
    record = MpegSeekRecord {};
    record.targetTime = static_cast<LONGLONG>(frame) * m_video.frameTicks;
    return Seek(record, 0) != FALSE;
}

DWORD CMpegInfo::GopStartFrame(const MpegSeekRecord& record) const
{
    return m_video.frameTicks > 0 ? static_cast<DWORD>(record.gopStartTime / m_video.frameTicks) : 0;
}

LONGLONG CMpegInfo::EndTime() const { return m_llDuration * 90000 / 10000000 - m_video.frameTicks; }

// Asked of the parser itself, whose GOP table holds every GOP's facts
// (the seek index keeps only starts and offsets).
bool CMpegInfo::DecodingGop(DWORD frame, CMpegGop& gop)
{
    std::lock_guard lock(m_lock);
    if (!IsValid(m_hParser) || m_video.frameTicks == 0)
        return false;
    MpegSeekRecord record {};
    record.targetTime = static_cast<LONGLONG>(frame) * m_video.frameTicks;
    if (!ParserSeek(record))
        return false;
    gop.record = record;
    gop.first = static_cast<DWORD>(record.gopStartTime / m_video.frameTicks);
    gop.pictures = static_cast<DWORD>(record.gopPictures);
    gop.intra = static_cast<DWORD>(record.intraTime / m_video.frameTicks);
    gop.closed = (record.gopFlags & MPEG_SEEK_GOP_CLOSED) != 0;
    return true;
}

bool CMpegInfo::DisplayingGop(DWORD frame, CMpegGop& gop)
{
    if (!DecodingGop(frame, gop))
        return false;
    const DWORD next = gop.first + gop.pictures;
    if (frame < next || gop.pictures == 0)
        return true;
    // A leading B picture of the next GOP: that GOP is found from one of
    // its pictures at or past its I picture.
    for (DWORD probe = frame + 1; probe < m_dwFrameCount && probe <= next + gop.pictures + 64; ++probe) {
        CMpegGop later;
        if (!DecodingGop(probe, later))
            return false;
        if (later.first == next) {
            gop = later;
            return true;
        }
        if (later.first > next)
            break;
    }
    return true;
}

DWORD CMpegInfo::NextGopStart(DWORD frame, MpegSeekRecord* out)
{
    const auto atEnd = [&] {
        if (out != nullptr) {
            *out = MpegSeekRecord {};
            out->gopStartTime = EndTime();
        }
        return m_dwFrameCount;
    };
    CMpegGop gop;
    if (frame >= m_dwFrameCount || !DisplayingGop(frame, gop))
        return atEnd();
    const DWORD next = gop.first + gop.pictures;
    CMpegGop following;
    if (gop.pictures == 0 || next >= m_dwFrameCount || !DisplayingGop(next, following) || following.first != next)
        return atEnd();
    if (out != nullptr)
        *out = following.record;
    return next;
}

ULONGLONG CMpegInfo::DemuxOffsetOf(const MpegSeekRecord& record) const
{
    if (m_nStreamType == MPEG_STREAM_VIDEO_ES)
        return record.videoEsOffset;
    if (m_nStreamType == MPEG_STREAM_PROGRAM_2)
        return record.programStreamOffset;
    return record.demuxOffset;
}

BOOL CMpegInfo::Seek(MpegSeekRecord& record, int callerKind)
{
    std::lock_guard lock(m_lock);
    LONGLONG gopStart = 0;
    ULONGLONG offset = 0;
    if (m_seekInfo.Lookup(record.targetTime, gopStart, offset)) {
        // An entry spans from its GOP's first picture to the latest target
        // seen, but the leading B pictures of an open GOP, shown before its
        // I picture, decode from the GOP before: those times are answered
        // from the entry only once they are known to lie past the I picture.
        const auto intra = m_intraTimes.find(gopStart);
        const LONGLONG safeFrom = intra != m_intraTimes.end() ? intra->second : gopStart + LeadingPicturesTime();
        if (record.targetTime >= safeFrom) {
            record.gopStartTime = gopStart;
            record.demuxOffset = offset;
            return TRUE;
        }
    }
    // The background build (caller kind -1) asks the same parser: its
    // answers come from the GOP table, not from reading the stream again.
    static_cast<void>(callerKind);
    if (!ParserSeek(record))
        return FALSE;
    m_intraTimes[record.gopStartTime] = std::max(record.intraTime, record.gopStartTime);
    m_seekInfo.Add(record.gopStartTime, record.targetTime, record.demuxOffset);
    return TRUE;
}

bool CMpegInfo::ParserSeek(MpegSeekRecord& record)
{
    if (!m_gops.empty())
        return TableSeek(record);
    if (m_bHeadOnly && m_video.frameTicks > 0) {
        // The start's table answers what lies before its last GOP, which
        // may be cut off; the rest waits for the whole table.
        const LONGLONG frame = std::max<LONGLONG>(record.targetTime, 0) / m_video.frameTicks;
        if (frame < static_cast<LONGLONG>(m_dwHeadFrontier) && IsValid(m_hParser) && MpsSeek(m_hParser, &record, 1, nullptr)) {
            record.demuxOffset = DemuxOffsetOf(record);
            return true;
        }
        if (!CompleteGopTable(nullptr))
            return false;
    }
    if (!m_bWholeParse || !IsValid(m_hParser) || !MpsSeek(m_hParser, &record, 1, m_parseReader))
        return false;
    record.demuxOffset = DemuxOffsetOf(record);
    return true;
}

LONGLONG CMpegInfo::LeadingPicturesTime() const
{
    // At most M - 1 B pictures come before an I picture; M unknown: two.
    const LONG leading = m_nAnchorDistance >= 1 ? m_nAnchorDistance - 1 : 2;
    return static_cast<LONGLONG>(leading) * m_video.frameTicks;
}

BOOL CMpegInfo::BuildSeekIndex(HANDLE stopEvent) { return BuildSeekIndex(stopEvent, kBuildPacing); }

BOOL CMpegInfo::BuildSeekIndex(HANDLE stopEvent, DWORD pacing)
{
    {
        std::lock_guard lock(m_lock);
        if (m_nStreamType == MPEG_STREAM_AUDIO_ES || m_llIndexCursor == 0)
            return TRUE;
        if (!m_bOpen || m_host.m_bEditorContent || !IsValid(m_hParser))
            return FALSE;
    }
    // The one pass over the whole file, when the open read only its ends;
    // the walk then asks the parser of that pass (or of the open), which
    // reads nothing more.
    if (!CompleteGopTable(stopEvent))
        return FALSE;
    {
        std::lock_guard lock(m_lock);
        if (m_llIndexCursor == 0) // a cache the finished pass loaded
            return TRUE;
        if (m_llIndexCursor == kIndexNotStarted)
            m_llIndexCursor = static_cast<LONGLONG>(m_video.frameTicks) * m_dwFrameCount;
    }
    auto stopped = [&] { return WaitForSingleObject(stopEvent, pacing) != WAIT_TIMEOUT; };
    if (stopped())
        return FALSE;
    for (;;) {
        MpegSeekRecord record {};
        LONGLONG cursor = 0;
        {
            std::lock_guard lock(m_lock);
            if (!m_bOpen)
                return FALSE;
            record.targetTime = m_llIndexCursor - 1;
            if (!Seek(record, -1) || record.gopStartTime > record.targetTime)
                return TRUE;
            cursor = m_llIndexCursor = record.gopStartTime;
        }
        if (m_onIndexStep)
            m_onIndexStep(cursor);
        if (cursor == 0)
            return TRUE;
        if (stopped())
            return FALSE;
    }
}

BOOL CMpegInfo::CompleteGopTable(HANDLE stopEvent)
{
    {
        std::lock_guard lock(m_lock);
        TakeFinishedPass();
        if (!m_bHeadOnly)
            return TRUE;
    }
    bool mine = false;
    {
        std::unique_lock pass(m_passLock);
        // Another thread's pass (the background build's, usually): its
        // parser serves this caller too.
        while (m_bPassRunning) {
            if (Signalled(stopEvent) || (m_tableStopped && m_tableStopped()))
                return FALSE;
            m_passChanged.wait_for(pass, std::chrono::milliseconds(50));
        }
        if (m_bPassTaken)
            return TRUE; // another caller put it in place meanwhile
        if (m_bPassFailed)
            return FALSE;
        if (!IsValid(m_hPassResult))
            mine = m_bPassRunning = true;
    }
    if (mine) {
        bool failed = false;
        HANDLE parser = ParseWhole(stopEvent, failed);
        std::lock_guard pass(m_passLock);
        m_hPassResult = parser;
        m_bPassFailed = failed;
        m_bPassRunning = false;
        m_passChanged.notify_all();
    }
    std::lock_guard lock(m_lock);
    TakeFinishedPass();
    return m_bHeadOnly ? FALSE : TRUE;
}

bool CMpegInfo::IsGopTableComplete()
{
    std::lock_guard lock(m_lock);
    TakeFinishedPass();
    return !m_bHeadOnly;
}

int CMpegInfo::GopTableProgress() const
{
    const ULONGLONG size = m_ullStreamSize;
    return size == 0 ? 0 : static_cast<int>(std::min<ULONGLONG>(100, m_ullPassBytes.load() * 100 / size));
}

namespace {

// The pass's reads: it stops at the first read after the event was
// signalled, and counts how far it came.
struct CPassReader {
    CSplitFile* file { nullptr };
    HANDLE stop { nullptr };
    const std::function<bool()>* test { nullptr };
    std::atomic<ULONGLONG>* done { nullptr };
    bool stopped { false };
};

DWORD PassReadCallback(HANDLE parser, ULONGLONG offset, void* buffer, DWORD size, void* user)
{
    auto* pass = static_cast<CPassReader*>(user);
    if (Signalled(pass->stop) || (*pass->test && (*pass->test)())) {
        pass->stopped = true;
        return 0;
    }
    const DWORD got = SplitFileReadCallback(parser, offset, buffer, size, pass->file);
    pass->done->store(offset + got);
    return got;
}

} // namespace

// The whole file, with a reader and a parser of its own, so that it runs
// without the object's lock; null when stopped or failed (`failed`: it
// would fail again).
HANDLE CMpegInfo::ParseWhole(HANDLE stopEvent, bool& failed)
{
    failed = false;
    // Read through the system cache: a file just read or written is not
    // read from the disk again, and the disk's read-ahead serves the rest.
    CSplitFile file(FALSE);
    if (!file.Open(m_strPath)) {
        failed = true;
        return nullptr;
    }
    CPassReader pass { &file, stopEvent, &m_tableStopped, &m_ullPassBytes };
    HANDLE parser = MpsCreateParserHandle(0, PassReadCallback, m_ullStreamSize);
    const bool parsed = IsValid(parser) && MpsSetFrameTimeMode(parser, 1) && MpsParseStream(parser, &pass);
    MpegStreamType type = MPEG_STREAM_PROGRAM;
    LONGLONG duration = 0;
    if (!pass.stopped && parsed && MpsGetStreamInfo(parser, &type, &duration) && type == m_nStreamType)
        return parser;
    failed = !pass.stopped;
    if (IsValid(parser))
        MpsCloseParser(parser);
    return nullptr;
}

// Puts a finished pass's parser in the place of the start's (under m_lock).
void CMpegInfo::TakeFinishedPass()
{
    HANDLE parser = nullptr;
    {
        std::lock_guard pass(m_passLock);
        parser = std::exchange(m_hPassResult, nullptr);
        m_bPassTaken = m_bPassTaken || (IsValid(parser) && m_bHeadOnly);
    }
    if (!IsValid(parser))
        return;
    if (!m_bHeadOnly) {
        MpsCloseParser(parser);
        return;
    }
    if (IsValid(m_hParser))
        MpsCloseParser(m_hParser);
    m_hParser = parser;
    m_bHeadOnly = false;
    m_bWholeParse = true;
    // The count from the end's time stamps gives way to the parser's.
    MpegStreamType type = MPEG_STREAM_PROGRAM;
    LONGLONG duration = 0;
    if (MpsGetStreamInfo(m_hParser, &type, &duration) && m_video.frameDuration != 0) {
        m_llDuration = duration;
        m_dwFrameCount = FramesIn(duration, m_video);
    }
    if (std::exchange(m_bCacheLoadWanted, false))
        LoadSeekCache();
}

BOOL CMpegInfo::LoadSeekCache()
{
    std::lock_guard lock(m_lock);
    if (m_readers[0] == nullptr)
        return FALSE;
    if (m_bCacheTaken)
        return TRUE; // the open took it already, each entry confirmed
    if (m_bHeadOnly) {
        // Its entries are confirmed by the whole table.
        m_bCacheLoadWanted = GetFileAttributesW(CEseSeekCache::PathFor(m_strPath).GetString()) != INVALID_FILE_ATTRIBUTES;
        return FALSE;
    }
    if (!m_bWholeParse)
        return FALSE;
    FILETIME time {};
    m_readers[0]->GetFirstPartTime(time);
    LONGLONG cursor = kIndexNotStarted;
    const LONGLONG streamEnd = static_cast<LONGLONG>(m_video.frameTicks) * m_dwFrameCount;
    // The file's offsets are taken only where the stream has the GOP they
    // name: the parser must answer each entry's latest target from the
    // entry's own GOP start, at the entry's own offset.
    const auto confirm = [this](const tagSEEK_INFO& entry) {
        MpegSeekRecord record {};
        record.targetTime = entry.end;
        return IsValid(m_hParser) && MpsSeek(m_hParser, &record, 1, m_parseReader)
            && record.gopStartTime == entry.start && DemuxOffsetOf(record) == entry.offset;
    };
    if (!CEseSeekCache::Load(m_strPath, m_readers[0]->GetSize(), time, streamEnd, m_seekInfo, cursor, confirm))
        return FALSE;
    m_intraTimes.clear(); // the file keeps no I picture times
    m_llIndexCursor = cursor;
    return TRUE;
}

void CMpegInfo::SaveSeekCache()
{
    std::lock_guard lock(m_lock);
    // A cache still waiting for the whole table to be loaded holds more
    // than the start's few entries: it stays as it is.
    if (!m_seekInfo.IsModified() || m_readers[0] == nullptr || m_bCacheLoadWanted)
        return;
    FILETIME time {};
    m_readers[0]->GetFirstPartTime(time);
    CEseSeekCache::Save(m_strPath, m_llIndexCursor, m_readers[0]->GetSize(), time, m_seekInfo);
}

// ---- opening from the start and the end -----------------------------------

namespace {

constexpr ULONGLONG kWholeParseLimit = 8ULL << 20; // smaller sources are simply parsed whole
constexpr ULONGLONG kHeadFirst = 64ULL << 10;      // the start is read in doubling steps from here,
constexpr ULONGLONG kHeadForCache = 512ULL << 10;  // up to this for the descriptions
constexpr ULONGLONG kHeadForTable = 8ULL << 20;    // and up to this for the first GOPs
// GOP headers the start must hold without a cache: the GOP probe of Open
// asks for three GOP starts, each found from the GOP after it.
constexpr DWORD kHeadGops = 5;
constexpr ULONGLONG kTailFirst = 512ULL << 10; // the end, in doubling steps
constexpr ULONGLONG kTailMost = 16ULL << 20;
constexpr DWORD kProbeWindows[] = { 1024, 2048, 4096, 8192, 32768, 131072 };
constexpr LONGLONG kPtsWrap = 1LL << 33;

// The start of the source, held in memory: Flowkit parses it again as it
// grows without reading the file twice.
DWORD HeadReadCallback(HANDLE, ULONGLONG offset, void* buffer, DWORD size, void* user)
{
    const auto& head = *static_cast<const std::vector<BYTE>*>(user);
    if (offset >= head.size())
        return 0;
    const size_t count = std::min<size_t>(size, head.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, head.data() + offset, count);
    return static_cast<DWORD>(count);
}

// Reads a stretch of the source from `base` on as a stream of its own.
struct CRangeReader {
    CSplitFile* file { nullptr };
    ULONGLONG base { 0 };
};

DWORD RangeReadCallback(HANDLE parser, ULONGLONG offset, void* buffer, DWORD size, void* user)
{
    const auto* range = static_cast<const CRangeReader*>(user);
    return SplitFileReadCallback(parser, range->base + offset, buffer, size, range->file);
}

// The video payload of a probe window, with the time stamp of each piece.
struct CProbeVideo {
    std::vector<BYTE> bytes;
    std::vector<std::pair<size_t, LONGLONG>> pieces; // first byte, PTS
};

void ProbePacket(void*, const MpegDemuxPacket* packet)
{
    if (packet == nullptr || packet->user == nullptr || packet->streamId < 0xE0 || packet->streamId > 0xEF)
        return;
    auto& video = *static_cast<CProbeVideo*>(packet->user);
    video.pieces.emplace_back(video.bytes.size(), packet->timeStamp);
    video.bytes.insert(video.bytes.end(), packet->data, packet->data + packet->length);
}

enum class CPlacing { Placed, Refused, Short };

// The placing of PlaceGop within one window of video; Short when the
// window ends before it is decided.
CPlacing PlaceInWindow(const CProbeVideo& video, LONGLONG ticks, LONGLONG firstPts, CMpegGop& gop)
{
    const BYTE* b = video.bytes.data();
    const size_t n = video.bytes.size();
    const size_t firstPiece = video.pieces.size() > 1 ? video.pieces[1].first : n;
    bool haveGop = false;
    size_t sequence = n;  // where the last sequence header began, while only its extensions followed
    size_t piece = 0;     // the piece holding the position looked at
    bool pieceHasPicture = false;
    LONG intraReference = -1;
    for (size_t p = 0; p + 3 < n; ++p) {
        if (b[p] != 0 || b[p + 1] != 0 || b[p + 2] != 1)
            continue;
        while (piece + 1 < video.pieces.size() && video.pieces[piece + 1].first <= p) {
            ++piece;
            pieceHasPicture = false;
        }
        const BYTE code = b[p + 3];
        if (!haveGop) {
            if (code == 0xB3) {
                sequence = p;
            } else if (code == 0xB8) {
                if (p + 8 > n)
                    return CPlacing::Short;
                if (std::min(sequence, p) >= firstPiece)
                    return CPlacing::Refused;
                haveGop = true;
                gop.closed = (b[p + 7] & 0x40) != 0;
            } else if (code == 0x00) {
                sequence = n; // the end of the GOP before
                pieceHasPicture = true;
            } else if (code != 0xB5 && code != 0xB2) {
                sequence = n;
            }
            continue;
        }
        if (code == 0xB8 || code == 0xB3 || code == 0xB7)
            return CPlacing::Refused; // the GOP ends before a picture of it was placed
        if (code != 0x00)
            continue;
        if (p + 6 > n)
            return CPlacing::Short;
        const bool firstInPiece = !pieceHasPicture;
        pieceHasPicture = true;
        const LONG reference = static_cast<LONG>((static_cast<DWORD>(b[p + 4]) << 2) | (b[p + 5] >> 6));
        if (intraReference < 0) {
            if (((b[p + 5] >> 3) & 7) != 1)
                return CPlacing::Refused; // a GOP starts with an I picture
            intraReference = reference;
        }
        const LONGLONG pts = video.pieces.empty() ? FLOWKIT_NO_TIME_STAMP : video.pieces[piece].second;
        if (!firstInPiece || pts == FLOWKIT_NO_TIME_STAMP)
            continue;
        const LONGLONG since = ((pts - firstPts) % kPtsWrap + kPtsWrap) % kPtsWrap;
        const LONGLONG frame = (since + ticks / 2) / ticks;
        if (frame < reference || frame > std::numeric_limits<LONG>::max())
            return CPlacing::Refused;
        gop.first = static_cast<DWORD>(frame - reference);
        gop.intra = gop.first + static_cast<DWORD>(intraReference);
        return CPlacing::Placed;
    }
    return CPlacing::Short;
}

class CParserHandle {
public:
    explicit CParserHandle(HANDLE handle) : m_handle(handle) { }
    ~CParserHandle()
    {
        if (IsValid(m_handle))
            MpsCloseParser(m_handle);
    }
    CParserHandle(const CParserHandle&) = delete;
    CParserHandle& operator=(const CParserHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    HANDLE Release() { return std::exchange(m_handle, nullptr); }

private:
    HANDLE m_handle;
};

struct CProbeDemux {
    HANDLE handle { nullptr };
    ~CProbeDemux()
    {
        if (IsValid(handle))
            MpsCloseDemux(handle);
    }
};

// The last GOP a parser knows: its index, first frame and pictures.
bool LastGop(HANDLE parser, MpegSeekRecord& last)
{
    last = MpegSeekRecord {};
    last.targetTime = std::numeric_limits<LONGLONG>::max();
    return MpsSeek(parser, &last, 1, nullptr) != FALSE;
}

} // namespace

ULONGLONG CMpegInfo::WholeParseLimit()
{
    // Tests set a lower limit to take these paths on small media.
    if (const char* value = std::getenv("SUITE_WHOLE_PARSE_LIMIT"); value != nullptr && *value != 0)
        return std::strtoull(value, nullptr, 10);
    return kWholeParseLimit;
}

// Parses the start until it describes the stream (the audio too, within
// the first 512 KB) and holds `gopsWanted` GOP headers, or up to its
// limit. The parser answers in frame time; m_llFirstPts is the first
// picture's PTS.
HANDLE CMpegInfo::ParseHead(std::vector<BYTE>& head, DWORD gopsWanted)
{
    const ULONGLONG most = std::min(m_ullStreamSize, gopsWanted > 0 ? kHeadForTable : kHeadForCache);
    for (ULONGLONG size = std::min(kHeadFirst, most);; size = std::min(size * 2, most)) {
        if (head.size() < size) {
            const size_t had = head.size();
            head.resize(static_cast<size_t>(size));
            const DWORD got = SplitFileReadCallback(nullptr, had, head.data() + had, static_cast<DWORD>(size - had),
                m_parseReader);
            head.resize(had + got);
        }
        const bool last = head.size() < size || size >= most;
        ResetStreamFacts();
        CParserHandle parser(MpsCreateParserHandle(0, HeadReadCallback, head.size()));
        MpegSeekRecord final {};
        if (IsValid(parser.Get()) && MpsSetFrameTimeMode(parser.Get(), 1) && MpsParseStream(parser.Get(), &head)
            && TakeStreamFacts(parser.Get()) && m_bHasVideo && LastGop(parser.Get(), final)
            && (last || (final.gopIndex + 1 >= gopsWanted && (m_bHasAudio || size >= kHeadForCache)))) {
            MpegSeekRecord first {};
            MpsSetFrameTimeMode(parser.Get(), 0);
            const bool placed = MpsSeek(parser.Get(), &first, 1, nullptr) != FALSE;
            MpsSetFrameTimeMode(parser.Get(), 1);
            if (!placed)
                return nullptr;
            m_llFirstPts = first.gopStartTime; // the first picture's PTS
            return parser.Release();
        }
        if (last)
            return nullptr;
    }
}

// The probes need the time stamps of a system stream.
HANDLE CMpegInfo::CreateProbeDemux() const
{
    if (m_nStreamType != MPEG_STREAM_PROGRAM && m_nStreamType != MPEG_STREAM_PROGRAM_2
        && m_nStreamType != MPEG_STREAM_TRANSPORT)
        return nullptr;
    HANDLE demux = MpsCreateDemux(static_cast<MpegStreamType>(m_nStreamType), ProbePacket);
    if (IsValid(demux) && m_nStreamType == MPEG_STREAM_TRANSPORT)
        MpsDemuxSetVideoPid(demux, m_video.videoPid);
    return demux;
}

bool CMpegInfo::OpenFromCache(std::vector<BYTE>& head)
{
    // The start: what the stream is, its headers, its first picture.
    CParserHandle start(ParseHead(head, 0));
    CProbeDemux demux;
    if (!IsValid(start.Get()) || !IsValid(demux.handle = CreateProbeDemux()))
        return false;

    // The cache, each entry confirmed by the few bytes at its offset.
    FILETIME time {};
    m_readers[0]->GetFirstPartTime(time);
    std::vector<CMpegGop> gops;
    LONGLONG cursor = kIndexNotStarted;
    const auto confirm = [&](const tagSEEK_INFO& entry) {
        CMpegGop gop;
        if (!ProbeGop(demux.handle, entry, gop))
            return false;
        gops.push_back(gop);
        return true;
    };
    CMpegSeekInfo index;
    const bool loaded = CEseSeekCache::Load(m_strPath, m_ullStreamSize, time,
        std::numeric_limits<LONGLONG>::max(), index, cursor, confirm);
    // Only a finished index names every GOP.
    if (!loaded || cursor != 0 || gops.empty() || gops.front().first != 0)
        return false;

    // The end gives the frame count, and its last GOP must be the cache's.
    DWORD frames = 0;
    CMpegGop end;
    if (!CountTail(demux.handle, m_ullStreamSize - gops.back().record.demuxOffset, frames, end)
        || end.first != gops.back().first
        || end.record.demuxOffset != gops.back().record.demuxOffset || frames <= end.first)
        return false;
    const auto& entries = index.Entries();
    const LONGLONG ticks = m_video.frameTicks;
    for (size_t i = 0; i < gops.size(); ++i) {
        CMpegGop& gop = gops[i];
        const bool final = i + 1 == gops.size();
        const DWORD next = final ? frames : gops[i + 1].first;
        gop.pictures = next - gop.first;
        gop.record.gopPictures = gop.pictures;
        gop.record.gopIndex = i;
        // A finished build sought each GOP's last frame, so an entry's span
        // reaches the next GOP's start (a left-out GOP shows as a span that
        // stops short); it ends before the next GOP's I picture shows.
        const LONGLONG reach = static_cast<LONGLONG>(next) * ticks - 1;
        const LONGLONG spanEnd = final ? static_cast<LONGLONG>(next) * ticks : static_cast<LONGLONG>(gops[i + 1].intra) * ticks;
        if (gop.pictures == 0 || gop.intra >= next || entries[i]->end < reach || entries[i]->end >= spanEnd)
            return false;
    }
    m_dwFrameCount = gops.back().first + gops.back().pictures;
    m_llDuration = VideoDuration(m_video, m_dwFrameCount);
    std::vector<tagSEEK_INFO> copy;
    for (const auto& entry : entries)
        copy.push_back(*entry);
    m_seekInfo.Load(std::move(copy));
    for (const CMpegGop& gop : gops)
        m_intraTimes[static_cast<LONGLONG>(gop.first) * ticks] = static_cast<LONGLONG>(gop.intra) * ticks;
    m_gops = std::move(gops);
    m_llIndexCursor = 0;
    m_bCacheTaken = true;
    m_hParser = start.Release();
    return true;
}

// Without a cache: the start's GOPs answer for the frames before its last
// GOP, and the end gives the frame count from its time stamps. Both must
// show that the stamps count frames as the parser does.
bool CMpegInfo::OpenFromEnds(std::vector<BYTE>& head)
{
    CParserHandle start(ParseHead(head, kHeadGops));
    CProbeDemux demux;
    if (!IsValid(start.Get()) || !IsValid(demux.handle = CreateProbeDemux()))
        return false;
    const LONGLONG ticks = m_video.frameTicks;
    MpegSeekRecord last {};
    if (!LastGop(start.Get(), last) || last.gopIndex == 0 || last.gopStartTime < ticks)
        return false;
    const auto frontier = static_cast<DWORD>(last.gopStartTime / ticks);
    // The start's last whole GOP, placed by its stamp.
    MpegSeekRecord whole {};
    whole.targetTime = static_cast<LONGLONG>(frontier - 1) * ticks;
    CMpegGop placed;
    if (!MpsSeek(start.Get(), &whole, 1, nullptr) || !PlaceGop(demux.handle, DemuxOffsetOf(whole), placed)
        || static_cast<LONGLONG>(placed.first) * ticks != whole.gopStartTime)
        return false;
    DWORD frames = 0;
    CMpegGop end;
    if (!CountTail(demux.handle, kTailFirst, frames, end) || frames <= frontier)
        return false;
    m_dwFrameCount = frames;
    m_llDuration = VideoDuration(m_video, frames);
    m_dwHeadFrontier = frontier;
    m_bHeadOnly = true;
    m_hParser = start.Release();
    return true;
}

// The frames of the stream from its end: the GOPs of the last stretch,
// parsed as a stream of their own, counted from the first of them, which
// its stamp places; the last one's stamp must agree. `end` is that last
// GOP. The stretch grows from `first` bytes, doubling.
bool CMpegInfo::CountTail(HANDLE demux, ULONGLONG first, DWORD& frames, CMpegGop& end)
{
    const LONGLONG ticks = m_video.frameTicks;
    for (ULONGLONG window = std::min(std::max<ULONGLONG>(first, 1), m_ullStreamSize);;
         window = std::min(window * 2, m_ullStreamSize)) {
        CRangeReader range { m_parseReader, m_ullStreamSize - window };
        CParserHandle tail(MpsCreateParserHandle(0, RangeReadCallback, window));
        MpegStreamType type = MPEG_STREAM_PROGRAM;
        LONGLONG duration = 0;
        MpegSeekRecord earliest {};
        MpegSeekRecord last {};
        if (IsValid(tail.Get()) && MpsSetFrameTimeMode(tail.Get(), 1) && MpsParseStream(tail.Get(), &range)
            && MpsGetStreamInfo(tail.Get(), &type, &duration) && type == m_nStreamType
            && MpsSeek(tail.Get(), &earliest, 1, nullptr) && LastGop(tail.Get(), last)) {
            CMpegGop from;
            if (!PlaceGop(demux, range.base + DemuxOffsetOf(earliest), from)
                || !PlaceGop(demux, range.base + DemuxOffsetOf(last), end)
                || static_cast<LONGLONG>(end.first - from.first) * ticks != last.gopStartTime - earliest.gopStartTime)
                return false;
            // Audio the start did not show: the start cannot be trusted to describe the stream.
            MpegAudioInfo audio {};
            if (!m_bHasAudio && MpsGetAudioInfo(tail.Get(), &audio) && audio.streamId != 0)
                return false;
            frames = from.first + static_cast<DWORD>(last.gopStartTime / ticks) + static_cast<DWORD>(last.gopPictures);
            return true;
        }
        if (window >= m_ullStreamSize || window >= kTailMost)
            return false;
    }
}

// The GOP the video at `offset` begins with: its first header (its
// sequence header, else itself) begins in the first video piece, the one
// of the pack or packet at the offset, and an I picture comes first. A
// PES's time stamp belongs to the first picture that begins in it, so the
// GOP is placed by the first of its pictures that begins a piece with a
// stamp: that stamp less the picture's temporal reference is the GOP's
// first frame.
bool CMpegInfo::PlaceGop(HANDLE demux, ULONGLONG offset, CMpegGop& gop)
{
    const LONGLONG ticks = m_video.frameTicks;
    if (ticks <= 0 || offset >= m_ullStreamSize)
        return false;
    // Each larger window reads only what it adds.
    std::vector<BYTE> bytes;
    m_parseReader->Seek(offset);
    for (const DWORD window : kProbeWindows) {
        const DWORD size = static_cast<DWORD>(std::min<ULONGLONG>(window, m_ullStreamSize - offset));
        const size_t had = bytes.size();
        if (size <= had)
            return false;
        bytes.resize(size);
        DWORD got = 0;
        if (!m_parseReader->Read(bytes.data() + had, static_cast<DWORD>(size - had), &got) || got == 0)
            return false;
        bytes.resize(had + got);
        const DWORD read = static_cast<DWORD>(bytes.size());
        CProbeVideo video;
        MpsResetDemux(demux);
        MpsDemux(demux, bytes.data(), read, &video);
        switch (PlaceInWindow(video, ticks, m_llFirstPts, gop)) {
        case CPlacing::Placed:
            gop.record = MpegSeekRecord {};
            gop.record.gopStartTime = static_cast<LONGLONG>(gop.first) * ticks;
            gop.record.intraTime = static_cast<LONGLONG>(gop.intra) * ticks;
            gop.record.demuxOffset = offset;
            gop.record.videoEsOffset = offset;
            gop.record.programStreamOffset = offset;
            gop.record.gopFlags = gop.closed ? MPEG_SEEK_GOP_CLOSED : 0;
            return true;
        case CPlacing::Refused:
            return false;
        case CPlacing::Short:
            break;
        }
        if (read < size)
            return false;
    }
    return false;
}

// The GOP an entry names must begin at its offset and at its start.
bool CMpegInfo::ProbeGop(HANDLE demux, const tagSEEK_INFO& entry, CMpegGop& gop)
{
    const LONGLONG ticks = m_video.frameTicks;
    return ticks > 0 && entry.start % ticks == 0 && PlaceGop(demux, entry.offset, gop)
        && gop.record.gopStartTime == entry.start;
}

// The GOP table the cache gave: the GOP a frame decodes from.
bool CMpegInfo::TableSeek(MpegSeekRecord& record) const
{
    if (m_gops.empty() || m_video.frameTicks <= 0)
        return false;
    const LONGLONG frame = std::max<LONGLONG>(record.targetTime, 0) / m_video.frameTicks;
    size_t chosen = 0;
    for (size_t i = m_gops.size(); i-- > 0;)
        if (static_cast<LONGLONG>(m_gops[i].intra) <= frame) {
            chosen = i;
            break;
        }
    const LONGLONG target = record.targetTime;
    record = m_gops[chosen].record;
    record.targetTime = target;
    return true;
}
