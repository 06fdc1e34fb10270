// The SAN manager against the storage peer on loopback: connecting through
// the storage object with the settings dialog and the wait loop, listing
// bins and clips into the list control's reports, the server's events,
// disconnecting and the clip properties.
#include "serverlink/app/tests/SanPeerFixture.h"

namespace {

std::u16string Text(const CString& text) { return SanText(text); }

// Each test in a runtime folder of its own. The list is in an icon view,
// so the parser reads no properties and only the manager's own reports
// reach the list.
class SanConnManTest : public CTestRuntime, public SanPeerFixture {
protected:
    void SetUp() override
    {
        m_style = SanListViewStyle.exchange(0);
        SanPeerFixture::SetUp();
    }
    void TearDown() override
    {
        SanPeerFixture::TearDown();
        SanListViewStyle = m_style;
    }

    int m_style { 1 };
};

} // namespace

TEST_F(SanConnManTest, WithoutTheStorageClassConnectSaysModulesAreMissing)
{
    RegisterComClass(CLSID_Q7StorageAccess, [](REFIID, void** out) {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    });
    EXPECT_EQ(Man().Connect(), E_FAIL);
    RegisterQ7StorageClasses();
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Text(boxes[0].text),
        u"Some necessary modules are missing, please check your environment or re-install the application.");
    EXPECT_EQ(boxes[0].owner, m_main);
    EXPECT_EQ(m_dialogs, 0);
    CComPtr<Q7StorageAccess> storage;
    Man().GetServer(storage);
    EXPECT_FALSE(storage);
    EXPECT_FALSE(Man().IsConnected());
}

TEST_F(SanConnManTest, AnEmptyServerAsksForTheSettingsBeforeAnyTraffic)
{
    SetSettingText(m_doc->GetTypedProp()->m_server, u"");
    EXPECT_EQ(Man().Connect(), E_FAIL);
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(m_dialogParent, m_main);
    EXPECT_EQ(m_requestsAtDialog, 0);
    EXPECT_EQ(m_peer.Count("connected"), 0);
    CComPtr<Q7StorageAccess> storage;
    Man().GetServer(storage);
    EXPECT_FALSE(storage);
    EXPECT_TRUE(Take(m_main).empty());
}

// A storage Connect answered S_FALSE fails: message 130 with the server,
// then the dialog; Cancel gives the cancelled result, OK tries again.
TEST_F(SanConnManTest, ARefusedConnectShowsTheMessageThenTheDialog)
{
    SUITE_NEEDS_ICMP();
    Peer("refuse Connect 1");
    EXPECT_EQ(Man().Connect(), SAN_E_CONNECT_CANCELLED);
    EXPECT_EQ(m_dialogs, 1);
    ASSERT_EQ(m_boxesAtDialog.size(), 1u);
    EXPECT_EQ(Text(m_boxesAtDialog[0].text),
        u"Cannot connect to server.  Please check the connection settings.\n\n127.0.0.1");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(m_peer.Count("request OpenStorage"), 0);
    EXPECT_FALSE(Man().IsConnected());
    EXPECT_EQ(m_app.waitLog.made, m_app.waitLog.destroyed);
    EXPECT_GE(m_app.waitLog.made, 1);
    Take(m_main);

    // OK after the server accepts again: connected, the settings to be
    // saved once.
    m_dialogs = 0;
    m_onDialog = [this](CSanProp&) {
        m_peer.Send("accept Connect");
        m_peer.Sync();
        return IDOK;
    };
    EXPECT_EQ(Man().Connect(), S_OK);
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_TRUE(Man().IsConnected());
    const auto posted = Take(m_main);
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(), [](const Posted& p) { return p.message == UM_DOCSCHANGED; }),
        1);
    const auto connect = m_peer.WaitRequest("Connect");
    ASSERT_TRUE(connect);
}

