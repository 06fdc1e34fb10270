#include "discwright/engine/CMpegInfo.h"

#include "discwright/engine/EseSeekCache.h"
#include "discwright/engine/HostLink.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/CException.h"

#include <algorithm>
#include <array>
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
    if (OpenFromCache())
        return true;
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
    m_bWholeParse = false;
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
                m_dwFrameCount = static_cast<DWORD>(static_cast<double>(m_llDuration) / static_cast<double>(video.frameDuration));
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
    m_bWholeParse = m_bCacheTaken = false;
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
        if (!m_bOpen || m_host.m_bEditorContent)
            return FALSE;
        // The stream was parsed once, at open: the walk asks that parser.
        if (!IsValid(m_hParser))
            return FALSE;
        if (m_llIndexCursor == kIndexNotStarted)
            m_llIndexCursor = static_cast<LONGLONG>(m_video.frameTicks) * m_dwFrameCount;
    }
    auto stopped = [&] { return WaitForSingleObject(stopEvent, pacing) != WAIT_TIMEOUT; };
    if (stopped())
        return FALSE;
    for (;;) {
        MpegSeekRecord record {};
        {
            std::lock_guard lock(m_lock);
            record.targetTime = m_llIndexCursor - 1;
            if (!Seek(record, -1) || record.gopStartTime > record.targetTime)
                return TRUE;
            m_llIndexCursor = record.gopStartTime;
            if (m_llIndexCursor == 0)
                return TRUE;
        }
        if (stopped())
            return FALSE;
    }
}

BOOL CMpegInfo::LoadSeekCache()
{
    std::lock_guard lock(m_lock);
    if (m_readers[0] == nullptr)
        return FALSE;
    if (m_bCacheTaken)
        return TRUE; // the open took it already, each entry confirmed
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
    if (!m_seekInfo.IsModified() || m_readers[0] == nullptr)
        return;
    FILETIME time {};
    m_readers[0]->GetFirstPartTime(time);
    CEseSeekCache::Save(m_strPath, m_llIndexCursor, m_readers[0]->GetSize(), time, m_seekInfo);
}

// ---- opening from a seek cache ------------------------------------------------

namespace {

constexpr ULONGLONG kHeadBytes = 512ULL << 10;    // the start: descriptions and the first GOPs
constexpr ULONGLONG kWholeParseLimit = 8ULL << 20; // smaller sources are simply parsed whole
constexpr DWORD kProbeWindows[] = { 2048, 4096, 8192, 32768 };
constexpr LONGLONG kPtsWrap = 1LL << 33;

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

} // namespace

ULONGLONG CMpegInfo::WholeParseLimit()
{
    // Tests set a lower limit to take this path on small media.
    if (const char* value = std::getenv("SUITE_WHOLE_PARSE_LIMIT"); value != nullptr && *value != 0)
        return std::strtoull(value, nullptr, 10);
    return kWholeParseLimit;
}

bool CMpegInfo::OpenFromCache()
{
    if (m_ullStreamSize <= WholeParseLimit() || m_readers[0] == nullptr)
        return false;
    // The start: what the stream is, its headers, its first GOPs.
    CParserHandle head(MpsCreateParserHandle(0, SplitFileReadCallback, std::min(m_ullStreamSize, kHeadBytes)));
    if (!IsValid(head.Get()) || !MpsSetFrameTimeMode(head.Get(), 0) || !MpsParseStream(head.Get(), m_parseReader)
        || !TakeStreamFacts(head.Get()) || !m_bHasVideo
        || (m_nStreamType != MPEG_STREAM_PROGRAM && m_nStreamType != MPEG_STREAM_PROGRAM_2))
        return false;
    MpegSeekRecord first {};
    if (!MpsSeek(head.Get(), &first, 1, nullptr))
        return false;
    m_llFirstPts = first.gopStartTime; // the first picture's PTS
    MpsSetFrameTimeMode(head.Get(), 1);

    // The cache, each entry confirmed by the few bytes at its offset.
    FILETIME time {};
    m_readers[0]->GetFirstPartTime(time);
    std::vector<CMpegGop> gops;
    LONGLONG cursor = kIndexNotStarted;
    HANDLE demux = MpsCreateDemux(static_cast<MpegStreamType>(m_nStreamType), ProbePacket);
    if (!IsValid(demux))
        return false;
    const auto confirm = [&](const tagSEEK_INFO& entry) {
        CMpegGop gop;
        if (!ProbeGop(demux, entry, gop))
            return false;
        gops.push_back(gop);
        return true;
    };
    CMpegSeekInfo index;
    const bool loaded = CEseSeekCache::Load(m_strPath, m_ullStreamSize, time,
        std::numeric_limits<LONGLONG>::max(), index, cursor, confirm);
    MpsCloseDemux(demux);
    // Only a finished index names every GOP.
    if (!loaded || cursor != 0 || gops.empty() || gops.front().first != 0)
        return false;

    // The end: the last GOP read whole gives the frame count.
    CRangeReader range { m_parseReader, gops.back().record.demuxOffset };
    CParserHandle tail(MpsCreateParserHandle(0, RangeReadCallback, m_ullStreamSize - range.base));
    MpegSeekRecord last {};
    last.targetTime = std::numeric_limits<LONGLONG>::max();
    if (!IsValid(tail.Get()) || !MpsSetFrameTimeMode(tail.Get(), 1) || !MpsParseStream(tail.Get(), &range)
        || !MpsSeek(tail.Get(), &last, 1, nullptr) || last.gopIndex != 0 || last.demuxOffset != 0 || last.gopPictures == 0)
        return false;
    const auto& entries = index.Entries();
    const LONGLONG ticks = m_video.frameTicks;
    for (size_t i = 0; i < gops.size(); ++i) {
        CMpegGop& gop = gops[i];
        const DWORD next = i + 1 < gops.size() ? gops[i + 1].first : gop.first + static_cast<DWORD>(last.gopPictures);
        gop.pictures = next - gop.first;
        gop.record.gopPictures = gop.pictures;
        gop.record.gopIndex = i;
        // An entry's span ends before the next GOP's I picture shows.
        const LONGLONG spanEnd = i + 1 < gops.size() ? static_cast<LONGLONG>(gops[i + 1].intra) * ticks
                                                     : static_cast<LONGLONG>(next) * ticks;
        if (gop.pictures == 0 || gop.intra >= next || entries[i]->end >= spanEnd)
            return false;
    }
    m_dwFrameCount = gops.back().first + gops.back().pictures;
    m_llDuration = static_cast<LONGLONG>(m_dwFrameCount) * 10000000LL * ticks / 90000;
    std::vector<tagSEEK_INFO> copy;
    for (const auto& entry : entries)
        copy.push_back(*entry);
    m_seekInfo.Load(std::move(copy));
    for (const CMpegGop& gop : gops)
        m_intraTimes[static_cast<LONGLONG>(gop.first) * ticks] = static_cast<LONGLONG>(gop.intra) * ticks;
    m_gops = std::move(gops);
    m_llIndexCursor = 0;
    m_bCacheTaken = true;
    m_hParser = head.Release();
    return true;
}

