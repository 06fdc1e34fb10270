// The main dialog's status panel, style gallery and tooltips, on the real
// dialog, document and model: titles from a movie made by ffmpeg, the
// shipped styles (with copies filed beside them for a gallery wide enough
// to scroll), and the user's clicks, keys and wheel through SendInput.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/DlgDVDMenuStatus.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/CUndoHistory.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "makerlibs/scribewell/Scribewell.h"
#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vektitleeffect/VekTitleEffect.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Input.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/KavelEdition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests compare against the resource string, so a changed wording does not break them, while a
// control using the wrong id does.
CString Loaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Text beyond 1023 characters is cut off.
CString Text(HWND window)
{
    char16_t text[1024] {};
    GetWindowTextW(window, text, 1024);
    return CString(text);
}

// UTF-8 for the failure messages, which are written to a narrow stream.
std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// Turns a style into bytes so that two objects can be compared by content. The model holds its own
// copy of a style, so comparing pointers would only show that they are different objects.
std::vector<BYTE> CacheRecord(const CDvdMenuStyle& style)
{
    CBlobStream stream(TRUE);
    style.WriteCache(&stream, TRUE);
    return std::vector<BYTE>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Registers the editor with the given edition flags; 0 removes the value instead of storing a
// zero. The assertion leaves only this helper when it fails, not the calling test.
void SetEditionFlags(DWORD flags)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr),
        ERROR_SUCCESS);
    const DWORD version = 0x00050000;
    RegSetValueExW(key, u"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version), 4);
    if (flags != 0)
        RegSetValueExW(key, u"EditionFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4);
    else
        RegDeleteValueW(key, u"EditionFlags");
    RegCloseKey(key);
    // Last, so that the next question about the edition reads the registry as it is now and not an
    // answer kept from before.
    ResetKavelEditionCache();
}

// Enough extra entries to make the first category wider than the gallery, which the wheel test
// needs in order to scroll.
constexpr int kCopies = 20;
constexpr char16_t kCopyName[] = u"Copy";

} // namespace

// The value is divided by 1000 until it is below 500 or GB is reached. 500 is not below the limit
// and becomes 0.5 KB; 1,234,567 is still 1234 in KB and so becomes 1.2 MB. Plain bytes have no
// decimal, and a negative size gives "0" without a unit.
TEST(StatusTexts, ByteSizesTakeTheLargestUnitBelowFiveHundredWithOneDecimal)
{
    const std::pair<LONGLONG, const char16_t*> cases[] = {
        { 4'700'000'000, u"4.7 GB" },
        { 499, u"499 byte" },
        { 500, u"0.5 KB" },
        { 1'234'567, u"1.2 MB" },
        { 0, u"0 byte" },
        { 8'500'000'000'000, u"8500.0 GB" }, // GB is the last unit
        { -1, u"0" },
    };
    ASSERT_TRUE(RegisterDiscwrightResources());
    for (const auto& [bytes, expected] : cases) {
        CString text;
        CDlgDVDMenu::FormatByteSize(text, bytes);
        EXPECT_EQ(text, expected) << bytes;
    }
}

// Sizes round up to whole megabytes, so one byte already counts as 1 and 1,000,001 as 2, while the
// percentage rounds down and is not capped at 100.
TEST(StatusTexts, TheGaugeCountsWholeMegabytesAndShowsNoNegativeFreeSpace)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    EXPECT_EQ(SizeInMB(0), 0);
    EXPECT_EQ(SizeInMB(1), 1);
    EXPECT_EQ(SizeInMB(1'000'000), 1);
    EXPECT_EQ(SizeInMB(1'000'001), 2);
    EXPECT_EQ(FormatSizePercent(4250, 8500), u"50 %");
    EXPECT_EQ(FormatSizePercent(4699, 4700), u"99 %");
    EXPECT_EQ(FormatSizePercent(9400, 4700), u"200 %");
    // 4700 - 1234 leaves 3466 MB, shown as 3.4: the decimal is cut, not rounded.
    EXPECT_EQ(FormatTitlesLabel(2, 1234, 4700), u"Title: 2    File size: 1.2 GB    Free: 3.4 GB");
    // 300 MB over the capacity: the free space shows as a bare 0 without a unit.
    EXPECT_EQ(FormatTitlesLabel(1, 5000, 4700), u"Title: 1    File size: 5.0 GB    Free: 0");
    // Durations are in units of 100 nanoseconds, ten million to the second. The half second in the
    // next line is dropped, and hours appear only from one hour on.
    constexpr LONGLONG kSecond = 10'000'000;
    EXPECT_EQ(FormatDurationLabel(TRUE, (12 * 60 + 34) * kSecond + kSecond / 2), u"12:34");
    EXPECT_EQ(FormatDurationLabel(TRUE, (3600 + 2 * 60 + 3) * kSecond), u"1:02:03");
    EXPECT_EQ(FormatDurationLabel(TRUE, (10 * 3600) * kSecond), u"10:00:00");
    // With FALSE the length passed is ignored.
    EXPECT_EQ(FormatDurationLabel(FALSE, 99 * kSecond), u"00:00");
}

