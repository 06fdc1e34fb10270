// The SAN list against the storage peer: the clips of the bin shown in
// thirteen columns, the four view styles with their pictures, sorting,
// the folder shown, double clicks and the layout kept in the registry.
#include "serverlink/app/tests/SanPeerFixture.h"

#include "serverlink/app/RegValues.h"
#include "serverlink/app/SanListCtrl.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/engine/TextFormats.h"
#include "serverlink/engine/Timecode.h"

#include "makerlibs/vekgui/VekGuiFloatEdit.h"

#include "platform/gdi/CImage.h"
#include "platform/shell/OleDrop.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Controls.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"

namespace {

class SanListCtrlTest : public CTestRuntime, public SanPeerFixture {
protected:
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        m_winApp.SetRegistryKey(u"Orvane");
        m_style = SanListViewStyle.exchange(kSanStyleReport);
        // Every test is the process's first list.
        CSanListCtrl::ClassColumns() = CListColumnState(kListLayoutSan);
        CSanListCtrl::ClassSearchFields().clear();
        RegisterControlClasses();
        if (m_storedStyle) {
            const HKEY key = m_winApp.GetAppRegistryKey();
            SetRegDword(key, kSanStyleValue, *m_storedStyle);
            RegCloseKey(key);
        }
        std::filesystem::create_directories(m_dir.Path() / "san" / "HaldenAVFiles" / "thumbs");
        SanPeerFixture::SetUp();
    }
    void TearDown() override
    {
        SanPeerFixture::TearDown();
        m_parent.DestroyWindow();
        CWnd::DeleteTempMap();
        user::Pump();
        SanListViewStyle = m_style;
        unsetenv("SUITE_USER_REGISTRY");
    }
    // A window of the framework, which hands the list's notifications back
    // to it, as the main dialog does.
    HWND MakeListParent() override
    {
        m_parent.SubclassWindow(m_windows.Create(u"list parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 40, 40, 600, 440 }));
        SetForegroundWindow(m_parent.m_hWnd);
        return m_parent.m_hWnd;
    }
    BOOL ShowList() const override { return TRUE; }

    CSanListCtrl& List() { return *m_doc->GetTypedListCtrl(); }
    // Handles what has come for this thread until `done`.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return WaitUntil([&] {
            user::Pump();
            return done();
        });
    }
    // Connected, with Bin1 shown and its `rows` rows there.
    void ShowBin1(int rows)
    {
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_NO_FATAL_FAILURE(ShowListedBin1(rows));
    }
    void ShowListedBin1(int rows)
    {
        // Connect's own refresh listed it.
        {
            const CQ7ConnConnMan::Lock lock = Man().LockItems();
            static_cast<CSanItem&>(*Item(Id(u"Bin1", TRUE))).m_bListed = TRUE;
        }
        ASSERT_EQ(List().ShowFolder(Id(u"Bin1", TRUE)), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == rows; })) << List().GetItemCount();
    }
    int Row(const char16_t* path)
    {
        const DWORD id = Id(path, FALSE);
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemData(row) == id)
                return row;
        return -1;
    }
    CString Cell(const char16_t* path, int column) { return List().GetItemText(Row(path), column); }
    tagSANCLIPDATA& Record(const char16_t* path)
    {
        m_held = Item(Id(path, FALSE));
        return *m_held->GetData<tagSANCLIPDATA>();
    }
    void Draw()
    {
        List().Invalidate();
        List().UpdateWindow();
        user::Pump();
    }
    COLORREF IconColour(const char16_t* path)
    {
        RECT icon {};
        EXPECT_TRUE(List().GetItemRect(Row(path), &icon, LVIR_ICON));
        CWindowPixels pixels(List().m_hWnd, PW_CLIENTONLY);
        return pixels.At((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    }
    // A one-colour BMP on the volume, named as the clip's Thumbnail.
    void ClipWithPicture(const std::string& name, COLORREF colour)
    {
        CImage picture;
        ASSERT_TRUE(picture.Create(40, 24, 24));
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) {
                auto* p = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
                p[0] = GetBValue(colour);
                p[1] = GetGValue(colour);
                p[2] = GetRValue(colour);
            }
        ASSERT_EQ(picture.Save(m_dir.Wide("san/HaldenAVFiles/thumbs/" + name + ".bmp").c_str()), S_OK);
        Peer("add MasterClip \\Bin1\\" + name + " Thumbnail=V:\\HaldenAVFiles\\thumbs\\" + name + ".bmp");
    }

    CWinApp m_winApp { u"Serverlink" };
    CWnd m_parent;
    std::optional<DWORD> m_storedStyle;
    int m_style { 1 };
    CQ7ConnManItem::Ptr m_held;
};

class SanListStoredStyleTest : public SanListCtrlTest {
protected:
    SanListStoredStyleTest() { m_storedStyle = 7; }
};

} // namespace

