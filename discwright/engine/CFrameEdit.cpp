/*
 * Cuts and converts a title's movies through the Splicewell library on a worker thread. Prepare
 * turns the movies' marks, chapters and settings into linked records; Start launches the worker,
 * where Convert adds seek points, opens a library handle and runs the conversion, whose callbacks
 * pass output to the listener. Prepare has to come before Start, and must not be called during a
 * run because it frees the records the worker reads. The stop flag and the handle are atomics
 * shared between the caller and the worker, and MapFrame walks the same records to tell which
 * source frame an output frame comes from.
 */
#include "discwright/engine/CFrameEdit.h"

#include "discwright/engine/CMpegInfo.h"

#include "discwright/engine/DvdCompliance.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CException.h"
#include "platform/ui/CWinThread.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr BYTE kVideoStreamId = 0xE0;
constexpr LONG kDefaultQuality = 75;

LONG ProfileValue(LPCWSTR entry, int defaultValue)
{
    return static_cast<LONG>(CAppProfile::Current().GetProfileInt(u"Profiles", entry, defaultValue));
}

LONG ProfileQuality(LPCWSTR entry, int defaultValue)
{
    const LONG quality = ProfileValue(entry, defaultValue);
    // A stored value outside 0 to 100 falls back to 75 and not to the caller's default: 120 stored
    // under QualitySpeed gives 75, while a missing entry gives 63.
    return quality < 0 || quality > 100 ? kDefaultQuality : quality;
}

LONG QualityForEncodeQuality(LONG encodeQuality)
{
    switch (encodeQuality) {
    case 0:
        return ProfileQuality(u"QualitySpeed", 63);
    case 2:
        return ProfileQuality(u"QualityQuality", 87);
    default:
        return ProfileQuality(u"QualityNormal", 75);
    }
}

const char16_t* EncoderLibraryName()
{
    // Without a profile entry the value is 3, which takes the default branch, as does any value
    // other than 1 and 2.
    switch (ProfileValue(u"SoftEncoder", 3)) {
    case 1:
        return kSplicewellEncoderPressa;
    case 2:
        return kSplicewellEncoderPressa2;
    default:
        return kSplicewellEncoderPressa3;
    }
}

// Inside a kept stretch: an odd number of marks at or before the frame.
bool IsInsideKeptStretch(const CMarkList& marks, DWORD frame)
{
    // With marks at 100, 200 and 300, frame 150 has one mark behind it and is kept, frame 200 has
    // two and is not. An out mark's own frame is thus excluded, and a last in mark without a
    // partner keeps everything after it.
    const auto atOrBefore = std::count_if(marks.begin(), marks.end(), [&](const auto& mark) { return mark->m_dwFrame <= frame; });
    return atOrBefore % 2 == 1;
}

[[noreturn]] void ThrowForErrorCode(LONG code)
{
    // The cases have no break because each one leaves by throwing. Exceptions are thrown as
    // pointers, which is how the handlers catch them.
    switch (code) {
    case SPLICEWELL_E_INVALID_STREAM:
        ThrowPinoException(11305);
    case SPLICEWELL_E_ANALYZE:
        ThrowPinoException(11306);
    case SPLICEWELL_E_MEMORY:
        throw new CMemoryException();
    case SPLICEWELL_E_ENCODE:
        ThrowPinoException(11307);
    case SPLICEWELL_E_FORMAT:
        ThrowPinoException(11308);
    case SPLICEWELL_E_AUDIO_FORMAT:
        ThrowPinoException(149);
    case SPLICEWELL_E_HD_FRAME_RATE:
        ThrowPinoException(151);
    default:
        ThrowPinoException(11251);
    }
}

} // namespace

CSplicewellLibrary::~CSplicewellLibrary()
{
    // The function pointers are dead after this, so every handle has to be released before the
    // library object goes.
    if (m_hModule != nullptr)
        FreeLibrary(m_hModule);
}

