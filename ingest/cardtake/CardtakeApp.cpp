/*
 * Runs the program from the single-instance check to the exit code, and shows its message boxes.
 * InitInstance takes the mutex, loads the language library, sets up COM and the skin and then
 * stays in the main dialog's modal loop; ExitInstance releases what was taken. While that dialog
 * lives, m_pMainWnd points to it, and the owner of a box and the windows to disable are worked out
 * from it. A box disables the main window's popups, runs and then puts everything back, with a
 * counter to let boxes nest.
 */
#include "ingest/cardtake/CardtakeApp.h"

#include "ingest/cardtake/CardtakeDlg.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/com/AfxOle.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Processes.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/LastActivePopup.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/Windows.h"
#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/FirstInstance.h"
#include "skinlib/LanguageResources.h"

#include <cstdio>
#include <cstdlib>

namespace {

// How long a second start waits for the first to take its restore.
constexpr UINT kRestoreTimeout = 5000;

void PrintError(const char* text) { std::fprintf(stderr, "Cardtake: %s\n", text); }

void UnloadLanguageResourcesAtExit() { UnloadLanguageResources(); }

// The application's caption: its name, else the module's file name.
CString MessageBoxCaption()
{
    // The last path part is used when no name is set, and the built-in name when even the path
    // cannot be read.
    const CString name = CAppProfile::Current().GetAppName();
    if (!name.IsEmpty())
        return name;
    WCHAR path[MAX_PATH] {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0)
        return CString(kCardtakeAppName);
    const CString file(path);
    return file.Mid(file.ReverseFind(u'/') + 1);
}

} // namespace

BOOL ActivateInstanceProc(HWND hwnd, LPARAM propertyName)
{
    const auto name = reinterpret_cast<LPCWSTR>(propertyName);
    // TRUE goes on to the next top-level window, FALSE ends the walk.
    if (GetPropW(hwnd, name) == nullptr)
        return TRUE;
    // Any process of the user may set the property: only a window of this
    // very program counts.
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    const std::u16string program = CurrentProgramFile();
    if (pid == GetCurrentProcessId() || program.empty() || ProgramOfWindow(hwnd) != program)
        return TRUE;
    if (!IsWindowVisible(hwnd))
        ShowWindow(hwnd, SW_SHOWNA);
    else if (IsIconic(hwnd))
        SendMessageTimeoutW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_NORMAL, kRestoreTimeout, nullptr);
    // A popup such as an open message box must get the foreground, since the main window may be
    // disabled behind it.
    const HWND popup = GetLastActivePopup(hwnd);
    SetForegroundWindow(popup != nullptr ? popup : hwnd);
    return FALSE;
}

CCardtakeApp::CCardtakeApp()
    : CWinApp(kCardtakeAppName)
{
}

CCardtakeApp::~CCardtakeApp() = default;

BOOL CCardtakeApp::InitInstance()
{
    // 1. One instance per logon: a second start brings up the first.
    m_hMutex = CreateMutexW(nullptr, FALSE, kCardtakeMutex);
    // GetLastError has to be read right after CreateMutexW, before another call can overwrite it.
    // The handle is valid even when the mutex existed already, so the second start closes its own.
    if (m_hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
        EnumWindows(&ActivateInstanceProc, reinterpret_cast<LPARAM>(kCardtakeDialogProperty));
        return FALSE;
    }

    // 2. The language library, once per process.
    if (GetLanguageLibrary() == nullptr) {
        // The static makes the exit handler register once, even if this block is entered again.
        static const bool registered = std::atexit(UnloadLanguageResourcesAtExit) == 0;
        (void)registered;
        LoadLanguageResources(AfxGetInstanceHandle(), CARDTAKE_VERSION_STRING);
    }

    // 3.
    AfxOleInit();
    m_hrCoInitialize = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(u"Orvane");

    // 4. The skin; without it nothing is shown, but the reason goes to the
    // terminal that started the program.
    m_pSkinSelector = std::make_unique<CVekGuiSkinSelector>(CString(u"common"));
    if (!m_pSkinSelector->Init()) {
        PrintError("the skins cannot be loaded (is the Skin folder beside the program?)");
        m_bFailed = true;
        return FALSE;
    }

    // 5. The main dialog; the run is its modal loop.
    BeforeMainWindow();
    {
        CCardtakeDlg dialog;
        // The dialog lives on the stack, so the pointer is cleared before the block ends;
        // GetSafeOwner and EnableModeless test it for null.
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
    }
    // 6.
    return FALSE;
}

