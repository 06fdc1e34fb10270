#pragma once
// Discwright's main window (template 329): the page buttons along the top
// lead through the Start, Movie, Style, Edit and Write pages; the menu
// editor document, the editor link and the label link live here, the page
// dialogs are its children, and the canvas draws the current menu page on
// control 1376. The engines reach it through the owner interfaces of
// discwright/common; the pages through their owner interfaces.
//
// User-interface thread only; workers reach it by posted messages.

#include "discwright/app/BmpButton.h"
#include "discwright/app/CSizeBarLabel.h"
#include "discwright/app/DlgDVDMenuRules.h"
#include "discwright/app/IDvdMenuItemPageOwner.h"
#include "discwright/common/CMoveDlgItem.h"
#include "discwright/common/CStaticButton.h"
#include "discwright/common/CToolTipCtrlEx.h"
#include "discwright/common/DvdMenuChanges.h"
#include "discwright/common/DvdBuildHost.h"
#include "discwright/common/IDvdEncodeParamEditor.h"
#include "discwright/common/IDvdMenuCanvasOwner.h"
#include "discwright/common/IDvdWritePageOwner.h"
#include "discwright/app/encode/CDvdEncodeParamEditor.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/HostContent.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CLabelPrintLink.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/CRect.h"
#include "platform/shell/DragDrop.h"
#include "platform/ui/CDC.h"
#include "platform/ui/CImageList.h"
#include "platform/ui/CStatic.h"
#include "platform/ui/Hooks.h"

#include <memory>
#include <vector>

class CDlgDVDMenuFile;
class CDlgDVDMenuItem;
class CDvdMenuTitleInfo;
class CDVDMenuWritePage;
class CDvdMenuStyle;
class CWinThread;

constexpr UINT IDD_DVD_MENU = 329;
constexpr UINT IDI_DISCWRIGHT = 128;
constexpr UINT IDI_DVDMENU_OPEN_PROJECT = 165;
constexpr UINT IDI_DVDMENU_SAVE_PROJECT = 166;
constexpr UINT IDI_DVDMENU_NEW_MENU = 343;

constexpr UINT IDS_DVDMENU_HELP_FIRST = 12510;
constexpr UINT IDS_DVDMENU_TITLE_FIRST = 12550;
constexpr UINT IDS_DVDMENU_MEDIA_DVD = 12520;
constexpr UINT IDS_DVDMENU_MEDIA_DVD_DL = 12521;
constexpr UINT IDS_DVDMENU_TAB_OUTPUT = 12556;
constexpr UINT IDS_DVDMENU_TAB_OPTION = 12557;

// The dialog's timers.
constexpr UINT_PTR DVDMENU_TIMER_BURN_STATE = 0;
constexpr UINT_PTR DVDMENU_TIMER_TOOLTIPS = 1;
constexpr UINT_PTR DVDMENU_TIMER_RECREATE_CANVAS = 3;
constexpr UINT_PTR DVDMENU_TIMER_HOST_SYNC = 4;
// Held forwarded command lines are tried again at this period.
constexpr UINT_PTR DVDMENU_TIMER_FORWARDED = 5;
constexpr UINT kForwardedPeriod = 200;
// A forwarded command line the dialog is free for runs this soon after it came.
constexpr UINT kForwardedSoon = 10;

// The targets of the change broadcast, in the order they hear of a change.
constexpr UINT DVDMENU_TARGET_MAIN = 0x01;
constexpr UINT DVDMENU_TARGET_STYLE = 0x02;
constexpr UINT DVDMENU_TARGET_MOVIE = 0x04;
constexpr UINT DVDMENU_TARGET_ITEM = 0x08;
constexpr UINT DVDMENU_TARGET_EDIT = 0x10;
constexpr UINT DVDMENU_TARGET_COMMAND = 0x20;
constexpr UINT DVDMENU_TARGET_DOCUMENT = 0x40;
constexpr UINT DVDMENU_TARGET_ALL = 0x7F;

