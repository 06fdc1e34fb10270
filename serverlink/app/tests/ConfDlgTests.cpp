// The settings dialog headless, against a settings record of the test's:
// the controls' states, OK and Cancel, the folder picker it opens, the
// folders it hands to a recording opener, and the editor's brand.
#include "serverlink/app/ConfDlg.h"

#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/TaskMan.h"
#include "serverlink/app/tests/FolderPickerVisit.h"

#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekgui/VekGuiFolderDialog.h"
#include "platform/kernel/Paths.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Windows.h"
#include "skinlib/KavelEdition.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The buffer is zeroed, so a control that gives no text reads as empty. Text beyond 1023 units
// would be cut, far above the lengths used here.
std::u16string ItemText(HWND dialog, int id)
{
    char16_t text[1024] {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 1024);
    return text;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, int id) { return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Sent, not posted: the button's handler has run when this returns. For a location button that
// includes the whole time its picker is open.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Runs the dialog on a settings record, a registry and a desktop opener that belong to the test.
// Tests change the record with Set, call Open for a new dialog, work its controls by messages, and
// read back either the controls or the record.
class ConfDlgTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        ASSERT_TRUE(RegisterServerlinkResources());
        RegisterTrellinkModule();
        // The edition is cached beyond a single dialog, so a brand found by an earlier test must
        // not carry over into this one.
        ResetKavelEditionCache();
        g_bQueueRunning = false;
        fs::create_directories(m_dir.Path() / "downloads");
        fs::create_directories(m_dir.Path() / "transcoded");
        // Starts from the defaults, then points both destinations at folders that exist, since the
        // Open buttons act on folders only.
        m_settings.Change([&](AppSettings& s) {
            s = DefaultAppSettings();
            SetSettingText(s.DestDirForDL, m_dir.Wide("downloads"));
            SetSettingText(s.DestDirForTC, m_dir.Wide("transcoded"));
        });
        // The desktop's opener: a script first on PATH that notes each start.
        m_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        fs::create_directories(m_dir.Path() / "bin");
        const fs::path opener = m_dir.Path() / "bin" / "xdg-open";
        // Each start appends its arguments as one line to "opened". The stream is a temporary,
        // closed at the end of the statement, so the script is complete before anything runs it.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << m_dir.Narrow("opened") << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        // The script's directory comes first, so a search for xdg-open finds it ahead of a real
        // one; the system directories stay for the tools that scripts need.
        setenv("PATH", (m_dir.Narrow("bin") + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override
    {
        // The dialog works on m_settings and on the registry of the fixture, so it goes before
        // either is taken down.
        Close();
        g_bQueueRunning = false;
        setenv("PATH", m_path.c_str(), 1);
        CRegistryFixture::TearDown();
    }

    void Set(std::function<void(AppSettings&)> change) { m_settings.Change(change); }
    // Closes the dialog before it, so a handle from an earlier Open is no longer valid after this
    // call.
    HWND Open()
    {
        Close();
        m_dialog = std::make_unique<CConfDlg>(nullptr, m_settings);
        EXPECT_TRUE(m_dialog->Create(IDD_CONF, nullptr));
        return m_dialog->GetSafeHwnd();
    }
    void Close()
    {
        // OnOK or OnCancel may have ended the window already; then only the object is left to
        // drop.
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
    }
    // Writes the installed editor's values. The cached edition has to be reset as well before the
    // next Open, or the dialog may show the earlier brand.
    static void SetEdition(DWORD flags)
    {
        const DWORD version = 0x00050000;
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"Version", REG_DWORD, &version, sizeof version);
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"EditionFlags", REG_DWORD, &flags, sizeof flags);
    }
    // The opener's lines once there are `lines` of them (or after 20 s).
    std::string Opened(size_t lines) const
    {
        // The opener is a separate process, so its lines arrive some time after the click.
        // Newlines are counted so that a line still being written is not taken for a finished one.
        // After the deadline the log is returned as it stands, and the caller's comparison shows
        // what is lacking.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::ifstream in(m_dir.Narrow("opened"));
            std::stringstream text;
            text << in.rdbuf();
            const std::string log = text.str();
            if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= lines
                || std::chrono::steady_clock::now() > deadline)
                return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Members are destroyed in reverse order, so the dialog would go before the settings it was
    // given, and those before the runtime.
    CIsolatedRuntime m_runtime;
    CSharedSettings m_settings;
    std::unique_ptr<CConfDlg> m_dialog;
    std::string m_path;
};

} // namespace

