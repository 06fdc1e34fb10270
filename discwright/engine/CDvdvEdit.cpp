/*
 * Carries what an edit engine produces for one title to Calvex, which pulls it through read
 * callbacks while it builds. The first read prepares and starts the engine; its callbacks then put
 * units into bounded queues, and ReadUnit takes them out one per call. Producer and reader meet in
 * those queues, in the atomic state and in the error text under m_stateLock. A normal finish marks
 * the queues ended, so what remains is still read; a failure or a cancel aborts them, and reads
 * then return FALSE. The derived sources differ in their engine, the number of queues and how
 * bytes are sorted into them, and CreateDvdvEdit picks one.
 */
#include "discwright/engine/CDvdvEdit.h"

#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CFrameEdit.h"
#include "discwright/engine/CGOPEdit.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/CalvexLibrary.h"
#include "platform/ui/CException.h"

#include <algorithm>

namespace {

// 90 kHz to the builder's 27 MHz; none stays none.
LONGLONG ToBuilderTime(LONGLONG ticks) { return ticks == DVD_NO_TIME_STAMP ? DVDV_NO_TIME : ticks * 300; }

} // namespace

// ---- the bounded queues ---------------------------------------------------

CBoundedUnitQueues::CBoundedUnitQueues(size_t queues, size_t boundBytes)
    : m_bound(boundBytes)
    , m_bytes(queues, 0)
    , m_units(queues, 0)
{
    for (size_t i = 0; i < queues; ++i)
        m_queues.push_back(std::make_unique<CDvdDataUnitQueue>());
}

CBoundedUnitQueues::~CBoundedUnitQueues()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    m_changed.notify_all();
    // A producer still inside Put leaves it before the queues go; the
    // owner stops its engine before it destroys the queues.
}

// The bound is tested before the unit is added, so a queue can pass it by one unit: with 8,388,600
// bytes held against a bound of 8,388,608, a unit of 2,000 bytes still goes in and the next Put
// waits. A unit larger than the bound therefore gets through as well.
bool CBoundedUnitQueues::Put(size_t queue, CDvdDataUnit* unit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [&] { return m_closed || m_aborted || m_ended || m_bytes[queue] < m_bound; });
    if (m_closed || m_aborted)
        return false;
    m_bytes[queue] += unit->GetLength();
    m_units[queue] += 1;
    m_queues[queue]->Put(unit);
    // Readers in Get sleep on the same condition variable. This Put may have given one its unit,
    // or filled this queue so that a reader of another, empty queue has to answer "later".
    m_changed.notify_all(); // another producer may wait on this queue being empty
    return true;
}

bool CBoundedUnitQueues::PutCopy(size_t queue, const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts)
{
    CDvdDataUnit* unit = CDvdDataUnit::Create(data, length, pts, dts);
    const bool queued = Put(queue, unit);
    // Put took a reference for the queue, so this drops the creator's. When Put refused the unit,
    // this is what frees it.
    unit->Release();
    return queued;
}

// "Full" here is the exact opposite of the test that lets a producer through in Put, so a true
// result means that queue's producer would have to wait. With a single queue it is false, and such
// a source does not answer "later".
bool CBoundedUnitQueues::AnotherIsFull(size_t queue) const
{
    for (size_t other = 0; other < m_bytes.size(); ++other) {
        if (other != queue && m_bytes[other] >= m_bound)
            return true;
    }
    return false;
}

CDvdDataUnit* CBoundedUnitQueues::Get(size_t queue, bool* later)
{
    if (later != nullptr) {
        *later = false;
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard,
            [&] { return m_units[queue] > 0 || m_ended || m_aborted || m_closed || AnotherIsFull(queue); });
        // An ended, aborted or closed set falls through to the queue itself, which hands out what
        // is left or null. Example with two queues: audio is empty and video holds 8 MiB, so the
        // video producer is stuck; waiting here for audio would stop both sides, as one engine
        // feeds both.
        if (m_units[queue] == 0 && !m_ended && !m_aborted && !m_closed) {
            *later = true; // the other stream's producer waits on the reader
            return nullptr;
        }
    }
    CDvdDataUnit* unit = nullptr;
    // Taken without m_lock, because the work queue may wait by itself and a producer needs m_lock
    // to deliver the unit.
    m_queues[queue]->Get(unit);
    if (unit != nullptr) {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            // The counts are unsigned; the clamp keeps them from wrapping to a huge value, which
            // would make the queue look full for good.
            m_bytes[queue] -= std::min<size_t>(m_bytes[queue], unit->GetLength());
            m_units[queue] -= std::min<size_t>(m_units[queue], 1);
        }
        // Room has been made, so a producer waiting in Put tests its bound again.
        m_changed.notify_all();
    }
    return unit;
}