TEST_F(SanConnManTest, ConnectedTheRootIsListedOnTheParsersThread)
{
    SUITE_NEEDS_ICMP();
    ASSERT_EQ(Man().Connect(), S_OK);
    EXPECT_EQ(m_dialogs, 0);
    const auto connect = m_peer.WaitRequest("Connect");
    ASSERT_TRUE(connect);
    EXPECT_EQ(*connect, (std::vector<std::string> { "Connect", "127.0.0.1", "V:", "V:", "" }));
    const auto posted = Take(m_main);
    EXPECT_TRUE(Has(posted, { UM_NODESTATE, GetVirtualPathId(kSanDocName), 1 }));
    EXPECT_TRUE(Has(posted, { UM_CONNECTSTATE, 0, 0 }));
    EXPECT_FALSE(Has(posted, { UM_DOCSCHANGED, 0, 0 }));
    // Nothing was listed on this thread: the listing arrives by itself.
    EXPECT_TRUE(WaitUntil([&] { return Children(RootId()).count(Id(u"Bin1", TRUE)) == 1; }));
    EXPECT_TRUE(Man().Parser().IsRunning());
    EXPECT_TRUE(Man().BGTask().IsRunning());
    EXPECT_EQ(Man().Connect(), S_FALSE);
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(m_peer.Count("request Connect"), 1);
}

TEST_F(SanConnManTest, RefreshReadsClipsAndListsBins)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD bin1 = Id(u"Bin1", TRUE);
    const DWORD clip01 = Id(u"\\Bin1\\Clip01", FALSE);

    // A clip first seen by a clip refresh, whose listing names a SubClip.
    Peer("add SubClip \\Bin1\\Sub1");
    const DWORD sub1 = Id(u"\\Bin1\\Sub1", FALSE);
    EXPECT_EQ(Man().Refresh(sub1, 0), S_OK);
    ASSERT_TRUE(Item(sub1));
    EXPECT_EQ(Item(sub1)->m_nKind, kSanSubClip);
    EXPECT_EQ(Children(bin1).count(sub1), 1u);
    auto list = Take(m_list);
    EXPECT_TRUE(Has(list, { UM_LISTUPDATEITEM, sub1, kItemAdded }));
    EXPECT_TRUE(Has(list, { UM_LISTITEMSREADY, 0, 0 }));

    // A known clip listed as neither kind goes with reason 3.
    Peer("listing-text \\Bin1\\Clip01 <?xml version=\"1.0\"?><Graphic Name=\"Clip01\"/>");
    EXPECT_EQ(Man().Refresh(clip01, 0), S_OK);
    EXPECT_FALSE(Item(clip01));
    EXPECT_EQ(Children(bin1).count(clip01), 0u);
    EXPECT_TRUE(Has(Take(m_list), { UM_LISTUPDATEITEM, clip01, kItemRemoved }));
    Peer("listing-reset \\Bin1\\Clip01");

    // Reason 3 on a bin lists its parent: the storage root.
    Peer("add Bin Bin2");
    const int listings = m_peer.Count("request GetListing");
    EXPECT_EQ(Man().Refresh(bin1, kItemRemoved), S_OK);
    // Every report line before the answer to a ping has been read.
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(m_peer.Count("request GetListing"), listings + 1);
    EXPECT_EQ(Children(RootId()).count(Id(u"Bin2", TRUE)), 1u);
    const auto main = Take(m_main);
    EXPECT_TRUE(Has(main, { UM_CHILDRENCHANGED, RootId(), 0 }));
    EXPECT_TRUE(Has(main, { UM_NODESTATE, 0, 0 }));

    // ID 0 lists the root too; a bin that is gone leaves with its node.
    Peer("remove \\Bin2");
    EXPECT_EQ(Man().Refresh(0, 0), S_OK);
    EXPECT_TRUE(Has(Take(m_main), { UM_NODESTATE, Id(u"Bin2", TRUE), kItemRemoved }));
    EXPECT_FALSE(Item(Id(u"Bin2", TRUE)));

    // A clip that is gone comes in the batch with reason 3.
    Peer("remove \\Bin1\\Sub1");
    std::vector<ItemChange> batch;
    EXPECT_EQ(Man().Refresh(bin1, 1), S_OK);
    Take(m_list, &batch);
    EXPECT_NE(std::find(batch.begin(), batch.end(), ItemChange { sub1, kItemRemoved }), batch.end());
    EXPECT_FALSE(Item(sub1));

    // A wrong top name: E_FAIL, nothing reported, nothing changed.
    Peer("remove \\Bin1\\Clip01");
    Peer("listing-name \\Bin1 Other");
    const auto before = Children(bin1);
    EXPECT_EQ(Man().Refresh(bin1, 1), E_FAIL);
    EXPECT_EQ(Children(bin1), before);
    EXPECT_TRUE(Take(m_list).empty());
    EXPECT_TRUE(Take(m_main).empty());
}

