/*
 * Reads movies with their marks and chapters from a project archive, keeps both lists sorted by
 * frame, and converts between frames of the source and of the edited result. A mark carries no in
 * or out flag: its place in the sorted list decides, even indexes being in points and odd ones out
 * points. An item starts with blank stream facts, ReadIni adds what the project stores, and
 * UpdateFromMovieInfo takes the facts of the opened file and drops what lies beyond its end. The
 * length, time text and encoder settings are then worked out from those facts.
 */
#include "discwright/engine/CMovieItem.h"

#include "discwright/common/TextHelpers.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/CMovieInfo.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/HostContent.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Profile.h"
#include "platform/ui/AppProfile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <string>

namespace {

constexpr UINT IDS_NOT_PROJECT_FILE = 11213;
constexpr UINT IDS_PROJECT_VERSION = 11214;

// The editor's record texts start so (with case); anything else is a path.
constexpr char16_t kEditorRecordPrefix[] = u"Dummy:";

// One second in units of 100 ns.
constexpr LONGLONG kSecond = 10'000'000;

// Inserts before the first entry with a larger frame; refuses a frame that
// is there already.
BOOL InsertSorted(CMarkList& list, std::unique_ptr<CMarkItem> item)
{
    if (!item)
        return FALSE;
    const DWORD frame = item->m_dwFrame;
    // The first entry at or after the frame answers both questions: an equal frame there is a
    // duplicate, and otherwise it is the place to insert.
    const auto at = std::find_if(list.begin(), list.end(),
        [frame](const std::unique_ptr<CMarkItem>& mark) { return mark->m_dwFrame >= frame; });
    // A refused item is destroyed on return, since the list did not take it.
    if (at != list.end() && (*at)->m_dwFrame == frame)
        return FALSE;
    list.insert(at, std::move(item));
    return TRUE;
}

// The end of the stretch that starts at marks[index]: its out point, or the
// movie's end for a last in point.
LONGLONG StretchEnd(const CMarkList& marks, size_t index, DWORD frameCount)
{
    // An out point is the first frame that is no longer kept, just as the frame count is one past
    // the last frame.
    return index + 1 < marks.size() ? marks[index + 1]->m_dwFrame : frameCount;
}

// The subtraction is done in 64 bits, so an in point at 500 in a movie of 0 frames gives -500,
// which becomes 0, instead of wrapping to a huge length.
LONGLONG StretchLength(const CMarkList& marks, size_t index, DWORD frameCount)
{
    // An in point beyond the end (the stream facts not yet taken) keeps nothing.
    return std::max<LONGLONG>(0, StretchEnd(marks, index, frameCount) - marks[index]->m_dwFrame);
}

LONG FrameRateCode(LONG ticks)
{
    struct CRate {
        LONG ticks;
        LONG code;
    };
    // Periods are in ticks of a 90 kHz clock with fractions cut off: 25 frames per second is 3600,
    // 59.94 is 1501.5 and listed as 1501. A period that is not listed gets code 4, the same as
    // 3003.
    static constexpr CRate kRates[] = { { 3753, 1 }, { 3750, 2 }, { 3600, 3 }, { 3003, 4 }, { 3000, 5 },
        { 1800, 6 }, { 1501, 7 }, { 1500, 8 } };
    for (const CRate& rate : kRates)
        if (rate.ticks == ticks)
            return rate.code;
    return 4;
}

} // namespace

// An empty base adds no underscore: "MOVIE0" stays as it is, while base "A" makes it "A_MOVIE0".
CString DwjSectionName(const CString& base, LPCWSTR name)
{
    return base.IsEmpty() ? CString(name) : base + u"_" + name;
}

// One read is not enough, as a stored "0" looks like the first default. The second read then gives
// "0" instead of "1" and proves that the key exists.
bool HasDwjKey(const CIniArchive& archive, LPCWSTR key)
{
    // Only a missing key gives back either default.
    return archive.GetString(key, u"0") != u"0" || archive.GetString(key, u"1") != u"1";
}

