#include "serverlink/app/CServerlinkApp.h"

#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/FtpConfDlg.h"
#include "serverlink/app/SettingsStore.h"
#include "serverlink/app/WaitDlg.h"
#include "serverlink/app/SanConfDlg.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/TaskListDlg.h"
#include "serverlink/engine/FtpLib.h"
#include "serverlink/engine/SharedMem.h"
#include "serverlink/engine/TextFormats.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/com/AfxOle.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/net/Winsock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"
#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/FirstInstance.h"
#include "skinlib/LanguageResources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void PrintError(const char* text) { std::fprintf(stderr, "Serverlink: %s\n", text); }

void UnloadLanguageResourcesAtExit() { UnloadLanguageResources(); }

// The title the block holds: its text up to the terminator within the
// first 128 units; none when the block holds no terminator there (another
// program's block, or one being written).
CString BlockTitle(const void* block)
{
    char16_t units[kInstanceTitleUnits];
    std::memcpy(units, block, sizeof(units));
    const char16_t* end = std::find(units, units + kInstanceTitleUnits, u'\0');
    if (end == units + kInstanceTitleUnits)
        return {};
    return CString(std::u16string_view(units, static_cast<size_t>(end - units)));
}

void WriteBlockTitle(void* block, const CString& title)
{
    char16_t units[kInstanceTitleUnits] {};
    const size_t count = std::min<size_t>(static_cast<size_t>(title.GetLength()), kInstanceTitleUnits - 1);
    std::copy_n(title.GetString(), count, units);
    std::memcpy(block, units, sizeof(units));
}

// The program's main dialog: the main window the engine's threads post to
// from the start of its initialisation, and the application's answer when a
// second start wakes it.
class CAppMainDlg : public CServerlinkDlg {
public:
    CAppMainDlg(CServerlinkApp& app, HKEY key, CTaskListDlg& taskList)
        : CServerlinkDlg(app, app.SharedSettings(), key, app.m_pSkinSelector), m_app(app), m_taskList(taskList) { }

    BOOL OnInitDialog() override
    {
        m_app.SetMainWindowHandle(GetSafeHwnd());
        const BOOL result = CServerlinkDlg::OnInitDialog();
        // A second start looks for the window by the title the block holds:
        // the program's title, whatever caption the template has.
        SetWindowTextW(GetSafeHwnd(), m_app.Title());
        if (m_taskList.IsHeldBack())
            SetTaskListWasVisible();
        return result;
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override
    {
        if (message == UM_ACTIVATEINSTANCE)
            m_app.ActivateInstance(GetSafeHwnd());
        return CServerlinkDlg::WindowProc(message, wp, lp);
    }

private:
    CServerlinkApp& m_app;
    CTaskListDlg& m_taskList;
};

} // namespace

CServerlinkApp::CServerlinkApp()
    : CWinApp(nullptr)
{
    SetServerlinkApp(this);
}

CServerlinkApp::~CServerlinkApp()
{
    if (GetServerlinkApp() == this)
        SetServerlinkApp(nullptr);
}