void CSplicewellLibrary::Load()
{
    // Repeated calls are cheap and keep the module that is already loaded, so Prepare and Start
    // can both ask for it.
    if (m_hModule != nullptr)
        return;
    std::array<FARPROC, SPLICEWELL_ENTRY_COUNT> entries {};
    // The entries are picked by the SPLICEWELL_ index constants, so the name table must list the
    // names in the same order as those constants.
    m_hModule = LoadMakerEntries(kSplicewellModuleName, kSplicewellEntryNames, entries, MAKERLIB_PROGRAM_FOLDER);
    GetEncoderCount = EntryAs<PfnSplicewellGetEncoderCount>(entries[SPLICEWELL_GET_ENCODER_COUNT]);
    GetEncoderDescription = EntryAs<PfnSplicewellGetEncoderDescription>(entries[SPLICEWELL_GET_ENCODER_DESCRIPTION]);
    GetMpegVideoInfo = EntryAs<PfnSplicewellGetMpegVideoInfo>(entries[SPLICEWELL_GET_MPEG_VIDEO_INFO]);
    Init = EntryAs<PfnSplicewellInit>(entries[SPLICEWELL_INIT]);
    StartConvert = EntryAs<PfnSplicewellStartConvert>(entries[SPLICEWELL_START_CONVERT]);
    GetLastError = EntryAs<PfnSplicewellGetLastError>(entries[SPLICEWELL_GET_LAST_ERROR]);
    GetCurrentInfo = EntryAs<PfnSplicewellGetCurrentInfo>(entries[SPLICEWELL_GET_CURRENT_INFO]);
    StopConvert = EntryAs<PfnSplicewellStopConvert>(entries[SPLICEWELL_STOP_CONVERT]);
    DeInit = EntryAs<PfnSplicewellDeInit>(entries[SPLICEWELL_DEINIT]);
}

CFrameEdit::CFrameEdit(IPinoDocModel* model)
    : m_pModel(model)
{
}

CFrameEdit::~CFrameEdit()
{
    // Same order as in AskStop: flag, then handle. The worker uses the handle and the records
    // until Wait returns, so DeInit and freeing the lists have to come after it.
    m_nStop.store(1);
    if (const HSPLICEWELL handle = m_hSplicewell.load())
        m_library.StopConvert(handle);
    Wait();
    ReleaseHandle();
    FreeLists();
}

void CFrameEdit::ReleaseHandle()
{
    // The exchange takes the handle out in one step, so a repeated call finds null and DeInit runs
    // once per handle.
    if (const HSPLICEWELL handle = m_hSplicewell.exchange(nullptr))
        m_library.DeInit(handle);
}

void CFrameEdit::FreeLists()
{
    // The library's record points into m_sources, so the head pointer is cleared before the blocks
    // it leads to are destroyed.
    m_init.params.sources = nullptr;
    m_sources.clear();
}

BOOL CFrameEdit::Prepare(LONG part)
{
    m_library.Load();
    ReleaseHandle();
    FreeLists();
    // The records are rebuilt from nothing, so no flag or pointer of an earlier Prepare survives.
    // m_init later holds pointers into itself, such as video.mpeg2, and therefore must not be
    // copied or moved while in use.
    m_init = CFrameEditInit {};
    m_nResult = 0;
    // The audio rules judge the title as a whole.
    if (m_nAudioRuleMode != FRAME_EDIT_AUDIO_RULE_NONE)
        part = -1;
    int partMovie = 0;
    if (part < 0)
        BuildWholeTitle();
    else
        BuildPart(part, partMovie);
    LinkSources();
    BuildInitRecord(part, partMovie);
    // FALSE means there are no frames to write, for instance because the part does not exist.
    return m_nResult != 0;
}

void CFrameEdit::BuildWholeTitle()
{
    for (const auto& movie : m_pModel->GetMovieList())
        AddSource(*movie, -1);
    m_nResult = m_pModel->GetTotalFrames();
}

void CFrameEdit::BuildPart(LONG part, int& movieIndex)
{
    const CMovieList& movies = m_pModel->GetMovieList();
    LONG stretch = 0;
    // Translates the title-wide part number into a movie index and, in `stretch`, the stretch
    // within that movie. An index equal to the list's size means no such part, which leaves
    // m_nResult at 0.
    const size_t index = FindPartStretch(movies, part, stretch);
    if (index == movies.size())
        return;
    AddSource(*movies[index], stretch);
    movieIndex = static_cast<int>(index);
    const SplicewellSegment* segment = m_sources.back()->source.segments;
    // The out frame is not included: in 100 and out 250 give 150 frames.
    m_nResult = segment != nullptr ? segment->outFrame - segment->inFrame : 0;
}

