/*
 * Runs the editor's main window: page dialogs, a menu canvas and the common controls, which all
 * work on the one document m_Doc. OnInitDialog builds them in a fixed order and opens the window
 * to host data and page keys only at its end. Afterwards a change of page sets m_nPage and calls
 * ShowPage, which may correct the choice and then brings layout, visibility, texts, colours and
 * timers into line with it. Pages that could not be created stay null, and their users test for
 * that. The destructor takes the pages down before the document loses its pointers back to this
 * dialog.
 */
#include "discwright/app/CDlgDVDMenu.h"

#include "discwright/app/CDiscwrightApp.h"
#include "discwright/app/CDlgDVDMenuCommand.h"
#include "discwright/app/CDlgDVDMenuEditView.h"
#include "discwright/app/CDlgDVDMenuFile.h"
#include "discwright/app/CDlgDVDMenuStart.h"
#include "discwright/app/CDlgDVDMenuStyle.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/common/WindowHelpers.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/CDlgDVDMenuItemBody.h"
#include "discwright/app/item/CDlgDVDMenuItemBodyPicture.h"
#include "discwright/app/item/CDlgDVDMenuItemBodyText.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Threads.h"
#include "platform/shell/DragDrop.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Input.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/Paint.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"
#include "skinlib/KavelEdition.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// OnInitDialog fills in the target window before it raises the enable flag, so a raised flag goes
// with a target that has been set.
std::atomic<BOOL> g_bHookEnabled { FALSE };
HWND g_hHookTarget = nullptr;

