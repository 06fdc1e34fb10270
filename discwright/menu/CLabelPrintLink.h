#pragma once
// The link to the outside label-design program: it is found through the
// registration it leaves in the registry, and started with a parameter file
// that describes the disc.
//
// User-interface thread only.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

class CDvdMenuDocument;

class CLabelPrintLink {
public:
    explicit CLabelPrintLink(CDvdMenuDocument* document);
    ~CLabelPrintLink();
    CLabelPrintLink(const CLabelPrintLink&) = delete;
    CLabelPrintLink& operator=(const CLabelPrintLink&) = delete;

    // Looks for the program under the current user's registration first and
    // the machine's second; the first whose file exists and whose declared
    // interface version is 100 or more is taken. FALSE leaves no path.
    BOOL FindLabelProgram();

    // Describes the document's disc in a new label folder: Param.xml and a
    // PNG thumbnail of every title and chapter button. The parameter file's
    // path is kept for Launch. A folder that cannot be made or a document
    // that cannot be written shows message 11319 and keeps no path.
    BOOL WriteParamXml();

    // Starts the program with the last parameter file and gives its process
    // id; 0, starting nothing, when either path is empty or it cannot start.
    DWORD Launch();

    const CString& GetProgramPath() const { return m_strProgramPath; }
    const CString& GetParamFilePath() const { return m_strParamFile; }

private:
    // The page label of page 0 of the title menu (title -1) or of the
    // title's chapter menu; " " when there is none.
    CString GetMenuName(int title) const;
    // A title's (chapter -1) or chapter's name on its menu: with the title
    // menu off and a single title, the title is named by its chapter menu.
    CString GetButtonName(int title, int chapter) const;
    // The text of the first label item of the title or chapter over its
    // menu's pages; " " when there is none.
    CString GetButtonLabel(int title, int chapter) const;
    // Whole seconds of the title (chapter -1) or of the chapter.
    LONG GetLengthSeconds(int title, int chapter) const;
    // What the disc does at its start (0), after a title (1) and after the
    // last title (2): "play", "menu" or "stop".
    CString GetPlayAction(int which) const;
    // The title's encoding facts: video type, aspect, resolution, bit rate
    // (fields 0 to 3), audio type, channels, bit rate (0 to 2). " " without
    // a source or a value.
    CString GetEncodeText(int title, BOOL video, int field) const;
    // The button's body rendered and saved as PNG in the folder; the file's
    // path, or " " when there is no button or it cannot be drawn or saved.
    CString WriteThumbnail(const CString& folder, int title, int chapter) const;
    // The style file's path; " " without a style.
    CString GetStylePath() const;

    CDvdMenuDocument* m_pDocument;
    CString m_strProgramPath;
    CString m_strParamFile;
};

// The tokens of a registered open command: a token ends at a blank outside
// double quotes or at a closing quote; each is trimmed of blanks and of the
// quotes around it, and empty ones are dropped.
void SplitCommandLine(const CString& text, std::vector<CString>& tokens);

// The program's name in its registration: the path's last component (split
// at '/' or '\') without its extension.
CString LabelProgramName(const CString& programPath);

// The values the parameter file describes the disc with.
//
// A bit rate in bit/s: below 1,000,000 "<n>kbps", else "<q/10>.<q%10>Mbps"
// with q the rate in 100 kbit/s; `megabits` always gives the second form.
CString LabelBitRateText(DWORD rate, BOOL megabits);
// An AC-3 audio coding mode and low-frequency flag as the channel text
// ("2/0", "3/2.1", ...); " " for a mode the label does not name.
CString LabelChannelText(BYTE codingMode, BYTE lowFrequency);
// Whole seconds of a duration in 100-ns units.
LONG LabelSeconds(LONGLONG duration);
// The seconds of the frames [start, end) of a title of `totalFrames`
// frames lasting `duration` (100-ns units); 0 for a title without frames.
LONG LabelChapterSeconds(LONGLONG duration, LONGLONG start, LONGLONG end, LONGLONG totalFrames);
// A new folder for one parameter file: the first of "Label/", "Label1/",
// "Label2/", ... in `baseFolder` that is not a folder yet, created with
// its parents. The path is the label program's: native, with "/" for every
// separator, ending in one. Without a base folder it goes to the user's
// documents folder. FALSE when it cannot be made; `folder` then names the
// folder it tried.
BOOL MakeLabelFolder(const CString& baseFolder, CString& folder);

// The version detail of the program's files in `folder` (the program's own
// folder when empty): up to three of "name version" for the program, its
// system extension and the editor's editions, joined by two blanks.
CString BuildVersionDetail(const CString& folder = CString());
// The FileVersion text of the file's version information in its first
// translation; " " for a file without one, empty for a missing file.
CString GetFileVersionText(const CString& path);

// Starts `program` with the one argument `argument` (its own name before
// it), straight from an argument vector; the process id, or 0.
DWORD StartProcess(const CString& program, const CString& argument);