// Each row of the event table names its path ID; nothing comes once the
// manager has disconnected, or once the document is gone.
TEST_F(SanConnManTest, EventsNameTheirFolderOrItem)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD bin1 = Id(u"\\Bin1", TRUE);
    const DWORD root = RootId();
    struct Case {
        int event;
        int object;
        const char* path;
        DWORD id;
    };
    const Case cases[] = {
        { 1, 1, "\\Bin1", bin1 },
        { 2, 2, "\\Bin1", bin1 },
        { 1, 3, "\\Bin1\\Clip01", Id(u"\\Bin1\\Clip01", FALSE) },
        { 3, 1, "\\Bin1", root },
        { 4, 3, "\\Bin1\\Clip01", Id(u"\\Bin1\\Clip01", FALSE) },
        { 5, 1, "\\Bin1\\Inner", bin1 },
        { 5, 3, "\\Bin1\\Clip01", bin1 },
        { 6, 4, "\\Bin1\\Clip01", bin1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.event) + " " + std::to_string(c.object) + " " + c.path);
        Peer("event " + std::to_string(c.event) + " " + std::to_string(c.object) + " " + c.path);
        std::vector<Posted> got;
        ASSERT_TRUE(WaitUntil([&] {
            const auto more = Take(m_main);
            got.insert(got.end(), more.begin(), more.end());
            return !got.empty();
        }));
        EXPECT_EQ(got, (std::vector<Posted> { { UM_SANEVENT, c.id, reinterpret_cast<LPARAM>(m_doc.get()) } }));
    }
    // Kinds outside the table post nothing; the next row still arrives.
    Peer("event 7 1 \\Bin1");
    Peer("event 1 5 \\Bin1");
    Peer("event 1 1 \\Bin1");
    std::vector<Posted> got;
    ASSERT_TRUE(WaitUntil([&] {
        const auto more = Take(m_main);
        got.insert(got.end(), more.begin(), more.end());
        return !got.empty();
    }));
    EXPECT_EQ(got, (std::vector<Posted> { { UM_SANEVENT, bin1, reinterpret_cast<LPARAM>(m_doc.get()) } }));

    EXPECT_EQ(Man().Disconnect(FALSE), S_OK);
    Take(m_main);
    Peer("event 1 1 \\Bin1");
    EXPECT_TRUE(Take(m_main).empty());

    // Connected again, then the document goes while events arrive.
    ASSERT_EQ(Man().Connect(), S_OK);
    for (int i = 0; i < 20; ++i)
        m_peer.Send("event 5 3 \\Bin1\\Clip01");
    m_doc.reset();
    Peer("event 1 1 \\Bin1");
    Take(m_main);
}

