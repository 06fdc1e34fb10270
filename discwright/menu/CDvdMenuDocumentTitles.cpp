// The document's work on the titles' sources: opening a file as a new
// title's source, the output parameters for DVD-Video, the size estimate
// and fitting the disc, the questions about source files, and following
// the chapters of the editor's contents.

#include "discwright/common/IDvdEncodeParamEditor.h"
#include "discwright/common/IDvdMenuCanvasOwner.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/DvdCompliance.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Only this exact frameTicks value marks a movie as NTSC; other values count as the other TV
// system.
constexpr LONG kNtscFrameTicks = 3003;
// A source above this bitrate is not used as it is, even if its format and picture size fit.
constexpr LONG kMaxCompliantBitrate = 9000000;
// FitBitrateToDisc starts at this rate and only goes down from it.
constexpr LONG kFitStartBitrate = 9800000;
constexpr LONG kVbvBufferBytes = 0x38000;
constexpr int kClosedGopLength = 15;

BOOL IsNtscMovie(const CMovieItem* movie)
{
    // A missing movie counts as NTSC, so a title without movies is treated as NTSC wherever the TV
    // system is asked for.
    return movie == nullptr || movie->m_video.frameTicks == kNtscFrameTicks;
}

CPinoDocModel* TitleSource(const CDvdMenuModel& model, int index)
{
    const CDvdMenuTitleInfo* title = model.GetTitle(index);
    return title != nullptr ? title->GetSourceModel() : nullptr;
}

CHostContent* EditorContent(CPinoDocModel* source)
{
    // Null passes through here and through TitleSource, so the two can be nested: a missing title,
    // a title without source and a source that is a plain file all end as null.
    return source != nullptr && source->IsHostContent() ? source->GetHostContent() : nullptr;
}

// The movie whose stream the output parameters describe.
CMovieItem* BaseMovie(CPinoDocModel& source)
{
    const CWriteMovieParam& parameters = source.GetWriteMovieParam();
    // In mode 2 the movie index of the parameters is not consulted. The result can be null, and
    // callers test for it.
    if (parameters.m_nMode == 2)
        return source.GetFirstMovie();
    return source.GetMovie(parameters.m_nParamMovieIndex);
}

// Lines of the output picture by the frame-rate code: the film rates are
// shown at 29.97 and 50 frames/s is PAL's field rate.
LONG OutputHeight(LONG frameRateCode)
{
    switch (frameRateCode) {
    case 1:
    case 2:
        return 480;
    case 6:
        return 576;
    default:
        // Codes 4, 5 and those above 6 give 480 lines; code 3 and values below 1 give 576.
        return frameRateCode > 3 ? 480 : 576;
    }
}

std::filesystem::path ResolvedPath(const CString& text)
{
    std::string utf8;
    text.ToUtf8(utf8);
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and normalises the rest, so a
    // path that is not on disk still gets a comparable form. If that fails, the text is only
    // tidied lexically.
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(utf8, error), error);
    if (error)
        path = std::filesystem::path(utf8).lexically_normal();
    return path;
}

// `path` is `folder` or lies below it, component by component.
bool PathInFolder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // Comparing components instead of text keeps /media/ab from counting as inside /media/a. A
    // folder equal to the path counts as containing it.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        if (f->empty())
            continue; // the empty name after a trailing separator
        if (p == path.end() || *p != *f)
            return false;
        ++p;
    }
    return true;
}

// Whether a movie's path names this source's content: the same text, or
// two editor records of the same content.
bool SamePathOrContent(const CString& a, const CString& b)
{
    if (a == b)
        return true;
    const CHostContent first(a), second(b);
    // The ids are compared only when both texts parse as editor content, so two different plain
    // file names do not match through their ids.
    return first.m_bEditorContent && second.m_bEditorContent && first.m_info.m_id == second.m_info.m_id;
}

// The position, among `candidates` from `from` on, closest to `target`
// (the first of equals), leaving `reserve` candidates after it.
size_t ClosestFrame(const std::vector<DWORD>& candidates, size_t from, size_t reserve, DWORD target)
{
    size_t best = from;
    // With candidates 10, 20 and 30, `from` 0, `reserve` 1 and target 28, only 10 and 20 are
    // looked at and 20 wins, which leaves 30 for the target that follows.
    for (size_t i = from; i + reserve < candidates.size(); ++i) {
        const auto distance = [target](DWORD frame) { return std::llabs(static_cast<long long>(frame) - target); };
        if (distance(candidates[i]) < distance(candidates[best]))
            best = i;
    }
    return best;
}

