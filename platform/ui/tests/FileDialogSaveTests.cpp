// The file dialog's Save mode, the walk over several chosen names and the
// owner a dialog without a parent gets, driven from inside its modal loop.
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/tests/FileDialogDriver.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

// Fixes the base class and gives the filter a default, which a forwarding constructor can't do. No
// test here passes OFN_ENABLETEMPLATE, so the window handed to each step is the dialog object's
// own.
class CDrivenDialog : public CDrivenFileDialog<CFileDialog> {
public:
    CDrivenDialog(BOOL open, LPCWSTR ext, LPCWSTR name, DWORD flags, LPCWSTR filter = u"All files|*.*||")
        : CDrivenFileDialog<CFileDialog>(open, ext, name, flags, filter)
    {
    }
};

// Gives each test a fresh folder with three files of one byte. That byte lets a test see
// afterwards whether choosing an existing name touched the file.
class FileDialogSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "a.mpg", "b.mpg", "old.txt" })
            std::ofstream(m_dir.Path() / name) << "x";
        m_folder = m_dir.Wide();
    }
    // lpstrInitialDir is a bare pointer into m_folder, so the string must stay alive and unchanged
    // until DoModal has returned.
    void StartIn(CDrivenDialog& dialog) { dialog.m_ofn.lpstrInitialDir = m_folder.c_str(); }
    CString In(const char16_t* name) const { return PathJoin(CString(m_folder.c_str()), name); }

    CTempDir m_dir;
    // Kept as a member rather than a temporary because StartIn hands out its character pointer.
    std::u16string m_folder;
};

} // namespace

// Types two quoted names, accepts them and reads the result back through the position walk. A
// second dialog then checks that the same walk also serves a single name.
TEST_F(FileDialogSaveTest, OpenWithSeveralNamesWalksThemWithGetNextPathName)
{
    std::vector<char16_t> buffer(1024, 0);
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY);
    // The test's own buffer takes the result, so it must outlive the modal loop. nMaxFile counts
    // characters, not bytes: 1024 here.
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    StartIn(dialog);
    dialog.steps = { [](auto&, HWND w) {
        TypeFileName(w, u"\"a.mpg\" \"b.mpg\"");
        PressFileDialogButton(w, IDOK);
    } };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::vector<CString> paths;
    // GetNextPathName takes the position by reference and moves it on, which is why the loop
    // header has no step. The position turns null with the last name, ending the loop after two
    // paths.
    for (POSITION at = dialog.GetStartPosition(); at != nullptr;)
        paths.push_back(dialog.GetNextPathName(at));
    EXPECT_EQ(paths, (std::vector<CString> { In(u"a.mpg"), In(u"b.mpg") }));
    EXPECT_EQ(dialog.GetPathName(), In(u"a.mpg"));

    // One name walks as one path.
    CDrivenDialog single(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT);
    StartIn(single);
    single.steps = { [](auto&, HWND w) {
        TypeFileName(w, u"b.mpg");
        PressFileDialogButton(w, IDOK);
    } };
    ASSERT_EQ(single.DoModal(), IDOK);
    // Called once without a loop, so that the null position after the only path can be checked by
    // itself.
    POSITION at = single.GetStartPosition();
    EXPECT_EQ(single.GetNextPathName(at), In(u"b.mpg"));
    EXPECT_EQ(at, nullptr);
}