TEST_F(SanConnManTest, DisconnectLeavesTheRootEmptyAndListed)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(Connect());
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        Man().m_thumbnails[Id(u"\\Bin1\\Clip01", FALSE)] = boost::shared_ptr<CImage>();
        Man().m_thumbnailOrder.push_back(Id(u"\\Bin1\\Clip01", FALSE));
    }
    EXPECT_EQ(Man().Disconnect(FALSE), S_OK);
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(m_peer.Count("request Disconnect"), 1);
    EXPECT_FALSE(Man().IsConnected());
    EXPECT_FALSE(Man().Parser().IsRunning());
    EXPECT_FALSE(Man().BGTask().IsRunning());
    const auto root = Item(RootId());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->m_children.empty());
    EXPECT_TRUE(static_cast<CSanItem&>(*root).m_bListed);
    EXPECT_FALSE(Item(Id(u"Bin1", TRUE)));
    EXPECT_TRUE(Man().m_thumbnails.empty());
    EXPECT_TRUE(Man().m_thumbnailOrder.empty());
    EXPECT_EQ(Take(m_main), (std::vector<Posted> { { UM_NODESTATE, RootId(), 6 }, { UM_NODESTATE, RootId(), 1 },
                                { UM_NODESTATE, RootId(), 1 }, { UM_CONNECTSTATE, 0, 0 } }));
    EXPECT_TRUE(Has(Take(m_list), { UM_LISTUPDATEITEM, 0, 0 }));
    // Without a connection: S_FALSE, and Refresh fails.
    EXPECT_EQ(Man().Disconnect(FALSE), S_FALSE);
    EXPECT_EQ(Man().Refresh(0, 0), E_FAIL);
    EXPECT_TRUE(Has(Take(m_main), { UM_NODESTATE, 0, 0 }));
}

TEST_F(SanConnManTest, ClipPropertiesAreTrimmedAndSetThroughTheServer)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(Connect());
    const CString clip = u"\\Bin1\\Clip01";
    Peer("property \\Bin1\\Clip01 Description   Harbour at dawn  ");
    EXPECT_EQ(Text(Man().GetClipProperty(clip, u"Description")), u"Harbour at dawn");
    EXPECT_EQ(Text(Man().GetClipProperty(clip, u"NoSuchProperty")), u"");
    for (const char* flag : { "TRUE", "true", "false" }) {
        SCOPED_TRACE(flag);
        Peer(std::string("property \\Bin1\\Clip01 UnderConstruction ") + flag);
        SanClipProperties properties;
        EXPECT_EQ(Man().ReadClipProperties(clip, properties), S_OK);
        EXPECT_EQ(properties.UnderConstruction, std::string(flag) != "false" ? TRUE : FALSE);
        EXPECT_EQ(Text(properties.Description), u"Harbour at dawn");
    }
    EXPECT_EQ(Man().SetClipProperty(u"Keywords", clip, u"sea"), S_OK);
    EXPECT_EQ(Text(Man().GetClipProperty(clip, u"Keywords")), u"sea");
    Peer("refuse SetProperty 0x80070005");
    EXPECT_EQ(Man().SetClipProperty(u"Keywords", clip, u"x"), MakeHResult(0x80070005));
}

// While a Connect waits for its worker, what a pumped handler asks of the
// manager is refused at once.
TEST_F(SanConnManTest, RequestsDuringAConnectAreRefused)
{
    SUITE_NEEDS_ICMP();
    Peer("delay Connect 400");
    HRESULT refresh = S_OK, disconnect = S_OK, again = S_OK;
    bool ran = false;
    m_windows.SetHook([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER + 77)
            return std::nullopt;
        ran = true;
        refresh = Man().Refresh(0, 0);
        disconnect = Man().Disconnect(FALSE);
        again = Man().Connect();
        return 0;
    });
    PostMessageW(m_main, WM_USER + 77, 0, 0);
    EXPECT_EQ(Man().Connect(), S_OK);
    EXPECT_TRUE(ran);
    EXPECT_EQ(refresh, E_FAIL);
    EXPECT_EQ(disconnect, S_FALSE);
    EXPECT_EQ(again, S_FALSE);
    EXPECT_TRUE(Man().IsConnected());
}