// A label that still shows its automatic text takes `text` as both.
bool FollowAutoText(CDvdMenuItem* item, const CString& text, bool needsAutoText)
{
    // Text that differs from the automatic text was changed by hand and stays. Only text items
    // qualify.
    if (item == nullptr || item->GetKind() != MENU_ITEM_TEXT || item->GetText() != item->GetAutoText())
        return false;
    // `needsAutoText` keeps a label that was left empty from being filled. Text that already
    // matches is not reported as a change.
    if ((needsAutoText && item->GetAutoText().IsEmpty()) || item->GetText() == text)
        return false;
    item->SetText(text);
    // Both texts are set together; if the automatic text stayed behind, the label would look
    // edited and would no longer follow.
    item->SetAutoText(text);
    return true;
}

// The text label of button `index` on a set of pages: the free item of a
// thumbnail style's button, or the button itself.
template <typename Find>
CDvdMenuItem* ButtonLabel(Find find, int index)
{
    for (int role : { MENU_ROLE_FREE, MENU_ROLE_BUTTON })
        if (CDvdMenuItem* item = find(index, role); item != nullptr && item->GetKind() == MENU_ITEM_TEXT)
            return item;
    return nullptr;
}

void MarkThumbnail(CDvdMenuItem& item)
{
    item.GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty();
    item.GetCachedImage(MENU_IMAGE_BODY).SetDirty();
}

} // namespace

// Creates the source and hands it to the caller; the title itself is not added to the model here.
std::unique_ptr<CPinoDocModel> CDvdMenuDocument::AddTitleFromFile(const CString& path)
{
    std::unique_ptr<CPinoDocModel> source = CDvdMenuModel::CreateSourceModel(path);
    // Editor content leaves before the TV system check and the preparation, so neither applies to
    // it.
    if (CHostContent(path).m_bEditorContent)
        return source;
    if (m_model.GetTitleCount() > 0) {
        const CPinoDocModel* first = TitleSource(m_model, 0);
        const BOOL firstNtsc = IsNtscMovie(first != nullptr ? first->GetFirstMovie() : nullptr);
        // The titles on one disc have to share a TV system. The first title decides it, and the
        // first movie stands for the whole source.
        if (firstNtsc != IsNtscMovie(source->GetFirstMovie()))
            throw new CPinoException(IDS_TV_SYSTEM_DIFFERS);
    }
    PrepareEncodeParams(source.get(), TRUE, TRUE);
    return source;
}

// Fills the output parameters for DVD-Video. The answer tells whether the source meets the limits,
// not whether it will be used as it is: a compliant source with `asIs` FALSE answers TRUE and is
// still set to re-encode. A source without movies counts as compliant.
BOOL CDvdMenuDocument::PrepareEncodeParams(CPinoDocModel* source, BOOL asIs, BOOL takeAudio)
{
    if (source == nullptr)
        return FALSE;
    CMovieItem* movie = source->GetFirstMovie();
    BOOL compliant = TRUE;
    BOOL wide = FALSE;
    if (movie != nullptr) {
        const MpegVideoInfo& video = movie->m_video;
        compliant = video.mpegVersion == 2 && video.width == 720 && (video.height == 480 || video.height == 576)
            && video.bitrate <= kMaxCompliantBitrate;
        wide = video.aspectX == 16 && video.aspectY == 9;
    }
    const BOOL useAsIs = asIs && compliant;

    CWriteMovieParam& parameters = source->GetWriteMovieParam();
    // Mode 0 uses the source's stream as it is and mode 1 re-encodes it.
    parameters.m_nMode = useAsIs ? 0 : 1;
    parameters.m_bManualSetting = parameters.m_nMode == 1 ? 1 : 0;
    parameters.m_bOriginalSize = 1;
    parameters.m_nParamMovieIndex = 0;

    VideoEncodeParams& record = parameters.m_video;
    if (movie != nullptr) {
        // FillEncoderParams writes the record from the movie, so the former rates are kept aside.
        // When re-encoding, those that are not 0 are put back, and a bitrate chosen earlier
        // survives another preparation.
        const VideoEncodeParams former = record;
        record.mpeg2 = &parameters.m_mpeg2;
        movie->FillEncoderParams(record, nullptr);
        if (parameters.m_nMode == 1) {
            if (former.bitrate != 0)
                record.bitrate = former.bitrate;
            if (former.maxBitrate != 0)
                record.maxBitrate = former.maxBitrate;
            if (former.rate8 != 0)
                record.rate8 = former.rate8;
        }
    }
    // Set again after the fill, and also when there is no movie, so that the record points at this
    // title's own MPEG-2 block.
    record.mpeg2 = &parameters.m_mpeg2;
    parameters.m_nStorageType = 0;
    Mpeg2VideoParams& mpeg2 = parameters.m_mpeg2;
    mpeg2.profile = PROFILE_MAIN;
    mpeg2.level = LEVEL_MAIN;
    if (mpeg2.isMpeg2 != 1) {
        mpeg2.encoder = { 0, 1, 1, -1 };
        mpeg2.isMpeg2 = 1;
    }
    record.vbvBufferSize = kVbvBufferBytes;
    // These are the MPEG-2 aspect ratio codes: 3 is 16:9 and 2 is 4:3.
    record.aspectCode = wide ? 3 : 2;

    parameters.m_bAudioReencode = takeAudio ? 0 : 1;
    parameters.m_bAudioManualSetting = parameters.m_bAudioReencode;
    // The movie's audio description is taken over when the audio is kept, or when no format was
    // set yet; otherwise the existing audio settings stay.
    if (movie != nullptr && (parameters.m_audio.format == AUDIO_NONE || takeAudio))
        SetEncodeParamFields(parameters, movie->GetAudioDescription());
    AudioEncodeParams& audio = parameters.m_audio;
    // The channel mode is numbered differently per format: for AC-3, 2 is stereo and 0 stands for
    // a single channel; for the others, 0 is stereo and 3 is mono.
    if (audio.format == AUDIO_AC3)
        audio.channelMode = audio.channels > 1 ? 2 : 0;
    else
        audio.channelMode = audio.channels == 1 ? 3 : 0;

    record.flags &= ~VIDEO_FLAG_CLOSED_GOP;
    record.width = 720;
    // Needs the frame-rate code that the fill above put in the record, so it has to come after it.
    record.height = OutputHeight(record.frameRateCode);
    record.ipDistance = 3;
    record.maxGopFrames = kClosedGopLength;
    return compliant;
}

