#pragma once
// One timeline of the editor that a title uses as its source, and the
// one-line text ("Dummy: key=value ...") in which the editor hands it over
// and the project and model files keep it. Every CHostContent holds a
// reference on the editor link: the first one opens it, the last one
// closes it and cleans the work folder.

#include "discwright/common/HostRecords.h"
#include "discwright/engine/MpegRecords.h"
#include "platform/base/CString.h"

#include <vector>

class CBlobStream;
class CWriteMovieParam;

struct HostContentInfo {
    CString m_strContentName;
    CString m_strFileName;      // the name (not the path) of the exported MPEG file
    CString m_strAttribute;     // kept and written back unread
    MpegVideoInfo m_video;      // width, height, bit rate, frame durations, aspect
    BOOL m_bNtsc { FALSE };     // 29.97 frames per second
    MpegAudioInfo m_audio;      // stream type, rate, channels, bit rate, layout byte
    LONG m_nFrameCount { 0 };
    LONG m_nInFrame { 0 };
    LONG m_nOutFrame { 0 };     // exclusive for the chapter filter
    HostContentId m_id;
    std::vector<DWORD> m_chapters;        // timeline frames; 0 stands for the in point
    std::vector<CString> m_chapterLabels; // position-aligned with m_chapters
    DWORD m_dwSelection { 0 };  // bit 0 already a title, bit 1 chosen by the user
};

constexpr DWORD HOST_SELECTION_IN_PROJECT = 0x1;
constexpr DWORD HOST_SELECTION_CHOSEN = 0x2;

class CHostContent {
public:
    explicit CHostContent(const CString& record = CString());
    CHostContent(const CHostContent& other);
    CHostContent& operator=(const CHostContent& other);
    ~CHostContent();

    // Resets every field to its default, then reads the text.
    void ParseRecord(const CString& text);
    // Rebuilds the record text from the fields; nothing for a content that
    // is not the editor's.
    void FormatRecord();
    void SetChapters(const std::vector<DWORD>& frames) { m_info.m_chapters = frames; }

    CString m_strRecord;
    BOOL m_bEditorContent { FALSE };
    HostContentInfo m_info;
};

// "HEX:" and four lower-case hex digits per UTF-16 unit; the reverse gives
// back a text it cannot decode unchanged (after "HEX:").
CString EscapeRecordText(const CString& text);
CString UnescapeRecordText(const CString& text);

// The chapters inside the used part [in, out), the in point for a 0, at
// least 15 frames apart; relative to the in point while the link's
// FramesRelative flag is set.
void GetChapterFrames(const CHostContent& content, std::vector<DWORD>& frames);
int GetChapterCount(const CHostContent& content);
// The label of the index-th kept chapter; empty beyond them.
CString GetChapterLabel(const CHostContent& content, int index);

// The requests to the editor. Each is serialised with the others, makes
// sure the link's thread runs and waits for the request slot. Waits are
// bounded (HostLinkTimeouts): a request that gets no answer in time, or
// whose answer needs an editor that is not connected, fails with the last
// error ERROR_TIMEOUT or ERROR_PIPE_NOT_CONNECTED; a bad answer block fails
// with ERROR_INVALID_DATA.

// Takes over the parameters' video bit rate and audio record, then queues
// the export of the content into the work folder. FALSE for a content
// without a usable file name.
BOOL HostExportContent(CHostContent& content, const CWriteMovieParam& parameters);
// Runs (1) or stops (0) the queued exports. With a window, progress and the
// end arrive there as HostExportNotice records with `message`; without one
// the call waits for the end.
BOOL HostRunExports(HWND window, BOOL run, UINT message);
// Command code 0 (set-up starts) or 1 (set-up complete). With `wait` the
// pipe is given up to a second to open.
BOOL HostPostCommand(BOOL wait, DWORD code);
BOOL HostNotifyClose();
BOOL HostGetContentList(std::vector<DWORD>& numbers, int& count, std::vector<CString>& records, CString& heading);
BOOL HostShowTimelineFrame(const CHostContent& content, DWORD frame);
BOOL HostGetTimelineFrame(const CHostContent& content, LONG& frame);
BOOL HostLoadResumeState(CBlobStream& blob);
BOOL HostSaveResumeState(const CBlobStream& blob);
BOOL HostGetProjectInfo(CString& projectPath, CString& userName);