// One source entry for the movie: every kept stretch, or only `onlyStretch`.
void CFrameEdit::AddSource(CMovieItem& movie, LONG onlyStretch)
{
    const CWriteMovieParam& parameters = m_pModel->GetWriteMovieParam();
    auto block = std::make_unique<CSourceBlock>();
    SplicewellSource& source = block->source;
    source.fileName = movie.m_strPath.Str();
    source.keepOriginalSize = parameters.m_nMode == 1 ? parameters.m_bOriginalSize : 0;
    // Kept so that MapFrame and Convert can get back from a library record to the movie. The movie
    // must therefore outlive the run.
    source.item = &movie;

    const CMarkList& marks = movie.GetMarks();
    const LONGLONG period = movie.GetFramePeriod();
    LONG onlyIn = 0;
    LONG onlyOut = 0;
    for (LONG stretch = 0; stretch < KeptStretchCount(movie); ++stretch) {
        if (onlyStretch >= 0 && stretch != onlyStretch)
            continue;
        // Marks come in pairs, so stretch n starts at mark 2n and ends at mark 2n + 1. With marks
        // 0, 100 and 300, stretch 1 starts at 300, finds no mark 3 and runs to the end of the
        // movie.
        const CMarkItem& in = *marks[static_cast<size_t>(2 * stretch)];
        const size_t outIndex = static_cast<size_t>(2 * stretch + 1);
        const CMarkItem* out = outIndex < marks.size() ? marks[outIndex].get() : nullptr;

        auto crop = std::make_unique<SplicewellCrop>();
        crop->top = in.m_wCropTop;
        crop->bottom = in.m_wCropBottom;
        crop->left = in.m_wCropLeft;
        crop->right = in.m_wCropRight;
        crop->stretch = in.m_nCropStretch;

        auto segment = std::make_unique<SplicewellSegment>();
        segment->inFrame = static_cast<LONG>(in.m_dwFrame);
        segment->outFrame = static_cast<LONG>(out != nullptr ? out->m_dwFrame : movie.m_dwFrameCount);
        segment->startTime = period * segment->inFrame;
        segment->startTimeStamp = in.m_llPts;
        if (out != nullptr) {
            // The end times name the last kept frame, one before the out mark. The time stamp is
            // held at or above the start, so a very short stretch cannot end before it begins.
            // Without an out mark both end fields keep their initial values.
            segment->endTime = period * (segment->outFrame - 1);
            segment->endTimeStamp = std::max(out->m_llPts - movie.m_video.frameTicks, segment->startTimeStamp);
        }
        // Copying is possible when the mode is 0 and the crop is unchanged at this mark; otherwise
        // the pictures must be encoded anew.
        segment->kind = parameters.m_nMode != 0 || in.m_bCropChanged ? SPLICEWELL_SEGMENT_ENCODE : SPLICEWELL_SEGMENT_COPY;
        segment->crop = crop.get();
        // The three offsets are summed before scaling: 100 for all, -40 for the file and 0 at the
        // mark give 60 * 90 = 5400. The cast makes the arithmetic 64-bit from the first addition.
        segment->audioOffset =
            (static_cast<LONGLONG>(parameters.m_nAudioOffsetAll) + movie.m_nAudioOffsetFile + in.m_nAudioOffset) * 90;
        // The movie's level only where it was changed: the library leaves the sound as it is otherwise.
        segment->audioLevel = movie.m_bAudioLevelChanged ? &movie.m_fAudioLevel : nullptr;
        onlyIn = segment->inFrame;
        onlyOut = segment->outFrame;

        // The raw pointer is linked before the unique_ptr is moved into the vector. The move
        // leaves the segment at the same address, so the `next` and `crop` pointers stay valid
        // even when the vectors grow.
        if (!block->segments.empty())
            block->segments.back()->next = segment.get();
        block->segments.push_back(std::move(segment));
        block->crops.push_back(std::move(crop));
    }
    source.segments = block->segments.empty() ? nullptr : block->segments.front().get();
    source.keepsNothing = block->segments.empty();

    for (const auto& chapter : movie.GetChapters()) {
        // Chapters in cut-out material have no place in the output and are dropped.
        if (!IsInsideKeptStretch(marks, chapter->m_dwFrame))
            continue;
        const LONG frame = static_cast<LONG>(chapter->m_dwFrame);
        // For a single stretch the range is half open: of the stretch 300 to 450, a chapter at 300
        // is kept and one at 450 is not.
        if (onlyStretch >= 0 && (frame < onlyIn || frame >= onlyOut))
            continue;
        auto record = std::make_unique<SplicewellChapter>();
        record->timeStamp = chapter->m_llPts;
        record->frame = frame;
        if (!block->chapters.empty())
            block->chapters.back()->next = record.get();
        block->chapters.push_back(std::move(record));
    }
    source.chapters = block->chapters.empty() ? nullptr : block->chapters.front().get();
    m_sources.push_back(std::move(block));
}

