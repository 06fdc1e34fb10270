/*
 * Holds a project: an ordered list of movies with their marks and chapters, the output parameters,
 * and one open CMovieInfo shared by the frame, chapter and timeline calls. Movies enter through
 * AttachMovie, which opens the source, checks it against the first movie and only then changes the
 * document. The edited time line is the kept stretches of the movies laid end to end, so most
 * queries walk the list with a running total of edited frames. m_pMovieInfo and m_pMovieInfoItem
 * must change together, because the second tells which movie the open source belongs to. Loading
 * reports failure by exceptions, while queries return FALSE, null or a fallback.
 */
#include "discwright/engine/CPinoDocModel.h"

#include "discwright/common/AppMessageBox.h"
#include "discwright/common/TextHelpers.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/CImcReader.h"
#include "discwright/engine/CMoviePreviewFileDialog.h"
#include "discwright/engine/DvdCompliance.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/FileUtils.h"
#include "platform/base/TextConv.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/ui/AfxStrings.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

enum ModelText : UINT {
    IDS_FAILED_TO_READ = 137,
    IDS_MOVIE_FILTER = 11204,
    IDS_CANNOT_READ = 11206,
    IDS_OPEN_MOVIE = 11215,
    IDS_NOT_EXIST = 11218,
    IDS_IS_FOLDER = 11219,
    IDS_DIFFERENT_RATE = 11244,
    IDS_DIFFERENT_SAMPLING = 11245,
    IDS_DIFFERENT_VERSION = 11246,
    IDS_DIFFERENT_LAYER = 11247,
    IDS_AUDIO_NOT_SUPPORTED = 11296,
    IDS_NOT_DVD_RATE = 11424,
};

// Atomic, so that documents constructed on different threads still get different numbers.
std::atomic<int> g_nextDocumentNumber { 1 };

[[noreturn]] void ThrowWithPath(UINT id, const CString& path) { ThrowPinoExceptionWith(id, path); }

bool IsVideoCdVideo(const MpegVideoInfo& video)
{
    return video.mpegVersion == 1 && video.bitrate >= 1150000 && video.bitrate <= 1150925 && video.width == 352
        && video.height == 240;
}

bool IsVideoCdAudio(const MpegAudioInfo& audio)
{
    return audio.format == AUDIO_MPEG && audio.mpegVersion == 1 && audio.layer == 2 && audio.bitrate == 224000
        && audio.samplingRate == 44100 && audio.channelMode != 3 && (audio.emphasis == 0 || audio.emphasis == 1);
}

} // namespace

// Marks take turns opening and closing a kept stretch. An odd last mark opens one that no mark
// closes, and rounding up counts it: 3 marks give (3 + 1) / 2 = 2 stretches.
LONG KeptStretchCount(const CMovieItem& movie) { return static_cast<LONG>((movie.GetMarks().size() + 1) / 2); }

// Takes each movie's stretches off `part` until the rest falls inside a movie. With movies of 2
// and 3 stretches, part 3 gives index 1 and stretch 1. When no movie holds the part, the result is
// the list's size and `stretch` is left as it was.
size_t FindPartStretch(const CMovieList& movies, LONG part, LONG& stretch)
{
    for (size_t index = 0; index < movies.size(); ++index) {
        const LONG stretches = KeptStretchCount(*movies[index]);
        if (part < stretches) {
            stretch = part;
            return index;
        }
        part -= stretches;
    }
    return movies.size();
}

CPinoDocModel::CPinoDocModel()
    : m_nDocumentNumber(g_nextDocumentNumber++)
{
    m_parameters.LoadProfileDefaults();
    Clear();
}

CPinoDocModel::~CPinoDocModel()
{
    m_pMovieInfo.reset();
    m_movies.clear();
}

void CPinoDocModel::Clear()
{
    m_parameters.LoadProfileDefaults();
    m_pMovieInfo.reset();
    m_pMovieInfoItem = nullptr;
    m_movies.clear();
    m_strProjectPath.Empty();
    m_bModified = FALSE;
}

