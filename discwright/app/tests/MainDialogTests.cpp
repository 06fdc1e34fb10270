// The main dialog on the real engines, headless: made from its template
// with the process's command line, its controls bound, the canvas on 1376,
// the Write page on the output tab over a file drive of Scribewell's, the
// page rules as the user meets them through the page buttons, and the
// saved window placement.
#include "discwright/app/CDlgDVDMenu.h"

#include "discwright/common/KeyHookState.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "makerlibs/scribewell/Scribewell.h"
#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vektitleeffect/VekTitleEffect.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/KavelEdition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

CString Text(HWND window)
{
    char16_t text[1024] {};
    GetWindowTextW(window, text, 1024);
    return CString(text);
}

CString Loaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

HKEY CreateKey(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    return key;
}

void SetDword(HKEY root, LPCWSTR path, LPCWSTR name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

void DeleteValue(HKEY root, LPCWSTR path, LPCWSTR name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// One file drive with a blank DVD-R in it; real drives are not listed.
void DeclareFileDrive(const fs::path& image)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\ORVANE\\Scribewell");
    const DWORD off = 0;
    RegSetValueExA(key, "ScanDrives", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), 4);
    RegCloseKey(key);
    HKEY drive = CreateKey(HKEY_CURRENT_USER, "Software\\ORVANE\\Scribewell\\FileDrives\\0");
    const std::string path = image.string();
    RegSetValueExA(drive, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
        static_cast<DWORD>(path.size() + 1));
    RegCloseKey(drive);
}