// The Write page's drive timer, started while page 4 shows.
constexpr UINT_PTR kWritePageDriveTimer = 450;
constexpr UINT kWritePageDriveTimerPeriod = 3000;

// The keyboard hook of the main dialog: its destructor switches the hook's
// translation off and takes the hook away.
class CKeyHook {
public:
    CKeyHook() = default;
    ~CKeyHook();
    CKeyHook(const CKeyHook&) = delete;
    CKeyHook& operator=(const CKeyHook&) = delete;
};
// The window the keyboard hook posts its page and undo keys to.
extern HWND g_hHookTarget;
// The hook of the user-interface thread; null while none is installed.
extern HHOOK g_hKeyHook;
// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Z and Ctrl+Y become the main dialog's
// page and undo messages.
LRESULT KeyboardHookProc(int code, WPARAM key, LPARAM flags);

// The item context menu and its commands.
constexpr UINT IDR_DVDMENU_ITEM = 479;
constexpr UINT ID_ITEM_REMOVE = 33134;
constexpr UINT ID_ITEM_ADD_LABEL = 33135;
constexpr UINT ID_ITEM_ADD_PICTURE = 33136;
constexpr UINT ID_ITEM_SETTING = 33137;
constexpr UINT ID_ITEM_PLACE_TOP = 33138;
constexpr UINT ID_ITEM_PLACE_BOTTOM = 33139;
constexpr UINT ID_ITEM_PLACE_LEFT = 33140;
constexpr UINT ID_ITEM_PLACE_RIGHT = 33141;
constexpr UINT ID_ITEM_PLACE_HCENTRE = 33142;
constexpr UINT ID_ITEM_PLACE_VCENTRE = 33143;

