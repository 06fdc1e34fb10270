/*
 * Starts and ends the program around one modal window. InitInstance creates the named mutex first:
 * a start that finds it already there goes to HandToFirstInstance, which packs the arguments and
 * sends them to the running window, while a first start loads language and skins, runs the dialog
 * and frees the skins again. The mutex handle then stays open until ExitInstance, because a later
 * start recognises a running instance by it. Failures on either path set m_failed, which
 * ExitInstance turns into exit code 1.
 */
#include "discwright/app/CDiscwrightApp.h"

#include "discwright/app/CDlgDVDMenu.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/gdi/GdiplusStartup.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Threads.h"
#include "platform/net/CFile.h"
#include "platform/shell/HtmlHelp.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"
#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/FirstInstance.h"
#include "skinlib/KavelEdition.h"
#include "skinlib/LanguageResources.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// CreateMutexW and OpenMutexW must use this same name, or a second start cannot tell whether the
// first one still lives.
constexpr const char16_t* kMutexName = u"Mutex_Orvane_Discwright";
constexpr DWORD kMaxPath = 260;

ULONG_PTR g_gdiplusToken = 0;
bool g_unloadRegistered = false;

void PrintError(const char* text) { std::fprintf(stderr, "Discwright: %s\n", text); }

// The program's folder, ending in its separator.
CString ProgramFolder(HINSTANCE instance)
{
    char16_t path[kMaxPath] {};
    const DWORD n = GetModuleFileNameW(instance, path, kMaxPath);
    // A return value equal to the buffer size means the path was cut off, so it counts as empty.
    // Without a separator both searches give -1 and Left(0) returns an empty folder.
    const CString file(std::u16string_view(path, n < kMaxPath ? n : 0));
    const int slash = std::max(file.ReverseFind(u'/'), file.ReverseFind(u'\\'));
    return file.Left(slash + 1);
}

} // namespace

void PackCommandLine(COPYDATASTRUCT& data)
{
    data.dwData = COPYDATA_COMMAND_LINE;
    data.cbData = 0;
    data.lpData = nullptr;
    if (__argc <= 1 || __wargv == nullptr)
        return;
    // Example: the arguments "a" and "bc" need 4 + 6 = 10 bytes with their terminators. The count
    // in front takes 4 more and the closing zero 2, so the block has 16 bytes.
    size_t sum = 0;
    for (int i = 1; i < __argc; ++i)
        sum += 2 * (std::char_traits<char16_t>::length(__wargv[i]) + 1);
    auto* block = static_cast<BYTE*>(std::malloc(sum + 6));
    if (block == nullptr)
        return;
    const auto count = static_cast<DWORD>(__argc - 1);
    std::memcpy(block, &count, 4);
    size_t at = 4;
    for (int i = 1; i < __argc; ++i) {
        const size_t bytes = 2 * (std::char_traits<char16_t>::length(__wargv[i]) + 1);
        std::memcpy(block + at, __wargv[i], bytes);
        at += bytes;
    }
    block[at] = 0;
    block[at + 1] = 0;
    data.cbData = static_cast<DWORD>(sum + 6);
    data.lpData = block;
}

// The token is a global because a function registered with atexit takes no arguments.
void StopGdiplus() { Gdiplus::GdiplusShutdown(g_gdiplusToken); }

void StartGdiplus()
{
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
    std::atexit(StopGdiplus);
}

void UnloadLanguageResourcesAtExit() { UnloadLanguageResources(); }

CDiscwrightApp::CDiscwrightApp()
    : CWinApp(nullptr)
{
}

CDiscwrightApp::~CDiscwrightApp() = default;