namespace {

// ApplySavedPlacement reads and SaveWindowPlacement writes under this section and entry. Changing
// either name makes placements that users have already saved unreachable.
constexpr LPCWSTR kProfiles = u"Profiles";
constexpr LPCWSTR kWindowPlacementEntry = u"WindowDVDMenu";
// Capacities in megabytes. They serve both as the range of the size bar and as the item data of
// the media list.
constexpr int kMediaDvdMB = 4700;
constexpr int kMediaDvdDualLayerMB = 8500;
// Change codes this dialog sends itself.
constexpr int kChangeMenuPage = 6;
// ShowPage broadcasts this code once the item flags are cleared and before it shows or hides the
// pages.
constexpr int kChangePageShown = 21;
// Item flag bits cleared when a page is shown: selected, hot, overlapping.
constexpr DWORD kItemStateFlags = 7;
// The skin colours of the page's texts.
constexpr UINT kSkinFace = 15;
constexpr UINT kSkinText = 7;

// The anchors of the dialog's controls when it is sized.
const DLGITEMANCHOR kAnchors[] = {
    { IDC_DVDMENU_NEW_MENU, 3 },
    { IDC_DVDMENU_OPEN_PROJECT, 3 },
    { IDC_DVDMENU_SAVE_PROJECT, 3 },
    { IDC_DVDMENU_RETURN, 3 },
    { IDC_DVDMENU_MAKE_LABEL, 3 },
    { IDC_DVDMENU_BANNER, 1 },
    { IDC_DVDMENU_PICTURE_AREA, 1 },
    { IDC_DVDMENU_HELP_TEXT, 1 },
    { IDC_DVDMENU_STATUS_BAND, 1 },
    { IDC_DVDMENU_TITLES, 1 },
    { IDC_DVDMENU_DURATION, 3 },
    { IDC_DVDMENU_SIZE_BAR, 1 },
    { IDC_DVDMENU_PERCENT, 48 },
    { IDC_DVDMENU_MEDIA_LABEL, 3 },
    { IDC_DVDMENU_MEDIA, 3 },
    { IDC_DVDMENU_OUTPUT_TABS, 11 },
    { IDC_DVDMENU_STYLE_GALLERY, 13 },
    { IDC_DVDMENU_STYLE_TABS, 13 },
    { IDC_DVDMENU_BURN, 15 },
    { 0, 0 },
};

// Accepts null and objects without a window, so ShowPage can pass every page pointer without
// testing whether that page was created.
void ShowIf(CWnd* window, BOOL show)
{
    if (window != nullptr && window->GetSafeHwnd() != nullptr)
        window->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Adds the global tint to a colour, channel by channel. The clamp must come before the cast to
// BYTE: 219 with a tint of 50 gives 269, which is held at 255 but would wrap to 13 if merely cast.
COLORREF ShiftedColour(BYTE r, BYTE g, BYTE b)
{
    const auto channel = [](int value) { return static_cast<BYTE>(std::clamp(value, 0, 255)); };
    return RGB(channel(r + g_nTintR), channel(g + g_nTintG), channel(b + g_nTintB));
}

} // namespace

// The placement commands share one handler that is told the command.
#define DVDMENU_ON_PLACEMENT(id)                                                      \
    CMessageMapEntry { WM_COMMAND, 0, (id), [](CWnd* w, WPARAM, LPARAM, LRESULT& r) { \
        static_cast<CDlgDVDMenu*>(w)->OnPlacement(id); r = 0; return true; } },

// The page buttons share OnPageButton, which is not told the button and finds it through the
// focus. The placement commands share OnPlacement, which does receive the command id from its
// macro.
BEGIN_MESSAGE_MAP(CDlgDVDMenu, CVekGuiDialog)
    ON_BN_CLICKED(IDC_DVDMENU_PAGE_START, &CDlgDVDMenu::OnPageButton)
    ON_BN_CLICKED(IDC_DVDMENU_PAGE_MOVIE, &CDlgDVDMenu::OnPageButton)
    ON_BN_CLICKED(IDC_DVDMENU_PAGE_STYLE, &CDlgDVDMenu::OnPageButton)
    ON_BN_CLICKED(IDC_DVDMENU_PAGE_EDIT, &CDlgDVDMenu::OnPageButton)
    ON_BN_CLICKED(IDC_DVDMENU_PAGE_WRITE, &CDlgDVDMenu::OnPageButton)
    ON_NOTIFY(TCN_SELCHANGE, IDC_DVDMENU_OUTPUT_TABS, &CDlgDVDMenu::OnOutputTabChange)
    ON_NOTIFY(TCN_SELCHANGE, IDC_DVDMENU_PAGE_TAB, &CDlgDVDMenu::OnPageTabChange)
    ON_MESSAGE(WM_DVDMENU_FILEITEMCMD, &CDlgDVDMenu::OnFileItemCommand)
    ON_MESSAGE(WM_DVDMENU_REFRESH, &CDlgDVDMenu::OnRefreshMessage)
    ON_COMMAND(1502, &CDlgDVDMenu::OnRowSetting)
    ON_COMMAND(1507, &CDlgDVDMenu::OnRowAddFile)
    ON_COMMAND(1512, &CDlgDVDMenu::OnRowAddSequence)
    ON_COMMAND(1489, &CDlgDVDMenu::OnRowDelete)
    ON_COMMAND(1478, &CDlgDVDMenu::OnRowUp)
    ON_COMMAND(1464, &CDlgDVDMenu::OnRowDown)
    ON_COMMAND(ID_HELP, &CDlgDVDMenu::OnHelpCommand)
    ON_WM_CLOSE()
    ON_WM_TIMER()
    ON_WM_SYSCOLORCHANGE()
    ON_WM_DRAWITEM()
    ON_WM_COPYDATA()
    ON_WM_SIZE()
    ON_MESSAGE(WM_DVDMENU_SNAPSHOT, &CDlgDVDMenu::OnUndoSnapshot)
    ON_MESSAGE(WM_DVDMENU_UNDO, &CDlgDVDMenu::OnUndo)
    ON_MESSAGE(WM_DVDMENU_REDO, &CDlgDVDMenu::OnRedo)
    ON_MESSAGE(WM_DVDMENU_RELAYOUT, &CDlgDVDMenu::OnRelayout)
    ON_BN_CLICKED(IDC_DVDMENU_NEW_MENU, &CDlgDVDMenu::OnNewProject)
    ON_BN_CLICKED(IDC_DVDMENU_OPEN_PROJECT, &CDlgDVDMenu::OnOpenProject)
    ON_BN_CLICKED(IDC_DVDMENU_SAVE_PROJECT, &CDlgDVDMenu::OnSaveProject)
    ON_BN_CLICKED(IDC_DVDMENU_MAKE_LABEL, &CDlgDVDMenu::OnMakeLabel)
    ON_WM_DROPFILES()
    ON_MESSAGE(WM_DVDMENU_ADDSOURCES, &CDlgDVDMenu::OnAddSources)
    ON_MESSAGE(WM_DVDMENU_HOSTRECORD, &CDlgDVDMenu::OnHostRecord)
    ON_MESSAGE(WM_DVDMENU_HOSTDATA, &CDlgDVDMenu::OnHostData)
    ON_BN_CLICKED(IDC_DVDMENU_RETURN, &CDlgDVDMenu::OnReturn)
    ON_WM_GETMINMAXINFO()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_NOTIFY(TCN_SELCHANGE, IDC_DVDMENU_STYLE_TABS, &CDlgDVDMenu::OnStyleCategoryChange)
    ON_NOTIFY(NM_CLICK, IDC_DVDMENU_STYLE_GALLERY, &CDlgDVDMenu::OnStyleListClick)
    ON_NOTIFY(LVN_DELETEITEM, IDC_DVDMENU_STYLE_GALLERY, &CDlgDVDMenu::OnStyleItemDeleted)
    ON_CONTROL(CBN_SELCHANGE, IDC_DVDMENU_MEDIA, &CDlgDVDMenu::OnMediaChange)
    ON_WM_SHOWWINDOW()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_SETCURSOR()
    ON_MESSAGE(WM_DVDMENU_ITEMMENU, &CDlgDVDMenu::OnItemMenu)
    ON_MESSAGE(WM_DVDMENU_STATICBUTTON, &CDlgDVDMenu::OnStaticButton)
    ON_MESSAGE(WM_DVDMENU_NEXTPAGE, &CDlgDVDMenu::OnNextPage)
    ON_COMMAND(ID_ITEM_SETTING, &CDlgDVDMenu::OnItemSetting)
    ON_COMMAND(ID_ITEM_REMOVE, &CDlgDVDMenu::OnRemoveItem)
    ON_COMMAND(ID_ITEM_ADD_LABEL, &CDlgDVDMenu::OnAddLabel)
    ON_COMMAND(ID_ITEM_ADD_PICTURE, &CDlgDVDMenu::OnAddPicture)
    DVDMENU_ON_PLACEMENT(ID_ITEM_PLACE_TOP)
    DVDMENU_ON_PLACEMENT(ID_ITEM_PLACE_BOTTOM)
    DVDMENU_ON_PLACEMENT(ID_ITEM_PLACE_LEFT)
    DVDMENU_ON_PLACEMENT(ID_ITEM_PLACE_RIGHT)
    DVDMENU_ON_PLACEMENT(ID_ITEM_PLACE_HCENTRE)
    DVDMENU_ON_PLACEMENT(ID_ITEM_PLACE_VCENTRE)
END_MESSAGE_MAP()

CDlgDVDMenu::CDlgDVDMenu()
    : CVekGuiDialog(IDD_DVD_MENU, nullptr)
{
    // The one handle is used for both the big and the small window icon in OnInitDialog.
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_DISCWRIGHT));
}