// Runs two Save dialogs: one for a name that does not exist yet, one for a name that does. Both
// type the name without an extension, so the default "txt" has to be added before the dialog looks
// for an existing file.
TEST_F(FileDialogSaveTest, SaveAddsTheExtensionAsksBeforeReplacingAndWritesNothing)
{
    const DWORD flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    CDrivenDialog fresh(FALSE, u"txt", u"*.txt", flags, u"Text|*.txt|All files|*.*||");
    StartIn(fresh);
    std::vector<std::u16string> listed;
    fresh.steps = { [&](auto&, HWND w) {
        EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(w, kFileDialogName)), 5); // "*.txt" as given
        char16_t title[64] {}, ok[64] {};
        GetWindowTextW(w, title, 64);
        GetWindowTextW(GetDlgItem(w, IDOK), ok, 64);
        EXPECT_EQ(CString(title), CString(u"Save As"));
        EXPECT_EQ(CString(ok), CString(u"&Save"));
        // "new" has no extension and becomes "new.txt" in the folder the dialog started in.
        TypeFileName(w, u"new");
        PressFileDialogButton(w, IDOK);
    } };
    ASSERT_EQ(fresh.DoModal(), IDOK);
    EXPECT_EQ(fresh.GetPathName(), In(u"new.txt"));
    // The dialog only chooses a path. Creating the file is left to the program, so nothing may
    // exist on the disk yet.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "new.txt"));
    // No file had the chosen name, so even with OFN_OVERWRITEPROMPT there was nothing to ask.
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // An existing file: No keeps the dialog, Yes takes the path.
    CDrivenDialog replace(FALSE, u"txt", u"*.txt", flags);
    StartIn(replace);
    bool openAfterNo = false;
    // The second step can only run if No left the dialog open. Had it closed, openAfterNo would
    // keep its false and the test would fail.
    replace.steps = {
        [](auto&, HWND w) {
            TypeFileName(w, u"old");
            // The answer is queued before the press because BM_CLICK is sent, not posted: the
            // whole OK handling, message box included, runs before PressFileDialogButton returns.
            CHeadlessMessageBoxes::QueueAnswer(IDNO);
            PressFileDialogButton(w, IDOK);
        },
        [&](auto&, HWND w) {
            openAfterNo = IsWindowVisible(w) != FALSE;
            // The name box is not typed into again, so this OK takes the same "old" and asks a
            // second time.
            CHeadlessMessageBoxes::QueueAnswer(IDYES);
            PressFileDialogButton(w, IDOK);
        },
    };
    ASSERT_EQ(replace.DoModal(), IDOK);
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(replace.GetPathName(), In(u"old.txt"));
    const auto asked = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(asked.size(), 2u);
    // The question names "old.txt" although "old" was typed, which shows that the extension is
    // added before the check for an existing file.
    EXPECT_EQ(asked[0].text, CString(u"old.txt already exists.\nDo you want to replace it?"));
    // The mask drops the icon and default button bits, leaving just the set of buttons to compare.
    EXPECT_EQ(asked[0].flags & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(asked[0].answer, IDNO);
    EXPECT_EQ(asked[1].answer, IDYES);
    std::ifstream kept(m_dir.Path() / "old.txt");
    // Yes accepts the path but must not empty or rewrite the file, so its first content is still
    // there.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");
}

// A name below a folder that does not exist must bring one message box and leave the dialog open.
// The second step then cancels it.
TEST_F(FileDialogSaveTest, SaveRefusesAMissingFolderWithPathMustExist)
{
    CDrivenDialog dialog(FALSE, u"txt", nullptr, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
    StartIn(dialog);
    bool stayed = false;
    // Saved by the first step, because the box's owner is compared after the dialog has closed.
    HWND window = nullptr;
    dialog.steps = {
        [&](auto&, HWND w) {
            window = w;
            TypeFileName(w, u"nowhere/list.txt");
            PressFileDialogButton(w, IDOK);
        },
        [&](auto&, HWND w) {
            stayed = IsWindowVisible(w) != FALSE;
            PressFileDialogButton(w, IDCANCEL);
        },
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(stayed);
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window);
    // Find gives the index of the match, so 0 means that the message starts with the name just as
    // it was typed, forward slash included.
    EXPECT_TRUE(boxes[0].text.Find(u"nowhere/list.txt") == 0) << boxes[0].text.Str().size();
}

// A file dialog without a parent is owned by the main window, disabled meanwhile.
TEST_F(FileDialogSaveTest, WithoutAParentTheMainWindowIsDisabledWhileItRuns)
{
    CWinApp app(u"VekGuiTest");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    // The dialog below gets no parent. The application's main window is what it has to find as its
    // owner.
    app.m_pMainWnd = &main;
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER);
    StartIn(dialog);
    bool disabled = false;
    HWND owner = nullptr;
    dialog.steps = { [&](auto&, HWND w) {
        // Both values are read inside the loop, since the main window is enabled again by the time
        // DoModal returns.
        disabled = !IsWindowEnabled(main);
        owner = GetWindow(w, GW_OWNER);
        PressFileDialogButton(w, IDCANCEL);
    } };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(owner, main.m_hWnd);
    EXPECT_TRUE(IsWindowEnabled(main));
    // Locals are destroyed in reverse order, so main goes before app. Clearing the pointer keeps
    // app from holding a destroyed window.
    app.m_pMainWnd = nullptr;
}