class MainDialogTest : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_environment->UseOwnProfile();
        ASSERT_TRUE(RegisterControlClasses());
        RegisterScribewellModule();
        RegisterVekTitleEffectModule();
        RegisterTrellinkModule();
        ResetKavelEditionCache();
        DeclareFileDrive(s_environment->Folder() / "disc.img");
        CAppProfile::Current().WriteProfileString(u"Profiles", u"DVDOutputFolder", WidePath(s_environment->Temp()));
        DeleteValue(HKEY_CURRENT_USER, u"Software\\ORVANE\\Discwright\\Profiles", u"WindowDVDMenu");
        SetArguments({});
    }
    void TearDown() override
    {
        m_dialog.reset();
        Pump();
        SetDeviceCreationFailure(S_OK);
        CHeadlessMessageBoxes::Take();
        SetArguments({});
    }

    void SetArguments(std::vector<std::string> arguments)
    {
        m_arguments = { "discwright" };
        m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
        m_argv.clear();
        for (std::string& argument : m_arguments)
            m_argv.push_back(argument.data());
        ASSERT_TRUE(SetProcessArguments(static_cast<int>(m_argv.size()), m_argv.data()));
    }

    // The dialog from its template, as the program makes it (modeless here,
    // so that the test runs the loop).
    void Open(std::vector<std::string> arguments = {})
    {
        SetArguments(std::move(arguments));
        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        // In image mode the Write page asks for the image folder a moment
        // after it shows; these tests answer no dialog, and a slow machine
        // would get there before the first pump ends.
        if (CDVDMenuWritePage* write = m_dialog->GetWritePage(); write && write->GetSafeHwnd())
            write->KillTimer(WRITE_TIMER_IMAGE_BROWSE);
        Pump();
    }

    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    // Pumps until `done` or the time is up.
    template <class F>
    static bool PumpUntil(F done, int milliseconds = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    HWND Item(int id) const { return GetDlgItem(m_dialog->GetSafeHwnd(), id); }
    bool Shown(int id) const { return (GetWindowLongPtrW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    void ClickPage(int page)
    {
        RECT r {};
        const HWND button = Item(IDC_DVDMENU_PAGE_START + page);
        GetClientRect(button, &r);
        m_clickTime += 1000;
        user::Click(user::OnScreen(button, user::Centre(r)), m_clickTime);
        Pump();
    }
    void AddTitles(int count)
    {
        m_dialog->m_Doc.GetModel().SetStyle(ShippedStyle(), FALSE);
        CMenuModelFixture::AddTitles(m_dialog->m_Doc.GetModel(), count);
    }
    static std::unique_ptr<CDvdMenuStyle> ShippedStyle()
    {
        auto style = std::make_unique<CDvdMenuStyle>();
        EXPECT_TRUE(style->Load(CString(u"" SHIPPED_STYLE_FOLDER) + u"Ocean_Grid.style"));
        return style;
    }
    std::vector<BYTE> SavedPlacement() const
    {
        BYTE* data = nullptr;
        UINT bytes = 0;
        if (!CAppProfile::Current().GetProfileBinary(u"Profiles", u"WindowDVDMenu", &data, &bytes))
            return {};
        std::vector<BYTE> saved(data, data + bytes);
        delete[] data;
        return saved;
    }
    static void SavePlacement(const std::vector<BYTE>& bytes)
    {
        CAppProfile::Current().WriteProfileBinary(u"Profiles", u"WindowDVDMenu", bytes.data(),
            static_cast<UINT>(bytes.size()));
    }

    std::unique_ptr<CDlgDVDMenu> m_dialog;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    DWORD m_clickTime { 1000 };
};

TEST_F(MainDialogTest, ComesUpOnTheEnginesWithTheWritePageListingAFileDrive)
{
    Open({ "-dvdimage" });
    CDlgDVDMenu& dialog = *m_dialog;
    EXPECT_EQ(Text(dialog), u"Orvane Discwright");
    // Every control of the template is bound.
    for (CWnd* control : std::initializer_list<CWnd*> { &dialog.m_styleTabs, &dialog.m_burn, &dialog.m_gallery,
             &dialog.m_percent, &dialog.m_openProject, &dialog.m_saveProject, &dialog.m_newMenu, &dialog.m_banner,
             &dialog.m_pageTitle, &dialog.m_pictureArea, &dialog.m_helpText, &dialog.m_canvasStatic,
             &dialog.m_canvasFrame, &dialog.m_return, &dialog.m_makeLabel, &dialog.m_statusBand, &dialog.m_sizeBar,
             &dialog.m_titlesLabel, &dialog.m_durationLabel, &dialog.m_mediaLabel, &dialog.m_outputTabs,
             &dialog.m_media, &dialog.m_mediaPicture })
        EXPECT_NE(control->GetSafeHwnd(), nullptr);
    for (int page = 0; page < kDvdMenuPageCount; ++page)
        EXPECT_EQ(dialog.PageButton(page).GetSafeHwnd(), Item(IDC_DVDMENU_PAGE_START + page));

    // The canvas draws on 1376 with a device of its own.
    ASSERT_NE(dialog.m_Doc.GetCanvas(), nullptr);
    EXPECT_GT(dialog.m_Doc.GetCanvas()->m_renderer.BackBufferSize().cx, 0);
    EXPECT_EQ(dialog.m_Doc.GetOwner(), static_cast<IDvdMenuCanvasOwner*>(&dialog));
    EXPECT_FALSE(dialog.CanvasFailed());

    // -dvdimage: the Write page, and only the Write button.
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_WRITE);
    EXPECT_EQ(dialog.m_nFurthestPage, DVDMENU_PAGE_WRITE);
    EXPECT_TRUE(dialog.m_Doc.IsImageOnly());
    for (int page = 0; page < kDvdMenuPageCount; ++page)
        EXPECT_EQ(Shown(IDC_DVDMENU_PAGE_START + page), page == DVDMENU_PAGE_WRITE) << page;
    EXPECT_EQ(Text(Item(IDC_DVDMENU_PAGE_TITLE)), Loaded(12554));
    EXPECT_EQ(Text(Item(IDC_DVDMENU_HELP_TEXT)), Loaded(12514));

    // The output tab's tabs, the media list.
    EXPECT_EQ(dialog.m_outputTabs.GetItemCount(), 2);
    EXPECT_EQ(dialog.m_outputTabs.GetCurSel(), 0);
    ASSERT_EQ(dialog.m_media.GetCount(), 2);
    EXPECT_EQ(dialog.m_media.GetItemData(0), 4700u);
    EXPECT_EQ(dialog.m_media.GetItemData(1), 8500u);

    // The Write page shows inside the output tab and lists the file drive.
    CDVDMenuWritePage* write = dialog.GetWritePage();
    ASSERT_NE(write, nullptr);
    EXPECT_TRUE(write->m_bEmbedded);
    EXPECT_TRUE(write->IsWindowVisible());
    RECT tab {}, page {};
    GetWindowRect(Item(IDC_DVDMENU_OUTPUT_TABS), &tab);
    write->GetWindowRect(&page);
    EXPECT_GE(page.left, tab.left);
    EXPECT_GE(page.top, tab.top);
    EXPECT_LE(page.right, tab.right);
    EXPECT_LE(page.bottom, tab.bottom);
    const HWND drives = GetDlgItem(*write, IDC_WRITE_DRIVE);
    ASSERT_TRUE(PumpUntil([&] { return SendMessageW(drives, CB_GETCOUNT, 0, 0) == 1; }));
    char16_t name[256] {};
    SendMessageW(drives, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(name));
    EXPECT_EQ(CString(name), u"(255,0,0) FILE DVD image file 1.0");
    // On page 4 the drive timer runs and the Burn button follows the page.
    EXPECT_TRUE(write->m_bDriveTimerRunning);
    ASSERT_TRUE(PumpUntil([&] { return write->CanStartWrite(); }));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(IDC_DVDMENU_BURN); }));

    // The item dialog is made hidden; the hook switch is on.
    ASSERT_NE(dialog.GetItemDialog(), nullptr);
    EXPECT_FALSE(dialog.GetItemDialog()->IsWindowVisible());
    EXPECT_TRUE(g_bHookEnabled);
    EXPECT_EQ(g_hHookTarget, dialog.GetSafeHwnd());
    EXPECT_EQ(g_hHostTarget.load(), dialog.GetSafeHwnd());
    // -dvdimage without Lumen: the work files go unless kept.
    EXPECT_EQ(g_bDeleteWorkFiles.load(), write->m_nDontDeleteImageFile == 0);
}