TEST_F(SanListCtrlTest, ReportRowsShowTheColumnTextsAndReadMissingPropertiesWhenDrawn)
{
    SUITE_NEEDS_ICMP();
    Peer("property \\Bin1\\Clip01 Description Opening shot");
    Peer("property \\Bin1\\Clip01 Keywords news");
    Peer("add MasterClip \\Bin1\\Rec01");
    Peer("property \\Bin1\\Rec01 UnderConstruction true");
    // Connected with the parser reading nothing, which then waits, so that
    // what drawing queues can be seen.
    SanListViewStyle = kSanStyleIcons;
    ASSERT_NO_FATAL_FAILURE(Connect());
    Man().Parser().Stop();
    ASSERT_EQ(List().SetViewStyle(kSanStyleReport), S_OK);
    ASSERT_NO_FATAL_FAILURE(ShowListedBin1(2));
    Man().Parser().ClearItems();
    const char16_t* clip = u"\\Bin1\\Clip01";
    for (const int column : { 1, 2, 10 })
        EXPECT_EQ(Cell(clip, column), CString(u"-")) << column;
    const std::vector<unsigned long> queued = Man().Parser().GetQueuedItems();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.front(), Id(clip, FALSE));
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(m_peer.Count("request GetProperty"), 0);

    // Running, the parser reads what the cells ask for.
    ASSERT_EQ(Man().Parser().Start(), S_OK);
    Cell(clip, 1);
    Cell(u"\\Bin1\\Rec01", 1);
    ASSERT_TRUE(PumpUntil([&] {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        return Record(clip).PropertiesRead == TRUE && Record(u"\\Bin1\\Rec01").PropertiesRead == TRUE;
    }));
    // The peer's report of each request may still be on its way.
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_GE(m_peer.Count("request GetProperty"), 10);
    const std::vector<std::u16string> expected = { u"Clip01", u"Opening shot", u"", u"", u"10:00:00:00", u"MPEG2 50M",
        u"1920 x 1080", u"29.97", u"TopFieldFirst", u"16:9", u"news", u"48000", u"4" };
    for (int column = 0; column < kSanColumnCount; ++column) {
        if (column == 2 || column == 3)
            continue;
        EXPECT_EQ(SanText(Cell(clip, column)), expected[static_cast<size_t>(column)]) << column;
    }
    EXPECT_NE(Cell(clip, 2), CString(u"-"));
    EXPECT_FALSE(Cell(clip, 2).IsEmpty());
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        EXPECT_EQ(Cell(clip, 3), FormatBcdTimecode(Record(clip).Duration));
    }
    EXPECT_EQ(Cell(u"\\Bin1\\Rec01", 0), CString(u"Rec01 (Recording)"));

    // A recording clip never asks for a picture, in any view.
    ASSERT_EQ(List().SetViewStyle(kSanStyleReportPictures), S_OK);
    Draw();
    ASSERT_EQ(List().SetViewStyle(kSanStyleIcons), S_OK);
    Draw();
    ASSERT_TRUE(PumpUntil([&] { return Man().BGTask().GetQueuedItems().empty(); }));
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(m_peer.Count("request SaveThumbnail\t\\Bin1\\Rec01"), 0);
    EXPECT_EQ(m_peer.Count("request SaveThumbnail\t\\Bin1\\Clip01"), 1);

    // The filter keeps the rows whose field holds its text.
    SetSettingText(m_app.settings.FilterText, u"Rec");
    m_app.settings.Search.MetadataID = kSanColumnName;
    List().SendMessage(UM_LISTUPDATEITEM, 0, kFilterTextChanged);
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(Row(u"\\Bin1\\Rec01"), 0);
    SetSettingText(m_app.settings.FilterText, u"news");
    m_app.settings.Search.MetadataID = kSanColumnSummary;
    List().SendMessage(UM_LISTUPDATEITEM, 0, 0);
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(Row(u"\\Bin1\\Clip01"), 0);
}

TEST_F(SanListCtrlTest, IconViewsShowEachClipsOwnPictureAtTheStylesSize)
{
    SUITE_NEEDS_ICMP();
    ClipWithPicture("Red", RGB(220, 20, 20));
    ClipWithPicture("Blue", RGB(20, 40, 230));
    SanListViewStyle = kSanStyleIcons;
    ASSERT_NO_FATAL_FAILURE(ShowBin1(3));
    ASSERT_EQ(List().SetViewStyle(kSanStyleIcons), S_OK);
    EXPECT_EQ(List().ImageSize().cx, 108);
    EXPECT_EQ(List().ImageSize().cy, 60);
    Draw();
    // Each picture is made, reported, and drawn at its item's icon place.
    ASSERT_TRUE(PumpUntil([&] {
        Draw();
        return IconColour(u"\\Bin1\\Red") == RGB(220, 20, 20) && IconColour(u"\\Bin1\\Blue") == RGB(20, 40, 230);
    })) << std::hex << IconColour(u"\\Bin1\\Red") << " " << IconColour(u"\\Bin1\\Blue");
    RECT icon {};
    ASSERT_TRUE(List().GetItemRect(Row(u"\\Bin1\\Red"), &icon, LVIR_ICON));
    EXPECT_GE(icon.right - icon.left, 108);

    // The small icons: the cached 108 x 60 pictures drawn again at 54 x 30.
    ASSERT_EQ(List().SetViewStyle(kSanStyleSmallIcons), S_OK);
    EXPECT_EQ(List().ImageSize().cx, 54);
    EXPECT_EQ(List().ImageSize().cy, 30);
    Draw();
    EXPECT_EQ(IconColour(u"\\Bin1\\Red"), RGB(220, 20, 20));
    EXPECT_EQ(IconColour(u"\\Bin1\\Blue"), RGB(20, 40, 230));
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(List().Thumbnails().GetSafeHandle(), &cx, &cy));
    EXPECT_EQ(cx, 54);
    EXPECT_EQ(cy, 30);

    // Rows: the small thumbnails' height in style 3, 16 pixels in style 1.
    RECT row {};
    ASSERT_EQ(List().SetViewStyle(kSanStyleReportPictures), S_OK);
    Draw();
    ASSERT_TRUE(List().GetItemRect(0, &row, LVIR_BOUNDS));
    EXPECT_GE(row.bottom - row.top, 30);
    ASSERT_EQ(List().SetViewStyle(kSanStyleReport), S_OK);
    ASSERT_TRUE(List().GetItemRect(0, &row, LVIR_BOUNDS));
    // As high as the font asks, over a picture of 16 pixels.
    EXPECT_GE(row.bottom - row.top, 16);
    EXPECT_LT(row.bottom - row.top, 30);
}

