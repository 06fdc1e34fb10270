/*
 * Turns a list of document models into a DVD-Video folder through the Calvex library, one title
 * set per model. StartBuildThread runs RunBuild on a worker: Initialize checks the titles and
 * describes menus, title sets and commands to the library, then the library's Build does the work
 * and reports through BuildProgressCallback. The owner's thread and the worker share the cancel
 * flag and the current source, the latter under m_sourceLock. Errors met inside callbacks wait in
 * m_pendingException until the library has returned. Cancel signals first and joins the thread
 * last.
 */
#include "discwright/engine/CDvdvAuthor.h"

#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/CDvdvEdit.h"
#include "discwright/engine/CMovieItem.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/DvdCompliance.h"
#include "discwright/engine/EngineExceptions.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/CException.h"
#include "platform/ui/CWinThread.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// How long Cancel waits for the build thread between two message rounds.
constexpr DWORD kCancelWaitStepMs = 50;

} // namespace

namespace {

[[noreturn]] void ThrowText(const CString& text) { ThrowPinoExceptionText(text.GetString()); }

// The longest GOP a DVD-Video stream has, in pictures (NTSC; PAL has 15).
constexpr LONGLONG kMaxDvdGopPictures = 18;

// Whether the description's display aspect is one DVD-Video has.
bool IsDvdAspect(const DvdvVideoDescription& video)
{
    // Cross-multiplying keeps this in whole numbers: 16:9 gives 16 * 9 == 9 * 16. The zero test
    // comes first because 0:0 would pass both equations.
    return video.aspectY != 0
        && (video.aspectX * 3 == video.aspectY * 4 || video.aspectX * 9 == video.aspectY * 16);
}

} // namespace

// ---- the title ----------------------------------------------------------------

CDvdvTitle::CDvdvTitle(IPinoDocModel* model)
    : m_pModel(model)
{
}

CDvdvTitle::~CDvdvTitle()
{
    m_pEdit.reset(); // the source lets the author go first thing
    // The model belongs to the title only when m_bDeleteModel is set; otherwise whoever passed it
    // in keeps it.
    if (m_bDeleteModel)
        delete m_pModel;
}

// Asks the model for its output format under the current write settings and starts from a cleared
// record. It needs a model: unlike the frame counts, it does not test for null.
void CDvdvTitle::FillVideoDescription(DvdvVideoDescription& video) const
{
    video = DvdvVideoDescription {};
    MpegVideoInfo info;
    m_pModel->GetOutputVideoInfo(info, &m_pModel->GetWriteMovieParam());
    video.mpegVersion = static_cast<DWORD>(info.mpegVersion);
    video.streamId = info.streamId;
    video.width = static_cast<DWORD>(info.width);
    video.height = static_cast<DWORD>(info.height);
    video.bitrate = static_cast<DWORD>(info.bitrate);
    video.frameTicks = static_cast<DWORD>(info.frameTicks);
    if (info.mpegVersion == 1) {
        // MPEG-1 tells the pel aspect only.
        switch (info.aspectCode) {
        case 1:
            video.aspectX = video.aspectY = 1;
            break;
        case 3:
        case 6:
            video.aspectX = 16;
            video.aspectY = 9;
            break;
        case 8:
        case 12:
            video.aspectX = 4;
            video.aspectY = 3;
            break;
        // An unlisted code becomes 0:0, which CheckVideo lets pass as an aspect that is not told.
        default:
            video.aspectX = video.aspectY = 0;
            break;
        }
        video.profile = video.level = video.fieldOrder = 0;
        return;
    }
    video.aspectX = static_cast<DWORD>(info.aspectX);
    video.aspectY = static_cast<DWORD>(info.aspectY);
    video.profile = static_cast<DWORD>(info.profile);
    video.level = static_cast<DWORD>(info.level);
    video.fieldOrder = static_cast<DWORD>(info.fieldOrder);
}

