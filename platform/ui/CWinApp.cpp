/*
 * Runs the program from start to exit code. Constructing a CWinApp registers it in g_app,
 * AfxWinMain picks it up from there, and Run pumps messages until the loop ends, leaving the exit
 * code for ExitInstance.
 */
#include "platform/ui/CWinApp.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <atomic>

namespace {

std::atomic<CWinApp*> g_app { nullptr };

} // namespace

CWinApp::CWinApp(LPCWSTR appName)
{
    CAppProfile::Current().SetAppName(appName != nullptr ? CString(appName) : CString());
    g_app = this;
}

CWinApp::~CWinApp()
{
    // Clears the pointer only if it still names this object, so a later application object stays
    // registered. The exchange overwrites its first argument on failure, hence the local copy.
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

int CWinApp::Run()
{
    MSG msg {};
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        // A message taken here is neither translated nor dispatched.
        if (CWnd::WalkPreTranslateTree(nullptr, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // Temporary objects from FromHandle die here, so handlers must not keep such pointers for
        // a later message.
        CWnd::DeleteTempMap();
    }
    // Must be stored first: the base ExitInstance returns this member.
    m_nExitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT helpId)
{
    const HWND owner = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
    return ShowMessageBox(MessageBoxKind::System, owner, prompt, CAppProfile::Current().GetAppName(), type, helpId);
}

HKEY CWinApp::GetAppRegistryKey() const
{
    const CAppProfile& profile = CAppProfile::Current();
    if (profile.GetRegistryKey().IsEmpty())
        return nullptr;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, profile.GetAppKeyPath(), 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_READ | KEY_WRITE, nullptr, &key, &disposition)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

CWinApp* AfxGetApp() { return g_app.load(); }

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    // The application object must have been constructed before this call.
    if (app == nullptr)
        return -1;
    // Run is skipped, so the base ExitInstance answers 0 here.
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
