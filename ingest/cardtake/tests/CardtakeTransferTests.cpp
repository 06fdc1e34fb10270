// Transfer in Cardtake's main dialog, headless, on a card the card peer
// writes: a playlist's clips are copied byte for byte into the work folder,
// a second Transfer while the first runs adds nothing, and a clip already in
// the work folder is refused with its message while the others are copied;
// with the editor peer, the copy goes into its project folder while its
// answer passes the checks, and the register record comes before renames.
#include "ingest/cardtake/CardtakeApp.h"
#include "ingest/cardtake/CardtakeDlg.h"
#include "ingest/cardtake/tests/CopyCardFixture.h"

#include "ingest/listframe/ContentsView.h"
#include "ingest/listframe/ListFrame.h"
#include "platform/kernel/Modules.h"
#include "platform/shell/ShellNotifyIcon.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/ListView.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Notify.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

namespace {

namespace fs = std::filesystem;

// Steps run one per tick of a thread timer inside the dialog's modal loop:
// each waits for its condition, then acts.
struct CStep {
    std::function<bool()> ready;
    std::function<void()> act;
};
std::vector<CStep> g_steps;
size_t g_next = 0;
CCardtakeDlg* g_dialog = nullptr;
DWORD g_started = 0;

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files below `folder` by name.
std::vector<fs::path> FilesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

class CardtakeTransferTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        setenv("HOME", m_dir.Narrow("").c_str(), 1);
        CAppProfile::Current().SetAppName(u"Cardtake");
        CAppProfile::Current().SetRegistryKey(u"Orvane");
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(CardtakeResourceScripts(), error)) << error;
        copytest::WriteSizedCard(m_dir.Path() / "card", m_dir.Path() / "media",
            { { 1, { 3000, 70000 }, 5000 }, { 2, { 40000 }, 2000 } }, true);
        CAppProfile& profile = CAppProfile::Current();
        profile.WriteProfileInt(u"FolderList", u"Count", 1);
        profile.WriteProfileString(u"FolderList", u"Folder0", m_dir.Wide("card").c_str());
        profile.WriteProfileString(u"FolderList", u"Select", m_dir.Wide("card").c_str());
        profile.WriteProfileString(kProfilesSection, u"WorkFolder", m_dir.Wide("work").c_str());
        CHeadlessNotifyArea::Reset();
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override
    {
        user::Pump();
        CRegistryFixture::TearDown();
    }
    static CLFContentsView& Contents() { return *g_dialog->ContentsView(); }
    static bool Idle()
    {
        return IsWindowEnabled(g_dialog->GetSafeHwnd()) && !Contents().IsLoading() && !g_dialog->Worker().IsBusy();
    }
    // The rows of the contents tab `tab` selected (all of them for -1 rows).
    static void SelectOnTab(int tab, int row)
    {
        CLFContentsView& contents = Contents();
        if (contents.Tabs().GetCurSel() != tab) {
            // As a click on the tab chooses it.
            contents.Tabs().SetCurSel(tab);
            NMHDR header;
            SendNotify(contents.Tabs().GetSafeHwnd(), header, TCN_SELCHANGE);
        }
        CListCtrl& list = contents.List();
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, (row == -1 || i == row) ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    INT_PTR Run(CCardtakeDlg& dialog)
    {
        g_dialog = &dialog;
        g_next = 0;
        g_started = GetTickCount();
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
            if (g_dialog->GetSafeHwnd() == nullptr || GetPropW(g_dialog->GetSafeHwnd(), kCardtakeDialogProperty) == nullptr)
                return;
            if (g_next < g_steps.size() && g_steps[g_next].ready()) {
                const size_t step = g_next++;
                g_steps[step].act();
            } else if (GetTickCount() - g_started > 120000) {
                g_dialog->EndDialog(-1); // a step that never came
            }
        });
        const INT_PTR result = dialog.DoModal();
        KillTimer(nullptr, timer);
        g_dialog = nullptr;
        return result;
    }
};

TEST_F(CardtakeTransferTest, APlaylistsClipsAreCopiedOnceAndAClipInTheWayIsRefused)
{
    const fs::path work = m_dir.Path() / "work";
    std::vector<CMessageBoxRecord> boxes;
    size_t copiedAfterFirst = 0;
    g_steps = {
        // The card is loaded: the playlist (tab 0) selected, Transfer twice.
        { [] { return Idle() && Contents().Tabs().GetItemCount() > 1 && Contents().List().GetItemCount() > 0; },
            [] {
                SelectOnTab(0, 0);
                g_dialog->SendMessage(WM_COMMAND, IDC_TRANSFER, 0);
                g_dialog->SendMessage(WM_COMMAND, IDC_TRANSFER, 0);
            } },
        // Both clips copied; every copy the same bytes as its card file.
        { [] { return Idle(); },
            [&] {
                boxes = CHeadlessMessageBoxes::Take();
                copiedAfterFirst = FilesBelow(work).size();
                // Clip 2 again, from its bin's tab: it is in the work folder now.
                SelectOnTab(1, -1);
                g_dialog->SendMessage(WM_COMMAND, IDC_TRANSFER, 0);
            } },
        { [] { return Idle(); }, [] { g_dialog->PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0); } },
    };
    CCardtakeDlg dialog;
    EXPECT_EQ(Run(dialog), IDOK);
    EXPECT_EQ(g_next, g_steps.size());
    EXPECT_TRUE(boxes.empty()) << "the second Transfer found the clips queued and said nothing";

    // The media of both clips, each once, byte for byte.
    const std::vector<fs::path> copies = FilesBelow(work);
    EXPECT_EQ(copies.size(), copiedAfterFirst);
    int media = 0;
    for (const fs::path& copy : copies) {
        const std::string name = copy.filename().string();
        for (const char* folder : { "VIDEO", "AUDIO" }) {
            const fs::path source = m_dir.Path() / "card" / "BIN0001" / folder / name;
            if (fs::exists(source)) {
                ++media;
                EXPECT_EQ(Bytes(copy), Bytes(source)) << name;
            }
        }
    }
    EXPECT_EQ(media, 5);
    // The clips in the way: each refused with string 189, stop icon.
    const std::vector<CMessageBoxRecord> refused = CHeadlessMessageBoxes::Take();
    ASSERT_FALSE(refused.empty());
    for (const CMessageBoxRecord& box : refused) {
        EXPECT_NE(box.text.Find(u"exists in the work folder"), -1);
        EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONHAND);
    }
}

} // namespace