// A segment that starts past the movie's first GOP is read from the GOP
// its in frame decodes from, as the movie's seek index finds it; without
// an index the library reads the movie from its start.
void CFrameEdit::FindSeekPoints(const CMovieItem& movie, std::vector<std::unique_ptr<SplicewellSegment>>& segments) const
{
    const bool late = std::any_of(segments.begin(), segments.end(),
        [&](const auto& segment) { return segment->inFrame > 0; });
    // Opening the movie is skipped when all its segments start at frame 0, as no seek is needed
    // then.
    if (!late)
        return;
    CMpegInfo info;
    if (!info.Open(movie.m_strPath, TRUE))
        return;
    info.SetTableStop([this] { return m_nStop.load() != 0; }); // the seeks may make the pass over the file
    for (const auto& segment : segments) {
        MpegSeekRecord record;
        // A segment whose seek fails keeps its unset seek fields; the others still get theirs.
        if (segment->inFrame <= 0 || !info.SeekFrame(static_cast<DWORD>(segment->inFrame), record))
            continue;
        const DWORD gopStart = info.GopStartFrame(record);
        // The read position must not lie after the in frame, or the first kept pictures would be
        // missed. For in frame 310 in a GOP that begins at 300, seekFrame becomes 300.
        if (gopStart > static_cast<DWORD>(segment->inFrame))
            continue;
        segment->seekOffset = static_cast<LONGLONG>(record.demuxOffset);
        segment->seekFrame = static_cast<LONG>(gopStart);
    }
}

void CFrameEdit::LinkSources()
{
    // Runs after the last source was added and joins the separate blocks into the chain that the
    // library and MapFrame follow.
    for (size_t i = 1; i < m_sources.size(); ++i)
        m_sources[i - 1]->source.next = &m_sources[i]->source;
    m_init.params.sources = m_sources.empty() ? nullptr : &m_sources.front()->source;
}

