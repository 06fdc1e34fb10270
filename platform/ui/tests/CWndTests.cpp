/*
 * Exercises the core of the window framework: message maps searched from a class to its bases, the
 * tie between a window handle and its CWnd object, modal dialogs, and the application's start and
 * message boxes. The dialogs post their own closing command from OnInitDialog, so DoModal returns
 * without a user. Dialog tests register the script before they construct a dialog. All tests share
 * the thread's message queue, so the application test removes the quit messages it may leave
 * behind.
 */
#include "platform/kernel/Modules.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CException.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr UINT WM_PING = WM_APP + 1;
constexpr UINT ID_START = 100;

class CBaseWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    // Returns a value computed from its argument, so the sender can tell this handler's answer
    // from the default's.
    LRESULT OnPing(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam * 2); }
    // Called once the window is gone. It only counts, because the tests keep these objects on the
    // stack and nothing may delete them here.
    void PostNcDestroy() override { ++ncDestroyed; }
    int ncDestroyed { 0 };
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_MESSAGE(WM_PING, &CBaseWnd::OnPing)
END_MESSAGE_MAP()

class CCounterWnd : public CBaseWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnTimer(UINT_PTR id) { timers.push_back(id); }
    void OnStart() { ++starts; }
    std::vector<UINT_PTR> timers;
    int starts { 0 };
};

// Names CBaseWnd as the next map to search, which is how WM_PING reaches OnPing though this class
// has no entry for it.
BEGIN_MESSAGE_MAP(CCounterWnd, CBaseWnd)
    ON_WM_TIMER()
    ON_COMMAND(ID_START, &CCounterWnd::OnStart)
END_MESSAGE_MAP()

constexpr char kScript[] = R"(#define IDD_ASK 200
#define IDC_END42 1003
IDD_ASK DIALOGEX 0, 0, 200, 100
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Ask"
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 140, 7, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 140, 24, 50, 14
    PUSHBUTTON      "End 42", IDC_END42, 140, 41, 50, 14
END
)";

void RegisterScript()
{
    const CEmbeddedScript scripts[] = { { "test", kScript, sizeof kScript - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
}

// Clicks `id` from inside the modal loop once the dialog is up.
class CAskDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CAskDialog(UINT click)
        : CDialog(200)
        , m_click(click)
    {
    }
    BOOL OnInitDialog() override
    {
        initialised = true;
        // Posted and not sent, so it waits until initialisation is over and the modal loop fetches
        // it. The zero high word is BN_CLICKED, so id 1003 matches the map entry below.
        PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_click), 0), 0);
        return TRUE;
    }
    void OnCancel() override
    {
        cancelled = true;
        // The base call is what ends the dialog with IDCANCEL; without it the modal loop would
        // keep running.
        CDialog::OnCancel();
    }
    // The value given here becomes the result of DoModal.
    void OnEnd42() { EndDialog(42); }
    bool initialised { false };
    bool cancelled { false };

private:
    UINT m_click;
};

BEGIN_MESSAGE_MAP(CAskDialog, CDialog)
    ON_BN_CLICKED(1003, &CAskDialog::OnEnd42)
END_MESSAGE_MAP()

} // namespace