TEST_F(MainDialogTest, WithoutATitleOnlyTheMoviePageCanBeReached)
{
    Open();
    CDlgDVDMenu& dialog = *m_dialog;
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_MOVIE);
    EXPECT_EQ(dialog.m_nFurthestPage, DVDMENU_PAGE_MOVIE);
    EXPECT_FALSE(Shown(IDC_DVDMENU_PAGE_START));
    EXPECT_TRUE(Shown(IDC_DVDMENU_PAGE_MOVIE));
    EXPECT_TRUE(Enabled(IDC_DVDMENU_PAGE_MOVIE));
    for (int id : { IDC_DVDMENU_PAGE_STYLE, IDC_DVDMENU_PAGE_EDIT, IDC_DVDMENU_PAGE_WRITE })
        EXPECT_FALSE(Enabled(id)) << id;
    ClickPage(DVDMENU_PAGE_STYLE);
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_MOVIE);
    // The Movie page's controls: the status panel, no canvas, no output tab.
    for (int id : { IDC_DVDMENU_STATUS_BAND, IDC_DVDMENU_MEDIA, IDC_DVDMENU_SIZE_BAR, IDC_DVDMENU_HELP_TEXT })
        EXPECT_TRUE(Shown(id)) << id;
    for (int id : { IDC_DVDMENU_CANVAS, IDC_DVDMENU_OUTPUT_TABS, IDC_DVDMENU_BURN, IDC_DVDMENU_NEW_MENU,
             IDC_DVDMENU_OPEN_PROJECT, IDC_DVDMENU_SAVE_PROJECT })
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_EQ(Text(Item(IDC_DVDMENU_PAGE_TITLE)), Loaded(12551));
    EXPECT_EQ(Text(Item(IDC_DVDMENU_HELP_TEXT)), Loaded(12511));
    EXPECT_FALSE(dialog.GetWritePage()->IsWindowVisible());
    EXPECT_FALSE(dialog.GetWritePage()->m_bDriveTimerRunning);
    EXPECT_FALSE(dialog.m_Doc.IsEditingAllowed());
}