void CDvdvTitle::FillAudioDescription(DvdvAudioDescription& audio) const
{
    audio = DvdvAudioDescription {};
    AudioEncodeParams info;
    m_pModel->GetOutputAudioInfo(info, &m_pModel->GetWriteMovieParam());
    // The correction is made on the local copy, so the description holds values fit for a DVD
    // while the model's own answer stays as it was.
    if (!CheckDvdAudio(info))
        FixDvdAudio(info);
    audio.streamType = static_cast<DWORD>(info.format);
    audio.streamId = info.streamId;
    audio.subStreamId = info.subStreamId;
    audio.samplingRate = static_cast<DWORD>(info.samplingRate);
    audio.channels = static_cast<DWORD>(info.channels);
    audio.bitrate = static_cast<DWORD>(info.bitrate);
    switch (info.format) {
    case AUDIO_MPEG:
        audio.mpegVersion = static_cast<DWORD>(info.mpegVersion);
        audio.layer = static_cast<DWORD>(info.layer);
        audio.protection = static_cast<DWORD>(info.protection);
        audio.channelMode = static_cast<DWORD>(info.channelMode);
        audio.modeExtension = info.word9;
        audio.copyright = static_cast<DWORD>(info.copyright);
        audio.original = static_cast<DWORD>(info.original);
        audio.emphasis = static_cast<DWORD>(info.emphasis);
        audio.privateBit = static_cast<DWORD>(info.privateBit);
        break;
    case AUDIO_AC3:
        audio.channelLayout = info.channelLayout;
        break;
    case AUDIO_LPCM:
        audio.bitsPerSample = static_cast<DWORD>(info.bitsPerSample);
        audio.lpcmOption = info.option2;
        // Uncompressed audio has a rate that follows from its format, so the one the model gave is
        // replaced: 48000 Hz * 2 channels * 16 bits is 1536000 bits per second.
        audio.bitrate = audio.samplingRate * audio.channels * audio.bitsPerSample;
        break;
    default:
        break;
    }
}

// Only MPEG audio is ever converted; AC-3 and LPCM give FALSE whatever the write setting says.
BOOL CDvdvTitle::ConvertsToLpcm() const
{
    AudioEncodeParams info;
    m_pModel->GetOutputAudioInfo(info, &m_pModel->GetWriteMovieParam());
    return info.format == AUDIO_MPEG && m_pModel->GetWriteMovieParam().m_bConvertLpcm != 0 ? TRUE : FALSE;
}

void CDvdvTitle::FillVtsAttributes(DvdvVtsAttributes& attributes, const DvdvVideoDescription& video,
    const DvdvAudioDescription& audio, BOOL toLpcm)
{
    attributes = DvdvVtsAttributes {};
    attributes.video.mpeg2 = video.mpegVersion == 2 ? 1 : 0;
    // A frame of 3003 ticks of the 90 kHz clock is 29.97 frames per second, NTSC; every other
    // duration counts as PAL.
    attributes.video.pal = video.frameTicks == 3003 ? 0 : 1;
    // An aspect of 0:0 also satisfies this equation, so a title whose aspect is not told is marked
    // 4:3.
    attributes.video.wide = video.aspectX * 3 == video.aspectY * 4 ? 0 : 1;
    const DWORD fullHeight = video.frameTicks == 3003 ? 480 : 576;
    if (video.width == 720)
        attributes.video.pictureSize = 0;
    else if (video.width == 704)
        attributes.video.pictureSize = 1;
    else
        attributes.video.pictureSize = video.height == fullHeight ? 2 : 3;

    attributes.audioCount = 1;
    DvdvAudioAttributes& stream = attributes.audio[0];
    const bool converted = toLpcm != FALSE;
    switch (audio.streamType) {
    case AUDIO_AC3:
        stream.coding = 0;
        break;
    case AUDIO_LPCM:
        stream.coding = 4;
        stream.bitsPerSample = audio.bitsPerSample;
        break;
    default:
        // The attributes must describe what ends up on the disc: MPEG audio that will be converted
        // is declared as 16-bit LPCM, though the audio description still says MPEG.
        stream.coding = converted ? 4 : 2;
        stream.bitsPerSample = converted ? 16 : 0;
        break;
    }
    stream.samplingRate = audio.samplingRate;
    stream.channels = audio.channels;
}

