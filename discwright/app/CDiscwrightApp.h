#pragma once
// Discwright's application object. InitInstance keeps the program to one
// instance (a second start hands its command line to the first and ends),
// loads the language resources, applies the skin and runs the main window
// modally; it always returns FALSE, so the program ends with that window.

#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBus.h"

class CVekGuiSkinSelector;

// dwData of the WM_COPYDATA that carries a second start's command line.
constexpr ULONG_PTR COPYDATA_COMMAND_LINE = 100;
constexpr UINT ID_HELP = 57670;
// The main window's caption, by which a second start finds it.
constexpr UINT IDS_DISCWRIGHT_MAIN_TITLE = 11500;
constexpr UINT IDD_DISCWRIGHT_MAIN = 329;

// The process's arguments after the program's name (__argc, __wargv) as
// the command-line record: u32 count, each argument as UTF-16 with its 0,
// one more 0. dwData 100; with no argument cbData 0 and no data. The block
// is malloc'ed: the caller frees lpData.
void PackCommandLine(COPYDATASTRUCT& data);

// The process's GDI+ start: the token is kept, StopGdiplus is registered to
// run at exit.
void StartGdiplus();
void StopGdiplus();
// Frees the language library and puts the program's resources back.
void UnloadLanguageResourcesAtExit();

class CDiscwrightApp : public CWinApp {
public:
    CDiscwrightApp();
    ~CDiscwrightApp() override;

    BOOL InitInstance() override;
    // Closes the mutex; non-zero when the start failed (no skin, nothing
    // delivered to the first instance).
    int ExitInstance() override;
    // ID_HELP: the editor's help file beside the program, when it is there.
    void OnHelp();

    // What the main window does with a second start's record; the record
    // is valid during the call.
    virtual void OnCommandLineRecord(const COPYDATASTRUCT&) { }

    HANDLE m_hMutex { nullptr };
    CVekGuiSkinSelector* m_pSkinSelector { nullptr };

    // How long a second start waits for the first instance's window while
    // that one still starts, and for it to take the record.
    DWORD m_windowWait { 10000 };
    DWORD m_sendTimeout { 5000 };

protected:
    // Called just before the main window is made (tests stand in here for
    // a slow start).
    virtual void BeforeMainWindow() { }

private:
    // The second start's part: TRUE when the record was delivered.
    BOOL HandToFirstInstance();
    bool m_failed { false };
};