void CFrameEdit::BuildInitRecord(LONG part, int partMovie)
{
    CWriteMovieParam& parameters = m_pModel->GetWriteMovieParam();
    SplicewellInitParams& init = m_init.params;
    // The base movie supplies the output format: the one chosen in the parameters for a whole
    // title, the part's own movie for a part, and the first movie if that index finds none. The
    // fill methods cope with a null base.
    CMovieItem* base = m_pModel->GetMovie(part < 0 ? parameters.m_nParamMovieIndex : partMovie);
    if (base == nullptr)
        base = m_pModel->GetMovie(0);

    if (parameters.m_nMode == 1)
        FillEncodeRecords(parameters, base);
    else
        FillCopyRecords(parameters, base, part);

    // Buffer control is on unless the profile entry is set to something other than 0.
    if (ProfileValue(u"DisableVbvBufferControl", 0) == 0)
        init.flags |= SPLICEWELL_FLAG_VBV_CONTROL;
    if (parameters.m_bAudioReencode) {
        init.flags |= SPLICEWELL_FLAG_REENCODE_AUDIO;
        if (parameters.m_bAudioNoiseReduce)
            init.flags |= SPLICEWELL_FLAG_AUDIO_NOISE_REDUCTION;
    }
    if (parameters.m_bVideoNoCheck)
        init.flags |= SPLICEWELL_FLAG_SKIP_VIDEO_CHECK;

    // The library gets this object as its user pointer, so the object has to stay at its address
    // while a handle exists.
    init.unitCallback = UnitCallback;
    init.unitUser = this;
    init.progressCallback = ProgressCallback;
    init.progressUser = this;
    init.queryCallback = QueryCallback;
    init.queryUser = this;
    // Accord words are numbered from 1 and stored from 0.
    for (int word = 1; word <= CWriteMovieParam::kAccordWords; ++word)
        init.accord.at(static_cast<size_t>(word - 1)) = parameters.GetAccord(word);
    init.encoderLibrary = EncoderLibraryName();
    init.sequenceEndCode = parameters.m_bSequenceEndCode;
    init.encoderKind = SPLICEWELL_ENCODER_NONE;
    init.encoderIndex = 0;
    init.quality = QualityForEncodeQuality(parameters.m_nEncodeQuality);
    // Has to come last, since a match replaces the encoder kind, index and quality set just above.
    MatchEncoder(parameters);
}

void CFrameEdit::FillEncodeRecords(CWriteMovieParam& parameters, CMovieItem* base)
{
    SplicewellInitParams& init = m_init.params;
    VideoEncodeParams& video = m_init.video;
    if (parameters.m_bManualSetting) {
        // The copied record brings along the mpeg2 pointer of the parameters; it is redirected to
        // this object's own copy below.
        video = parameters.m_video;
        m_init.mpeg2 = parameters.m_mpeg2;
        init.outputKind = parameters.m_nStorageType;
    } else {
        video = VideoEncodeParams {};
        m_init.mpeg2 = Mpeg2VideoParams {};
        m_init.mpeg2.isMpeg2 = 1;
        video.mpeg2 = &m_init.mpeg2;
        LONG storageType = 0;
        if (base != nullptr)
            base->FillEncoderParams(video, &storageType);
        init.outputKind = storageType;
    }
    // The maximum must not lie below the bitrate itself: bitrate 8000 with maximum 6000 gives
    // maximum 8000.
    video.maxBitrate = std::max(video.maxBitrate, video.bitrate);

    m_init.audio = AudioEncodeParams {};
    m_init.audio.format = AUDIO_NONE;
    m_pModel->GetOutputAudioInfo(m_init.audio, &parameters);
    ApplyAudioRule();

    video.flags |= SPLICEWELL_VIDEO_ENCODE;
    // Checked again after the records are filled: a null pointer marks output that is not MPEG-2.
    video.mpeg2 = m_init.mpeg2.isMpeg2 == 1 ? &m_init.mpeg2 : nullptr;
    video.audio = &m_init.audio;
    if (parameters.m_nStorageType == 4)
        init.outputKind = SPLICEWELL_OUTPUT_STORAGE4;
    init.videoParams = &video;
}

void CFrameEdit::FillCopyRecords(CWriteMovieParam& parameters, CMovieItem* base, LONG part)
{
    SplicewellInitParams& init = m_init.params;
    const bool rules = m_nAudioRuleMode != FRAME_EDIT_AUDIO_RULE_NONE;
    // A copy needs the parameter records when sound is to be encoded again or an audio rule may
    // demand it. The video part is then read from the base movie's file.
    if (rules || parameters.m_bAudioReencode) {
        VideoEncodeParams& video = m_init.video;
        video = VideoEncodeParams {};
        m_init.mpeg2 = Mpeg2VideoParams {};
        m_init.mpeg2.isMpeg2 = 1;
        video.mpeg2 = &m_init.mpeg2;
        if (base != nullptr)
            m_library.GetMpegVideoInfo(0, base->m_strPath.GetString(), &video);
        video.mpeg2 = m_init.mpeg2.isMpeg2 == 1 ? &m_init.mpeg2 : nullptr;

        m_init.audio = AudioEncodeParams {};
        m_init.audio.format = AUDIO_NONE;
        m_pModel->GetOutputAudioInfo(m_init.audio, &parameters);
        if (rules) {
            ApplyAudioRule();
            video.flags |= SPLICEWELL_VIDEO_ENCODE;
        }
        video.audio = &m_init.audio;
        init.videoParams = &video;
    } else
        init.baseMoviePosition = part < 0 ? parameters.m_nParamMovieIndex : 0;

    if (parameters.m_nStorageType == 4)
        init.outputKind = SPLICEWELL_OUTPUT_STORAGE4;
    else if (!rules && m_pModel->IsVideoCdAudio() && parameters.m_bSeVideoCD)
        init.outputKind = SPLICEWELL_OUTPUT_VIDEOCD;
    else
        init.outputKind = SPLICEWELL_OUTPUT_PROGRAM;
}