// Runs each test on a dialog of its own. A test calls Open first, since the other helpers reach
// through m_dialog, and then AddMovies before it goes to pages that need a title.
class MainDialogStatus : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_environment->UseOwnProfile();
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
        ASSERT_TRUE(RegisterControlClasses());
        RegisterScribewellModule();
        RegisterVekTitleEffectModule();
        RegisterTrellinkModule();
        // Clears an edition left in the registry by another test before a dialog is made.
        SetEditionFlags(0);
        char argument0[] = "discwright";
        char* argv[] = { argument0 };
        // Only the program name, so the dialog starts without Lumen or image mode.
        ASSERT_TRUE(SetProcessArguments(1, argv));
        // The shipped styles, a style whose picture is gone, and copies of
        // the first category's first style.
        g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        // The tests click the first two categories by index.
        ASSERT_GE(g_DvdMenuStyleManager.m_groups.size(), 2u);
        auto& first = g_DvdMenuStyleManager.m_groups[0];
        ASSERT_FALSE(first.empty());
        for (int i = 0; i < kCopies; ++i) {
            // A full copy, so each added entry has the picture of the first style and the gallery
            // keeps it. Only the name differs.
            auto copy = std::make_unique<CDvdMenuStyle>(*first[0]);
            copy->m_strName.Format(u"%s %d", kCopyName, i);
            first.push_back(std::move(copy));
        }
        auto& second = g_DvdMenuStyleManager.m_groups[1];
        // With a picture that cannot be found the gallery leaves this style out. Its name is kept
        // so that a test can drop it from the expected list.
        second.back()->m_strThumbnail = u"no-such-picture.png";
        m_noPicture = second.back()->m_strName;
    }
    // The dialog goes first, because its gallery entries and m_pStyleInUse point at styles the
    // manager owns. The manager is global, so the folder is scanned again to keep the added copies
    // and the broken picture from reaching other tests.
    void TearDown() override
    {
        m_dialog.reset();
        user::Pump();
        SetEditionFlags(0);
        g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        CHeadlessMessageBoxes::Take();
    }

    // A failed assertion returns from here only; the test body goes on after the call.
    void Open()
    {
        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        user::PumpAsProgram();
    }
    void Pump() { user::PumpAsProgram(); }
    CDvdMenuDocument& Doc() { return m_dialog->m_Doc; }
    CDvdMenuModel& Model() { return Doc().GetModel(); }
    CUndoHistory& History() { return Doc().GetUndoHistory(); }
    HWND Item(int id) const { return GetDlgItem(m_dialog->GetSafeHwnd(), id); }
    HWND Gallery() const { return Item(IDC_DVDMENU_STYLE_GALLERY); }
    // Puts the titles straight into the model, so ShowPage has to run afterwards for the dialog to
    // work out its furthest page again. -1 stands for no previous page.
    void AddMovies(int count)
    {
        AddTitles(Model(), count);
        m_dialog->ShowPage(-1, TRUE);
        Pump();
    }
    // Sets the page directly, without the page button and so without its check of whether the page
    // can be reached.
    void GoToPage(int page)
    {
        m_dialog->m_nPage = page;
        m_dialog->ShowPage(-1, TRUE);
        Pump();
    }
    std::vector<CString> GalleryNames() const
    {
        std::vector<CString> names;
        for (int i = 0; i < m_dialog->m_gallery.GetItemCount(); ++i)
            names.push_back(m_dialog->m_gallery.GetItemText(i, 0));
        return names;
    }
    // Each entry's item data is the manager's own style, not a copy. The pointer is good only
    // until the manager scans again.
    const CDvdMenuStyle* GalleryStyle(int item) const
    {
        return reinterpret_cast<const CDvdMenuStyle*>(m_dialog->m_gallery.GetItemData(item));
    }
    // Each click is stamped a second after the one before, so that two clicks in a row are not
    // taken for a double click.
    void Click(HWND window, POINT client)
    {
        m_clickTime += 1000;
        user::Click(user::OnScreen(window, client), m_clickTime);
        Pump();
    }
    void ClickCategory(int tab)
    {
        RECT r {};
        ASSERT_TRUE(m_dialog->m_styleTabs.GetItemRect(tab, &r));
        Click(Item(IDC_DVDMENU_STYLE_TABS), user::Centre(r));
    }
    // The horizontal scroll position of the gallery: 0 at the first style, growing towards the
    // later ones.
    LONG GalleryOrigin() const
    {
        POINT origin {};
        SendMessageW(Gallery(), LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
        return origin.x;
    }
    // The delta travels in an unsigned field, so a negative one is cast and keeps its bit pattern.
    // The wheel goes to the window with the focus, which the caller has to set beforehand.
    void Wheel(int delta)
    {
        INPUT in;
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_WHEEL;
        in.mi.mouseData = static_cast<DWORD>(delta);
        user::Send(in);
        Pump();
    }
    CString Tip(HWND tool) const
    {
        CString text;
        m_dialog->m_toolTip.GetText(text, CWnd::FromHandle(tool));
        return text;
    }
    // The capacity in MB is the item data of the selected medium: 4700 or 8500.
    int Capacity() const
    {
        return static_cast<int>(m_dialog->m_media.GetItemData(m_dialog->m_media.GetCurSel()));
    }

    std::unique_ptr<CDlgDVDMenu> m_dialog;
    CString m_noPicture;
    // A made-up clock for the clicks, advanced by Click; it is not the system time.
    DWORD m_clickTime { 0 };
};