BOOL CDiscwrightApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(u"ORVANE");

    m_hMutex = CreateMutexW(nullptr, FALSE, kMutexName);
    // GetLastError must be read directly after CreateMutexW, since any call in between may
    // overwrite it. If no mutex could be made at all, the program goes on as a first instance.
    if (m_hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        if (!HandToFirstInstance())
            m_failed = true;
        return FALSE;
    }

    // The flag keeps a repeated InitInstance in the same process from registering the unload
    // twice.
    if (!g_unloadRegistered) {
        g_unloadRegistered = true;
        std::atexit(UnloadLanguageResourcesAtExit);
    }
    const HINSTANCE instance = AfxGetInstanceHandle();
    if (GetLanguageLibrary() == nullptr)
        LoadLanguageResources(instance, DISCWRIGHT_VERSION_STRING);

    SetCurrentDirectoryW(ProgramFolder(instance));

    m_pSkinSelector = new CVekGuiSkinSelector(CString(u"common"));
    if (!m_pSkinSelector->Init()) {
        // Nothing is shown to the user, as the program always did; the
        // reason goes to the terminal that started it.
        PrintError("the skins cannot be loaded (is the Skin folder beside the program?)");
        m_failed = true;
        delete m_pSkinSelector;
        m_pSkinSelector = nullptr;
        return FALSE;
    }

    BeforeMainWindow();
    {
        CDlgDVDMenu dialog;
        dialog.SetDialogStyle(0x61, 1);
        // The dialog lives on the stack, so this pointer is only good inside the block and is
        // cleared as soon as DoModal returns.
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
        // Without a canvas the dialog ended at once (its reason is on stderr).
        if (dialog.CanvasFailed())
            m_failed = true;
        // The skins are freed while the dialog object still exists. The loader belongs to this
        // step's order too: it is reached through the selector, so its interfaces are released
        // before the selector is deleted.
        if (m_pSkinSelector != nullptr) {
            if (CVekGuiLoadSkin* loader = m_pSkinSelector->Loader())
                loader->ReleaseInterfaces();
            delete m_pSkinSelector;
            m_pSkinSelector = nullptr;
        }
    }
    return FALSE;
}

BOOL CDiscwrightApp::HandToFirstInstance()
{
    // The wait for the first instance is by the clock: each look for its
    // window asks every peer on the bus, and a peer that does not answer (a
    // stopped process) costs time too, so every look ends by the same end.
    const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_windowWait);
    // This second counts towards the wait, as the end was fixed before it: of the default 10000 ms
    // about 9000 remain for looking.
    Sleep(1000);
    // This process must give up its own handle first. Otherwise OpenMutexW below would keep
    // finding the mutex even after the first instance had ended. The null keeps ExitInstance from
    // closing it again.
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;

    CString title;
    title.LoadString(IDS_DISCWRIGHT_MAIN_TITLE);
    const std::u16string program = CurrentProgramFile();
    // The first instance may still be starting: its window is waited for
    // while it holds the mutex.
    HWND first = nullptr;
    {
        const CBusTimeLimit limit(waitEnd);
        for (;;) {
            first = FindFirstInstance(title, program);
            // The time is checked after a look, so at least one look takes place however short the
            // wait is.
            if (first != nullptr || std::chrono::steady_clock::now() >= waitEnd)
                break;
            const HANDLE held = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName);
            if (held == nullptr)
                break;
            // Closed at once, so that this process does not itself keep the mutex alive between
            // two looks.
            CloseHandle(held);
            Sleep(100);
        }
    }
    if (first == nullptr) {
        PrintError("another Discwright is running but its window cannot be found: the command line was not handed over");
        return FALSE;
    }
    if (IsIconic(first))
        PostMessageW(first, WM_SYSCOMMAND, SC_RESTORE, 0);
    SetForegroundWindow(first);

    COPYDATASTRUCT record;
    PackCommandLine(record);
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record),
        SMTO_NORMAL, m_sendTimeout, &answer);
    // The record has to stay allocated until the send returns. With no arguments lpData is null,
    // which free accepts.
    std::free(record.lpData);
    // Zero means that the send failed or timed out. The window's own answer is not examined, so
    // delivery alone counts as success.
    if (sent == 0) {
        PrintError("the running Discwright does not answer: the command line was not handed over");
        return FALSE;
    }
    return TRUE;
}

int CDiscwrightApp::ExitInstance()
{
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    const int code = CWinApp::ExitInstance();
    return m_failed ? 1 : code;
}

void CDiscwrightApp::OnHelp()
{
    BYTE edition = 0;
    GetKavelEdition(&edition);
    // Only the low four bits tell the edition: 0x31 and 0x01 are treated alike.
    const CString path = ProgramFolder(AfxGetInstanceHandle())
        + ((edition & 0x0F) == KAVEL_EDITION_BRELLIN ? u"Brellin.chm" : u"kavel.chm");
    CFileStatus status;
    if (CFile::GetStatus(path, status))
        HtmlHelpW(nullptr, path, HH_DISPLAY_TOC, 0);
}
