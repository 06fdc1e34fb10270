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

// Starts `program` with the one argument `argument` (its own name before
// it), straight from an argument vector; the process id, or 0.
DWORD StartProcess(const CString& program, const CString& argument);
