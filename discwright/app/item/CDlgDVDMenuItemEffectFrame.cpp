/*
 * Lets the user give the current item no frame, a border or a picture, and keeps the controls and
 * the item in step both ways. LoadFromItem turns the item's frame style and file into button
 * checks and the file box; ApplyToItem does the reverse and notifies the owner. A click on an
 * option updates the enabled states and applies at once, and Browse fills the file box before
 * applying. The page holds an item index rather than a pointer and looks the item up again at each
 * use.
 */
#include "discwright/app/item/CDlgDVDMenuItemEffectFrame.h"

#include "discwright/app/CDlgDVDMenuItemColor.h"
#include "discwright/common/CStillPreviewFileDialog.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Windows.h"

namespace {

constexpr LPCWSTR kProfiles = u"Profiles";
constexpr LPCWSTR kLastFile = u"LastDVDFile";

const DLGITEMANCHOR kAnchors[] = {
    { IDC_FRAME_GROUP, MOVE_RIGHT | MOVE_BOTTOM },
    { 0, 0 },
};

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDMenuItemEffectFrame, CVekGuiDialog)
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_FRAME_ENABLE, &CDlgDVDMenuItemEffectFrame::OnOptionClicked)
    ON_BN_CLICKED(IDC_FRAME_BORDER, &CDlgDVDMenuItemEffectFrame::OnOptionClicked)
    ON_BN_CLICKED(IDC_FRAME_PICTURE, &CDlgDVDMenuItemEffectFrame::OnOptionClicked)
    ON_BN_CLICKED(IDC_FRAME_BROWSE, &CDlgDVDMenuItemEffectFrame::Browse)
END_MESSAGE_MAP()

CDlgDVDMenuItemEffectFrame::CDlgDVDMenuItemEffectFrame(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM_EFFECT_FRAME, nullptr)
    , m_pOwner(owner)
    , m_pItemDialog(itemDialog)
{
}

CDlgDVDMenuItemEffectFrame::~CDlgDVDMenuItemEffectFrame()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDlgDVDMenuItemEffectFrame::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_ITEM_EFFECT_FRAME, parent);
}

void CDlgDVDMenuItemEffectFrame::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_FRAME_ENABLE, m_enable);
    DDX_Control(dx, IDC_FRAME_BORDER, m_border);
    DDX_Control(dx, IDC_FRAME_PICTURE, m_picture);
    DDX_Control(dx, IDC_FRAME_FILE, m_file);
    DDX_Control(dx, IDC_FRAME_BROWSE, m_browse);
    DDX_Control(dx, IDC_FRAME_GROUP, m_group);
}

BOOL CDlgDVDMenuItemEffectFrame::PreTranslateMessage(MSG* msg)
{
    if (m_pItemDialog != nullptr)
        return m_pItemDialog->TranslatePageMessage(*this, msg);
    return TranslateItemPageMessage(*this, m_pOwner, msg, {});
}

BOOL CDlgDVDMenuItemEffectFrame::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    // LoadFromItem leaves the two frame options alone for an item without a frame. With Border
    // checked from the start, ticking Enable on such an item finds a choice to apply and writes
    // style 1.
    m_border.SetCheck(BST_CHECKED);
    m_mover.Record(this, kAnchors);
    return TRUE;
}

void CDlgDVDMenuItemEffectFrame::OnNotifyChange(int code, LPARAM param)
{
    // ITEM_CHANGE_ITEM, which ApplyToItem itself sends, is not acted on, so writing the item does
    // not set these controls again.
    if (code == ITEM_CHANGE_SELECTION && param >= 0 && param != m_nCurrentItem) {
        m_nCurrentItem = static_cast<int>(param);
        LoadFromItem();
    }
}

void CDlgDVDMenuItemEffectFrame::LoadFromItem()
{
    const CDvdMenuItem* item = OwnerItem(m_pOwner, m_nCurrentItem);
    if (item == nullptr || m_hWnd == nullptr)
        return;
    const CString file = item->GetFrameFile();
    // A nonzero style wins over a file: style 1 with a file name checks Border, while style 0 with
    // the same name checks Picture. Style 0 without a file means no frame.
    if (item->GetFrameStyle() == 0 && file.IsEmpty()) {
        m_enable.SetCheck(BST_UNCHECKED);
    } else {
        const bool border = item->GetFrameStyle() != 0;
        m_enable.SetCheck(BST_CHECKED);
        m_border.SetCheck(border ? BST_CHECKED : BST_UNCHECKED);
        m_picture.SetCheck(border ? BST_UNCHECKED : BST_CHECKED);
    }
    m_file.SetWindowText(file);
    UpdateControls();
}

void CDlgDVDMenuItemEffectFrame::UpdateControls()
{
    const BOOL enabled = IsChecked(m_enable);
    m_border.EnableWindow(enabled);
    m_picture.EnableWindow(enabled);
    // The Picture check survives while Enable is off, so both are needed to open the file box and
    // its button.
    const BOOL picture = enabled && IsChecked(m_picture);
    m_file.EnableWindow(picture);
    m_browse.EnableWindow(picture);
}

void CDlgDVDMenuItemEffectFrame::ApplyToItem()
{
    CDvdMenuItem* item = OwnerItem(m_pOwner, m_nCurrentItem);
    if (item == nullptr)
        return;
    // Every case that writes sets both fields, because LoadFromItem tells the cases apart by the
    // pair. A file name left behind when Enable is cleared would read back as a picture frame.
    if (!IsChecked(m_enable)) {
        item->SetFrameStyle(0);
        item->SetFrameFile(CString());
    } else if (IsChecked(m_border)) {
        item->SetFrameStyle(1);
        item->SetFrameFile(CString());
    } else if (IsChecked(m_picture)) {
        CString file;
        m_file.GetWindowText(file);
        item->SetFrameStyle(0);
        item->SetFrameFile(file);
    }
    m_pOwner->NotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem, m_pItemDialog);
}

void CDlgDVDMenuItemEffectFrame::OnOptionClicked()
{
    UpdateControls();
    ApplyToItem();
}

void CDlgDVDMenuItemEffectFrame::Browse()
{
    // Tested before the dialog opens, so that nobody picks a picture with no item to receive it.
    if (OwnerItem(m_pOwner, m_nCurrentItem) == nullptr)
        return;
    CAppProfile& profile = CAppProfile::Current();
    CString shown;
    m_file.GetWindowText(shown);
    // An empty box starts afresh in the documents folder; otherwise at the
    // picture chosen last, in its folder while that exists.
    CString start;
    CString folder = kDocumentsShellName;
    // The box's text decides just which case applies; the starting path itself comes from the
    // profile.
    if (!shown.IsEmpty()) {
        start = profile.GetProfileString(kProfiles, kLastFile, u"");
        folder = PictureDialogFolder(start);
    }
    CString filter;
    filter.LoadString(IDS_FRAME_IMAGE_FILTER);
    CStillPreviewFileDialog dialog(start, filter);
    // The structure keeps a bare pointer, so `folder` has to live until DoModal returns.
    dialog.m_ofn.lpstrInitialDir = folder;
    if (dialog.DoModal() != IDOK)
        return;
    const CString path = dialog.GetPathName();
    // ApplyToItem reads the path from the box, so the box is filled first. A cancelled dialog has
    // already returned, leaving box, item and profile as they were.
    m_file.SetWindowText(path);
    ApplyToItem();
    profile.WriteProfileString(kProfiles, kLastFile, path);
}

void CDlgDVDMenuItemEffectFrame::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    m_mover.Move(TRUE);
}
