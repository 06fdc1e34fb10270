#pragma once
// Cardtake's application object: one instance per logon (a second start
// brings the first one's window back and ends), COM, the language library
// and the skin prepared, then the main dialog run modally until it closes.
// Every framework message box of the program goes through DoMessageBox.

#include "platform/com/ComRuntime.h"
#include "platform/ui/CWinApp.h"

#include <memory>
#include <vector>

class CVekGuiSkinSelector;

constexpr UINT IDD_CARDTAKE_DIALOG = 102;
constexpr UINT IDI_CARDTAKE = 128;
constexpr UINT IDS_CARDTAKE_ABOUT = 101;
constexpr UINT IDS_CARDTAKE_TITLE = 104;
// The string a language library must hold as the program does.
constexpr UINT CARDTAKE_VERSION_STRING = 171;
// The system menu's about item.
constexpr UINT IDM_ABOUTBOX = 16;

inline constexpr const char16_t* kCardtakeMutex = u"Mutex_Orvane_Cardtake";
// Set to 1 on the main dialog while it exists: how a second start finds it.
inline constexpr const char16_t* kCardtakeDialogProperty = u"Orvane_Cardtake_Dialog";
// The program's file name as it ships: the application name, so the
// settings live under HKCU\Software\Orvane\Cardtake.
inline constexpr const char16_t* kCardtakeAppName = u"Cardtake";

// MFC's question to a window for the address of its help-prompt context.
constexpr UINT WM_HELPPROMPTADDR = 0x0376;
constexpr DWORD HID_BASE_PROMPT = 0x30000;

class CCardtakeApp : public CWinApp {
public:
    CCardtakeApp();
    ~CCardtakeApp() override;

    // The whole run (the main dialog's modal loop is the program's); FALSE.
    BOOL InitInstance() override;
    // COM undone when it was set up, the skin let go, the mutex closed; 1
    // when the start failed.
    int ExitInstance() override;
    // The skinned box over the safe owner, the exclamation icon for the
    // question and notice types that name none, the application's caption.
    int DoMessageBox(LPCWSTR prompt, UINT type, UINT helpId) override;

    // FALSE disables the shown, enabled windows the main window owns (the
    // progress and finish dialogs), TRUE enables them again; calls nest.
    void EnableModeless(BOOL enable);
    // The owner a box of the program gets: the main window's last active
    // popup, or null without a main window.
    HWND GetSafeOwner() const;

    // The skin's tint read again (the system's colours changed).
    void RefreshSkinColor();

    // The main dialog took the activation (a test's probe notes it).
    virtual void OnMainDialogActivated() { }

    // The help-prompt context of the application's own (without a window
    // that answers WM_HELPPROMPTADDR).
    DWORD m_dwPromptContext { 0 };

protected:
    // Just before the main dialog is made (a test's probe notes it).
    virtual void BeforeMainWindow() { }

private:
    HANDLE m_hMutex { nullptr };
    HRESULT m_hrCoInitialize { E_FAIL };
    std::unique_ptr<CVekGuiSkinSelector> m_pSkinSelector;
    bool m_bFailed { false };
    int m_nModelessDisabled { 0 };
    std::vector<HWND> m_modelessDisabled;
};

// EnumWindows callback of a second start; `propertyName` is the property's
// name (LPCWSTR). Windows without the property, and those of a process that
// runs another program file, continue the enumeration; the first one's
// window is shown without activation when hidden, restored when minimised,
// and its last active popup brought to the foreground; the walk ends there.
BOOL ActivateInstanceProc(HWND hwnd, LPARAM propertyName);