// Read from the file's text, since the profile calls name no sections.
long long HighestDwjSectionIndex(const CIniArchive& archive, const CString& prefix)
{
    // The result is -1 when the file cannot be read or no section fits, which ReadMarkSections
    // turns into at most one section to read.
    std::string name;
    std::string wanted;
    if (!archive.GetPath().ToUtf8(name) || !prefix.ToUtf8(wanted))
        return -1;
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Prefix and section names are both lowered, so the comparison ignores the case of ASCII
    // letters.
    wanted = lower(wanted);
    // A regular file only, never waited on; read whole (projects are small).
    const int fd = OpenRegularFileForReading(name.c_str());
    if (fd < 0)
        return -1;
    std::string text;
    char block[65536];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        // A read error ends the loop, and the sections found in the text read so far still count.
        if (got < 0)
            break;
        text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    std::istringstream file(text);
    long long highest = -1;
    std::string line;
    while (std::getline(file, line)) {
        const size_t open = line.find_first_not_of(" \t");
        const size_t close = line.find(']');
        if (open == std::string::npos || line[open] != '[' || close == std::string::npos || close < open)
            continue;
        // With the prefix "MOVIE0_MARK", the line "[Movie0_Mark12]" becomes "movie0_mark12" and
        // leaves the digits "12".
        const std::string section = lower(line.substr(open + 1, close - open - 1));
        // A name no longer than the prefix has no index behind it.
        if (section.size() <= wanted.size() || section.compare(0, wanted.size(), wanted) != 0)
            continue;
        const std::string digits = section.substr(wanted.size());
        // At most ten digits are accepted, so std::stoll cannot overflow and throw. A longer name
        // such as "movie0_mark1_x" fails the digit test.
        if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        highest = std::max(highest, std::stoll(digits));
    }
    return highest;
}

int ReadDwjProjectHeader(CIniArchive& archive)
{
    // The caller's section is remembered and set again before the checks below, so an exception
    // leaves the archive where it was.
    const CString base = archive.GetSection();
    archive.SetSection(DwjSectionName(base, u"VERSION"));
    // Any version text at all marks a format this reader does not know.
    const bool versionText = !archive.GetString(u"VERSION").IsEmpty();
    archive.SetSection(DwjSectionName(base, u"PROJECT"));
    const int major = archive.GetInt(u"MAJORVERSION", -1);
    const int minor = archive.GetInt(u"MINORVERSION", -1);
    const int movies = archive.GetInt(u"MOVIECOUNT", 0);
    archive.SetSection(base);
    if (versionText)
        ThrowPinoException(IDS_PROJECT_VERSION);
    // A missing version key reads as -1, which tells a file that is no project from a project of
    // an unsupported version.
    if (major < 0 || minor < 0)
        ThrowPinoException(IDS_NOT_PROJECT_FILE);
    if (major != 2 && major != 3)
        ThrowPinoException(IDS_PROJECT_VERSION);
    // The archive learns the version after all checks have passed, so a rejected file leaves its
    // version unset by this call.
    archive.SetVersion(major, minor);
    // A negative movie count is treated as none.
    return std::max(movies, 0);
}

CMovieItem::CMovieItem(const CString& path)
    : m_strPath(path)
{
    ResetStreamInfo();
    // The array size includes the closing zero, hence the minus one: six characters are compared.
    // An ordinary path ends here with empty lists.
    if (m_strPath.Left(static_cast<int>(std::size(kEditorRecordPrefix) - 1)) != kEditorRecordPrefix)
        return;
    const CHostContent content(m_strPath);
    std::vector<DWORD> frames;
    GetChapterFrames(content, frames);
    // The frame count is still 0 at this point, so chapters are not checked against the end until
    // UpdateFromMovieInfo runs. A repeated frame is refused and skipped.
    for (const DWORD frame : frames)
        AddChapterAt(frame);
}

void CMovieItem::ReadIni(CIniArchive& archive, int index)
{
    const CString base = archive.GetSection();
    CString name;
    name.Format(u"MOVIE%d", index);
    ReadMovieSection(archive, DwjSectionName(base, name));
    // Back to the caller's section, so that the next index is built on the same base and not on
    // this movie's section.
    archive.SetSection(base);
}