void CBoundedUnitQueues::SetEnd()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_ended = true; // the reader drains what is left: nobody waits any more
    }
    for (const auto& queue : m_queues)
        queue->SetEnd();
    m_changed.notify_all();
}

void CBoundedUnitQueues::Abort()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Changed under the lock, so that a thread between testing its condition and going to
        // sleep cannot miss the wake-up below.
        m_aborted = true;
    }
    for (const auto& queue : m_queues)
        queue->Abort();
    m_changed.notify_all();
}

bool CBoundedUnitQueues::IsAborted() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_aborted;
}

// ---- the listener -----------------------------------------------------------

BOOL CDvdvEdit::CMpegEditCallbackImpl::OnProgress(const BYTE* data, DWORD length, LONG progress, LONG encoderKind)
{
    // Stored before the data goes on, since OnStreamData can wait on a full queue and the progress
    // display reads the kind meanwhile.
    m_pOwner->m_nEncoderKind.store(encoderKind);
    return m_pOwner->OnStreamData(data, length, progress, encoderKind);
}

BOOL CDvdvEdit::CMpegEditCallbackImpl::OnStart() { return m_pOwner->OnStarted(); }

void CDvdvEdit::CMpegEditCallbackImpl::OnComplete() { m_pOwner->OnFinished(); }

void CDvdvEdit::CMpegEditCallbackImpl::OnError(CException* exception) { m_pOwner->OnFailed(exception); }

BOOL CDvdvEdit::CMpegEditCallbackImpl::WantsUnits() { return m_pOwner->WantsUnits(); }

BOOL CDvdvEdit::CMpegEditCallbackImpl::OnUnit(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts,
    BYTE streamId, BYTE subStreamId, LONG pictures, LONG encoderKind)
{
    m_pOwner->m_nEncoderKind.store(encoderKind);
    return m_pOwner->OnUnitData(data, length, pts, dts, streamId, subStreamId, pictures, encoderKind);
}

// ---- the source -------------------------------------------------------------

CDvdvEdit::CDvdvEdit(CDvdvTitle* title, size_t queues)
    : m_pTitle(title)
    , m_queues(queues, kVobSourceQueueBytes)
    , m_taken(queues, nullptr)
{
}

CDvdvEdit::~CDvdvEdit()
{
    // The derived destructors let the author go, abort the queues and stop
    // their engine before anything here goes.
    for (CDvdDataUnit*& unit : m_taken) {
        // The last unit read from each queue is still held here, as ReadUnit releases a unit only
        // at the next read of the same queue.
        if (unit != nullptr)
            unit->Release();
        unit = nullptr;
    }
}

void CDvdvEdit::Start() { GetEdit()->Start(&m_callback); }

void CDvdvEdit::DetachFromAuthor()
{
    if (m_pTitle != nullptr && m_pTitle->m_pAuthor != nullptr)
        m_pTitle->m_pAuthor->DetachSource(this);
}

BOOL CDvdvEdit::OnStarted()
{
    if (m_pTitle != nullptr && m_pTitle->m_pAuthor != nullptr)
        m_pTitle->m_pAuthor->SetCurrentSource(this);
    return TRUE;
}

void CDvdvEdit::EndQueues(bool abort)
{
    if (abort)
        m_queues.Abort();
    else
        m_queues.SetEnd();
}

void CDvdvEdit::OnFinished()
{
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        // A failure is final: a completion reported after it must not turn the source into a
        // finished one.
        if (m_nState.load() != DVDV_EDIT_FAILED)
            m_nState.store(DVDV_EDIT_COMPLETE);
    }
    // The state is already COMPLETE when the reader wakes, and ReadUnit goes on reading in that
    // state until the queues are empty.
    EndQueues(false);
    if (m_pTitle != nullptr && m_pTitle->m_pAuthor != nullptr)
        m_pTitle->m_pAuthor->ClearCurrentSource(this);
    m_nEncoderKind.store(0);
}

