#pragma once
// The VOB sources: each feeds one title's VOB in Calvex with what an edit
// engine makes of the title's source model. The engine runs on a worker
// thread of its own and puts data units into work queues; Calvex takes
// them out through the read callbacks while it builds.
//
// Each of a source's queues is bounded: a producer waits while its own
// queue holds the bound, whatever the other queues hold. A read of an empty
// queue while another queue is full answers "later" rather than waiting,
// so the builder writes what the full one holds and the producer goes on:
// a stream missing for longer than the look-ahead never holds up the
// others. The work queue itself stays unbounded.

#include "discwright/engine/CDemux.h"
#include "discwright/engine/CDvdDataUnit.h"
#include "discwright/engine/IMpegEdit.h"
#include "makerlibs/calvex/Calvex.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CDvdvTitle;
class CException;
class CFrameEdit;
class CGOPEdit;

// The work queues of one source and the bound between them.
class CBoundedUnitQueues {
public:
    CBoundedUnitQueues(size_t queues, size_t boundBytes);
    ~CBoundedUnitQueues();
    CBoundedUnitQueues(const CBoundedUnitQueues&) = delete;
    CBoundedUnitQueues& operator=(const CBoundedUnitQueues&) = delete;

    // Queues the unit with a reference of its own, waiting while its queue
    // holds the bound (not once the queues are ended); false, with nothing
    // queued, once they are aborted or being destroyed.
    bool Put(size_t queue, CDvdDataUnit* unit);
    // Put for a new unit holding a copy of the bytes; the queue's reference
    // is the only one left.
    bool PutCopy(size_t queue, const BYTE* data, DWORD length, LONGLONG pts = DVD_NO_TIME_STAMP,
        LONGLONG dts = DVD_NO_TIME_STAMP);
    // The oldest unit (the caller's reference), waiting for one; null once
    // the queue is ended and empty, or aborted. With `later`, null and
    // *later true when the queue is empty while another one is full.
    CDvdDataUnit* Get(size_t queue, bool* later = nullptr);
    void SetEnd();
    void Abort();
    bool IsAborted() const;

private:
    bool AnotherIsFull(size_t queue) const; // under m_lock
    std::vector<std::unique_ptr<CDvdDataUnitQueue>> m_queues;
    const size_t m_bound;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<size_t> m_bytes;
    std::vector<size_t> m_units;
    bool m_closed { false };
    bool m_aborted { false };
    bool m_ended { false };
};

// The bytes a queue may hold before its producer waits.
constexpr size_t kVobSourceQueueBytes = 8u << 20;

// Source states.
constexpr LONG DVDV_EDIT_IDLE = 0;
constexpr LONG DVDV_EDIT_RUNNING = 1;
constexpr LONG DVDV_EDIT_COMPLETE = 2;
constexpr LONG DVDV_EDIT_FAILED = 3;

class CDvdvEdit {
public:
    // The engine's listener; forwards to its source.
    class CMpegEditCallbackImpl : public IMpegEditCallback {
    public:
        explicit CMpegEditCallbackImpl(CDvdvEdit* owner) : m_pOwner(owner) { }
        BOOL OnProgress(const BYTE* data, DWORD length, LONG progress, LONG encoderKind) override;
        BOOL OnStart() override;
        void OnComplete() override;
        void OnError(CException* exception) override;
        BOOL WantsUnits() override;
        BOOL OnUnit(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts, BYTE streamId, BYTE subStreamId,
            LONG pictures, LONG encoderKind) override;

    private:
        CDvdvEdit* m_pOwner;
    };

    CDvdvEdit(CDvdvTitle* title, size_t queues);
    CDvdvEdit(const CDvdvEdit&) = delete;
    CDvdvEdit& operator=(const CDvdvEdit&) = delete;
    // The queues are aborted before the engine is stopped and waited for.
    virtual ~CDvdvEdit();

    virtual IMpegEdit* GetEdit() = 0;
    virtual void Start();
    virtual void SetStreams(DVDVHANDLE vob, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
        BOOL toLpcm) = 0;
    virtual BOOL OnStreamData(const BYTE*, DWORD, LONG, LONG) { return TRUE; }
    virtual BOOL OnUnitData(const BYTE*, DWORD, LONGLONG, LONGLONG, BYTE, BYTE, LONG, LONG) { return TRUE; }
    virtual BOOL OnStarted();
    virtual void OnFinished();
    virtual void OnFailed(CException* exception);
    virtual BOOL WantsUnits() = 0;
    // Whether the source copies whole GOPs, so that a cut may move by up
    // to a GOP and the pictures written differ from the model's count.
    virtual bool KeepsWholeGops() const { return false; }

    // From another thread: the queues are aborted and the engine asked to
    // stop, without waiting for it.
    void Signal();