TEST_F(SanListCtrlTest, StylesCycleAndTheReportLayoutIsKeptAcrossAnIconView)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(ShowBin1(1));
    EXPECT_EQ(SanListViewStyle.load(), kSanStyleReport);
    const int cycle[] = { kSanStyleReportPictures, kSanStyleIcons, kSanStyleSmallIcons, kSanStyleReport };
    for (const int next : cycle) {
        ASSERT_EQ(List().SetViewStyle(0xFFFFFFFF), S_OK);
        EXPECT_EQ(SanListViewStyle.load(), next);
        EXPECT_EQ(List().GetViewStyle(), next == kSanStyleReport || next == kSanStyleReportPictures ? LVS_REPORT : LVS_ICON);
    }
    EXPECT_EQ(List().SetViewStyle(4), S_FALSE);
    EXPECT_EQ(SanListViewStyle.load(), kSanStyleReport);

    ASSERT_EQ(List().SetViewStyle(kSanStyleReportPictures), S_OK);
    List().SetColumnWidth(0, 77);
    ASSERT_EQ(List().SetViewStyle(kSanStyleIcons), S_OK);
    EXPECT_EQ(CSanListCtrl::ClassColumns().widths[0], 77);
    ASSERT_EQ(List().SetViewStyle(kSanStyleReportPictures), S_OK);
    EXPECT_EQ(List().GetColumnWidth(0), 77);

    // The first list destroyed writes the five values.
    ASSERT_EQ(List().SetViewStyle(kSanStyleSmallIcons), S_OK);
    List().DestroyWindow();
    const HKEY key = m_winApp.GetAppRegistryKey();
    EXPECT_EQ(QueryRegDword(key, kSanStyleValue, 99), static_cast<DWORD>(kSanStyleSmallIcons));
    EXPECT_EQ(QueryRegDword(key, u"List.San.Sort.Col", 99), 0u);
    EXPECT_EQ(QueryRegDword(key, u"List.San.Sort.UpDir", 99), 1u);
    std::vector<int> widths;
    EXPECT_TRUE(ReadColumnArray(key, u"List.San.Width", kSanColumnCount, widths));
    EXPECT_EQ(widths.at(0), 77);
    std::vector<int> order;
    EXPECT_TRUE(ReadColumnArray(key, u"List.San.Order", kSanColumnCount, order));
    RegCloseKey(key);
    EXPECT_FALSE(CSanListCtrl::ClassColumns().loaded);
}

TEST_F(SanListStoredStyleTest, AStoredStyleOutOfRangeIsIgnored)
{
    EXPECT_EQ(SanListViewStyle.load(), kSanStyleReport);
    EXPECT_EQ(List().GetViewStyle(), LVS_REPORT);
}

