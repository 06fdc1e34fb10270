#pragma once
// An edit engine: prepared for a title's document model, it produces the
// title's MPEG data on a worker thread of its own and tells a listener
// about progress, data units, success or failure. The listener is called
// only on that worker thread.

#include "platform/base/WinTypes.h"

#include <atomic>
#include <functional>
#include <mutex>

class CException;
class CMovieItem;

// Edit modes MapFrame tells, for the progress display.
constexpr LONG MPEG_EDIT_FULL_ENCODE = 0;
constexpr LONG MPEG_EDIT_SEGMENT_ENCODE = 1;
constexpr LONG MPEG_EDIT_GOP_BLOCKS = 2;

class IMpegEditCallback {
public:
    virtual ~IMpegEditCallback() = default;

    // A piece of program-stream output (data may be null when only the
    // progress moves); FALSE asks the engine to stop.
    virtual BOOL OnProgress(const BYTE* data, DWORD length, LONG progress, LONG encoderKind) = 0;
    // First thing on the worker; FALSE cancels the run before anything happens.
    virtual BOOL OnStart() = 0;
    virtual void OnComplete() = 0;
    // The exception (null when the run was stopped) is the engine's: it is
    // deleted when OnError returns.
    virtual void OnError(CException* exception) = 0;
    virtual BOOL OnLibraryQuery(LONG, LONG) { return TRUE; }
    virtual BOOL OnQuery(LONG) { return TRUE; }
    virtual void OnNotify(LONG, LONG) { }
    // Asked before and during a run: TRUE to receive elementary units
    // instead of program-stream output.
    virtual BOOL WantsUnits() { return FALSE; }
    // One produced unit, and once at the end a call with no data carrying
    // the total picture count; FALSE asks the engine to stop.
    virtual BOOL OnUnit(const BYTE*, DWORD, LONGLONG, LONGLONG, BYTE, BYTE, LONG, LONG) { return FALSE; }
};

class IMpegEdit {
public:
    virtual ~IMpegEdit() = default;

    // Part -1: the whole title; n >= 0: only the title's n-th kept stretch.
    // TRUE when there is something to produce.
    virtual BOOL Prepare(LONG part) = 0;
    // Starts the worker and returns at once.
    virtual void Start(IMpegEditCallback* listener) = 0;
    // Asks the worker to stop and waits for it.
    virtual void Stop() = 0;
    // The number of pictures the edit produces.
    virtual LONG Result() const = 0;
    // Waits for the worker to end and releases it.
    virtual void Wait() = 0;
    // The movie and frame an output picture comes from, and how it is
    // produced (MPEG_EDIT_...).
    virtual void MapFrame(LONG frame, CMovieItem** movie, LONG* sourceFrame, LONG* editMode) const = 0;
    virtual void Reserved(LPVOID) { }
};

// Kept on the worker's stack: whatever way the worker leaves, the running
// flag it set to 1 before reads 0 after.
class CBoolLock {
public:
    explicit CBoolLock(std::atomic<LONG>& flag)
        : m_pFlag(&flag)
    {
    }
    CBoolLock(const CBoolLock&) = delete;
    CBoolLock& operator=(const CBoolLock&) = delete;
    // Turns the flag over: 0 becomes 1, anything else 0.
    virtual ~CBoolLock() { m_pFlag->store(m_pFlag->load() == 0 ? 1 : 0); }

private:
    std::atomic<LONG>* m_pFlag { nullptr };
};

// The exception a library callback caught on the worker, kept for the
// listener; the worker and the owner's thread both reach it.
class CStoredEditException {
public:
    CStoredEditException() = default;
    CStoredEditException(const CStoredEditException&) = delete;
    CStoredEditException& operator=(const CStoredEditException&) = delete;
    ~CStoredEditException();

    // The first failure is the one reported: a later one is deleted.
    void Store(CException* exception);
    CException* Take();
    bool Has();

    // A library callback's work: nothing may unwind through the library, so
    // what it throws is stored (the memory exception for an allocation
    // failure, string 11251 for anything else) and FALSE returned.
    template <class Call>
    BOOL Guard(Call&& call)
    {
        try {
            return call();
        } catch (...) {
            StoreCurrent();
        }
        return FALSE;
    }

private:
    // Inside a handler: stores the exception being handled.
    void StoreCurrent();

    std::mutex m_lock;
    CException* m_pException { nullptr }; // under m_lock
};

// The worker's frame both engines share: the running flag under a
// CBoolLock, the listener's OnStart, the run, and the listener told once
// how it ended (OnError with the stored exception, or null when stopped).
void RunMpegEditWorker(std::atomic<LONG>& running, IMpegEditCallback* listener, CStoredEditException& stored,
    const std::function<BOOL()>& run);