void CDvdvEdit::OnFailed(CException* exception)
{
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        // State and text are set before the queues are aborted below, so a reader woken by the
        // abort finds the failure and its reason.
        m_nState.store(DVDV_EDIT_FAILED);
        m_strError = ExceptionText(exception);
    }
    if (m_pFurther != nullptr)
        m_pFurther->OnError(exception);
    EndQueues(true);
    if (m_pTitle != nullptr && m_pTitle->m_pAuthor != nullptr)
        m_pTitle->m_pAuthor->ClearCurrentSource(this);
    m_nEncoderKind.store(0);
}

CString CDvdvEdit::PrepareFailureText() const
{
    CString text;
    text.Format(u"%s cannot be written: the edit engine found no pictures to write in it",
        m_pTitle != nullptr ? m_pTitle->Describe() : CString(u"the title"));
    return text;
}

CString CDvdvEdit::GetErrorText() const
{
    const std::lock_guard<std::mutex> guard(m_stateLock);
    return m_strError;
}

// The title must already belong to an author, whose library is used without a null check. `this`
// comes back as the record's user pointer, so the source has to live as long as Calvex may read
// from it.
void CDvdvEdit::SetElementaryStreams(DVDVHANDLE vob, const DvdvVideoDescription& video,
    const DvdvAudioDescription& audio, BOOL toLpcm)
{
    CCalvexLibrary& calvex = m_pTitle->m_pAuthor->Library();
    CheckCalvex(calvex.VobSetVideoStream(vob, &CDvdvEdit::ReadVideoCallback, this, &video));
    CheckCalvex(calvex.VobAddAudioStream(vob, &CDvdvEdit::ReadAudioCallback, this, &audio, toLpcm));
}

void CDvdvEdit::Signal()
{
    // The abort comes first because an engine thread waiting in Put could not notice a stop
    // request. The GOP sources do not override AskEngineToStop; their engine learns of it from the
    // FALSE that OnStreamData returns once the queues are aborted.
    m_queues.Abort();
    AskEngineToStop();
}

BOOL CDvdvEdit::ReadUnit(DvdvReadRecord* record, size_t queue)
{
    if (record == nullptr || queue >= m_taken.size())
        return FALSE;
    // Cleared up front, so each return below that delivers no unit leaves an empty record.
    record->data = nullptr;
    record->size = 0;
    record->pts = DVDV_NO_TIME;
    record->dts = DVDV_NO_TIME;
    record->flags = 0;
    // The builder was given a pointer into this unit, not a copy. The bytes stay valid until the
    // next read of the same queue, and this is that read.
    if (m_taken[queue] != nullptr) {
        m_taken[queue]->Release();
        m_taken[queue] = nullptr;
    }
    try {
        // The first read of either queue starts the engine for both; later reads find the state
        // changed and skip this.
        if (m_nState.load() == DVDV_EDIT_IDLE) {
            if (!GetEdit()->Prepare(-1)) {
                const std::lock_guard<std::mutex> guard(m_stateLock);
                m_strError = PrepareFailureText();
                m_nState.store(DVDV_EDIT_FAILED);
                return FALSE;
            }
            // Set before Start, because the worker may finish or fail at once and its COMPLETE or
            // FAILED would otherwise be overwritten with RUNNING.
            m_nState.store(DVDV_EDIT_RUNNING);
            Start();
        }
        if (m_pTitle != nullptr && m_pTitle->m_pAuthor != nullptr && m_pTitle->m_pAuthor->IsCancelled())
            return FALSE;
        const LONG state = m_nState.load();
        if (state != DVDV_EDIT_RUNNING && state != DVDV_EDIT_COMPLETE)
            return FALSE;
        bool later = false;
        CDvdDataUnit* unit = m_queues.Get(queue, &later);
        if (later) {
            record->flags = DVDV_READ_LATER;
            return TRUE;
        }
        // TRUE with no data and size 0 is the normal end of the stream.
        if (unit == nullptr) {
            // A queue ended by a failed engine is no normal end: the title
            // would be taken for complete.
            return m_nState.load() == DVDV_EDIT_FAILED || m_queues.IsAborted() ? FALSE : TRUE;
        }
        // The reference from Get moves into m_taken, which keeps the bytes alive after this call
        // returns.
        m_taken[queue] = unit;
        record->data = unit->GetData();
        record->size = unit->GetLength();
        // Times go from 90 kHz to 27 MHz: 90,000 ticks, one second, become 27,000,000.
        record->pts = ToBuilderTime(unit->GetPts());
        record->dts = ToBuilderTime(unit->GetDts());
        return TRUE;
    } catch (CException* exception) {
        {
            // The exception stops here, since the caller is the library's callback code. Its text
            // is copied before it is deleted, and the failed state makes further reads return
            // FALSE.
            const std::lock_guard<std::mutex> guard(m_stateLock);
            m_strError = ExceptionText(exception);
            m_nState.store(DVDV_EDIT_FAILED);
        }
        exception->Delete();
        return FALSE;
    }
}