TEST_F(MainDialogTest, WithTitlesThePageButtonsLeadThroughThePages)
{
    Open();
    CDlgDVDMenu& dialog = *m_dialog;
    AddTitles(2);
    dialog.ShowPage(-1, TRUE);
    EXPECT_EQ(dialog.m_nFurthestPage, DVDMENU_PAGE_WRITE);
    ASSERT_TRUE(dialog.m_Doc.IsMenuUsed());
    for (int id = IDC_DVDMENU_PAGE_MOVIE; id <= IDC_DVDMENU_PAGE_WRITE; ++id)
        EXPECT_TRUE(Enabled(id)) << id;

    ClickPage(DVDMENU_PAGE_STYLE);
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_STYLE);
    EXPECT_EQ(dialog.PageButton(DVDMENU_PAGE_STYLE).GetState() & BST_PUSHED, static_cast<UINT>(BST_PUSHED));
    EXPECT_EQ(dialog.PageButton(DVDMENU_PAGE_MOVIE).GetState() & BST_PUSHED, 0u);
    for (int id : { IDC_DVDMENU_CANVAS, IDC_DVDMENU_CANVAS_FRAME, IDC_DVDMENU_STYLE_GALLERY, IDC_DVDMENU_STYLE_TABS })
        EXPECT_TRUE(Shown(id)) << id;
    EXPECT_FALSE(Shown(IDC_DVDMENU_STATUS_BAND));
    EXPECT_TRUE(dialog.m_Doc.GetCanvas()->m_bPageShown);

    ClickPage(DVDMENU_PAGE_EDIT);
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_EDIT);
    EXPECT_TRUE(dialog.m_Doc.IsEditingAllowed());
    EXPECT_FALSE(Shown(IDC_DVDMENU_HELP_TEXT));
    EXPECT_TRUE(Shown(IDC_DVDMENU_CANVAS));

    // The item dialog up: no page button and no Return until it goes.
    CDlgDVDMenuItem& item = *dialog.GetItemDialog();
    item.ShowWindow(SW_SHOW);
    dialog.ApplyPageControls(-1);
    for (int id = IDC_DVDMENU_PAGE_MOVIE; id <= IDC_DVDMENU_PAGE_WRITE; ++id)
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(IDC_DVDMENU_RETURN));
    // Leaving the Edit page hides it.
    dialog.m_nPage = DVDMENU_PAGE_MOVIE;
    dialog.ShowPage(DVDMENU_PAGE_EDIT, TRUE);
    EXPECT_FALSE(item.IsWindowVisible());
    EXPECT_TRUE(Enabled(IDC_DVDMENU_RETURN));
    EXPECT_TRUE(Enabled(IDC_DVDMENU_PAGE_WRITE));

    // The Write page: its drive timer from entering to leaving.
    ClickPage(DVDMENU_PAGE_WRITE);
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_WRITE);
    EXPECT_TRUE(dialog.GetWritePage()->m_bDriveTimerRunning);
    EXPECT_TRUE(Shown(IDC_DVDMENU_OUTPUT_TABS));
    EXPECT_TRUE(Shown(IDC_DVDMENU_BURN));
    // The Option tab would show the Command page: the Write page goes.
    dialog.m_outputTabs.SetCurSel(1);
    NMHDR header { Item(IDC_DVDMENU_OUTPUT_TABS), static_cast<UINT_PTR>(IDC_DVDMENU_OUTPUT_TABS), TCN_SELCHANGE };
    dialog.SendMessage(WM_NOTIFY, IDC_DVDMENU_OUTPUT_TABS, reinterpret_cast<LPARAM>(&header));
    EXPECT_FALSE(dialog.GetWritePage()->IsWindowVisible());
    dialog.m_outputTabs.SetCurSel(0);
    dialog.SendMessage(WM_NOTIFY, IDC_DVDMENU_OUTPUT_TABS, reinterpret_cast<LPARAM>(&header));
    EXPECT_TRUE(dialog.GetWritePage()->IsWindowVisible());
    ClickPage(DVDMENU_PAGE_MOVIE);
    EXPECT_FALSE(dialog.GetWritePage()->m_bDriveTimerRunning);
    EXPECT_FALSE(dialog.GetWritePage()->IsWindowVisible());

    // The Edit page falls back to the Style page while the menu is off.
    dialog.m_Doc.GetModel().m_bEnableMenu = FALSE;
    dialog.m_nPage = DVDMENU_PAGE_EDIT;
    dialog.ShowPage(-1, FALSE);
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_STYLE);
    EXPECT_FALSE(Enabled(IDC_DVDMENU_PAGE_EDIT));
}

