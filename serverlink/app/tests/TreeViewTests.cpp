// The connection tree in the main frame, headless, over documents of the
// tests' own: the build and rebuild of its nodes, their texts and pictures,
// the command states and lists of a selection, the double click, the
// context menu, creating, deleting and editing connections through the
// settings dialogs' table, and the node messages.
#include "serverlink/app/Q7cTreeView.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/tests/TreeTestSupport.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/CResizableDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The defaulted equality compares message and wParam together, so a count can ask for one exact
// post, such as UM_FTPITEMOPEN with wParam 0. lParam is not kept.
struct CPosted {
    UINT message;
    WPARAM wp;
    bool operator==(const CPosted&) const = default;
};

// The tests fill the document list with Add first and call MakeTree after it. Until then m_tree is
// null, so every helper that reads the tree needs MakeTree before it. A change to the documents
// afterwards reaches the nodes only through another build.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        ASSERT_TRUE(m_dialog.Create(IDD_SERVERLINK_MAIN));
        // IsWindowVisible is true only if all parents are visible too, so the dialog must be shown
        // for the tests that check which list is up.
        m_dialog.ShowWindow(SW_SHOW);
        SetForegroundWindow(m_dialog);
        // A bare window without a parent stands in for the application's main window. Nothing
        // handles its messages; Pump recognises them by this handle and notes them.
        m_main = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        m_app.mainWindow = m_main;
    }
    void TearDown() override
    {
        // The handlers are kept outside the fixture and capture a test's locals by reference, and
        // those locals are gone by now. An empty handler for each kind keeps a later test from
        // calling one.
        for (const int kind : { kConnDocFtp, kConnDocSan, kConnDocLocal })
            SetConnSettingsDialog(kind, {});
        // The windows go first, while the documents they show still exist. The pump then serves
        // what their destruction left in the queue, and only after that is the document list
        // emptied.
        m_dialog.DestroyWindow();
        DestroyWindow(m_main);
        user::Pump();
        m_app.documents.docs.clear();
    }

    boost::shared_ptr<CTreeTestDoc> Add(int kind, LPCWSTR root)
    {
        auto doc = boost::make_shared<CTreeTestDoc>(kind, root);
        // The list holds a second reference beside the one returned, so a test can drop the
        // document from the list and still ask it for its path IDs.
        m_app.documents.docs.push_back(doc);
        return doc;
    }

    // The frame as the main dialog makes it, with every document's list
    // control hidden in its view (unless `withLists` is false: a shown list
    // sets CanTransfer from its own selection).
    void MakeTree(bool withLists = true)
    {
        // The frame takes the place of the dialog's control 1037, in the dialog's client
        // coordinates because it is created as the dialog's child.
        const RECT rect = ChildRectInClient(GetDlgItem(m_dialog, 1037), m_dialog);
        auto* frame = new CQ7cMainFrame;
        ASSERT_TRUE(frame->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, &m_dialog,
            MAKEINTRESOURCEW(IDR_SERVERLINK_MENU), 0, nullptr));
        // The left pane must be the tree: for any other type the cast gives null and the assertion
        // below ends the setup. The right pane is the parent of the list controls.
        m_tree = dynamic_cast<CQ7cTreeView*>(frame->m_wndSplitter.GetPane(0, 0));
        ASSERT_NE(m_tree, nullptr);
        m_view = frame->m_wndSplitter.GetPane(0, 1)->GetSafeHwnd();
        // Only documents already in the list get a list control here; one added later has none
        // unless its test makes it.
        if (withLists)
            for (const auto& doc : m_app.documents.docs)
                doc->CreateListCtrl(m_view, FALSE);
        Pump();
    }

    // Serves the queue, noting what was posted to the main window.
    void Pump()
    {
        // Notes pile up in m_posted over the whole test. A test that wants to count from zero
        // pumps or selects first and then clears it.
        user::Pump([&](MSG& msg) {
            if (msg.hwnd == m_main)
                m_posted.push_back({ msg.message, msg.wParam });
        });
    }
    // Serves the queue before counting, so a message posted by the last call is included. The
    // count runs from the last clear of m_posted, not from the last call: two posts with a check
    // after each give 1 and then 2.
    int PostedCount(UINT message)
    {
        Pump();
        return static_cast<int>(std::count_if(
            m_posted.begin(), m_posted.end(), [&](const CPosted& p) { return p.message == message; }));
    }

    CTreeCtrl& Tree() const { return m_tree->GetTreeCtrl(); }
    // Null for an ID without a node, which lets tests compare handles directly. An unchanged
    // handle across a build means that the tree item was kept and not made anew.
    HTREEITEM Item(DWORD id) const
    {
        const auto node = m_tree->FindNode(id);
        return node ? node->item : nullptr;
    }
    CString Text(DWORD id) const { return Tree().GetItemText(Item(id)); }
    int Image(DWORD id) const
    {
        // The two start values differ, so if the control fills in neither, the comparison below
        // fails instead of passing on equal defaults.
        int image = -1, selected = -2;
        Tree().GetItemImage(Item(id), image, selected);
        EXPECT_EQ(image, selected) << "the selected picture is the picture";
        return image;
    }
    bool Expanded(DWORD id) const { return (Tree().GetItemState(Item(id), TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }
    // Returns nothing because a fatal assertion may only be used in a void function. The pump at
    // the end lets the messages posted by the selection arrive before the caller checks.
    void Select(DWORD id)
    {
        ASSERT_NE(Item(id), nullptr);
        Tree().SelectItem(Item(id));
        Pump();
    }
    // The point of the item's label on the screen.
    POINT OnScreen(DWORD id) const
    {
        RECT r {};
        // TRUE asks for the label's rectangle only. The centre of the whole row could lie beside a
        // short text, where a click does not hit the item.
        Tree().GetItemRect(Item(id), &r, TRUE);
        return user::OnScreen(m_tree->GetSafeHwnd(), user::Centre(r));
    }
    // Clicks stamped a second apart, so that two on one node are no
    // double click.
    void RightClick(DWORD id)
    {
        // The stamps run ahead of the real time, so no test has to wait: the third click carries
        // the start value plus 3000 milliseconds. Press and release share one stamp.
        m_clock += 1000;
        user::MoveTo(OnScreen(id));
        user::Button(MOUSEEVENTF_RIGHTDOWN, m_clock);
        user::Button(MOUSEEVENTF_RIGHTUP, m_clock);
        Pump();
    }
    // Unlike RightClick this gives no stamps of its own, as here the two clicks are meant to count
    // as one double click. Messages posted to the main window are in m_posted when it returns.
    void DoubleClick(DWORD id)
    {
        user::Click(OnScreen(id));
        user::Click(OnScreen(id));
        Pump();
    }
    // A copy, so a caller that keeps it sees the states as they were at the call and must ask
    // again after a change.
    AppSettings::CCommandStates States() const { return m_app.settings.CommandStates; }
    // A root node's ID is the path ID of its kind's document name, so the tests can name a root
    // without looking for it in the tree.
    static DWORD Root(LPCWSTR path) { return GetVirtualPathId(path); }

    // Declared first, so it is built before the dialog and outlives it when the fixture is
    // destroyed.
    CTestServerlinkApp m_app;
    CVekGuiDialog m_dialog { IDD_SERVERLINK_MAIN };
    HWND m_main { nullptr };
    HWND m_view { nullptr };
    CQ7cTreeView* m_tree { nullptr };
    std::vector<CPosted> m_posted;
    DWORD m_clock { GetTickCount() };
};

// Expected texts come from the string resources, so a reworded string does not break the tests
// that compare through this function.
CString Loaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

TEST_F(TreeTest, TheFirstBuildShowsTheRootsExpandedWithTheirDocumentsAndEveryFolderBelow)
{
    const auto ftp = Add(kConnDocFtp, u"ftp://q7/clips/");
    const DWORD news = ftp->Man().AddFolder(0, u"news");
    // The path is given whole from the document's root, even though the parent is named as well.
    // The ID is made from that path, and the parent only decides where the folder hangs.
    const DWORD today = ftp->Man().AddFolder(news, u"news/today");
    const DWORD late = ftp->Man().AddFolder(today, u"news/today/late");
    const auto quiet = Add(kConnDocFtp, u"ftp://q7b/clips/");
    // With this off the manager hands out no enumerator. The folder added next is therefore in the
    // manager but must not get a node.
    quiet->Man().enumerates = false;
    quiet->Man().AddFolder(0, u"hidden");
    const auto san = Add(kConnDocSan, u"san://store/");
    const DWORD bin = san->Man().AddFolder(0, u"bin");
    const auto local = Add(kConnDocLocal, u"/media/clips/");
    MakeTree();

    // The roots in their order, then each document below its kind.
    const HTREEITEM first = Tree().GetRootItem();
    EXPECT_EQ(first, Item(Root(kFtpDocName)));
    EXPECT_EQ(Tree().GetNextSiblingItem(first), Item(Root(kSanDocName)));
    EXPECT_EQ(Tree().GetNextSiblingItem(Tree().GetNextSiblingItem(first)), Item(Root(kLocalDocName)));
    EXPECT_EQ(Tree().GetChildItem(first), Item(ftp->RootId()));
    EXPECT_EQ(Tree().GetNextSiblingItem(Item(ftp->RootId())), Item(quiet->RootId()));
    EXPECT_EQ(Tree().GetParentItem(Item(san->RootId())), Item(Root(kSanDocName)));
    EXPECT_EQ(Tree().GetParentItem(Item(local->RootId())), Item(Root(kLocalDocName)));
    // Folders at every depth; none for a document without an enumerator.
    EXPECT_EQ(Tree().GetParentItem(Item(news)), Item(ftp->RootId()));
    EXPECT_EQ(Tree().GetParentItem(Item(today)), Item(news));
    EXPECT_EQ(Tree().GetParentItem(Item(late)), Item(today));
    EXPECT_EQ(Tree().GetParentItem(Item(bin)), Item(san->RootId()));
    EXPECT_EQ(Tree().GetChildItem(Item(quiet->RootId())), nullptr);
    // Three roots, four documents and the four folders news, today, late and bin make 11. The
    // folder "hidden" would make it 12. The control's own count below must agree with the node
    // map.
    EXPECT_EQ(m_tree->GetNodeCount(), 3u + 4u + 4u);
    EXPECT_EQ(Tree().GetCount(), 11u);
    // Expanded once the build is done: the roots and everything below.
    for (const DWORD id : { Root(kFtpDocName), Root(kSanDocName), ftp->RootId(), news, today, san->RootId() })
        EXPECT_TRUE(Expanded(id)) << id;
    const auto node = m_tree->FindNode(today);
    EXPECT_EQ(node->type, kTreeNodeFolder);
    EXPECT_EQ(node->kind, static_cast<DWORD>(kConnDocFtp));
    // The node holds its document weakly, so it must be locked to be compared. A root belongs to
    // no document and locks to null.
    EXPECT_EQ(node->doc.lock(), ftp);
    // The item's data is the path ID, which leads from an item back to its node.
    EXPECT_EQ(static_cast<DWORD>(Tree().GetItemData(Item(today))), today);
    EXPECT_EQ(m_tree->FindNode(Root(kFtpDocName))->doc.lock(), nullptr);
    // The styles the tree adds to its own.
    const LONG_PTR style = GetWindowLongPtrW(m_tree->GetSafeHwnd(), GWL_STYLE);
    for (const DWORD s : { TVS_HASBUTTONS, TVS_HASLINES, TVS_LINESATROOT, TVS_SHOWSELALWAYS })
        EXPECT_NE(style & s, 0) << s;
}

TEST_F(TreeTest, ARebuildKeepsTheNodesItSeesAgainAndAFolderThatComesBackHasItsOldIdInANewNode)
{
    const auto ftp = Add(kConnDocFtp, u"ftp://q7/clips/");
    const DWORD a = ftp->Man().AddFolder(0, u"a");
    const DWORD b = ftp->Man().AddFolder(a, u"a/b");
    const DWORD gone = ftp->Man().AddFolder(0, u"gone");
    const DWORD below = ftp->Man().AddFolder(gone, u"gone/below");
    MakeTree();
    // The handles from the first build are kept to tell a node that survived from one deleted and
    // added again under the same ID.
    const HTREEITEM aItem = Item(a);
    const HTREEITEM bItem = Item(b);
    const HTREEITEM goneItem = Item(gone);
    Select(b);

    // This only takes the folder out of the top folder's children. The folder "below" still hangs
    // under it, but can no longer be reached from the top, so both must lose their nodes.
    ftp->Man().RemoveFolder(0, gone);
    m_tree->BuildTree();
    EXPECT_EQ(Item(a), aItem);
    EXPECT_EQ(Item(b), bItem);
    EXPECT_EQ(Tree().GetSelectedItem(), bItem);
    EXPECT_TRUE(Expanded(a));
    EXPECT_EQ(m_tree->FindNode(gone), nullptr);
    EXPECT_EQ(m_tree->FindNode(below), nullptr) << "the folder's children went with it";

    // Path IDs last the whole run.
    EXPECT_EQ(ftp->Man().AddFolder(0, u"gone"), gone);
    m_tree->BuildTree();
    ASSERT_NE(m_tree->FindNode(gone), nullptr);
    // The same path gives the same ID, but the first item was deleted, so the handle must differ.
    // The new folder object has no children, and "below" does not return with it.
    EXPECT_NE(Item(gone), goneItem);
    EXPECT_EQ(Tree().GetParentItem(Item(gone)), Item(ftp->RootId()));

    // A document that leaves the list takes its nodes at the next build.
    m_app.documents.docs.clear();
    m_tree->BuildTree();
    // The three roots belong to no document and stay when the list is empty.
    EXPECT_EQ(m_tree->GetNodeCount(), 3u);
    EXPECT_EQ(Tree().GetCount(), 3u);
}

TEST_F(TreeTest, TextsAndPicturesFollowTheNodesTypeKindAndState)
{
    const auto ftpOn = Add(kConnDocFtp, u"ftp://on/");
    ftpOn->Man().SetConnected(true);
    // Two names in one step below the root: the node must show the last one only, "news".
    const DWORD ftpFolder = ftpOn->Man().AddFolder(0, u"clips/news");
    // An empty root path makes properties that are not valid, and the node then shows the text for
    // a new connection instead of a path.
    const auto ftpNew = Add(kConnDocFtp, u"");
    const auto sanOff = Add(kConnDocSan, u"san://off/");
    const DWORD smart = sanOff->Man().AddFolder(0, u"smart", kSanSmartBin);
    const DWORD plainBin = sanOff->Man().AddFolder(0, u"plain", kSanBin);
    const auto localOk = Add(kConnDocLocal, u"/media/ok/");
    const auto localGone = Add(kConnDocLocal, u"/media/gone/");
    // Only the result of the folder check differs between the two local documents, so the picture
    // must come from that check.
    localGone->Man().checks = FALSE;
    const DWORD localFolder = localOk->Man().AddFolder(0, u"sub");
    MakeTree();

    struct CCase {
        const char* what;
        DWORD id;
        CString text;
        int image;
    };
    // One connected document is enough to light its root: of the two FTP documents only the first
    // is connected. The local folder's empty text is the expected one.
    const CCase cases[] {
        { "FTP root, a document connected", Root(kFtpDocName), Loaded(IDS_TREE_ROOT_FTP), kTreeImageFtpConnected },
        { "SAN root, none connected", Root(kSanDocName), Loaded(IDS_TREE_ROOT_SAN), kTreeImageSan },
        { "local root", Root(kLocalDocName), Loaded(IDS_TREE_ROOT_LOCAL), kTreeImageFolder },
        { "FTP document connected", ftpOn->RootId(), u"ftp://on/", kTreeImageFtpConnected },
        { "FTP document without valid properties", ftpNew->RootId(), Loaded(IDS_TREE_NEW_CONNECTION), kTreeImageFtp },
        { "SAN document not connected", sanOff->RootId(), u"san://off/", kTreeImageSan },
        { "local document whose folder is there", localOk->RootId(), u"/media/ok/", kTreeImageFolder },
        { "local document whose folder check fails", localGone->RootId(), u"/media/gone/", kTreeImageLocalMissing },
        { "FTP folder", ftpFolder, u"news", kTreeImageFolder },
        { "SAN smart bin", smart, u"smart", kTreeImageSmartBin },
        { "SAN bin", plainBin, u"plain", kTreeImageFolder },
        { "local folder", localFolder, u"", kTreeImageFolder },
    };
    // The table compares with the resources themselves, so a wrong or missing string would go
    // unnoticed there. These two fix the actual wording.
    EXPECT_EQ(Loaded(IDS_TREE_ROOT_FTP), CString(u"Q7 Server (FTP)"));
    EXPECT_EQ(Loaded(IDS_TREE_NEW_CONNECTION), CString(u"New connection..."));
    for (const CCase& c : cases) {
        EXPECT_EQ(Text(c.id), c.text) << c.what;
        EXPECT_EQ(Image(c.id), c.image) << c.what;
    }
    EXPECT_FALSE(Tree().ItemHasChildren(Item(localFolder))) << "a local folder shows no button";

    // Connecting the SAN document lights its root; the text is cut to the
    // asker's buffer.
    sanOff->Man().SetConnected(true);
    // Nothing was built or sent since the flag changed, so the picture must be worked out from the
    // manager's state at the moment it is asked for.
    EXPECT_EQ(Image(Root(kSanDocName)), kTreeImageSanConnected);
    EXPECT_EQ(Image(sanOff->RootId()), kTreeImageSanConnected);
    WCHAR buffer[5] {};
    TVITEMW item;
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = Item(ftpOn->RootId());
    item.pszText = buffer;
    item.cchTextMax = 5;
    ASSERT_TRUE(Tree().GetItem(&item));
    EXPECT_EQ(CString(item.pszText), CString(u"ftp:"));
}

TEST_F(TreeTest, TheCommandStatesFollowTheSelectedNode)
{
    const auto ftpOff = Add(kConnDocFtp, u"ftp://off/");
    const auto ftpOn = Add(kConnDocFtp, u"ftp://on/");
    ftpOn->Man().SetConnected(true);
    const DWORD folder = ftpOn->Man().AddFolder(0, u"f");
    const auto san = Add(kConnDocSan, u"san://s/");
    const auto local = Add(kConnDocLocal, u"/media/l/");
    MakeTree(false);

    using S = TreeCommandStates;
    // The seven values are, in order, create, delete, modify, connect, disconnect, document
    // connected and transfer, the order in which the loop below reads them. For an unconnected
    // server 0, 1, 1, 1, 0, 0, 0 thus allows delete, modify and connect.
    struct CCase {
        const char* what;
        DWORD id;
        S states;
    };
    const CCase cases[] {
        { "FTP root", Root(kFtpDocName), S { 1, 0, 0, 0, 0, 0, 0 } },
        { "SAN root", Root(kSanDocName), S { 1, 0, 0, 0, 0, 0, 0 } },
        { "local root", Root(kLocalDocName), S { 1, 0, 0, 0, 0, 0, 1 } },
        { "FTP document not connected", ftpOff->RootId(), S { 0, 1, 1, 1, 0, 0, 0 } },
        { "SAN document not connected", san->RootId(), S { 0, 1, 1, 1, 0, 0, 0 } },
        { "FTP document connected", ftpOn->RootId(), S { 0, 0, 0, 0, 1, 1, 0 } },
        { "local document", local->RootId(), S { 0, 1, 1, 0, 0, 1, 0 } },
        { "folder", folder, S { 0, 0, 0, 0, 1, 1, 1 } },
    };
    for (const CCase& c : cases) {
        // Cleared before each case, so a state left over from the node before cannot pass for a
        // right one. The 7 in CanSearch is a mark that must survive the selection.
        m_app.settings.CommandStates = {};
        m_app.settings.CommandStates.CanSearch = 7;
        Select(c.id);
        const auto& s = States();
        EXPECT_EQ((S { s.CanCreateConnection, s.CanDeleteConnection, s.CanModifyConnection, s.CanConnect,
                      s.CanDisconnect, s.IsDocConnected, s.CanTransfer }),
            c.states)
            << c.what;
        EXPECT_EQ(s.CanSearch, 7u) << "only the first seven are the tree's";
    }
    // No node at all gives all zeros.
    EXPECT_EQ(TreeNodeCommandStates(nullptr), S {});

    // A connection's change reaches the states and the main window.
    Select(ftpOff->RootId());
    // The setter changes the flag and tells nobody. The states still are those of the selection
    // until the message below makes the tree work them out again.
    ftpOff->Man().SetConnected(true);
    m_posted.clear();
    EXPECT_EQ(SendMessageW(m_tree->GetSafeHwnd(), UM_CONNECTSTATE, 0, 0), 0);
    EXPECT_EQ(States().CanDisconnect, 1u);
    EXPECT_EQ(States().CanConnect, 0u);
    EXPECT_EQ(PostedCount(UM_TASKSTATECHANGED), 1);
}

TEST_F(TreeTest, SelectingANodeShowsItsDocumentsListAtThatFolderAndHidesTheOthers)
{
    const auto one = Add(kConnDocFtp, u"ftp://one/");
    const DWORD folder = one->Man().AddFolder(0, u"f");
    const auto two = Add(kConnDocFtp, u"ftp://two/");
    const auto san = Add(kConnDocSan, u"san://s/");
    MakeTree();
    const auto visible = [](const boost::shared_ptr<CTreeTestDoc>& doc) {
        return IsWindowVisible(doc->List().GetSafeHwnd()) != FALSE;
    };

    Select(folder);
    EXPECT_TRUE(visible(one));
    EXPECT_FALSE(visible(two));
    // Comparing the whole vector also shows that the list was asked once, and that making the tree
    // did not ask it for a folder.
    EXPECT_EQ(one->List().shownFolders, std::vector<DWORD> { folder });
    EXPECT_EQ(m_tree->GetSelectedDoc(), one);
    EXPECT_EQ(m_tree->GetSelectedKind(), kConnDocFtp);
    EXPECT_EQ(m_tree->GetSelectedPathId(), folder);
    // Late messages of the first selection are served before the clear, so they cannot count
    // towards the next one.
    Pump();
    m_posted.clear();

    // Between two documents of one kind the search columns stay.
    Select(two->RootId());
    EXPECT_FALSE(visible(one));
    EXPECT_TRUE(visible(two));
    EXPECT_EQ(two->List().shownFolders, std::vector<DWORD> { two->RootId() });
    EXPECT_EQ(PostedCount(UM_TREESELCHANGED), 0);
    // At least one, as the exact number of these posts is not part of what is tested.
    EXPECT_GE(PostedCount(UM_TASKSTATECHANGED), 1);

    Select(san->RootId());
    // The first change of kind, from FTP to SAN, since the notes were cleared. They are not
    // cleared again, so the next check expects 2.
    EXPECT_EQ(PostedCount(UM_TREESELCHANGED), 1);
    EXPECT_TRUE(visible(san));
    EXPECT_FALSE(visible(two));

    // A root hides every list and has no document.
    Select(Root(kSanDocName));
    // A second post although the kind stays SAN: going from a document to a root also counts as a
    // change.
    EXPECT_EQ(PostedCount(UM_TREESELCHANGED), 2);
    for (const auto& doc : { one, two, san })
        EXPECT_FALSE(visible(doc));
    EXPECT_EQ(m_tree->GetSelectedDoc(), nullptr);
    // The kind comes from the root node itself, as there is no document to ask.
    EXPECT_EQ(m_tree->GetSelectedKind(), kConnDocSan);
}

TEST_F(TreeTest, ADoubleClickConnectsAServerAndOpensTheSettingsOfAnUnusableLocalDocument)
{
    const auto ftp = Add(kConnDocFtp, u"ftp://one/");
    const auto san = Add(kConnDocSan, u"san://s/");
    const auto localNew = Add(kConnDocLocal, u"");
    const auto localOk = Add(kConnDocLocal, u"/media/ok/");
    std::vector<CQ7ConnProp*> edited;
    // Called once for each settings dialog the tree opens. It notes which properties were passed
    // and cancels, so the document stays as it was.
    SetConnSettingsDialog(kConnDocLocal, [&](HWND parent, CQ7ConnProp* prop) -> INT_PTR {
        EXPECT_EQ(parent, m_main);
        edited.push_back(prop);
        return IDCANCEL;
    });
    MakeTree();

    for (const DWORD id : { ftp->RootId(), san->RootId() }) {
        m_posted.clear();
        DoubleClick(id);
        EXPECT_EQ(Tree().GetSelectedItem(), Item(id));
        // Exactly one post with wParam 0; the same message with another wParam would not be
        // counted. DoubleClick has already served the queue.
        EXPECT_EQ(std::count(m_posted.begin(), m_posted.end(), CPosted { UM_FTPITEMOPEN, 0 }), 1) << id;
    }
    // A local document with valid properties opens no settings. The next one has an empty root and
    // must open them once, with its own properties.
    DoubleClick(localOk->RootId());
    EXPECT_TRUE(edited.empty());
    DoubleClick(localNew->RootId());
    EXPECT_EQ(edited, std::vector<CQ7ConnProp*> { localNew->GetProp().get() });
    m_posted.clear();
    DoubleClick(Root(kFtpDocName));
    EXPECT_EQ(PostedCount(UM_FTPITEMOPEN), 0);
}

TEST_F(TreeTest, TheContextMenuGreysItsItemsByTheSelectedNodesStates)
{
    const auto ftpOn = Add(kConnDocFtp, u"ftp://on/");
    ftpOn->Man().SetConnected(true);
    const DWORD folder = ftpOn->Man().AddFolder(0, u"f");
    const auto local = Add(kConnDocLocal, u"/media/l/");
    MakeTree();
    // Drops menus noted so far, so that each case below finds only its own.
    CHeadlessPopupMenus::Take();

    struct CCase {
        const char* what;
        DWORD id;
        bool create, remove, modify;
    };
    // The flags are the first three command states of the node. A connected server has all three
    // at zero, and its menu still opens with every item greyed.
    const CCase cases[] {
        { "connected FTP document", ftpOn->RootId(), false, false, false },
        { "local document", local->RootId(), false, true, true },
        { "FTP root", Root(kFtpDocName), true, false, false },
    };
    for (const CCase& c : cases) {
        // The answer must be waiting before the click, because the menu opens while the click is
        // served.
        CHeadlessPopupMenus::QueueDismissal();
        RightClick(c.id);
        EXPECT_EQ(Tree().GetSelectedItem(), Item(c.id)) << c.what;
        const auto menus = CHeadlessPopupMenus::Take();
        ASSERT_EQ(menus.size(), 1u) << c.what;
        EXPECT_EQ(menus[0].owner, m_tree->GetSafeHwnd());
        const auto& items = menus[0].items;
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].id, ID_TREE_CREATE_CONNECTION);
        EXPECT_EQ(items[0].text, CString(u"&Create new connection"));
        EXPECT_EQ(items[0].IsEnabled(), c.create) << c.what;
        EXPECT_EQ(items[1].IsEnabled(), c.remove) << c.what;
        EXPECT_EQ(items[2].IsEnabled(), c.modify) << c.what;
    }
    // A folder selects, but has no menu.
    RightClick(folder);
    EXPECT_EQ(Tree().GetSelectedItem(), Item(folder));
    EXPECT_TRUE(CHeadlessPopupMenus::Take().empty());
}

