/*
 * Connects Trimwell's exported functions to the objects behind their handles. Two process-wide
 * tables hold the demultiplexers and the editors; a call finds its object there and holds a shared
 * pointer to it, so the object outlives a close made from inside a callback. A packet goes by
 * stream id to the video or audio slot, whose splitter cuts it into units for that slot's
 * callback, while an edit request goes straight to its CGopCopier. Set the callbacks before
 * feeding, since a slot without one drops its packets, and flush after the last packet to get the
 * units still held.
 */
#include "makerlibs/trimwell/Trimwell.h"

#include "makerlibs/flowkit/HandleTable.h"
#include "makerlibs/trimwell/CElementarySplitter.h"
#include "makerlibs/trimwell/CGopCopier.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <memory>
#include <mutex>

namespace {

constexpr BYTE kVideoStreamId = 0xE0;
constexpr BYTE kAudioStreamId = 0xC0;

// The elementary pass of one handle: one splitter per stream.
class CTrimwellDemux {
public:
    explicit CTrimwellDemux(DWORD elementary) : m_elementary(elementary != TRIMWELL_DEMUX_PASS) { }

    struct CStream {
        BYTE streamId { 0 };
        TrimwellUnitCallback callback { nullptr };
        CElementarySplitter splitter;
        explicit CStream(CElementarySplitter::Kind kind) : splitter(kind) { }
    };

    CStream m_video { CElementarySplitter::Kind::Video };
    CStream m_audio { CElementarySplitter::Kind::MpegAudio };
    bool m_elementary { true };

    // In pass mode the payload and its stamps go out unchanged and the splitter never sees them.
    // In elementary mode a unit may have begun in an earlier packet, yet it carries the user value
    // of the packet being fed when it goes out.
    void Feed(CStream& stream, const MpegDemuxPacket& packet)
    {
        if (stream.callback == nullptr)
            return;
        if (!m_elementary) {
            stream.callback(packet.data, packet.length, packet.timeStamp, packet.secondTime, packet.user);
            return;
        }
        stream.splitter.Feed(packet.data, packet.length, packet.timeStamp, packet.secondTime,
            [&](const CElementaryUnit& unit) {
                stream.callback(unit.data, static_cast<DWORD>(unit.length), unit.pts, unit.dts, packet.user);
            });
    }
    void Flush(CStream& stream, void* user)
    {
        if (stream.callback == nullptr)
            return;
        stream.splitter.Flush([&](const CElementaryUnit& unit) {
            stream.callback(unit.data, static_cast<DWORD>(unit.length), unit.pts, unit.dts, user);
        });
    }
};

CHandleTable<CTrimwellDemux>& Demuxes()
{
    static CHandleTable<CTrimwellDemux> table;
    return table;
}

CHandleTable<CGopCopier>& Editors()
{
    static CHandleTable<CGopCopier> table;
    return table;
}

} // namespace

HANDLE MpegDemuxOpen(DWORD elementary) { return Demuxes().Add(std::make_unique<CTrimwellDemux>(elementary)); }

BOOL MpegDemuxSetVideoInfo(HANDLE demux, const MpegVideoInfo* info, TrimwellUnitCallback callback)
{
    const std::shared_ptr<CTrimwellDemux> object = Demuxes().Find(demux);
    if (object == nullptr)
        return FALSE;
    // A null description still sets the default id, but it clears the callback, so Feed and Flush
    // then skip the stream. The splitter is not reset here, so bytes it already holds stay in it.
    object->m_video.streamId = info != nullptr && info->streamId != 0 ? info->streamId : kVideoStreamId;
    object->m_video.callback = info != nullptr ? callback : nullptr;
    return TRUE;
}

BOOL MpegDemuxSetAudioInfo(HANDLE demux, const MpegAudioInfo* info, TrimwellUnitCallback callback)
{
    const std::shared_ptr<CTrimwellDemux> object = Demuxes().Find(demux);
    if (object == nullptr)
        return FALSE;
    object->m_audio.streamId = info != nullptr && info->streamId != 0 ? info->streamId : kAudioStreamId;
    object->m_audio.callback = info != nullptr ? callback : nullptr;
    return TRUE;
}

BOOL MpegDemux(HANDLE demux, const MpegDemuxPacket* packet)
{
    const std::shared_ptr<CTrimwellDemux> object = Demuxes().Find(demux);
    if (object == nullptr || packet == nullptr || (packet->data == nullptr && packet->length != 0))
        return FALSE;
    // Video is tested first: if both slots were given the same id, the audio slot would get
    // nothing.
    if (packet->streamId == object->m_video.streamId)
        object->Feed(object->m_video, *packet);
    else if (packet->streamId == object->m_audio.streamId)
        object->Feed(object->m_audio, *packet);
    return TRUE;
}

BOOL MpegDemuxFlush(HANDLE demux, void* user)
{
    const std::shared_ptr<CTrimwellDemux> object = Demuxes().Find(demux);
    if (object == nullptr)
        return FALSE;
    object->Flush(object->m_video, user);
    object->Flush(object->m_audio, user);
    return TRUE;
}

void MpegDemuxClose(HANDLE demux) { Demuxes().Remove(demux); }

HANDLE MpegEditOpen(TrimwellProgressCallback callback)
{
    if (callback == nullptr)
        return INVALID_HANDLE_VALUE;
    return Editors().Add(std::make_unique<CGopCopier>(callback));
}

// Only the fourth option word is read, and any non-zero value of it joins the request to the
// earlier ones.
LONG MpegEdit(HANDLE edit, const MpegEditRequest* request, DWORD, DWORD, DWORD, DWORD option3, DWORD, DWORD, DWORD,
    DWORD, DWORD, DWORD, void* user)
{
    const std::shared_ptr<CGopCopier> object = Editors().Find(edit);
    if (object == nullptr || request == nullptr)
        return TRIMWELL_EDIT_FAILED;
    return object->Edit(*request, option3 != 0, user);
}

void MpegEditClose(HANDLE edit) { Editors().Remove(edit); }

HMODULE RegisterTrimwellModule()
{
    // The enumerator picks the exported name, so each pair below must match a name to the function
    // of that signature; callers bind by name alone.
    const auto entry = [](TrimwellEntry which, auto function) {
        return CModuleExport { kTrimwellEntryNames[which], 0,
            EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { kTrimwellModuleName, GetProgramFolder(),
        {
            entry(TRIMWELL_DEMUX_OPEN, &MpegDemuxOpen),
            entry(TRIMWELL_DEMUX_SET_VIDEO_INFO, &MpegDemuxSetVideoInfo),
            entry(TRIMWELL_DEMUX_SET_AUDIO_INFO, &MpegDemuxSetAudioInfo),
            entry(TRIMWELL_DEMUX, &MpegDemux),
            entry(TRIMWELL_DEMUX_FLUSH, &MpegDemuxFlush),
            entry(TRIMWELL_DEMUX_CLOSE, &MpegDemuxClose),
            entry(TRIMWELL_EDIT_OPEN, &MpegEditOpen),
            entry(TRIMWELL_EDIT, &MpegEdit),
            entry(TRIMWELL_EDIT_CLOSE, &MpegEditClose),
        } });
}