// Builds a selection by real mouse and key input over several ticks, then checks it in three
// forms: the text of the name box, the walked paths and the raw buffer.
TEST_F(FileDialogSaveTest, CtrlAndShiftClicksChooseSeveralFilesWalkedInTheListsOrder)
{
    for (const char* name : { "c.mpg", "d.mpg", "e.mpg" })
        std::ofstream(m_dir.Path() / name) << "x";
    std::filesystem::create_directory(m_dir.Path() / "sub");
    // Filled with a character other than zero, so that the zeros compared at the end must have
    // been written by the dialog and were not there from the start.
    std::vector<char16_t> buffer(1024, u'?');
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY);
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    // An empty string at the start means no name is offered, while the rest of the filling stays
    // in place.
    buffer[0] = 0;
    StartIn(dialog);
    std::vector<CString> boxes;
    const auto box = [](HWND w) {
        char16_t text[256] {};
        GetWindowTextW(GetDlgItem(w, kFileDialogName), text, 256);
        return CString(text);
    };
    dialog.steps = {
        [](auto&, HWND w) {
            ClickFileDialogEntry(w, u"d.mpg", {}, 1000);
            ClickFileDialogEntry(w, u"b.mpg", { VK_CONTROL }, 2000);
        },
        [&](auto&, HWND w) {
            // Input from SendInput waits in the queue until the step returns to the modal loop.
            // The effect of the clicks is therefore read one step later.
            boxes.push_back(box(w)); // in the list's order, not the clicks'
            // A folder among them is left out of the names.
            ClickFileDialogEntry(w, u"sub", { VK_CONTROL }, 3000);
        },
        [&](auto&, HWND w) {
            boxes.push_back(box(w));
            // Shift goes from the anchor, the item last clicked with Ctrl.
            ClickFileDialogEntry(w, u"b.mpg", { VK_CONTROL }, 4000);
            // "b.mpg" is already chosen, so the click before this one takes it out and this one
            // puts it back, leaving the anchor on it. The Shift click then covers "b.mpg" to
            // "e.mpg" and drops "sub", which lies outside that range.
            ClickFileDialogEntry(w, u"b.mpg", { VK_CONTROL }, 5000);
            ClickFileDialogEntry(w, u"e.mpg", { VK_SHIFT }, 6000);
        },
        [&](auto&, HWND w) {
            boxes.push_back(box(w));
            PressFileDialogButton(w, IDOK);
        },
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(boxes, (std::vector<CString> { CString(u"\"b.mpg\" \"d.mpg\""), CString(u"\"b.mpg\" \"d.mpg\""),
                         CString(u"\"b.mpg\" \"c.mpg\" \"d.mpg\" \"e.mpg\"") }));
    std::vector<CString> paths;
    for (POSITION at = dialog.GetStartPosition(); at != nullptr;)
        paths.push_back(dialog.GetNextPathName(at));
    EXPECT_EQ(paths, (std::vector<CString> { In(u"b.mpg"), In(u"c.mpg"), In(u"d.mpg"), In(u"e.mpg") }));
    // MFC's buffer: the folder, the names, each ended by a zero, and a last zero.
    const std::u16string expected = m_folder + u'\0' + u"b.mpg" + u'\0' + u"c.mpg" + u'\0' + u"d.mpg" + u'\0' + u"e.mpg"
        + u'\0' + u'\0';
    // The length is given explicitly because the text contains zeros. A string built from the
    // pointer alone would end after the folder.
    EXPECT_EQ(std::u16string(buffer.data(), expected.size()), expected);
    // The last click was on "e.mpg", but the path of a multiple selection is its first name in
    // list order.
    EXPECT_EQ(dialog.changes.back(), In(u"b.mpg"));
}