TEST_F(TreeTest, CreatingAConnectionKeepsItOnlyWhenItsSettingsAreAccepted)
{
    MakeTree();
    // The handler captures this by reference, so changing it later turns the same dialog from
    // cancelled to accepted.
    INT_PTR answer = IDCANCEL;
    int opened = 0;
    SetConnSettingsDialog(kConnDocSan, [&](HWND, CQ7ConnProp*) -> INT_PTR {
        ++opened;
        EXPECT_EQ(m_app.documents.docs.size(), 1u) << "the new document is in the list while its settings are open";
        return answer;
    });
    // No documents were added, so these are the three roots.
    const size_t nodes = m_tree->GetNodeCount();

    // From the context menu of the SAN root, cancelled.
    CHeadlessPopupMenus::QueueChoice(ID_TREE_CREATE_CONNECTION);
    RightClick(Root(kSanDocName));
    EXPECT_EQ(opened, 1);
    // The document was in the list while the dialog was up, so cancelling has to take it out
    // again, and without telling the main window.
    EXPECT_TRUE(m_app.documents.docs.empty());
    EXPECT_EQ(m_tree->GetNodeCount(), nodes);
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 0);

    // A kind without a dialog counts as cancelled.
    EXPECT_EQ(m_tree->CreateConnection(kConnDocFtp), nullptr);
    EXPECT_TRUE(m_app.documents.docs.empty());

    answer = IDOK;
    CHeadlessPopupMenus::QueueChoice(ID_TREE_CREATE_CONNECTION);
    RightClick(Root(kSanDocName));
    ASSERT_EQ(m_app.documents.docs.size(), 1u);
    const auto made = m_app.documents.docs[0];
    EXPECT_EQ(made->GetKind(), kConnDocSan);
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 1);
    // The tree made this document itself, so it is not a CTreeTestDoc and has no RootId; the same
    // ID is asked for directly.
    const auto node = m_tree->FindNode(made->GetPathId(u"", TRUE));
    ASSERT_NE(node, nullptr) << "the build after the command shows it";
    EXPECT_EQ(Tree().GetParentItem(node->item), Item(Root(kSanDocName)));
}

