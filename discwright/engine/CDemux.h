#pragma once
// The demultiplexer of a program stream: Flowkit cuts the stream into PES
// payloads, which go to the output registered for their stream id (the
// sub-stream id in private stream 1). With the elementary pass, video and
// MPEG audio go through Trimwell first and arrive one picture or one audio
// frame at a time. All callbacks run on the thread that feeds the stream.

#include "discwright/engine/CDvdDataUnit.h"
#include "makerlibs/flowkit/MpegRecords.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/base/WinTypes.h"

#include <map>

// Trimwell's entries, bound by name through the module table.
class CTrimwellLibrary {
public:
    CTrimwellLibrary() = default;
    CTrimwellLibrary(const CTrimwellLibrary&) = delete;
    CTrimwellLibrary& operator=(const CTrimwellLibrary&) = delete;
    ~CTrimwellLibrary();

    // Once; throws COsException when the module or an entry is missing.
    void Load();

    PfnMpegDemuxOpen DemuxOpen { nullptr };
    PfnMpegDemuxSetVideoInfo DemuxSetVideoInfo { nullptr };
    PfnMpegDemuxSetAudioInfo DemuxSetAudioInfo { nullptr };
    PfnMpegDemux Demux { nullptr };
    PfnMpegDemuxFlush DemuxFlush { nullptr };
    PfnMpegDemuxClose DemuxClose { nullptr };
    PfnMpegEditOpen EditOpen { nullptr };
    PfnMpegEdit Edit { nullptr };
    PfnMpegEditClose EditClose { nullptr };

private:
    HMODULE m_hModule { nullptr };
};

class IDemuxOutput {
public:
    // One packet or unit; the bytes are the caller's for the call only.
    virtual BOOL OnData(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime) = 0;
    virtual void OnEnd() = 0;
    virtual void OnAbort() = 0;
    virtual ~IDemuxOutput() = default;
};

// Puts each packet as a CDvdDataUnit into a work queue (not owned), never
// waiting; the end and abort marks go to the queue.
class CDvdQueueDemuxOutput : public IDemuxOutput {
public:
    explicit CDvdQueueDemuxOutput(CDvdDataUnitQueue* queue = nullptr) : m_pQueue(queue) { }

    BOOL OnData(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime) override;
    void OnEnd() override;
    void OnAbort() override;

    CDvdDataUnitQueue* m_pQueue { nullptr };
};

class CDemux {
public:
    CDemux() = default;
    virtual ~CDemux();
    CDemux(const CDemux&) = delete;
    CDemux& operator=(const CDemux&) = delete;

    // Closes a previous run (ending its outputs) first. The elementary pass
    // runs only with a video description and MPEG audio; the descriptions
    // go to Trimwell as they are. FALSE when a library gives no handle;
    // throws COsException when Trimwell cannot be bound.
    BOOL Open(DWORD elementary, const MpegVideoInfo* video, const MpegAudioInfo* audio);
    // Hands out what Trimwell still holds, then ends (or aborts) every
    // registered output and forgets them.
    void Close(BOOL abort);

    // The stream's next bytes, through Flowkit with this object as the user value.
    BOOL Feed(const BYTE* data, DWORD length);

    HANDLE m_hFlowkit { nullptr };
    HANDLE m_hTrimwell { nullptr };
    // Registered by the owner after Open: stream id (sub-stream id for
    // private stream 1) -> output, not owned.
    std::map<BYTE, IDemuxOutput*> m_outputs;

private:
    static void PacketCallback(void* flowkit, const MpegDemuxPacket* packet);
    static BOOL VideoCallback(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime, void* user);
    static BOOL AudioCallback(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime, void* user);
    void Deliver(BYTE key, const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime);

    CTrimwellLibrary m_library;
};