// Takes the dialog down in stages: page windows, page objects, the links to host and keyboard
// hook, this window, and last the document's pointers to this object.
CDlgDVDMenu::~CDlgDVDMenu()
{
    // The pages talk to the document and the dialog: they go first, in the
    // reverse order of their making.
    for (CWnd* page : { static_cast<CWnd*>(m_pCommandPage.get()), static_cast<CWnd*>(m_pEditPage.get()),
             static_cast<CWnd*>(m_pItemDialog.get()), static_cast<CWnd*>(m_pStylePage.get()),
             static_cast<CWnd*>(m_pFilePage.get()), static_cast<CWnd*>(m_pStartPage.get()),
             static_cast<CWnd*>(m_pWritePage.get()) })
        if (page != nullptr && page->GetSafeHwnd() != nullptr)
            page->DestroyWindow();
    // The objects are freed only after the loop has destroyed all the page windows. A message sent
    // while one page is being destroyed therefore still finds the other page objects alive.
    m_pCommandPage.reset();
    m_pEditPage.reset();
    m_pItemDialog.reset();
    m_pStylePage.reset();
    m_pFilePage.reset();
    m_pStartPage.reset();
    m_pWritePage.reset();
    if (g_hHostTarget.load() == m_hWnd)
        g_hHostTarget = nullptr;
    FreeQueuedHostData();
    if (g_hHookTarget == m_hWnd)
        g_hHookTarget = nullptr;
    if (m_hWnd != nullptr)
        DestroyWindow();
    // The document outlasts this body, so its pointers to the dialog are cleared here and cannot
    // be followed while the dialog's members are being destroyed.
    m_Doc.SetOwner(nullptr);
    m_Doc.SetEncodeParamEditor(nullptr);
}

// Binds the control members to their windows. It runs from within the base class's OnInitDialog,
// so the members have no window before that call.
void CDlgDVDMenu::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_DVDMENU_STYLE_TABS, m_styleTabs);
    // The button ids must be consecutive and in page order: page 2 has the id
    // IDC_DVDMENU_PAGE_START + 2. OnPageButton relies on the same rule when it subtracts the first
    // id to get the page number.
    for (int page = 0; page < kDvdMenuPageCount; ++page)
        DDX_Control(dx, IDC_DVDMENU_PAGE_START + page, m_pageButtons[page]);
    DDX_Control(dx, IDC_DVDMENU_BURN, m_burn);
    DDX_Control(dx, IDC_DVDMENU_STYLE_GALLERY, m_gallery);
    DDX_Control(dx, IDC_DVDMENU_PERCENT, m_percent);
    DDX_Control(dx, IDC_DVDMENU_OPEN_PROJECT, m_openProject);
    DDX_Control(dx, IDC_DVDMENU_SAVE_PROJECT, m_saveProject);
    DDX_Control(dx, IDC_DVDMENU_NEW_MENU, m_newMenu);
    DDX_Control(dx, IDC_DVDMENU_BANNER, m_banner);
    DDX_Control(dx, IDC_DVDMENU_PAGE_TITLE, m_pageTitle);
    DDX_Control(dx, IDC_DVDMENU_PICTURE_AREA, m_pictureArea);
    DDX_Control(dx, IDC_DVDMENU_HELP_TEXT, m_helpText);
    DDX_Control(dx, IDC_DVDMENU_CANVAS, m_canvasStatic);
    DDX_Control(dx, IDC_DVDMENU_CANVAS_FRAME, m_canvasFrame);
    DDX_Control(dx, IDC_DVDMENU_RETURN, m_return);
    DDX_Control(dx, IDC_DVDMENU_MAKE_LABEL, m_makeLabel);
    DDX_Control(dx, IDC_DVDMENU_STATUS_BAND, m_statusBand);
    DDX_Control(dx, IDC_DVDMENU_SIZE_BAR, m_sizeBar);
    DDX_Control(dx, IDC_DVDMENU_TITLES, m_titlesLabel);
    DDX_Control(dx, IDC_DVDMENU_DURATION, m_durationLabel);
    DDX_Control(dx, IDC_DVDMENU_MEDIA_LABEL, m_mediaLabel);
    DDX_Control(dx, IDC_DVDMENU_OUTPUT_TABS, m_outputTabs);
    DDX_Control(dx, IDC_DVDMENU_MEDIA, m_media);
    DDX_Control(dx, IDC_DVDMENU_MEDIA_PICTURE, m_mediaPicture);
}