TEST_F(MainDialogStatus, TheLabelsChangeOnTheMovieAndWritePagesOrWhenFittingTheBarAlways)
{
    Open();
    // The Style page (Lumen-free start has no title: furthest page 1).
    AddMovies(2);
    GoToPage(DVDMENU_PAGE_STYLE);
    const CString titles = Text(Item(IDC_DVDMENU_TITLES));
    const CString percent = Text(Item(IDC_DVDMENU_PERCENT));
    // Added to the model alone, without ShowPage, so that the call to UpdateSizeGauge is what
    // brings the display up to date.
    AddTitles(Model(), 1);
    m_dialog->UpdateSizeGauge(FALSE);
    const LONGLONG size = SizeInMB(Doc().EstimateOutputSize());
    // A size of 0 would let the checks on the bar pass without any update.
    ASSERT_GT(size, 0);
    EXPECT_EQ(Text(Item(IDC_DVDMENU_TITLES)), titles) << "the Style page leaves the labels";
    EXPECT_EQ(Text(Item(IDC_DVDMENU_PERCENT)), percent);
    EXPECT_EQ(m_dialog->m_sizeBar.GetPos(), size) << "the bar always follows";
    EXPECT_EQ(m_dialog->m_nSizeMB, size);
    EXPECT_EQ(m_dialog->GetWritePage()->m_nProjectSizeMB, size);

    // Asked to fit, the labels are rewritten on any page.
    m_dialog->UpdateSizeGauge(TRUE);
    // Estimated again after the call, so the expected text is right even if fitting changed the
    // size.
    const LONGLONG fitted = SizeInMB(Doc().EstimateOutputSize());
    EXPECT_EQ(Text(Item(IDC_DVDMENU_TITLES)), FormatTitlesLabel(3, fitted, 4700));
    EXPECT_EQ(Text(Item(IDC_DVDMENU_PERCENT)), FormatSizePercent(fitted, 4700));

    // The Movie page: the titles, sizes, percentage and the duration.
    AddTitles(Model(), 1);
    GoToPage(DVDMENU_PAGE_MOVIE);
    const LONGLONG four = SizeInMB(Doc().EstimateOutputSize());
    const CString label = Text(Item(IDC_DVDMENU_TITLES));
    EXPECT_EQ(label, FormatTitlesLabel(4, four, 4700)) << Narrow(label);
    // Checks the start against literal text, as the comparison above would also hold if the
    // formatting function itself were wrong.
    EXPECT_EQ(label.Find(u"Title: 4    File size: "), 0) << Narrow(label);
    EXPECT_EQ(Text(Item(IDC_DVDMENU_PERCENT)), FormatSizePercent(four, 4700));
    LONGLONG length = 0;
    LONG mode = 0;
    // Makes sure that a title with a duration exists, so that the "00:00" below comes from a very
    // short movie and not from having none.
    ASSERT_TRUE(Doc().GetFirstTitleDuration(&length, &mode));
    EXPECT_EQ(Text(Item(IDC_DVDMENU_DURATION)), u"00:00") << "a fifth of a second";
    EXPECT_TRUE(IsWindowVisible(Item(IDC_DVDMENU_TITLES)));
    EXPECT_EQ(m_dialog->m_sizeBar.GetPos(), four);
}

