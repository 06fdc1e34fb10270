/*
 * Shows message boxes that no user answers and checks what was shown and what came back. A box
 * takes its answer from a queue, or from its default button when nothing is queued, and leaves a
 * record that a test collects with Take(). To look at a box while it is up, a test posts a message
 * to a window before it calls MessageBoxW; the box's own loop dispatches it, the window procedure
 * stores what it sees in a global, and the test reads that global after the call returns. Queue
 * and records are shared by the tests, so leftovers must be taken away. One test starts this same
 * program again to cover boxes of another process.
 */
#include "platform/ui/AppProfile.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/SharedMessageBoxes.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TEST(MessageBox, RecordsEachBoxAndAnswersAsAsked)
{
    // Drops records left by earlier tests, since the count of three below covers whatever has been
    // shown since the last Take().
    CHeadlessMessageBoxes::Take();
    EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Title", MB_YESNO | MB_ICONQUESTION), IDYES);
    // With nothing queued the default button answers: the third of Yes, No and Cancel, hence
    // IDCANCEL.
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    // The queued No differs from the default of the next box, which would be Yes, so IDNO can only
    // come from the queue.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(ShowMessageBox(MessageBoxKind::Skinned, nullptr, u"Skinned", u"Cap", MB_YESNO, 7), IDNO);

    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::System);
    EXPECT_EQ(shown[0].text, u"Continue?");
    EXPECT_EQ(shown[0].caption, u"Title");
    EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shown[1].caption, u"Error"); // the system's caption when none is given
    EXPECT_EQ(shown[2].kind, MessageBoxKind::Skinned);
    EXPECT_EQ(shown[2].helpId, 7u);
    EXPECT_EQ(shown[2].answer, IDNO);
    // The Take() above emptied the list, so a second one finds nothing.
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST(MessageBox, DefaultAnswersFollowTheDefaultButton)
{
    // The default button flag picks by position within the button set: the third of Abort, Retry
    // and Ignore gives IDIGNORE. Without such a flag the first button counts, so MB_RETRYCANCEL
    // gives IDRETRY. An icon flag mixed in must not change the pick.
    struct Case {
        UINT flags;
        int answer;
    } cases[] = {
        { MB_OK, IDOK },
        { MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
        { MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE },
        { MB_YESNO | MB_DEFBUTTON2 | MB_ICONERROR, IDNO },
        { MB_RETRYCANCEL, IDRETRY },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultMessageBoxAnswer(c.flags), c.answer) << c.flags;
}

namespace {

class CTestException : public CException {
public:
    // The flag behind `deleted` must outlive the exception, because the destructor writes through
    // the pointer.
    explicit CTestException(bool* deleted, BOOL autoDelete = TRUE)
        : CException(autoDelete)
        , m_deleted(deleted)
    {
    }
    // Overrides the base destructor, so deleting through a CException pointer still sets the flag.
    ~CTestException() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

} // namespace

TEST(CException, DeletesOnlyAutoDeleteExceptionsAndReportsThroughTheFramework)
{
    CAppProfile::Current().SetAppName(u"Tool");
    // Empties the records so that the single box expected below is the one from ReportError.
    CHeadlessMessageBoxes::Take();
    bool deleted = false;
    CException* e = new CTestException(&deleted);
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CObject)));
    // The flags name an icon but no button set, which means a lone OK button, so the answer is
    // IDOK.
    EXPECT_EQ(e->ReportError(MB_ICONERROR), IDOK);
    e->Delete();
    EXPECT_TRUE(deleted);

    // Declared before the exception so that it is still alive when `onStack` is destroyed at the
    // end of the test and sets it. The check has to come before that point.
    bool kept = false;
    CTestException onStack(&kept, FALSE);
    onStack.Delete();
    EXPECT_FALSE(kept);

    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::System);
    // CTestException supplies no message of its own, so the fallback text is shown, under the
    // application name set above.
    EXPECT_EQ(shown[0].text, u"No error message is available.");
    EXPECT_EQ(shown[0].caption, u"Tool");
    EXPECT_EQ(shown[0].flags, MB_ICONERROR);
}