void CFrameEdit::ApplyAudioRule()
{
    AudioEncodeParams& audio = m_init.audio;
    // Audio that breaks the active rule is corrected, and the re-encode flag is set because the
    // original sound can then no longer be copied. BuildInitRecord only adds flags later, so this
    // one stays set even when the user asked for no re-encoding.
    if (m_nAudioRuleMode == FRAME_EDIT_AUDIO_RULE_DVD && !CheckDvdAudio(audio)) {
        FixDvdAudio(audio);
        m_init.params.flags |= SPLICEWELL_FLAG_REENCODE_AUDIO;
    } else if (m_nAudioRuleMode == FRAME_EDIT_AUDIO_RULE_STRICT && !CheckDvdAudioStrict(audio)) {
        FixDvdAudioStrict(audio);
        m_init.params.flags |= SPLICEWELL_FLAG_REENCODE_AUDIO;
    }
}

void CFrameEdit::MatchEncoder(const CWriteMovieParam& parameters)
{
    const LONG kind = parameters.m_nEncoderType;
    if ((kind != SPLICEWELL_ENCODER_SOFTWARE && kind != SPLICEWELL_ENCODER_HARDWARE) || parameters.m_strEncoderName.IsEmpty())
        return;
    // A name the ANSI code page cannot hold matches no description.
    std::string name;
    if (!parameters.m_strEncoderName.ToUtf8(name))
        return;
    const LONG count = m_library.GetEncoderCount(kind);
    for (LONG index = 0; index < count; ++index) {
        char description[kSplicewellDescriptionBytes + 1] {};
        if (!m_library.GetEncoderDescription(kind, index, description))
            continue;
        // Terminates the text whatever the library wrote, so strcmp stays inside the buffer. A
        // name of kSplicewellDescriptionBytes or more bytes can therefore not match.
        description[kSplicewellDescriptionBytes - 1] = 0;
        if (std::strcmp(description, name.c_str()) == 0) {
            m_init.params.encoderKind = kind;
            m_init.params.encoderIndex = index;
            // A named encoder uses the high-quality profile value in place of the one chosen by
            // encode quality. When no description matches, the kind stays SPLICEWELL_ENCODER_NONE
            // and the earlier quality holds.
            m_init.params.quality = ProfileQuality(u"QualityQuality", 87);
            return;
        }
    }
}

void CFrameEdit::Start(IMpegEditCallback* listener)
{
    m_library.Load();
    // An earlier run must be over before its handle is released and the stop flag cleared;
    // clearing the flag sooner could let a stopped worker carry on.
    Wait();
    m_pListener = listener;
    ReleaseHandle();
    m_nStop.store(0);
    // Created suspended so that automatic deletion is switched off before the thread can run.
    // Otherwise a quick worker could delete its thread object while Wait still needs the handle.
    CWinThread* thread = AfxBeginThread(WorkerProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr)
        ThrowOsException(::GetLastError());
    thread->m_bAutoDelete = FALSE;
    m_pThread.reset(thread);
    m_pThread->ResumeThread();
}

void CFrameEdit::Stop()
{
    // Returns when the worker has ended, unlike AskStop alone, which just makes the request.
    AskStop();
    Wait();
}

void CFrameEdit::AskStop()
{
    // The flag first: a worker that has not reached StartConvert yet sees
    // it; one that has is reached through the handle.
    m_nStop.store(1);
    if (const HSPLICEWELL handle = m_hSplicewell.load())
        m_library.StopConvert(handle);
}

