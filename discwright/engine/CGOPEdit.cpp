/*
 * Copies the marked stretches of a title's movies GOP by GOP through Trimwell, so cuts move to GOP
 * starts instead of falling on the exact marked frame. Prepare only notes the part; Start launches
 * a worker, where BuildList turns marks into entries and Run hands these to the library one at a
 * time. Output reaches the listener from inside the library call, on that worker. A stop travels
 * two ways: m_nStop, polled while the list is built and in the callbacks, and a thread message,
 * looked for before each entry. MapFrame reads the same entries to trace an output frame back to
 * its movie.
 */
#include "discwright/engine/CGOPEdit.h"

#include "discwright/engine/CMpegInfo.h"
#include "discwright/engine/CMovieItem.h"
#include "discwright/engine/EngineExceptions.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/CException.h"
#include "platform/ui/CWinThread.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Thread messages only, in the peek's window filter.
HWND const kThreadMessages = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// A GOP boundary: the record Trimwell gets, the frame, whether it lies
// inside the stream, and how many leading B pictures a copy starting
// there leaves out (those of an open GOP, which refer to the GOP before).
struct CBoundary {
    MpegSeekRecord record {};
    DWORD frame { 0 };
    // Stays 0 at both ends of the stream, for frame 0 and for EndOfStream; MakeEntry passes it on
    // as inGop or outGop.
    LONG inside { 0 };
    DWORD dropped { 0 };
};

CBoundary EndOfStream(CMpegInfo& info)
{
    CBoundary boundary;
    boundary.record.gopStartTime = info.EndTime();
    boundary.frame = info.m_dwFrameCount;
    return boundary;
}

// The start of the GOP that shows the frame; frame 0 is the stream's start,
// copied from its first byte.
CBoundary ExactBoundary(CMpegInfo& info, DWORD frame)
{
    CMpegGop gop;
    // A frame at or past the count, or one no GOP can be found for, becomes the end of the stream,
    // so callers need no separate failure path.
    if (frame >= info.m_dwFrameCount || !info.DisplayingGop(frame, gop))
        return EndOfStream(info);
    CBoundary boundary;
    boundary.record = gop.record;
    if (frame == 0) {
        boundary.record.gopStartTime = 0;
        return boundary;
    }
    boundary.frame = gop.first;
    boundary.inside = 1;
    // An open GOP starting at frame 15 with its intra picture at 17 drops 2; a closed one drops
    // none.
    boundary.dropped = !gop.closed && gop.intra > gop.first ? gop.intra - gop.first : 0;
    return boundary;
}

// The first GOP start after the frame.
CBoundary NextBoundary(CMpegInfo& info, DWORD frame)
{
    const DWORD next = info.NextGopStart(frame, nullptr);
    return next >= info.m_dwFrameCount ? EndOfStream(info) : ExactBoundary(info, next);
}

} // namespace

CMpegEditDLL::~CMpegEditDLL()
{
    // Both null and INVALID_HANDLE_VALUE mean the open failed. Closing here also covers the
    // exceptions and early returns in Run.
    if (m_hEdit != nullptr && m_hEdit != INVALID_HANDLE_VALUE)
        m_library.EditClose(m_hEdit);
    m_hEdit = nullptr;
}

CGOPEdit::CGOPEdit(IPinoDocModel* model)
    : m_pModel(model)
{
}

CGOPEdit::~CGOPEdit()
{
    // The worker uses the entries and this object, so it must have ended before either goes away.
    m_nStop.store(1);
    StopAndWait();
    m_entries.clear();
}

BOOL CGOPEdit::Prepare(LONG part)
{
    // No movie is opened here: the entries MapFrame searches exist only once the worker has run
    // BuildList.
    m_nPart = part;
    m_nStop.store(0);
    return TRUE;
}

void CGOPEdit::Start(IMpegEditCallback* listener)
{
    m_library.Load();
    StopAndWait();
    m_pListener = listener;
    m_bQueueReady.store(false);
    // Created suspended so that auto-delete is off and m_pThread owns the object before the worker
    // can run; a quick worker could otherwise end and delete it first.
    CWinThread* thread = AfxBeginThread(WorkerProc, this,
        m_nLowPriority != 0 ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr)
        ThrowOsException(::GetLastError());
    thread->m_bAutoDelete = FALSE;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_pThread.reset(thread);
    }
    thread->ResumeThread();
    // The worker makes its message queue first thing: once it has, a stop
    // message posted at any time reaches it.
    m_bQueueReady.wait(false);
}

void CGOPEdit::Stop()
{
    m_nStop.store(1);
    StopAndWait();
}

void CGOPEdit::Wait() { StopAndWait(); }

void CGOPEdit::StopAndWait()
{
    // The lock is held through the whole wait, so a second caller blocks until the thread has
    // ended and then finds m_pThread null. Calling this on the worker itself, for instance from a
    // listener callback, would wait forever; a listener stops the run by returning FALSE.
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_pThread == nullptr)
        return;
    PostThreadMessageW(m_pThread->m_nThreadID, WM_GOP_EDIT_STOP, 0, 0);
    WaitForSingleObject(m_pThread->m_hThread, INFINITE);
    m_pThread.reset();
}