// FALSE means that no editor is set, there is no source, or the editor answered FALSE; the source
// is then not marked as modified.
BOOL CDvdMenuDocument::EditEncodeParameters(CPinoDocModel* source, HWND parent)
{
    if (m_pEncodeEditor == nullptr || source == nullptr)
        return FALSE;
    if (!m_pEncodeEditor->EditEncodeParameters(source, parent))
        return FALSE;
    // The title's output now differs from its source's: the project keeps
    // the record with the title (HASOUTPUT), or a saved project would lose
    // the user's choices.
    source->SetModified(TRUE);
    return TRUE;
}

// Adds up the titles' streams only. `totalDuration` may be null.
LONGLONG CDvdMenuDocument::EstimateOutputSize(LONGLONG* totalDuration)
{
    LONGLONG total = 0;
    LONGLONG size = 0;
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CPinoDocModel* source = TitleSource(m_model, i);
        if (source == nullptr)
            continue;
        const LONGLONG duration = source->GetTotalDuration();
        total += duration;
        CWriteMovieParam& parameters = source->GetWriteMovieParam();
        LONG bitrate = parameters.m_video.bitrate;
        // The record's bitrate counts only when the title is re-encoded and a rate is set;
        // otherwise the stream keeps the rate of its base movie.
        if (parameters.m_nMode != 1 || bitrate == 0) {
            const CMovieItem* base = BaseMovie(*source);
            bitrate = base != nullptr ? base->m_video.bitrate : 0;
        }
        AudioEncodeParams audio {};
        source->GetOutputAudioInfo(audio, &parameters);
        const DWORD muxRate = CalcDvdMuxRate(static_cast<DWORD>(std::max<LONG>(bitrate, 0)), audio,
            parameters.m_bConvertLpcm);
        // Durations are in units of 100 ns and the mux rate is in bits per second. One minute is
        // 600,000,000 units, so at 8,000,000 bits per second it takes 60,000,000 bytes.
        size += static_cast<LONGLONG>(static_cast<double>(duration) * (muxRate / 8.0) * 1e-7);
    }
    if (totalDuration != nullptr)
        *totalDuration = total;
    return size;
}