TEST_F(SanListCtrlTest, RowsSortByNameNumbersRatesFlagsAndFrameCounts)
{
    SUITE_NEEDS_ICMP();
    for (const char* name : { "Clip2", "Clip10", "A", "a", "NoVideo", "Zero" })
        Peer(std::string("add MasterClip \\Bin1\\") + name);
    ASSERT_NO_FATAL_FAILURE(ShowBin1(7));
    auto compare = [&](const char16_t* a, const char16_t* b, int column, BOOL ascending) {
        CSanListCtrl::ClassColumns().sortColumn = column;
        CSanListCtrl::ClassColumns().ascending = ascending;
        return List().CompareRows(Id(a, FALSE), Id(b, FALSE));
    };
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        Record(u"\\Bin1\\Clip2").RateNumerator = 30000;
        Record(u"\\Bin1\\Clip2").RateDenominator = 1001;
        Record(u"\\Bin1\\Clip10").RateNumerator = 30;
        Record(u"\\Bin1\\Clip10").RateDenominator = 1;
        Record(u"\\Bin1\\Clip2").Duration = 0x00000020;  // 20 frames
        Record(u"\\Bin1\\Clip10").Duration = 0x00000100; // 1 second
        Record(u"\\Bin1\\NoVideo").HasVideo = FALSE;
        Record(u"\\Bin1\\Zero").RateDenominator = 0;
        Record(u"\\Bin1\\Zero").AspectY = 0;
    }
    struct CCase {
        const char16_t* a;
        const char16_t* b;
        int column;
        BOOL ascending;
        int expected;
    };
    const CCase cases[] = {
        { u"\\Bin1\\Clip01", u"\\Bin1\\Clip2", 0, TRUE, -1 },
        { u"\\Bin1\\Clip2", u"\\Bin1\\Clip10", 0, TRUE, -1 },
        { u"\\Bin1\\Clip10", u"\\Bin1\\Clip2", 0, TRUE, 1 },
        { u"\\Bin1\\Clip2", u"\\Bin1\\Clip10", 0, FALSE, 1 },
        { u"\\Bin1\\A", u"\\Bin1\\a", 0, TRUE, 0 },
        { u"\\Bin1\\A", u"\\Bin1\\Clip2", 0, TRUE, -1 },
        // 29.97 (299 700) below 30 (300 000).
        { u"\\Bin1\\Clip2", u"\\Bin1\\Clip10", 7, TRUE, -1 },
        { u"\\Bin1\\Clip2", u"\\Bin1\\Clip10", 7, FALSE, 1 },
        // Durations by frame count.
        { u"\\Bin1\\Clip2", u"\\Bin1\\Clip10", 3, TRUE, -1 },
        // Without video on one side: the first clip's flag ascending, the
        // second's descending.
        { u"\\Bin1\\NoVideo", u"\\Bin1\\Clip2", 7, TRUE, 0 },
        { u"\\Bin1\\Clip2", u"\\Bin1\\NoVideo", 7, TRUE, 1 },
        { u"\\Bin1\\Clip2", u"\\Bin1\\NoVideo", 7, FALSE, 0 },
        { u"\\Bin1\\NoVideo", u"\\Bin1\\Clip2", 7, FALSE, 1 },
        // A zero denominator keys 0: first ascending, no fault.
        { u"\\Bin1\\Zero", u"\\Bin1\\Clip2", 7, TRUE, -1 },
        { u"\\Bin1\\Zero", u"\\Bin1\\Clip2", 9, TRUE, -1 },
        // No frame count without a rate: before every count.
        { u"\\Bin1\\Zero", u"\\Bin1\\Clip2", 3, TRUE, -1 },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(compare(c.a, c.b, c.column, c.ascending), c.expected)
            << SanText(c.a).size() << " " << c.column << " " << c.ascending << " " << SanText(CString(c.a) + u" " + c.b).size();
    EXPECT_TRUE(Cell(u"\\Bin1\\Zero", 7).IsEmpty());
    EXPECT_TRUE(Cell(u"\\Bin1\\Zero", 9).IsEmpty());

    // The rows follow the name order.
    CSanListCtrl::ClassColumns().sortColumn = 0;
    CSanListCtrl::ClassColumns().ascending = TRUE;
    List().SendMessage(UM_LISTITEMSREADY, 0, 0);
    EXPECT_LT(Row(u"\\Bin1\\Clip2"), Row(u"\\Bin1\\Clip10"));
    EXPECT_LT(Row(u"\\Bin1\\Clip01"), Row(u"\\Bin1\\Clip2"));
}

TEST_F(SanListCtrlTest, ShowFolderQueuesABinNeverListedAndRebuildsAListedOne)
{
    SUITE_NEEDS_ICMP();
    EXPECT_EQ(List().ShowFolder(Id(u"Bin1", TRUE)), E_FAIL);
    Peer("add Bin Bin2");
    Peer("add MasterClip \\Bin2\\Other");
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD bin2 = Id(u"Bin2", TRUE);
    // Bin2 was never listed: the parser lists it and the rows come with it.
    const int listings = m_peer.Count("request GetListing\t\\Bin2");
    EXPECT_EQ(List().ShowFolder(bin2), S_OK);
    EXPECT_EQ(List().CurrentFolder(), bin2);
    ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == 1; }));
    EXPECT_EQ(Row(u"\\Bin2\\Other"), 0);
    EXPECT_GT(m_peer.Count("request GetListing\t\\Bin2"), listings);
    EXPECT_EQ(List().ShowFolder(bin2), S_FALSE);

    // Bin1, listed by Connect's refresh, is rebuilt at once; no listing is
    // asked.
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        static_cast<CSanItem&>(*Item(Id(u"Bin1", TRUE))).m_bListed = TRUE;
    }
    ASSERT_TRUE(m_peer.Sync());
    const int before = m_peer.Count("request GetListing");
    EXPECT_EQ(List().ShowFolder(Id(u"Bin1", TRUE)), S_OK);
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(Row(u"\\Bin1\\Clip01"), 0);
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(m_peer.Count("request GetListing"), before);
}

