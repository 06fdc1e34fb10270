/*
 * Fills the about box from the version resource of the running program. The dialog asks the lookup
 * function for one entry per line of text, and each failing step of the lookup gives an empty
 * string, so the box still opens without the resource.
 */
#include "ingest/cardtake/AboutDlg.h"

#include "platform/kernel/FileVersion.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/Windows.h"

#include <vector>

CString ProgramVersionText(LPCWSTR name)
{
    WCHAR program[MAX_PATH] {};
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0)
        return {};
    const DWORD size = GetFileVersionInfoSizeW(program, nullptr);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    LPVOID value = nullptr;
    UINT length = 0;
    // A language and code page pair is two WORDs, four bytes; a shorter block must not be read as
    // one.
    if (!GetFileVersionInfoW(program, 0, size, block.data())
        || !VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return {};
    const WORD* translation = static_cast<const WORD*>(value);
    CString entry;
    // For example, language 0x0409 and code page 0x04b0 give \StringFileInfo\040904b0\FileVersion.
    entry.Format(u"\\StringFileInfo\\%04x%04x\\%s", static_cast<int>(translation[0]),
        static_cast<int>(translation[1]), name);
    if (!VerQueryValueW(block.data(), entry.GetString(), &value, &length) || length == 0)
        return {};
    return CString(static_cast<const char16_t*>(value));
}

CAboutDlg::CAboutDlg(CWnd* parent)
    : CVekGuiDialog(IDD_ABOUTBOX, parent, 5)
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    CString format;
    format.LoadString(IDS_CARDTAKE_VERSION);
    CString version;
    version.Format(format.GetString(), ProgramVersionText(u"FileVersion").GetString());
    SetDlgItemTextW(GetSafeHwnd(), IDC_ABOUT_VERSION, version);
    SetDlgItemTextW(GetSafeHwnd(), IDC_ABOUT_LEGAL, ProgramVersionText(u"LegalCopyright"));
    return TRUE;
}