TEST_F(TreeTest, DeletingAConnectionAsksFirstAndOnlyYesRemovesItWithItsNodes)
{
    const auto local = Add(kConnDocLocal, u"/media/l/");
    const DWORD folder = local->Man().AddFolder(0, u"sub");
    MakeTree();
    CHeadlessMessageBoxes::Take();

    // Both answers are queued before the click, because the menu and then the question come up
    // while it is served.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    CHeadlessPopupMenus::QueueChoice(ID_TREE_DELETE_CONNECTION);
    RightClick(local->RootId());
    auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"Delete the connection setting?"));
    EXPECT_EQ(boxes[0].owner, m_tree->GetSafeHwnd());
    EXPECT_EQ(m_app.documents.docs.size(), 1u);
    EXPECT_NE(m_tree->FindNode(folder), nullptr);
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 0);

    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    CHeadlessPopupMenus::QueueChoice(ID_TREE_DELETE_CONNECTION);
    RightClick(local->RootId());
    EXPECT_TRUE(m_app.documents.docs.empty());
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 1);
    // The test's own reference keeps the document alive after its removal, so its root ID can
    // still be asked.
    EXPECT_EQ(m_tree->FindNode(local->RootId()), nullptr);
    EXPECT_EQ(m_tree->FindNode(folder), nullptr);

    EXPECT_EQ(m_tree->DeleteConnection(nullptr), E_INVALIDARG);
    // A document no longer in the list: confirmed, but nothing to remove.
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    // The question is still asked and answered with yes, but the document is not found in the
    // list. The count below stays at 1, so a failed removal is not announced.
    EXPECT_EQ(m_tree->DeleteConnection(local.get()), E_FAIL);
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 1);
}