std::vector<LONGLONG> CDvdvTitle::GetCellPositions() const
{
    // The buffer has room for kMaxChapters times before the model writes into it, and it is cut to
    // the real count afterwards.
    std::vector<LONGLONG> times(kMaxChapters, 0);
    auto* model = dynamic_cast<CPinoDocModel*>(m_pModel);
    const int count = model != nullptr ? model->GetChapterTimes(times.data()) : 1;
    // At least one entry remains, so a model without chapters, or of another class, gives a single
    // cell at 0.
    times.resize(static_cast<size_t>(std::clamp(count, 1, kMaxChapters)));
    return times;
}

// Names the title for error texts by its place in the author's list, counted from 1, and the file
// name of its first movie, as in "title 2 (holiday.mpg)". A title without an author is called
// title 1.
CString CDvdvTitle::Describe() const
{
    size_t number = 1;
    if (m_pAuthor != nullptr) {
        for (size_t i = 0; i < m_pAuthor->m_titles.size(); ++i) {
            if (m_pAuthor->m_titles[i].get() == this)
                number = i + 1;
        }
    }
    CString text;
    text.Format(u"title %d", static_cast<int>(number));
    const CMovieItem* movie = m_pModel != nullptr ? m_pModel->GetFirstMovie() : nullptr;
    if (movie != nullptr && !movie->m_strPath.IsEmpty()) {
        std::string path;
        movie->m_strPath.ToUtf8(path);
        CString name;
        // When the path has no slash, npos + 1 wraps to 0 and the whole path is the name.
        CString::FromUtf8(path.substr(path.find_last_of('/') + 1), name);
        text.AppendFormat(u" (%s)", name);
    }
    return text;
}

void CDvdvTitle::CheckVideo(const DvdvVideoDescription& video) const
{
    // A model that tells no aspect leaves it to the engine.
    if (IsDvdAspect(video) || (video.aspectX == 0 && video.aspectY == 0))
        return;
    // Square pixels (1:1) show the picture at its own width and height.
    DWORD x = video.aspectX, y = video.aspectY;
    if (x == y && video.width != 0 && video.height != 0) {
        x = video.width;
        y = video.height;
    }
    // Counting down from the smaller side makes the first common divisor the greatest: 352:288 is
    // divided by 32 and reads 11:9. A side of 0 or 1 skips the loop.
    for (DWORD divisor = std::min(x, y); divisor > 1; --divisor) {
        if (x % divisor == 0 && y % divisor == 0) {
            x /= divisor;
            y /= divisor;
            break;
        }
    }
    // The nearer DVD aspect: 16:9 above the middle of the two ratios (14:9).
    const bool wide = y != 0 && LONGLONG { x } * 9 > LONGLONG { y } * 14;
    CString text;
    if (y == 0)
        text.Format(u"%s: the picture's display aspect is not known; DVD-Video holds 4:3 and 16:9 only", Describe());
    else
        text.Format(u"%s: the picture's display aspect %d:%d is not one of DVD-Video's 4:3 and 16:9; "
                    u"encode the title with the %s aspect",
            Describe(), static_cast<int>(x), static_cast<int>(y), wide ? u"16:9" : u"4:3");
    ThrowText(text);
}

// Chooses the command that runs when the title ends. With three titles, menu pages and m_bPlayNext
// off, titles 1 and 2 get the menu command and title 3 gets the chain command.
DvdvCommand CDvdvTitle::PostCommand() const
{
    const bool last = m_pAuthor->m_titles.empty() || m_pAuthor->m_titles.back().get() == this;
    if (last || m_bPlayNext || m_pAuthor->m_vmgMenu.m_pages.empty())
        return DvdvCommands::kCallTitleChain;
    return DvdvCommands::kCallTitleMenu;
}