    BOOL ReadUnit(DvdvReadRecord* record, size_t queue);
    static BOOL ReadVideoCallback(DvdvReadRecord* record);
    static BOOL ReadAudioCallback(DvdvReadRecord* record);

    LONG GetState() const { return m_nState.load(); }
    // The encoder kind the engine last reported; the progress display
    // tells 2 as the hardware encoder.
    LONG GetEncoderKind() const { return m_nEncoderKind.load(); }
    // The text of the engine's failure, when it failed with one.
    CString GetErrorText() const;
    // Set, under the author's lock, once the source is going away: the
    // author never hands it out again.
    bool m_bDetached { false };

protected:
    // First thing in every destructor: the author lets go of the source.
    void DetachFromAuthor();
    virtual void AskEngineToStop() { }
    // The source's end or abort marks; the demultiplexing source closes its
    // demultiplexer first.
    virtual void EndQueues(bool abort);
    // The video and audio streams both read through this source's queues.
    void SetElementaryStreams(DVDVHANDLE vob, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
        BOOL toLpcm);
    // The error text of an engine that could not be prepared.
    CString PrepareFailureText() const;

    CMpegEditCallbackImpl m_callback { this };
    CDvdvTitle* m_pTitle { nullptr };
    IMpegEditCallback* m_pFurther { nullptr }; // told of a failure too; none so far
    std::atomic<LONG> m_nState { DVDV_EDIT_IDLE };
    mutable std::mutex m_stateLock;
    std::atomic<LONG> m_nEncoderKind { 0 };
    CBoundedUnitQueues m_queues;
    std::vector<CDvdDataUnit*> m_taken; // the unit each queue's last read handed out
    CString m_strError;                 // under m_stateLock
};

// Elementary units from the frame-accurate engine: video and audio queues.
class CFrameDvdvEdit : public CDvdvEdit {
public:
    explicit CFrameDvdvEdit(CDvdvTitle* title);
    ~CFrameDvdvEdit() override;

    IMpegEdit* GetEdit() override;
    void SetStreams(DVDVHANDLE vob, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
        BOOL toLpcm) override;
    BOOL OnUnitData(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts, BYTE streamId, BYTE subStreamId,
        LONG pictures, LONG encoderKind) override;
    BOOL WantsUnits() override { return TRUE; }

protected:
    void AskEngineToStop() override;

private:
    std::unique_ptr<CFrameEdit> m_pEdit;
};

// A program stream from the GOP engine, in one queue; Calvex demultiplexes it.
class CGopDvdvEdit : public CDvdvEdit {
public:
    explicit CGopDvdvEdit(CDvdvTitle* title);
    ~CGopDvdvEdit() override;

    IMpegEdit* GetEdit() override;
    void SetStreams(DVDVHANDLE vob, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
        BOOL toLpcm) override;
    BOOL OnStreamData(const BYTE* data, DWORD length, LONG progress, LONG encoderKind) override;
    BOOL WantsUnits() override { return FALSE; }
    bool KeepsWholeGops() const override { return true; }

private:
    std::unique_ptr<CGOPEdit> m_pEdit;
};

// The GOP engine's program stream, demultiplexed here into pictures and
// audio frames for the video and audio queues.
class CGopDemuxDvdvEdit : public CDvdvEdit {
public:
    explicit CGopDemuxDvdvEdit(CDvdvTitle* title);
    ~CGopDemuxDvdvEdit() override;

    IMpegEdit* GetEdit() override;
    void Start() override;
    void SetStreams(DVDVHANDLE vob, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
        BOOL toLpcm) override;
    BOOL OnStreamData(const BYTE* data, DWORD length, LONG progress, LONG encoderKind) override;
    BOOL WantsUnits() override { return FALSE; }
    bool KeepsWholeGops() const override { return true; }

protected:
    void EndQueues(bool abort) override;

private:
    // A demultiplexer output that puts into one of the source's bounded queues.
    class COutput : public IDemuxOutput {
    public:
        COutput(CBoundedUnitQueues& queues, size_t queue) : m_queues(queues), m_nQueue(queue) { }
        BOOL OnData(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime) override;
        void OnEnd() override { }
        void OnAbort() override { }

    private:
        CBoundedUnitQueues& m_queues;
        size_t m_nQueue;
    };

    std::unique_ptr<CGOPEdit> m_pEdit;
    CDemux m_demux;
    COutput m_videoOutput { m_queues, 0 };
    COutput m_audioOutput { m_queues, 1 };
    std::mutex m_demuxLock; // the worker feeds, the builder's cancel closes
    bool m_bDemuxOpen { false };
};

// The source for a title: GOP copying for DVD-compliant titles in output
// mode 2 (demultiplexed here when GOP_REVISESAMPLE is set and the audio is
// MPEG audio), the frame-accurate engine otherwise.
std::unique_ptr<CDvdvEdit> CreateDvdvEdit(CDvdvTitle* title);
