/*
 * Tests the Open mode of CFileDialog through a small derived class, with and without a template
 * child below the standard controls. The fixture registers the dialog templates and fills a
 * temporary folder, and each test sets a step before it calls DoModal. A timer started in
 * OnInitDialog runs that step once inside the modal loop, where it acts on the controls through
 * messages and normally closes the dialog. After DoModal returns, the test compares the result,
 * the paths and the recorded events. A second timer cancels a dialog that its step left open.
 */
#include "platform/kernel/Environment.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// These numbers are written again as plain text in kScript, which the compiler does not check
// against them. Change both together.
constexpr UINT IDD_PREVIEW = 134;
constexpr int IDC_CHECK = 1001;
constexpr int IDC_PICTURE = 1002;
constexpr int IDC_SLIDER = 1024;

// Template 134 is a WS_CHILD dialog that can sit inside the file dialog. Template 135 is a popup,
// there only to be refused as no child.
constexpr char kScript[] = R"(#define IDD_PREVIEW 134
IDD_PREVIEW DIALOGEX 0, 0, 320, 60
STYLE DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS
FONT 8, "MS Shell Dlg"
BEGIN
    AUTOCHECKBOX    "&Preview", 1001, 7, 7, 60, 10
    CONTROL         "", 1002, "Button", BS_OWNERDRAW, 220, 7, 90, 45
    CONTROL         "", 1024, "msctls_trackbar32", TBS_AUTOTICKS, 7, 24, 200, 14
END
#define IDD_POPUP 135
IDD_POPUP DIALOGEX 0, 0, 100, 40
STYLE WS_POPUP | WS_CAPTION
BEGIN
END
)";

// Each entry is a label and its patterns, separated by bars, and a double bar ends the list. The
// first entry has two patterns, separated by a semicolon.
constexpr LPCWSTR kFilter = u"MPEG files|*.mpg;*.m2v|All files|*.*||";
constexpr UINT_PTR kStepTimer = 1;
constexpr UINT_PTR kBoundTimer = 2;

CString TextOf(HWND hwnd)
{
    char16_t text[512] {};
    GetWindowTextW(hwnd, text, 512);
    return CString(text);
}