// Gives the titles a new video bitrate, either `bitrate` itself or, when that is 0, their present
// rate times `factor`. A factor other than 0 also reaches titles that are not set to automatic
// encoding. The answer tells whether a title's bitrate ended up different.
BOOL CDvdMenuDocument::SetEncodeBitrate(double factor, LONG bitrate)
{
    BOOL changed = FALSE;
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CPinoDocModel* source = TitleSource(m_model, i);
        if (source == nullptr)
            continue;
        CWriteMovieParam& parameters = source->GetWriteMovieParam();
        // Against the bitrate the title had when called: the preparation
        // below starts again from the source's own.
        const struct CChangeCheck {
            const LONG& now;
            const LONG entry;
            BOOL& changed;
            ~CChangeCheck() { changed = changed || now != entry; }
        } check { parameters.m_video.bitrate, parameters.m_video.bitrate, changed };
        const bool manualReencode = parameters.m_nMode == 1 && parameters.m_bManualSetting != 0;
        CMovieItem* base = BaseMovie(*source);
        // Without a base movie there is no stream to start from, so only a title already set to
        // re-encode by hand goes on.
        if (base == nullptr && !manualReencode)
            continue;
        const BOOL autoVideo = m_model.m_bAutoEncode || parameters.m_nVideoAutoEncode;
        const BOOL autoAudio = m_model.m_bAutoEncode || parameters.m_nAudioAutoEncode;
        // A plain bitrate, as FitBitrateToDisc passes it, forces nothing by itself.
        bool forced = factor != 0.0;
        CHostContent* content = EditorContent(source);
        if (content == nullptr) {
            // An automatic title whose source breaks the limits has to be re-encoded. A compliant
            // one stays in mode 0, and without a factor its rate is left alone.
            if (!PrepareEncodeParams(source, autoVideo, autoAudio) && autoVideo)
                forced = true;
            if (!forced)
                continue;
        }
        VideoEncodeParams& video = parameters.m_video;
        if (autoVideo || forced) {
            parameters.m_nMode = 1;
            parameters.m_bManualSetting = 1;
            if (content != nullptr)
                parameters.m_mpeg2.isMpeg2 = 1;
            LONG target = bitrate;
            if (target == 0) {
                // Scaled rates are cut down to whole thousands: 5,000,500 times 0.9 is 4,500,450
                // and becomes 4,500,000.
                const auto scaled = static_cast<LONGLONG>(std::llround(video.bitrate * factor));
                target = static_cast<LONG>(scaled / 1000 * 1000);
            }
            target = std::max(target, kMinEncodeBitrate);
            // A factor that leaves the rate where it was also leaves the maximum and the lowest
            // rate alone; a given bitrate sets them again even when it is equal.
            if (!(target == video.bitrate && factor != 0.0)) {
                video.bitrate = target;
                // The room for video depends on the audio, so the audio parameters have to be
                // settled by the preparation before this.
                video.maxBitrate = CalcDvdMaxVideoBitrate(0, 0, parameters.m_audio, parameters.m_bConvertLpcm);
                video.rate8 = kMinEncodeBitrate;
                // The upper bound is raised to the minimum where needed, because std::clamp
                // requires that its bounds are not reversed.
                video.bitrate = std::clamp(video.bitrate, kMinEncodeBitrate, std::max(video.maxBitrate, kMinEncodeBitrate));
                if (autoVideo) {
                    // Automatic encoding has a ceiling of its own, applied after the limit that
                    // the audio leaves.
                    video.bitrate = std::min(video.bitrate, kMaxAutoEncodeBitrate);
                    video.maxBitrate = std::min(video.maxBitrate, kMaxAutoEncodeBitrate);
                }
            }
        }
        if (content != nullptr) {
            // Editor content goes back to mode 0: its new rate travels in the content's record
            // instead of in a re-encode of this title.
            parameters.m_nMode = 0;
            content->m_info.m_video.bitrate = video.bitrate;
            // The record has to be rebuilt after the rate is set and before it is copied to the
            // source below, or the source would keep the old rate.
            content->FormatRecord();
            video.aspectCode = content->m_info.m_video.aspectX == 16 ? 3 : 2;
            // EstimateOutputSize reads the base movie's rate in mode 0, so without this
            // FitBitrateToDisc would not see the estimate of editor titles shrink.
            if (base != nullptr)
                base->m_video.bitrate = video.bitrate;
            source->m_strHostRecord = content->m_strRecord;
        }
    }
    return changed;
}

// Lowers the rate step by step until the estimate fits. The rate tried last stays set in the
// titles, and the answer is TRUE even when the lowest rate is still too large.
BOOL CDvdMenuDocument::FitBitrateToDisc(LONGLONG capacity)
{
    // Three percent of the disc are kept free: of 4,700,000,000 bytes, 4,559,000,000 may be used.
    const LONGLONG limit = capacity * 97 / 100;
    LONG rate = kFitStartBitrate;
    for (;;) {
        // Each round takes off one percent and cuts to whole thousands: 9,800,000, then 9,702,000,
        // then 9,604,000. The lower bound also ends the loop, so it stops even if nothing fits.
        rate = std::max(rate / 1000 * 1000, kMinEncodeBitrate);
        SetEncodeBitrate(0.0, rate);
        if (EstimateOutputSize() < limit || rate == kMinEncodeBitrate)
            break;
        rate = static_cast<LONG>(static_cast<LONGLONG>(rate) * 99 / 100);
    }
    return TRUE;
}