class CDlgDVDMenu : public CVekGuiDialog,
                    public IDvdMenuCanvasOwner,
                    public IDvdWritePageOwner,
                    public IDvdBuildHost,
                    public IDvdEncodeParamEditor,
                    public IDvdMenuItemDialogOwner,
                    public IDvdMenuItemPageOwner {
public:
    CDlgDVDMenu();
    ~CDlgDVDMenu() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void ShowPage(int previousPage, BOOL force);
    // itemDialogVisible < 0: the item setting dialog is asked.
    void ApplyPageControls(int itemDialogVisible);
    void EnsureCurrentPage();
    void SaveWindowPlacement();
    void ResizeCanvas() override;
    void RecreateCanvas();
    void RefreshCanvas();

    // The broadcast to this dialog, its pages and the document; the sender
    // (null: none) is not told again.
    void NotifyChange(int code, int param, CWnd* sender) override;
    void OnNotifyChange(int code, LPARAM param);

    // Handlers.
    void OnPageButton();
    void OnOutputTabChange(NMHDR* header, LRESULT* result);
    void OnPageTabChange(NMHDR* header, LRESULT* result);
    LRESULT OnFileItemCommand(WPARAM command, LPARAM row);
    LRESULT OnRefreshMessage(WPARAM, LPARAM);
    void RelayRowCommand(int command);
    void OnClose();
    void OnTimer(UINT_PTR id);
    void OnSize(UINT type, int cx, int cy);
    void OnSysColorChange();
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    void OnHelpCommand();
    void OnRowSetting() { RelayRowCommand(1502); }
    void OnRowAddFile() { RelayRowCommand(1507); }
    void OnRowAddSequence() { RelayRowCommand(1512); }
    void OnRowDelete() { RelayRowCommand(1489); }
    void OnRowUp() { RelayRowCommand(1478); }
    void OnRowDown() { RelayRowCommand(1464); }
    // The Burn button is IDOK: it never ends the dialog; it burns, when
    // the focus is on it (DlgDVDMenuBurn.cpp).
    void OnOK() override { OnBurn(); }
    void OnBurn();
    DECLARE_MESSAGE_MAP()

    // What later parts of the dialog fill in; nothing happens yet.
    void UpdateCaption();

    // The editor link (DlgDVDMenuHost.cpp). Each handler owns and frees
    // its record.
    LRESULT OnHostRecord(WPARAM, LPARAM record);
    LRESULT OnHostData(WPARAM frame, LPARAM record);
    // The state the editor keeps taken into the model; an empty project
    // when there is none.
    void ResumeFromHost();
    void OnReturn();
    void OnCancel() override;

    // The status panel, the style gallery and the tooltips
    // (DlgDVDMenuStatus.cpp).
    // The Edit and Burn buttons and the gallery as the menu and the titles
    // allow, while the Style button is enabled.
    void UpdatePageButtons();
    // The size bar follows the estimate always; on the Movie and Write
    // pages, or with fitBitrate, the bitrate is first fitted to the medium
    // and the three labels are rewritten.
    void UpdateSizeGauge(BOOL fitBitrate);
    // The medium closest to the Write page's capacity report.
    void SelectMediaForSize(int capacityMB);
    void OnMediaChange();
    // "4.7 GB", "0.5 KB", "499 byte" (one decimal from KB on); "0" below
    // zero.
    static void FormatByteSize(CString& out, LONGLONG bytes);
    // The gallery's styles: the selected category's, each as a copy the
    // gallery owns (freed in OnStyleItemDeleted).
    void FillStyleList();
    void AddStyleToList(const CDvdMenuStyle& style);
    // A copy of the gallery item's style becomes the project's; nothing for
    // item < 0.
    void SelectStyleAt(int item);
    // Takes ownership of style.
    void ApplyStyle(CDvdMenuStyle* style);
    void OnStyleCategoryChange(NMHDR* header, LRESULT* result);
    void OnStyleListClick(NMHDR* header, LRESULT* result);
    void OnStyleItemDeleted(NMHDR* header, LRESULT* result);
    void OnShowWindow(BOOL show, UINT status);
    void CreateToolTips();
    // The gallery's keys of the dialog's message filter: the wheel over the
    // category tab scrolls the gallery sideways (FALSE: the message goes on),
    // Enter and Space in the gallery apply its selection (TRUE: handled).
    BOOL HandleGalleryKeys(MSG* msg);

    // Layout and painting (DlgDVDMenuLayout.cpp).
    // Places the controls at set-up; returns the page rectangle, at whose
    // top-left corner the pages are made.
    CRect LayoutControls();
    // After every size change and page switch.
    void LayoutPages();
    // Letterboxes the rectangle to the menu's aspect on this screen.
    void FitRectToAspect(RECT* rect);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

    // Change notification and undo (DlgDVDMenuNotify.cpp).
    LRESULT OnUndoSnapshot(WPARAM action, LPARAM);
    LRESULT OnUndo(WPARAM, LPARAM);
    LRESULT OnRedo(WPARAM, LPARAM);
    LRESULT OnRelayout(WPARAM, LPARAM);
    // The history emptied, then one snapshot of the model (action 0).
    void ResetUndoHistory();
    // The model restored from the snapshot and merged with the editor's
    // current contents; an empty model when that fails. The merge's result.
    BOOL ResyncModel(CBlobStream* snapshot, int resume = 0, int* changed = nullptr);
    // A file path or an editor content record as a new title; null when
    // none was made. Throws CPinoException 11521 at 99 titles, and what
    // the document throws for the source.
    CDvdMenuTitleInfo* AddSourceAsTitle(const CString& source);

    // The project file commands (DlgDVDMenuProject.cpp). Each is refused
    // while the Burn sequence runs: the build renders from the model.
    void NewProject();
    // An empty path asks with the Open dialog. Always TRUE.
    BOOL OpenProject(const CString& path);
    BOOL SaveProjectAs();
    void OnDropFiles(HDROP drop);
    // WM_DVDMENU_ADDSOURCES: each source of the list as a title, in order.
    LRESULT OnAddSources(WPARAM tag, LPARAM list);
    // TRUE when the dialog may close (the state handed to the editor first
    // when the user asked for it).
    BOOL QueryClose();
    void UpdateWindowTitle();
    void OnNewProject();
    void OnOpenProject();
    void OnSaveProject();
    // Ctrl+N, Ctrl+O and Ctrl+S run the three hidden file buttons' commands;
    // TRUE when the message was one of them.
    BOOL TranslateProjectKeys(MSG* msg);
    // The Burn sequence is building or writing a disc from the model.
    BOOL IsBurnSequenceRunning() const;

    // Disc creation and writing (DlgDVDMenuDisc.cpp).
    // Builds the image unless it stands, then writes it (a test write
    // first when asked); a disc too small gets one rebuild at a lower
    // bitrate. Reports its own failures.
    void MakeDisc();
    // TRUE when an image exists afterwards; a failed or cancelled build
    // leaves no VIDEO_TS or AUDIO_TS behind.
    BOOL CreateDiscImage();
    // TRUE when the write succeeded. FALSE with result 3 and sizeRetry set
    // may deliver the two sizes instead of a message.
    BOOL BurnVideoTsFolder(CDVDMenuWritePage* page, BOOL sizeRetry, DWORD* neededSize, BOOL testWrite,
        DWORD* freeSize);
    BOOL ScaleEncodeBitrate(LONGLONG needed, LONGLONG available);
    void OnMakeLabel();
    // The work-folder clean-up's flag from the command line and the Write
    // page's boxes.
    void UpdateDeleteWorkFilesFlag();

    // Canvas interaction and keys (DlgDVDMenuCanvas.cpp). The mouse
    // handlers read the pointer with GetCursorPos.
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    // The pointer moved by the change of the cursor's hot spot.
    void ApplySnapOffset(POINT offset);
    LRESULT OnItemMenu(WPARAM fromEditPage, LPARAM);
    void OnItemSetting();
    void OnRemoveItem();
    void OnAddLabel();
    void OnAddPicture();
    void OnPlacement(UINT id);
    LRESULT OnStaticButton(WPARAM, LPARAM);
    LRESULT OnNextPage(WPARAM direction, LPARAM);
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL TranslateKeys(MSG* msg);


    // IDvdMenuCanvasOwner.
    void NotifyChange(int change, LPARAM parameter) override;
    // The canvas's own calls to the Style and Command pages.
    void StyleNotifyChange(int change, LPARAM parameter) override;
    void ItemPanelNotifyChange(int change, LPARAM parameter) override;
    void CommandNotifyChange(int change, LPARAM parameter) override;
    void EditViewNotifyChange(int change, LPARAM parameter) override;
    void LoadTextBodyFromItem() override;
    void SetCurrentItemIndex(int index) override { m_nItemDialogItem = index; }
    BOOL IsItemPanelVisible() const override;
    HWND GetDialogWindow() const override { return m_hWnd; }
    // IDvdWritePageOwner.
    BOOL IsLumenMode() const override { return m_Doc.IsLumenMode(); }
    BOOL IsImageMode() const override { return m_Doc.IsImageOnly(); }
    BOOL IsSourceInFolder(const CString& folder) const override { return m_Doc.IsSourceInFolder(folder); }
    // IDvdBuildHost.
    CWnd* GetBuildOwner() override { return this; }
    void AnnounceBuildWindow(HWND) override { }
    // With 1, before the editor's exports: asks for them (the canvas's
    // device released meanwhile), TRUE when there are any. With 0, once
    // they are done: writes each export's one-movie project beside it.
    BOOL WriteMovieProjectFile(BOOL beforeExport) override;
    BOOL ProjectFilesFailed() override { return m_bProjectFilesFailed; }
    // IDvdEncodeParamEditor.
    BOOL EditEncodeParameters(IPinoDocModel* source, HWND parent) override;
    // IDvdMenuItemDialogOwner and IDvdMenuItemPageOwner.
    CDvdMenuDocument* GetMenuDocument() override { return &m_Doc; }
    void NotifyChange(int change, LPARAM parameter, CWnd* sender) override;
    void PostRefresh() override { PostMessage(WM_DVDMENU_REFRESH); }
    void RaiseItemDialogPages(BOOL all) override;

    // Set when the canvas could not be made: the dialog ended at once.
    BOOL CanvasFailed() const { return m_bCanvasFailed; }
    CDlgDVDMenuItem* GetItemDialog() { return m_pItemDialog.get(); }
    // The Movie page; null when there is none (or a stand-in holds its place).
    CDlgDVDMenuFile* GetFilePage() const;
    CDVDMenuWritePage* GetWritePage() { return m_pWritePage.get(); }
    const CMainCommandLine& GetCommandLine() const { return m_commandLine; }
    CBmpButton& PageButton(int page) { return m_pageButtons[page]; }

    int m_nPage { DVDMENU_PAGE_START };
    int m_nFurthestPage { DVDMENU_PAGE_START };

    CVekGuiTabCtrl m_styleTabs;
    CBmpButton m_pageButtons[kDvdMenuPageCount];
    CVekGuiButton m_burn;
    CVekGuiListCtrl m_gallery;
    CSizeBarLabel m_percent;
    CVekGuiButton m_openProject;
    CVekGuiButton m_saveProject;
    CVekGuiButton m_newMenu;
    CStaticButton m_banner;
    CStaticButton m_pageTitle;
    CStaticButton m_pictureArea;
    CVekGuiColorStaticCtrl m_helpText;
    CStaticButton m_canvasStatic;
    CStaticButton m_canvasFrame;
    CVekGuiButton m_return;
    CVekGuiButton m_makeLabel;
    CStaticButton m_statusBand;
    CVekGuiProgressCtrl m_sizeBar;
    CVekGuiColorStaticCtrl m_titlesLabel;
    CVekGuiColorStaticCtrl m_durationLabel;
    CVekGuiColorStaticCtrl m_mediaLabel;
    CVekGuiTabCtrl m_outputTabs;
    CVekGuiCombo m_media;
    CStatic m_mediaPicture;
    CMoveDlgItem m_mover;

    // The pages, in the order they are made. The Movie and Edit pages come
    // with their own parts; until then they are null and skipped.
    std::unique_ptr<CDVDMenuWritePage> m_pWritePage;
    std::unique_ptr<CVekGuiDialog> m_pStartPage;
    std::unique_ptr<CVekGuiDialog> m_pFilePage;
    std::unique_ptr<CVekGuiDialog> m_pStylePage;
    std::unique_ptr<CDlgDVDMenuItem> m_pItemDialog;
    std::unique_ptr<CVekGuiDialog> m_pEditPage;
    std::unique_ptr<CVekGuiDialog> m_pCommandPage;

    CHostContent m_HostContent;
    CBlobStream m_ResumeBlob { TRUE };
    int m_bResumeDirty { 0 };
    CBlobStream m_BurnBlob { TRUE };
    CBlobStream m_BuiltBlob { TRUE };
    CBitmap m_bmBanner;
    CBitmap m_bmPictureArea;
    CDvdMenuDocument m_Doc;
    CImageList m_thumbnails;
    int m_nLastCanvasAspect { -1 };
    int m_nMinHeight { 0 };
    CDvdMenuStyle* m_pStyleInUse { nullptr };
    int m_nSizeMB { 0 };
    DWORD m_nWriteResult { 0 };
    CWinThread* m_pBurnThread { nullptr };
    HICON m_hIcon { nullptr };
    int m_nItemDialogItem { -1 };
    int m_bMenuWasOff { 0 };
    int m_bBusy { 0 };
    int m_bDragging { 0 };
    CToolTipCtrlEx m_toolTip;
    POINT m_SnapOffset {};
    CKeyHook m_keyHook;
    int m_bRightButton { 0 };
    int m_bWriting { 0 };
    int m_bContinued { 0 };
    CLabelPrintLink m_LabelLink { &m_Doc };

private:
    // The broadcast to the targets of the mask (DVDMENU_TARGET_*), each with
    // its code filter, the sender skipped.
    void NotifyTargets(int code, LPARAM param, CWnd* sender, UINT targets);
    // A snapshot of the model pushed; E_OUTOFMEMORY, nothing recorded, when
    // it cannot be had.
    HRESULT PushSnapshot(int action);
    // The pointer in the canvas's coordinates, unsnapped; TRUE when it is
    // over the canvas.
    BOOL CursorOnCanvas(POINT* point) const;
    // The canvas's cursor at the point, the pointer snapped with it.
    void UpdateCanvasCursor(POINT point);
    // Change 11 for the item, the item dialog shown for a text or picture
    // item, then change 20.
    void OpenItemSettings(int item);
    void AddFreeItem(int kind);
    // The item of the Edit page's focused list row; -1 when none.
    int EditPageFocusedItem() const;
    // What follows a model made, opened or replaced (codes 9, 10, 23).
    void OnModelLoaded(int code);
    // After an undo or a redo moved to `snapshot`.
    void RestoreSnapshot(CBlobStream* snapshot);
    // The help text's and status labels' colours of the page.
    void ApplyPageColours();
    void ShowOutputPages();
    void ApplySavedPlacement();
    void SetIconOn(CButton& button, UINT icon);
    CString PageText(UINT first) const;
    // The height the dialog font's text needs beyond 13 pixels.
    int ExtraTextHeight();
    void DrawStatusBand(CDC& dc, HWND band, RECT rect);
    void DrawPageTitle(CDC& dc, const RECT& rect);

    CDvdEncodeParamEditor m_encodeEditor { &m_Doc };
    CMainCommandLine m_commandLine;
    BOOL m_bCanvasFailed { FALSE };
    // The media picture that static 1595 shows (the static does not own it).
    CBitmap m_bmMediaPicture;
    // A one-movie project of the running build could not be written.
    BOOL m_bProjectFilesFailed { FALSE };
    // Set while MakeDisc runs: the titles' encode parameters are the ones
    // the disc is made with (a retry's lowered rate among them), and the
    // gauge does not fit them to the chosen medium again meanwhile.
    BOOL m_bMakingDisc { FALSE };
    // Set while OnBurn runs: a Burn pressed meanwhile (under one of its
    // boxes) starts nothing, and so releases none of the burn's holds.
    BOOL m_bInBurn { FALSE };
    // The Write page's folder and label the image in m_BuiltBlob was built
    // with; empty when there is none.
    CString m_strBuiltImageKey;
    CString BuiltImageKey() const;
    // The last image is still the one m_BuiltBlob describes.
    BOOL IsBuiltImageCurrent() const;
    // Told after the user's model came back: relayout, change 24, the item
    // dialog reset and hidden.
    void AnnounceUserModel();
    // The editor told of the closing, the queued data records freed, then
    // the dialog ended with `result`.
    void CloseTowardsHost(int result);
    // Every WM_DVDMENU_HOSTDATA still queued for the window removed and its
    // record freed (on closing, and when the window goes without closing).
    void FreeQueuedHostData();
    // A second start's command lines wait while the dialog is disabled or
    // a build or write runs, then run in the order received.
    BOOL IsForwardingHeld();
    void RunForwardedCommandLines();
    void RunForwardedCommandLine(const std::vector<CString>& texts);
    std::vector<std::vector<CString>> m_forwardedLines;
};

// The disc write's thread: the recorder writes the request's folder, the
// result goes to the owner and the end to the progress dialog. 0.
UINT BurnThreadProc(LPVOID request);
// Deletes the files of a folder, then the folder (when it is empty then);
// nothing is reported.
void DeleteFolderFiles(CString folder);
// The one-movie project of an export: its path beside the export, and its
// text.
CString MovieProjectPath(const CString& exportPath);
CString FormatMovieProjectText(const CString& movieName, int chapterCount, const std::vector<DWORD>& frames);