TEST_F(SanListCtrlTest, ADoubleClickOnAClipSendsAndOnEmptySpaceConnects)
{
    SUITE_NEEDS_ICMP();
    ASSERT_NO_FATAL_FAILURE(ShowBin1(1));
    // What reached the main window, handled or still queued.
    const auto heard = [this] {
        std::vector<UINT> out;
        for (const auto& [window, message] : m_windows.TakeOnly({ UM_LOCALITEMOPEN, UM_FTPITEMOPEN }))
            if (window == m_main)
                out.push_back(message);
        for (const Posted& p : Take(m_main))
            if (p.message == UM_LOCALITEMOPEN || p.message == UM_FTPITEMOPEN)
                out.push_back(p.message);
        return out;
    };
    user::Pump();
    heard();
    RECT row {};
    ASSERT_TRUE(List().GetItemRect(0, &row, LVIR_LABEL));
    const POINT onRow = user::OnScreen(m_list, user::Centre(row));
    user::Click(onRow, 1000);
    user::Click(onRow, 1010);
    user::Pump();
    EXPECT_EQ(heard(), (std::vector<UINT> { UM_LOCALITEMOPEN }));
    RECT client {};
    List().GetClientRect(&client);
    const POINT empty = user::OnScreen(m_list, POINT { client.right - 20, client.bottom - 20 });
    user::Click(empty, 3000);
    user::Click(empty, 3010);
    user::Pump();
    EXPECT_EQ(heard(), (std::vector<UINT> { UM_FTPITEMOPEN }));
}

