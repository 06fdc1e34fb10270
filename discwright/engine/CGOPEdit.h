#pragma once
// The GOP edit engine: produces a title from DVD-compliant MPEG sources by
// copying whole GOPs through Trimwell, without re-encoding. Each kept
// stretch of a movie becomes an edit request whose ends are moved to GOP
// starts; overlapping requests of a movie are merged. The worker builds
// the list at the start of each run and hands the requests to Trimwell one
// after the other; the owner stops it between requests with a thread
// message, inside one through the stop flag.

#include "discwright/engine/CDemux.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/IMpegEdit.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/ui/WindowTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CException;
class CMpegInfo;
class CMovieItem;
class CWinThread;

// Posted to the worker's thread: stop before the next request.
constexpr UINT WM_GOP_EDIT_STOP = WM_USER + 200;

// One request with the records it points to, and what the engine keeps
// of it for the frame mapping.
struct GopEditEntry {
    MpegEditRequest request;
    MpegSeekRecord startRecord {}; // the GOP the copy starts with
    MpegSeekRecord endRecord {};   // the GOP it stops before
    DWORD startFrame { 0 };        // a GOP start
    DWORD endFrame { 0 };
    DWORD droppedLeading { 0 };    // leading B pictures of an open start GOP, not written
    CMovieItem* movie { nullptr };
    LONG anchorDistance { 0 };     // M of the movie's stream
};

// Holds a Trimwell edit handle for one run.
class CMpegEditDLL {
public:
    CMpegEditDLL(CTrimwellLibrary& library, HANDLE handle) : m_library(library), m_hEdit(handle) { }
    CMpegEditDLL(const CMpegEditDLL&) = delete;
    CMpegEditDLL& operator=(const CMpegEditDLL&) = delete;
    virtual ~CMpegEditDLL();

    CTrimwellLibrary& m_library;
    HANDLE m_hEdit { nullptr };
};

class CGOPEdit : public IMpegEdit {
public:
    explicit CGOPEdit(IPinoDocModel* model);
    ~CGOPEdit() override;
    CGOPEdit(const CGOPEdit&) = delete;
    CGOPEdit& operator=(const CGOPEdit&) = delete;

    BOOL Prepare(LONG part) override;
    // Throws COsException when Trimwell cannot be bound or no thread starts.
    void Start(IMpegEditCallback* listener) override;
    void Stop() override;
    LONG Result() const override { return m_nResult; }
    void Wait() override;
    void MapFrame(LONG frame, CMovieItem** movie, LONG* sourceFrame, LONG* editMode) const override;

    // What a run does first: the edit list for the prepared part. FALSE
    // when the stop flag ended it. Throws CPinoException 11251 for a movie
    // name the requests cannot hold.
    BOOL BuildList();
    const std::vector<std::unique_ptr<GopEditEntry>>& GetEntries() const { return m_entries; }

    // Non-zero: the worker runs at below-normal priority.
    LONG m_nLowPriority { 0 };

private:
    void StopAndWait();
    void AddMovieStretches(CMovieItem& movie, LONG onlyStretch);
    std::unique_ptr<GopEditEntry> MakeEntry(CMpegInfo& info, CMovieItem& movie, DWORD in, DWORD out) const;

    static UINT WorkerProc(LPVOID self);
    void Work();
    BOOL Run();
    static BOOL ProgressCallback(const BYTE* data, DWORD length, LONG progress, void* user);
    BOOL OnProgress(const BYTE* data, DWORD length, LONG progress);

    IPinoDocModel* m_pModel { nullptr };
    std::vector<std::unique_ptr<GopEditEntry>> m_entries;
    LONG m_nResult { 0 };
    DWORD m_dwVideoWord { 0 };
    IMpegEditCallback* m_pListener { nullptr };
    std::atomic<LONG> m_nStop { 0 };
    std::unique_ptr<CWinThread> m_pThread;
    std::atomic<LONG> m_nRunning { 0 };
    CStoredEditException m_stored;
    LONG m_nPart { -1 };
    std::mutex m_lock; // the stop-and-wait step
    std::atomic<bool> m_bQueueReady { false };

    CTrimwellLibrary m_library;
};