namespace {

// Starts with values that fail the checks, so a message that never reached OwnerProc cannot pass
// as a good result.
struct CWhileUp {
    bool ownerEnabled { true };
    HWND box { nullptr };
    int buttons { 0 };
};
CWhileUp g_whileUp;

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP + 5) {
        // Runs inside the box's loop: look at the box as the user would.
        g_whileUp.ownerEnabled = IsWindowEnabled(hwnd) != FALSE;
        g_whileUp.box = FindWindowW(nullptr, u"Question");
        // Walks the box's direct children through their sibling links and counts those of class
        // Button; the text static is passed over.
        for (HWND child = GetWindow(g_whileUp.box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            char16_t cls[32] {};
            GetClassNameW(child, cls, 32);
            g_whileUp.buttons += std::u16string(cls) == u"Button" ? 1 : 0;
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

TEST(MessageBox, IsAModalWindowOverItsOwner)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"BoxOwner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    const HWND owner = CreateWindowExW(0, u"BoxOwner", u"Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
        nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // Posted before the box opens, because MessageBoxW returns only once the box is gone. The
    // message waits in the queue until the box's loop dispatches it to OwnerProc.
    PostMessageW(owner, WM_APP + 5, 0, 0);
    // No is not the default of this box, so the result shows that the queued answer was used.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(owner, u"Go on?", u"Question", MB_YESNOCANCEL), IDNO);
    EXPECT_FALSE(g_whileUp.ownerEnabled);
    EXPECT_NE(g_whileUp.box, nullptr);
    EXPECT_EQ(g_whileUp.buttons, 3);
    EXPECT_TRUE(IsWindowEnabled(owner)); // enabled again once the box is gone
    // The handle was stored while the box was up; it must name no window once the call has
    // returned.
    EXPECT_FALSE(IsWindow(g_whileUp.box));
    EXPECT_EQ(CHeadlessMessageBoxes::Take().back().owner, owner);
    DestroyWindow(owner);
}

namespace {

// What a top-level window and its boxes looked like while the boxes were up.
struct CModalSeen {
    HWND top { nullptr };
    HWND child { nullptr };
    HWND asked { nullptr }; // the owner the first box is shown for
    bool topEnabled { true };
    HWND firstOwner { nullptr };
    HWND firstBox { nullptr };
    // Read from the handler that runs inside the second box's loop, when the first box should be
    // disabled in its turn.
    bool firstEnabledUnderSecond { true };
    HWND secondOwner { nullptr };
};
CModalSeen g_modal;

LRESULT ModalTopProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP + 7) {
        // Inside the first box's loop.
        g_modal.topEnabled = IsWindowEnabled(hwnd) != FALSE;
        g_modal.firstBox = FindWindowW(nullptr, u"First");
        g_modal.firstOwner = GetWindow(g_modal.firstBox, GW_OWNER);
        // Must be posted before the second box opens: the call below blocks until that box is
        // closed, and its loop is what dispatches this message.
        PostMessageW(hwnd, WM_APP + 8, 0, 0);
        // A second box, for no window: it comes over the first.
        MessageBoxW(nullptr, u"And this?", u"Second", MB_OK);
        return 0;
    }
    if (msg == WM_APP + 8) {
        g_modal.firstEnabledUnderSecond = IsWindowEnabled(g_modal.firstBox) != FALSE;
        g_modal.secondOwner = GetWindow(FindWindowW(nullptr, u"Second"), GW_OWNER);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

// A box shown for a child window, or for none, is modal to the top-level
// window behind it; a box shown while another is up comes over that one.
TEST(MessageBox, IsModalToTheTopLevelWindowBehindIt)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = ModalTopProc;
    wc.lpszClassName = u"ModalTop";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The first round asks for a child window, the second for no window; both expect the box to be
    // owned by the top-level window.
    for (const bool forChild : { true, false }) {
        // Back to the starting values, so that the second round cannot pass on what the first one
        // saw.
        g_modal = CModalSeen {};
        g_modal.top = CreateWindowExW(0, u"ModalTop", u"Top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(g_modal.top, nullptr);
        g_modal.child = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, g_modal.top,
            nullptr, nullptr, nullptr);
        // With no owner given there is only the active window to go by, so the top-level window is
        // made active first.
        SetActiveWindow(g_modal.top);
        g_modal.asked = forChild ? g_modal.child : nullptr;
        PostMessageW(g_modal.top, WM_APP + 7, 0, 0);
        EXPECT_EQ(MessageBoxW(g_modal.asked, u"Go on?", u"First", MB_OK), IDOK);
        EXPECT_FALSE(g_modal.topEnabled) << forChild;
        EXPECT_EQ(g_modal.firstOwner, g_modal.top) << forChild;
        EXPECT_FALSE(g_modal.firstEnabledUnderSecond) << forChild;
        EXPECT_EQ(g_modal.secondOwner, g_modal.firstBox) << forChild;
        EXPECT_TRUE(IsWindowEnabled(g_modal.top)) << forChild;
        // The record keeps the owner the box was asked for.
        const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
        // Two records in the order shown: the first box comes first although the second, opened
        // inside its loop, was closed before it.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].owner, g_modal.asked);
        DestroyWindow(g_modal.top);
    }
}

namespace {

struct CBoxPicture {
    bool ok { false };
    int iconRed { 0 };      // the error icon's red pixels in the icon static
    int textInk { 0 };      // pixels other than the face in the text static
    int strayInk { 0 };     // ... between the text and the buttons
    COLORREF firstEdge { 0 }, secondEdge { 0 }; // the buttons' outer top-left pixel
    bool textRightOfIcon { false };
};
CBoxPicture g_picture;

RECT ChildRect(HWND box, HWND child)
{
    // Window rectangles are in screen coordinates, while the picture is taken of the client area
    // only, so both corners are moved into the box's client coordinates.
    RECT r {};
    GetWindowRect(child, &r);
    POINT a { r.left, r.top }, b { r.right, r.bottom };
    ScreenToClient(box, &a);
    ScreenToClient(box, &b);
    return RECT { a.x, a.y, b.x, b.y };
}

LRESULT PictureOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_APP + 6)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    const HWND box = FindWindowW(nullptr, u"Failure");
    const CWindowPixels pixels(box, PW_CLIENTONLY);
    g_picture.ok = pixels.Ok();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    RECT icon {}, text {};
    std::vector<RECT> buttons;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char16_t cls[32] {};
        GetClassNameW(child, cls, 32);
        const RECT r = ChildRect(box, child);
        // Sorts the children by kind: buttons by class, the icon by its static style, and whatever
        // remains is taken as the text. Another kind of child in the box would overwrite the text
        // rectangle.
        if (std::u16string(cls) == u"Button")
            buttons.push_back(r);
        else if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            icon = r;
        else
            text = r;
    }
    g_picture.iconRed = pixels.Count(icon, RGB(200, 32, 32));
    g_picture.textInk = pixels.CountOther(text, face);
    g_picture.textRightOfIcon = text.left >= icon.right;
    // Sibling order need not be screen order; sorting by the left edge makes index 0 the leftmost
    // button.
    std::sort(buttons.begin(), buttons.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
    // With any other number of buttons both edge colours stay 0 and thus equal, and the test's two
    // checks against the frame colour cannot both hold.
    if (buttons.size() == 2) {
        // The strip starts below the lower of text and icon and ends at the buttons' top. With
        // bottoms at 60 and 52 it would start at 60. Any pixel there that is not the face colour
        // is stray.
        g_picture.strayInk = pixels.CountOther(RECT { text.left, std::max(text.bottom, icon.bottom), text.right, buttons[0].top }, face);
        g_picture.firstEdge = pixels.At(buttons[0].left, buttons[0].top);
        g_picture.secondEdge = pixels.At(buttons[1].left, buttons[1].top);
    }
    return 0;
}

} // namespace