void CMovieItem::ReadMovieSection(CIniArchive& archive, const CString& section)
{
    archive.SetSection(section);
    m_strPath = archive.GetString(u"PATHNAME");
    // A negative value turns into a very large frame, which DropBeyondEnd later pulls back to the
    // last one.
    m_dwCurrentFrame = static_cast<DWORD>(archive.GetInt(u"CURRENTFRAME", 0));
    m_nAudioOffsetFile = archive.GetInt(u"AUDIO_OFFSET_FILE", 0);
    // Both counts are read now, because reading the marks moves the archive to other sections.
    const int marks = archive.GetInt(u"MARKCOUNT", 0);
    const int chapters = archive.GetInt(u"CHAPTERCOUNT", 0);
    ReadMarkSections(archive, section, u"MARK%d", marks, false);
    ReadMarkSections(archive, section, u"CHAPTER%d", chapters, true);
    // The audio and crop keys belong to the movie's own section, which the mark reader has left.
    archive.SetSection(section);
    ReadAudioAndCrop(archive);
}

void CMovieItem::ReadMarkSections(CIniArchive& archive, const CString& section, LPCWSTR format, int count, bool chapters)
{
    // Past the last section there is, every index reads the same defaults:
    // the first of them is read, the rest would be dropped as its repeats.
    CString prefix = DwjSectionName(section, format);
    // Cutting off the "%d" leaves the part all the sections share, such as "MOVIE0_MARK".
    prefix = prefix.Left(prefix.Find(u"%d"));
    const long long highest = HighestDwjSectionIndex(archive, prefix);
    // A count of 1000000 with MARK3 as the highest section becomes 5: indexes 0 to 4, the last one
    // being the first missing section. A negative count stays negative and the loop does not run.
    count = static_cast<int>(std::min<long long>(count, highest + 2));
    for (int index = 0; index < count; ++index) {
        CString name;
        name.Format(format, index);
        // Every counted section is read; a missing one reads its defaults.
        archive.SetSection(DwjSectionName(section, name));
        // ReadIni replaces the unset frame, and a missing section gives frame 0. Such a mark is
        // therefore added at the start of the movie unless one is there already.
        auto mark = std::make_unique<CMarkItem>(this, kMarkFrameUnset);
        mark->ReadIni(archive);
        // A frame that is there already is dropped with its section.
        if (chapters) {
            // Set after ReadIni, so it overrides any MarkAttr value in the section.
            mark->m_nMarkAttr = MARK_ATTR_CHAPTER;
            AddChapter(std::move(mark));
        } else
            AddMark(std::move(mark));
    }
}

void CMovieItem::ReadAudioAndCrop(const CIniArchive& archive)
{
    // The file holds percent and the item a factor: 80 becomes 0.8. A missing key gives exactly
    // 1.0, the value set by ResetStreamInfo, so a fresh item is not flagged as changed.
    const float level = static_cast<float>(archive.GetInt(u"AUDIO_LEVEL", 100) * 0.01);
    if (level != m_fAudioLevel)
        m_bAudioLevelChanged = TRUE;
    m_fAudioLevel = level;

    if (ReadCropKeys(archive, u"CROP_", m_wCropTop, m_wCropBottom, m_wCropLeft, m_wCropRight, m_nCropStretch))
        m_bCropChanged = TRUE;
}

// Path, marks and chapters are left alone, but the audio level, offsets and crop that
// ReadMovieSection fills are cleared too, so a reset has to come before the project is read.
void CMovieItem::ResetStreamInfo()
{
    m_dwCurrentFrame = 0;
    m_dwFrameCount = 0;
    m_nGopLength = 0;
    m_nAnchorDistance = 0;
    m_video = MpegVideoInfo {};
    m_video.aspectX = m_video.aspectY = 0;
    m_audio = MpegAudioInfo {};
    m_llDuration = 0;
    m_nAspectCode = 0;
    m_nEffectiveBitrate = 0;
    m_nSourceKind = kSourceNone;
    m_nStreamType = -1;
    m_nTimecodeType = static_cast<LONG>(CAppProfile::Current().GetProfileInt(u"Profiles", u"TimecodeTypeFrame", 1));
    m_nAudioOffsetFile = 0;
    m_fAudioLevel = 1.0f;
    m_wCropTop = m_wCropBottom = m_wCropLeft = m_wCropRight = 0;
    m_nCropStretch = 0;
    m_bAudioLevelChanged = FALSE;
    m_bCropChanged = FALSE;
}