TEST_F(ConfDlgTest, TheControlsShowTheRecord)
{
    for (const BYTE sameDir : { BYTE { 0 }, BYTE { 1 } })
        for (const BYTE usePrjDir : { BYTE { 0 }, BYTE { 1 } }) {
            SCOPED_TRACE(testing::Message() << "SameDir " << int(sameDir) << ", UsePrjDir " << int(usePrjDir));
            Set([&](AppSettings& s) {
                s.SameDir = sameDir;
                s.UsePrjDir = usePrjDir;
            });
            const HWND dialog = Open();
            // SameDir decides between the two radio buttons: 1 checks the first and 0 the second,
            // so the two must be opposite in every round. The folder edits show their text in both
            // cases, also when the transcode one is not in use.
            EXPECT_EQ(Checked(dialog, IDC_CONF_SAME_DIR), sameDir != 0);
            EXPECT_EQ(Checked(dialog, IDC_CONF_CHOOSE_DIR), sameDir == 0);
            EXPECT_EQ(Checked(dialog, IDC_CONF_USE_PRJ_DIR), usePrjDir != 0);
            EXPECT_EQ(ItemText(dialog, IDC_CONF_DL_FOLDER), m_dir.Wide("downloads"));
            EXPECT_EQ(ItemText(dialog, IDC_CONF_TC_FOLDER), m_dir.Wide("transcoded"));
        }
}