// The medium whose capacity differs least from the reported size is selected, and the first one
// wins a tie. At 6601 the distances are 1901 and 1899, so one megabyte tips the choice to the
// second.
TEST_F(MainDialogStatus, TheWritePagesReportChoosesTheClosestMedium)
{
    Open();
    AddMovies(1);
    ASSERT_EQ(m_dialog->m_media.GetCurSel(), 0);
    CWnd* writePage = m_dialog->GetWritePage();
    // The order matters: the row with 0 expects the selection made by the row before it.
    const struct {
        int reportMB;
        int selected;
        int capacity;
    } cases[] = {
        { 8000, 1, 8500 }, // 500 against 3300
        { 0, 1, 8500 },    // no report: nothing changes
        { 6000, 0, 4700 }, // 1300 against 2500
        { 6600, 0, 4700 }, // 1900 against 1900: the first
        { 6601, 1, 8500 },
    };
    for (const auto& c : cases) {
        m_dialog->NotifyChange(DVDMENU_CHANGE_MEDIA_CAPACITY, c.reportMB, writePage);
        Pump();
        EXPECT_EQ(m_dialog->m_media.GetCurSel(), c.selected) << c.reportMB;
        EXPECT_EQ(Capacity(), c.capacity);
        int low = -1;
        int high = -1;
        m_dialog->m_sizeBar.GetRange(low, high);
        // The bar's upper end has to move with the medium, or its fill would be measured against
        // the old capacity.
        EXPECT_EQ(high, c.capacity) << c.reportMB;
    }
    // The percentage on the Movie page follows the medium chosen.
    m_dialog->NotifyChange(DVDMENU_CHANGE_MEDIA_CAPACITY, 8000, writePage);
    GoToPage(DVDMENU_PAGE_MOVIE);
    EXPECT_EQ(Text(Item(IDC_DVDMENU_PERCENT)), FormatSizePercent(m_dialog->m_nSizeMB, 8500));
}