void CMovieItem::UpdateFromMovieInfo(const CMovieInfo& info)
{
    const CMpegInfo* mpeg = info.m_nSourceKind == kSourceMpeg ? info.m_pMpegInfo.get() : nullptr;
    if (mpeg != nullptr) {
        const bool video = mpeg->m_bOpen && mpeg->m_bHasVideo;
        m_llDuration = info.GetDuration();
        // A file without video counts as 0 frames.
        m_dwFrameCount = video ? mpeg->m_dwFrameCount : 0;
        m_nGopLength = mpeg->m_nGopLength;
        m_nAnchorDistance = mpeg->m_nAnchorDistance;
        m_nStreamType = mpeg->m_nStreamType;
        m_video = mpeg->m_video;
        m_audio = mpeg->m_audio;
        // The aspect code is the high four bits of byte 7 of the sequence
        // header, which the parser keeps in the video description when it
        // stores the header; an editor timeline has no header.
        m_nAspectCode = video && !mpeg->m_host.m_bEditorContent ? static_cast<LONG>(mpeg->m_video.aspectCode) : -1;
        m_nEffectiveBitrate = mpeg->m_nEffectiveBitrate;
        m_nSourceKind = kSourceMpeg;
    } else {
        // The video and audio descriptions keep their earlier values here; the source kind tells
        // that they no longer describe an open file.
        m_llDuration = -1;
        m_dwFrameCount = 0;
        m_nStreamType = -1;
        m_nSourceKind = kSourceNone;
    }
    // Runs after the frame count is set. With a count of 0 it removes every mark and chapter.
    DropBeyondEnd();
}

void CMovieItem::DropBeyondEnd()
{
    // In a movie of 250 frames the last valid frame is 249. The lists are sorted, so drops come
    // off the tail and the pairs before them stay intact. Losing an out point at 250 changes no
    // length, because an in point without a partner runs to the end.
    const auto beyond = [this](const std::unique_ptr<CMarkItem>& mark) { return mark->m_dwFrame >= m_dwFrameCount; };
    std::erase_if(m_marks, beyond);
    std::erase_if(m_chapters, beyond);
    // A movie without frames has no last frame to stand on.
    if (m_dwCurrentFrame >= m_dwFrameCount)
        m_dwCurrentFrame = m_dwFrameCount > 0 ? m_dwFrameCount - 1 : 0;
}

// A mark put between others changes the role of those after it: adding 50 to marks 0 and 100 makes
// 50 the out point and 100 the next in point. Null or a frame already present gives FALSE.
BOOL CMovieItem::AddMark(std::unique_ptr<CMarkItem> mark)
{
    if (mark)
        mark->m_pMovie = this;
    return InsertSorted(m_marks, std::move(mark));
}

BOOL CMovieItem::AddChapter(std::unique_ptr<CMarkItem> chapter)
{
    if (chapter)
        chapter->m_pMovie = this;
    return InsertSorted(m_chapters, std::move(chapter));
}

CMarkItem* CMovieItem::AddMarkAtStart()
{
    auto mark = std::make_unique<CMarkItem>(this, 0);
    // The plain pointer is taken before the move. The list owns the mark from then on, and a
    // refused one is already destroyed, so null is returned instead.
    CMarkItem* added = mark.get();
    return AddMark(std::move(mark)) ? added : nullptr;
}

CMarkItem* CMovieItem::AddChapterAt(DWORD frame)
{
    auto chapter = std::make_unique<CMarkItem>(this, frame);
    chapter->m_nMarkAttr = MARK_ATTR_CHAPTER;
    CMarkItem* added = chapter.get();
    return AddChapter(std::move(chapter)) ? added : nullptr;
}

LONG CMovieItem::GetEditedLength() const
{
    LONGLONG length = 0;
    // Steps from in point to in point. Marks 10, 50 and 100 in a movie of 120 frames keep 40 + 20
    // = 60 frames; no marks give 0.
    for (size_t in = 0; in < m_marks.size(); in += 2)
        length += StretchLength(m_marks, in, m_dwFrameCount);
    return static_cast<LONG>(length);
}

LONG CMovieItem::EditedToSourceFrame(LONG edited) const
{
    LONGLONG accumulated = 0;
    for (size_t in = 0; in < m_marks.size(); in += 2) {
        const LONGLONG length = StretchLength(m_marks, in, m_dwFrameCount);
        // With marks 10, 50 and 100 in 120 frames, edited frame 45 lies past the first 40 kept
        // frames, so it is the sixth frame of the second stretch: 100 + 5 = 105. Frame 60 or a
        // negative one lies in no stretch and gives -1.
        if (edited >= accumulated && edited < accumulated + length)
            return static_cast<LONG>(m_marks[in]->m_dwFrame + (edited - accumulated));
        accumulated += length;
    }
    return -1;
}