// Sets only the audio parameters, and only for titles whose audio is automatic, by the model's
// setting or their own.
BOOL CDvdMenuDocument::ResetEncodeParams()
{
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CPinoDocModel* source = TitleSource(m_model, i);
        if (source == nullptr)
            continue;
        CWriteMovieParam& parameters = source->GetWriteMovieParam();
        if (!m_model.m_bAutoEncode && !parameters.m_nAudioAutoEncode)
            continue;
        parameters.m_bAudioReencode = 1;
        parameters.m_bAudioManualSetting = 1;
        const bool ntsc = IsNtscMovie(source->GetFirstMovie());
        AudioEncodeParams& audio = parameters.m_audio;
        // NTSC titles get AC-3 and the others MPEG audio layer 2, both as 48 kHz stereo at 256,000
        // bits per second. The channel modes follow the numbering used in PrepareEncodeParams.
        audio.format = ntsc ? AUDIO_AC3 : AUDIO_MPEG;
        audio.samplingRate = 48000;
        audio.channels = 2;
        audio.bitrate = 256000;
        audio.layer = ntsc ? 4 : 2;
        audio.protection = audio.copyright = audio.original = audio.emphasis = audio.privateBit = 0;
        audio.channelMode = ntsc ? 2 : 0;
        audio.bitsPerSample = 16;
        audio.channelLayout = ntsc ? 2 : 0;
        audio.option6 = 0;
    }
    return TRUE;
}

// Lists the movies in title order without merging: a file used by two titles appears twice. For
// editor content the entry need not be a file name.
BOOL CDvdMenuDocument::GetSourceFiles(std::vector<CString>& files) const
{
    files.clear();
    for (int i = 0; i < m_model.GetTitleCount(); ++i)
        if (const CPinoDocModel* source = TitleSource(m_model, i))
            for (const auto& movie : source->GetMovieList())
                files.push_back(movie->m_strPath);
    return TRUE;
}

BOOL CDvdMenuDocument::IsSourceInFolder(const CString& folder) const
{
    if (folder.IsEmpty())
        return FALSE;
    const std::filesystem::path resolvedFolder = ResolvedPath(folder);
    const auto inFolder = [&resolvedFolder](const CString& path) {
        return !path.IsEmpty() && PathInFolder(ResolvedPath(path), resolvedFolder);
    };
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CPinoDocModel* source = TitleSource(m_model, i);
        // Editor titles are passed over, since what they name is content of the editor and not a
        // file in a folder.
        if (source == nullptr || source->IsHostContent())
            continue;
        // The project file counts as well as the movies: either one inside the folder is enough.
        if (inFolder(source->GetProjectPath()))
            return TRUE;
        for (const auto& movie : source->GetMovieList())
            if (inFolder(movie->m_strPath))
                return TRUE;
    }
    return FALSE;
}

// Only the first title that uses the movie is reloaded; the loop ends there.
BOOL CDvdMenuDocument::ReloadChaptersForMovie(CString newPath, CString moviePath)
{
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CPinoDocModel* source = TitleSource(m_model, i);
        if (source == nullptr)
            continue;
        const CMovieList& movies = source->GetMovieList();
        if (std::none_of(movies.begin(), movies.end(),
                [&moviePath](const auto& movie) { return SamePathOrContent(movie->m_strPath, moviePath); }))
            continue;
        // The source's own chapters are those of the record it keeps.
        if (CHostContent* content = EditorContent(source)) {
            // The kept record has to be current before the reload, so it is rebuilt from the
            // content and stored first.
            content->FormatRecord();
            source->m_strHostRecord = content->m_strRecord;
        }
        source->ReloadSource(newPath);
        break;
    }
    return TRUE;
}

BOOL CDvdMenuDocument::RefreshTitleNames()
{
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CPinoDocModel* source = TitleSource(m_model, i);
        // Copies the content's record as it stands; unlike ReloadChaptersForMovie, this neither
        // rebuilds it nor reloads the source.
        if (CHostContent* content = EditorContent(source))
            source->m_strHostRecord = content->m_strRecord;
    }
    return TRUE;
}

// The duration is that of the first title's first movie, not the sum over its movies. Either
// pointer may be null.
BOOL CDvdMenuDocument::GetFirstTitleDuration(LONGLONG* length, LONG* timecodeMode) const
{
    const CPinoDocModel* source = TitleSource(m_model, 0);
    const CMovieItem* movie = source != nullptr ? source->GetFirstMovie() : nullptr;
    if (movie == nullptr)
        return FALSE;
    if (length != nullptr)
        *length = movie->m_llDuration;
    if (timecodeMode != nullptr)
        *timecodeMode = movie->m_nTimecodeType;
    return TRUE;
}