// Two names need the folder, a zero, 6 characters for each name with its zero, and a last zero:
// the folder's length plus 14. The room is that length plus 10, so one name fits and two do not.
TEST_F(FileDialogSaveTest, ASelectionThatDoesNotFitTheBufferIsRefusedAndNeverCut)
{
    // Room for the folder and one name, not two.
    const size_t room = m_folder.size() + 1 + 6 + 3;
    for (const bool several : { true, false }) {
        SCOPED_TRACE(several ? "several" : "one");
        std::vector<char16_t> buffer(room, u'\0');
        CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT);
        dialog.m_ofn.lpstrFile = buffer.data();
        // In the single case the vector keeps its size but the dialog is told of only 4
        // characters, too few for any full path to "a.mpg".
        dialog.m_ofn.nMaxFile = static_cast<DWORD>(several ? room : 4);
        StartIn(dialog);
        bool stayed = false;
        dialog.steps = {
            [&](auto&, HWND w) {
                ClickFileDialogEntry(w, u"a.mpg", {}, 1000);
                if (several)
                    ClickFileDialogEntry(w, u"b.mpg", { VK_CONTROL }, 2000);
            },
            [](auto&, HWND w) { PressFileDialogButton(w, IDOK); },
            [&](auto&, HWND w) {
                // OK was pressed in a step of its own, after the queued clicks had taken effect.
                // This step runs only if the refusal kept the dialog open.
                stayed = IsWindowVisible(w) != FALSE;
                PressFileDialogButton(w, IDCANCEL);
            },
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(stayed);
        // The string is read up to the first zero, so this holds only if no part of a path was put
        // at the start of the buffer.
        EXPECT_EQ(std::u16string(buffer.data()), u"");
        EXPECT_EQ(dialog.GetStartPosition(), nullptr);
        const auto boxes = CHeadlessMessageBoxes::Take();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.Find(several ? u"The selection is too long." : u"The path is too long."), -1);
    }
}


// The offered name is selected when the box takes the focus: what a user
// types replaces it, with no key to clear it first.
TEST_F(FileDialogSaveTest, TypingANameReplacesTheOfferedOne)
{
    CDrivenDialog dialog(FALSE, u"qmp", u"Untitled.qmp", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, u"Projects|*.qmp||");
    StartIn(dialog);
    dialog.steps = {
        [](auto&, HWND w) {
            const HWND name = GetDlgItem(w, kFileDialogName);
            EXPECT_EQ(GetFocus(), name);
            // EM_GETSEL returns the start in the low word and the end in the high word.
            // "Untitled.qmp" has 12 characters, so 0 to 12 is the whole name.
            EXPECT_EQ(SendMessageW(name, EM_GETSEL, 0, 0), MAKELONG(0, 12));
            // Each character goes in as a key press and a release that carry the UTF-16 unit in
            // wScan, so the result does not depend on a keyboard layout.
            for (const char16_t c : std::u16string_view(u"two-titles.qmp")) {
                INPUT key[2] {};
                for (INPUT& k : key) {
                    k.type = INPUT_KEYBOARD;
                    k.ki.wScan = c;
                    k.ki.dwFlags = KEYEVENTF_UNICODE;
                }
                key[1].ki.dwFlags |= KEYEVENTF_KEYUP;
                SendInput(2, key, sizeof(INPUT));
            }
        },
        [](auto&, HWND w) {
            // The typed characters reach the box only after the first step returns. If the offered
            // name had not been replaced, parts of it would still be in this text.
            char16_t typed[64] {};
            GetWindowTextW(GetDlgItem(w, kFileDialogName), typed, 64);
            EXPECT_EQ(std::u16string_view(typed), u"two-titles.qmp");
            PressFileDialogButton(w, IDOK);
        },
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), In(u"two-titles.qmp"));
}

