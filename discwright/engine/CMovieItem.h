#pragma once
// One source movie of a title: its file (or an editor timeline's record
// text), the stretches of it that stay in the title (marks in in/out
// pairs), its chapters, crop, audio level and audio offsets, and the facts
// of its stream copied from the movie information. The kept stretches of
// all movies of a title, one after the other, form the title; positions
// there are edited frames.
//
// This is also the home of the edit-list project (".dwj"): an INI file
// with "VERSION" and "PROJECT" sections, one "MOVIE%d" section per movie
// with its "MARK%d" and "CHAPTER%d" sections, and the title's output
// parameters in "OUTPUT" (read by CWriteMovieParam). Every section name
// hangs below the archive's section at the start of the read.

#include "discwright/engine/CMarkItem.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/MpegRecords.h"
#include "platform/base/CString.h"
#include "platform/ui/CObject.h"

#include <memory>
#include <vector>

class CIniArchive;
class CMovieInfo;

using CMarkList = std::vector<std::unique_ptr<CMarkItem>>;

// The "VERSION" and "PROJECT" sections below the archive's section: throws
// CPinoException 11214 for a version text or a major version other than 2
// or 3, 11213 for a missing or negative version; stores the version in the
// archive and gives MOVIECOUNT.
int ReadDwjProjectHeader(CIniArchive& archive);
// base + "_" + name, or name alone below an empty base.
CString DwjSectionName(const CString& base, LPCWSTR name);
// Whether the archive's section holds `key`.
bool HasDwjKey(const CIniArchive& archive, LPCWSTR key);
// The highest n of the archive file's sections named `prefix` followed by
// n (without case); -1 when there is none. Counts in the file may run far
// beyond the sections it holds.
long long HighestDwjSectionIndex(const CIniArchive& archive, const CString& prefix);

class CMovieItem : public CObject, public IOutputParamMovie {
public:
    // An editor timeline's record text brings the timeline's chapters along.
    explicit CMovieItem(const CString& path);
    ~CMovieItem() override = default;
    CMovieItem(const CMovieItem&) = delete;
    CMovieItem& operator=(const CMovieItem&) = delete;

    // Movie `index` of the project, from the section "MOVIE<index>" below
    // the archive's section; the archive's section is put back after.
    void ReadIni(CIniArchive& archive, int index);

    void ResetStreamInfo();
    // Takes the stream facts, then drops the marks and chapters beyond the
    // movie's end and brings the current frame inside it.
    void UpdateFromMovieInfo(const CMovieInfo& info);

    // Both keep the list sorted by frame: a mark or chapter whose frame is
    // present already is refused (FALSE) and deleted.
    BOOL AddMark(std::unique_ptr<CMarkItem> mark);
    BOOL AddChapter(std::unique_ptr<CMarkItem> chapter);
    // The in point at frame 0; null when there is one already.
    CMarkItem* AddMarkAtStart();
    // A new chapter at `frame`; null when there is one already.
    CMarkItem* AddChapterAt(DWORD frame);

    const CMarkList& GetMarks() const { return m_marks; }
    const CMarkList& GetChapters() const { return m_chapters; }

    // Frames kept in the title.
    LONG GetEditedLength() const;
    // -1 for a position beyond the kept frames, and without marks.
    LONG EditedToSourceFrame(LONG edited) const;
    // For a frame inside a kept stretch; without marks the frame itself.
    LONG SourceToEditedFrame(DWORD source) const;

    // 100-ns units.
    LONGLONG GetFramePeriod() const { return m_video.frameDuration; }
    // Frames or hundredths of seconds, as the timecode style says.
    CString FormatTime(LONGLONG time) const;
    CString FormatFrame(DWORD frame) const;

    void FillEncoderParams(VideoEncodeParams& video, LONG* storageType) override;
    MpegAudioInfo GetAudioDescription() const override { return m_audio; }

    float m_fAudioLevel { 1.0f }; // 1.0 = 100 %
    WORD m_wCropTop { 0 };
    WORD m_wCropBottom { 0 };
    WORD m_wCropLeft { 0 };
    WORD m_wCropRight { 0 };
    LONG m_nCropStretch { 0 };
    CString m_strPath;
    DWORD m_dwCurrentFrame { 0 };

    // The stream facts.
    LONGLONG m_llDuration { 0 };  // 100-ns units; -1 when not available
    DWORD m_dwFrameCount { 0 };
    LONG m_nGopLength { 0 };      // N
    LONG m_nAnchorDistance { 0 }; // M
    LONG m_nStreamType { -1 };    // MpegStreamType, -1 for other sources
    MpegVideoInfo m_video {};
    MpegAudioInfo m_audio {};
    LONG m_nAspectCode { 0 };     // of the sequence header; -1 when there is none
    LONG m_nEffectiveBitrate { 0 };
    LONG m_nSourceKind { 2 };     // kSourceMpeg or kSourceNone

    LONG m_nTimecodeType { 1 };   // non-zero: frames; 0: hundredths of seconds
    LONG m_nAudioOffsetFile { 0 };
    // Set by the reader when the file's values differ from the item's.
    BOOL m_bAudioLevelChanged { FALSE };
    BOOL m_bCropChanged { FALSE };

private:
    void ReadMovieSection(CIniArchive& archive, const CString& section);
    void ReadMarkSections(CIniArchive& archive, const CString& section, LPCWSTR format, int count, bool chapters);
    void ReadAudioAndCrop(const CIniArchive& archive);
    void DropBeyondEnd();

    CMarkList m_marks;
    CMarkList m_chapters;
};