// Applies one chapter change to the titles that show this content. An `oldFrame` of -1 adds a
// chapter at `newFrame`, a `newFrame` of -1 removes the one at `oldFrame`, and two real frames
// move it.
BOOL CDvdMenuDocument::ChangeChapterFrame(const HostContentId& id, LONG oldFrame, LONG newFrame)
{
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CDvdMenuTitleInfo* title = m_model.GetTitle(i);
        CHostContent* content = EditorContent(title->GetSourceModel());
        if (content == nullptr || !(content->m_info.m_id == id))
            continue;
        std::vector<DWORD> frames;
        GetChapterFrames(*content, frames);
        if (oldFrame == -1) {
            // The position in the content's frame list is also used as the title's chapter index,
            // so both lists have to run in step. The search needs ascending frames; a frame equal
            // to an existing one goes in after it.
            const auto at = std::upper_bound(frames.begin(), frames.end(), static_cast<DWORD>(newFrame));
            const int position = static_cast<int>(at - frames.begin());
            frames.insert(at, static_cast<DWORD>(newFrame));
            title->InsertChapter(position, static_cast<DWORD>(newFrame));
        } else {
            const auto at = std::find(frames.begin(), frames.end(), static_cast<DWORD>(oldFrame));
            const int position = static_cast<int>(at - frames.begin());
            // A chapter the list dropped, or one the title does not have.
            if (at == frames.end() || position >= title->GetChapterCount())
                continue;
            if (newFrame == -1) {
                frames.erase(at);
                title->RemoveChapter(position);
            } else {
                *at = static_cast<DWORD>(newFrame);
                title->GetChapter(position)->m_dwFrame = static_cast<DWORD>(newFrame);
                // Writing the chapter's field directly does not mark anything, so the model is
                // marked here.
                m_model.SetModified();
            }
        }
        // Stored at once, since the next call reads the list back from the content;
        // MergeChapterLists makes several calls in a row and relies on it.
        content->SetChapters(frames);
    }
    return TRUE;
}

// Turns the old chapter list into the new one by moves, insertions and removals, so that chapters
// keep their place in the title where possible. Both lists have to be ascending. Frames found in
// both act as fixed points, and what lies between two of them is merged as a group.
void CDvdMenuDocument::MergeChapterLists(const HostContentId& id, const std::vector<DWORD>& oldFrames,
    const std::vector<DWORD>& newFrames)
{
    const auto change = [this, &id](DWORD from, LONG to) { ChangeChapterFrame(id, static_cast<LONG>(from), to); };
    // Each frame of the shorter side in order takes the closest frame of
    // the longer side; `pair` moves that chapter, `rest` handles the frames
    // of the longer side left over.
    const auto pairClosest = [](const std::vector<DWORD>& fewer, std::vector<DWORD> more, auto pair, auto rest) {
        size_t from = 0;
        for (size_t k = 0; k < fewer.size(); ++k) {
            // Holding back one candidate for each frame still to come ensures that none of them
            // runs out of partners.
            const size_t pick = ClosestFrame(more, from, fewer.size() - k - 1, fewer[k]);
            pair(fewer[k], more[pick]);
            more.erase(more.begin() + static_cast<std::ptrdiff_t>(pick));
            // After the erase this position holds the following frame, so later pairs stay behind
            // this one and the order of the chapters is kept.
            from = pick;
        }
        for (DWORD frame : more)
            rest(frame);
    };
    const auto mergeGroup = [&](const std::vector<DWORD>& olds, const std::vector<DWORD>& news) {
        // Groups of equal size are paired in order, whatever the distances. Two empty groups, as
        // between neighbouring common frames, do nothing.
        if (olds.size() == news.size()) {
            for (size_t k = 0; k < olds.size(); ++k)
                change(olds[k], static_cast<LONG>(news[k]));
        } else if (olds.size() < news.size()) {
            // Old 100 against new 90 and 105: the chapter moves to 105, which is closer, and 90 is
            // inserted as a new one.
            pairClosest(olds, news, [&](DWORD old, DWORD now) { change(old, static_cast<LONG>(now)); },
                [this, &id](DWORD now) { ChangeChapterFrame(id, -1, static_cast<LONG>(now)); });
        } else {
            // The roles are swapped here: each new frame takes the closest old chapter, and the
            // old ones left over are removed.
            pairClosest(news, olds, [&](DWORD now, DWORD old) { change(old, static_cast<LONG>(now)); },
                [&](DWORD old) { change(old, -1); });
        }
    };

    size_t o = 0, n = 0;
    std::vector<DWORD> olds, news;
    // Walks both lists as in a merge. For old 0, 100, 200 and new 0, 110, 200, the 0 closes an
    // empty group, 100 and 110 are collected, and 200 closes that group, which moves 100 to 110.
    while (o < oldFrames.size() || n < newFrames.size()) {
        if (o < oldFrames.size() && n < newFrames.size() && oldFrames[o] == newFrames[n]) {
            mergeGroup(olds, news);
            olds.clear();
            news.clear();
            ++o;
            ++n;
        } else if (n >= newFrames.size() || (o < oldFrames.size() && oldFrames[o] < newFrames[n])) {
            olds.push_back(oldFrames[o++]);
        } else {
            news.push_back(newFrames[n++]);
        }
    }
    // Frames after the last common one have no fixed point to close their group, so it is merged
    // here.
    mergeGroup(olds, news);
}