DVDVHANDLE CDvdvTitle::CreateVtsMenu(DVDVHANDLE vts)
{
    DvdvMenuAttributes attributes;
    // The library takes the attributes when the menu is created, so they are filled before there
    // is a handle for Build to work on.
    m_vtsMenu.FillMenuAttributes(attributes);
    DVDVHANDLE menu = 0;
    CheckCalvex(m_pAuthor->Library().VtsCreateMenu(vts, &attributes, &menu));
    m_vtsMenu.Build(menu);
    return menu;
}

DVDVHANDLE CDvdvTitle::AddVob(DVDVHANDLE vts, const DvdvVideoDescription& video, const DvdvAudioDescription& audio,
    BOOL toLpcm)
{
    CCalvexLibrary& calvex = m_pAuthor->Library();
    DVDVHANDLE vob = 0;
    CheckCalvex(calvex.VtsAddVob(vts, &vob));
    // The old source is destroyed before the new one is made, so that a second build never has two
    // sources for one title. The title keeps owning the new one, since the library reads through
    // it only later, during its Build.
    m_pEdit.reset();
    m_pEdit = CreateDvdvEdit(this);
    m_pEdit->SetStreams(vob, video, audio, toLpcm);
    const std::vector<LONGLONG> cells = GetCellPositions();
    CheckCalvex(calvex.VobSetCellPosition(vob, static_cast<DWORD>(cells.size()), cells.data()));
    return vob;
}

void CDvdvTitle::Build(DVDVHANDLE instance)
{
    CCalvexLibrary& calvex = m_pAuthor->Library();
    DvdvVideoDescription video;
    FillVideoDescription(video);
    // The aspect is checked before AddVts, so a title that cannot go on a DVD is refused before
    // its title set is made.
    CheckVideo(video);
    DvdvAudioDescription audio;
    FillAudioDescription(audio);
    const BOOL toLpcm = ConvertsToLpcm();
    DvdvVtsAttributes attributes;
    FillVtsAttributes(attributes, video, audio, toLpcm);
    DVDVHANDLE vts = 0;
    CheckCalvex(calvex.AddVts(instance, &attributes, &vts));
    CreateVtsMenu(vts);
    const DVDVHANDLE vob = AddVob(vts, video, audio, toLpcm);
    DVDVHANDLE title = 0;
    CheckCalvex(calvex.VtsAddTitle(vts, &title));
    DVDVHANDLE pgc = 0;
    CheckCalvex(calvex.TitleAddPgc(title, &pgc));
    CheckCalvex(calvex.PgcAddPrograms(pgc, vob));
    // The count of 1 passed with these bytes is the number of commands, not of bytes.
    const std::vector<BYTE> pre = DvdvCommandBytes({ DvdvCommands::kTitleNumberToGprm0 });
    CheckCalvex(calvex.PgcSetNvCmd(pgc, DVDV_PRE_COMMANDS, 1, pre.data()));
    const std::vector<BYTE> post = DvdvCommandBytes({ PostCommand() });
    CheckCalvex(calvex.PgcSetNvCmd(pgc, DVDV_POST_COMMANDS, 1, post.data()));
}

// ---- the author -----------------------------------------------------------------

CDvdvAuthor::CDvdvAuthor() = default;

CDvdvAuthor::~CDvdvAuthor()
{
    // The order matters: the worker must have ended before the titles go, and the titles' sources
    // detach through m_sourceLock while the author still exists.
    Cancel();
    m_titles.clear();
    Terminate();
    m_vmgMenu.m_pages.clear();
}

// The author owns the title. The returned pointer stays valid when more titles are added, because
// the vector moves the owning pointers and not the titles.
CDvdvTitle* CDvdvAuthor::AddTitle(IPinoDocModel* model)
{
    auto title = std::make_unique<CDvdvTitle>(model);
    title->m_pAuthor = this;
    m_titles.push_back(std::move(title));
    return m_titles.back().get();
}