// More pictures in view than the image list keeps: it empties itself while
// a paint goes on, and each row still shows its own picture; one paint,
// then nothing more to paint.
TEST_F(SanListCtrlTest, MoreThumbnailsInViewThanTheImageListKeepsEachShowTheirOwnAndPaintOnce)
{
    SUITE_NEEDS_ICMP();
    constexpr int kClips = 110;
    const auto colour = [](int i) { return RGB(10 + 2 * i, 250 - 2 * i, (i * 37) % 200 + 40); };
    for (int i = 0; i < kClips; ++i)
        ClipWithPicture("P" + std::to_string(100 + i), colour(i));
    m_app.settings.ThmnlCacheLimit = 2 * kClips;
    const HWND parent = GetParent(m_list);
    SetWindowPos(parent, nullptr, 0, 0, 1500, 1100, SWP_NOZORDER);
    SetWindowPos(m_list, nullptr, 0, 0, 1500, 1100, SWP_NOZORDER);
    ASSERT_NO_FATAL_FAILURE(ShowBin1(kClips + 1));
    ASSERT_EQ(List().SetViewStyle(kSanStyleSmallIcons), S_OK);
    user::Pump();
    Draw();
    // Every clip in view asked for its picture; all of them are made.
    ASSERT_TRUE(PumpUntil([&] {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        return Man().m_thumbnails.size() == static_cast<size_t>(kClips + 1);
    })) << Man().m_thumbnails.size();
    ASSERT_TRUE(PumpUntil([&] { return Man().BGTask().GetQueuedItems().empty(); }));
    user::Pump();
    Draw();
    // Each clip whose icon is wholly in view shows its own colour; how many.
    const auto checkInView = [&] {
        RECT client {};
        List().GetClientRect(&client);
        int inView = 0;
        CWindowPixels pixels(m_list, PW_CLIENTONLY);
        for (int i = 0; i < kClips; ++i) {
            const std::string number = std::to_string(100 + i);
            const std::u16string path = u"\\Bin1\\P" + std::u16string(number.begin(), number.end());
            RECT icon {};
            EXPECT_TRUE(List().GetItemRect(Row(path.c_str()), &icon, LVIR_ICON));
            RECT shown {};
            if (!IntersectRect(&shown, &icon, &client) || !EqualRect(&shown, &icon))
                continue;
            ++inView;
            EXPECT_EQ(pixels.At((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2), colour(i)) << i;
        }
        return inView;
    };
    EXPECT_GT(checkInView(), 96);
    // Nothing is left to paint after the paint that emptied the list.
    EXPECT_FALSE(GetUpdateRect(m_list, nullptr, FALSE));
    MSG paint {};
    EXPECT_FALSE(PeekMessageW(&paint, m_list, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // The list was emptied on the way: it holds fewer than were drawn.
    EXPECT_LE(List().Thumbnails().GetImageCount(), kSanMaxListImages);

    // Scrolled through in a smaller window, page by page: the list empties
    // itself again and again, and each page shows its own pictures.
    SetWindowPos(m_list, nullptr, 0, 0, 560, 400, SWP_NOZORDER);
    for (int row = 0; row < List().GetItemCount(); row += 20) {
        List().EnsureVisible(row, FALSE);
        Draw();
        EXPECT_GT(checkInView(), 0) << row;
    }
    List().EnsureVisible(List().GetItemCount() - 1, FALSE);
    Draw();
    EXPECT_GT(checkInView(), 0);
}

// In-place editing and the drag of clips out of the list.
namespace {

class SanListEditTest : public SanListCtrlTest {
protected:
    void SetUp() override
    {
        SanListCtrlTest::SetUp();
        if (HasFatalFailure())
            return;
        Peer("property \\Bin1\\Clip01 Description Opening shot");
        Peer("property \\Bin1\\Clip01 Keywords news");
        Peer("add MasterClip \\Bin1\\Clip02");
        ASSERT_NO_FATAL_FAILURE(ShowBin1(2));
        ASSERT_TRUE(PumpUntil([&] {
            List().Invalidate();
            List().UpdateWindow();
            const CQ7ConnConnMan::Lock lock = Man().LockItems();
            return Record(kClip).PropertiesRead == TRUE && Record(u"\\Bin1\\Clip02").PropertiesRead == TRUE;
        }));
        ::SetFocus(m_list);
    }
    // The middle of a cell on the screen (column as the header numbers it).
    POINT CellPoint(const char16_t* path, int column, LONG fromLeft = -1)
    {
        RECT r {};
        EXPECT_TRUE(List().GetSubItemRect(Row(path), column, LVIR_LABEL, r));
        POINT p { fromLeft >= 0 ? r.left + fromLeft : (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
        ClientToScreen(m_list, &p);
        return p;
    }
    void Click(POINT screen, bool shift = false)
    {
        if (shift)
            user::Hold(VK_SHIFT, true);
        user::Click(screen, m_time += 5000);
        if (shift)
            user::Hold(VK_SHIFT, false);
        user::Pump();
    }
    // The row selected and focused by a first click, then a second one on
    // `column`; the edit opens when timer 1 runs.
    void OpenEdit(const char16_t* path, int column)
    {
        Click(CellPoint(path, column));
        Click(CellPoint(path, column));
        ASSERT_EQ(List().EditColumn(), column);
        ASSERT_TRUE(PumpUntil([&] { return List().IsEditing() == TRUE; }));
        ASSERT_NE(List().FloatEdit(), nullptr);
    }
    CString EditText()
    {
        CString text;
        List().FloatEdit()->GetWindowText(text);
        return text;
    }
    CString Description(const char16_t* path)
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        return Record(path).Properties.Description;
    }
    void Type(const char16_t* text)
    {
        List().FloatEdit()->SetWindowText(text);
    }
    // The text typed and the edit ended with `key`, and the server's
    // requests seen.
    void EndWith(const char16_t* text, WORD key)
    {
        Type(text);
        user::Key(key);
        user::Pump();
        ASSERT_FALSE(List().IsEditing());
        ASSERT_TRUE(m_peer.Sync());
    }

    static constexpr const char16_t* kClip = u"\\Bin1\\Clip01";
    DWORD m_time { 1000 };
};

TEST_F(SanListEditTest, ASecondPlainClickOnTheFocusedRowArmsTheEdit)
{
    SUITE_NEEDS_ICMP();
    // One click selects the row and arms nothing; the second opens the
    // Description's edit over the cell, holding the record's text.
    Click(CellPoint(kClip, 1));
    EXPECT_EQ(List().GetItemState(Row(kClip), LVIS_SELECTED | LVIS_FOCUSED), UINT(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(List().EditRow(), -1);
    Click(CellPoint(kClip, 1));
    EXPECT_EQ(List().EditRow(), Row(kClip));
    EXPECT_FALSE(List().IsEditing());
    ASSERT_TRUE(PumpUntil([&] { return List().IsEditing() == TRUE; }));
    EXPECT_EQ(EditText(), CString(u"Opening shot"));
    EXPECT_TRUE(GetWindowLongPtrW(List().FloatEdit()->m_hWnd, GWL_STYLE) & ES_MULTILINE);
    EXPECT_EQ(::GetFocus(), List().FloatEdit()->m_hWnd);
    user::Key(VK_ESCAPE);
    user::Pump();
    ASSERT_FALSE(List().IsEditing());
    EXPECT_EQ(Description(kClip), CString(u"Opening shot"));

    // Shift on the second click, or a click on column 0's icon, arms none.
    RECT icon {};
    ASSERT_TRUE(List().GetItemRect(Row(kClip), &icon, LVIR_ICON));
    RECT label {};
    ASSERT_TRUE(List().GetSubItemRect(Row(kClip), 0, LVIR_LABEL, label));
    POINT onIcon { icon.right - 1, (icon.top + icon.bottom) / 2 };
    ClientToScreen(m_list, &onIcon);
    ::SetFocus(m_list);
    Click(CellPoint(kClip, 1), true);
    EXPECT_EQ(List().EditRow(), -1);
    Click(onIcon);
    EXPECT_EQ(List().EditRow(), -1);
    // Column 0 past the icon arms, though the timer then opens nothing for
    // a column without a field.
    Click(CellPoint(kClip, 0));
    EXPECT_EQ(List().EditColumn(), 0);
    List().SendMessage(WM_TIMER, kSanEditTimer, 0);
    EXPECT_FALSE(List().IsEditing());

    // A row that lost the focus before the timer opens none.
    Click(CellPoint(kClip, 1));
    ASSERT_EQ(List().EditColumn(), 1);
    ::SetFocus(m_parent.m_hWnd);
    List().SendMessage(WM_TIMER, kSanEditTimer, 0);
    EXPECT_FALSE(List().IsEditing());
}

TEST_F(SanListEditTest, EndingTheEditWritesTheFieldOrPutsItBack)
{
    SUITE_NEEDS_ICMP();
    // Enter writes the Description to the server and the record.
    ASSERT_NO_FATAL_FAILURE(OpenEdit(kClip, 1));
    ASSERT_NO_FATAL_FAILURE(EndWith(u"Closing shot", VK_RETURN));
    EXPECT_EQ(m_peer.Count("request SetProperty\t\\Bin1\\Clip01\tDescription\tClosing shot"), 1) << m_peer.Transcript();
    EXPECT_EQ(Description(kClip), CString(u"Closing shot"));
    EXPECT_EQ(Cell(kClip, 1), CString(u"Closing shot"));

    // Column 10 writes the Keywords, one line; the columns before it are
    // narrowed so that it is in view.
    for (int column = 2; column < 10; ++column)
        List().SetColumnWidth(column, 20);
    ::SetFocus(m_list);
    ASSERT_NO_FATAL_FAILURE(OpenEdit(kClip, 10));
    EXPECT_EQ(EditText(), CString(u"news"));
    EXPECT_FALSE(GetWindowLongPtrW(List().FloatEdit()->m_hWnd, GWL_STYLE) & ES_MULTILINE);
    ASSERT_NO_FATAL_FAILURE(EndWith(u"news, sport", VK_RETURN));
    EXPECT_EQ(m_peer.Count("request SetProperty\t\\Bin1\\Clip01\tKeywords\tnews, sport"), 1);

    // Escape discards.
    ::SetFocus(m_list);
    ASSERT_NO_FATAL_FAILURE(OpenEdit(kClip, 1));
    ASSERT_NO_FATAL_FAILURE(EndWith(u"Thrown away", VK_ESCAPE));
    EXPECT_EQ(m_peer.Count("request SetProperty\t\\Bin1\\Clip01\tDescription\tThrown"), 0);
    EXPECT_EQ(Description(kClip), CString(u"Closing shot"));

    // A write the server refuses leaves the old text.
    Peer("refuse SetProperty 0x80004005");
    ::SetFocus(m_list);
    ASSERT_NO_FATAL_FAILURE(OpenEdit(kClip, 1));
    ASSERT_NO_FATAL_FAILURE(EndWith(u"Refused", VK_RETURN));
    EXPECT_EQ(m_peer.Count("request SetProperty\t\\Bin1\\Clip01\tDescription\tRefused"), 1);
    EXPECT_EQ(Description(kClip), CString(u"Closing shot"));
    EXPECT_EQ(Cell(kClip, 1), CString(u"Closing shot"));
    Peer("accept SetProperty");

    // A clip that a listing puts above the edited row while the edit is
    // open: the text still goes to the edited clip.
    ::SetFocus(m_list);
    ASSERT_NO_FATAL_FAILURE(OpenEdit(u"\\Bin1\\Clip02", 1));
    const int before = Row(u"\\Bin1\\Clip02");
    Peer("add MasterClip \\Bin1\\Aaa");
    ASSERT_EQ(Man().Refresh(Id(u"Bin1", TRUE), 1), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == 3; }));
    EXPECT_EQ(Row(u"\\Bin1\\Clip02"), before + 1);
    ASSERT_TRUE(List().IsEditing());
    ASSERT_NO_FATAL_FAILURE(EndWith(u"Second clip", VK_RETURN));
    EXPECT_EQ(m_peer.Count("request SetProperty\t\\Bin1\\Clip02\tDescription\tSecond clip"), 1);
    EXPECT_EQ(Description(u"\\Bin1\\Clip02"), CString(u"Second clip"));
    EXPECT_EQ(Description(kClip), CString(u"Closing shot"));
}

TEST_F(SanListEditTest, AHeaderClickAScrollOrAResizeEndsTheEditThroughTheFocus)
{
    SUITE_NEEDS_ICMP();
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        { "header click",
            [&] {
                RECT r {};
                ASSERT_TRUE(List().GetHeaderCtrl()->GetItemRect(2, &r));
                POINT p { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
                ::ClientToScreen(List().GetHeaderCtrl()->m_hWnd, &p);
                Click(p);
            } },
        { "scroll", [&] { List().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0); } },
        { "resize", [&] { SetWindowPos(m_list, nullptr, 0, 0, 500, 300, SWP_NOZORDER | SWP_NOMOVE); } },
    };
    // Enough rows for a scroll.
    for (int i = 0; i < 40; ++i)
        Peer("add MasterClip \\Bin1\\More" + std::to_string(100 + i));
    ASSERT_EQ(Man().Refresh(Id(u"Bin1", TRUE), 1), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == 42; }));
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        List().EnsureVisible(0, FALSE);
        ::SetFocus(m_list);
        ASSERT_NO_FATAL_FAILURE(OpenEdit(kClip, 1));
        Type(u"Ended");
        end();
        user::Pump();
        EXPECT_FALSE(List().IsEditing());
        EXPECT_EQ(Description(kClip), CString(u"Ended"));
        Peer("property \\Bin1\\Clip01 Description Opening shot");
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        Record(kClip).Properties.Description = u"Opening shot";
    }
}

// The test's drop target: what it was given.
class CRecordTarget : public COleDropTarget {
public:
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD, CPoint) override { return Offer(data); }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) override { return Offer(data); }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override
    {
        HGLOBAL block = data->GetGlobalData(RegisterClipboardFormatW(kBinAddClipFormat));
        if (block == nullptr)
            return FALSE;
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
        m_got.assign(bytes, bytes + GlobalSize(block));
        GlobalUnlock(block);
        GlobalFree(block);
        ++m_drops;
        return TRUE;
    }
    std::vector<BYTE> m_got;
    int m_drops { 0 };