TEST_F(TreeTest, AnAcceptedEditIsSavedAndALocalDocumentWhoseRootChangedIsDisconnected)
{
    const auto local = Add(kConnDocLocal, u"/media/a/");
    const auto ftp = Add(kConnDocFtp, u"ftp://one/");
    MakeTree();
    LPCWSTR newRoot = nullptr;
    INT_PTR answer = IDOK;
    // One handler for both kinds. A null newRoot leaves the properties alone, which is the case of
    // an accepted dialog with nothing changed.
    const ConnSettingsDialog dialog = [&](HWND, CQ7ConnProp* prop) -> INT_PTR {
        if (newRoot != nullptr)
            static_cast<CTestConnProp*>(prop)->m_rootPath = newRoot;
        return answer;
    };
    SetConnSettingsDialog(kConnDocLocal, dialog);
    SetConnSettingsDialog(kConnDocFtp, dialog);

    // 0 means accepted and 1 cancelled. An accepted edit is announced even when nothing changed.
    EXPECT_EQ(m_tree->EditConnectionSettings(local.get()), 0);
    EXPECT_EQ(local->Man().disconnects, 0) << "the same root";
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 1);

    newRoot = u"/media/b/";
    EXPECT_EQ(m_tree->EditConnectionSettings(local.get()), 0);
    // The root went from /media/a/ to /media/b/, so the connection to the old folder is dropped
    // once.
    EXPECT_EQ(local->Man().disconnects, 1);
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 2);

    newRoot = u"ftp://two/";
    EXPECT_EQ(m_tree->EditConnectionSettings(ftp.get()), 0);
    EXPECT_EQ(ftp->Man().disconnects, 0) << "only a local document";

    answer = IDCANCEL;
    EXPECT_EQ(m_tree->EditConnectionSettings(local.get()), 1);
    // The accepted FTP edit made it 3, and the cancelled one added nothing.
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 3);
    EXPECT_EQ(m_tree->EditConnectionSettings(nullptr), E_INVALIDARG);

    // From the menu, the build after it moves the node to the new root.
    answer = IDOK;
    newRoot = u"/media/c/";
    CHeadlessPopupMenus::QueueChoice(ID_TREE_MODIFY_CONNECTION);
    // RightClick finds the node by the ID of the document's present root, which the edits above
    // have moved, so the tree must be built first.
    m_tree->BuildTree();
    RightClick(local->RootId());
    // The ID is worked out anew here and belongs to /media/c/, so the text is found only if the
    // node moved there.
    EXPECT_EQ(Text(local->RootId()), CString(u"/media/c/"));
    EXPECT_EQ(PostedCount(UM_DOCSCHANGED), 4);
}