TEST(CWnd, MessagesRunThroughTheMessageMapsOfTheClassAndItsBases)
{
    CCounterWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Counter", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
    EXPECT_EQ(wnd.SendMessage(WM_PING, 21), 42); // the base class's entry
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(ID_START, 0), 0);
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(ID_START + 1, 0), 0); // no entry: default handling
    EXPECT_EQ(wnd.starts, 1);

    wnd.SetTimer(7, 10);
    MSG msg {};
    // Stops at the second tick, so exactly two entries are expected below; a quit or an error also
    // ends the loop.
    while (wnd.timers.size() < 2 && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    wnd.KillTimer(7);
    EXPECT_EQ(wnd.timers, (std::vector<UINT_PTR> { 7, 7 }));

    wnd.SetWindowText(u"Renamed");
    CString text;
    wnd.GetWindowText(text);
    EXPECT_EQ(text, u"Renamed");

    // Saved beforehand, because the object's own handle is cleared by the destruction.
    const HWND hwnd = wnd.m_hWnd;
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(wnd.ncDestroyed, 1);
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    // This lookup never makes a temporary object, so null shows that the handle's entry is gone.
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST(CWnd, SubclassingPutsAnExistingWindowBehindTheObject)
{
    const HWND plain = CreateWindowExW(0, AfxWndClassName(), u"Plain", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
        nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    CWnd* temporary = CWnd::FromHandle(plain);
    // Asking twice gives the same temporary object, not a new one for each call.
    EXPECT_EQ(CWnd::FromHandle(plain), temporary);
    // Drops the temporary object before the handle gets a permanent one; the pointer above must
    // not be used after this.
    CWnd::DeleteTempMap();
    {
        CBaseWnd wnd;
        ASSERT_TRUE(wnd.SubclassWindow(plain));
        EXPECT_EQ(SendMessageW(plain, WM_PING, 4, 0), 8);
        EXPECT_EQ(CWnd::FromHandle(plain), &wnd);
    } // the object takes its window with it
    EXPECT_FALSE(IsWindow(plain));
}

TEST(CDialog, OkCancelAndHandlersEndTheModalLoop)
{
    RegisterScript();
    struct Case {
        UINT click;
        INT_PTR result;
        // IDOK and 1003 leave OnCancel alone; only IDCANCEL runs it, which the third value checks.
        bool cancelled;
    } cases[] = { { IDOK, IDOK, false }, { IDCANCEL, IDCANCEL, true }, { 1003, 42, false } };
    for (const auto& c : cases) {
        CAskDialog dialog(c.click);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.click;
        EXPECT_TRUE(dialog.initialised);
        EXPECT_EQ(dialog.cancelled, c.cancelled);
        EXPECT_EQ(dialog.m_hWnd, nullptr); // unbound once the dialog is gone
    }
}

namespace {

class CTestApp : public CWinApp {
public:
    CTestApp()
        : CWinApp(u"Tool")
    {
    }
    BOOL InitInstance() override
    {
        // Queued before the loop starts, so a successful start ends at once with code 3.
        PostQuitMessage(3);
        return initOk;
    }
    int DoMessageBox(LPCWSTR prompt, UINT type, UINT) override
    {
        boxes.push_back(CString(prompt));
        // Compares the whole type, so a question with an icon or default-button flag added would
        // get IDOK.
        return type == MB_YESNO ? IDNO : IDOK;
    }
    bool initOk { true };
    std::vector<CString> boxes;
};

} // namespace

TEST(CWinApp, RunsItsLoopAndTakesTheFrameworksMessageBoxes)
{
    CTestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxWinMain(), 3); // the WM_QUIT code
    EXPECT_EQ(AfxMessageBox(u"Save?", MB_YESNO), IDNO);
    EXPECT_EQ(app.boxes, (std::vector<CString> { u"Save?" }));

    app.initOk = false;
    MSG drop {};
    while (PeekMessageW(&drop, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(AfxWinMain(), 3); // InitInstance failed: ExitInstance's code
    // The quit the failed start left is not the next test's.
    while (PeekMessageW(&drop, nullptr, 0, 0, PM_REMOVE)) {
    }
}

namespace {

class CInitException : public CException {
public:
    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const override
    {
        CException::GetErrorMessage(error, maxChars, helpContext);
        const char16_t text[] = u"No media.";
        // Nine characters and the terminating zero make 10 units; a smaller buffer limits the
        // copy.
        std::copy(text, text + std::min<UINT>(maxChars, sizeof text / sizeof text[0]), error);
        return TRUE;
    }
};

class CFailingInitDialog : public CDialog {
public:
    CFailingInitDialog()
        : CDialog(200)
    {
    }
    BOOL OnInitDialog() override
    {
        // Must come before the throw: the dialog survives the exception, and this command is what
        // closes it afterwards.
        PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), 0), 0);
        throw new CInitException;
    }
};

} // namespace

TEST(CDialog, AnExceptionFromOnInitDialogIsReportedAndTheDialogGoesOn)
{
    RegisterScript();
    // Empties the static record, so the count below covers this dialog alone.
    CHeadlessMessageBoxes::Take();
    CFailingInitDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"No media.");
}