private:
    static DROPEFFECT Offer(COleDataObject* data)
    {
        return data->IsDataAvailable(RegisterClipboardFormatW(kBinAddClipFormat)) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
};

std::u16string FieldText(const std::vector<BYTE>& record, size_t at)
{
    std::u16string text;
    for (size_t i = at; i + 1 < record.size() && (record[i] != 0 || record[i + 1] != 0); i += 2)
        text += static_cast<char16_t>(record[i] | record[i + 1] << 8);
    return text;
}

TEST(BinAddClipRecord, LaysOutEachClipInFixedFieldsWithZerosElsewhere)
{
    const std::u16string longName(300, u'n');
    const std::vector<CSanDoc::EditorClip> clips = {
        { u"Day1_A", u"/v/A/header.hdr" },
        { u"B", CString(std::u16string(260, u'p').c_str()) }, // the path cannot fit: left out
        { CString(longName.c_str()), u"/v/C/header.hdr" },
    };
    const std::vector<BYTE> record = BuildBinAddClipRecord(clips);
    ASSERT_EQ(record.size(), 8u + 2 * 1048u);
    std::vector<BYTE> expected(record.size(), 0);
    expected[0] = 2;
    const auto put = [&](size_t at, std::u16string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            expected[at + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
            expected[at + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
        }
    };
    put(8, u"/v/A/header.hdr");
    put(528, u"Day1_A");
    put(8 + 1048, u"/v/C/header.hdr");
    put(528 + 1048, std::u16string_view(longName).substr(0, 259));
    EXPECT_EQ(record, expected);
    EXPECT_EQ(BuildBinAddClipRecord({}).size(), 8u);
}

TEST_F(SanListEditTest, DraggedClipsReachATargetAsTheRecord)
{
    SUITE_NEEDS_ICMP();
    // Three clips with media folders on the volume, one with a path that
    // cannot fit its field.
    const std::string longName(230, 'L');
    for (const std::string name : { "Clip01", "Clip02", "Clip03", longName.c_str() })
        std::filesystem::create_directories(m_dir.Path() / "san" / "HaldenAVFiles" / "Bin1" / name);
    Peer("add MasterClip \\Bin1\\Clip03");
    Peer("add MasterClip \\Bin1\\" + longName);
    ASSERT_EQ(Man().Refresh(Id(u"Bin1", TRUE), 1), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return List().GetItemCount() == 4; }));
    m_app.settings.Clip = 0;
    SetSettingText(m_app.settings.Prefix, u"Day1_");
    for (int row = 0; row < List().GetItemCount(); ++row)
        List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);

    // The target: a window beside the list, in this process.
    CWnd target;
    target.SubclassWindow(m_windows.Create(u"target", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 620, 40, 820, 240 }));
    CRecordTarget drop;
    ASSERT_TRUE(drop.Register(&target));
    const auto clips = m_doc->SelectedEditorClips();
    ASSERT_EQ(clips.size(), 4u);
    // Dragged from the first row onto the target, dropped on the release.
    const POINT from = CellPoint(kClip, 0, 30);
    user::MoveTo(from);
    user::Button(MOUSEEVENTF_LEFTDOWN, m_time += 5000);
    user::MoveTo(POINT { from.x + 20, from.y + 20 });
    user::MoveTo(POINT { 700, 120 });
    user::Button(MOUSEEVENTF_LEFTUP, m_time += 10);
    ASSERT_TRUE(PumpUntil([&] { return drop.m_drops == 1; }));
    drop.Revoke();
    target.DestroyWindow();

    // The record, at the start of the shared file's block (which grows
    // in whole steps, zeros after the record).
    const std::vector<BYTE> record = BuildBinAddClipRecord(clips);
    ASSERT_EQ(record.size(), 8u + 3 * 1048u);
    ASSERT_GE(drop.m_got.size(), record.size());
    EXPECT_TRUE(std::equal(record.begin(), record.end(), drop.m_got.begin()));
    EXPECT_TRUE(std::all_of(drop.m_got.begin() + static_cast<std::ptrdiff_t>(record.size()), drop.m_got.end(),
        [](BYTE b) { return b == 0; }));
    std::vector<std::u16string> names;
    for (size_t i = 0; i < 3; ++i) {
        names.push_back(FieldText(drop.m_got, 528 + 1048 * i));
        const std::u16string path = FieldText(drop.m_got, 8 + 1048 * i);
        EXPECT_TRUE(path.ends_with(u"/header.hdr")) << i;
    }
    // The names are those the send to the editor gives: the prefix and
    // the clip's name.
    EXPECT_TRUE(names == (std::vector<std::u16string> { u"Day1_Clip01", u"Day1_Clip02", u"Day1_Clip03" }));
    EXPECT_EQ(List().GetItemCount(), 4);
    EXPECT_EQ(List().GetSelectedCount(), 4u);
}

} // namespace