TEST(MessageBox, DrawsItsIconTextAndButtons)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = PictureOwnerProc;
    wc.lpszClassName = u"PictureOwner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    const HWND owner = CreateWindowExW(0, u"PictureOwner", u"Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr,
        nullptr, nullptr, nullptr);
    PostMessageW(owner, WM_APP + 6, 0, 0);
    // The queue supplies No here, which is also the default button, so this test is about the
    // picture rather than the answer.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(owner, u"The disc could not be written.\nTry another disc.", u"Failure",
                  MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2),
        IDNO);
    ASSERT_TRUE(g_picture.ok);
    // The limits are lower bounds rather than exact counts, which leaves room for small changes in
    // the drawing of icon and font.
    EXPECT_GT(g_picture.iconRed, 400);
    EXPECT_GT(g_picture.textInk, 50);
    EXPECT_TRUE(g_picture.textRightOfIcon);
    EXPECT_EQ(g_picture.strayInk, 0);
    // The second button is the default: its black frame.
    EXPECT_EQ(g_picture.secondEdge, GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_NE(g_picture.firstEdge, GetSysColor(COLOR_WINDOWFRAME));
    DestroyWindow(owner);
    // Leaves no record behind for the tests that follow.
    CHeadlessMessageBoxes::Take();
}

// The other process of the next test: this program again, started with
// SUITE_BOX_CHILD set; in a plain run it does nothing.
TEST(MessageBoxChild, ShowsTwoBoxes)
{
    if (std::getenv("SUITE_BOX_CHILD") == nullptr)
        GTEST_SKIP() << "started by AnotherProcessRecordsItsBoxesAndTakesTheAnswersQueuedForIt";
    // The line break, tab and backslash must reach the reader of the shared record unchanged,
    // where they could be mistaken for separators or escapes.
    MessageBoxW(nullptr, u"line one\nand\ta tab \\ kept", u"Caption", MB_YESNO);
    MessageBoxW(nullptr, u"second", nullptr, MB_YESNOCANCEL);
}