// With `start` FALSE this only asks whether a title comes from the editor; the answer does not
// tell how an export went.
BOOL CDvdMenuDocument::RequestTimelineExports(BOOL start)
{
    BOOL any = FALSE;
    for (int i = 0; i < m_model.GetTitleCount(); ++i) {
        CPinoDocModel* source = TitleSource(m_model, i);
        CHostContent* content = EditorContent(source);
        if (content == nullptr)
            continue;
        any = TRUE;
        if (start)
            HostExportContent(*content, source->GetWriteMovieParam());
    }
    return any;
}

CString CDvdMenuDocument::GetProjectTitle() const
{
    const CString& path = m_model.m_strPath;
    if (path.IsEmpty()) {
        CString untitled;
        untitled.LoadString(IDS_UNTITLED_PROJECT);
        return untitled;
    }
    // Both kinds of separator are accepted. Without one the result is -1, and the whole path is
    // taken as the name.
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    return path.Mid(slash + 1);
}

// Loads the project from the snapshot and, if asked and the link is up, brings its editor titles
// in line with the editor's contents. TRUE without a link means that only the loading was done.
// `changed` may be null and may already be TRUE when a later step fails.
BOOL CDvdMenuDocument::SyncWithHostContents(CBlobStream* snapshot, BOOL synchronise, BOOL redraw, BOOL* changed)
{
    if (changed != nullptr)
        *changed = FALSE;
    std::vector<int> failed;
    try {
        if (!m_model.LoadFromBlob(snapshot, redraw, &failed))
            return FALSE;
    } catch (CPinoException* e) {
        e->Delete();
        return FALSE;
    }
    if (!failed.empty()) {
        // Sorting through the reverse iterators gives descending order, so a removal does not
        // shift the indices still to come: for 1 and 3, title 3 goes first.
        std::sort(failed.rbegin(), failed.rend());
        for (int index : failed)
            m_model.RemoveTitle(index);
        m_model.SetModified();
        if (changed != nullptr)
            *changed = TRUE;
    }
    if (!synchronise || !IsHostLinkConnected())
        return TRUE;

    std::vector<DWORD> numbers;
    std::vector<CString> records;
    int count = 0;
    CString heading;
    if (!HostGetContentList(numbers, count, records, heading))
        return FALSE;
    std::vector<CHostContent> contents;
    contents.reserve(records.size());
    for (const CString& record : records)
        contents.emplace_back(record);

    bool followed = false;
    // Runs backwards because titles are removed on the way, which moves the ones behind them.
    for (int i = m_model.GetTitleCount() - 1; i >= 0; --i) {
        const CHostContent* content = EditorContent(TitleSource(m_model, i));
        if (content == nullptr)
            continue;
        const auto match = std::find_if(contents.begin(), contents.end(),
            [content](const CHostContent& c) { return c.m_bEditorContent && c.m_info.m_id == content->m_info.m_id; });
        // Content that the editor no longer lists takes its title with it.
        if (match == contents.end()) {
            m_model.RemoveTitle(i);
            followed = true;
            continue;
        }
        // The |= is needed here and below: with a short-circuit || the first change would keep the
        // later updates from running.
        followed |= FollowHostContent(i, *match);
    }

    for (int p = 0; p < m_model.GetTitleMenuPageCount(); ++p)
        if (const CDvdMenuPage* page = m_model.GetPage(-1, p))
            followed |= FollowAutoText(page->GetPageLabelItem(), heading, true);
    // Two titles turn the title menu on, but falling below two does not turn it off. This comes
    // after the removals, so the count is final.
    m_model.SetTitleMenuEnabled(m_model.m_bEnableTitleMenu || m_model.GetTitleCount() >= 2);
    m_model.SetChapterMenuEnabled(m_model.m_bEnableChapterMenu);
    if (m_pOwner != nullptr) {
        m_pOwner->NotifyChange(MENU_CHANGE_TITLES, 0);
        m_pOwner->NotifyChange(MENU_CHANGE_TITLE_MENUS, 0);
    }
    // Thumbnails of the current page are redrawn even if nothing was followed, since equal records
    // do not prove that the pictures in the editor are the same.
    for (int i = 0; i < GetItemCount(); ++i)
        if (CDvdMenuItem* item = GetItem(i); item != nullptr && item->GetKind() == MENU_ITEM_PICTURE)
            MarkThumbnail(*item);
    if (followed)
        m_model.SetModified();
    if (changed != nullptr && followed)
        *changed = TRUE;
    return TRUE;
}