BOOL CDvdvEdit::ReadVideoCallback(DvdvReadRecord* record)
{
    return record != nullptr ? static_cast<CDvdvEdit*>(record->user)->ReadUnit(record, 0) : FALSE;
}

BOOL CDvdvEdit::ReadAudioCallback(DvdvReadRecord* record)
{
    return record != nullptr ? static_cast<CDvdvEdit*>(record->user)->ReadUnit(record, 1) : FALSE;
}

// ---- the frame-accurate source -----------------------------------------------

CFrameDvdvEdit::CFrameDvdvEdit(CDvdvTitle* title)
    : CDvdvEdit(title, 2)
    , m_pEdit(std::make_unique<CFrameEdit>(title->m_pModel))
{
    m_pEdit->m_nAudioRuleMode = FRAME_EDIT_AUDIO_RULE_DVD;
}

CFrameDvdvEdit::~CFrameDvdvEdit()
{
    // The order matters: the author lets go first, so a cancel cannot reach a source being
    // destroyed; the abort then frees a producer waiting in Put; only then is the engine
    // destroyed. It happens here and not in the base destructor because the engine's callbacks
    // still need this class's overrides.
    DetachFromAuthor();
    m_queues.Abort();
    m_pEdit.reset();
}

IMpegEdit* CFrameDvdvEdit::GetEdit() { return m_pEdit.get(); }

void CFrameDvdvEdit::AskEngineToStop() { m_pEdit->AskStop(); }

void CFrameDvdvEdit::SetStreams(DVDVHANDLE vob, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
    BOOL toLpcm)
{
    SetElementaryStreams(vob, video, audio, toLpcm);
}

BOOL CFrameDvdvEdit::OnUnitData(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG dts, BYTE streamId,
    BYTE subStreamId, LONG, LONG)
{
    // An empty unit would reach the builder as a record of size 0, just like the end of the
    // stream.
    if (data == nullptr || length == 0)
        return TRUE;
    size_t queue = 0;
    // One video and one audio stream are kept. Stream 0xBD with sub-stream 0x80 goes to queue 1,
    // while 0xBD with 0x81 is dropped, and the TRUE lets the engine carry on.
    if (streamId == 0xE0)
        queue = 0;
    else if (streamId == 0xC0 || (streamId == 0xBD && (subStreamId == 0x80 || subStreamId == 0xA0)))
        queue = 1;
    else
        return TRUE; // no stream of the title
    // Aborted queues mean the build is over: the engine may stop.
    return m_queues.PutCopy(queue, data, length, pts, dts) ? TRUE : FALSE;
}

// ---- the GOP sources ----------------------------------------------------------

CGopDvdvEdit::CGopDvdvEdit(CDvdvTitle* title)
    : CDvdvEdit(title, 1)
    , m_pEdit(std::make_unique<CGOPEdit>(title->m_pModel))
{
    m_pEdit->m_nLowPriority = 1;
}

CGopDvdvEdit::~CGopDvdvEdit()
{
    DetachFromAuthor();
    m_queues.Abort();
    m_pEdit.reset();
}

IMpegEdit* CGopDvdvEdit::GetEdit() { return m_pEdit.get(); }

void CGopDvdvEdit::SetStreams(DVDVHANDLE vob, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
    BOOL toLpcm)
{
    // The whole program stream sits in queue 0, which is the one ReadVideoCallback reads; there is
    // no audio callback to register.
    CheckCalvex(m_pTitle->m_pAuthor->Library().VobSetSystemStream(
        vob, 0, &CDvdvEdit::ReadVideoCallback, this, &video, &audio, toLpcm));
}

BOOL CGopDvdvEdit::OnStreamData(const BYTE* data, DWORD length, LONG, LONG)
{
    if (data == nullptr || length == 0)
        return TRUE;
    // No time stamps are passed, so the defaults apply and the builder sees DVDV_NO_TIME.
    return m_queues.PutCopy(0, data, length) ? TRUE : FALSE;
}