void CFrameEdit::Wait()
{
    if (m_pThread == nullptr)
        return;
    // Has no time limit, so it must not be called on the worker, for example from a listener
    // callback: the thread would wait for itself.
    WaitForSingleObject(m_pThread->m_hThread, INFINITE);
    m_pThread.reset();
}

void CFrameEdit::MapFrame(LONG frame, CMovieItem** movie, LONG* sourceFrame, LONG* editMode) const
{
    const auto modeOf = [](const SplicewellSource& source) {
        // Written by the library on the worker while the run decides it.
        const LONG full = std::atomic_ref<LONG>(const_cast<LONG&>(source.fullEncode)).load();
        return full == 0 ? MPEG_EDIT_SEGMENT_ENCODE : MPEG_EDIT_FULL_ENCODE;
    };
    const auto answer = [&](const SplicewellSource* source, LONG at, LONG mode) {
        if (movie != nullptr)
            *movie = source != nullptr ? static_cast<CMovieItem*>(source->item) : nullptr;
        if (sourceFrame != nullptr)
            *sourceFrame = at;
        if (editMode != nullptr)
            *editMode = mode;
    };
    // Negative frames count as the first one.
    frame = std::max<LONG>(frame, 0);
    LONG before = 0;
    const SplicewellSource* lastSource = nullptr;
    const SplicewellSegment* lastSegment = nullptr;
    for (const SplicewellSource* source = m_init.params.sources; source != nullptr; source = source->next) {
        for (const SplicewellSegment* segment = source->segments; segment != nullptr; segment = segment->next) {
            const LONG length = segment->outFrame - segment->inFrame;
            if (frame < before + length) {
                // `before` is the number of output frames in the segments already passed. With
                // segments 100 to 200 and 300 to 350, output frame 120 passes the first with
                // before = 100 and gives 300 + 120 - 100 = 320.
                answer(source, segment->inFrame + frame - before, modeOf(*source));
                return;
            }
            before += length;
            lastSource = source;
            lastSegment = segment;
        }
    }
    if (lastSegment != nullptr)
        answer(lastSource, lastSegment->outFrame, modeOf(*lastSource));
    else
        answer(nullptr, 0, MPEG_EDIT_SEGMENT_ENCODE);
}

UINT CFrameEdit::WorkerProc(LPVOID self)
{
    static_cast<CFrameEdit*>(self)->Run();
    return 0;
}

void CFrameEdit::Run()
{
    // Convert's result or exception goes to the shared worker routine, together with m_stored,
    // where the callbacks keep their failures.
    RunMpegEditWorker(m_nRunning, m_pListener, m_stored, [this] { return Convert(); });
}

BOOL CFrameEdit::Convert()
{
    m_nPictures = 0;
    // On the worker: finding the seek points parses the movies.
    for (const auto& block : m_sources) {
        // Checked before each movie, as indexing a long file can take a while.
        if (m_nStop.load() != 0)
            return FALSE;
        if (block->source.item != nullptr)
            FindSeekPoints(*static_cast<const CMovieItem*>(block->source.item), block->segments);
    }
    SplicewellInitParams& init = m_init.params;
    // Chosen here because the listener is known only from Start on. A listener that takes units
    // receives the output through OnUnit, so the progress callback is left out.
    if (ListenerWantsUnits()) {
        init.progressCallback = nullptr;
        init.progressUser = nullptr;
    } else {
        init.progressCallback = ProgressCallback;
        init.progressUser = this;
    }

    LONG code = SPLICEWELL_OK;
    const HSPLICEWELL handle = m_library.Init(&init);
    if (handle == nullptr)
        code = init.errorCode;
    else {
        // Published before StartConvert so that AskStop and CurrentEncoderKind can reach the
        // running conversion. It is not released at the end of the run; the next Prepare or Start,
        // or the destructor, does that.
        m_hSplicewell.store(handle);
        // Stop stores its flag before it looks at the handle: either it
        // saw the handle and stopped the library, or the flag is seen here.
        if (m_nStop.load() != 0)
            code = SPLICEWELL_E_CANCELLED;
        else if (!m_library.StartConvert(handle, 0))
            code = m_library.GetLastError(handle);
    }

    // Tested before the code is judged: a callback that refuses to go on may make StartConvert
    // fail, and that must not surface as an encoder error.
    if (m_stored.Has() || m_nStop.load() != 0 || code == SPLICEWELL_E_CANCELLED)
        return FALSE;
    if (code == SPLICEWELL_OK)
        return TRUE;
    ThrowForErrorCode(code);
}

