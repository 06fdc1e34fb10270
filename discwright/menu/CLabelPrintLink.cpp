#include "discwright/menu/CLabelPrintLink.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Processes.h"
#include "skinlib/CVekRegKey.h"

namespace {

constexpr const char16_t* kOpenCommandKey = u"Software\\Classes\\IFLabelmint.Document\\Shell\\Open\\Command";
constexpr const char16_t* kInterfaceKeyBase = u"Software\\Inkfold\\LABELMINT\\Public\\Command\\XML\\";
constexpr DWORD kOpenCommandChars = 260;
// The first interface version whose parameter file this program writes.
constexpr DWORD kLeastInterfaceVersion = 100;

bool FileExists(const CString& path)
{
    WIN32_FIND_DATAW found {};
    const HANDLE find = FindFirstFileW(path.GetString(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

CString ReadOpenCommand(DWORD flags)
{
    CUserMachineKey key(kOpenCommandKey, flags);
    WCHAR buffer[kOpenCommandChars + 1] = {};
    DWORD length = kOpenCommandChars;
    if (key.ReadString(nullptr, buffer, &length) != S_OK)
        return CString();
    return CString(buffer);
}

DWORD ReadInterfaceVersion(const CString& programName)
{
    CUserMachineKey key((CString(kInterfaceKeyBase) + programName).GetString(), VEK_REG_MACHINE_READ);
    DWORD version = 0;
    if (key.ReadDword(u"Version", &version) != S_OK)
        return 0;
    return version;
}

} // namespace

CLabelPrintLink::CLabelPrintLink(CDvdMenuDocument* document)
    : m_pDocument(document)
{
}

CLabelPrintLink::~CLabelPrintLink() = default;

BOOL CLabelPrintLink::FindLabelProgram()
{
    m_strProgramPath.Empty();
    for (const DWORD flags : { VEK_REG_USER_READ, VEK_REG_MACHINE_READ }) {
        std::vector<CString> tokens;
        SplitCommandLine(ReadOpenCommand(flags), tokens);
        if (tokens.empty() || tokens.front().IsEmpty() || !FileExists(tokens.front()))
            continue;
        if (ReadInterfaceVersion(LabelProgramName(tokens.front())) >= kLeastInterfaceVersion) {
            m_strProgramPath = tokens.front();
            return TRUE;
        }
    }
    return FALSE;
}

DWORD CLabelPrintLink::Launch()
{
    if (m_strProgramPath.IsEmpty() || m_strParamFile.IsEmpty())
        return 0;
    return StartProcess(m_strProgramPath, CString(u"/KAVEL/") + m_strParamFile);
}

void SplitCommandLine(const CString& text, std::vector<CString>& tokens)
{
    tokens.clear();
    const auto keep = [&tokens](CString token) {
        token.Trim();
        token.Trim(u'"');
        token.Trim();
        if (!token.IsEmpty())
            tokens.push_back(token);
    };
    CString token;
    bool quoted = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t ch = text[i];
        if (ch == u'"') {
            token += ch;
            if (quoted) {
                keep(token);
                token.Empty();
            }
            quoted = !quoted;
        } else if (ch == u' ' && !quoted) {
            keep(token);
            token.Empty();
        } else {
            token += ch;
        }
    }
    keep(token);
}

CString LabelProgramName(const CString& programPath)
{
    const int slash = std::max(programPath.ReverseFind(u'\\'), programPath.ReverseFind(u'/'));
    CString name = programPath.Mid(slash + 1);
    const int dot = name.ReverseFind(u'.');
    if (dot >= 0)
        name = name.Left(dot);
    return name;
}

DWORD StartProcess(const CString& program, const CString& argument)
{
    PROCESS_INFORMATION information {};
    if (!CreateProcessFromArguments(program, { program, argument }, &information))
        return 0;
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    return information.dwProcessId;
}
