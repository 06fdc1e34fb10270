// The folder browser, headless: a test drives it from its callback and a
// timer inside its modal loop, as a user would with the list, the edit box
// and the buttons.
#include "platform/shell/FolderBrowser.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using CStep = std::function<void(HWND)>;

// What one run does: its steps, one a timer tick, and what it heard.
struct CRun {
    std::vector<CStep> steps;
    size_t next { 0 };
    std::vector<std::u16string> selections;
    std::vector<std::u16string> refused;
    int refuseAnswer { 1 };
    std::u16string start;
};
// The callbacks and the timer are plain functions, so they reach the running test through this
// pointer. The fixture sets it in SetUp and clears it in TearDown; Tick and the callbacks use it
// without a null check.
CRun* g_run = nullptr;

// Runs one step per tick. The index moves on before the step is called, so a tick that arrives
// while a step is still at work takes the following step and doesn't repeat this one.
void Tick(HWND window, UINT, UINT_PTR, DWORD)
{
    if (g_run->next < g_run->steps.size())
        g_run->steps[g_run->next++](window);
    else // a test that forgot to end cannot hang
        SendMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
}

// Starts the run once the dialog is ready, then notes what the dialog reports. The answer to a
// failed validation is the run's refuseAnswer: 1 keeps the dialog open, 0 ends it.
int Callback(HWND window, UINT message, LPARAM lParam, LPARAM)
{
    if (message == BFFM_INITIALIZED) {
        // TRUE says that the start folder is given as a path string and not as an item list.
        if (!g_run->start.empty())
            SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(g_run->start.c_str()));
        SetTimer(window, 1, 5, &Tick);
    } else if (message == BFFM_SELCHANGED) {
        char16_t path[MAX_PATH] {};
        EXPECT_TRUE(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path));
        g_run->selections.emplace_back(path);
    } else if (message == BFFM_VALIDATEFAILEDW) {
        g_run->refused.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
        return g_run->refuseAnswer;
    }
    return 0;
}

std::vector<std::u16string> Entries(HWND window)
{
    HWND list = GetDlgItem(window, kFolderBrowserList);
    std::vector<std::u16string> entries;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char16_t text[MAX_PATH] {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

// LB_SETCURSEL by itself sends no notification, so the WM_COMMAND a user's click would cause is
// sent by hand. The code tells a selection (LBN_SELCHANGE) from an opening (LBN_DBLCLK).
void Choose(HWND window, int index, WORD code)
{
    HWND list = GetDlgItem(window, kFolderBrowserList);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(kFolderBrowserList, code), reinterpret_cast<LPARAM>(list));
}

void Type(HWND window, const std::u16string& text) { SetWindowTextW(GetDlgItem(window, kFolderBrowserName), text.c_str()); }
void Press(HWND window, int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

// Each test browses a temporary folder holding "Alpha", "disc" with "inner" below it, and the file
// movie.mpg. With the wide form its list reads "..", "Alpha", "disc", so row 2 is "disc" in the
// steps.
class FolderBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_temp.Path() / "disc" / "inner");
        std::filesystem::create_directories(m_temp.Path() / "Alpha");
        WriteWholeFile(m_temp.Path() / "movie.mpg", "x");
        g_run = &m_run;
        m_run.start = m_temp.Wide();
        // Takes away boxes left by earlier tests, so that a later check for none speaks of this
        // test alone.
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override { g_run = nullptr; }
    // Needed before a second Browse in one test: it puts the step index back to 0, empties the
    // records and sets refuseAnswer to 1 again. The run is assigned in place, so g_run stays good.
    void Reset()
    {
        m_run = CRun {};
        m_run.start = m_temp.Wide();
    }

    // The chosen folder, or empty for none.
    std::u16string Browse(UINT flags, char16_t* displayName = nullptr)
    {
        BROWSEINFOW info;
        info.lpszTitle = u"Pick";
        info.ulFlags = flags;
        info.lpfn = &Callback;
        info.pszDisplayName = displayName;
        const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
        if (chosen == nullptr)
            return {};
        char16_t path[MAX_PATH] {};
        EXPECT_TRUE(SHGetPathFromIDListW(chosen, path));
        // The item list belongs to the caller and is freed once its path has been read.
        ILFree(chosen);
        return path;
    }

    CTempDir m_temp;
    CRun m_run;
};