LONGLONG CDvdvAuthor::GetTotalFrames() const
{
    LONGLONG total = 0;
    for (const auto& title : m_titles)
        total += title->m_pModel != nullptr ? title->m_pModel->GetTotalFrames() : 0;
    return total;
}

// May be called at any stage and more than once: the handle is set to 0, so an instance is ended a
// single time.
void CDvdvAuthor::Terminate()
{
    if (m_hInstance != 0 && m_library.IsLoaded())
        m_library.Terminate(m_hInstance);
    m_hInstance = 0;
}

void CDvdvAuthor::CheckTitles() const
{
    CString text;
    if (m_titles.size() > kMaxDvdvTitles) {
        text.Format(u"a DVD-Video disc holds at most %d titles; %d were given", static_cast<int>(kMaxDvdvTitles),
            static_cast<int>(m_titles.size()));
        ThrowText(text);
    }
    // One title set per title, and the author makes no title sets of their
    // own standard: NTSC and PAL titles do not go onto one disc.
    const CDvdvTitle* first = nullptr;
    bool firstPal = false;
    for (const auto& title : m_titles) {
        DvdvVideoDescription video;
        title->FillVideoDescription(video);
        // The first title sets the standard and each later one is compared with it: frame ticks of
        // 3003 followed by 3600 mix NTSC with PAL and throw.
        const bool pal = video.frameTicks != 3003;
        if (first == nullptr) {
            first = title.get();
            firstPal = pal;
        } else if (pal != firstPal) {
            text.Format(u"%s is %s and %s is %s; one DVD-Video disc holds titles of one video standard",
                first->Describe(), firstPal ? u"PAL" : u"NTSC", title->Describe(), pal ? u"PAL" : u"NTSC");
            ThrowText(text);
        }
    }
}

void CDvdvAuthor::Initialize()
{
    // The titles are checked before the library is loaded, so a wrong list fails without touching
    // it.
    CheckTitles();
    // One counter per title, back at 0 for each build; CheckPicturesWritten relies on this size
    // for its range test.
    m_picturesWritten.assign(m_titles.size(), 0);
    m_library.Load();
    // Ends an instance left from an earlier run, whose handle the next call would overwrite.
    Terminate();
    CheckCalvex(m_library.Initialize(&m_hInstance));

    DvdvMenuAttributes attributes;
    m_vmgMenu.FillMenuAttributes(attributes);
    DVDVHANDLE menu = 0;
    CheckCalvex(m_library.CreateMenu(m_hInstance, &attributes, &menu));
    m_vmgMenu.Build(menu);

    for (const auto& title : m_titles)
        title->Build(m_hInstance);

    const std::vector<BYTE> first = DvdvCommandBytes({ DvdvCommands::kFirstPlay });
    CheckCalvex(m_library.SetFirstPlayCmd(m_hInstance, 0, 1, first.data()));
}

BOOL CDvdvAuthor::Build()
{
    Initialize();
    const DWORD status = m_library.Build(m_hInstance, m_strOutputFolder.GetString(), &BuildProgressCallback, this);
    // The instance is ended before the result is judged, so it is gone on success, failure and
    // cancel alike.
    Terminate();
    // What a read callback met says more than the status it led to.
    if (m_pendingException.Has())
        return FALSE;
    CheckCalvex(status);
    // A cancelled build gives FALSE with no stored exception, which RunBuild passes on as OnError
    // with a null pointer.
    return status == DVDV_OK && !IsCancelled() && !m_pendingException.Has() ? TRUE : FALSE;
}