// A folder typed into the name box and opened with Enter shows its own
// entries on the screen; under the filter's closed field the dialog's
// background shows down to its frame, and the frame is drawn.
TEST_F(FileDialogSaveTest, AFolderTypedWithEnterShowsItsEntriesAndNothingIsLeftUnpainted)
{
    std::filesystem::create_directory(m_dir.Path() / "sub");
    std::ofstream(m_dir.Path() / "sub" / "inside.mpg") << "x";
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY);
    StartIn(dialog);
    // Set by the first step and used by rowInk in both, so the first step must measure it before
    // its first count.
    LONG row = 0;
    // Counts the pixels of one visible row that differ from the list's background. With a row
    // height of 16, index 3 covers y from 48 up to 64. A count of 0 means an empty row.
    auto rowInk = [&](HWND list, int index) {
        const CWindowPixels pixels(list, PW_CLIENTONLY);
        RECT client {};
        GetClientRect(list, &client);
        return pixels.CountOther(RECT { 0, index * row, client.right, (index + 1) * row }, GetSysColor(COLOR_WINDOW));
    };
    dialog.steps = {
        [&](auto&, HWND w) {
            const HWND list = GetDlgItem(w, kFileDialogList);
            row = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
            EXPECT_GT(rowInk(list, 3), 0); // "..", "sub", "a.mpg", "b.mpg", "old.txt"
            // Below the filter's field down to the frame: the dialog's ground.
            const HWND filter = GetDlgItem(w, kFileDialogFilter);
            RECT field {}, client {};
            GetWindowRect(filter, &field);
            POINT below { field.left, field.top + ComboFieldHeight(filter) };
            ScreenToClient(w, &below);
            GetClientRect(w, &client);
            const CWindowPixels pixels(w, PW_CLIENTONLY);
            EXPECT_EQ(pixels.CountOther(RECT { below.x, below.y, below.x + 40, client.bottom }, GetSysColor(COLOR_BTNFACE)), 0);
            // Taken without PW_CLIENTONLY, so it includes the frame and its coordinates start at
            // the window's corner. That is why the strip below uses differences of the screen
            // rectangle.
            const CWindowPixels whole(w);
            RECT window {};
            GetWindowRect(w, &window);
            // The lowest three pixel rows belong to the check of the frame: a pure black pixel
            // there counts as not drawn.
            EXPECT_EQ(whole.Count(RECT { 0, window.bottom - window.top - 3, window.right - window.left, window.bottom - window.top }, RGB(0, 0, 0)), 0);
            TypeFileName(w, u"sub");
            // Posted rather than sent, so that the key passes through the modal loop, where Enter
            // is turned into a press of the default button.
            PostMessageW(GetDlgItem(w, kFileDialogName), WM_KEYDOWN, VK_RETURN, 0);
        },
        [&](auto&, HWND w) {
            const HWND list = GetDlgItem(w, kFileDialogList);
            EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2); // "..", "inside.mpg"
            EXPECT_GT(rowInk(list, 1), 0);
            EXPECT_EQ(rowInk(list, 3), 0); // the old rows are gone from the screen too
            PressFileDialogButton(w, IDCANCEL);
        },
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // A timeout would also return IDCANCEL. The count of steps shows that the second one, with its
    // checks, really ran.
    EXPECT_EQ(dialog.next, 2u);
}
