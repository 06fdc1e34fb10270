/*
 * Wraps the stream parser and the demultiplexer as plain functions on opaque handles. Two tables,
 * one per kind of object, own the objects; a call that works on one looks its handle up and holds
 * a shared reference until it returns, so a stale handle gives a failure result. A parser is
 * created, optionally switched to frame-time mode, parsed, then queried and seeked; a
 * demultiplexer is created, optionally given PIDs, then fed pieces. The registration at the end
 * publishes these functions by name.
 */
#include "makerlibs/flowkit/Flowkit.h"

#include "makerlibs/flowkit/CMpsDemux.h"
#include "makerlibs/flowkit/CMpsParser.h"
#include "makerlibs/flowkit/HandleTable.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The table is built on first use, so it does not depend on the order in which static objects of
// different files are constructed.
CHandleTable<CMpsParser>& Parsers()
{
    static CHandleTable<CMpsParser> table;
    return table;
}

CHandleTable<CMpsDemux>& Demuxes()
{
    static CHandleTable<CMpsDemux> table;
    return table;
}

} // namespace

HANDLE MpsCreateParserHandle(DWORD, FlowkitReadCallback read, ULONGLONG streamSize)
{
    if (read == nullptr)
        return INVALID_HANDLE_VALUE;
    // The table takes ownership, and the handle is the object's address. It stays valid until
    // MpsCloseParser.
    return Parsers().Add(std::make_unique<CMpsParser>(read, streamSize));
}

BOOL MpsSetFrameTimeMode(HANDLE parser, DWORD mode)
{
    const std::shared_ptr<CMpsParser> object = Parsers().Find(parser);
    // Modes other than 0 and 1 are refused, and the parser keeps the mode it had.
    if (object == nullptr || mode > 1)
        return FALSE;
    object->SetFrameTimeMode(mode == 1);
    return TRUE;
}

BOOL MpsParseStream(HANDLE parser, void* user)
{
    const std::shared_ptr<CMpsParser> object = Parsers().Find(parser);
    // The table's lock is already released here, so a long parse does not block other handles. The
    // local reference keeps the parser alive even if it is closed meanwhile.
    return object != nullptr && object->Parse(user) ? TRUE : FALSE;
}

BOOL MpsGetStreamInfo(HANDLE parser, MpegStreamType* type, LONGLONG* duration)
{
    const std::shared_ptr<const CMpsParser> object = Parsers().Find(parser);
    if (object == nullptr || !object->Parsed())
        return FALSE;
    // Either result may be left out by passing null; the video and audio getters below insist on
    // their record.
    if (type != nullptr)
        *type = object->Type();
    if (duration != nullptr)
        *duration = object->Duration();
    return TRUE;
}

BOOL MpsGetVideoInfo(HANDLE parser, MpegVideoInfo* info)
{
    const std::shared_ptr<const CMpsParser> object = Parsers().Find(parser);
    if (object == nullptr || info == nullptr || !object->HasVideo())
        return FALSE;
    *info = object->VideoInfo();
    return TRUE;
}

DWORD MpsGetVideoSequenceHeader(HANDLE parser, BYTE* buffer, DWORD size)
{
    const std::shared_ptr<const CMpsParser> object = Parsers().Find(parser);
    if (object == nullptr || !object->HasVideo())
        return 0;
    const std::vector<BYTE>& header = object->SequenceHeader();
    // Lets a caller ask for the size first and then call again with a buffer.
    if (buffer == nullptr)
        return static_cast<DWORD>(header.size());
    // A short buffer gets the beginning only: with a 150-byte header and size 100, 100 bytes are
    // copied and 100 is returned.
    const DWORD copied = static_cast<DWORD>(std::min<size_t>(size, header.size()));
    std::memcpy(buffer, header.data(), copied);
    return copied;
}

BOOL MpsGetAudioInfo(HANDLE parser, MpegAudioInfo* info)
{
    const std::shared_ptr<const CMpsParser> object = Parsers().Find(parser);
    if (object == nullptr || info == nullptr || !object->HasAudio())
        return FALSE;
    *info = object->AudioInfo();
    return TRUE;
}