// Sets the window up in numbered steps whose order matters. The command line sets the document's
// modes before any page is made, the pages exist before ShowPage arranges them, and the undo
// history is reset after style and project are in place, so the set-up itself cannot be undone.
// When the canvas cannot be made, the method ends the dialog and returns FALSE.
BOOL CDlgDVDMenu::OnInitDialog()
{
    // 1. The set-up takes a while: the wait cursor, and no clicks meanwhile.
    SetCapture(m_hWnd);
    BeginWaitCursor();
    CVekGuiDialog::OnInitDialog();
    // 2. The editor is told that the set-up starts.
    HostPostCommand(TRUE, 0);
    // 3.
    SetColourScheme(0);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // 4. The command line.
    std::vector<CString> arguments;
    // Argument 0 is the program's name and is left out. The test for null is part of the loop
    // condition, so a process without wide arguments gives an empty list.
    for (int i = 1; i < __argc && __wargv != nullptr; ++i)
        arguments.emplace_back(__wargv[i]);
    m_commandLine = ParseMainCommandLine(arguments);
    if (m_commandLine.lumen) {
        m_Doc.SetChapterMenuMode(TRUE);
        // A current title of -1 means that none is chosen, so title 0, page 0 is selected.
        if (m_Doc.GetCurrentTitle() == -1)
            m_Doc.SetCurrentPage(0, 0);
        // Replaces scheme 0, which step 3 set for the ordinary case.
        SetColourScheme(1);
    }
    for (const CString& folder : m_commandLine.workFolders)
        SetWorkFolder(folder, FALSE, FALSE, FALSE);
    if (m_commandLine.imageOnly)
        m_Doc.SetImageOnly(TRUE);

    // 5.
    SetIconOn(m_newMenu, IDI_DVDMENU_NEW_MENU);
    SetIconOn(m_openProject, IDI_DVDMENU_OPEN_PROJECT);
    SetIconOn(m_saveProject, IDI_DVDMENU_SAVE_PROJECT);

    // 6. The Write page: embedded, it reports the capacity of the medium.
    m_pWritePage = std::make_unique<CDVDMenuWritePage>(this);
    // Must be set before Create, because a dialog's initialisation runs inside that call.
    m_pWritePage->m_bEmbedded = TRUE;
    if (!m_pWritePage->Create(IDD_DVD_MENU_WRITE, this))
        m_pWritePage.reset();

    // 7.
    m_outputTabs.InsertItem(0, PageText(IDS_DVDMENU_TAB_OUTPUT));
    // ShowOutputPages depends on this order: tab 0 is the Write page, tab 1 the command page.
    m_outputTabs.InsertItem(1, PageText(IDS_DVDMENU_TAB_OPTION));
    m_outputTabs.SetCurSel(0);

    // 8, 9. The pages at the page rectangle's corner; the item setting
    // dialog in the middle of the screen.
    const CRect pages = LayoutControls();
    // The zero width and height are ignored because of SWP_NOSIZE, so a page keeps the size it was
    // created with.
    const auto atCorner = [&pages](CWnd& page) {
        ::SetWindowPos(page, nullptr, pages.left, pages.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // The page is held in a local pointer until Create has succeeded and only then moved into the
    // member. A failed page is freed here and its member stays null.
    if (auto start = std::make_unique<CDlgDVDMenuStart>(this); start->Create()) {
        atCorner(*start);
        m_pStartPage = std::move(start);
    }
    if (auto filePage = std::make_unique<CDlgDVDMenuFile>(this); filePage->Create(this)) {
        atCorner(*filePage);
        // During this call m_pFilePage is still null, so GetFilePage returns null to anything that
        // asks for the page meanwhile.
        filePage->SyncRows();
        m_pFilePage = std::move(filePage);
    }
    if (auto style = std::make_unique<CDlgDVDMenuStyle>(this); style->Create()) {
        atCorner(*style);
        m_pStylePage = std::move(style);
    }
    // Unlike the other pages this one is stored in its member before Create, so the member already
    // points to it while the dialog initialises. That is why a failure has to reset it explicitly.
    m_pItemDialog = std::make_unique<CDlgDVDMenuItem>(this);
    if (m_pItemDialog->Create(this)) {
        RECT rect {};
        m_pItemDialog->GetWindowRect(&rect);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        ::SetWindowPos(*m_pItemDialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
            (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        m_pItemDialog.reset();
    }
    if (auto edit = std::make_unique<CDlgDVDMenuEditView>(this); edit->Create()) {
        // Narrower than its template, beside the canvas.
        RECT rect {};
        // Multiplying before dividing matters in whole numbers: a width of 460 becomes 460 * 20 /
        // 23 = 400, whereas 20 / 23 taken first would be 0.
        edit->GetWindowRect(&rect);
        ::SetWindowPos(*edit, nullptr, pages.left, pages.top, (rect.right - rect.left) * 20 / 23, rect.bottom - rect.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        m_pEditPage = std::move(edit);
    }
    if (auto command = std::make_unique<CDlgDVDMenuCommand>(this); command->Create()) {
        atCorner(*command);
        m_pCommandPage = std::move(command);
    }
    if (m_pWritePage != nullptr)
        atCorner(*m_pWritePage);

    // 10. The canvas on control 1376; without it there is nothing to edit.
    m_Doc.SetOwner(this);
    // Owner and parameter editor are registered before the canvas is fetched and created;
    // RecreateCanvas likewise sets the owner first.
    m_Doc.SetEncodeParamEditor(this);
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (canvas == nullptr || !canvas->Create(this, m_canvasStatic.GetSafeHwnd())) {
        // Nothing is shown to the user, as the program always did; the reason
        // goes to the terminal that started it.
        std::fprintf(stderr, "Discwright: the menu canvas cannot be made (no drawing device); the program ends\n");
        // InitInstance reads this flag through CanvasFailed after DoModal and turns it into a
        // failing exit code. Capture and wait cursor are given back here because step 19 is not
        // reached on this path.
        m_bCanvasFailed = TRUE;
        ReleaseCapture();
        EndWaitCursor();
        EndDialog(IDCANCEL);
        return FALSE;
    }
    // 11.
    m_canvasStatic.m_nNotifyMessage = WM_DVDMENU_STATICBUTTON;

    // 12. The style categories and the gallery's pictures.
    if (g_DvdMenuStyleManager.m_groups.empty())
        g_DvdMenuStyleManager.ScanStyleFolder();
    // Tab n stands for style group n, so tabs and groups have to stay in the same order.
    for (size_t group = 0; group < g_DvdMenuStyleManager.m_groupNames.size(); ++group)
        m_styleTabs.InsertItem(static_cast<int>(group), g_DvdMenuStyleManager.m_groupNames[group]);
    m_styleTabs.SetCurSel(0);
    m_thumbnails.Create(80, 60, ILC_COLOR24 | ILC_MASK, 0, 1);
    m_gallery.SetImageList(&m_thumbnails, LVSIL_NORMAL);
    FillStyleList();
    // Choosing the first style works on the model. The modified flag is cleared afterwards so that
    // an untouched new project does not count as changed.
    if (m_gallery.GetItemCount() > 0) {
        SelectStyleAt(0);
        m_Doc.GetModel().SetModified(FALSE);
    }

    // 13.
    m_sizeBar.SetRange32(0, kMediaDvdMB);
    m_sizeBar.SetPos(0);
    m_percent.SetBar(m_sizeBar.GetSafeHwnd());
    // Burning stays disabled until ShowPage reaches the Write page and CanStartWrite allows it.
    m_burn.EnableWindow(FALSE);
    // 14.
    UpdatePageButtons();
    UpdateCaption();
    DragAcceptFiles(m_hWnd, TRUE);
    // 15.
    m_media.SetItemData(m_media.AddString(PageText(IDS_DVDMENU_MEDIA_DVD)), kMediaDvdMB);
    // The capacity travels with the list entry as its item data, so no separate table has to be
    // kept in step with the entries.
    m_media.SetItemData(m_media.AddString(PageText(IDS_DVDMENU_MEDIA_DVD_DL)), kMediaDvdDualLayerMB);
    m_media.SetCurSel(0);
    m_sizeBar.SetRange32(0, static_cast<int>(m_media.GetItemData(0)));
    UpdateSizeGauge(FALSE);

    // 16. The start page.
    if (m_commandLine.imageOnly) {
        // Image-only wins when both modes are requested. The furthest page is set by hand in these
        // two modes because ShowPage leaves it alone there; in the ordinary mode ShowPage derives
        // it from the number of titles.
        m_nPage = m_nFurthestPage = DVDMENU_PAGE_WRITE;
    } else if (m_commandLine.lumen) {
        m_nPage = DVDMENU_PAGE_STYLE;
        m_nFurthestPage = DVDMENU_PAGE_WRITE;
    } else {
        m_nPage = DVDMENU_PAGE_MOVIE;
    }
    if (m_commandLine.lumen && m_pStylePage != nullptr) {
        // In this mode the Style page keeps two thirds of its width, for example 400 of 600
        // pixels. Its height and position do not change.
        RECT rect {};
        m_pStylePage->GetWindowRect(&rect);
        ::SetWindowPos(*m_pStylePage, nullptr, 0, 0, (rect.right - rect.left) * 2 / 3, rect.bottom - rect.top,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // 17.
    ShowPage(-1, TRUE);
    // The anchors are recorded after ShowPage has laid the window out, so later sizing starts from
    // that arrangement and not from the raw template.
    m_mover.Record(this, kAnchors);

    // 18.
    if (m_commandLine.resume) {
        // Resuming takes precedence: a project given on the same command line is not opened.
        ResumeFromHost();
    } else if (!m_commandLine.project.IsEmpty()) {
        OpenProject(m_commandLine.project);
        m_Doc.MovePage(0, FALSE, TRUE, FALSE);
    }

    // 19.
    ReleaseCapture();
    EndWaitCursor();
    // Set only now, when pages, canvas and project are in place, so that host data is not directed
    // at a half-built window.
    g_hHostTarget = m_hWnd;
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // 20, 21.
    ResetUndoHistory();
    // The counterpart of the TRUE posted in step 2.
    HostPostCommand(FALSE, 1);
    // 22.
    ApplySavedPlacement();
    // 23.
    UpdateDeleteWorkFilesFlag();
    // 24. The page and undo keys.
    g_hHookTarget = m_hWnd;
    g_bHookEnabled = TRUE;
    // The hook is installed only when the process has none yet. It needs no module handle because
    // it watches just this thread and its procedure lies in the program itself.
    if (g_hKeyHook == nullptr)
        g_hKeyHook = SetWindowsHookExW(WH_KEYBOARD, KeyboardHookProc, nullptr, GetCurrentThreadId());
    return TRUE;
}

// Decides by the first rule that applies: lumen mode deletes, a ticked image-only box keeps, and
// otherwise the Write page's m_nDontDeleteImageFile decides, where 0 means delete. Without a Write
// page, outside lumen mode, the result is FALSE and the files are kept.
void CDlgDVDMenu::UpdateDeleteWorkFilesFlag()
{
    // What the work folder's clean-up deletes.
    if (m_commandLine.lumen)
        g_bDeleteWorkFiles = TRUE;
    else if (m_pWritePage != nullptr && IsDlgButtonChecked(*m_pWritePage, IDC_WRITE_ONLY_IMAGE) == BST_CHECKED)
        g_bDeleteWorkFiles = FALSE;
    else
        g_bDeleteWorkFiles = m_pWritePage != nullptr && m_pWritePage->m_nDontDeleteImageFile == 0;
}

// Puts a 32 by 32 icon on a button. An icon that cannot be loaded leaves the button as it was. The
// handles come from LR_SHARED and so must not be passed to DestroyIcon.
void CDlgDVDMenu::SetIconOn(CButton& button, UINT icon)
{
    // Shared: the buttons keep them for the program's life.
    const auto handle = static_cast<HICON>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(icon), IMAGE_ICON, 32, 32, LR_SHARED));
    if (handle != nullptr)
        button.SetIcon(handle);
}

// Loads a string and, in one edition, replaces each "Kavel" in it by that edition's product name.
// The edition is read from the low four bits, as in CDiscwrightApp::OnHelp.
CString CDlgDVDMenu::PageText(UINT id) const
{
    CString text;
    text.LoadString(id);
    BYTE edition = 0;
    GetKavelEdition(&edition);
    if ((edition & 0x0F) == KAVEL_EDITION_BRELLIN)
        text.Replace(u"Kavel", HostProductName(KAVEL_EDITION_BRELLIN));
    return text;
}

// The caption is the bare title string on purpose of the search in HandToFirstInstance, which
// looks for the first instance with the same string. A project name added here would no longer
// match it.
void CDlgDVDMenu::UpdateCaption()
{
    CString caption;
    caption.LoadString(IDS_DISCWRIGHT_MAIN_TITLE);
    SetWindowText(caption);
}

// Restores the saved window rectangle. If there is no entry, or the decoded record says not to
// move, the window stays where it is and is not maximized either.
void CDlgDVDMenu::ApplySavedPlacement()
{
    BYTE* data = nullptr;
    UINT bytes = 0;
    if (!CAppProfile::Current().GetProfileBinary(kProfiles, kWindowPlacementEntry, &data, &bytes))
        return;
    const CSavedPlacement saved = ReadSavedPlacement(data, bytes);
    // The profile call hands over an array that the caller must delete. The decoded record is a
    // separate object, so the bytes can go before it is used.
    delete[] data;
    if (!saved.move)
        return;
    // A rectangle saved on a screen that is no longer there comes back onto
    // the nearest work area.
    MONITORINFO monitor;
    RECT work {};
    if (GetMonitorInfoW(MonitorFromRect(&saved.rect, MONITOR_DEFAULTTONEAREST), &monitor))
        work = monitor.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT rect = FitRectToWorkArea(saved.rect, work);
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Maximizing comes after the move, so the moved rectangle is what the window returns to when
    // it is restored.
    if (saved.maximize)
        ShowWindow(SW_SHOWMAXIMIZED);
}

// Saves the normal rectangle together with the show state, not the current outline. A maximized
// window thus keeps the size it had before, and ApplySavedPlacement can rebuild both.
void CDlgDVDMenu::SaveWindowPlacement()
{
    WINDOWPLACEMENT placement;
    if (!GetWindowPlacement(m_hWnd, &placement))
        return;
    const std::vector<BYTE> bytes = MakeSavedPlacement(placement.rcNormalPosition, placement.showCmd);
    CAppProfile::Current().WriteProfileBinary(kProfiles, kWindowPlacementEntry, bytes.data(),
        static_cast<UINT>(bytes.size()));
}

// Shows the page in m_nPage, which the caller sets beforehand. previousPage is the page being
// left, or negative when the current one is merely shown again; force hides the canvas windows
// before the layout even if the aspect is unchanged. The page may still be corrected at the top,
// so code further down must read m_nPage again and not rely on what the caller asked for.
void CDlgDVDMenu::ShowPage(int previousPage, BOOL force)
{
    // 1, 2.
    if (!m_Doc.IsLumenMode() && !m_Doc.IsImageOnly()) {
        // Without titles only the Movie page makes sense: if the last title goes while the Edit
        // page is open, the window returns to Movie. One title is enough to open the way up to the
        // Write page.
        if (m_Doc.GetModel().GetTitleCount() == 0)
            m_nPage = m_nFurthestPage = DVDMENU_PAGE_MOVIE;
        else
            m_nFurthestPage = DVDMENU_PAGE_WRITE;
    }
    // The Edit page needs a menu to edit, so without one the Style page takes its place. Since the
    // page has changed, the layout is forced.
    if (m_nPage == DVDMENU_PAGE_EDIT && !m_Doc.IsMenuUsed()) {
        m_nPage = DVDMENU_PAGE_STYLE;
        force = TRUE;
    }
    // 3.
    if (previousPage < 0)
        previousPage = m_nPage;
    // 4. The page's own button is shown pressed.
    for (int page = 0; page < kDvdMenuPageCount; ++page) {
        CBmpButton& button = m_pageButtons[page];
        const BOOL pressed = page == m_nPage;
        // Both sides are reduced to true or false before the comparison, because GetState returns
        // a bit mask. Buttons already in the right state are skipped and not painted again.
        if (((button.GetState() & BST_PUSHED) != 0) == (pressed != FALSE))
            continue;
        button.SetState(pressed);
        button.UpdateWindow();
    }
    // 5.
    if (m_nPage == DVDMENU_PAGE_EDIT) {
        NotifyChange(kChangeMenuPage, 0, this);
        // Enabling is separate from showing. Step 9 shows the edit page, but it only ever hides
        // the item dialog, namely on the other pages.
        if (m_pItemDialog != nullptr)
            m_pItemDialog->EnableWindow(TRUE);
        if (m_pEditPage != nullptr)
            m_pEditPage->EnableWindow(TRUE);
    }
    // 6.
    if (force || m_Doc.Is16x9() != m_nLastCanvasAspect) {
        // The canvas and its frame are hidden before LayoutPages runs, so no intermediate size is
        // seen on the screen.
        m_canvasFrame.ShowWindow(SW_HIDE);
        m_canvasStatic.ShowWindow(SW_HIDE);
        m_nLastCanvasAspect = m_Doc.Is16x9();
    }
    LayoutPages();
    // 7, 8.
    m_Doc.SetEditingAllowed(m_nPage == DVDMENU_PAGE_EDIT);
    // The value 7 is 1 + 2 + 4, the three state bits. They are cleared before the broadcast below,
    // so its receivers find no item selected or hot.
    m_Doc.ClearItemFlags(kItemStateFlags, -1);
    NotifyChange(kChangePageShown, 0, this);
    // 9. The pages of this page.
    ShowOutputPages();
    ShowIf(m_pStartPage.get(), m_nPage == DVDMENU_PAGE_START);
    ShowIf(m_pFilePage.get(), m_nPage == DVDMENU_PAGE_MOVIE);
    ShowIf(m_pStylePage.get(), m_nPage == DVDMENU_PAGE_STYLE);
    ShowIf(m_pEditPage.get(), m_nPage == DVDMENU_PAGE_EDIT);
    if (m_nPage != DVDMENU_PAGE_EDIT)
        ShowIf(m_pItemDialog.get(), FALSE);
    // 10. The page's help text and title.
    const CString help = PageText(IDS_DVDMENU_HELP_FIRST + static_cast<UINT>(m_nPage));
    // The string ids are counted from the first one, so titles and help texts must be stored in
    // page order.
    m_pageTitle.SetWindowText(PageText(IDS_DVDMENU_TITLE_FIRST + static_cast<UINT>(m_nPage)));
    CString shown;
    m_helpText.GetWindowText(shown);
    // Comparing first avoids a repaint when the same page is shown again with the same text.
    if (shown != help) {
        m_pictureArea.Invalidate();
        m_pictureArea.UpdateWindow();
        m_helpText.SetWindowText(help);
    }
    // 11.
    ApplyPageControls(-1);
    if (m_nPage == DVDMENU_PAGE_STYLE || m_nPage == DVDMENU_PAGE_EDIT)
        RefreshCanvas();
    // 12, 13.
    ApplyPageColours();
    UpdatePageButtons();
    if (m_nPage == DVDMENU_PAGE_MOVIE || m_nPage == DVDMENU_PAGE_WRITE)
        UpdateSizeGauge(FALSE);
    // 14. The Write page looks at the drives only while it can be seen.
    if (m_pWritePage != nullptr && m_pWritePage->GetSafeHwnd() != nullptr) {
        // Polling is switched only on entering or leaving the Write page. A call with a negative
        // previousPage counts as neither, because previousPage has been set to m_nPage by then.
        if (previousPage == DVDMENU_PAGE_WRITE && m_nPage != DVDMENU_PAGE_WRITE)
            m_pWritePage->SetDrivePolling(FALSE, FALSE);
        if (m_nPage == DVDMENU_PAGE_WRITE && previousPage != DVDMENU_PAGE_WRITE)
            m_pWritePage->SetDrivePolling(TRUE, FALSE);
    }
    // Whether writing can start may change while the page is open, so the timer asks again every
    // 300 ms through OnTimer. Leaving the page stops it.
    if (m_nPage == DVDMENU_PAGE_WRITE) {
        m_burn.EnableWindow(m_pWritePage != nullptr && m_pWritePage->CanStartWrite());
        SetTimer(DVDMENU_TIMER_BURN_STATE, 300);
    } else {
        KillTimer(DVDMENU_TIMER_BURN_STATE);
    }
}

// Shows at most one of the two output pages. Away from the Write page both are hidden, and with no
// tab selected neither is shown.
void CDlgDVDMenu::ShowOutputPages()
{
    const BOOL output = m_nPage == DVDMENU_PAGE_WRITE;
    const int tab = m_outputTabs.GetCurSel();
    ShowIf(m_pWritePage.get(), output && tab == 0);
    ShowIf(m_pCommandPage.get(), output && tab == 1);
}

// Lumen mode uses a fixed grey shifted by the tint and leaves the text colour untouched; otherwise
// both colours come from the skin. With no tint the grey stays 0xDB, 0xD9, 0xDA.
void CDlgDVDMenu::ApplyPageColours()
{
    if (m_Doc.IsLumenMode()) {
        m_helpText.SetBackColor(ShiftedColour(0xDB, 0xD9, 0xDA));
    } else {
        m_helpText.SetBackColor(GetSkinColor(kSkinFace));
        m_helpText.SetTextColor(GetSkinColor(kSkinText));
    }
    for (CVekGuiColorStaticCtrl* label : { &m_titlesLabel, &m_durationLabel, &m_mediaLabel })
        label->SetBackColor(GetSkinColor(kSkinFace));
}

// Gathers the state that the rules depend on, lets EvaluatePageControls work out the result and
// applies it. A negative argument means that the item dialog's visibility is looked up here; a
// caller can pass 0 or 1 to state it instead.
void CDlgDVDMenu::ApplyPageControls(int itemDialogVisible)
{
    if (itemDialogVisible < 0)
        itemDialogVisible = IsItemPanelVisible() ? 1 : 0;
    CPageControlInput input;
    input.page = m_nPage;
    input.furthestPage = m_nFurthestPage;
    input.lumen = m_Doc.IsLumenMode();
    input.itemDialogVisible = itemDialogVisible != 0;
    input.menuUsed = m_Doc.IsMenuUsed();
    input.busy = m_bBusy != 0;
    for (const CPageControlState& state : EvaluatePageControls(input)) {
        const HWND control = ::GetDlgItem(m_hWnd, state.id);
        if (control == nullptr)
            continue;
        // A negative value means that this property is left as it is, so a rule can change
        // visibility without touching the enabled state, and the other way round.
        if (state.show >= 0)
            ::ShowWindow(control, state.show ? SW_SHOW : SW_HIDE);
        if (state.enable >= 0)
            ::EnableWindow(control, state.enable);
    }
}

// Makes sure that the document stands on a page that exists. GetPageAt must come first in the
// test, as it fills in the title and page that FindPageIndex then looks up.
void CDlgDVDMenu::EnsureCurrentPage()
{
    int title = 0;
    int page = 0;
    if (m_Doc.GetPageAt(-1, &title, &page) && m_Doc.FindPageIndex(title, page) >= 0)
        return;
    m_Doc.MovePage(0, FALSE, TRUE, FALSE);
    // The items now on show belong to another page, so their images must be made anew.
    m_Doc.InvalidateItemImages();
}

// Works out the page from the focused button: the id IDC_DVDMENU_PAGE_START + 3 gives page 3. No
// focus gives -1, and a focus outside the page buttons falls out of the range; both are ignored,
// as is the page already shown.
void CDlgDVDMenu::OnPageButton()
{
    const HWND focus = GetFocus();
    const int page = focus != nullptr ? ::GetDlgCtrlID(focus) - IDC_DVDMENU_PAGE_START : -1;
    if (page < 0 || page >= kDvdMenuPageCount || page == m_nPage)
        return;
    // The old page is remembered before m_nPage changes, because ShowPage needs it to stop or
    // start the drive polling.
    const int previous = m_nPage;
    m_nPage = page;
    if (m_Doc.IsLumenMode()) {
        if (page == DVDMENU_PAGE_STYLE && m_nFurthestPage == DVDMENU_PAGE_STYLE)
            m_nFurthestPage = DVDMENU_PAGE_WRITE;
    } else if (page > m_nFurthestPage) {
        m_nFurthestPage = page;
    }
    ShowPage(previous, TRUE);
}

void CDlgDVDMenu::OnOutputTabChange(NMHDR*, LRESULT* result)
{
    ShowOutputPages();
    *result = 0;
}

void CDlgDVDMenu::OnPageTabChange(NMHDR*, LRESULT* result)
{
    ShowPage(-1, TRUE);
    *result = 0;
}

// Null when the page was not created, so callers must test the result.
CDlgDVDMenuFile* CDlgDVDMenu::GetFilePage() const { return dynamic_cast<CDlgDVDMenuFile*>(m_pFilePage.get()); }

// Returns 0 when there is no file page and 1 otherwise. The 1 says nothing about whether the row
// command had an effect.
LRESULT CDlgDVDMenu::OnFileItemCommand(WPARAM command, LPARAM row)
{
    if (m_pFilePage == nullptr)
        return 0;
    if (CDlgDVDMenuFile* page = GetFilePage())
        page->OnRowCommand(static_cast<int>(command), static_cast<int>(row));
    return 1;
}

void CDlgDVDMenu::RelayRowCommand(int command)
{
    // Change 31 goes only to the Style and Movie pages; the row whose
    // button holds the focus clicks it.
    for (CWnd* page : { static_cast<CWnd*>(m_pStylePage.get()), static_cast<CWnd*>(m_pFilePage.get()) })
        if (auto* target = dynamic_cast<IDvdMenuChangeTarget*>(page))
            target->OnNotifyChange(DVDMENU_CHANGE_ROW_COMMAND, command);
}

LRESULT CDlgDVDMenu::OnRefreshMessage(WPARAM, LPARAM)
{
    RefreshCanvas();
    return 1;
}

// Reloads the textures and has the canvas redrawn on the two pages that show it. The calls also
// keep the resume data current, so this method does more than paint.
void CDlgDVDMenu::RefreshCanvas()
{
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (canvas == nullptr)
        return;
    canvas->ReloadPageTextures(FALSE);
    if (m_nPage == DVDMENU_PAGE_STYLE || m_nPage == DVDMENU_PAGE_EDIT) {
        const CDvdMenuModel& model = m_Doc.GetModel();
        // The page is shown when the menu is in use, and also when it is enabled but there are no
        // titles yet, so that a style can be seen before the first film is added.
        canvas->m_bPageShown = model.IsMenuUsed() || (model.m_bEnableMenu && model.GetTitleCount() == 0);
        m_canvasStatic.Invalidate(FALSE);
    }
    if (m_bResumeDirty) {
        UpdateSizeGauge(FALSE);
        // The old snapshot is freed before the model is saved into the same blob again.
        m_ResumeBlob.Free();
        m_Doc.GetModel().SaveToBlob(&m_ResumeBlob, TRUE);
    }
}

// Passes the static's client size on to the document. If that fails, the canvas is recreated 500
// ms later and not in the middle of sizing. Setting the timer again restarts it, so a run of
// failures in quick succession ends in one recreation.
void CDlgDVDMenu::ResizeCanvas()
{
    RECT client {};
    m_canvasStatic.GetClientRect(&client);
    if (!m_Doc.SetViewSize(client.right - client.left, client.bottom - client.top))
        SetTimer(DVDMENU_TIMER_RECREATE_CANVAS, 500);
}

// Makes the canvas again on the same control, loads the textures into it and shows the current
// page anew. The final redraw covers the child windows and is carried out before the method
// returns.
void CDlgDVDMenu::RecreateCanvas()
{
    m_Doc.SetOwner(this);
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (canvas == nullptr)
        return;
    canvas->Create(this, m_canvasStatic.GetSafeHwnd());
    canvas->ReloadPageTextures(FALSE);
    ShowPage(-1, TRUE);
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CDlgDVDMenu::OnSysColorChange()
{
    CVekGuiDialog::OnSysColorChange();
    RecreateCanvas();
}

// The burn-state timer repeats until ShowPage stops it, and it returns without the default
// handling. The tooltip, canvas and host-sync timers fire once and are stopped here; the one for
// forwarded command lines is not stopped in this method.
void CDlgDVDMenu::OnTimer(UINT_PTR id)
{
    switch (id) {
    case DVDMENU_TIMER_BURN_STATE:
        m_burn.EnableWindow(m_pWritePage != nullptr && m_pWritePage->CanStartWrite());
        return;
    case DVDMENU_TIMER_TOOLTIPS:
        KillTimer(id);
        CreateToolTips();
        break;
    case DVDMENU_TIMER_RECREATE_CANVAS:
        // Stopped before the work and not after it, so that a new request made while the canvas is
        // being recreated is kept.
        KillTimer(id);
        RecreateCanvas();
        break;
    case DVDMENU_TIMER_FORWARDED:
        RunForwardedCommandLines();
        break;
    case DVDMENU_TIMER_HOST_SYNC:
        KillTimer(id);
        g_bHostSyncPending = FALSE;
        break;
    default:
        break;
    }
    Default();
}

// The placement is saved first, while the window still exists, because the default handling may
// close it.
void CDlgDVDMenu::OnClose()
{
    SaveWindowPlacement();
    Default();
}

// Does nothing when the application object is of another class; the choice of the help file lies
// in CDiscwrightApp::OnHelp.
void CDlgDVDMenu::OnHelpCommand()
{
    if (auto* app = dynamic_cast<CDiscwrightApp*>(AfxGetApp()))
        app->OnHelp();
}

// The broadcast.

void CDlgDVDMenu::ItemPanelNotifyChange(int change, LPARAM parameter)
{
    // The canvas tells the picture page alone of its drags and selections;
    // the rest of the item dialog hears of them through the broadcast.
    if (m_pItemDialog == nullptr || m_pItemDialog->GetBody() == nullptr)
        return;
    // The picture page may exist as an object before it has a window, so both are tested before it
    // is told of the change.
    if (CDlgDVDMenuItemBodyPicture* page = m_pItemDialog->GetBody()->GetPicturePage())
        if (page->GetSafeHwnd() != nullptr)
            page->OnNotifyChange(change, parameter);
}

// Has the text page read its item again. If the dialog, its body, the page or the page's window is
// missing, nothing happens.
void CDlgDVDMenu::LoadTextBodyFromItem()
{
    if (m_pItemDialog == nullptr || m_pItemDialog->GetBody() == nullptr)
        return;
    if (CDlgDVDMenuItemBodyText* page = m_pItemDialog->GetBody()->GetTextPage())
        if (page->GetSafeHwnd() != nullptr)
            page->LoadFromItem();
}

// A dialog that was never created counts as not visible, so ApplyPageControls can ask at any time.
BOOL CDlgDVDMenu::IsItemPanelVisible() const
{
    return m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr && m_pItemDialog->IsWindowVisible();
}

void CDlgDVDMenu::RaiseItemDialogPages(BOOL)
{
    if (m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr)
        m_pItemDialog->RaisePages();
}

// The document reaches this through the editor pointer set in step 10. The dialog only passes the
// request on and returns the editor's result unchanged.
BOOL CDlgDVDMenu::EditEncodeParameters(IPinoDocModel* source, HWND parent)
{
    return m_encodeEditor.EditEncodeParameters(source, parent);
}