TEST_F(TreeTest, NodeStatesRepaintRebuildDeleteAndEmptyNodesAndIgnoreTheUnknown)
{
    const auto ftp = Add(kConnDocFtp, u"ftp://one/");
    const DWORD a = ftp->Man().AddFolder(0, u"a");
    const DWORD b = ftp->Man().AddFolder(a, u"a/b");
    const DWORD c = ftp->Man().AddFolder(b, u"a/b/c");
    MakeTree();
    const HWND tree = m_tree->GetSafeHwnd();
    // Three roots, the document and the three folders: 7 nodes.
    const size_t all = m_tree->GetNodeCount();

    // Codes that must leave the set of nodes as it is, though the folder they name exists.
    for (const LPARAM code : { 1, 4, 5, 7, -1 }) {
        EXPECT_EQ(SendMessageW(tree, UM_TREENODESTATE, a, code), 0);
        EXPECT_EQ(m_tree->GetNodeCount(), all) << code;
    }
    // An ID that no node has, with the code that deletes a known node further down.
    EXPECT_EQ(SendMessageW(tree, UM_TREENODESTATE, 0x7FFFFFF0, 3), 0);
    EXPECT_EQ(m_tree->GetNodeCount(), all);

    // 6: the children go, the node stays.
    EXPECT_EQ(SendMessageW(tree, UM_TREENODESTATE, a, 6), 0);
    EXPECT_NE(m_tree->FindNode(a), nullptr);
    EXPECT_EQ(m_tree->FindNode(b), nullptr);
    EXPECT_EQ(m_tree->FindNode(c), nullptr);
    EXPECT_EQ(Tree().GetChildItem(Item(a)), nullptr);
    // 2, and path ID 0: built again.
    EXPECT_EQ(SendMessageW(tree, UM_TREENODESTATE, a, 2), 0);
    EXPECT_EQ(m_tree->GetNodeCount(), all);
    // Deleting takes the whole branch: a, b and c go and 4 nodes remain. The folders are still in
    // the manager, so the next build brings them back.
    EXPECT_EQ(SendMessageW(tree, UM_TREENODESTATE, a, 3), 0);
    EXPECT_EQ(m_tree->FindNode(a), nullptr);
    EXPECT_EQ(m_tree->FindNode(c), nullptr);
    EXPECT_EQ(Tree().GetCount(), m_tree->GetNodeCount());
    // The code does not matter with ID 0: 9 is used for no node above and the tree is still built.
    EXPECT_EQ(SendMessageW(tree, UM_TREENODESTATE, 0, 9), 0);
    EXPECT_EQ(m_tree->GetNodeCount(), all);

    // Expanding: the node and all below; an unknown ID answers -1.
    Tree().Expand(Item(a), TVE_COLLAPSE);
    // Both levels are closed, since opening a alone would not show that the folders below it are
    // opened too.
    Tree().Expand(Item(b), TVE_COLLAPSE);
    EXPECT_EQ(SendMessageW(tree, UM_TREEREFRESH, a, 0), 0);
    EXPECT_TRUE(Expanded(a));
    EXPECT_TRUE(Expanded(b));
    EXPECT_EQ(SendMessageW(tree, UM_TREEREFRESH, 0x7FFFFFF0, 0), -1);
}