TEST_F(MainDialogStatus, TheGalleryShowsEachCategoryInOrderWithoutStylesLackingAPicture)
{
    Open();
    // The start-up made a copy of the first entry the project's style.
    EXPECT_FALSE(Model().IsModified());
    AddMovies(1);
    const auto& names = g_DvdMenuStyleManager.m_groupNames;
    ASSERT_EQ(m_dialog->m_styleTabs.GetItemCount(), static_cast<int>(names.size()));
    for (size_t tab = 0; tab < names.size(); ++tab) {
        TCITEMW item {};
        char16_t text[256] {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        m_dialog->m_styleTabs.GetItem(static_cast<int>(tab), &item);
        EXPECT_EQ(CString(text), names[tab]) << tab;
    }
    ASSERT_GT(m_dialog->m_gallery.GetItemCount(), 0);
    ASSERT_NE(Model().GetStyle(), nullptr);
    // The model's style is a different object with the same content, so a change to the project's
    // style leaves the manager's untouched.
    EXPECT_NE(Model().GetStyle(), GalleryStyle(0));
    EXPECT_EQ(CacheRecord(*Model().GetStyle()), CacheRecord(*GalleryStyle(0)));

    for (size_t tab = 0; tab < names.size(); ++tab) {
        GoToPage(DVDMENU_PAGE_STYLE);
        // A real click, so both the selection and the focus have to end up on the tab control.
        ClickCategory(static_cast<int>(tab));
        EXPECT_EQ(m_dialog->m_styleTabs.GetCurSel(), static_cast<int>(tab));
        EXPECT_EQ(GetFocus(), Item(IDC_DVDMENU_STYLE_TABS));
        std::vector<CString> expected;
        for (const auto& style : g_DvdMenuStyleManager.m_groups[tab])
            if (style->m_strName != m_noPicture)
                expected.push_back(style->m_strName);
        EXPECT_EQ(GalleryNames(), expected) << tab;
        // One picture for each entry shown: the list must start afresh for each category, or
        // pictures of the previous one would remain in it.
        EXPECT_EQ(ImageList_GetImageCount(m_dialog->m_thumbnails), static_cast<int>(expected.size()));
    }
}

TEST_F(MainDialogStatus, AClickEnterOrSpaceAppliesACopyOfTheStyleAndTheEmptyAreaNothing)
{
    Open();
    AddMovies(1);
    GoToPage(DVDMENU_PAGE_STYLE);
    ClickCategory(1);
    ASSERT_GE(m_dialog->m_gallery.GetItemCount(), 1);
    // Starts the history afresh, so that the counts below measure only the styles applied here.
    m_dialog->ResetUndoHistory();
    const int before = History().GetCount();

    // A click on the second category's first entry.
    RECT r {};
    ASSERT_TRUE(m_dialog->m_gallery.GetItemRect(0, &r, LVIR_BOUNDS));
    Click(Gallery(), user::Centre(r));
    const CDvdMenuStyle* applied = Model().GetStyle();
    ASSERT_NE(applied, nullptr);
    EXPECT_NE(applied, GalleryStyle(0)) << "the model's own copy";
    EXPECT_EQ(CacheRecord(*applied), CacheRecord(*GalleryStyle(0)));
    // The dialog remembers the manager's entry while the model holds the copy, which is why this
    // compares pointers and the line above compares content.
    EXPECT_EQ(m_dialog->m_pStyleInUse, GalleryStyle(0));
    ASSERT_EQ(History().GetCount(), before + 1);
    EXPECT_EQ(History().GetAction(History().GetCurrent()), UNDO_MENU_CHANGED);

    // The empty area right of the entries.
    RECT client {};
    GetClientRect(Gallery(), &client);
    // Four pixels in from the bottom right corner. This relies on the second category, which got
    // no copies, leaving that corner free.
    Click(Gallery(), POINT { client.right - 4, client.bottom - 4 });
    // The same pointer as before: the style was not even replaced by an equal copy.
    EXPECT_EQ(Model().GetStyle(), applied);
    EXPECT_EQ(History().GetCount(), before + 1);

    // Enter and Space on the focused entry, in the first category.
    ClickCategory(0);
    // Enter applies entry 0 and Space entry 1. The first category has both, whatever the folder
    // holds, because of the copies added in SetUp.
    for (const auto& [key, item] : { std::pair<WORD, int> { VK_RETURN, 0 }, { VK_SPACE, 1 } }) {
        ::SetFocus(Gallery());
        // The keys act on the focused entry, so the item's focus is set as well as the window's.
        m_dialog->m_gallery.SetItemState(item, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
        user::Key(key);
        Pump();
        ASSERT_NE(Model().GetStyle(), nullptr);
        EXPECT_EQ(Model().GetStyle()->m_strName, GalleryStyle(item)->m_strName) << key;
        EXPECT_EQ(m_dialog->m_pStyleInUse, GalleryStyle(item));
    }
    // One snapshot for each style.
    EXPECT_EQ(History().GetCount(), before + 3);
}

TEST_F(MainDialogStatus, TheWheelOverTheCategoryTabScrollsTheGallerySideways)
{
    Open();
    AddMovies(1);
    GoToPage(DVDMENU_PAGE_STYLE);
    ClickCategory(0);
    // Each style of the category is listed, so the copies are there to scroll through.
    ASSERT_EQ(m_dialog->m_gallery.GetItemCount(), static_cast<int>(g_DvdMenuStyleManager.m_groups[0].size()));
    // Input goes to the foreground window, so the dialog has to be in front before its tab can
    // take the wheel.
    SetForegroundWindow(m_dialog->GetSafeHwnd());
    ::SetFocus(Item(IDC_DVDMENU_STYLE_TABS));
    ASSERT_EQ(GalleryOrigin(), 0);
    Wheel(-WHEEL_DELTA);
    const LONG right = GalleryOrigin();
    EXPECT_GT(right, 0) << "towards the later styles";
    Wheel(0);
    // A delta of 0 moves one more step the same way. The single step back then lands exactly on
    // the earlier position, which needs the gallery to be wide enough for two full steps.
    EXPECT_GT(GalleryOrigin(), right) << "no delta counts as down";
    Wheel(WHEEL_DELTA);
    EXPECT_EQ(GalleryOrigin(), right);
    EXPECT_EQ(GetFocus(), Item(IDC_DVDMENU_STYLE_TABS)) << "the message goes on to the tab";
    // Elsewhere the wheel leaves the gallery alone.
    ::SetFocus(Item(IDC_DVDMENU_MEDIA));
    Wheel(-WHEEL_DELTA);
    EXPECT_EQ(GalleryOrigin(), right);
}

TEST_F(MainDialogStatus, PageButtonsFollowTheMenuAndTheTitles)
{
    Open();
    // Without a title the Style button is off and nothing is touched.
    m_dialog->m_burn.EnableWindow(FALSE);
    m_dialog->UpdatePageButtons();
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_DVDMENU_BURN)));

    AddMovies(2);
    GoToPage(DVDMENU_PAGE_STYLE);
    ASSERT_TRUE(IsWindowEnabled(Item(IDC_DVDMENU_PAGE_STYLE)));
    m_dialog->UpdatePageButtons();
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_DVDMENU_PAGE_EDIT)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_DVDMENU_BURN)));
    EXPECT_TRUE(IsWindowEnabled(Gallery()));

    // Burn depends on the titles and not on the menu, so it stays on while the Edit button and the
    // gallery go off.
    Model().m_bEnableMenu = FALSE;
    m_dialog->UpdatePageButtons();
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_DVDMENU_PAGE_EDIT)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_DVDMENU_BURN)));
    EXPECT_FALSE(IsWindowEnabled(Gallery()));

    Model().m_bEnableMenu = TRUE;
    // From the last title to the first, because removing title 0 first would move the other one
    // down to index 0.
    Model().RemoveTitle(1);
    Model().RemoveTitle(0);
    m_dialog->UpdatePageButtons();
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_DVDMENU_BURN)));
    // Unlike the call at the start of the test, this one does act without a title: the gallery was
    // off at the last check and is on again with the menu.
    EXPECT_TRUE(IsWindowEnabled(Gallery()));
}