LONG CMovieItem::SourceToEditedFrame(DWORD source) const
{
    LONGLONG before = 0;
    DWORD lastIn = 0;
    for (size_t in = 0; in < m_marks.size(); in += 2) {
        const DWORD inFrame = m_marks[in]->m_dwFrame;
        if (inFrame > source)
            break;
        lastIn = inFrame;
        // A stretch that ended at or before the source frame counts in full; the one that holds
        // the frame is added through lastIn. With marks 10, 50 and 100, source frame 105 gives 40
        // + 105 - 100 = 45, the reverse of EditedToSourceFrame.
        if (in + 1 < m_marks.size() && m_marks[in + 1]->m_dwFrame <= source)
            before += m_marks[in + 1]->m_dwFrame - inFrame;
    }
    return static_cast<LONG>(before + source - lastIn);
}

CString CMovieItem::FormatTime(LONGLONG time) const
{
    CString text;
    FormatTimecodeText(time, GetFramePeriod(), text, m_nTimecodeType != 0 ? TRUE : FALSE);
    return text;
}

CString CMovieItem::FormatFrame(DWORD frame) const
{
    const LONGLONG period = GetFramePeriod();
    // 333,666 x 100 ns is 29.97 frames per second rounded; the exact
    // 1001/30000 s keeps long positions from drifting.
    const LONGLONG time = period == 333666 || period == 333667
        ? static_cast<LONGLONG>(frame) * 1001 * kSecond / 30000
        : static_cast<LONGLONG>(frame) * period;
    return FormatTime(time);
}

void CMovieItem::FillEncoderParams(VideoEncodeParams& video, LONG* storageType)
{
    if (storageType != nullptr)
        *storageType = m_nStreamType == MPEG_STREAM_PROGRAM_2 ? 1 : 0;
    video.width = m_video.width;
    video.height = m_video.height;
    video.aspectCode = m_nAspectCode;
    // Without an open MPEG source the rate code is -1, not the fallback code 4.
    video.frameRateCode = m_nSourceKind == kSourceMpeg ? FrameRateCode(m_video.frameTicks) : -1;
    if (m_video.mpegVersion == 1)
        video.vbvBufferSize = 40960;
    else
        video.vbvBufferSize = m_video.level == LIB_LEVEL_LOW ? 59392 : 229376;
    // A stream that states no bitrate gets fixed values for both rates; otherwise its stated rate
    // is the maximum and the effective rate the target.
    if (m_video.bitrate != 0) {
        video.bitrate = m_nEffectiveBitrate;
        video.maxBitrate = m_video.bitrate;
    } else {
        video.bitrate = 1000000;
        video.maxBitrate = 1856000;
    }
    video.maxGopFrames = m_nGopLength;
    video.ipDistance = m_nAnchorDistance;
    video.audio = nullptr;
    video.reserved = 0;

    // The MPEG-2 part is optional: the caller asks for it by supplying the structure with isMpeg2
    // already set to 1.
    Mpeg2VideoParams* mpeg2 = video.mpeg2;
    if (mpeg2 == nullptr || mpeg2->isMpeg2 != 1)
        return;
    // For a source that is not MPEG-2 the structure goes back to its default values, so nothing
    // the caller left in it remains.
    if (m_video.mpegVersion != 2) {
        *mpeg2 = Mpeg2VideoParams {};
        return;
    }
    mpeg2->isMpeg2 = 1;
    const LONG profile = ProfileCodeFromLibrary(m_video.profile);
    const LONG level = LevelCodeFromLibrary(m_video.level);
    // A code of 0 means that the library's value has no counterpart here, and the main profile or
    // level is used.
    mpeg2->profile = profile != 0 ? profile : PROFILE_MAIN;
    mpeg2->level = level != 0 ? level : LEVEL_MAIN;
    // The first value is 1 when the stream gives neither field order, and the second is 1 for top
    // field first; the other two are the same in all three cases.
    switch (m_video.fieldOrder) {
    case FIELD_ORDER_TOP_FIRST:
        mpeg2->encoder = { 0, 1, 1, 0 };
        break;
    case FIELD_ORDER_BOTTOM_FIRST:
        mpeg2->encoder = { 0, 0, 1, 0 };
        break;
    default:
        mpeg2->encoder = { 1, 0, 1, 0 };
        break;
    }
}