void CGOPEdit::MapFrame(LONG frame, CMovieItem** movie, LONG* sourceFrame, LONG* editMode) const
{
    if (editMode != nullptr)
        *editMode = MPEG_EDIT_GOP_BLOCKS;
    const auto answer = [&](CMovieItem* item, LONG at) {
        if (movie != nullptr)
            *movie = item;
        if (sourceFrame != nullptr)
            *sourceFrame = at;
    };
    // Counts the output frames of the entries already passed. If the first entry writes 17 to 44
    // (28 frames) and the second starts at 60, output frame 30 maps to 60 + 30 - 28 = 62.
    LONG before = 0;
    for (const auto& entry : m_entries) {
        // What the entry writes: from its GOP start on, less the leading
        // pictures Trimwell leaves out there.
        const LONG first = static_cast<LONG>(entry->startFrame + entry->droppedLeading);
        const LONG length = static_cast<LONG>(entry->endFrame) - first;
        if (frame >= before && frame < before + length) {
            answer(entry->movie, first + frame - before);
            return;
        }
        before += length;
    }
    // A frame outside the output gets the last entry's end frame, which is one past its last
    // copied frame.
    if (m_entries.empty())
        answer(nullptr, 0);
    else
        answer(m_entries.back()->movie, static_cast<LONG>(m_entries.back()->endFrame));
}

std::unique_ptr<GopEditEntry> CGOPEdit::MakeEntry(CMpegInfo& info, CMovieItem& movie, DWORD in, DWORD out) const
{
    const CWriteMovieParam& parameters = m_pModel->GetWriteMovieParam();
    // With GOPs starting at 0, 15, 30 and 45, an in point of 20 gives 15, or 30 when the in
    // point's GOP is excluded. An out point of 40 gives 30, or 45 when its GOP is included.
    CBoundary start = ExactBoundary(info, in);
    if (start.frame != in && parameters.m_bGopExcludeInPoint)
        start = NextBoundary(info, in);
    CBoundary end = ExactBoundary(info, out);
    if (end.frame != out && parameters.m_bGopIncludeOutPoint)
        end = NextBoundary(info, out);
    // Both points fell on one boundary, which would copy nothing, so one side widens by a GOP. In
    // 20 and out 25 both give 15, and the end moves to 30.
    if (start.record.gopStartTime == end.record.gopStartTime) {
        if (in < start.frame)
            start = ExactBoundary(info, in);
        else
            end = NextBoundary(info, out);
    }
    // Excluding the in point's GOP can carry the start past the end: in 16 and out 20 give 30 and
    // 15, and swapped they copy the GOP from 15 to 30.
    if (end.record.gopStartTime < start.record.gopStartTime)
        std::swap(start, end);
    if (end.record.gopStartTime <= start.record.gopStartTime)
        return nullptr;

    auto entry = std::make_unique<GopEditEntry>();
    std::string name;
    // A name the request cannot hold whole is refused, never cut.
    if (!movie.m_strPath.ToUtf8(name) || name.empty() || name.size() >= sizeof(entry->request.fileName))
        ThrowPinoException(11251);
    std::memcpy(entry->request.fileName, name.c_str(), name.size() + 1);
    entry->startRecord = start.record;
    entry->endRecord = end.record;
    entry->request.inGop = start.inside;
    // The request points into its own entry, so an entry must keep its address; the list therefore
    // holds pointers, and merging changes endRecord in place.
    entry->request.start = &entry->startRecord;
    entry->request.outGop = end.inside;
    entry->request.end = &entry->endRecord;
    entry->startFrame = start.frame;
    entry->endFrame = end.frame;
    // Capped at the entry's length, so the unsigned subtraction in BuildList cannot wrap.
    entry->droppedLeading = std::min(start.dropped, end.frame - start.frame);
    entry->movie = &movie;
    entry->anchorDistance = info.m_nAnchorDistance;
    return entry;
}

