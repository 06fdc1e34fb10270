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

    // Starts the program with the last parameter file and gives its process
    // id; 0, starting nothing, when either path is empty or it cannot start.
    DWORD Launch();

    const CString& GetProgramPath() const { return m_strProgramPath; }
    const CString& GetParamFilePath() const { return m_strParamFile; }

private:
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
// A new folder for one parameter file: the first of "Label\", "Label1\",
// "Label2\", ... in `baseFolder` that is not a folder yet, created with
// its parents; its path ends in a separator. Without a base folder it goes
// to the user's documents folder. FALSE when it cannot be made.
BOOL MakeLabelFolder(const CString& baseFolder, CString& folder);

// Starts `program` with the one argument `argument` (its own name before
// it), straight from an argument vector; the process id, or 0.
DWORD StartProcess(const CString& program, const CString& argument);