LONG CFrameEdit::CurrentEncoderKind() const
{
    SplicewellCurrentInfo info;
    const HSPLICEWELL handle = m_hSplicewell.load();
    // Before the library has been opened, or when it gives no information, the answer is that no
    // encoder is in use.
    if (handle == nullptr || !m_library.GetCurrentInfo(handle, &info))
        return SPLICEWELL_ENCODER_NONE;
    return info.encoderKind;
}

BOOL CFrameEdit::ListenerWantsUnits() const { return m_pListener != nullptr && m_pListener->WantsUnits(); }

// The callbacks run inside Splicewell_StartConvert: a failure is stored and
// the conversion stopped.
BOOL CFrameEdit::UnitCallback(void* user, const SplicewellUnit* unit)
{
    auto* edit = static_cast<CFrameEdit*>(user);
    return edit->m_stored.Guard([&] { return edit->OnUnit(unit); });
}

BOOL CFrameEdit::ProgressCallback(void* user, const SplicewellProgress* progress)
{
    auto* edit = static_cast<CFrameEdit*>(user);
    return edit->m_stored.Guard([&] { return edit->OnProgress(progress); });
}

BOOL CFrameEdit::QueryCallback(void* user, LONG a, LONG b)
{
    auto* edit = static_cast<CFrameEdit*>(user);
    return edit->m_stored.Guard([&]() -> BOOL {
        if (edit->m_nStop.load() != 0)
            return FALSE;
        // Without a listener the query is answered with TRUE so the conversion goes on.
        return edit->m_pListener != nullptr ? edit->m_pListener->OnLibraryQuery(a, b) : TRUE;
    });
}

BOOL CFrameEdit::OnUnit(const SplicewellUnit* unit)
{
    if (m_nStop.load() != 0 || m_stored.Has())
        return FALSE;
    // A listener that wants no units still needs the picture count, which OnProgress passes on. A
    // null unit marks the end and sets the count to the expected total.
    if (!ListenerWantsUnits()) {
        if (unit == nullptr)
            m_nPictures = m_nResult;
        else if (unit->streamId == kVideoStreamId)
            ++m_nPictures;
        return TRUE;
    }
    BOOL go = FALSE;
    if (unit != nullptr && unit->data != nullptr) {
        // Each unit of the video stream counts as one picture, and the count includes the unit
        // being delivered.
        if (unit->streamId == kVideoStreamId)
            ++m_nPictures;
        go = m_pListener->OnUnit(unit->data, unit->length, unit->pts, unit->dts, unit->streamId, unit->subStreamId,
            m_nPictures, CurrentEncoderKind());
    } else {
        // A null unit, or one without data, tells the listener that the output is complete and
        // reports the full frame count.
        m_nPictures = m_nResult;
        go = m_pListener->OnUnit(nullptr, 0, 0, 0, 0, 0, m_nResult, CurrentEncoderKind());
    }
    // Recording the refusal in the stop flag makes later callbacks refuse too and lets Convert
    // return FALSE instead of throwing.
    if (!go)
        m_nStop.store(1);
    return go;
}

BOOL CFrameEdit::OnProgress(const SplicewellProgress* progress)
{
    if (m_stored.Has() || m_nStop.load() != 0)
        return FALSE;
    if (ListenerWantsUnits())
        return TRUE;
    // With no data or no listener there is nothing to deliver, and TRUE keeps the conversion
    // running.
    if (progress == nullptr || progress->data == nullptr || m_pListener == nullptr)
        return TRUE;
    const BOOL go = m_pListener->OnProgress(progress->data, progress->length, m_nPictures, CurrentEncoderKind());
    if (!go)
        m_nStop.store(1);
    return go;
}