BOOL MpsSeek(HANDLE parser, MpegSeekRecord* record, DWORD, void*)
{
    const std::shared_ptr<const CMpsParser> object = Parsers().Find(parser);
    // The record is input and output at once: its target time goes in, and the answer is written
    // to the same object.
    return object != nullptr && record != nullptr && object->Seek(*record) ? TRUE : FALSE;
}

void MpsCloseParser(HANDLE parser)
{
    // Drops the table's reference only. A call still running on another thread holds its own, and
    // the parser is destroyed when the last one goes.
    Parsers().Remove(parser);
}

HANDLE MpsCreateDemux(MpegStreamType type, FlowkitPacketCallback callback)
{
    // The range test relies on the stream types being numbered without gaps from PROGRAM (0) to
    // TRANSPORT (5).
    if (callback == nullptr || type < MPEG_STREAM_PROGRAM || type > MPEG_STREAM_TRANSPORT)
        return INVALID_HANDLE_VALUE;
    return Demuxes().Add(std::make_unique<CMpsDemux>(type, callback));
}

BOOL MpsDemuxSetVideoPid(HANDLE demux, WORD pid)
{
    const std::shared_ptr<CMpsDemux> object = Demuxes().Find(demux);
    if (object == nullptr)
        return FALSE;
    object->SetVideoPid(pid);
    return TRUE;
}

BOOL MpsDemuxSetAudioPid(HANDLE demux, WORD pid)
{
    const std::shared_ptr<CMpsDemux> object = Demuxes().Find(demux);
    if (object == nullptr)
        return FALSE;
    object->SetAudioPid(pid);
    return TRUE;
}

BOOL MpsResetDemux(HANDLE demux)
{
    const std::shared_ptr<CMpsDemux> object = Demuxes().Find(demux);
    if (object == nullptr)
        return FALSE;
    object->Reset();
    return TRUE;
}

BOOL MpsDemux(HANDLE demux, const BYTE* data, DWORD length, void* user)
{
    const std::shared_ptr<CMpsDemux> object = Demuxes().Find(demux);
    // A null pointer is accepted only together with length 0.
    if (object == nullptr || (data == nullptr && length != 0))
        return FALSE;
    object->Demux(data, length, user);
    // TRUE means that the handle and the arguments were accepted; it does not say that a packet
    // was delivered.
    return TRUE;
}

void MpsCloseDemux(HANDLE demux)
{
    Demuxes().Remove(demux);
}

HMODULE RegisterFlowkitModule()
{
    // The parameter is generic because each entry has its own function type. EntryAddress turns
    // them into the one form the export list holds.
    const auto entry = [](const char* name, auto function) {
        return CModuleExport { name, 0, EntryAddress(function) };
    };
    // An entry is found by the string given here, so a new function needs its own line in this
    // list.
    return RegisterModule(CModuleDefinition { u"Flowkit.dll", GetProgramFolder(),
        {
            entry("MpsCreateParserHandle", &MpsCreateParserHandle),
            entry("MpsSetFrameTimeMode", &MpsSetFrameTimeMode),
            entry("MpsParseStream", &MpsParseStream),
            entry("MpsGetStreamInfo", &MpsGetStreamInfo),
            entry("MpsGetVideoInfo", &MpsGetVideoInfo),
            entry("MpsGetVideoSequenceHeader", &MpsGetVideoSequenceHeader),
            entry("MpsGetAudioInfo", &MpsGetAudioInfo),
            entry("MpsSeek", &MpsSeek),
            entry("MpsCloseParser", &MpsCloseParser),
            entry("MpsCreateDemux", &MpsCreateDemux),
            entry("MpsDemuxSetVideoPid", &MpsDemuxSetVideoPid),
            entry("MpsDemuxSetAudioPid", &MpsDemuxSetAudioPid),
            entry("MpsResetDemux", &MpsResetDemux),
            entry("MpsDemux", &MpsDemux),
            entry("MpsCloseDemux", &MpsCloseDemux),
        } });
}