// Which controls may be used, with the queue idle and running, for each
// choice of the transcoded clips' place, and after the radio buttons' clicks.
TEST_F(ConfDlgTest, TheControlsAreEnabledForTheQueueAndTheChoice)
{
    // The order matters: entry i of a case's `enabled` belongs to entry i here, so a new control
    // needs a value in every case.
    const int ids[] = { IDC_CONF_DL_FOLDER, IDC_CONF_DL_LOCATION, IDC_CONF_DL_OPEN, IDC_CONF_SAME_DIR,
        IDC_CONF_CHOOSE_DIR, IDC_CONF_TC_FOLDER, IDC_CONF_TC_LOCATION, IDC_CONF_TC_OPEN, IDC_CONF_USE_PRJ_DIR };
    struct Case {
        bool running;
        BYTE sameDir;
        std::vector<bool> enabled; // in the order of ids
    };
    // With the queue idle, SameDir 1 turns off just the three transcode folder controls. With it
    // running, the download folder can still be opened, and the transcode folder only when SameDir
    // is 0.
    const Case cases[] = {
        { false, 0, { true, true, true, true, true, true, true, true, true } },
        { false, 1, { true, true, true, true, true, false, false, false, true } },
        // Running: only the Open buttons (411 while a folder is chosen).
        { true, 0, { false, false, true, false, false, false, false, true, false } },
        { true, 1, { false, false, true, false, false, false, false, false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "running " << c.running << ", SameDir " << int(c.sameDir));
        // The flag and the record are both in place before Open, so each case checks the state
        // that a new dialog starts with.
        g_bQueueRunning = c.running;
        Set([&](AppSettings& s) { s.SameDir = c.sameDir; });
        const HWND dialog = Open();
        for (size_t i = 0; i < std::size(ids); ++i)
            EXPECT_EQ(Enabled(dialog, ids[i]), c.enabled[i]) << ids[i];
    }
    // From here one dialog stays open, which shows that the clicks themselves switch the three
    // controls, without a reopening.
    g_bQueueRunning = false;
    Set([&](AppSettings& s) { s.SameDir = 0; });
    const HWND dialog = Open();
    Click(dialog, IDC_CONF_SAME_DIR);
    EXPECT_TRUE(Checked(dialog, IDC_CONF_SAME_DIR));
    EXPECT_FALSE(Checked(dialog, IDC_CONF_CHOOSE_DIR));
    for (const int id : { IDC_CONF_TC_FOLDER, IDC_CONF_TC_LOCATION, IDC_CONF_TC_OPEN })
        EXPECT_FALSE(Enabled(dialog, id)) << id;
    EXPECT_TRUE(Enabled(dialog, IDC_CONF_DL_FOLDER));
    Click(dialog, IDC_CONF_CHOOSE_DIR);
    EXPECT_FALSE(Checked(dialog, IDC_CONF_SAME_DIR));
    EXPECT_TRUE(Checked(dialog, IDC_CONF_CHOOSE_DIR));
    for (const int id : { IDC_CONF_TC_FOLDER, IDC_CONF_TC_LOCATION, IDC_CONF_TC_OPEN })
        EXPECT_TRUE(Enabled(dialog, id)) << id;
}

TEST_F(ConfDlgTest, OkStoresTheControlsAndCancelLeavesTheRecord)
{
    Set([&](AppSettings& s) {
        s.SameDir = 1;
        s.UsePrjDir = 0;
    });
    const AppSettings before = m_settings.Copy();
    // Run twice, from the same record, because Cancel must have changed nothing. It starts with
    // SameDir 1, so the choice is clicked before the transcode folder is set. The last click
    // toggles the check box, from 0 to 1.
    auto edit = [&](HWND dialog) {
        SetWindowTextW(GetDlgItem(dialog, IDC_CONF_DL_FOLDER), u"/srv/clips/\u30af\u30ea\u30c3\u30d7");
        Click(dialog, IDC_CONF_CHOOSE_DIR);
        SetWindowTextW(GetDlgItem(dialog, IDC_CONF_TC_FOLDER), u"/srv/transcoded");
        Click(dialog, IDC_CONF_USE_PRJ_DIR);
    };
    edit(Open());
    m_dialog->OnCancel();
    AppSettings after = m_settings.Copy();
    // Compared with the copy taken before the edits, so a Cancel that stored any of the four
    // values would show.
    EXPECT_EQ(SettingText(after.DestDirForDL), SettingText(before.DestDirForDL));
    EXPECT_EQ(SettingText(after.DestDirForTC), SettingText(before.DestDirForTC));
    EXPECT_EQ(after.SameDir, 1);
    EXPECT_EQ(after.UsePrjDir, 0);

    edit(Open());
    m_dialog->OnOK();
    after = m_settings.Copy();
    EXPECT_EQ(SettingText(after.DestDirForDL), u"/srv/clips/\u30af\u30ea\u30c3\u30d7");
    EXPECT_EQ(SettingText(after.DestDirForTC), u"/srv/transcoded");
    EXPECT_EQ(after.SameDir, 0);
    EXPECT_EQ(after.UsePrjDir, 1);
    // A setting that the edits do not touch must survive, so OK may not replace the record with a
    // fresh one.
    EXPECT_EQ(after.AddToBin, before.AddToBin);

    // With the queue running nothing can be changed, and OK keeps it all.
    g_bQueueRunning = true;
    Open();
    // The controls are disabled now, yet OK must store the values they show and not blanks or
    // defaults. The record holds the edited values from above, which differ from those the fixture
    // set.
    m_dialog->OnOK();
    const AppSettings unchanged = m_settings.Copy();
    EXPECT_EQ(SettingText(unchanged.DestDirForDL), SettingText(after.DestDirForDL));
    EXPECT_EQ(SettingText(unchanged.DestDirForTC), SettingText(after.DestDirForTC));
    EXPECT_EQ(unchanged.SameDir, 0);
    EXPECT_EQ(unchanged.UsePrjDir, 1);
}

// A destination is never cut into the name of another folder: the edits
// take 258 characters, and a stored 259-character one stays whole.
TEST_F(ConfDlgTest, ADestinationIsNeverCut)
{
    // The slash and 258 letters make 259 characters, one more than the edits accept from typing.
    const std::u16string longest = u"/" + std::u16string(258, u'd');
    Set([&](AppSettings& s) { SetSettingText(s.DestDirForDL, longest); });
    // Makes sure that the record itself holds the whole name; otherwise the checks below would
    // compare two cut ones.
    ASSERT_EQ(SettingText(m_settings.Copy().DestDirForDL).size(), 259u);
    const HWND dialog = Open();
    EXPECT_EQ(ItemText(dialog, IDC_CONF_DL_FOLDER), longest);
    m_dialog->OnOK();
    EXPECT_EQ(SettingText(m_settings.Copy().DestDirForDL), longest);

    Open();
    const HWND edit = GetDlgItem(m_dialog->GetSafeHwnd(), IDC_CONF_TC_FOLDER);
    // Emptied first, so that the full limit is free for the text that follows.
    SetWindowTextW(edit, u"");
    const std::u16string typed(300, u't');
    // EM_REPLACESEL obeys the edit's text limit as typing does, while SetWindowTextW does not. Of
    // the 300 characters, 258 must arrive.
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed.c_str()));
    EXPECT_EQ(ItemText(m_dialog->GetSafeHwnd(), IDC_CONF_TC_FOLDER).size(), 258u);
}