void CGOPEdit::AddMovieStretches(CMovieItem& movie, LONG onlyStretch)
{
    CMpegInfo info;
    // A movie that cannot be opened adds no entries; if none are left at all, Run throws 11250.
    if (!info.Open(movie.m_strPath, FALSE))
        return;
    // Every GOP and the exact frame count, from one pass when the open
    // read only the movie's ends; a stop ends the pass.
    info.SetTableStop([this] { return m_nStop.load() != 0; });
    if (!info.CompleteGopTable(nullptr))
        return;
    const CMarkList& marks = movie.GetMarks();
    GopEditEntry* previous = nullptr; // of this movie
    for (LONG stretch = 0; stretch < KeptStretchCount(movie); ++stretch) {
        if (m_nStop.load() != 0)
            return;
        if (onlyStretch >= 0 && stretch != onlyStretch)
            continue;
        // Marks alternate in and out. With marks 100, 200 and 300, stretch 0 is 100 to 200 and
        // stretch 1 runs from 300 to the movie's end, having no out mark.
        const DWORD in = marks[static_cast<size_t>(2 * stretch)]->m_dwFrame;
        const size_t outIndex = static_cast<size_t>(2 * stretch + 1);
        const DWORD out = outIndex < marks.size() ? marks[outIndex]->m_dwFrame : info.m_dwFrameCount;
        std::unique_ptr<GopEditEntry> entry = MakeEntry(info, movie, in, out);
        if (entry == nullptr)
            continue;
        const bool toTheEnd = entry->request.outGop == 0;
        // Touching copies merge too: 15 to 45 and 45 to 75 become 15 to 75, which also keeps the
        // leading pictures of the GOP at 45.
        if (previous != nullptr && entry->startRecord.gopStartTime <= previous->endRecord.gopStartTime) {
            // Overlapping GOPs: one copy, to the later end.
            if (entry->endRecord.gopStartTime > previous->endRecord.gopStartTime) {
                previous->request.outGop = entry->request.outGop;
                previous->endRecord = entry->endRecord;
                previous->endFrame = entry->endFrame;
            }
        } else {
            previous = entry.get();
            m_entries.push_back(std::move(entry));
        }
        // Nothing remains to copy behind an entry that reaches the end of the stream.
        if (toTheEnd)
            break;
    }
}

BOOL CGOPEdit::BuildList()
{
    m_entries.clear();
    m_nResult = 0;
    const CMovieList& movies = m_pModel->GetMovieList();
    if (m_nPart < 0) {
        for (const auto& movie : movies) {
            if (m_nStop.load() != 0)
                return FALSE;
            if (!movie->GetMarks().empty())
                AddMovieStretches(*movie, -1);
        }
    } else {
        LONG stretch = 0;
        const size_t index = FindPartStretch(movies, m_nPart, stretch);
        if (index < movies.size())
            AddMovieStretches(*movies[index], stretch);
    }
    if (m_nStop.load() != 0)
        return FALSE;
    for (const auto& entry : m_entries)
        m_nResult += static_cast<LONG>(entry->endFrame - entry->startFrame - entry->droppedLeading);
    MpegVideoInfo video {};
    if (m_pModel->GetVideoInfo(video))
        m_dwVideoWord = static_cast<DWORD>(static_cast<ULONGLONG>(video.frameDuration) >> 32);
    return TRUE;
}

UINT CGOPEdit::WorkerProc(LPVOID self)
{
    static_cast<CGOPEdit*>(self)->Work();
    return 0;
}

void CGOPEdit::Work()
{
    MSG message;
    // The peek makes Windows create the thread's message queue; posting to a thread without one
    // fails. Start stays blocked until the flag below is set.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    m_bQueueReady.store(true);
    m_bQueueReady.notify_all();

    RunMpegEditWorker(m_nRunning, m_pListener, m_stored, [this] { return Run(); });
}

BOOL CGOPEdit::Run()
{
    m_nStop.store(0);
    if (!BuildList())
        return FALSE;
    if (m_nResult == 0)
        ThrowPinoException(11250);
    const CMpegEditDLL edit(m_library, m_library.EditOpen(ProgressCallback));
    if (edit.m_hEdit == INVALID_HANDLE_VALUE || edit.m_hEdit == nullptr)
        ThrowPinoException(11251);
    for (const auto& entry : m_entries) {
        MSG message;
        if (PeekMessageW(&message, kThreadMessages, WM_GOP_EDIT_STOP, WM_GOP_EDIT_STOP, PM_REMOVE))
            return FALSE;
        const LONG result =
            m_library.Edit(edit.m_hEdit, &entry->request, 0, 0, 0, 1, m_dwVideoWord, 0, 0, 0, 0, 0, this);
        // Tested before the result, so a copy broken off by a stop ends with FALSE and is not
        // reported as error 11251.
        if (m_nStop.load() != 0)
            return FALSE;
        if (result == TRIMWELL_EDIT_FAILED)
            ThrowPinoException(11251);
    }
    return TRUE;
}

// Runs inside MpegEdit: nothing may unwind through the library, so a
// failure is stored and the request stopped.
BOOL CGOPEdit::ProgressCallback(const BYTE* data, DWORD length, LONG progress, void* user)
{
    auto* edit = static_cast<CGOPEdit*>(user);
    if (edit->m_stored.Guard([&] { return edit->OnProgress(data, length, progress); }))
        return TRUE;
    // Guard also yields false when the listener merely declined, where OnProgress has already set
    // the stop; this handles a stored exception.
    if (edit->m_stored.Has())
        edit->m_nStop.store(1);
    return FALSE;
}

BOOL CGOPEdit::OnProgress(const BYTE* data, DWORD length, LONG progress)
{
    if (m_nStop.load() != 0)
        return FALSE;
    if (m_pListener == nullptr)
        return TRUE;
    if (!m_pListener->OnProgress(data, length, progress, 0)) {
        m_nStop.store(1);
        return FALSE;
    }
    return TRUE;
}

