// The contents view in the list frame over cards the card peer writes: the
// tabs and rows of a load and of a reload, the load's thread and its wait
// dialog, the header's sort, the marks on the list's painting in both views
// and sizes, the selection and the clip list's commands and menus (Play with
// the editor peer).
#include "ingest/listframe/tests/ViewFixture.h"

#include "ingest/cardtake/GFItem.h"
#include "ingest/framework/SelectColumnDialog.h"
#include "ingest/listframe/ContentsView.h"
#include "makerlibs/trellink/Trellink.h"
#include "peers/cards/GFCardWriter.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/com/ComRuntime.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Menu.h"
#include "platform/ui/tests/WindowPixels.h"
#include "skinlib/KavelEdition.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace {

using namespace views_test;
using Clock = std::chrono::steady_clock;

// Processor time of the calling thread alone, in seconds: 1 s and 500000000 ns give 1.5. Two calls
// must come from the same thread for their difference to mean anything; work done meanwhile on
// other threads does not count.
double ThreadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the real contents view inside the fixture's frame. The helpers act through window messages
// and simulated clicks, then pump, so that a test reads the list after the view has reacted.
class ContentsViewTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // Chosen before MakeFrame, so that the frame's contents view is a CLFContentsView; the
        // unchecked cast in View() relies on it.
        m_contentsClass = RUNTIME_CLASS(CLFContentsView);
        MakeFrame();
        // Commands sent to the frame go to the active view first, so the contents view has to be
        // that one before a test sends any.
        m_frame->SetActiveView(&View());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base fixture is taken down while COM is still initialized on
        // this thread.
        ViewFixture::TearDown();
        CoUninitialize();
    }

    CLFContentsView& View() const { return *static_cast<CLFContentsView*>(m_frame->ContentsView()); }
    CListCtrl& List() const { return View().List(); }
    // Writes a card into a folder of the test's directory and returns its path. A folder of that
    // name is removed first, so a second call with the same name replaces the card under an
    // unchanged path, which the reload test needs.
    CString Write(const cards::GFCardDescription& card, const char* name = "card")
    {
        const std::filesystem::path root = m_dir.Path() / name;
        std::filesystem::remove_all(root);
        cards::WriteGFCard(root, card);
        return CString(m_dir.Wide(name).c_str());
    }
    // Reads the tab labels back from the control; the buffer takes 63 characters and the closing
    // null.
    std::vector<CString> Tabs() const
    {
        std::vector<CString> tabs;
        for (int i = 0; i < View().Tabs().GetItemCount(); ++i) {
            WCHAR text[64] {};
            TCITEMW item {};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            View().Tabs().GetItem(i, &item);
            tabs.emplace_back(text);
        }
        return tabs;
    }
    // The tab chosen as a click chooses it.
    void ChooseTab(int tab)
    {
        // Setting the current tab by code sends no TCN_SELCHANGE, so the notification is sent by
        // hand afterwards, when the control already reports the new tab.
        View().Tabs().SetCurSel(tab);
        NMHDR header;
        SendNotify(View().Tabs().GetSafeHwnd(), header, TCN_SELCHANGE);
        user::Pump();
    }
    // A row's item data is the pointer to its item. The pointer returned holds no reference of its
    // own, so it must not be used after the rows are rebuilt unless the caller has taken one.
    const CGFItem* Row(int row) const { return reinterpret_cast<const CGFItem*>(List().GetItemData(row)); }
    std::vector<int> Numbers() const
    {
        std::vector<int> numbers;
        for (int i = 0; i < List().GetItemCount(); ++i)
            numbers.push_back(Row(i)->GetNumber());
        return numbers;
    }
    void ClickHeader(int column)
    {
        RECT r {};
        // A failed ASSERT leaves just this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(List().GetHeaderCtrl()->GetItemRect(column, &r));
        // Clicks apart in time: a quick second one would be a double click.
        m_clickTime += 2000;
        user::Click(user::OnScreen(List().GetHeaderCtrl()->GetSafeHwnd(), user::Centre(r)), m_clickTime);
        user::Pump();
    }
    // Keeps the two arrow bits of the column's format, so 0 means that the column shows no sort
    // arrow.
    int HeaderFormat(int column) const
    {
        HDITEMW item {};
        item.mask = HDI_FORMAT;
        List().GetHeaderCtrl()->GetItem(column, &item);
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
    // Clicks the centre of the row's label, with `key` held down around the click when one is
    // given; 0 is a plain click. The key is let go before pumping, so it does not leak into the
    // next click.
    void ClickRow(int row, WORD key = 0)
    {
        RECT r {};
        ASSERT_TRUE(List().GetItemRect(row, &r, LVIR_LABEL));
        if (key != 0)
            user::Hold(key, true);
        m_clickTime += 2000;
        user::Click(user::OnScreen(List().GetSafeHwnd(), user::Centre(r)), m_clickTime);
        if (key != 0)
            user::Hold(key, false);
        user::Pump();
    }
    std::vector<CPopupMenuRecord> OpenMenu(POINT screen)
    {
        // Throws away the records of menus opened earlier, so that the result holds just what the
        // message below opens.
        CHeadlessPopupMenus::Take();
        View().SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(List().GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
        user::Pump();
        return CHeadlessPopupMenus::Take();
    }
    POINT InRows() const { return user::OnScreen(List().GetSafeHwnd(), POINT { 200, 150 }); }

    // As a member it exists before SetUp runs and until after TearDown, and so outlasts the frame
    // and its views.
    CIsolatedRuntime m_runtime;
    // The time handed to the simulated clicks, in milliseconds. It grows by 2000 before a click:
    // the first comes at 3000, the second at 5000.
    DWORD m_clickTime { 1000 };
};

// Creates the key if it is not there and writes a four-byte value. A key that cannot be opened
// fails the test and writes nothing.
void SetDword(HKEY root, LPCWSTR path, LPCWSTR name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

bool Checked(const CPopupMenuItemRecord& item) { return (item.flags & MF_CHECKED) != 0; }

// A clip with one video and one audio file named after its number: number 3 gives V3.MXF and
// A3.MXF. Tests that take media away name the files by this pattern.
cards::GFCardClip Clip(int number, const std::string& title)
{
    cards::GFCardClip clip;
    clip.number = number;
    clip.title = title;
    // Files of their own: the clips of a bin share its media folders.
    clip.videoFiles = { "V" + std::to_string(number) + ".MXF" };
    clip.audioFiles = { "A" + std::to_string(number) + ".MXF" };
    return clip;
}

TEST_F(ContentsViewTest, ACardGivesATabPerBinAndEachTabItsRowsAndTexts)
{
    // Two bins of two clips and one playlist. The clips are numbered on across the bins, so the
    // second bin holds clips 3 and 4.
    const CString path = Write(cards::SampleGFCard(2, 2));
    View().SetReportView(true);
    View().LoadFolder(path);
    user::Pump();
    EXPECT_EQ(Tabs(), (std::vector<CString> { u"Playlists", u"Bin 1", u"Bin 2" }));
    EXPECT_EQ(View().Tabs().GetCurSel(), 0);
    ASSERT_EQ(List().GetItemCount(), 1);
    EXPECT_TRUE(Row(0)->IsPlaylist());
    EXPECT_EQ(List().GetItemText(0, 0), CString(u"Playlist"));
    ChooseTab(0);
    EXPECT_FALSE(::IsWindowVisible(m_frame->MetadataView()->GetSafeHwnd())) << "the playlists' tab hides the metadata pane";

    ChooseTab(2);
    ASSERT_EQ(List().GetItemCount(), 2);
    EXPECT_TRUE(::IsWindowVisible(m_frame->MetadataView()->GetSafeHwnd()));
    for (int row = 0; row < 2; ++row) {
        const CGFItem* item = Row(row);
        EXPECT_EQ(List().GetItemText(row, 0), row == 0 ? CString(u"Clip 3") : CString(u"Clip 4"));
        // Every shown column has the item's text of its id.
        for (int column = 1; column < View().Columns().ShownCount(); ++column) {
            // The expected text is asked of the item by column id, not by position, so the check
            // holds whichever columns are shown and in whatever order.
            CString want;
            item->GetColumnText(want, View().Columns().GetColumnId(column), false);
            EXPECT_EQ(List().GetItemText(row, column), want) << row << " " << column;
        }
    }
    // The loop above takes the id from the column set; this pins it down, with text 1 in column 1
    // by default.
    EXPECT_EQ(List().GetItemText(0, 1), [&] { CString t; Row(0)->GetColumnText(t, 1, false); return t; }());

    // Loaded again: the third tab stays while it exists, else the first.
    View().Reload();
    EXPECT_EQ(View().Tabs().GetCurSel(), 2);
    EXPECT_EQ(List().GetItemCount(), 2);
    // The same folder now holds one bin of three clips. Just tabs 0 and 1 are left, so the
    // remembered tab 2 is gone and the reload falls back to tab 0.
    Write(cards::SampleGFCard(1, 3));
    View().Reload();
    EXPECT_EQ(Tabs(), (std::vector<CString> { u"Playlists", u"Bin 1" }));
    EXPECT_EQ(View().Tabs().GetCurSel(), 0);
    EXPECT_EQ(List().GetItemCount(), 1);
    ChooseTab(1);
    EXPECT_EQ(Numbers(), (std::vector<int> { 1, 2, 3 }));

    // The rows hold their items past the manager's next load.
    PTypedRefObject<CGFItem> held(const_cast<CGFItem*>(Row(0)));
    // One reference is `held`, another the row's. Other holders may exist while the card is
    // loaded, hence no exact count.
    EXPECT_GE(held->RefCount(), 2);
    // An empty path is the way to unload: the rows go, and afterwards `held` must be the sole
    // owner.
    View().LoadFolder(u"");
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(held->RefCount(), 1) << "the row let its reference go";
}

TEST_F(ContentsViewTest, ASlowLoadShowsTheWaitDialogAfterTheDelayAndWaitsIdle)
{
    const CString path = Write(cards::SampleGFCard(1, 1));
    HWND mainWhenShown = nullptr;
    // Written by the folder reader on the load's thread and read by the test after the load, hence
    // atomic.
    std::atomic<bool> shown { false }, mainEnabled { true };
    std::atomic<long long> shownAfter { -1 };
    const auto started = Clock::now();
    // Stands in for the reading of the card but ends with the real Load, so the tabs can still be
    // checked. While it runs, the thread that called LoadFolder waits and shows the dialog.
    View().SetFolderReader([&](CGFFileManager& files, const CString& folder) {
        // Held until the dialog shows, then some more, so that the wait
        // has time to cost nothing.
        shown = WaitUntil([&] {
            const CWaitDlg* dialog = View().WaitDialog();
            return dialog != nullptr && ::IsWindowVisible(dialog->GetSafeHwnd());
        });
        // Counted from before LoadFolder was called, so it can come out a little longer than the
        // view's own delay but not shorter.
        shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        mainWhenShown = m_main.GetSafeHwnd();
        mainEnabled = ::IsWindowEnabled(mainWhenShown) != FALSE;
        // With the 200 ms before the dialog, this makes the wait at least 800 ms long, enough for
        // a busy loop to stand out in the processor time.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return files.Load(folder);
    });
    // Taken on the test's thread, which is the one that waits in LoadFolder; the reader's own
    // polling runs elsewhere and does not spoil the figure.
    const double cpuBefore = ThreadSeconds();
    const auto wallBefore = Clock::now();
    View().LoadFolder(path);
    const double cpu = ThreadSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    // If the dialog was not seen before WaitUntil gave up, the times and states recorded after it
    // mean nothing, so the test stops here.
    ASSERT_TRUE(shown);
    EXPECT_GE(shownAfter.load(), 200);
    // The view remembers that the dialog was shown even after its window is destroyed, so both can
    // be checked once the load is over.
    EXPECT_TRUE(View().WaitDialogWasShown());
    EXPECT_FALSE(mainEnabled) << "the main window is disabled while the dialog shows";
    EXPECT_TRUE(::IsWindowEnabled(m_main.GetSafeHwnd()));
    EXPECT_EQ(View().WaitDialog(), nullptr) << "destroyed after the load";
    EXPECT_EQ(Tabs().size(), 2u);
    // A wait of 0.8 s may use up to 0.16 s of processor time. A thread blocked on its messages
    // stays far below that; a polling one would come near the full 0.8 s.
    EXPECT_LT(cpu, wall * 0.2) << "the waiting thread spun: " << cpu << " s of " << wall << " s";

    // A load that ends at once shows nothing.
    View().SetFolderReader([](CGFFileManager&, const CString&) { return S_OK; });
    // The flag tells of the latest load: it was set by the slow one above and must be clear again
    // after this one.
    View().LoadFolder(path);
    EXPECT_FALSE(View().WaitDialogWasShown());
}

TEST_F(ContentsViewTest, ALoadAskedForDuringALoadStartsNothing)
{
    const CString first = Write(cards::SampleGFCard(2, 1), "first");
    const CString second = Write(cards::SampleGFCard(1, 1), "second");
    // Counts the loads that really start. A request that was queued instead of dropped would show
    // up as a second read.
    int reads = 0;
    View().SetFolderReader([&](CGFFileManager& files, const CString& folder) {
        ++reads;
        // The card withdrawn meanwhile: the frame's folder selection comes
        // in while the user interface thread waits (sent, so it is handled
        // before this returns).
        ::SendMessageW(m_frame->GetSafeHwnd(), WM_FOLDER_SELECTED, 0, 0);
        return files.Load(folder);
    });
    // The reader's SendMessage blocks until the user interface thread answers, while that thread
    // is waiting for the reader. The wait must therefore go on handling sent messages, or the two
    // would wait for each other for good.
    View().LoadFolder(first);
    EXPECT_EQ(reads, 1);
    // The refused request leaves the folder of the running load in place, and its tabs too: the
    // playlists and two bins make three.
    EXPECT_EQ(View().CurrentFolder(), first);
    EXPECT_EQ(Tabs().size(), 3u);
    EXPECT_FALSE(View().IsLoading());
    // The reader still sends its selection message during this load, and that request is dropped
    // as well; the count rises by one and not by two.
    View().LoadFolder(second);
    EXPECT_EQ(reads, 2) << "a load after the load runs";
    EXPECT_EQ(Tabs().size(), 2u);
}

TEST_F(ContentsViewTest, HeaderClicksSortBothWaysWithArrowsAndEqualKeysKeepTheirOrder)
{
    cards::GFCardDescription card;
    cards::GFCardBin bin;
    // Three clips share a name, so their order among themselves, 1, 3, 5, shows whether the sort
    // is stable. By name the whole is Alpha 4, Beta 2, then the three.
    bin.clips = { Clip(1, "Same"), Clip(2, "Beta"), Clip(3, "Same"), Clip(4, "Alpha"), Clip(5, "Same") };
    card.bins.push_back(bin);
    View().SetReportView(true);
    View().LoadFolder(Write(card));
    ChooseTab(1);
    // The name column sorts ascending by default.
    EXPECT_EQ(Numbers(), (std::vector<int> { 4, 2, 1, 3, 5 }));

    // The name column reversed and back, its arrow with it; the three
    // "Same" clips keep their order both ways.
    const std::vector<int> ascending { 4, 2, 1, 3, 5 }, descending { 1, 3, 5, 2, 4 };
    ClickHeader(0);
    // The first click may leave the list in either direction; the test takes note of which and
    // then demands the opposite from the second. Any third order fails on the next line.
    const bool reversed = Numbers() == descending;
    EXPECT_EQ(Numbers(), reversed ? descending : ascending);
    // In this list the down arrow goes with ascending order and the up arrow with descending.
    EXPECT_EQ(HeaderFormat(0), reversed ? HDF_SORTUP : HDF_SORTDOWN);
    ClickHeader(0);
    EXPECT_EQ(Numbers(), reversed ? ascending : descending);
    EXPECT_EQ(HeaderFormat(0), reversed ? HDF_SORTDOWN : HDF_SORTUP);

    // Another column: it takes the arrow, ascending, and the old one loses
    // it. Every clip lasts as long, so the name decides after it, and the
    // equal ones still keep their order in either direction.
    ClickHeader(1);
    EXPECT_EQ(HeaderFormat(1), HDF_SORTDOWN);
    EXPECT_EQ(HeaderFormat(0), 0);
    EXPECT_EQ(Numbers(), ascending);
    // Three more clicks on the same column turn ascending into descending, ascending and
    // descending again, so the loop ends on the up arrow.
    for (int i = 0; i < 3; ++i) {
        ClickHeader(1);
        EXPECT_EQ(Numbers(), i % 2 == 0 ? descending : ascending) << i;
    }
    EXPECT_EQ(HeaderFormat(1), HDF_SORTUP);
    // Rebuilding the rows must sort them by the current key and direction, not by the default.
    View().RefreshItems(false);
    EXPECT_EQ(Numbers(), descending);

    // The key and its direction are kept for the next run.
    CloseFrame();
    // The new frame takes the sort from what the old one stored on closing, so the arrow is on
    // column 1 without a click.
    MakeFrame();
    EXPECT_EQ(HeaderFormat(1), HDF_SORTUP);
}

// The marks over the thumbnails: a playlist with an entry that resolves to
// no clip and a clip without any of its media cannot be used (mark 1,
// bottom left, a white bar across a red disc); a clip with a file missing
// shows mark 3 at the bottom right (amber); a whole clip shows none.
TEST_F(ContentsViewTest, MarksShowAtTheirPlacesInBothViewsAndSizes)
{
    cards::GFCardDescription card;
    cards::GFCardBin bin;
    bin.clips = { Clip(1, "Whole"), Clip(2, "Partly"), Clip(3, "Gone") };
    // The second clip loses its audio but keeps V2.MXF, so it is merely incomplete; the third
    // loses both its files.
    bin.clips[1].missingFiles = { "A2.MXF" };
    bin.clips[2].missingFiles = { "V3.MXF", "A3.MXF" };
    card.bins.push_back(bin);
    cards::GFCardPlaylist list;
    // The second entry refers to number 9, while the clips of the bin are 1 to 3, so it resolves
    // to nothing and the whole playlist counts as unusable.
    list.entries = { { 1, 1, 0, 100 }, { 1, 9, 0, 100 } };
    card.playlists.push_back(list);
    const CString path = Write(card);

    const COLORREF white = RGB(255, 255, 255), amber = RGB(245, 175, 20);
    struct Case {
        bool report;
        int iconType;
    };
    // The order matters at the end: the last case is the report view with the small size, and
    // those are the settings checked after the frame closes.
    for (const Case c : { Case { false, 0 }, Case { true, 0 }, Case { false, 1 }, Case { true, 1 } }) {
        SCOPED_TRACE(testing::Message() << "report " << c.report << " size " << c.iconType);
        View().SetReportView(c.report);
        View().SetIconType(c.iconType);
        EXPECT_EQ(View().IconType(), c.iconType);
        View().LoadFolder(path);
        ChooseTab(0);
        ChooseTab(1);
        ASSERT_EQ(List().GetItemCount(), 3);
        std::vector<std::pair<const CGFItem*, int>> rows;
        for (int i = 0; i < 3; ++i)
            rows.emplace_back(Row(i), i);
        const CLFContentsView::CThumbnailSize size = CLFContentsView::kThumbnailSizes[c.iconType];
        // The side of a mark in pixels: 16 on the large thumbnails, 8 on the small ones.
        const int mark = c.iconType == 0 ? 16 : 8;
        // A picture of the list as painted now, for this tab alone. A later change of tab does not
        // alter it.
        CWindowPixels pixels(List().GetSafeHwnd(), PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        // The thumbnail's rectangle, centred within the row's icon area: an area from 0 to 100
        // with a thumbnail 80 wide gives left 10 and right 90. It asks the list at each call, so
        // it follows a change of tab.
        const auto boxOf = [&](int row) {
            RECT icon { LVIR_ICON, 0, 0, 0 };
            List().GetItemRect(row, &icon, LVIR_ICON);
            const LONG left = icon.left + (icon.right - icon.left - size.cx) / 2;
            const LONG top = icon.top + (icon.bottom - icon.top - size.cy) / 2;
            return RECT { left, top, left + size.cx, top + size.cy };
        };
        // The centre of the mark's place at the box's corner.
        const auto leftMark = [&](const RECT& box) { return pixels.At(box.left + mark / 2, box.bottom - 1 - mark + mark / 2); };
        // Worked for a 16 pixel mark and a box whose right and bottom are 100: the mark fills rows
        // 83 to 98, leaving row 99 free, and the sampled point is (92, 91). The left mark uses the
        // same height, at 8 from the left edge.
        const auto rightMark = [&](const RECT& box) { return pixels.At(box.right - mark + mark / 2, box.bottom - 1 - mark + mark / 2); };
        // Rows are told apart by name, so the checks do not depend on the sort order.
        for (const auto& [item, row] : rows) {
            const RECT box = boxOf(row);
            CString name;
            item->GetColumnText(name, 0, false);
            if (name == u"Gone") {
                EXPECT_EQ(leftMark(box), white) << "mark 1";
                // Files are absent here too, but the unusable mark stands alone; mark 3 is for
                // clips that still have some media.
                EXPECT_NE(rightMark(box), amber);
            } else if (name == u"Partly") {
                EXPECT_EQ(rightMark(box), amber) << "mark 3";
                EXPECT_NE(leftMark(box), white);
            } else {
                EXPECT_NE(rightMark(box), amber);
                EXPECT_NE(leftMark(box), white);
            }
        }
        ChooseTab(0);
        ASSERT_EQ(List().GetItemCount(), 1);
        // A fresh picture is needed, since the first one shows the bin's rows.
        CWindowPixels playlistPixels(List().GetSafeHwnd(), PW_CLIENTONLY);
        const RECT box = boxOf(0);
        EXPECT_EQ(playlistPixels.At(box.left + mark / 2, box.bottom - 1 - mark + mark / 2), white) << "an unresolved entry";
    }
    // The report view's type and the small size are the settings' now.
    CloseFrame();
    // The view type and the icon size reach the profile by the time the frame is closed, so they
    // are read after that.
    EXPECT_EQ(StoredInt(u"ClipList", u"ViewType"), 1);
    EXPECT_EQ(StoredInt(u"ClipList", u"IconType"), 1);
}

TEST_F(ContentsViewTest, AChangeOfViewArrangesTheRowsInTheOtherView)
{
    // Four clips in one bin, enough for a first line of icons with at least two next to each
    // other.
    View().LoadFolder(Write(cards::SampleGFCard(1, 4)));
    ChooseTab(1);
    View().SetReportView(false);
    RECT first {}, second {};
    List().GetItemRect(0, &first, LVIR_BOUNDS);
    List().GetItemRect(1, &second, LVIR_BOUNDS);
    EXPECT_EQ(first.top, second.top) << "icons side by side";
    EXPECT_GT(second.left, first.left);
    View().SetReportView(true);
    List().GetItemRect(0, &first, LVIR_BOUNDS);
    List().GetItemRect(1, &second, LVIR_BOUNDS);
    EXPECT_EQ(second.top, first.bottom) << "rows under each other";
    // A row has to be at least as high as the thumbnail it shows, or the pictures would be cut.
    EXPECT_GE(first.bottom - first.top, CLFContentsView::kThumbnailSizes[0].cy);
    // Asking the control itself to arrange its items must succeed in the report view too and leave
    // the order alone.
    EXPECT_EQ(::SendMessageW(List().GetSafeHwnd(), LVM_ARRANGE, LVA_DEFAULT, 0), TRUE);
    EXPECT_EQ(Numbers(), (std::vector<int> { 1, 2, 3, 4 }));
}

TEST_F(ContentsViewTest, SelectionsByCtrlAndShiftAndSelectAllGiveTheirItemsInRowOrder)
{
    View().SetReportView(true);
    View().LoadFolder(Write(cards::SampleGFCard(1, 5)));
    ChooseTab(1);
    // Traced by row: the click selects 1, Shift extends that to 1, 2, 3, Ctrl adds 0, and Ctrl on
    // 2 takes it out again. Rows 0, 1 and 3 remain, which are clips 1, 2 and 4.
    ClickRow(1);
    ClickRow(3, VK_SHIFT);
    ClickRow(0, VK_CONTROL);
    ClickRow(2, VK_CONTROL);
    std::vector<int> numbers;
    // Row 0 was added after the others, yet clip 1 comes first: the result follows the rows and
    // not the order of the clicks.
    for (const auto& item : View().GetSelectedItems())
        numbers.push_back(item->GetNumber());
    EXPECT_EQ(numbers, (std::vector<int> { 1, 2, 4 }));
    EXPECT_TRUE(View().GetSelectedItem().IsEmpty()) << "three rows";
    LPARAM one = 0;
    EXPECT_FALSE(View().SingleSelectedItem(one));

    m_frame->SendMessage(WM_COMMAND, ID_LF_SELECT_ALL, 0);
    EXPECT_EQ(View().GetSelectedItems().size(), 5u);
    // A plain click drops the five selected rows for the clicked one, so the single-item calls
    // answer again.
    ClickRow(4);
    ASSERT_FALSE(View().GetSelectedItem().IsEmpty());
    EXPECT_EQ(View().GetSelectedItem()->GetNumber(), 5);
    EXPECT_TRUE(View().SingleSelectedItem(one));
    // The value handed out is the item's pointer, the same as the row's item data.
    EXPECT_EQ(reinterpret_cast<const CGFItem*>(one)->GetNumber(), 5);
}

TEST_F(ContentsViewTest, TheColumnCommandsAndTheColumnDialogRebuildTheRows)
{
    View().SetReportView(true);
    View().LoadFolder(Write(cards::SampleGFCard(1, 2)));
    ChooseTab(1);
    const int shown = View().Columns().ShownCount();
    // Row 3 ("UBits") is hidden by default.
    ASSERT_LT(View().Columns().GetColumnIndex(3), 0);
    // The toggle commands are numbered by column id from ID_COLUMN_TOGGLE_FIRST on, so adding 3
    // addresses "UBits".
    m_frame->SendMessage(WM_COMMAND, ID_COLUMN_TOGGLE_FIRST + 3, 0);
    const int column = View().Columns().GetColumnIndex(3);
    ASSERT_GE(column, 0);
    EXPECT_EQ(View().Columns().ShownCount(), shown + 1);
    CString want;
    Row(0)->GetColumnText(want, 3, false);
    EXPECT_EQ(List().GetItemText(0, column), want);
    m_frame->SendMessage(WM_COMMAND, ID_COLUMN_TOGGLE_FIRST, 0);
    EXPECT_EQ(View().Columns().GetColumnIndex(0), 0) << "the first column stays";

    // The dialog, answered from inside its modal loop: "UBits" unchecked.
    static HWND s_main;
    // The timer procedure is a plain function pointer, so its lambda can capture nothing; the
    // window reaches it through a static. The timer has to be running before the command opens the
    // dialog.
    s_main = m_main.GetSafeHwnd();
    ::SetTimer(s_main, 77, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        // The timer fires every 10 ms and does nothing until a window with this title exists.
        const HWND dialog = ::FindWindowW(nullptr, u"Column Setting");
        if (dialog == nullptr)
            return;
        ::KillTimer(s_main, 77);
        // The timer is stopped before the dialog is touched, so a later tick cannot answer it a
        // second time.
        const HWND list = ::GetDlgItem(dialog, IDC_COLUMN_LIST);
        // Finds the row by the column id in its lParam rather than by position, then presses OK to
        // end the modal loop.
        for (int i = 0; i < static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); ++i) {
            LVITEMW item {};
            item.mask = LVIF_PARAM;
            item.iItem = i;
            ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            if (item.lParam == 3)
                ListView_SetCheckState(list, static_cast<UINT>(i), FALSE);
        }
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    // Does not return until the dialog has closed, so the checks below see the finished change.
    m_frame->SendMessage(WM_COMMAND, ID_COLUMN_SETTING, 0);
    EXPECT_LT(View().Columns().GetColumnIndex(3), 0);
    EXPECT_EQ(View().Columns().ShownCount(), shown);
    EXPECT_EQ(List().GetItemCount(), 2);
    CString name;
    Row(0)->GetColumnText(name, 0, false);
    EXPECT_EQ(List().GetItemText(0, 0), name);
}

TEST_F(ContentsViewTest, TheMenusShowTheirItemsStatesAndTheBrand)
{
    View().SetReportView(true);
    View().LoadFolder(Write(cards::SampleGFCard(1, 2)));
    ChooseTab(1);
    // With one row selected, the lack of an editor is the reason left for Play to be greyed.
    ClickRow(0);

    // Over the rows: menu 141, Play greyed without the editor.
    std::vector<CPopupMenuRecord> menus = OpenMenu(InRows());
    ASSERT_EQ(menus.size(), 1u);
    // The expected items in order; a separator has an empty text and the id 0.
    const struct {
        const char16_t* text;
        UINT id;
    } items[] = { { u"&Play by Kavel\tCtrl+P", ID_LF_PLAY }, { u"", 0 }, { u"&List View", ID_LF_LIST_VIEW },
        { u"&Detail View", ID_LF_DETAIL_VIEW }, { u"&IconSize", ID_LF_ICON_SIZE }, { u"", 0 },
        { u"&Metadata View", ID_LF_METADATA_VIEW }, { u"", 0 }, { u"Select &All\tCtrl+A", ID_LF_SELECT_ALL },
        { u"&Refresh\tCtrl+R", ID_LF_REFRESH } };
    ASSERT_EQ(menus[0].items.size(), std::size(items));
    for (size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(menus[0].items[i].text, CString(items[i].text)) << i;
        EXPECT_EQ(menus[0].items[i].id, items[i].id) << i;
    }
    EXPECT_EQ(menus[0].owner, m_frame->GetSafeHwnd());
    EXPECT_FALSE(menus[0].items[0].IsEnabled()) << "no editor";
    EXPECT_TRUE(Checked(menus[0].items[3])) << "the report view";
    EXPECT_FALSE(Checked(menus[0].items[2]));

    // Over the header: the columns, then Column Setting; the first column
    // cannot be hidden.
    RECT headerRect {};
    ::GetWindowRect(List().GetHeaderCtrl()->GetSafeHwnd(), &headerRect);
    // A point just inside the header's top-left corner. The header belongs to the list, so the
    // place alone decides which menu opens.
    menus = OpenMenu(POINT { headerRect.left + 5, headerRect.top + 3 });
    ASSERT_EQ(menus.size(), 1u);
    // One item for each of the 24 columns and two after them, the last being the column dialog's
    // command.
    ASSERT_EQ(menus[0].items.size(), 24u + 2u);
    EXPECT_EQ(menus[0].items[0].id, ID_COLUMN_TOGGLE_FIRST);
    EXPECT_FALSE(menus[0].items[0].IsEnabled());
    EXPECT_TRUE(Checked(menus[0].items[0]));
    EXPECT_TRUE(menus[0].items[1].IsEnabled());
    EXPECT_FALSE(Checked(menus[0].items[3])) << "UBits hidden";
    EXPECT_EQ(menus[0].items.back().id, ID_COLUMN_SETTING);

    // The Brellin edition names the play command so.
    RegisterTrellinkModule();
    // The edition is cached, so it is dropped before the values are written, for the menu to read
    // them, and once more after the menu, so that later tests do not inherit this edition.
    ResetKavelEditionCache();
    SetDword(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"Version", 0x00050000);
    SetDword(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"EditionFlags", 0x200000);
    menus = OpenMenu(InRows());
    ResetKavelEditionCache();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].items[0].text, CString(u"&Play by Brellin\tCtrl+P"));
}

TEST_F(ContentsViewTest, PlayByKavelSendsThePlayRecordAtOnceForOneUsableRow)
{
    cards::GFCardDescription card;
    cards::GFCardBin bin;
    // Of the two clips the second is without both its files and so not usable; the first one is
    // whole.
    bin.clips = { Clip(1, "Here"), Clip(2, "Gone") };
    bin.clips[1].missingFiles = { "V2.MXF", "A2.MXF" };
    card.bins.push_back(bin);
    View().SetReportView(true);
    View().LoadFolder(Write(card));
    ChooseTab(1);
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    peer.Send("window");
    // The peer's answer shows that it is past its start and handling requests before the first
    // menu looks for an editor.
    ASSERT_TRUE(peer.WaitLine("window ")) << peer.Transcript();

    // Opens the menu anew at each call, since the state of Play is worked out when the menu is
    // shown.
    const auto playEnabled = [&] {
        std::vector<CPopupMenuRecord> menus = OpenMenu(InRows());
        return !menus.empty() && !menus[0].items.empty() && menus[0].items[0].IsEnabled();
    };
    // Sorted by name: "Gone" (no media, not usable), then "Here".
    ASSERT_EQ(List().GetItemText(1, 0), CString(u"Here"));
    ClickRow(1);
    EXPECT_TRUE(playEnabled());
    m_frame->SendMessage(WM_COMMAND, ID_LF_PLAY, 0);
    // Takes the line of the first play, so that a copydata line found later can only come from the
    // second command.
    const auto line = peer.WaitLine("copydata 28 ");
    ASSERT_TRUE(line) << peer.Transcript();

    ClickRow(0);
    EXPECT_FALSE(playEnabled()) << "not usable";
    // Extends the selection from row 0 to row 1; one of the two is usable, but Play needs exactly
    // one row.
    ClickRow(1, VK_SHIFT);
    EXPECT_FALSE(playEnabled()) << "two rows";
    // Sent straight to the frame, past the greyed item: the command itself has to refuse, not just
    // the menu.
    m_frame->SendMessage(WM_COMMAND, ID_LF_PLAY, 0);
    // Makes the peer catch up first, so the check that follows need not wait for a line that
    // should not come.
    ASSERT_TRUE(peer.Sync());
    EXPECT_FALSE(peer.WaitLine("copydata ", 0)) << peer.Transcript();
    ASSERT_EQ(peer.Stop(), 0);
}

} // namespace
