#include "discwright/engine/CDvdvAuthor.h"

#include "discwright/app/common/WindowHelpers.h"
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

namespace {

// How long Cancel waits for the build thread between two message rounds.
constexpr DWORD kCancelWaitStepMs = 50;

} // namespace

// ---- the title ----------------------------------------------------------------

CDvdvTitle::CDvdvTitle(IPinoDocModel* model)
    : m_pModel(model)
{
}

CDvdvTitle::~CDvdvTitle()
{
    m_pEdit.reset(); // the source lets the author go first thing
    if (m_bDeleteModel)
        delete m_pModel;
}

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
        audio.bitrate = audio.samplingRate * audio.channels * audio.bitsPerSample;
        break;
    default:
        break;
    }
}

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
    attributes.video.pal = video.frameTicks == 3003 ? 0 : 1;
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
        stream.coding = converted ? 4 : 2;
        stream.bitsPerSample = converted ? 16 : 0;
        break;
    }
    stream.samplingRate = audio.samplingRate;
    stream.channels = audio.channels;
}

std::vector<LONGLONG> CDvdvTitle::GetCellPositions() const
{
    std::vector<LONGLONG> times(kMaxChapters, 0);
    auto* model = dynamic_cast<CPinoDocModel*>(m_pModel);
    const int count = model != nullptr ? model->GetChapterTimes(times.data()) : 1;
    times.resize(static_cast<size_t>(std::clamp(count, 1, kMaxChapters)));
    return times;
}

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
    const std::vector<BYTE> pre = DvdvCommandBytes({ DvdvCommands::kTitleNumberToGprm0 });
    CheckCalvex(calvex.PgcSetNvCmd(pgc, DVDV_PRE_COMMANDS, 1, pre.data()));
    const std::vector<BYTE> post = DvdvCommandBytes({ PostCommand() });
    CheckCalvex(calvex.PgcSetNvCmd(pgc, DVDV_POST_COMMANDS, 1, post.data()));
}

// ---- the author -----------------------------------------------------------------

CDvdvAuthor::CDvdvAuthor() = default;

CDvdvAuthor::~CDvdvAuthor()
{
    Cancel();
    m_titles.clear();
    Terminate();
    m_vmgMenu.m_pages.clear();
}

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

void CDvdvAuthor::Terminate()
{
    if (m_hInstance != 0 && m_library.IsLoaded())
        m_library.Terminate(m_hInstance);
    m_hInstance = 0;
}

void CDvdvAuthor::Initialize()
{
    m_library.Load();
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
    Terminate();
    CheckCalvex(status);
    return status == DVDV_OK && !IsCancelled() && !m_pendingException.Has() ? TRUE : FALSE;
}

void CDvdvAuthor::RunBuild()
{
    if (CException* old = m_pendingException.Take())
        old->Delete();
    if (m_pNotify != nullptr && !m_pNotify->OnStart())
        return;
    try {
        if (Build()) {
            if (m_pNotify != nullptr)
                m_pNotify->OnDone();
            return;
        }
        CException* pending = m_pendingException.Take();
        if (m_pNotify != nullptr)
            m_pNotify->OnError(pending);
        if (pending != nullptr)
            pending->Delete();
    } catch (CException* exception) {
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
    JoinBuildThread();
    CWinThread* thread = AfxBeginThread(&BuildThreadProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr)
        ThrowOsException(GetLastError());
    thread->m_bAutoDelete = FALSE;
    m_pThread.reset(thread);
    m_pThread->ResumeThread();
}

BOOL CDvdvAuthor::BuildProgressCallback(DvdvProgress* progress)
{
    if (progress == nullptr)
        return FALSE;
    auto* self = static_cast<CDvdvAuthor*>(progress->user);
    BOOL answer = TRUE;
    if (self->IsCancelled()) {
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
    if (!answer)
        self->m_nCancel.store(1);
    return answer;
}

void CDvdvAuthor::SetCurrentSource(CDvdvEdit* source)
{
    const std::lock_guard<std::mutex> guard(m_sourceLock);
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
    if (m_pCurrentSource == source)
        m_pCurrentSource = nullptr;
}

void CDvdvAuthor::Cancel()
{
    // Signal everything first, so that nothing below waits on a producer
    // or a reader that nobody has told.
    m_nCancel.store(1);
    {
        const std::lock_guard<std::mutex> guard(m_sourceLock);
        if (m_pCurrentSource != nullptr)
            m_pCurrentSource->Signal();
    }
    // A source whose engine has not started yet sees the flag at its next read.
    JoinBuildThread();
}

// The one place the build thread is joined and deleted. Messages keep
// flowing while it ends, since the build thread posts to the windows of
// this thread.
void CDvdvAuthor::JoinBuildThread()
{
    if (!m_pThread)
        return;
    while (WaitForSingleObject(m_pThread->m_hThread, kCancelWaitStepMs) == WAIT_TIMEOUT)
        PumpWaitingMessages();
    m_pThread.reset();
}