BOOL CServerlinkApp::InitInstance()
{
    // 1. The block that names the running instance's window.
    CSharedMem InstanceTitleBlock(kInstanceTitleBlock, kInstanceTitleBlockBytes, 0);
    void* const title = InstanceTitleBlock.GetData();
    if (title == nullptr) {
        PrintError("the instance block cannot be had; nothing was started");
        m_bFailed = true;
        return FALSE;
    }

    // 2. One instance per logon.
    m_hMutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    if (m_hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        WakeFirstInstance(title);
        return FALSE;
    }

    // 3, 4. Common controls; the language library, once per process.
    InitCommonControls();
    if (GetLanguageLibrary() == nullptr) {
        static const bool registered = std::atexit(UnloadLanguageResourcesAtExit) == 0;
        (void)registered;
        LoadLanguageResources(AfxGetInstanceHandle(), SERVERLINK_VERSION_STRING);
    }

    // 5, 6. The program's title is the framework's application name.
    m_strTitle.LoadString(IDS_SERVERLINK_TITLE);
    CAppProfile::Current().SetAppName(m_strTitle);
    CWinApp::InitInstance();

    // 7, 8. Sockets; the title for later starts.
    m_bWinsockStarted = StartupWinsock() == 0;
    WriteBlockTitle(title, m_strTitle);

    // 9, 10.
    AfxOleInit();
    AfxOleGetMessageFilter()->EnableNotRespondingDialog(FALSE);
    // The SAN connection: the storage object and its settings dialog.
    RegisterSanConnection();
    AfxEnableControlContainer();
    SetRegistryKey(u"Orvane");

    // 11. The skin; without it nothing is shown, as always, but the reason
    // goes to the terminal that started the program.
    m_pSkinSelector = new CVekGuiSkinSelector(CString(u"SERVERLINK"));
    if (!m_pSkinSelector->Init()) {
        PrintError("the skins cannot be loaded (is the Skin folder beside the program?)");
        m_bFailed = true;
        return FALSE;
    }

    // 12-14. Settings, documents, the size units.
    const HKEY key = GetAppRegistryKey();
    LoadSettings(this, key);
    LoadConnDocs(&m_connDocs, key);
    CString units;
    units.LoadString(IDS_BYTE_UNITS);
    FormatByteSize(units, 0);
    RegisterFtpConfDlg();

    // 15. The main dialog and its task list; the run is the modal loop.
    BeforeMainWindow();
    {
        CTaskListDlg taskList(*this, m_taskMan, key, m_pSkinSelector);
        CAppMainDlg dialog(*this, key, taskList);
        if (taskList.Create(IDD_SERVERLINK_TASKLIST, nullptr))
            dialog.SetTaskListDialog(&taskList);
        dialog.SetTaskManager(&m_taskMan);
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
        m_mainWindow = nullptr;
        // A run ended another way than Exit leaves no worker behind.
        m_taskMan.StopWorker();

        // 16. What the user chose is written; the windows go.
        SaveConnDocs(&m_connDocs, key);
        SaveSettings(this, key);
        if (m_bWinsockStarted)
            WSACleanup();
        if (taskList.GetSafeHwnd() != nullptr)
            taskList.DestroyWindow();
        if (dialog.GetSafeHwnd() != nullptr)
            dialog.DestroyWindow();
    }
    if (key != nullptr)
        RegCloseKey(key);
    InstanceTitleBlock.Close();
    return FALSE;
}

void CServerlinkApp::WakeFirstInstance(const void* block)
{
    const CString title = BlockTitle(block);
    if (title.IsEmpty())
        return; // the first is still starting (or the block is not ours)
    const HWND first = FindFirstInstance(title, CurrentProgramFile());
    if (first == nullptr)
        return;
    if (IsIconic(first))
        ShowWindow(first, SW_RESTORE);
    if (!IsWindowVisible(first))
        ShowWindow(first, SW_SHOWNA);
    PostMessageW(first, UM_ACTIVATEINSTANCE, 0, 0);
}

void CServerlinkApp::ActivateInstance(HWND mainWindow)
{
    if (!IsWindowVisible(mainWindow))
        ShowWindow(mainWindow, SW_SHOW);
    if (IsIconic(mainWindow))
        ShowWindow(mainWindow, SW_RESTORE);
    SetForegroundWindow(mainWindow);
    SetFocus(mainWindow);
}

int CServerlinkApp::ExitInstance()
{
    if (m_pSkinSelector != nullptr) {
        if (CVekGuiLoadSkin* loader = m_pSkinSelector->Loader())
            loader->ReleaseInterfaces();
        delete m_pSkinSelector;
        m_pSkinSelector = nullptr;
    }
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    const int code = CWinApp::ExitInstance();
    return m_bFailed ? 1 : code;
}

std::unique_ptr<IWaitDlg> CServerlinkApp::CreateWaitDlg(HWND centreOn) { return MakeWaitDlg(centreOn); }

void CServerlinkApp::CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind)
{
    NewConnDoc(list, doc, kind);
}

BOOL LoadSettings(CServerlinkApp* app, HKEY key)
{
    app->m_bSettingsSaved = false;
    return LoadSettings(app->SharedSettings(), key);
}

BOOL SaveSettings(CServerlinkApp* app, HKEY key)
{
    app->m_bSettingsSaved = true;
    return SaveSettings(app->SharedSettings(), key);
}
