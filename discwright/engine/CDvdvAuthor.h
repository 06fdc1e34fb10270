#pragma once
// The DVD-Video author: a set of titles and the menus, turned into a
// VIDEO_TS structure through Calvex on a build thread of its own. Each
// title is one title set with one title, one program chain and one VOB
// fed from the title's source model, and the title set's menu.

#include "discwright/engine/CDvdvMenu.h"
#include "discwright/engine/CalvexLibrary.h"
#include "discwright/engine/IMpegEdit.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CDvdvAuthor;
class CDvdvEdit;
class CException;
class CWinThread;
class IPinoDocModel;

// The build's listener, implemented by the progress dialog.
class IDvdvNotify {
public:
    virtual BOOL OnStart() = 0; // FALSE: do not build
    virtual void OnDone() = 0;
    virtual void OnError(CException* exception) = 0; // null after a cancel or a stop
    virtual BOOL OnProgress(const DvdvProgress* progress) = 0;
    virtual ~IDvdvNotify() = default;
};

// After the last title: back to the title menu, title 1 again, or stop.
constexpr DWORD DVDV_AFTER_LAST_TITLE_MENU = 0;
constexpr DWORD DVDV_AFTER_LAST_FIRST_TITLE = 1;
constexpr DWORD DVDV_AFTER_LAST_STOP = 2;

class CDvdvTitle {
public:
    explicit CDvdvTitle(IPinoDocModel* model);
    CDvdvTitle(const CDvdvTitle&) = delete;
    CDvdvTitle& operator=(const CDvdvTitle&) = delete;
    virtual ~CDvdvTitle();

    // The title set, its menu, its VOB and its title with the PGC.
    void Build(DVDVHANDLE instance);
    DVDVHANDLE CreateVtsMenu(DVDVHANDLE vts);
    DVDVHANDLE AddVob(DVDVHANDLE vts, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
        BOOL toLpcm);

    static void FillVtsAttributes(DvdvVtsAttributes& attributes, const DvdvVideoDescription& video,
        const DvdvAudioDescription& audio, BOOL toLpcm);
    void FillVideoDescription(DvdvVideoDescription& video) const;
    void FillAudioDescription(DvdvAudioDescription& audio) const;
    BOOL ConvertsToLpcm() const;
    // The chapter start times, 27 MHz.
    std::vector<LONGLONG> GetCellPositions() const;
    // The post command: the title chain or back to the title menu.
    DvdvCommand PostCommand() const;
    // "title 2 (movie.mpg)", for messages: the number on the disc and the
    // title's first movie.
    CString Describe() const;
    // Throws a CPinoException naming the title when its video cannot go
    // onto the disc as its output parameters make it (an aspect that is
    // not 4:3 or 16:9).
    void CheckVideo(const DvdvVideoDescription& video) const;

    IPinoDocModel* m_pModel { nullptr };
    BOOL m_bDeleteModel { FALSE }; // the title owns the model
    CDvdvAuthor* m_pAuthor { nullptr };
    CDvdvVtsMenu m_vtsMenu { this };
    std::unique_ptr<CDvdvEdit> m_pEdit;
    BOOL m_bPlayNext { FALSE };
};

class CDvdvAuthor {
public:
    CDvdvAuthor();
    CDvdvAuthor(const CDvdvAuthor&) = delete;
    CDvdvAuthor& operator=(const CDvdvAuthor&) = delete;
    ~CDvdvAuthor();

    CDvdvTitle* AddTitle(IPinoDocModel* model);
    LONGLONG GetTotalFrames() const;

    void Initialize();
    // TRUE only for a complete build: status 0, no cancel, no pending exception.
    BOOL Build();
    void RunBuild();
    static UINT BuildThreadProc(LPVOID author);
    // Starts RunBuild on the build thread.
    void StartBuildThread();
    static BOOL BuildProgressCallback(DvdvProgress* progress);
    // From the user-interface thread: signals the build to stop (the cancel
    // flag, the current source's queues and engine), then waits for the
    // build thread in short steps while messages flow.
    void Cancel();
    // The one place the build thread is joined and deleted; messages keep
    // flowing while it ends. Nothing without a thread.
    void JoinBuildThread();
    // For the progress display: the encoder kind last reported and the edit
    // mode at `frame` of title `titleIndex`'s VOB source, while that source
    // is the one running. FALSE otherwise.
    BOOL GetRunningSourceState(size_t titleIndex, LONG frame, LONG& encoderKind, LONG& editMode);

    CCalvexLibrary& Library() { return m_library; }
    BOOL IsCancelled() const { return m_nCancel.load() != 0; }
    // Throws a CPinoException when the titles cannot make one disc: more
    // than 99, or of NTSC and PAL mixed. Nothing is written before.
    void CheckTitles() const;

    // A failure inside a read callback (a menu page's picture): the build
    // fails with it, whatever Calvex then says. The first one is kept.
    void StoreBuildFailure(CException* exception) { m_pendingException.Store(exception); }
    bool HasBuildFailure() { return m_pendingException.Has(); }

    // The VOB source whose engine runs now; set and cleared by the sources.
    void SetCurrentSource(CDvdvEdit* source);
    void ClearCurrentSource(CDvdvEdit* source);
    // A source that is being destroyed: never current again.
    void DetachSource(CDvdvEdit* source);

    std::vector<std::unique_ptr<CDvdvTitle>> m_titles;
    BOOL m_bFirstPlay { FALSE };
    DWORD m_nAfterLastTitle { DVDV_AFTER_LAST_STOP };
    CDvdvVmgMenu m_vmgMenu { this };
    DVDVHANDLE m_hInstance { 0 };
    CString m_strOutputFolder;
    IDvdvNotify* m_pNotify { nullptr };
    IDvdvMenuDocument* m_pMenuDocument { nullptr };

private:
    void Terminate();
    // Keeps the pictures each title's VOB reports; FALSE, with the pending
    // exception stored, once a finished VOB has fewer than its model.
    BOOL CheckPicturesWritten(const DvdvProgress& progress);

    CCalvexLibrary m_library;
    std::unique_ptr<CWinThread> m_pThread;
    CStoredEditException m_pendingException; // what the progress listener threw
    std::atomic<LONG> m_nCancel { 0 };
    std::mutex m_sourceLock; // guards the current source against its deletion
    CDvdvEdit* m_pCurrentSource { nullptr };
    std::vector<LONGLONG> m_picturesWritten; // per title, as the builder reports them
};

// The titles a disc holds.
constexpr size_t kMaxDvdvTitles = 99;