// Boxes of another process (a real one: a fork of a process with windows
// may inherit a lock another thread held): recorded in the folder the test
// named, and answered from there, at once or once the test opens the gate.
TEST(MessageBox, AnotherProcessRecordsItsBoxesAndTakesTheAnswersQueuedForIt)
{
    CSharedMessageBoxFolder boxes;
    const std::string gate = boxes.Folder().Narrow("gate");
    // Answers are used in order: the first box gets No at once, the second gets Cancel only when
    // the gate file exists. Neither is the default, which would be Yes for both.
    boxes.QueueAnswer(IDNO);
    boxes.QueueAnswer(IDCANCEL, gate);
    // Set before the start because the child gets a copy of `environ`, and removed right after it
    // so that the variable does not stay set in this process.
    setenv("SUITE_BOX_CHILD", "1", 1);
    std::string self(4096, '\0');
    // readlink adds no terminator and returns the length, so the string is cut to it. A failure
    // gives -1, which becomes an empty path, and the start below then fails.
    self.resize(static_cast<size_t>(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
    const std::string filter = "--gtest_filter=MessageBoxChild.ShowsTwoBoxes";
    char* const arguments[] = { self.data(), const_cast<char*>(filter.c_str()), nullptr };
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ), 0);
    unsetenv("SUITE_BOX_CHILD");
    ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes().size() == 2; })) << "the held box is recorded at once";
    int status = 0;
    // With WNOHANG a result of 0 means that the child is still running, held by its second box.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the held box waits for its gate";
    // Creating the file opens the gate; the blocking wait below relies on it.
    WriteWholeFile(gate, "");
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<CSharedBoxLine> lines = boxes.Boxes();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pid, child);
    EXPECT_EQ(lines[0].text, "line one\nand\ta tab \\ kept");
    EXPECT_EQ(lines[0].caption, "Caption");
    EXPECT_EQ(lines[0].flags, MB_YESNO);
    EXPECT_EQ(lines[0].answer, IDNO);
    EXPECT_EQ(lines[1].caption, "Error");
    EXPECT_EQ(lines[1].answer, IDCANCEL);
    // Nothing queued: the default button, and this process's own queue first.
    CHeadlessMessageBoxes::QueueAnswer(IDRETRY);
    EXPECT_EQ(MessageBoxW(nullptr, u"own", nullptr, MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBoxW(nullptr, u"none", nullptr, MB_YESNO), IDYES);
    // Two boxes of the child and two of this process: boxes shown here go into the shared folder
    // as well.
    EXPECT_EQ(boxes.Boxes().size(), 4u);
    CHeadlessMessageBoxes::Take();
}