// Runs one build and reports its outcome to the listener. An exception left from an earlier build
// is deleted first, or Build would take it for its own and fail.
void CDvdvAuthor::RunBuild()
{
    if (CException* old = m_pendingException.Take())
        old->Delete();
    // A listener that refuses the start gets neither OnDone nor OnError.
    if (m_pNotify != nullptr && !m_pNotify->OnStart())
        return;
    try {
        if (Build()) {
            if (m_pNotify != nullptr)
                m_pNotify->OnDone();
            return;
        }
        // Take hands the exception over to this method, which deletes it after OnError; the
        // listener may use it during that call only.
        CException* pending = m_pendingException.Take();
        if (m_pNotify != nullptr)
            m_pNotify->OnError(pending);
        if (pending != nullptr)
            pending->Delete();
    } catch (CException* exception) {
        // Initialize can throw with the instance half described, so it is ended here; after a
        // throw from the end of Build this does nothing.
        Terminate();
        if (m_pNotify != nullptr)
            m_pNotify->OnError(exception);
        exception->Delete();
    }
}

UINT CDvdvAuthor::BuildThreadProc(LPVOID author)
{
    static_cast<CDvdvAuthor*>(author)->RunBuild();
    return 0;
}

void CDvdvAuthor::StartBuildThread()
{
    // The flag is cleared only after the join, or an earlier build that was cancelled could see it
    // go back to 0 and carry on.
    JoinBuildThread();
    // A cancel of an earlier build does not stop this one.
    m_nCancel.store(0);
    // Created suspended because a running thread could end and delete its own object before
    // m_bAutoDelete is cleared; m_pThread needs the object for its handle.
    CWinThread* thread = AfxBeginThread(&BuildThreadProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr)
        ThrowOsException(GetLastError());
    thread->m_bAutoDelete = FALSE;
    m_pThread.reset(thread);
    m_pThread->ResumeThread();
}

// Answers the library's reports: FALSE stops the build. A cancel is looked at first, then the
// picture count, and the listener is asked only when both let the build go on.
BOOL CDvdvAuthor::BuildProgressCallback(DvdvProgress* progress)
{
    if (progress == nullptr)
        return FALSE;
    auto* self = static_cast<CDvdvAuthor*>(progress->user);
    BOOL answer = TRUE;
    if (self->IsCancelled()) {
        answer = FALSE;
    } else if (!self->CheckPicturesWritten(*progress)) {
        answer = FALSE;
    } else if (self->m_pNotify != nullptr) {
        try {
            answer = self->m_pNotify->OnProgress(progress);
        } catch (CException* exception) {
            // The answer cancels the build: no later call gets this far.
            self->m_pendingException.Store(exception);
            answer = FALSE;
        }
    }
    // Any refusal becomes a cancel, so the reports that follow get FALSE too and the sources can
    // see it.
    if (!answer)
        self->m_nCancel.store(1);
    return answer;
}

// Title n is title set n. Its VOB is complete when its navigation update
// begins: a title whose source delivered fewer pictures than its model has
// fails the build there, before anything is renamed into place.
BOOL CDvdvAuthor::CheckPicturesWritten(const DvdvProgress& progress)
{
    if (progress.title == 0 || progress.title > m_picturesWritten.size())
        return TRUE;
    const size_t index = progress.title - 1;
    if (progress.step == DVDV_STEP_TITLE_VOB) {
        // The value is a running count, so the last report of this step leaves the title's total
        // here.
        m_picturesWritten[index] = progress.value;
        return TRUE;
    }
    // Only the first report of the navigation step, with value 0, triggers the comparison.
    if (progress.step != DVDV_STEP_TITLE_NAV || progress.value != 0)
        return TRUE;
    const CDvdvTitle& title = *m_titles[index];
    const LONGLONG expected = title.m_pModel != nullptr ? title.m_pModel->GetTotalFrames() : 0;
    // A GOP copy moves each end of each kept stretch by up to a GOP (18
    // pictures at most on a DVD-Video disc). Any engine may leave out the
    // last pictures of a movie cut off mid-GOP (B-pictures whose following
    // reference picture is missing): up to a GOP of them.
    LONGLONG allowed = kMaxDvdGopPictures;
    // With whole GOPs kept and two segments, 18 + 2 * 18 * 2 gives 90 pictures, so a title of 1000
    // passes with 910 written. A full encode of it needs 982.
    if (title.m_pEdit != nullptr && title.m_pEdit->KeepsWholeGops())
        allowed += 2 * kMaxDvdGopPictures * std::max(1, title.m_pModel->GetSegmentCount());
    if (m_picturesWritten[index] + allowed >= expected)
        return TRUE;
    CString text;
    text.Format(u"%s came out short: %lld of its %lld pictures were written; its movie may have changed or "
                u"been cut since it was loaded",
        title.Describe(), m_picturesWritten[index], expected);
    // Stored and not thrown, since this runs inside a library callback; the FALSE answer stops the
    // library and Build then finds the exception.
    m_pendingException.Store(new CPinoException(text));
    return FALSE;
}