TEST_F(MainDialogTest, TimersAndAColourChangeRecreateTheCanvasOrEndTheSync)
{
    Open();
    CDlgDVDMenu& dialog = *m_dialog;
    AddTitles(2);
    dialog.m_nPage = DVDMENU_PAGE_STYLE;
    dialog.ShowPage(-1, TRUE);
    Pump();

    // Timer 3 and a colour change make the canvas's device again.
    TakeDeviceCreationAttempts();
    dialog.SendMessage(WM_TIMER, DVDMENU_TIMER_RECREATE_CANVAS);
    EXPECT_EQ(TakeDeviceCreationAttempts().size(), 1u);
    dialog.SendMessage(WM_SYSCOLORCHANGE);
    EXPECT_EQ(TakeDeviceCreationAttempts().size(), 1u);
    EXPECT_TRUE(Shown(IDC_DVDMENU_CANVAS));
    // The canvas follows 1376's client size when 1376 is drawn.
    Pump();
    RECT client {};
    GetClientRect(Item(IDC_DVDMENU_CANVAS), &client);
    EXPECT_EQ(dialog.m_Doc.GetViewSize().cx, client.right);
    EXPECT_EQ(dialog.m_Doc.GetViewSize().cy, client.bottom);

    // Timer 4 ends the editor sync's hold on frame requests.
    g_bHostSyncPending = TRUE;
    dialog.SendMessage(WM_TIMER, DVDMENU_TIMER_HOST_SYNC);
    EXPECT_FALSE(g_bHostSyncPending);

    // A position that is no page any more goes back to the first page.
    dialog.m_Doc.SetCurrentPage(7, 3);
    dialog.EnsureCurrentPage();
    int title = 0, page = 0;
    ASSERT_TRUE(dialog.m_Doc.GetPageAt(0, &title, &page));
    EXPECT_EQ(dialog.m_Doc.GetCurrentTitle(), title);
    EXPECT_EQ(dialog.m_Doc.GetCurrentPageIndex(), page);
}

