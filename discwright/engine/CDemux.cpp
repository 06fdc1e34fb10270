/*
 * Splits a program stream by stream id and hands each piece to the output registered for it. Feed
 * pushes bytes into Flowkit, which calls PacketCallback; that either delivers the packet at once
 * or passes it to Trimwell, whose two callbacks deliver under the same keys. The owner calls Open,
 * fills m_outputs, feeds and ends with Close, which empties the map, so outputs are registered
 * anew for each run. CDvdQueueDemuxOutput is the output that turns deliveries into
 * reference-counted units on a queue.
 */
#include "discwright/engine/CDemux.h"

#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "platform/kernel/Modules.h"

#include <array>

namespace {

constexpr BYTE kVideoStreamId = 0xE0;
constexpr BYTE kAudioStreamId = 0xC0;
constexpr BYTE kPrivateStream1 = 0xBD;

bool IsHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

} // namespace

CTrimwellLibrary::~CTrimwellLibrary()
{
    if (m_hModule != nullptr)
        FreeLibrary(m_hModule);
}

void CTrimwellLibrary::Load()
{
    // A throw from LoadMakerEntries leaves m_hModule null, so a later call tries the binding
    // again.
    if (m_hModule != nullptr)
        return;
    std::array<FARPROC, TRIMWELL_ENTRY_COUNT> entries {};
    m_hModule = LoadMakerEntries(kTrimwellModuleName, kTrimwellEntryNames, entries, MAKERLIB_PROGRAM_FOLDER);
    DemuxOpen = EntryAs<PfnMpegDemuxOpen>(entries[TRIMWELL_DEMUX_OPEN]);
    DemuxSetVideoInfo = EntryAs<PfnMpegDemuxSetVideoInfo>(entries[TRIMWELL_DEMUX_SET_VIDEO_INFO]);
    DemuxSetAudioInfo = EntryAs<PfnMpegDemuxSetAudioInfo>(entries[TRIMWELL_DEMUX_SET_AUDIO_INFO]);
    Demux = EntryAs<PfnMpegDemux>(entries[TRIMWELL_DEMUX]);
    DemuxFlush = EntryAs<PfnMpegDemuxFlush>(entries[TRIMWELL_DEMUX_FLUSH]);
    DemuxClose = EntryAs<PfnMpegDemuxClose>(entries[TRIMWELL_DEMUX_CLOSE]);
    EditOpen = EntryAs<PfnMpegEditOpen>(entries[TRIMWELL_EDIT_OPEN]);
    Edit = EntryAs<PfnMpegEdit>(entries[TRIMWELL_EDIT]);
    EditClose = EntryAs<PfnMpegEditClose>(entries[TRIMWELL_EDIT_CLOSE]);
}

BOOL CDvdQueueDemuxOutput::OnData(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime)
{
    if (m_pQueue == nullptr || data == nullptr)
        return TRUE;
    // Create gives a unit with count 1 and Release drops that reference after Put, so from then on
    // the unit lives only as long as the queue side holds it.
    CDvdDataUnit* unit = CDvdDataUnit::Create(data, length, timeStamp, secondTime);
    m_pQueue->Put(unit); // the queue takes a reference of its own
    unit->Release();
    return TRUE;
}

void CDvdQueueDemuxOutput::OnEnd()
{
    if (m_pQueue != nullptr)
        m_pQueue->SetEnd();
}

void CDvdQueueDemuxOutput::OnAbort()
{
    if (m_pQueue != nullptr)
        m_pQueue->Abort();
}

// m_library is destroyed after this body, so Trimwell's entries are still bound while Close
// flushes and closes its handle.
CDemux::~CDemux() { Close(FALSE); }

BOOL CDemux::Open(DWORD elementary, const MpegVideoInfo* video, const MpegAudioInfo* audio)
{
    Close(FALSE);
    // Trimwell splits MPEG audio only.
    if (audio == nullptr || audio->format != AUDIO_MPEG)
        elementary = 0;
    m_hFlowkit = MpsCreateDemux(MPEG_STREAM_PROGRAM, PacketCallback);
    if (!IsHandle(m_hFlowkit)) {
        m_hFlowkit = nullptr;
        return FALSE;
    }
    // Without a video description, or with elementary set to 0 above, only Flowkit runs and its
    // packets are delivered as they were cut.
    if (video != nullptr && elementary != 0) {
        m_library.Load();
        m_hTrimwell = m_library.DemuxOpen(elementary);
        if (!IsHandle(m_hTrimwell)) {
            m_hTrimwell = nullptr;
            return FALSE;
        }
        m_library.DemuxSetVideoInfo(m_hTrimwell, video, VideoCallback);
        m_library.DemuxSetAudioInfo(m_hTrimwell, audio, AudioCallback);
    }
    return TRUE;
}

void CDemux::Close(BOOL abort)
{
    // Trimwell goes first: its flush still delivers through m_outputs, so the units it holds must
    // arrive before OnEnd or OnAbort.
    if (m_hTrimwell != nullptr) {
        m_library.DemuxFlush(m_hTrimwell, this);
        m_library.DemuxClose(m_hTrimwell);
        m_hTrimwell = nullptr;
    }
    if (m_hFlowkit != nullptr) {
        for (const auto& [key, output] : m_outputs) {
            if (output == nullptr)
                continue;
            if (abort)
                output->OnAbort();
            else
                output->OnEnd();
        }
        m_outputs.clear();
        MpsCloseDemux(m_hFlowkit);
        m_hFlowkit = nullptr;
    }
}

BOOL CDemux::Feed(const BYTE* data, DWORD length)
{
    if (m_hFlowkit == nullptr)
        return FALSE;
    return MpsDemux(m_hFlowkit, data, length, this);
}

void CDemux::Deliver(BYTE key, const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime)
{
    // Data for an id without an output is dropped silently, so the owner registers just the
    // streams it wants.
    const auto found = m_outputs.find(key);
    if (found != m_outputs.end() && found->second != nullptr)
        found->second->OnData(data, length, timeStamp, secondTime);
}

void CDemux::PacketCallback(void*, const MpegDemuxPacket* packet)
{
    auto* self = static_cast<CDemux*>(packet->user);
    if (self == nullptr)
        return;
    if (self->m_hTrimwell != nullptr && (packet->streamId == kVideoStreamId || packet->streamId == kAudioStreamId)) {
        self->m_library.Demux(self->m_hTrimwell, packet);
        return;
    }
    // Private stream 1 carries several streams under one id, so the sub-stream id is the key: a
    // packet with stream id 0xBD and sub-stream id 0x80 goes to the output under 0x80.
    const BYTE key = packet->streamId == kPrivateStream1 ? packet->subStreamId : packet->streamId;
    self->Deliver(key, packet->data, packet->length, packet->timeStamp, packet->secondTime);
}

BOOL CDemux::VideoCallback(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime, void* user)
{
    static_cast<CDemux*>(user)->Deliver(kVideoStreamId, data, length, timeStamp, secondTime);
    return TRUE;
}

BOOL CDemux::AudioCallback(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime, void* user)
{
    static_cast<CDemux*>(user)->Deliver(kAudioStreamId, data, length, timeStamp, secondTime);
    return TRUE;
}