CMovieItem* CPinoDocModel::GetMovie(int index)
{
    return index >= 0 && static_cast<size_t>(index) < m_movies.size() ? m_movies[static_cast<size_t>(index)].get() : nullptr;
}

int CPinoDocModel::IndexOfMovie(const CMovieItem* movie) const
{
    for (size_t i = 0; movie != nullptr && i < m_movies.size(); ++i)
        if (m_movies[i].get() == movie)
            return static_cast<int>(i);
    return -1;
}

BOOL CPinoDocModel::GetVideoInfo(MpegVideoInfo& info) const
{
    if (m_movies.empty())
        return FALSE;
    info = m_movies.front()->m_video;
    // The result is the first movie's format with the highest bitrate found in the list, so it
    // need not describe a single movie exactly.
    for (const auto& movie : m_movies)
        info.bitrate = std::max(info.bitrate, movie->m_video.bitrate);
    return TRUE;
}

BOOL CPinoDocModel::GetAudioInfo(MpegAudioInfo& info) const
{
    if (m_movies.empty())
        return FALSE;
    info = m_movies.front()->m_audio;
    for (const auto& movie : m_movies)
        info.bitrate = std::max(info.bitrate, movie->m_audio.bitrate);
    return TRUE;
}

// Mode 2 describes the joined movies, and mode 1 with manual settings lays the encoder's values
// over that description. Mode 1 without them falls through to mode 0, which copies the movie the
// parameters name. FALSE means that there is no such movie or that the mode is unknown. `given`
// lets a caller ask about parameters the document does not hold.
BOOL CPinoDocModel::GetOutputVideoInfo(MpegVideoInfo& info, const CWriteMovieParam* given) const
{
    const CWriteMovieParam& parameters = given != nullptr ? *given : m_parameters;
    info = MpegVideoInfo {};
    info.aspectX = info.aspectY = 0; // zeroed, words 12 and 13 included
    switch (parameters.m_nMode) {
    case 2:
        return GetVideoInfo(info);
    case 1:
        if (parameters.m_bManualSetting) {
            if (!GetVideoInfo(info))
                return FALSE;
            const VideoEncodeParams& video = parameters.m_video;
            const bool mpeg2 = parameters.m_mpeg2.isMpeg2 == 1;
            info.mpegVersion = mpeg2 ? 2 : 1;
            info.streamId = 0xE0;
            info.width = video.width;
            info.height = video.height;
            info.bitrate = video.maxBitrate;
            info.aspectCode = static_cast<BYTE>(video.aspectCode);
            if (mpeg2) {
                static constexpr LONG kAspects[5][2] = { { 0, 0 }, { 1, 1 }, { 4, 3 }, { 16, 9 }, { 2, 1 } };
                // The code indexes the table, so it is checked first: code 3 gives 16:9. Codes
                // outside 1 to 4 leave the ratio taken from the first movie.
                if (video.aspectCode >= 1 && video.aspectCode <= 4) {
                    info.aspectX = kAspects[video.aspectCode][0];
                    info.aspectY = kAspects[video.aspectCode][1];
                }
                info.profile = ProfileLibraryFromCode(parameters.m_mpeg2.profile);
                info.level = LevelLibraryFromCode(parameters.m_mpeg2.level);
                info.fieldOrder = parameters.m_mpeg2.encoder[0] != 0 ? FIELD_ORDER_FRAME
                    : parameters.m_mpeg2.encoder[1] > 0               ? FIELD_ORDER_TOP_FIRST
                                                                      : FIELD_ORDER_BOTTOM_FIRST;
            }
            return TRUE;
        }
        [[fallthrough]];
    case 0: {
        const CMovieItem* movie = parameters.m_nParamMovieIndex >= 0
                && static_cast<size_t>(parameters.m_nParamMovieIndex) < m_movies.size()
            ? m_movies[static_cast<size_t>(parameters.m_nParamMovieIndex)].get()
            : nullptr;
        if (movie == nullptr)
            return FALSE;
        info = movie->m_video;
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Mode 2 takes the first movie's audio. Otherwise re-encoding uses the manual settings or the
// movie chosen for audio, and audio that is not re-encoded follows the movie named for the video.
// The movie indices are checked by movieAt, so an index out of range gives FALSE.
BOOL CPinoDocModel::GetOutputAudioInfo(MpegAudioInfo& info, const CWriteMovieParam* given) const
{
    const CWriteMovieParam& parameters = given != nullptr ? *given : m_parameters;
    auto movieAt = [&](LONG index) -> const CMovieItem* {
        return index >= 0 && static_cast<size_t>(index) < m_movies.size() ? m_movies[static_cast<size_t>(index)].get() : nullptr;
    };
    const CMovieItem* movie = nullptr;
    if (parameters.m_nMode == 2)
        movie = movieAt(0);
    else if (parameters.m_bAudioReencode && parameters.m_bAudioManualSetting) {
        info = parameters.m_audio;
        return TRUE;
    } else if (parameters.m_bAudioReencode)
        movie = movieAt(parameters.m_nAudioParamMovieIndex);
    else
        movie = movieAt(parameters.m_nParamMovieIndex);
    if (movie == nullptr)
        return FALSE;
    info = movie->m_audio;
    return TRUE;
}

BOOL CPinoDocModel::IsVideoCdVideo() const
{
    // all_of is true for an empty range, so a document without movies passes this test and the
    // audio one, whereas IsDvdCompliant returns FALSE for it.
    return std::all_of(m_movies.begin(), m_movies.end(), [](const auto& m) { return ::IsVideoCdVideo(m->m_video); });
}

BOOL CPinoDocModel::IsVideoCdAudio() const
{
    return std::all_of(m_movies.begin(), m_movies.end(), [](const auto& m) { return ::IsVideoCdAudio(m->m_audio); });
}

BOOL CPinoDocModel::IsVideoCdCompliant() const { return IsVideoCdVideo() && IsVideoCdAudio(); }

LONG CPinoDocModel::GetTotalFrames() const
{
    LONG total = 0;
    for (const auto& movie : m_movies)
        total += movie->GetEditedLength();
    return total;
}

LONGLONG CPinoDocModel::GetTotalDuration() const
{
    LONGLONG total = 0;
    // Each movie's length is weighted with its own frame period, and widened before the product so
    // that long movies do not overflow 32 bits.
    for (const auto& movie : m_movies)
        total += static_cast<LONGLONG>(movie->GetEditedLength()) * movie->GetFramePeriod();
    return total;
}

// The join test comes first and also turns away an empty document. The format checks then cover
// the whole list, including movies without marks, which the join test passes over.
BOOL CPinoDocModel::IsDvdCompliant(BOOL strictAudio) const
{
    if (!AreMoviesJoinable())
        return FALSE;
    for (const auto& movie : m_movies) {
        if (CheckDvdVideoFormat(movie->m_video) != 0)
            return FALSE;
        if (!(strictAudio ? CheckDvdAudioStrict(movie->m_audio) : CheckDvdAudio(movie->m_audio)))
            return FALSE;
    }
    return TRUE;
}

// Compares each movie that has marks with the first such movie; movies without marks contribute no
// stretch and are ignored. If none has marks the answer is TRUE, as long as the list is not empty.
BOOL CPinoDocModel::AreMoviesJoinable() const
{
    if (m_movies.empty())
        return FALSE;
    const CMovieItem* first = nullptr;
    for (const auto& movie : m_movies) {
        if (movie->GetMarks().empty())
            continue;
        if (movie->m_nStreamType != MPEG_STREAM_PROGRAM)
            return FALSE;
        if (first == nullptr) {
            first = movie.get();
            continue;
        }
        const MpegVideoInfo& v = movie->m_video;
        const MpegAudioInfo& a = movie->m_audio;
        if (v.mpegVersion != first->m_video.mpegVersion || v.width != first->m_video.width
            || v.height != first->m_video.height || a.format != first->m_audio.format
            || a.samplingRate != first->m_audio.samplingRate || a.channels != first->m_audio.channels)
            return FALSE;
        // Bitrate has to agree for MPEG and AC-3 audio, whereas for LPCM the sample depth is
        // compared instead.
        if ((a.format == AUDIO_MPEG || a.format == AUDIO_AC3) && a.bitrate != first->m_audio.bitrate)
            return FALSE;
        if (a.format == AUDIO_LPCM && a.bitsPerSample != first->m_audio.bitsPerSample)
            return FALSE;
    }
    return TRUE;
}

int CPinoDocModel::GetSegmentCount() const
{
    int count = 0;
    for (const auto& movie : m_movies) {
        const int marks = static_cast<int>(movie->GetMarks().size());
        count += marks / 2 + marks % 2;
    }
    return count;
}

// Finds the first movie whose running stretch count exceeds `index`. With movies of 2 and 1
// stretches, index 1 gives the first and index 2 the second. An index past the last stretch gives
// the last movie.
CMovieItem* CPinoDocModel::GetMovieOfSegment(int index) const
{
    if (m_movies.empty())
        return nullptr;
    int seen = 0;
    for (const auto& movie : m_movies) {
        const int marks = static_cast<int>(movie->GetMarks().size());
        seen += marks / 2 + marks % 2;
        if (index < seen)
            return movie.get();
    }
    return m_movies.back().get();
}

// ---- loading -----------------------------------------------------------------

void CPinoDocModel::CheckProjectPath(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        ThrowWithPath(IDS_NOT_EXIST, path);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        ThrowWithPath(IDS_IS_FOLDER, path);
}

void CPinoDocModel::LoadDwjProject(const CString& path)
{
    // Both are kept for one load only: the flag decides whether the project opens as modified, and
    // the map carries folders the user pointed out from one movie to the next.
    m_bRelocated = FALSE;
    m_folderMap.clear();
    try {
        CheckProjectPath(path);
        Clear();
        CIniArchive archive(path);
        const CString base = archive.GetSection();
        // Movies past the last section there is would all be skipped.
        const int count = static_cast<int>(std::min<long long>(
            ReadDwjProjectHeader(archive), HighestDwjSectionIndex(archive, DwjSectionName(base, u"MOVIE")) + 1));
        for (int i = 0; i < count; ++i) {
            CString name;
            name.Format(u"MOVIE%d", i);
            archive.SetSection(DwjSectionName(base, name));
            const bool present = HasDwjKey(archive, u"PATHNAME");
            // Back to the base section before anything else, as the test above moved the archive
            // into the movie's own section and ReadIni gets the index, not the section.
            archive.SetSection(base);
            // A movie without its section is left out; the others load.
            if (!present)
                continue;
            auto movie = std::make_unique<CMovieItem>(CString());
            try {
                movie->ReadIni(archive, i);
                if (!RelocateMovie(*movie, path))
                    continue;
                // Taken before the move. The object stays where it is when its ownership passes to
                // the list, so the pointer remains good afterwards.
                CMovieItem* item = movie.get();
                AttachMovie(std::move(movie));
                // Marks and chapters given by frame only (a one-movie project
                // has no PTS keys) get the movie's stamps, so that they meet
                // in one time line.
                for (const auto* list : { &item->GetMarks(), &item->GetChapters() }) {
                    for (const auto& mark : *list) {
                        // AttachMovie has just made m_pMovieInfo the source of this very movie, so
                        // the stamp is read from the right stream. A stamp of 0 counts as not
                        // given.
                        if (mark->m_llPts == 0 && m_pMovieInfo)
                            mark->m_llPts = m_pMovieInfo->GetFramePts(mark->m_dwFrame);
                    }
                }
            } catch (CException* e) {
                // This movie only: reported, and the others load.
                e->ReportError(MB_ICONERROR);
                // An MFC exception caught by pointer belongs to the handler that ends it. The
                // outer handler rethrows, so it leaves the deletion to its caller.
                e->Delete();
            }
        }
        archive.SetSection(base);
        // Read after the movies because it is handed the document, whose list is filled by now.
        m_parameters.ReadIni(archive, this);
    } catch (CException*) {
        // A failed load leaves an empty document, not one with part of the movies.
        Clear();
        throw;
    }
    m_strProjectPath = path;
    // AttachMovie set the flag for each movie it added, so it is set anew here: a project just
    // loaded is unmodified unless a path had to change.
    m_bModified = m_bRelocated;
}

// Settles where the movie's file is now: first by FindStoredFile, then by asking the user. FALSE
// means the movie is left out of the project, without an error.
bool CPinoDocModel::RelocateMovie(CMovieItem& movie, const CString& projectPath)
{
    const CString stored = movie.m_strPath;
    CString found;
    if (FindStoredFile(stored, projectPath, m_folderMap, found)) {
        m_bRelocated = m_bRelocated || found != stored;
        movie.m_strPath = found;
        return true;
    }
    // A name that could reach elsewhere is never searched for.
    const CString name = GetFileNameOfPath(stored);
    if (!IsBareFileName(name) || !AskToSearchForFile(stored))
        return false;
    CString filter;
    filter.LoadString(IDS_MOVIE_FILTER);
    CString title;
    title.LoadString(IDS_OPEN_MOVIE);
    CMoviePreviewFileDialog dialog(name, filter);
    dialog.m_ofn.lpstrTitle = title;
    dialog.m_ofn.nFilterIndex = 1;
    // Kept in a variable, like the title, because the dialog structure holds only pointers and the
    // strings must live until DoModal returns.
    const CString projectFolder = GetFolderOfPath(projectPath);
    dialog.m_ofn.lpstrInitialDir = projectFolder;
    if (dialog.DoModal() != IDOK)
        return false;
    movie.m_strPath = dialog.GetPathName();
    m_bRelocated = TRUE;
    // Maps the stored folder to the chosen one, so that FindStoredFile has it for the movies that
    // follow.
    m_folderMap[RelocationFolderKey(GetFolderOfPath(stored))] = GetFolderOfPath(movie.m_strPath);
    return true;
}

// Accepts only program or transport streams that carry both video and audio. Does not return null:
// a source that fails is reported by an exception, so callers may use the result at once.
std::unique_ptr<CMovieInfo> CPinoDocModel::OpenMovieInfo(const CString& path)
{
    auto info = std::make_unique<CMovieInfo>();
    const bool opened = info->Open(path, TRUE) && info->m_nSourceKind == kSourceMpeg && info->m_pMpegInfo;
    if (opened) {
        const CMpegInfo& mpeg = *info->m_pMpegInfo;
        const LONG type = mpeg.m_nStreamType;
        if ((type == MPEG_STREAM_PROGRAM || type == MPEG_STREAM_PROGRAM_2 || type == MPEG_STREAM_TRANSPORT)
            && mpeg.m_bHasVideo && mpeg.m_bHasAudio) {
            // Ticks of the 90 kHz clock per frame: 90000 / 3003 is 29.97 frames a second and 90000
            // / 3600 is 25.
            if (mpeg.m_video.frameTicks != 3003 && mpeg.m_video.frameTicks != 3600)
                ThrowPinoException(IDS_NOT_DVD_RATE);
            return info;
        }
    }
    ThrowWithPath(IDS_CANNOT_READ, path);
}

// Runs before the movie joins the list, so front() is an earlier movie. Comparing with that one is
// enough for the frame rate, since each movie already attached had to match the first.
void CPinoDocModel::CheckMovieCompatible(const CMovieItem& movie) const
{
    const MpegAudioInfo& audio = movie.m_audio;
    // An editor timeline's LPCM record leaves the depth 0: it is 16 bits.
    const bool editorContent = movie.m_strPath.Left(6) == u"Dummy:";
    if (audio.format == AUDIO_LPCM && audio.bitsPerSample != 16 && !(editorContent && audio.bitsPerSample == 0))
        ThrowWithPath(IDS_CANNOT_READ, movie.m_strPath);
    if (m_movies.empty())
        return;
    const CMovieItem& first = *m_movies.front();
    if (movie.m_video.frameTicks != first.m_video.frameTicks)
        ThrowPinoException(IDS_DIFFERENT_RATE);
    const MpegAudioInfo& base = first.m_audio;
    // The rules depend on the first movie's audio format. After MPEG audio, LPCM is let in but
    // AC-3 is not; after AC-3, only AC-3 of the same sampling rate; after LPCM, anything but AC-3.
    switch (base.format) {
    case AUDIO_MPEG:
        if (audio.format == AUDIO_AC3)
            ThrowPinoException(IDS_AUDIO_NOT_SUPPORTED);
        if (audio.format == AUDIO_MPEG) {
            if (audio.mpegVersion != base.mpegVersion)
                ThrowPinoException(IDS_DIFFERENT_VERSION);
            if (audio.layer != base.layer)
                ThrowPinoException(IDS_DIFFERENT_LAYER);
        }
        break;
    case AUDIO_AC3:
        if (audio.format != AUDIO_AC3)
            ThrowPinoException(IDS_AUDIO_NOT_SUPPORTED);
        if (audio.samplingRate != base.samplingRate)
            ThrowPinoException(IDS_DIFFERENT_SAMPLING);
        break;
    case AUDIO_LPCM:
        if (audio.format == AUDIO_AC3)
            ThrowPinoException(IDS_AUDIO_NOT_SUPPORTED);
        break;
    default:
        if (audio.format != base.format)
            ThrowPinoException(IDS_AUDIO_NOT_SUPPORTED);
        if (audio.samplingRate != base.samplingRate)
            ThrowPinoException(IDS_DIFFERENT_SAMPLING);
        break;
    }
}

// The steps that can reject the movie run on locals first, and the members change only after the
// checks. A source that cannot be opened or does not match therefore leaves the list and the open
// source as they were.
void CPinoDocModel::AttachMovie(std::unique_ptr<CMovieItem> movie)
{
    std::unique_ptr<CMovieInfo> info = OpenMovieInfo(movie->m_strPath);
    movie->UpdateFromMovieInfo(*info);
    CheckMovieCompatible(*movie);
    // A single mark at the start opens a stretch that nothing closes, so a movie without marks
    // counts as one kept stretch.
    if (movie->GetMarks().empty()) {
        if (CMarkItem* start = movie->AddMarkAtStart())
            start->m_llPts = info->m_nSourceKind == kSourceMpeg ? info->GetFramePts(0) : -1;
    }
    // The raw pointer is taken first, since `movie` is empty after the move.
    m_pMovieInfoItem = movie.get();
    m_movies.push_back(std::move(movie));
    m_bModified = TRUE;
    m_pMovieInfo = std::move(info);
}

CMovieItem* CPinoDocModel::AddMovieFile(const CString& pathOrRecord)
{
    auto movie = std::make_unique<CMovieItem>(pathOrRecord);
    CMovieItem* item = movie.get();
    AttachMovie(std::move(movie)); // an exception takes the item with it
    return item;
}

// Only the file name of the clip is used, joined to the folder of the list itself; a folder stored
// in the clip name is dropped. An unreadable list, an empty name or one that is not a bare file
// name throws.
CMovieItem* CPinoDocModel::LoadImcFile(const CString& path)
{
    CImcReader list;
    if (FAILED(list.Load(path)) || list.m_strClipName.IsEmpty())
        ThrowPinoException(IDS_FAILED_TO_READ);
    const CString name = GetFileNameOfPath(list.m_strClipName);
    if (!IsBareFileName(name))
        ThrowPinoException(IDS_FAILED_TO_READ);
    return AddMovieFile(JoinPath(GetFolderOfPath(path), name));
}

BOOL CPinoDocModel::ReloadSource(const CString& path)
{
    // Asked before anything is released, because the answer comes from the open source that is
    // reset below.
    const bool wasTimeline = IsHostContent() != FALSE;
    if (!m_movies.empty()) {
        // The open source goes before its movie is erased, or m_pMovieInfoItem would point at a
        // deleted item.
        if (m_pMovieInfoItem == m_movies.front().get()) {
            m_pMovieInfo.reset();
            m_pMovieInfoItem = nullptr;
        }
        // Erased before the new source is loaded, so the compatibility check does not compare the
        // new source with the one it replaces.
        m_movies.erase(m_movies.begin());
    }
    if (HasFileExtension(path, u"imc"))
        LoadImcFile(path);
    else
        AddMovieFile(path);
    if (!IsHostContent() && wasTimeline && !m_movies.empty()) {
        m_pMovieInfo = OpenMovieInfo(m_movies.front()->m_strPath);
        m_pMovieInfoItem = m_movies.front().get();
    }
    return TRUE;
}

// ---- editor timelines and chapters ----------------------------------------------

BOOL CPinoDocModel::IsHostContent() const
{
    // Answers for the source that is open now, so the result can change when GetMovieInfoFor opens
    // another movie.
    return m_pMovieInfo && m_pMovieInfo->m_nSourceKind == kSourceMpeg && m_pMovieInfo->m_pMpegInfo
        && m_pMovieInfo->m_pMpegInfo->m_host.m_bEditorContent;
}

CHostContent* CPinoDocModel::GetHostContent() const
{
    return IsHostContent() ? &m_pMovieInfo->m_pMpegInfo->m_host : nullptr;
}

// Walks the chapters in edited positions, starting with one at frame 0. With `frames` null it only
// counts, and a limit of 0 means no limit. Chapters outside the kept stretches, at position 0 or
// less than a second after the last one taken are dropped.
int CPinoDocModel::FileChapters(DWORD* frames, int limit) const
{
    int count = 0;
    auto take = [&](DWORD position) {
        if (frames != nullptr && (limit == 0 || count < limit))
            frames[count] = position;
        ++count;
    };
    take(0);
    LONG before = 0;
    DWORD last = 0;
    for (const auto& movie : m_movies) {
        const CMarkList& marks = movie->GetMarks();
        for (const auto& chapter : movie->GetChapters()) {
            if (limit != 0 && count >= limit)
                return count;
            const DWORD frame = chapter->m_dwFrame;
            const auto atOrBefore = std::count_if(marks.begin(), marks.end(), [&](const auto& m) { return m->m_dwFrame <= frame; });
            // An odd number of marks at or before the frame means that a stretch is open there.
            // With marks at 100 and 200, frame 150 has one and is kept, while frames 200 and 250
            // have two and are dropped.
            if (atOrBefore % 2 == 0)
                continue; // outside the kept stretches
            const DWORD position = static_cast<DWORD>(movie->SourceToEditedFrame(frame) + before);
            if (position == 0)
                continue;
            // 90000 ticks are one second. At 3003 ticks a frame, a gap of 29 frames is 87087 and
            // dropped, one of 30 is 90090 and kept.
            if (static_cast<LONGLONG>(position - last) * movie->m_video.frameTicks < 90000)
                continue;
            take(position);
            last = position;
        }
        before += movie->GetEditedLength();
    }
    return count;
}

// A host record, the document's own before the open source's, supplies its chapters directly;
// otherwise they come from the movies. `frames` must have room for kMaxChapters entries.
int CPinoDocModel::GetChapterFrames(DWORD* frames)
{
    if (IsHostContent() || !m_strHostRecord.IsEmpty()) {
        const CHostContent content(m_strHostRecord.IsEmpty() && GetHostContent() ? GetHostContent()->m_strRecord : m_strHostRecord);
        std::vector<DWORD> chapters;
        ::GetChapterFrames(content, chapters);
        const int count = static_cast<int>(std::min<size_t>(chapters.size(), kMaxChapters));
        std::copy_n(chapters.begin(), count, frames);
        return count;
    }
    return FileChapters(frames, kMaxChapters);
}

int CPinoDocModel::GetChapterCount()
{
    if (IsHostContent())
        return std::min(::GetChapterCount(*GetHostContent()), kMaxChapters);
    return std::min(FileChapters(nullptr, 0), kMaxChapters);
}

// Gives chapter starts in 27 MHz units, at least a second apart. `times` needs room for
// kMaxChapters entries and gets at least one when there are no chapters: a single 0.
int CPinoDocModel::GetChapterTimes(LONGLONG* times)
{
    DWORD frames[kMaxChapters] {};
    const int count = GetChapterFrames(frames);
    if (count == 0) {
        times[0] = 0;
        return 1;
    }
    int taken = 0;
    LONGLONG last = 0;
    int i = 0;
    // Frame 0 is taken before the loop, as the distance test there would drop a chapter that is no
    // time after the start.
    if (frames[0] == 0) {
        times[taken++] = 0;
        i = 1;
    }
    const CMovieItem* first = GetFirstMovie();
    for (; first != nullptr && i < count; ++i) {
        // The first movie's frame period serves for the whole list, because CheckMovieCompatible
        // admits only movies with the same one.
        const LONGLONG t = static_cast<LONGLONG>(frames[i]) * first->m_video.frameTicks;
        if (t == 0)
            continue;
        const LONGLONG time = t * 300; // 27 MHz
        // 27000000 units are one second: frame 30 at 3003 ticks is 90090 * 300 = 27027000 and
        // passes as the first chapter after 0.
        if (time - last >= 27000000 && taken < kMaxChapters) {
            times[taken++] = time;
            last = time;
        }
    }
    return taken;
}

// ---- frames ----------------------------------------------------------------------

CMovieItem* CPinoDocModel::FindMovieAtFrame(LONG editedFrame, LONG& sourceFrame) const
{
    if (m_movies.empty())
        return nullptr;
    // An editor timeline is addressed by its own frame numbers, so no marks are applied.
    if (IsHostContent()) {
        sourceFrame = editedFrame;
        return m_movies.front().get();
    }
    LONG before = 0;
    for (const auto& movie : m_movies) {
        const LONG length = movie->GetEditedLength();
        // With edited lengths of 100 and 50, frame 120 is not below 100 but is below 150, so the
        // second movie is asked for its edited frame 20. Past the end the last movie is returned
        // and `sourceFrame` is not written, so callers set it beforehand.
        if (editedFrame < before + length) {
            sourceFrame = movie->EditedToSourceFrame(editedFrame - before);
            return movie.get();
        }
        before += length;
    }
    return m_movies.back().get();
}

// Keeps one source open at a time. The returned pointer belongs to the document and holds only
// until another movie is asked for or the list changes. Opening can throw.
CMovieInfo* CPinoDocModel::GetMovieInfoFor(CMovieItem* movie)
{
    if (movie == nullptr)
        return nullptr;
    if (m_pMovieInfo && m_pMovieInfoItem == movie)
        return m_pMovieInfo.get();
    // Released before the next one opens, so that two sources are not held at once and a failed
    // open leaves no source paired with the wrong movie.
    m_pMovieInfo.reset();
    m_pMovieInfoItem = nullptr;
    m_pMovieInfo = OpenMovieInfo(movie->m_strPath);
    m_pMovieInfoItem = movie;
    return m_pMovieInfo.get();
}

std::unique_ptr<BYTE[]> CPinoDocModel::GetFrameDib(LONG editedFrame)
{
    LONG source = 0; // past the end: frame 0 of the last movie
    CMovieItem* movie = FindMovieAtFrame(editedFrame, source);
    if (movie == nullptr || source == -1)
        return nullptr;
    CMovieInfo* info = GetMovieInfoFor(movie);
    if (info == nullptr || info->m_nSourceKind != kSourceMpeg || !info->m_pMpegInfo)
        return nullptr;
    return info->m_pMpegInfo->GetFrameDib(static_cast<DWORD>(source));
}

void CPinoDocModel::ReleaseFrameDecoding()
{
    // The source itself stays open; only the decoder and its pictures go.
    if (m_pMovieInfo && m_pMovieInfo->m_pMpegInfo)
        m_pMovieInfo->m_pMpegInfo->ReleaseDecoding();
}

// Copies the packed DIB into a DIB section made from the same header, so depth and row order agree
// and the bytes need no conversion. The caller owns the bitmap and frees it with DeleteObject.
HBITMAP CPinoDocModel::CreateFrameBitmap(LONG editedFrame)
{
    const std::unique_ptr<BYTE[]> dib = GetFrameDib(editedFrame);
    if (dib == nullptr)
        return nullptr;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.get());
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr)
        return bitmap;
    // In a packed DIB the pixels follow the header and its colour table, so both sizes are skipped
    // to reach them.
    const size_t colours = static_cast<size_t>(GetDibColorCount(header->biBitCount)) * sizeof(RGBQUAD);
    std::memcpy(bits, dib.get() + header->biSize + colours, DibImageSize(*header));
    return bitmap;
}