TEST_F(MainDialogTest, TheCommandLineSetsTheModes)
{
    Open({ "-path=" + s_environment->Temp().string() + "/early", "-Mode=lumen",
        "-path=\"" + s_environment->Temp().string() + "/late\"", "first.qmp", "second.qmp" });
    CDlgDVDMenu& dialog = *m_dialog;
    EXPECT_TRUE(dialog.m_Doc.IsLumenMode());
    EXPECT_EQ(dialog.m_Doc.GetCurrentTitle(), 0);
    // The project named opens (here it is missing) through the model-loaded
    // sequence, which goes to the Edit page while the menu is in use.
    EXPECT_EQ(dialog.m_nPage, dialog.m_Doc.IsMenuUsed() ? DVDMENU_PAGE_EDIT : DVDMENU_PAGE_STYLE);
    EXPECT_EQ(dialog.m_nFurthestPage, DVDMENU_PAGE_WRITE);
    EXPECT_FALSE(Shown(IDC_DVDMENU_PAGE_MOVIE));
    EXPECT_TRUE(Enabled(IDC_DVDMENU_PAGE_WRITE));
    // Only the -path after Lumen mode names the work folder.
    EXPECT_NE(GetWorkFolder().Find(u"/late/DVD_Temp"), -1);
    EXPECT_EQ(GetWorkFolder().Find(u"/early"), -1);
    EXPECT_EQ(dialog.GetCommandLine().project, u"first.qmp");
    EXPECT_TRUE(g_bDeleteWorkFiles);

    // Without titles Lumen mode still goes everywhere but the Edit page.
    ClickPage(DVDMENU_PAGE_WRITE);
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_WRITE);
    ClickPage(DVDMENU_PAGE_STYLE);
    EXPECT_EQ(dialog.m_nPage, DVDMENU_PAGE_STYLE);
}

TEST_F(MainDialogTest, TextsNameTheBrellinEditionForEdition4)
{
    // The editor's registration of the Brellin edition.
    SetDword(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"Version", 0x00050000);
    SetDword(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"EditionFlags", 0x200000);
    Open();
    CString expected = Loaded(12511);
    ASSERT_NE(expected.Find(u"Kavel"), -1);
    expected.Replace(u"Kavel", u"Brellin");
    EXPECT_EQ(Text(Item(IDC_DVDMENU_HELP_TEXT)), expected);
    DeleteValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"EditionFlags");
}

TEST_F(MainDialogTest, TheSavedPlacementMovesAndMaximises)
{
    // Shorter than a rectangle: ignored.
    SavePlacement(std::vector<BYTE>(15, 1));
    Open();
    RECT shown {};
    m_dialog->GetWindowRect(&shown);
    const RECT unplaced = shown;
    m_dialog.reset();

    // A rectangle alone moves the window, whatever follows it up to 19 bytes.
    std::vector<BYTE> bytes = MakeSavedPlacement(RECT { 40, 30, 40 + 900, 30 + 700 }, 3);
    bytes.resize(19);
    SavePlacement(bytes);
    Open();
    m_dialog->GetWindowRect(&shown);
    EXPECT_EQ(shown, (RECT { 40, 30, 940, 730 }));
    EXPECT_FALSE(IsZoomed(*m_dialog));
    EXPECT_NE(shown, unplaced);
    m_dialog.reset();

    // 20 bytes ending in 3: maximised, the rectangle kept as the normal one.
    SavePlacement(MakeSavedPlacement(RECT { 50, 60, 950, 760 }, 3));
    Open();
    EXPECT_TRUE(IsZoomed(*m_dialog));
    m_dialog->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(SavedPlacement(), MakeSavedPlacement(RECT { 50, 60, 950, 760 }, SW_SHOWMAXIMIZED));
    m_dialog.reset();

    // Off the screen: back on it with its size.
    SavePlacement(MakeSavedPlacement(RECT { 5000, -3000, 5900, -2300 }, 1));
    Open();
    m_dialog->GetWindowRect(&shown);
    EXPECT_EQ(shown.right - shown.left, 900);
    EXPECT_EQ(shown.bottom - shown.top, 700);
    RECT work {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(shown.right, work.right);
    EXPECT_EQ(shown.top, work.top);

    // Closing writes the 20 bytes of where it is.
    m_dialog->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(SavedPlacement(), MakeSavedPlacement(shown, SW_SHOWNORMAL));
}

TEST_F(MainDialogTest, WithoutACanvasTheDialogEndsAndSaysWhyOnStderr)
{
    SetDeviceCreationFailure(E_FAIL);
    testing::internal::CaptureStderr();
    Open();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_dialog->CanvasFailed());
    EXPECT_FALSE(m_dialog->IsWindowVisible());
    EXPECT_NE(errors.find("canvas"), std::string::npos) << errors;
}

} // namespace
