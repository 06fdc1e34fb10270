#pragma once
// Serverlink's application object: one instance per logon (a second start
// wakes the first and ends), the order of the start and the end, and the
// services the engine and the windows call through IServerlinkApp: the
// settings record, the document list, the application's top-level windows.

#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/TaskMan.h"

#include "platform/kernel/Registry.h"
#include "platform/ui/CWinApp.h"

#include <atomic>

class CVekGuiSkinSelector;

// Posted to the running instance's main window by a second start.
constexpr UINT UM_ACTIVATEINSTANCE = 0x5FB;
constexpr UINT ID_HELP = 0xE146;

constexpr UINT IDS_SERVERLINK_TITLE = 100;
// The string a language library must hold as the program does.
constexpr UINT SERVERLINK_VERSION_STRING = 900;
constexpr UINT IDI_SERVERLINK = 128;
constexpr UINT IDD_SERVERLINK_MAIN = 102;
constexpr UINT IDD_SERVERLINK_TASKLIST = 146;

// The block that holds the running instance's main window title (UTF-16,
// at most 127 characters and the terminator, in its first 128 units).
inline constexpr const char16_t* kInstanceTitleBlock = u"ORVANE_KAVEL_Q7SELECT_APPNAME";
constexpr DWORD kInstanceTitleBlockBytes = 256;
constexpr size_t kInstanceTitleUnits = 128;
inline constexpr const char16_t* kInstanceMutex = u"MUTEX_KAVEL_Q7SELECT";

class CServerlinkApp : public CWinApp, public IServerlinkApp {
public:
    CServerlinkApp();
    ~CServerlinkApp() override;

    // The whole run (the main dialog's modal loop is the program's); FALSE.
    BOOL InitInstance() override;
    // Lets the skin go, closes the mutex; 1 when the start failed.
    int ExitInstance() override;
    // ID_HELP: there is no help file, so nothing happens.
    void OnHelp() { }

    // The main window's answer to UM_ACTIVATEINSTANCE: shown, restored and
    // brought to the foreground.
    virtual void ActivateInstance(HWND mainWindow);

    // IServerlinkApp.
    AppSettings Settings() const override { return m_settings.Copy(); }
    void ChangeSettings(const std::function<void(AppSettings&)>& change) override { m_settings.Change(change); }
    ConnDocList* Documents() override { return &m_connDocs; }
    // A new FTP, SAN or local document, in no list (NewConnDoc).
    void CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind) override;
    CAppWindows& Windows() override { return AppWindows; }
    // A hidden CWaitDlg centred on `centreOn`; null when it cannot be made.
    std::unique_ptr<IWaitDlg> CreateWaitDlg(HWND centreOn) override;
    HWND GetMainWindow() override { return m_mainWindow; }
    CTaskMan* GetTaskMan() override { return &m_taskMan; }

    // The record the user interface changes (under its lock).
    CSharedSettings& SharedSettings() { return m_settings; }
    const CString& Title() const { return m_strTitle; }
    // The main window, for the threads that ask GetMainWindow.
    void SetMainWindowHandle(HWND window) { m_mainWindow = window; }

    CTaskMan m_taskMan;
    CString m_strTitle;
    HANDLE m_hMutex { nullptr };
    bool m_bSettingsSaved { false };
    CAppWindows AppWindows;
    ConnDocList m_connDocs;
    CVekGuiSkinSelector* m_pSkinSelector { nullptr };

protected:
    // Just before the main window is made (a test's probe notes it).
    virtual void BeforeMainWindow() { }

private:
    // The second start's part: wakes the instance the block names.
    void WakeFirstInstance(const void* block);

    CSharedSettings m_settings;
    std::atomic<HWND> m_mainWindow { nullptr };
    bool m_bWinsockStarted { false };
    bool m_bFailed { false };
};

// The settings from the application key; clears the saved flag.
BOOL LoadSettings(CServerlinkApp* app, HKEY key);
// Writes what is current at every save point (the end, a logoff, a power
// event); sets the saved flag.
BOOL SaveSettings(CServerlinkApp* app, HKEY key);