TEST_F(ConfDlgTest, ALocationButtonSetsItsEditFromThePicker)
{
    Set([](AppSettings& s) { s.SameDir = 0; }); // 405 works while a folder is chosen
    fs::create_directories(m_dir.Path() / "picked");
    // The longest folder the picker gives (259 characters) is too long.
    fs::path deep = m_dir.Path();
    // Each pass adds 31 characters, a slash and 30 letters, and the loop ends with a length from
    // 219 to 249 for a shorter start. The last name fills the rest: at 230 it gets 28 letters, and
    // 230 + 1 + 28 = 259. Names stay short enough for the file system, which a single long one
    // might not.
    while (deep.string().size() < 259 - 40)
        deep /= std::string(30, 'x');
    deep /= std::string(259 - deep.string().size() - 1, 'y');
    ASSERT_EQ(deep.string().size(), 259u);
    fs::create_directories(deep);
    std::u16string deepWide;
    ASSERT_TRUE(NativePathToWide(deep.string(), deepWide));

    struct Case {
        const char* what;
        int button;
        int edit;
        std::u16string start;
        // What the visitor chooses in the picker; empty stands for cancelling it.
        std::u16string pick;
        std::u16string after;
    };
    const Case cases[] = {
        { "download", IDC_CONF_DL_LOCATION, IDC_CONF_DL_FOLDER, m_dir.Wide("downloads"), m_dir.Wide("picked"),
            m_dir.Wide("picked") },
        { "transcode", IDC_CONF_TC_LOCATION, IDC_CONF_TC_FOLDER, m_dir.Wide("transcoded"), m_dir.Wide("picked"),
            m_dir.Wide("picked") },
        { "cancelled", IDC_CONF_DL_LOCATION, IDC_CONF_DL_FOLDER, m_dir.Wide("downloads"), u"", m_dir.Wide("downloads") },
        { "too long", IDC_CONF_TC_LOCATION, IDC_CONF_TC_FOLDER, m_dir.Wide("transcoded"), deepWide,
            m_dir.Wide("transcoded") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HWND dialog = Open();
        // The visitor reports through this global, so it is cleared for each case; a picker that
        // failed to open cannot pass on the results of the one before.
        g_visit = {};
        g_visit.pick = c.pick;
        // Set before the click, because the click does not return until the picker has closed. The
        // timer fires in the picker's own message loop, and the visitor answers it from there.
        SetTimer(dialog, 77, 10, &VisitPicker);
        Click(dialog, c.button);
        // An ASSERT, since the title, folder and flags checked below mean nothing if the visitor
        // did not meet a picker.
        ASSERT_TRUE(g_visit.seen);
        EXPECT_EQ(g_visit.title, u"Choose a destination folder");
        EXPECT_EQ(g_visit.folder, c.start);
        EXPECT_EQ(g_visit.flags, 0x69u);
        EXPECT_EQ(g_visit.identifier, kConfFolderDialogId);
        // A cancelled pick and one of 259 characters both leave the old text whole, so the long
        // path is refused and not shortened to another folder's name.
        EXPECT_EQ(ItemText(dialog, c.edit), c.after);
        EXPECT_TRUE(IsWindowEnabled(dialog)) << "the picker gave its owner back";
    }
}

// Open hands the edit's folder to the opener; a text that is no folder (a
// program, an address) starts nothing.
TEST_F(ConfDlgTest, AnOpenButtonOpensOnlyAFolder)
{
    const fs::path program = m_dir.Path() / "program.sh";
    // Leaves a file named "ran" if it is ever started, so a direct start shows even when it does
    // not go through the opener.
    std::ofstream(program) << "#!/bin/sh\ntouch '" << m_dir.Narrow("ran") << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    Set([](AppSettings& s) { s.SameDir = 0; }); // 411 works while a folder is chosen
    HWND dialog = Open();
    Click(dialog, IDC_CONF_DL_OPEN);
    // Waits for the first line before going on, so the order of the two lines in the final log is
    // certain.
    EXPECT_EQ(Opened(1), m_dir.Narrow("downloads") + "\n");

    for (const std::u16string& text : { m_dir.Wide("program.sh"), std::u16string(u"https://example.com/"),
             m_dir.Wide("missing") }) {
        // Each text is tried with both buttons, as each reads its own edit: six clicks that must
        // start nothing.
        SetWindowTextW(GetDlgItem(dialog, IDC_CONF_DL_FOLDER), text.c_str());
        Click(dialog, IDC_CONF_DL_OPEN);
        SetWindowTextW(GetDlgItem(dialog, IDC_CONF_TC_FOLDER), text.c_str());
        Click(dialog, IDC_CONF_TC_OPEN);
    }
    // The transcoded clips' folder, last: once it is noted it is the second.
    SetWindowTextW(GetDlgItem(dialog, IDC_CONF_TC_FOLDER), m_dir.Wide("transcoded").c_str());
    Click(dialog, IDC_CONF_TC_OPEN);
    // Something that must not happen cannot be waited for, so a valid start comes last and its
    // line is awaited. Comparing the whole log also shows an extra line from one of the six
    // clicks.
    EXPECT_EQ(Opened(2), m_dir.Narrow("downloads") + "\n" + m_dir.Narrow("transcoded") + "\n");
    EXPECT_FALSE(fs::exists(m_dir.Path() / "ran"));
}

TEST_F(ConfDlgTest, TheCheckBoxNamesTheEditorsBrand)
{
    // The & marks the access key and is part of the window text, so it is read back as it stands.
    const std::u16string kavel = u"When Kavel is running, use the current p&roject folder for clip destination.";
    const std::u16string brellin = u"When Brellin is running, use the current p&roject folder for clip destination.";
    EXPECT_EQ(ItemText(Open(), IDC_CONF_USE_PRJ_DIR), kavel); // no editor installed
    for (const auto& [flags, text] : { std::pair { DWORD { 0x10000 }, kavel }, std::pair { DWORD { 0x200000 }, brellin } }) {
        // The Open before this may have cached its edition. Without the reset the second round
        // could still show the first brand.
        ResetKavelEditionCache();
        SetEdition(flags);
        EXPECT_EQ(ItemText(Open(), IDC_CONF_USE_PRJ_DIR), text) << flags;
    }
}
