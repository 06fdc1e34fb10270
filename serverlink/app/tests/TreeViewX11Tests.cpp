// The connection tree in Serverlink's skinned main dialog on an Xvfb
// display of the test's own, used with XTEST: clicks select nodes and show
// their documents' lists, a right click opens the skinned context menu,
// and a double click on an FTP document connects it through the dialog.
#include "serverlink/app/Q7cTreeView.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/tests/SkinnedX11Fixture.h"
#include "serverlink/app/tests/TreeTestSupport.h"

#include "platform/kernel/Processes.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// Harbor's control face (colour 106), the menu's ground.
constexpr std::uint32_t kMenuFace = 0x34444C;

// Fixture holding the real main dialog over two documents: an FTP one with a folder below it and a
// SAN one. This thread owns the dialog and serves its messages, while clicks and keys come from a
// second thread through the X server, as a user's would.
class TreeX11Test : public CSkinnedX11Fixture {
protected:
    void SetUp() override
    {
        CSkinnedX11Fixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the check stops
        // here instead of building a dialog without its display.
        ASSERT_FALSE(HasFatalFailure());
        setenv("HOME", m_dir.Narrow("").c_str(), 1);
        std::string program = "/opt/serverlink/serverlink";
        // The argument count of 1 leaves out the closing null, and the string must be a local with
        // writable storage because argv takes char pointers.
        char* argv[] = { program.data(), nullptr };
        ASSERT_TRUE(SetProcessArguments(1, argv));
        m_settings.Change([&](AppSettings& s) { s = DefaultAppSettings(); });
        m_ftp = boost::make_shared<CTreeTestDoc>(kConnDocFtp, u"ftp://q7/clips/");
        m_folder = m_ftp->Man().AddFolder(0, u"news");
        m_san = boost::make_shared<CTreeTestDoc>(kConnDocSan, u"san://store/");
        m_app.documents.docs = { m_ftp, m_san };
        m_dialog = std::make_unique<CServerlinkDlg>(m_app, m_settings, nullptr, m_selector.get());
        ASSERT_TRUE(m_dialog->Create(IDD_SERVERLINK_MAIN));
        m_app.mainWindow = m_dialog->GetSafeHwnd();
        // SWP_NOSIZE makes the two zeros count for nothing; only the position changes.
        SetWindowPos(m_dialog->GetSafeHwnd(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_dialog->ShowWindow(SW_SHOW);
        SetForegroundWindow(m_dialog->GetSafeHwnd());
        m_tree = m_dialog->GetTreeView();
        ASSERT_NE(m_tree, nullptr);
        // The folder has a label to click only once its parent node is open, so SetUp serves
        // messages until painting has settled and the FTP node is expanded.
        ASSERT_TRUE(PumpUntil(nullptr, [&] { return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && Expanded(); }));
    }
    void TearDown() override
    {
        // SetUp may have stopped at an assertion, so the dialog or its window can be missing. The
        // window goes before the object, and both before the documents they show.
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        m_app.documents.docs.clear();
        m_ftp.reset();
        m_san.reset();
        CSkinnedX11Fixture::TearDown();
    }

    bool Expanded() const
    {
        // Asked repeatedly while messages are served, so a node not yet in the tree counts as not
        // expanded.
        const auto node = m_tree->FindNode(m_ftp->RootId());
        return node && (m_tree->GetTreeCtrl().GetItemState(node->item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    }
    // The middle of the node's label on the screen.
    POINT Label(DWORD id) const
    {
        // TRUE asks for the text's rectangle alone, not the whole row. An r of 20, 40, 80, 56
        // gives the client point (50, 48), which is then moved to screen coordinates. The node
        // must exist: the result of FindNode is used unchecked.
        RECT r {};
        m_tree->GetTreeCtrl().GetItemRect(m_tree->FindNode(id)->item, &r, TRUE);
        POINT p { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
        ClientToScreen(m_tree->GetSafeHwnd(), &p);
        return p;
    }
    bool Selected(DWORD id) const { return m_tree->GetSelectedPathId() == id; }
    static bool Shown(const boost::shared_ptr<CTreeTestDoc>& doc)
    {
        return IsWindowVisible(doc->List().GetSafeHwnd()) != FALSE;
    }
    // Runs `act` on a thread of the test's hands while this thread serves
    // the dialog, until both are done.
    bool WithHands(const std::function<void(CXTestClient&)>& act, const std::function<bool()>& done)
    {
        // Written by the hands and read by this thread, hence atomic.
        std::atomic<bool> acted { false };
        std::thread hands([&] {
            // The hands open their own connection to the display, on the thread that uses it.
            CXTestClient user(CXvfbServer::Shared().Name());
            act(user);
            acted = true;
        });
        // done() runs on the dialog's thread and only after act has returned, so it may ask
        // windows and documents directly.
        const bool finished = PumpUntil(nullptr, [&] { return acted.load() && done(); });
        // Joined even when the wait has failed, because the thread uses locals of this call by
        // reference.
        hands.join();
        return finished;
    }

    CTestServerlinkApp m_app;
    CSharedSettings m_settings;
    // Declared after the application and the settings it is built with, so it is destroyed before
    // them.
    std::unique_ptr<CServerlinkDlg> m_dialog;
    // Borrowed from the dialog; valid only as long as the dialog is.
    CQ7cTreeView* m_tree { nullptr };
    boost::shared_ptr<CTreeTestDoc> m_ftp;
    boost::shared_ptr<CTreeTestDoc> m_san;
    DWORD m_folder { 0 };
};

} // namespace

TEST_F(TreeX11Test, ClicksSelectNodesAndShowTheirDocumentsListInTheRightPane)
{
    // Label asks the tree control, so the points are worked out here on the dialog's thread and
    // the hands get plain numbers.
    const POINT folder = Label(m_folder);
    const POINT san = Label(m_san->RootId());
    const POINT root = Label(GetVirtualPathId(kFtpDocName));

    ASSERT_TRUE(WithHands([&](CXTestClient& user) { user.Click(folder.x, folder.y); },
        [&] { return Selected(m_folder) && Shown(m_ftp); }));
    EXPECT_FALSE(Shown(m_san));
    EXPECT_EQ(m_ftp->List().shownFolders.back(), m_folder);
    EXPECT_EQ(m_app.settings.CommandStates.CanDisconnect, 1u);

    ASSERT_TRUE(WithHands([&](CXTestClient& user) { user.Click(san.x, san.y); },
        [&] { return Selected(m_san->RootId()) && Shown(m_san); }));
    EXPECT_FALSE(Shown(m_ftp));

    // The root belongs to neither document, so selecting it must hide both lists.
    ASSERT_TRUE(WithHands([&](CXTestClient& user) { user.Click(root.x, root.y); },
        [&] { return Selected(GetVirtualPathId(kFtpDocName)); }));
    EXPECT_FALSE(Shown(m_ftp));
    EXPECT_FALSE(Shown(m_san));
}

// Everything about the menu is observed by the hands while this thread serves messages; the
// atomics carry the findings back to the checks after the join.
TEST_F(TreeX11Test, ARightClickOpensTheSkinnedContextMenuAtThePointer)
{
    const POINT doc = Label(m_ftp->RootId());
    std::atomic<bool> menuShown { false };
    std::atomic<int> facePixels { 0 };
    std::atomic<int> area { 0 };
    std::atomic<bool> nearPointer { false };
    ASSERT_TRUE(WithHands(
        [&](CXTestClient& user) {
            // The count before the click is the mark: one window more means the menu is up, and
            // the same count again means it has closed.
            const size_t mapped = user.MappedWindows().size();
            user.MoveTo(doc.x, doc.y);
            user.Button(3, true);
            user.Button(3, false);
            // Returning early leaves menuShown false, which the first assertion after the join
            // reports.
            if (!WaitUntil([&] { return user.MappedWindows().size() > mapped; }))
                return;
            menuShown = true;
            const CXTestClient::CPlace menu = user.MappedWindows().back();
            nearPointer = std::abs(menu.x - doc.x) <= 2 && std::abs(menu.y - doc.y) <= 2;
            // The menu's ground is the skin's face once it is drawn.
            WaitUntil([&] {
                // The menu can be mapped before it is painted, so the capture is repeated until
                // the face covers more than half: for 100 by 60 pixels, more than 3000 of 6000.
                const CScreenImage shot = user.Capture(menu.x, menu.y, menu.width, menu.height);
                facePixels = shot.Count(menu.x, menu.y, menu.x + menu.width, menu.y + menu.height, kMenuFace);
                return facePixels * 2 > menu.width * menu.height;
            });
            area = menu.width * menu.height;
            user.Key("Escape");
            // Waiting for the menu to go makes sure Escape has been handled before the documents
            // are counted.
            WaitUntil([&] { return user.MappedWindows().size() == mapped; });
        },
        [&] { return true; }));
    ASSERT_TRUE(menuShown) << "no menu came up";
    EXPECT_TRUE(nearPointer);
    EXPECT_GT(facePixels * 2, area.load()) << "the menu is drawn in the skin's face";
    EXPECT_TRUE(Selected(m_ftp->RootId())) << "the right click selected the node";
    EXPECT_EQ(m_app.documents.docs.size(), 2u) << "Escape chose nothing";
}

TEST_F(TreeX11Test, ADoubleClickOnAnFtpDocumentConnectsItThroughTheMainDialog)
{
    const POINT doc = Label(m_ftp->RootId());
    ASSERT_TRUE(WithHands(
        [&](CXTestClient& user) {
            // Two clicks at one point with no wait between them make the double click; the first
            // also selects the node.
            user.Click(doc.x, doc.y);
            user.Click(doc.x, doc.y);
        },
        [&] { return m_ftp->Man().connects == 1; }));
    EXPECT_TRUE(Selected(m_ftp->RootId()));
    EXPECT_EQ(m_san->Man().connects, 0);
}