TEST_F(MainDialogStatus, TheToolTipsComeASecondAfterTheDialogShows)
{
    Open();
    // Open has already shown the dialog, so it is hidden to let the showing below start a fresh
    // wait.
    m_dialog->ShowWindow(SW_HIDE);
    Pump();
    // Taken before the show: the second counts from there, and a slow
    // pump after it must not shorten what the test measures.
    const DWORD shown = GetTickCount();
    m_dialog->ShowWindow(SW_SHOW);
    Pump();
    EXPECT_EQ(m_dialog->m_toolTip.GetSafeHwnd(), nullptr);
    // The limit is generous for slow machines; the test goes on as soon as the window exists.
    ASSERT_TRUE(user::PumpUntil([&] { return m_dialog->m_toolTip.GetSafeHwnd() != nullptr; }, 60000));
    // A little under the full second, since the tick count advances in coarse steps. The unsigned
    // subtraction also holds when the counter wraps.
    EXPECT_GE(GetTickCount() - shown, 900u);
    const std::pair<int, UINT> tools[] = {
        { IDC_DVDMENU_SIZE_BAR, 12590 },
        { IDC_DVDMENU_BURN, 12587 },
        { IDC_DVDMENU_OPEN_PROJECT, 11508 },
        { IDC_DVDMENU_SAVE_PROJECT, 11509 },
        { IDC_DVDMENU_NEW_MENU, 11507 },
        { IDC_DVDMENU_STYLE_TABS, 12593 },
        { IDC_DVDMENU_MEDIA, 12596 },
        { IDC_DVDMENU_PAGE_START, 12599 },
        { IDC_DVDMENU_PAGE_WRITE, 12599 },
    };
    for (const auto& [id, string] : tools)
        EXPECT_EQ(Tip(Item(id)), Loaded(string)) << id;
    // The nine in the table, Return, and three more whose texts are not looked up here.
    EXPECT_EQ(m_dialog->m_toolTip.GetToolCount(), 13);
    const CString back = Tip(Item(IDC_DVDMENU_RETURN));
    EXPECT_EQ(back, Loaded(12608));
    EXPECT_EQ(back.Find(u"Return to Kavel\r\r"), 0) << Narrow(back);
    // Made once.
    const HWND tips = m_dialog->m_toolTip.GetSafeHwnd();
    // A second call has to keep the existing window, which comparing the handles shows.
    m_dialog->CreateToolTips();
    EXPECT_EQ(m_dialog->m_toolTip.GetSafeHwnd(), tips);
}

TEST_F(MainDialogStatus, ForTheBrellinEditionTheReturnTipNamesIt)
{
    // Set before the dialog is made, so it starts up under this edition. TearDown clears the flags
    // for the tests that follow.
    SetEditionFlags(0x200000);
    Open();
    // Called directly instead of waiting a second for the dialog to do it.
    m_dialog->CreateToolTips();
    CString expected = Loaded(12608);
    expected.Replace(u"Kavel", u"Brellin");
    EXPECT_EQ(Tip(Item(IDC_DVDMENU_RETURN)), expected);
    // The old name must be gone from the whole text and not just from its first line.
    EXPECT_EQ(Tip(Item(IDC_DVDMENU_RETURN)).Find(u"Kavel"), -1);
}