CGopDemuxDvdvEdit::CGopDemuxDvdvEdit(CDvdvTitle* title)
    : CDvdvEdit(title, 2)
    , m_pEdit(std::make_unique<CGOPEdit>(title->m_pModel))
{
    m_pEdit->m_nLowPriority = 1;
}

CGopDemuxDvdvEdit::~CGopDemuxDvdvEdit()
{
    DetachFromAuthor();
    m_queues.Abort();
    // The engine goes before m_demuxLock is taken: its worker may need that lock to leave
    // OnStreamData, and holding it here while waiting for the worker would block both.
    m_pEdit.reset();
    const std::lock_guard<std::mutex> guard(m_demuxLock);
    if (m_bDemuxOpen)
        m_demux.Close(TRUE);
}

IMpegEdit* CGopDemuxDvdvEdit::GetEdit() { return m_pEdit.get(); }

void CGopDemuxDvdvEdit::SetStreams(DVDVHANDLE vob, const DvdvVideoDescription& video,
    const DvdvAudioDescription& audio, BOOL toLpcm)
{
    SetElementaryStreams(vob, video, audio, toLpcm);
}

// The demultiplexer has to be open and its outputs connected before the engine starts, since
// OnStreamData refuses data until then. An exception thrown here ends in ReadUnit's handler and
// fails the source.
void CGopDemuxDvdvEdit::Start()
{
    IPinoDocModel& model = *m_pTitle->m_pModel;
    MpegVideoInfo video;
    MpegAudioInfo audio;
    model.GetOutputVideoInfo(video, &model.GetWriteMovieParam());
    model.GetOutputAudioInfo(audio, &model.GetWriteMovieParam());
    {
        const std::lock_guard<std::mutex> guard(m_demuxLock);
        if (!m_demux.Open(1, &video, &audio))
            ThrowPinoException(11251);
        m_bDemuxOpen = true;
        m_demux.m_outputs[video.streamId] = &m_videoOutput;
        m_demux.m_outputs[audio.streamId] = &m_audioOutput;
    }
    CDvdvEdit::Start();
}

BOOL CGopDemuxDvdvEdit::OnStreamData(const BYTE* data, DWORD length, LONG, LONG)
{
    if (data == nullptr || length == 0)
        return TRUE;
    // Held during the whole Feed, which can wait on a full queue through COutput::OnData. Signal
    // aborts the queues without this lock and so can end that wait.
    const std::lock_guard<std::mutex> guard(m_demuxLock);
    if (!m_bDemuxOpen || m_queues.IsAborted())
        return FALSE;
    return m_demux.Feed(data, length);
}

void CGopDemuxDvdvEdit::EndQueues(bool abort)
{
    {
        // Closing comes before the end mark because a normal close can still put units into the
        // queues. Clearing the flag keeps the destructor from closing a second time.
        const std::lock_guard<std::mutex> guard(m_demuxLock);
        if (m_bDemuxOpen) {
            // What Trimwell still holds goes out before the end mark.
            m_demux.Close(abort ? TRUE : FALSE);
            m_bDemuxOpen = false;
        }
    }
    CDvdvEdit::EndQueues(abort);
}

BOOL CGopDemuxDvdvEdit::COutput::OnData(const BYTE* data, DWORD length, LONGLONG timeStamp, LONGLONG secondTime)
{
    return m_queues.PutCopy(m_nQueue, data, length, timeStamp, secondTime) ? TRUE : FALSE;
}

// ---- the choice ----------------------------------------------------------------

std::unique_ptr<CDvdvEdit> CreateDvdvEdit(CDvdvTitle* title)
{
    IPinoDocModel& model = *title->m_pModel;
    CWriteMovieParam& parameters = model.GetWriteMovieParam();
    // Examples: mode 2, a compliant title, the revise flag set and MPEG audio give the
    // demultiplexing source; the same title with other audio gives the plain GOP source; mode 1,
    // or a title that is not compliant, gives the frame-accurate one.
    if (parameters.m_nMode == 2 && model.IsDvdCompliant(FALSE)) {
        MpegAudioInfo audio;
        model.GetOutputAudioInfo(audio, &parameters);
        if (parameters.m_bGopReviseSample != 0 && audio.format == AUDIO_MPEG)
            return std::make_unique<CGopDemuxDvdvEdit>(title);
        return std::make_unique<CGopDvdvEdit>(title);
    }
    return std::make_unique<CFrameDvdvEdit>(title);
}
