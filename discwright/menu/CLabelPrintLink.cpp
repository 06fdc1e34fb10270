#include "discwright/menu/CLabelPrintLink.h"

#include "discwright/engine/FileUtils.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Processes.h"
#include "platform/shell/ShellFolders.h"
#include "skinlib/CVekRegKey.h"

#include <algorithm>
#include <climits>

namespace {

constexpr const char16_t* kOpenCommandKey = u"Software\\Classes\\IFLabelmint.Document\\Shell\\Open\\Command";
constexpr const char16_t* kInterfaceKeyBase = u"Software\\Inkfold\\LABELMINT\\Public\\Command\\XML\\";
constexpr DWORD kOpenCommandChars = 260;
// The first interface version whose parameter file this program writes.
constexpr DWORD kLeastInterfaceVersion = 100;

constexpr UINT IDS_LABEL_CHANNELS_1_0 = 373;
constexpr UINT IDS_LABEL_CHANNELS_1_1 = 374;
constexpr UINT IDS_LABEL_CHANNELS_2_0 = 375;
constexpr UINT IDS_LABEL_CHANNELS_3_2 = 376;
constexpr UINT IDS_LABEL_CHANNELS_3_2_1 = 377;

bool IsFolder(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool EndsInSeparator(const CString& path)
{
    return !path.IsEmpty() && (path[path.GetLength() - 1] == u'\\' || path[path.GetLength() - 1] == u'/');
}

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

CString LabelBitRateText(DWORD rate, BOOL megabits)
{
    CString text;
    if (rate < 1000000 && !megabits) {
        text.Format(u"%dkbps", static_cast<int>(rate / 1000));
    } else {
        const DWORD tenths = rate / 100000;
        text.Format(u"%d.%dMbps", static_cast<int>(tenths / 10), static_cast<int>(tenths % 10));
    }
    return text;
}

CString LabelChannelText(BYTE codingMode, BYTE lowFrequency)
{
    UINT id = 0;
    switch (codingMode) {
    case 0: id = IDS_LABEL_CHANNELS_1_1; break;
    case 1: id = IDS_LABEL_CHANNELS_1_0; break;
    case 2: id = IDS_LABEL_CHANNELS_2_0; break;
    case 7: id = lowFrequency != 0 ? IDS_LABEL_CHANNELS_3_2_1 : IDS_LABEL_CHANNELS_3_2; break;
    default: return CString(u" ");
    }
    CString text;
    if (!text.LoadString(id) || text.IsEmpty())
        return CString(u" ");
    return text;
}

LONG LabelSeconds(LONGLONG duration)
{
    return static_cast<LONG>(duration / 10000 / 1000);
}

LONG LabelChapterSeconds(LONGLONG duration, LONGLONG start, LONGLONG end, LONGLONG totalFrames)
{
    // A title without frames has chapters without length, not a division
    // by zero.
    if (totalFrames <= 0 || end <= start)
        return 0;
    return LabelSeconds(duration * (end - start) / totalFrames);
}

BOOL MakeLabelFolder(const CString& baseFolder, CString& folder)
{
    folder.Empty();
    CString base = baseFolder;
    if (base.IsEmpty()) {
        WCHAR documents[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)) || documents[0] == 0)
            return FALSE;
        base = documents;
    }
    if (!EndsInSeparator(base))
        base += u'\\';
    CString candidate = base + u"Label\\";
    for (int n = 1; IsFolder(candidate); ++n) {
        if (n == INT_MAX)
            return FALSE;
        candidate.Format(u"%sLabel%d\\", base.GetString(), n);
    }
    CreateFolderTree(candidate);
    folder = candidate;
    return IsFolder(candidate) ? TRUE : FALSE;
}