// LB_GETTEXT is given no buffer size, so an entry must be shorter than 260 characters. The names
// the fixture creates are far below that.
std::vector<std::u16string> ListEntries(HWND list)
{
    std::vector<std::u16string> entries;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char16_t text[260] {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

// The derived dialog a program would write: a template, its own message
// map, and a step that the test runs from a timer inside the modal loop.
class CTestFileDialog : public CFileDialog {
    DECLARE_MESSAGE_MAP()
public:
    // The template flag and the template name belong together: the flag also decides in
    // DialogWindow whether the dialog is the parent or the object itself.
    CTestFileDialog(DWORD flags, LPCWSTR fileName = nullptr, bool withTemplate = true)
        : CFileDialog(TRUE, nullptr, fileName, flags | (withTemplate ? OFN_ENABLETEMPLATE : 0), kFilter)
    {
        if (withTemplate)
            m_ofn.lpTemplateName = MAKEINTRESOURCEW(IDD_PREVIEW);
    }

    // The base class runs first, so that the path recorded here already reflects the folder and
    // name the dialog starts with.
    BOOL OnInitDialog() override
    {
        CFileDialog::OnInitDialog();
        events.push_back(u"init");
        pathAtInit = GetPathName();
        SetTimer(kStepTimer, 10);
        SetTimer(kBoundTimer, 5000); // ends a test that would hang
        SetTimer(7, 1000000);        // not ours to take: passed on to the default
        return TRUE;
    }
    // Records the path with the event, so a test can check both the order and the value. An
    // emptied name box gives "change " with nothing after it.
    void OnFileNameChange() override { events.push_back(u"change " + GetPathName().Str()); }
    void OnTimer(UINT_PTR id)
    {
        if (id == kStepTimer) {
            // Stopped before the step runs, so that the step happens once even if it takes longer
            // than the 10 ms period or handles messages itself.
            KillTimer(kStepTimer);
            step(*this, DialogWindow());
        } else if (id == kBoundTimer) {
            // IDCANCEL is also what many tests expect, so this flag is what tells a timeout from a
            // cancel made by the step.
            timedOut = true;
            ::PostMessageW(DialogWindow(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else {
            CFileDialog::OnTimer(id);
        }
    }
    void OnDestroy()
    {
        events.push_back(u"destroy");
        // Read while the window is still being destroyed, to show that the chosen path is already
        // in place for a program's own OnDestroy.
        pathAtDestroy = GetPathName();
        CFileDialog::OnDestroy();
    }

    // The dialog window: the template child's parent, or this object's own window.
    HWND DialogWindow() const
    {
        return (m_ofn.Flags & OFN_ENABLETEMPLATE) != 0 ? ::GetParent(m_hWnd) : m_hWnd;
    }

    // The default does nothing, so a dialog without its own step stays open until the bound timer
    // cancels it.
    std::function<void(CTestFileDialog&, HWND)> step = [](CTestFileDialog&, HWND) {};
    std::vector<std::u16string> events;
    CString pathAtInit;
    CString pathAtDestroy;
    bool timedOut { false };
};

// The handlers above are reached through these entries. Without ON_WM_TIMER the step would not
// run, and neither would the timeout.
BEGIN_MESSAGE_MAP(CTestFileDialog, CFileDialog)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// What a user does, as messages.
void Select(HWND dialog, const std::u16string& name)
{
    HWND list = GetDlgItem(dialog, kFileDialogList);
    const LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
    // A failed ASSERT leaves only this helper, not the test that called it, so the step goes on
    // after the failure is recorded.
    ASSERT_NE(at, LB_ERR) << std::string(name.begin(), name.end());
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    // LB_SETCURSEL does not notify the parent, so the message a real click would cause is sent by
    // hand.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileDialogList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}
// A mouse double click selects the entry first, so the selection is made before the notification
// is sent.
void Activate(HWND dialog, const std::u16string& name)
{
    Select(dialog, name);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileDialogList, LBN_DBLCLK),
        reinterpret_cast<LPARAM>(GetDlgItem(dialog, kFileDialogList)));
}
// Setting an edit control's text notifies its parent as typing does, but with one change for the
// whole text instead of one for each character.
void Type(HWND dialog, LPCWSTR text) { SetWindowTextW(GetDlgItem(dialog, kFileDialogName), text); }
// Sent, not posted: the button's whole handling is done when this returns, so the next line of a
// step can check its effect.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_RUNTIME_DIR", m_runtime.Narrow().c_str(), 1);
        // The process number keeps test programs that run at the same time apart.
        const std::string space = "filedialog-" + std::to_string(getpid());
        setenv("SUITE_OBJECT_NAMESPACE", space.c_str(), 1);
        // The size leaves out the zero that ends the string literal.
        const CEmbeddedScript scripts[] = { { "filedialog", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;

        namespace fs = std::filesystem;
        // Chosen to cover upper and lower case, both patterns of the first filter, a file that
        // matches neither, a hidden file and a file inside a folder.
        for (const char* name : { "b.mpg", "a.m2v", "C.MPG", "notes.txt", ".hidden.mpg", "alpha/inner.mpg" }) {
            fs::create_directories((m_files.Path() / name).parent_path());
            WriteWholeFile(m_files.Path() / name, "data");
        }
        fs::create_directories(m_files.Path() / "Zeta");
        // A hidden folder, which must not show up in the list.
        fs::create_directories(m_files.Path() / ".git");
        m_folder = CString(m_files.Wide());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the variables are removed before
        // another test runs.
        unsetenv("SUITE_OBJECT_NAMESPACE");
        unsetenv("XDG_RUNTIME_DIR");
    }

    CString In(const char16_t* name) const { return PathJoin(m_folder, name); }

    // Kept apart from m_files, so that nothing created at run time appears in the listings.
    CTempDir m_runtime;
    CTempDir m_files;
    CString m_folder;
};

} // namespace

TEST_F(FileDialogTest, ListsFoldersThenMatchingFilesAndBindsTheTemplateChild)
{
    CTestFileDialog dialog(OFN_FILEMUSTEXIST | OFN_EXPLORER);
    dialog.m_ofn.lpstrInitialDir = m_folder;
    dialog.m_ofn.lpstrTitle = u"Open Movie";
    std::vector<std::u16string> byMpeg, byAll;
    dialog.step = [&](CTestFileDialog& d, HWND window) {
        EXPECT_EQ(TextOf(window), u"Open Movie");
        EXPECT_EQ(d.GetParent()->GetSafeHwnd(), window);
        EXPECT_EQ(TextOf(GetDlgItem(window, kFileDialogFolder)), m_folder);
        EXPECT_EQ(d.GetFolderPath(), m_folder);
        byMpeg = ListEntries(GetDlgItem(window, kFileDialogList));
        // The filter box, and a user's choice of its second entry.
        HWND filter = GetDlgItem(window, kFileDialogFilter);
        EXPECT_EQ(SendMessageW(filter, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendMessageW(filter, CB_GETCURSEL, 0, 0), 0);
        // Setting the selection alone would not notify the dialog, so a helper makes the choice as
        // a user would.
        SelectComboBoxItemAsUser(filter, 1);
        byAll = ListEntries(GetDlgItem(window, kFileDialogList));
        // The filter index counts from 1, while the combo box counts from 0: entry 1 of the box is
        // filter 2.
        EXPECT_EQ(d.m_ofn.nFilterIndex, 2u);

        // The template's controls belong to the object, below the standard ones.
        ASSERT_NE(d.GetDlgItem(IDC_CHECK), nullptr);
        ASSERT_NE(d.GetDlgItem(IDC_SLIDER), nullptr);
        // The standard controls are children of the dialog window, not of the template child, so
        // the object does not find them among its own.
        EXPECT_EQ(d.GetDlgItem(kFileDialogList), nullptr);
        RECT list {}, child {}, client {};
        GetWindowRect(GetDlgItem(window, kFileDialogList), &list);
        GetWindowRect(d.m_hWnd, &child);
        GetClientRect(window, &client);
        EXPECT_GE(child.top, list.bottom);
        // The lower right corner of the child must lie inside the client area, which shows that
        // the dialog was made large enough for the template.
        POINT corner { child.right, child.bottom };
        ScreenToClient(window, &corner);
        EXPECT_LE(corner.x, client.right);
        EXPECT_LE(corner.y, client.bottom);
        // The template's own control notifies the object.
        EXPECT_EQ(IsDlgButtonChecked(d.m_hWnd, IDC_CHECK), BST_UNCHECKED);
        Click(d.m_hWnd, IDC_CHECK);
        EXPECT_EQ(IsDlgButtonChecked(d.m_hWnd, IDC_CHECK), BST_CHECKED);
        Click(window, IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(dialog.timedOut);
    // The parent entry comes first, then folders, then files, each group sorted without regard to
    // case: "alpha" before "Zeta", "b.mpg" before "C.MPG". The pattern "*.mpg" also matches
    // "C.MPG", and names that begin with a dot are left out.
    EXPECT_EQ(byMpeg, (std::vector<std::u16string> { u"..", u"alpha", u"Zeta", u"a.m2v", u"b.mpg", u"C.MPG" }));
    EXPECT_EQ(byAll,
        (std::vector<std::u16string> { u"..", u"alpha", u"Zeta", u"a.m2v", u"b.mpg", u"C.MPG", u"notes.txt" }));
    // Changing the filter and pressing the template's check box left the file name alone, so no
    // change event was recorded.
    EXPECT_EQ(dialog.events, (std::vector<std::u16string> { u"init", u"destroy" }));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// Follows the path through a list selection, typing, moves between folders and OK. The path is
// recorded at four points and compared with the full list of events at the end.
TEST_F(FileDialogTest, SelectionTypingAndFoldersMoveThePathUntilOkTakesIt)
{
    CTestFileDialog dialog(OFN_FILEMUSTEXIST);
    dialog.m_ofn.lpstrInitialDir = m_folder;
    std::vector<CString> seen;
    dialog.step = [&](CTestFileDialog& d, HWND window) {
        Select(window, u"b.mpg");
        EXPECT_EQ(TextOf(GetDlgItem(window, kFileDialogName)), u"b.mpg");
        seen.push_back(d.GetPathName());
        EXPECT_EQ(d.GetFileName(), u"b.mpg");
        EXPECT_EQ(d.GetFileExt(), u"mpg");
        Type(window, u"C.MPG");
        seen.push_back(d.GetPathName());
        Select(window, u"alpha"); // a folder is not a choice
        // The folder did not replace the typed name, so "C.MPG" is recorded a second time.
        seen.push_back(d.GetPathName());

        // Into a folder by a double click and back up by "..".
        Activate(window, u"alpha");
        EXPECT_EQ(d.GetFolderPath(), In(u"alpha"));
        EXPECT_EQ(ListEntries(GetDlgItem(window, kFileDialogList)), (std::vector<std::u16string> { u"..", u"inner.mpg" }));
        EXPECT_EQ(TextOf(GetDlgItem(window, kFileDialogName)), u"");
        Activate(window, u"..");
        EXPECT_EQ(d.GetFolderPath(), m_folder);
        // And by OK with a folder's name in the box.
        Type(window, u"alpha");
        Click(window, IDOK);
        // OK on a folder's name opens that folder instead of ending the dialog, so the window is
        // still visible.
        EXPECT_EQ(d.GetFolderPath(), In(u"alpha"));
        EXPECT_TRUE(IsWindowVisible(window));

        Select(window, u"inner.mpg");
        seen.push_back(d.GetPathName());
        Click(window, IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(dialog.timedOut);
    EXPECT_EQ(seen, (std::vector<CString> { In(u"b.mpg"), In(u"C.MPG"), In(u"C.MPG"), In(u"alpha/inner.mpg") }));
    const std::u16string b = In(u"b.mpg").Str(), c = In(u"C.MPG").Str(), a = In(u"alpha").Str(),
                         inner = In(u"alpha/inner.mpg").Str();
    // Selecting "alpha" adds no event, and going back by ".." adds none either, because the box
    // was already empty. Typing "alpha" adds one, and OK on it adds another by emptying the box.
    EXPECT_EQ(dialog.events,
        (std::vector<std::u16string> { u"init", u"change " + b, u"change " + c,
            u"change ", // into "alpha": the box is emptied
            u"change " + a, u"change ", u"change " + inner, u"destroy" }));
    EXPECT_EQ(dialog.pathAtDestroy, In(u"alpha/inner.mpg"));
    EXPECT_EQ(dialog.GetPathName(), In(u"alpha/inner.mpg"));
    EXPECT_EQ(CString(dialog.m_ofn.lpstrFile), In(u"alpha/inner.mpg"));
    EXPECT_EQ(dialog.GetFileName(), u"inner.mpg");
}

TEST_F(FileDialogTest, OkWithAMissingFileIsRefusedOnlyWhenTheFileMustExist)
{
    const struct {
        DWORD flags;
        int boxes;
    } cases[] = { { OFN_FILEMUSTEXIST, 1 }, { 0, 0 } };
    for (const auto& c : cases) {
        // Discards boxes recorded earlier, so that the count below belongs to this case alone.
        CHeadlessMessageBoxes::Take();
        CTestFileDialog dialog(c.flags);
        dialog.m_ofn.lpstrInitialDir = m_folder;
        dialog.step = [&](CTestFileDialog&, HWND window) {
            Type(window, u"missing.mpg");
            Click(window, IDOK);
            // One step serves both cases: where the missing file was accepted, the window is
            // already hidden and this part is skipped.
            if (IsWindowVisible(window)) { // refused: the user picks a real one
                Type(window, u"b.mpg");
                Click(window, IDOK);
            }
        };
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.flags;
        const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
        ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes) << c.flags;
        if (c.boxes > 0) {
            EXPECT_NE(boxes[0].text.Find(u"missing.mpg"), -1);
            EXPECT_NE(boxes[0].text.Find(u"File not found."), -1);
            EXPECT_EQ(boxes[0].caption, u"Open");
            EXPECT_EQ(dialog.GetPathName(), In(u"b.mpg"));
        } else {
            EXPECT_EQ(dialog.GetPathName(), In(u"missing.mpg"));
        }
    }
}

TEST_F(FileDialogTest, StartsInTheInitialFolderOrTheFolderOfTheInitialName)
{
    const std::u16string inner = In(u"alpha/inner.mpg").Str();
    const struct {
        const char16_t* initialDir;
        // Held as a string in the table, so that the pointer given to the constructor stays valid
        // while the dialog runs.
        std::u16string fileName;
        CString folder;
        CString name;
    } cases[] = {
        { nullptr, inner, In(u"alpha"), u"inner.mpg" },
        { m_folder, inner, m_folder, u"inner.mpg" }, // the initial folder wins
        { nullptr, u"b.mpg", CString(), u"b.mpg" },  // the current directory
    };
    char16_t current[4096] {};
    GetCurrentDirectoryW(4096, current);
    for (const auto& c : cases) {
        CTestFileDialog dialog(0, c.fileName.c_str());
        dialog.m_ofn.lpstrInitialDir = c.initialDir;
        CString folder, name;
        dialog.step = [&](CTestFileDialog& d, HWND window) {
            folder = d.GetFolderPath();
            name = TextOf(GetDlgItem(window, kFileDialogName));
            Click(window, IDCANCEL);
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        // An empty folder in the table stands for the current directory, which is known only at
        // run time.
        EXPECT_EQ(folder, c.folder.IsEmpty() ? CString(current) : c.folder);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(dialog.pathAtInit, PathJoin(folder, c.name));
        // While the dialog was open the name was joined to the folder, as pathAtInit shows. After
        // Cancel that full path must not remain.
        EXPECT_EQ(dialog.GetPathName(), CString(c.fileName)); // Cancel: the name as given
    }
}

TEST_F(FileDialogTest, SeveralQuotedNamesGiveTheFirstPathAndTheFolderWithTheNames)
{
    CTestFileDialog dialog(OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
    dialog.m_ofn.lpstrInitialDir = m_folder;
    dialog.step = [&](CTestFileDialog& d, HWND window) {
        Type(window, u"\"a.m2v\" \"b.mpg\"");
        EXPECT_EQ(d.GetPathName(), In(u"a.m2v"));
        Click(window, IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), In(u"a.m2v"));
    // The folder and each name end with a zero. The explicit length in the comparison is needed to
    // look past the first of them.
    const std::u16string expected = m_folder.Str() + u'\0' + u"a.m2v" + u'\0' + u"b.mpg" + u'\0';
    EXPECT_EQ(std::u16string(dialog.m_ofn.lpstrFile, expected.size()), expected);
}

TEST_F(FileDialogTest, WithoutATemplateTheObjectIsTheDialogWindow)
{
    CTestFileDialog dialog(OFN_FILEMUSTEXIST, nullptr, false);
    dialog.m_ofn.lpstrInitialDir = m_folder;
    dialog.step = [&](CTestFileDialog& d, HWND window) {
        EXPECT_EQ(window, d.m_hWnd);
        // The opposite of the template case: here the standard controls are the object's own
        // children.
        ASSERT_NE(d.GetDlgItem(kFileDialogList), nullptr);
        EXPECT_EQ(TextOf(window), u"Open");
        // The lowest control lies inside the client area, below the caption.
        RECT client {};
        GetClientRect(window, &client);
        RECT cancel {};
        GetWindowRect(GetDlgItem(window, IDCANCEL), &cancel);
        POINT bottom { cancel.left, cancel.bottom };
        ScreenToClient(window, &bottom);
        EXPECT_LE(bottom.y, client.bottom);
        // Enter in the name box presses the default button, Open.
        Type(window, u"b.mpg");
        // Posted, so that the key goes through the modal loop's dialog handling. Sent straight to
        // the edit control, it would not press the default button.
        PostMessageW(GetDlgItem(window, kFileDialogName), WM_KEYDOWN, VK_RETURN, 0);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), In(u"b.mpg"));
    EXPECT_EQ(dialog.events.front(), u"init");
    EXPECT_EQ(dialog.events.back(), u"destroy");

    CTestFileDialog closed(0, nullptr, false);
    closed.step = [](CTestFileDialog& d, HWND) { d.PostMessage(WM_CLOSE); };
    EXPECT_EQ(closed.DoModal(), IDCANCEL);
    // Closing the window and the timeout both give IDCANCEL, so the flag must show that WM_CLOSE
    // did it.
    EXPECT_FALSE(closed.timedOut);
}

TEST_F(FileDialogTest, ATemplateThatIsMissingOrNoChildMakesNoDialog)
{
    // 999 is not in the script at all, and 135 is there but is a popup, not a child.
    for (UINT id : { 999u, 135u }) {
        CTestFileDialog dialog(0);
        // Replaces the template name set by the constructor. The flag that asks for a template
        // stays set.
        dialog.m_ofn.lpTemplateName = MAKEINTRESOURCEW(id);
        EXPECT_EQ(dialog.DoModal(), -1) << id;
        // Not even "init" was recorded, so the dialog failed before OnInitDialog could run.
        EXPECT_TRUE(dialog.events.empty());
    }
}