TEST_F(TreeTest, ADocumentRemovedWhileAnotherIsEditedLeavesANodeThatShowsAndDoesNothing)
{
    const auto edited = Add(kConnDocLocal, u"/media/a/");
    auto removed = Add(kConnDocFtp, u"ftp://gone/");
    const DWORD folder = removed->Man().AddFolder(0, u"f");
    // Kept now, because the document cannot be asked once it is gone.
    const DWORD removedId = removed->RootId();
    MakeTree();
    // The selected node is one whose document is about to go, so the selection is tested as well.
    Select(folder);
    // Neither start value is an expected result, so the checks below also show that the handler
    // ran.
    CString textMeanwhile = u"unset";
    int imageMeanwhile = -1;
    SetConnSettingsDialog(kConnDocLocal, [&](HWND, CQ7ConnProp*) -> INT_PTR {
        // Another window removes the FTP document while this dialog is up,
        // and the tree paints before the build.
        RemoveConnDoc(&m_app.documents, removed.get());
        // Gives up the test's own reference, so that the node's weak pointer no longer finds a
        // document.
        removed.reset();
        // Paints within this call, while the nodes of the removed document are still in the tree.
        RedrawWindow(m_tree->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        textMeanwhile = Text(removedId);
        imageMeanwhile = Image(removedId);
        return IDCANCEL;
    });
    EXPECT_EQ(m_tree->EditConnectionSettings(edited.get()), 1);
    EXPECT_EQ(textMeanwhile, CString());
    // The picture falls back on the kind kept in the node, as there is no document to tell whether
    // it is connected.
    EXPECT_EQ(imageMeanwhile, kTreeImageFtp);
    ASSERT_NE(m_tree->FindNode(folder), nullptr) << "until the build";
    EXPECT_EQ(m_tree->GetSelectedDoc(), nullptr);
    EXPECT_EQ(Text(folder), CString());
    const auto s = TreeNodeCommandStates(m_tree->FindNode(folder).get());
    EXPECT_EQ(s, TreeCommandStates {});
    // Its double click, menu and selection act on nothing.
    m_posted.clear();
    DoubleClick(removedId);
    EXPECT_EQ(PostedCount(UM_FTPITEMOPEN), 0);
    // A choice is queued although the item is greyed. If the command ran all the same, its
    // question would be noted and the check below would fail.
    CHeadlessPopupMenus::QueueChoice(ID_TREE_DELETE_CONNECTION);
    CHeadlessMessageBoxes::Take();
    RightClick(removedId);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty()) << "its items are greyed";
    // Only this build takes away the nodes without a document.
    m_tree->BuildTree();
    EXPECT_EQ(m_tree->FindNode(removedId), nullptr);
    EXPECT_EQ(m_tree->FindNode(folder), nullptr);
}