// Brings one title up to date with the editor's present record of its content and tells whether
// something changed. Chapters come first, then the labels that depend on them, then the stored
// record.
bool CDvdMenuDocument::FollowHostContent(int index, const CHostContent& current)
{
    CDvdMenuTitleInfo* title = m_model.GetTitle(index);
    CPinoDocModel* source = title->GetSourceModel();
    CHostContent* content = EditorContent(source);
    bool followed = false;

    std::vector<DWORD> oldFrames, newFrames;
    GetChapterFrames(*content, oldFrames);
    GetChapterFrames(current, newFrames);
    if (oldFrames != newFrames) {
        // The changes go to the titles with this content id, so a second title with the same
        // content may already be up to date when its turn comes.
        MergeChapterLists(content->m_info.m_id, oldFrames, newFrames);
        followed = true;
    }

    const CString name = current.m_info.m_strContentName;
    const auto titleItem = [this](int i, int role) { return m_model.FindTitleMenuItem(i, role); };
    followed |= FollowAutoText(ButtonLabel(titleItem, index + MENU_INDEX_FIRST), name, true);
    const auto chapterItem = [title](int i, int role) { return title->FindChapterMenuItem(i, role); };
    for (int c = 0; c < title->GetChapterCount(); ++c) {
        // Labels are looked up by chapter index, so the chapter lists must have been merged before
        // this. Without a label from the editor, the chapter's own label text is used.
        CString label = GetChapterLabel(current, c);
        if (label.IsEmpty())
            label = title->GetChapter(c)->GetLabelText();
        // Unlike the title name, a chapter label may also be filled when it was empty.
        followed |= FollowAutoText(ButtonLabel(chapterItem, c + MENU_INDEX_FIRST), label, false);
    }
    for (int p = 0; p < title->GetChapterMenuPageCount(); ++p)
        if (const CDvdMenuPage* page = title->GetChapterMenuPage(p))
            followed |= FollowAutoText(page->GetPageLabelItem(), name, true);

    // The title keeps what it knows of its own streams but the picture's shape.
    CHostContent updated(current);
    // Keeping the title's own video data preserves the bitrate that SetEncodeBitrate stored there;
    // only the aspect ratio follows the editor.
    updated.m_info.m_video = content->m_info.m_video;
    updated.m_info.m_video.aspectX = current.m_info.m_video.aspectX;
    updated.m_info.m_video.aspectY = current.m_info.m_video.aspectY;
    updated.m_info.m_audio = content->m_info.m_audio;
    updated.FormatRecord();
    // Compared after formatting, so that differences in fields kept from the title do not count as
    // changes.
    if (updated.m_strRecord != content->m_strRecord)
        followed = true;
    const CString record = updated.m_strRecord;
    *content = updated;
    source->m_strHostRecord = record;
    // The record is stored even for a source without movies, but only one that has a movie is
    // reloaded.
    if (source->GetFirstMovie() != nullptr)
        source->ReloadSource(record);
    return followed;
}

// Marks the thumbnails that show this frame of the content, on all the pages that MovePage
// reaches.
BOOL CDvdMenuDocument::RefreshContentThumbnails(const HostContentId& id, DWORD frame)
{
    // GetItem works on the current page, so the loop really moves through the pages; the position
    // is kept here and put back at the end.
    const int title = m_nCurrentTitle;
    const int page = m_nCurrentPage;
    for (int p = 0; MovePage(p, FALSE, TRUE, FALSE); ++p) {
        for (int i = 0; i < GetItemCount(); ++i) {
            CDvdMenuItem* item = GetItem(i);
            if (item == nullptr || item->GetKind() != MENU_ITEM_PICTURE)
                continue;
            // On the title menu, where the current title is -1, the item's own index names the
            // title; on a chapter page all pictures belong to the current title.
            const int titleIndex = m_nCurrentTitle == -1 ? item->GetIndex() - MENU_INDEX_FIRST : m_nCurrentTitle;
            const CHostContent* content = EditorContent(TitleSource(m_model, titleIndex));
            if (content == nullptr || !(content->m_info.m_id == id)
                || item->GetThumbnailFrame() != static_cast<LONG>(frame))
                continue;
            MarkThumbnail(*item);
        }
    }
    m_nCurrentTitle = title;
    m_nCurrentPage = page;
    return TRUE;
}
