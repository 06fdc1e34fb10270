#pragma once
// One row of the Movie page (template 462): a title of the disc with its
// number on a one-tab strip, a thumbnail with a frame slider, its name,
// duration and status line, and the Setting, Delete, Up and Down buttons;
// or, as the page's last row, the Add File and Add Sequence buttons that
// add titles. The page makes, places, numbers and deletes the rows; each
// row posts its commands to the main dialog.
//
// User-interface thread only.

#include "discwright/common/CMoveDlgItem.h"
#include "discwright/common/CStaticButton.h"
#include "discwright/common/CToolTipCtrlEx.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/CString.h"

#include <vector>

class CDlgDVDMenu;
class CPinoDocModel;
struct DRAWITEMSTRUCT;

constexpr UINT IDD_DVD_MENU_FILE_ITEM = 462;

enum DvdMenuFileItemControl : int {
    IDC_FILEITEM_TABS = 1600,
    IDC_FILEITEM_PICTURE = 1595,
    IDC_FILEITEM_SLIDER = 1028,
    IDC_FILEITEM_NAME = 1601,
    IDC_FILEITEM_DURATION = 1603,
    IDC_FILEITEM_STATUS = 1213,
    IDC_FILEITEM_ADD_FILE = 1507,
    IDC_FILEITEM_ADD_SEQUENCE = 1512,
    IDC_FILEITEM_SETTING = 1502,
    IDC_FILEITEM_EDIT = 1493,
    IDC_FILEITEM_DELETE = 1489,
    IDC_FILEITEM_UP = 1478,
    IDC_FILEITEM_DOWN = 1464,
};

constexpr UINT IDS_FILEITEM_FILTER = 11466;
constexpr UINT IDS_FILEITEM_OPEN_TITLE = 11467;
constexpr UINT IDS_FILEITEM_CHAPTERS = 11481;
constexpr UINT IDS_FILEITEM_TITLE = 12500;
constexpr UINT IDS_FILEITEM_TIP_FIRST = 12600; // 12600 to 12607
constexpr UINT IDS_FILEITEM_KB = 13016;
constexpr UINT IDS_FILEITEM_MB = 13017;
constexpr UINT IDS_FILEITEM_GB = 13018;

// The row commands of WM_DVDMENU_FILEITEMCMD (wParam; lParam the row number).
constexpr int FILEITEM_CMD_DELETE = 1;
constexpr int FILEITEM_CMD_UP = 2;
constexpr int FILEITEM_CMD_DOWN = 3;

// The row's timers: the tooltips (and the first focus), and the editor
// frame a slider drag asks for once it rests.
constexpr UINT_PTR kFileItemToolTipTimer = 0;
constexpr UINT_PTR kFileItemFrameTimer = 1;
constexpr UINT kFileItemToolTipDelay = 1000;
constexpr UINT kFileItemFrameDelay = 100;

// Set at program start; the first row shown without a source puts the
// focus on "Add Sequence" once and clears it.
extern BOOL g_bFirstSourceFocus;

// The estimated size as the status line shows it: "    %2d.%d" GB or MB,
// or "    %2d" KB, with the unit strings 13016 to 13018.
CString FormatEstimatedSize(LONGLONG bytes);

class CDlgDVDMenuFileItem : public CVekGuiDialog {
public:
    CDlgDVDMenuFileItem(CDlgDVDMenu* mainDialog, int rowNumber);
    ~CDlgDVDMenuFileItem() override;

    // Modeless, as a child of `parent` (the Movie page).
    BOOL Create(CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Enter and Escape never close a row.
    void OnOK() override { }
    void OnCancel() override { }

    // Shows the title of `document`; nothing when it shows it already
    // under the same name.
    void BindSource(CPinoDocModel* document);
    // The empty row: no source, serial number -1.
    void ClearSource();
    // Name, status line, duration and slider range from the source; then
    // the button rule.
    void Refresh();
    void SetRowNumber(int number);
    // The Movie page's row count; TRUE when it changed.
    BOOL SetTotal(int total);
    void UpdateButtons();
    void SetFrame(LONG frame, BOOL force);
    void RefreshThumbnail();
    // The frame shown, as the editor counts it for an editor content (its
    // in point added).
    LONG GetDisplayedFrame() const;
    // Clicks this row's control `id` when it holds the keyboard focus.
    void ClickFocusedButton(int id);
    CString GetDisplayName() const;
    // The status line's text for the source.
    CString FormatStatus() const;

    // The title's source while it is one of the model's; null otherwise.
    CPinoDocModel* GetSource() const { return Source(); }
    int GetSerialNumber() const { return m_nSerial; }
    int GetRowNumber() const { return m_nRowNumber; }
    int GetTotal() const { return m_nTotal; }
    HBITMAP GetThumbnail() const { return m_hThumbnail; }
    CToolTipCtrlEx& ToolTip() { return m_toolTip; }

    // What the last Add File and Add Sequence handed to the main dialog;
    // the main dialog reads them from the posted message while the program
    // runs, so they live as long.
    static std::vector<CString>& AddedFiles();
    static std::vector<CString>& AddedContents();

    void OnSize(UINT type, int cx, int cy);
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnShowWindow(BOOL show, UINT status);
    void OnTimer(UINT_PTR id);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    void OnAddFile();
    void OnAddSequence();
    void OnSetting();
    void OnDelete() { PostCommand(FILEITEM_CMD_DELETE); }
    void OnUp() { PostCommand(FILEITEM_CMD_UP); }
    void OnDown() { PostCommand(FILEITEM_CMD_DOWN); }
    DECLARE_MESSAGE_MAP()

private:
    CPinoDocModel* Source() const;
    void PostCommand(int command);
    void DropThumbnail();
    // Made only when missing, with a source, while the row can be seen.
    void MakeThumbnail();
    void RepaintPicture();
    void DrawPicture(const DRAWITEMSTRUCT& item);
    void CreateToolTips();
    void FocusAddSequence();
    // The focus moves to the next or previous control of the dialog.
    void MoveFocus(BOOL previous);
    // The text of a string, "Kavel" named as the installed editor's edition.
    static CString EditionText(UINT id);
    LONG InPoint() const;

    CDlgDVDMenu* m_pMain { nullptr };
    CMoveDlgItem m_mover;
    CToolTipCtrlEx m_toolTip;
    CVekGuiButton m_addFile;
    CVekGuiButton m_addSequence;
    CVekGuiButton m_setting;
    CVekGuiButton m_edit;
    CVekGuiButton m_delete;
    CVekGuiButton m_up;
    CVekGuiButton m_down;
    CVekGuiTabCtrl m_tabs;
    CVekGuiSlider m_slider;
    CStaticButton m_picture;
    CVekGuiColorStaticCtrl m_name;
    CVekGuiColorStaticCtrl m_duration;
    CVekGuiColorStaticCtrl m_status;
    CVekGuiColorStaticCtrl m_spare;
    CPinoDocModel* m_pSource { nullptr };
    int m_nSerial { -1 };
    int m_nRowNumber { 0 };
    int m_nTotal { 0 };
    HBITMAP m_hThumbnail { nullptr };
    LONG m_nDisplayedFrame { -1 };
    LONG m_nPendingFrame { 0 };
};