// BIF_VALIDATE is the flag that sends a typed name that is no folder to the callback; a test below
// leaves it out to see the other behaviour.
constexpr UINT kPageFlags = BIF_NEWDIALOGSTYLE | BIF_VALIDATE | BIF_RETURNFSANCESTORS | BIF_RETURNONLYFSDIRS;

TEST_F(FolderBrowser, ListsSubFoldersOnlyAndChoosesTheSelectedOne)
{
    std::vector<std::u16string> entries;
    std::u16string title;
    // The steps may capture locals by reference, because they run inside Browse, which returns
    // only when the dialog has ended.
    m_run.steps = {
        [&](HWND w) {
            entries = Entries(w);
            char16_t text[64] {};
            GetWindowTextW(GetDlgItem(w, kFolderBrowserTitle), text, 64);
            title = text;
            Choose(w, 2, LBN_SELCHANGE); // "disc"
        },
        [&](HWND w) { Press(w, IDOK); },
    };
    char16_t name[MAX_PATH] {};
    EXPECT_EQ(Browse(kPageFlags, name), m_temp.Wide("disc"));
    EXPECT_EQ(std::u16string(name), u"disc");
    EXPECT_EQ(title, u"Pick");
    // Folders without case order, no files, ".." first.
    EXPECT_EQ(entries, (std::vector<std::u16string> { u"..", u"Alpha", u"disc" }));
    // One report for the start folder and one for the row chosen; further ones are allowed, but
    // the last must be the chosen folder.
    ASSERT_GE(m_run.selections.size(), 2u);
    EXPECT_EQ(m_run.selections.back(), m_temp.Wide("disc"));
}

TEST_F(FolderBrowser, OpensFoldersAndGoesUp)
{
    std::vector<std::u16string> inside;
    // Row 2 opens "disc", whose own list is "..", "inner"; row 0 there leads back, so OK gives the
    // start folder.
    m_run.steps = {
        [&](HWND w) { Choose(w, 2, LBN_DBLCLK); },
        [&](HWND w) {
            inside = Entries(w);
            Choose(w, 0, LBN_DBLCLK); // ".." back up
        },
        [&](HWND w) { Press(w, IDOK); },
    };
    EXPECT_EQ(Browse(kPageFlags), m_temp.Wide());
    EXPECT_EQ(inside, (std::vector<std::u16string> { u"..", u"inner" }));
}

TEST_F(FolderBrowser, TypedNamesAreTakenOrRefused)
{
    // A typed relative name of a folder is taken below the folder looked at.
    m_run.steps = {
        [&](HWND w) { Type(w, u"disc/inner"); },
        [&](HWND w) { Press(w, IDOK); },
    };
    EXPECT_EQ(Browse(kPageFlags), m_temp.Wide("disc/inner"));

    // With validation a name that is no folder goes to the callback, which keeps the dialog open.
    Reset();
    // The file exists but is no folder, so the first OK is refused and the dialog stays. Steps
    // three and four can run only because of that, and the second OK then takes a full path.
    m_run.steps = {
        [&](HWND w) { Type(w, u"movie.mpg"); },
        [&](HWND w) { Press(w, IDOK); },
        [&](HWND w) { Type(w, m_temp.Wide("Alpha")); },
        [&](HWND w) { Press(w, IDOK); },
    };
    EXPECT_EQ(Browse(kPageFlags), m_temp.Wide("Alpha"));
    EXPECT_EQ(m_run.refused, (std::vector<std::u16string> { u"movie.mpg" }));

    // A callback that answers 0 ends the dialog with no folder.
    Reset();
    m_run.refuseAnswer = 0;
    m_run.steps = {
        [&](HWND w) { Type(w, u"missing"); },
        [&](HWND w) { Press(w, IDOK); },
    };
    // Browse gives an empty string when the dialog hands back no item list.
    EXPECT_EQ(Browse(kPageFlags), u"");

    // Without validation the selection is chosen.
    Reset();
    m_run.steps = {
        [&](HWND w) { Type(w, u"missing"); },
        [&](HWND w) { Press(w, IDOK); },
    };
    // The typed "missing" is passed over and the start folder, still selected, comes back. The
    // check after it covers all four runs: none of them showed a message box.
    EXPECT_EQ(Browse(BIF_RETURNONLYFSDIRS), m_temp.Wide());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(FolderBrowser, CancelAndADisabledOkChooseNothing)
{
    m_run.steps = {
        [&](HWND w) {
            // The new state of the button is in lParam; wParam stays 0.
            SendMessageW(w, BFFM_ENABLEOK, 0, FALSE);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDOK)));
            SendMessageW(w, BFFM_ENABLEOK, 0, TRUE);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, IDOK)));
            Press(w, IDCANCEL);
        },
    };
    EXPECT_EQ(Browse(kPageFlags), u"");
}