int CCardtakeApp::ExitInstance()
{
    // The field starts as E_FAIL and is set back to it, so CoUninitialize runs once and only after
    // a successful CoInitializeEx.
    if (SUCCEEDED(m_hrCoInitialize))
        CoUninitialize();
    m_hrCoInitialize = E_FAIL;
    if (m_pSkinSelector) {
        if (CVekGuiLoadSkin* loader = m_pSkinSelector->Loader())
            loader->ReleaseInterfaces();
        m_pSkinSelector.reset();
    }
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    const int code = CWinApp::ExitInstance();
    return m_bFailed ? 1 : code;
}

void CCardtakeApp::RefreshSkinColor()
{
    if (m_pSkinSelector)
        m_pSkinSelector->RefreshSkinColor();
}

void CCardtakeApp::EnableModeless(BOOL enable)
{
    if (!enable) {
        // Only the outermost call acts. Two nested boxes count 0, 1, 2, 1, 0: windows are disabled
        // at the first step and enabled at the last.
        if (m_nModelessDisabled++ > 0)
            return;
        const HWND main = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
        if (main == nullptr)
            return;
        EnumThreadWindows(GetCurrentThreadId(), [](HWND hwnd, LPARAM self) {
            auto* app = reinterpret_cast<CCardtakeApp*>(self);
            const HWND mainWindow = app->m_pMainWnd->GetSafeHwnd();
            // Windows that are disabled already are not recorded, so the later TRUE leaves them as
            // they were.
            if (hwnd != mainWindow && GetWindow(hwnd, GW_OWNER) == mainWindow && IsWindowVisible(hwnd)
                && IsWindowEnabled(hwnd)) {
                EnableWindow(hwnd, FALSE);
                app->m_modelessDisabled.push_back(hwnd);
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(this));
        return;
    }
    // A TRUE without a matching FALSE is ignored, which keeps the counter from going below zero.
    if (m_nModelessDisabled == 0 || --m_nModelessDisabled > 0)
        return;
    for (HWND hwnd : m_modelessDisabled) {
        // A recorded window may have been destroyed while the box was up.
        if (IsWindow(hwnd))
            EnableWindow(hwnd, TRUE);
    }
    m_modelessDisabled.clear();
}

HWND CCardtakeApp::GetSafeOwner() const
{
    const HWND main = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
    return main != nullptr ? GetLastActivePopup(main) : nullptr;
}

int CCardtakeApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT helpId)
{
    EnableModeless(FALSE);
    const HWND owner = GetSafeOwner();
    // The main window stays out of reach while one of its popups owns the box.
    const HWND top = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
    // Remembers whether this call did the disabling; a main window that was disabled before stays
    // so afterwards.
    const bool disabledTop = top != nullptr && top != owner && IsWindowEnabled(top);
    if (disabledTop)
        EnableWindow(top, FALSE);

    // The help-prompt context: the owner's own when it answers, else ours.
    DWORD* context = &m_dwPromptContext;
    DWORD ownerPid = 0;
    // The answer is an address, which means something only inside this process, so a window of
    // another process is not asked.
    if (owner != nullptr && GetWindowThreadProcessId(owner, &ownerPid) != 0 && ownerPid == GetCurrentProcessId()) {
        if (const LRESULT address = SendMessageW(owner, WM_HELPPROMPTADDR, 0, 0))
            context = reinterpret_cast<DWORD*>(address);
    }
    const DWORD savedContext = *context;
    if (helpId != 0)
        *context = HID_BASE_PROMPT + helpId;

    // A plain MB_OK gets the exclamation icon. A type that names an icon keeps it, and types such
    // as MB_RETRYCANCEL pass unchanged.
    if ((type & MB_ICONMASK) == 0) {
        switch (type & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_YESNO:
            type |= MB_ICONEXCLAMATION;
            break;
        default:
            break;
        }
    }
    const int result = VekGuiMessageBox(prompt, type, helpId, MessageBoxCaption(), nullptr, owner);

    *context = savedContext;
    if (disabledTop)
        EnableWindow(top, TRUE);
    EnableModeless(TRUE);
    return result;
}