#include "peers/kavel/EditorPeer.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/Dialogs.h"

namespace {

// One runtime and object namespace for the whole program, taken before any
// test: what the process keeps for good (the shared table of registered
// messages, the bus) is opened in the namespace of its first use, so a
// runtime of one test's own would leave the editor peer in another.
const CIsolatedRuntime g_runtime;

// With the editor peer's main window: the project-folder box follows the
// editor, the copy goes where the editor's answer names while it passes
// the checks, and the editor hears of the clips before their renames.
class CardtakeEditorTransferTest : public CardtakeTransferTest {
protected:
    void SetUp() override
    {
        CardtakeTransferTest::SetUp();
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        m_peer.Send("window");
        ASSERT_TRUE(m_peer.WaitLine("window ")) << m_peer.Transcript();
        fs::create_directories(m_dir.Path() / "project");
    }
    static bool BoxEnabled() { return IsWindowEnabled(GetDlgItem(g_dialog->GetSafeHwnd(), IDC_USE_PROJECT_FOLDER)) != FALSE; }

    CEditorPeer m_peer;
};

TEST_F(CardtakeEditorTransferTest, TheCopyGoesIntoTheProjectFolderOnlyWhileTheEditorsAnswerPasses)
{
    const fs::path clips = m_dir.Path() / "project" / "Clips";
    const fs::path work = m_dir.Path() / "work";
    m_peer.Send("getdata text " + (m_dir.Path() / "project").string());
    ASSERT_TRUE(m_peer.Sync());
    size_t inProject = 0;
    size_t inWork = 0;
    g_steps = {
        // The editor is there: the box can be checked, and the work folder
        // controls give way to it.
        { [] { return Idle() && BoxEnabled() && Contents().Tabs().GetItemCount() > 1; },
            [] {
                CheckDlgButton(g_dialog->GetSafeHwnd(), IDC_USE_PROJECT_FOLDER, BST_CHECKED);
                g_dialog->SendMessage(WM_COMMAND, IDC_USE_PROJECT_FOLDER, 0);
                EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_dialog->GetSafeHwnd(), IDC_WORK_FOLDER)));
                SelectOnTab(1, 0);
                g_dialog->SendMessage(WM_COMMAND, IDC_TRANSFER, 0);
            } },
        // An answer that fails the checks: the work folder.
        { [&] { return Idle() && !FilesBelow(clips).empty(); },
            [&] {
                inProject = FilesBelow(clips).size();
                m_peer.Send("getdata unterminated");
                EXPECT_TRUE(m_peer.Sync());
                SelectOnTab(1, 1);
                g_dialog->SendMessage(WM_COMMAND, IDC_TRANSFER, 0);
            } },
        { [&] { return Idle() && !FilesBelow(work).empty(); },
            [&] {
                inWork = FilesBelow(work).size();
                g_dialog->PostMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
            } },
    };
    CCardtakeDlg dialog;
    EXPECT_EQ(Run(dialog), IDOK);
    EXPECT_EQ(g_next, g_steps.size());
    EXPECT_GT(inProject, 0u) << "nothing went into the project folder";
    EXPECT_GT(inWork, 0u) << "nothing went into the work folder";
    // Each Transfer's register record comes before its renames.
    EXPECT_TRUE(m_peer.WaitLine("copydata 24 ", 30000)) << m_peer.Transcript();
    EXPECT_TRUE(m_peer.WaitLine("copydata 24 ", 30000)) << m_peer.Transcript();
    std::vector<std::string> kinds;
    for (const std::string& line : m_peer.Lines())
        if (line.rfind("copydata ", 0) == 0)
            kinds.push_back(line.substr(9, line.find(' ', 9) - 9));
    ASSERT_GE(kinds.size(), 4u) << m_peer.Transcript();
    EXPECT_EQ(kinds.front(), "24");
    EXPECT_EQ(kinds.back(), "4");
    const auto second = std::find(kinds.begin() + 1, kinds.end(), "24");
    ASSERT_NE(second, kinds.end());
    EXPECT_NE(std::find(kinds.begin(), second, "4"), second) << "the first Transfer's renames come before the second";
    EXPECT_NE(std::find(second, kinds.end(), "4"), kinds.end());
}

} // namespace