// The GOP an entry names must begin at its offset: the first video there is
// its sequence or GOP header (no picture before it), followed by an I
// picture whose time stamp puts the GOP's first frame at the entry's start.
bool CMpegInfo::ProbeGop(HANDLE demux, const tagSEEK_INFO& entry, CMpegGop& gop)
{
    const LONGLONG ticks = m_video.frameTicks;
    if (ticks <= 0 || entry.start % ticks != 0 || entry.offset >= m_ullStreamSize)
        return false;
    // Each larger window reads only what it adds.
    std::vector<BYTE> bytes;
    m_parseReader->Seek(entry.offset);
    for (const DWORD window : kProbeWindows) {
        const DWORD size = static_cast<DWORD>(std::min<ULONGLONG>(window, m_ullStreamSize - entry.offset));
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
        const BYTE* b = video.bytes.data();
        const size_t n = video.bytes.size();
        bool haveGop = false;
        for (size_t p = 0; p + 3 < n; ++p) {
            if (b[p] != 0 || b[p + 1] != 0 || b[p + 2] != 1)
                continue;
            const BYTE code = b[p + 3];
            if (code == 0xB8) {
                if (haveGop || p + 8 > n)
                    break;
                haveGop = true;
                gop.closed = (b[p + 7] & 0x40) != 0;
            } else if (code == 0x00) {
                if (!haveGop)
                    return false; // a picture before the GOP: not where this GOP starts
                if (p + 6 > n)
                    break;
                const DWORD reference = (static_cast<DWORD>(b[p + 4]) << 2) | (b[p + 5] >> 6);
                if (((b[p + 5] >> 3) & 7) != 1)
                    return false;
                // The time stamp of the piece the picture begins in.
                LONGLONG pts = FLOWKIT_NO_TIME_STAMP;
                for (const auto& [at, stamp] : video.pieces)
                    if (at <= p)
                        pts = stamp;
                if (pts == FLOWKIT_NO_TIME_STAMP)
                    return false;
                const LONGLONG since = ((pts - m_llFirstPts) % kPtsWrap + kPtsWrap) % kPtsWrap;
                const LONGLONG intra = (since + ticks / 2) / ticks;
                if (intra - static_cast<LONGLONG>(reference) != entry.start / ticks)
                    return false;
                gop.first = static_cast<DWORD>(entry.start / ticks);
                gop.intra = static_cast<DWORD>(intra);
                gop.record = MpegSeekRecord {};
                gop.record.gopStartTime = entry.start;
                gop.record.intraTime = intra * ticks;
                gop.record.demuxOffset = entry.offset;
                gop.record.videoEsOffset = entry.offset;
                gop.record.programStreamOffset = entry.offset;
                gop.record.gopFlags = gop.closed ? MPEG_SEEK_GOP_CLOSED : 0;
                return true;
            } else if (code >= 0x01 && code <= 0xAF && !haveGop) {
                continue; // the end of the picture before
            }
        }
        if (read < size)
            return false;
    }
    return false;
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