TEST(FolderBrowserItemList, HoldsTheNormalisedPath)
{
    // The doubled separator shrinks, "a/.." cancels out and the last separator goes, which leaves
    // "/tmp/b".
    const PIDLIST_ABSOLUTE list = ILCreateFromPathW(u"/tmp//a/../b/");
    char16_t path[MAX_PATH] {};
    ASSERT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_EQ(std::u16string(path), u"/tmp/b");
    ILFree(list);
    // An empty path makes no item list, and a null list gives no path.
    EXPECT_EQ(ILCreateFromPathW(u""), nullptr);
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
}

} // namespace

namespace {

// The ANSI form: a UTF-8 start folder through BFFM_SETSELECTIONA, then the
// steps of the run.
int CallbackA(HWND window, UINT message, LPARAM, LPARAM)
{
    if (message == BFFM_INITIALIZED) {
        std::string start;
        Utf16ToUtf8(g_run->start, start);
        // SendMessageW returns only after the dialog has dealt with the message, so a local string
        // is enough here.
        SendMessageW(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(start.c_str()));
        SetTimer(window, 1, 5, &Tick);
    }
    return 0;
}

} // namespace

TEST_F(FolderBrowser, TheAnsiFormHeadsItsListingsWithComputerWhichIsNoFolder)
{
    std::filesystem::create_directories(m_temp.Path() / "日本");
    struct Case {
        int entry;
        std::string path; // empty: Computer
        std::string name;
    };
    // Rows as the ANSI form lists them: 0 is "Computer", 1 "..", 2 "Alpha", 3 "disc" and 4 the
    // folder made above. "Computer" can be chosen but has no path, hence the empty one.
    const Case cases[] = { { 0, "", "Computer" }, { 4, m_temp.Narrow("日本"), "日本" } };
    for (const Case& c : cases) {
        Reset();
        std::vector<std::u16string> entries;
        m_run.steps = {
            [&](HWND w) {
                entries = Entries(w);
                Choose(w, c.entry, LBN_SELCHANGE);
            },
            [&](HWND w) { Press(w, IDOK); },
        };
        char name[MAX_PATH] {};
        BROWSEINFOA info;
        info.lpszTitle = "Pick";
        info.lpfn = &CallbackA;
        info.pszDisplayName = name;
        const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
        ASSERT_NE(chosen, nullptr) << c.name;
        // The filler shows that a failed call clears the buffer: for "Computer" the path must read
        // empty afterwards, not "unchanged".
        char path[MAX_PATH] = "unchanged";
        EXPECT_EQ(SHGetPathFromIDListA(chosen, path) != FALSE, !c.path.empty()) << c.name;
        EXPECT_EQ(std::string(path), c.path);
        char longer[8192] {};
        // The result is the length without the terminator, so 0 for "Computer".
        EXPECT_EQ(GetPathFromIDListLongA(chosen, longer, sizeof longer), c.path.size());
        EXPECT_EQ(std::string(name), c.name);
        ILFree(chosen);
        EXPECT_EQ(entries, (std::vector<std::u16string> { u"Computer", u"..", u"Alpha", u"disc", u"日本" }));
    }
}