void CDvdvAuthor::SetCurrentSource(CDvdvEdit* source)
{
    const std::lock_guard<std::mutex> guard(m_sourceLock);
    // A detached source is refused under the same lock that sets the mark, so one that is going
    // away cannot become current again.
    if (!source->m_bDetached)
        m_pCurrentSource = source;
}

void CDvdvAuthor::DetachSource(CDvdvEdit* source)
{
    const std::lock_guard<std::mutex> guard(m_sourceLock);
    source->m_bDetached = true;
    if (m_pCurrentSource == source)
        m_pCurrentSource = nullptr;
}

void CDvdvAuthor::ClearCurrentSource(CDvdvEdit* source)
{
    const std::lock_guard<std::mutex> guard(m_sourceLock);
    // Clears the pointer only if it is still this source's, so a late call cannot drop a source
    // that has taken over since.
    if (m_pCurrentSource == source)
        m_pCurrentSource = nullptr;
}

void CDvdvAuthor::Cancel()
{
    // Signal everything first, so that nothing below waits on a producer
    // or a reader that nobody has told.
    m_nCancel.store(1);
    {
        // The lock keeps the source from detaching while it is signalled. It is released before
        // the join, because the build thread may need it in order to finish.
        const std::lock_guard<std::mutex> guard(m_sourceLock);
        if (m_pCurrentSource != nullptr)
            m_pCurrentSource->Signal();
    }
    // A source whose engine has not started yet sees the flag at its next read.
    JoinBuildThread();
}

// Tells how the given frame of a title is being made, and only while that title's source is the
// current one. On FALSE the two results are left untouched. The lock is held throughout, so the
// source cannot detach during the questions.
BOOL CDvdvAuthor::GetRunningSourceState(size_t titleIndex, LONG frame, LONG& encoderKind, LONG& editMode)
{
    const std::lock_guard<std::mutex> guard(m_sourceLock);
    if (m_pCurrentSource == nullptr || titleIndex >= m_titles.size()
        || m_titles[titleIndex]->m_pEdit.get() != m_pCurrentSource)
        return FALSE;
    IMpegEdit* engine = m_pCurrentSource->GetEdit();
    if (engine == nullptr)
        return FALSE;
    encoderKind = m_pCurrentSource->GetEncoderKind();
    CMovieItem* movie = nullptr;
    LONG sourceFrame = 0;
    // Set beforehand, so that the answer is a full encode if MapFrame leaves the mode alone.
    editMode = MPEG_EDIT_FULL_ENCODE;
    engine->MapFrame(frame, &movie, &sourceFrame, &editMode);
    return TRUE;
}

// Messages keep flowing while the thread ends, since the build thread
// posts to the windows of this thread.
void CDvdvAuthor::JoinBuildThread()
{
    if (!m_pThread)
        return;
    // Waits in steps of 50 ms with a message round after each. The build thread must not call this
    // itself, as it would wait for its own end forever.
    while (WaitForSingleObject(m_pThread->m_hThread, kCancelWaitStepMs) == WAIT_TIMEOUT)
        PumpWaitingMessages();
    // The thread object is released only now, since its handle is what the loop waits on.
    m_pThread.reset();
}
