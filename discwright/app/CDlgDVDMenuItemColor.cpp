/*
 * Edits one colour group of a menu item's text effect, chosen by the page's kind, and keeps the
 * controls and the item in step both ways. Notices from the owner set the item index and lead to
 * LoadFromItem, which fills the controls. Mode, count and texture choices go back through
 * ApplyToItem, while a picked colour or direction is written straight into the group. m_colors is
 * the page's copy of the six colours: RefreshSwatches reads it from the item and ApplyToItem
 * writes it back. The item is looked up by index at each use, so a missing item makes the handlers
 * do nothing.
 */
#include "discwright/app/CDlgDVDMenuItemColor.h"

#include "discwright/app/IDvdMenuItemPageOwner.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "makerlibs/vekexdlg/VekExDlg.h"
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/kernel/Files.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

constexpr LPCWSTR kProfiles = u"Profiles";
constexpr LPCWSTR kLastFile = u"LastDVDFile";
constexpr DWORD kTextureDialogFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
// {6C3E92A1-4F0B-4D8E-A7C5-19B2E04D7F36}
constexpr GUID kTextureCallSite { 0x6C3E92A1, 0x4F0B, 0x4D8E, { 0xA7, 0xC5, 0x19, 0xB2, 0xE0, 0x4D, 0x7F, 0x36 } };

// Every control of the page, for the enabled state the page passes on.
constexpr int kPageControls[] = { IDC_ITEMCOLOR_COUNT_LABEL, IDC_ITEMCOLOR_ANGLE_LABEL, IDC_ITEMCOLOR_COLOR_LABEL,
    IDC_ITEMCOLOR_GROUP, IDC_ITEMCOLOR_MODE, 1402, 1403, 1404, 1405, 1406, 1407, IDC_ITEMCOLOR_COUNT,
    IDC_ITEMCOLOR_TEXTURE, IDC_ITEMCOLOR_BROWSE, IDC_ITEMCOLOR_DIRECTION };

// The number the text starts with, as the C library reads one: blanks,
// a sign, digits; 0 when there is none. Held within int.
int LeadingInteger(const CString& text)
{
    const std::u16string_view s = text.View();
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    // The sign is noted before it is skipped, so "-3" gives -3, while "3-" gives 3 because reading
    // stops at the first character that is not a digit.
    const bool negative = i < s.size() && s[i] == u'-';
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        ++i;
    // The cap at 2^32 keeps the next multiplication by ten far inside long long however many
    // digits follow. "99999999999" stops at 4294967296 and the final clamp turns that into
    // INT_MAX.
    long long value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        value = std::min<long long>(value * 10 + (s[i] - u'0'), 1LL << 32);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A control without a window is passed over, so the mode can be applied before the controls are
// attached.
void ShowControl(CWnd& control, bool show)
{
    if (control.GetSafeHwnd() != nullptr)
        control.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

CString PictureDialogFolder(const CString& lastFile)
{
    const CString folder = GetFolderOfPath(lastFile);
    // An empty folder is treated as missing without asking the file system. A path that exists but
    // is a file also falls back to the documents folder.
    const DWORD attributes = folder.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return kDocumentsShellName;
    return folder;
}

// The six colour buttons share one handler that receives no control id, so PickColour has to find
// out for itself which button was pressed.
BEGIN_MESSAGE_MAP(CDlgDVDMenuItemColor, CVekGuiDialog)
    ON_CONTROL(CBN_SELCHANGE, IDC_ITEMCOLOR_MODE, &CDlgDVDMenuItemColor::OnModeChanged)
    ON_BN_CLICKED(1402, &CDlgDVDMenuItemColor::PickColour)
    ON_BN_CLICKED(1403, &CDlgDVDMenuItemColor::PickColour)
    ON_BN_CLICKED(1404, &CDlgDVDMenuItemColor::PickColour)
    ON_BN_CLICKED(1405, &CDlgDVDMenuItemColor::PickColour)
    ON_BN_CLICKED(1406, &CDlgDVDMenuItemColor::PickColour)
    ON_BN_CLICKED(1407, &CDlgDVDMenuItemColor::PickColour)
    ON_CONTROL(EN_CHANGE, IDC_ITEMCOLOR_COUNT, &CDlgDVDMenuItemColor::CountChanged)
    ON_BN_CLICKED(IDC_ITEMCOLOR_BROWSE, &CDlgDVDMenuItemColor::BrowseTexture)
    ON_MESSAGE(WM_ENABLE, &CDlgDVDMenuItemColor::OnEnable)
END_MESSAGE_MAP()

CDlgDVDMenuItemColor::CDlgDVDMenuItemColor(IDvdMenuItemPageOwner* owner, CWnd* sender, int kind)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM_COLOR)
    , m_pOwner(owner)
    , m_pSender(sender)
    , m_nKind(kind)
{
}

CDlgDVDMenuItemColor::~CDlgDVDMenuItemColor()
{
    // The window goes first, so no button still shows a swatch when the bitmaps are deleted below.
    if (m_hWnd != nullptr)
        DestroyWindow();
    for (HBITMAP& swatch : m_swatches) {
        if (swatch != nullptr)
            DeleteObject(swatch);
        swatch = nullptr;
    }
}

BOOL CDlgDVDMenuItemColor::CreateAt(CWnd* host, int placeholder)
{
    if (host == nullptr || host->GetSafeHwnd() == nullptr || !Create(IDD_DVD_MENU_ITEM_COLOR, host))
        return FALSE;
    // Hiding the placeholder does not change its rectangle, so PlaceAt can measure it again each
    // time the host is sized.
    PlaceAt(host, placeholder);
    if (CWnd* stand = host->GetDlgItem(placeholder))
        stand->ShowWindow(SW_HIDE);
    return TRUE;
}

void CDlgDVDMenuItemColor::PlaceAt(CWnd* host, int placeholder)
{
    CWnd* stand = host != nullptr ? host->GetDlgItem(placeholder) : nullptr;
    if (stand == nullptr || m_hWnd == nullptr)
        return;
    // MoveWindow on a child takes coordinates of the parent's client area, while GetWindowRect
    // gives screen ones. A RECT is laid out as two POINTs, so each corner is converted in place.
    RECT r {};
    stand->GetWindowRect(&r);
    ::ScreenToClient(host->GetSafeHwnd(), reinterpret_cast<POINT*>(&r.left));
    ::ScreenToClient(host->GetSafeHwnd(), reinterpret_cast<POINT*>(&r.right));
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    ShowWindow(SW_SHOW);
}

void CDlgDVDMenuItemColor::DoDataExchange(CDataExchange* dx)
{
    CVekGuiDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ITEMCOLOR_MODE, m_mode);
    // The ids are computed from the first one, so the six buttons must keep consecutive ids in
    // button order: k = 5 gives 1407.
    for (int k = 0; k < kColorCount; ++k)
        DDX_Control(dx, IDC_ITEMCOLOR_FIRST + k, m_colorButtons[k]);
    DDX_Control(dx, IDC_ITEMCOLOR_TEXTURE, m_texture);
    DDX_Control(dx, IDC_ITEMCOLOR_BROWSE, m_browse);
    DDX_Control(dx, IDC_ITEMCOLOR_COUNT, m_count);
    DDX_Control(dx, IDC_ITEMCOLOR_DIRECTION, m_direction);
    DDX_Control(dx, IDC_ITEMCOLOR_GROUP, m_group);
    DDX_Control(dx, IDC_ITEMCOLOR_COLOR_LABEL, m_colorLabel);
    DDX_Control(dx, IDC_ITEMCOLOR_COUNT_LABEL, m_countLabel);
    DDX_Control(dx, IDC_ITEMCOLOR_ANGLE_LABEL, m_angleLabel);
}

BOOL CDlgDVDMenuItemColor::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    m_count.SetMode(1);
    m_count.SetMove(TRUE, 1, 1);
    // The same bounds, 2 and 6, to which CountChanged clamps a typed number.
    m_count.SetSelection(kMinGradation, kColorCount);
    SetDialogStyle(0, 1);
    // Does nothing while no item is selected. If a selection notice came before the window
    // existed, OnNotifyChange has already kept the index and this call does the loading.
    LoadFromItem();
    return TRUE;
}

void CDlgDVDMenuItemColor::OnNotifyChange(int code, LPARAM param)
{
    if (code == IDvdMenuItemPageOwner::kChangeSelection) {
        // A negative index leaves the page on its present item, and the item already shown is not
        // loaded a second time.
        if (param >= 0 && param != m_nCurrentItem) {
            m_nCurrentItem = static_cast<int>(param);
            LoadFromItem();
        }
    } else if (code == IDvdMenuItemPageOwner::kChangeItemProperties) {
        LoadFromItem();
    }
}

// ---- the item --------------------------------------------------------------

CDvdMenuItem* CDlgDVDMenuItemColor::CurrentItem() const
{
    // Group, TexturePath and SetTexturePath dereference the effect block without a test, so the
    // item they get must come from here. A non-null result also proves that the owner and its
    // document exist, which is why callers use both unchecked.
    if (m_pOwner == nullptr || m_nCurrentItem < 0)
        return nullptr;
    CDvdMenuDocument* document = m_pOwner->GetMenuDocument();
    CDvdMenuItem* item = document != nullptr ? document->GetItem(m_nCurrentItem) : nullptr;
    return item != nullptr && item->GetEffectParam() != nullptr ? item : nullptr;
}

CTextEffectColors& CDlgDVDMenuItemColor::Group(CDvdMenuItem& item) const
{
    CTextEffectParam& effect = *item.GetEffectParam();
    switch (m_nKind) {
    case MENU_COLOR_EDGE: return effect.m_edge;
    case MENU_COLOR_SHADOW: return effect.m_shadow;
    default: return effect.m_fill;
    }
}

CString* CDlgDVDMenuItemColor::TexturePath(CDvdMenuItem& item) const
{
    CTextEffectParam& effect = *item.GetEffectParam();
    switch (m_nKind) {
    case MENU_COLOR_EDGE: return &effect.m_strEdgeTexture;
    case MENU_COLOR_SHADOW: return nullptr;
    default: return &effect.m_strFillTexture;
    }
}

void CDlgDVDMenuItemColor::SetTexturePath(CDvdMenuItem& item, const CString& path) const
{
    // Through the setters, so that a picture loaded for the old path goes.
    CTextEffectParam& effect = *item.GetEffectParam();
    if (m_nKind == MENU_COLOR_FILL)
        effect.SetFillTexturePath(path);
    else if (m_nKind == MENU_COLOR_EDGE)
        effect.SetEdgeTexturePath(path);
}

// For changes written straight into the group, a picked colour or a turned direction. ApplyToItem
// does not call it, as it hands the effect block to the document instead.
void CDlgDVDMenuItemColor::MarkForRendering(CDvdMenuItem& item)
{
    item.GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty();
    item.GetCachedImage(MENU_IMAGE_BODY).SetDirty();
}

void CDlgDVDMenuItemColor::SendItemChange()
{
    m_pOwner->NotifyChange(IDvdMenuItemPageOwner::kChangeItemProperties, m_nCurrentItem, m_pSender);
}

int CDlgDVDMenuItemColor::SelectedMode() const
{
    // CB_ERR equals none of the modes, so without a selection ApplyToItem writes nothing and
    // ShowModeControls hides everything it governs.
    return m_mode.GetSafeHwnd() != nullptr ? m_mode.GetCurSel() : CB_ERR;
}

// ---- loading and applying ----------------------------------------------------

void CDlgDVDMenuItemColor::FillModeList()
{
    // Can be called on every load without adding entries twice. On the first load of a fill page
    // the count is 0, two texts go in, and the fresh GetCount of 2 brings in the third; on later
    // loads it is 3 and nothing happens. List positions are compared directly with
    // DvdMenuColorMode, so the order of the texts must match that enum.
    const int count = m_mode.GetCount();
    if (count == 0) {
        for (const UINT id : { IDS_ITEMCOLOR_SOLID, IDS_ITEMCOLOR_GRADATION }) {
            CString text;
            text.LoadString(id);
            m_mode.AddString(text);
        }
    }
    if (HasTexture() && m_mode.GetCount() == 2) {
        CString text;
        text.LoadString(IDS_ITEMCOLOR_TEXTURE);
        m_mode.AddString(text);
    } else if (!HasTexture() && count == 3) {
        m_mode.DeleteString(2);
    }
}

void CDlgDVDMenuItemColor::LoadFromItem()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr || m_hWnd == nullptr)
        return;
    FillModeList();
    const CTextEffectColors& group = Group(*item);
    const CString* texture = TexturePath(*item);
    // Only a stored gradation raises this again, so loading a solid or textured item leaves the
    // page's count at 2.
    m_nGradationCount = kMinGradation;
    // A texture path decides the mode whatever the stored colour count is. That is why ApplyToItem
    // must clear the path when it stores colours.
    if (texture != nullptr && !texture->IsEmpty()) {
        m_mode.SetCurSel(MENU_COLOR_TEXTURE);
        m_texture.SetWindowText(*texture);
    } else {
        m_texture.SetWindowText(u"");
        if (group.nColorCount > 1) {
            m_mode.SetCurSel(MENU_COLOR_GRADATION);
            m_nGradationCount = static_cast<int>(CTextEffectParam::ClampColorCount(group.nColorCount));
        } else {
            m_mode.SetCurSel(MENU_COLOR_SOLID);
        }
    }
    // Writing the text makes the edit control send EN_CHANGE, which runs CountChanged.
    // m_nGradationCount is already set by then: with 4 stored, the handler reads "4", finds no
    // difference and leaves the item alone. Equal text is not written at all, so the caret stays
    // put while the user types.
    CString shown;
    shown.Format(u"%d", m_nGradationCount);
    CString current;
    m_count.GetWindowText(current);
    if (current != shown)
        m_count.SetWindowText(shown);
    // Must follow the count, which is passed on to the direction picker together with the colours.
    RefreshSwatches();
    m_direction.SetAngle(-static_cast<double>(group.fGradientAngle));
    ShowModeControls();
}

void CDlgDVDMenuItemColor::ApplyToItem()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    CTextEffectColors& group = Group(*item);
    switch (SelectedMode()) {
    case MENU_COLOR_SOLID:
    case MENU_COLOR_GRADATION:
        // The mode decides what is stored: Solid gives 1 even if the page's count is 4, and
        // Gradation gives that 4.
        group.nColorCount = SelectedMode() == MENU_COLOR_SOLID ? 1 : m_nGradationCount;
        // All six colours are stored, not just those in use, so raising the count later brings
        // back the earlier colours.
        std::copy(std::begin(m_colors), std::end(m_colors), group.colors);
        SetTexturePath(*item, CString());
        break;
    case MENU_COLOR_TEXTURE: {
        if (!HasTexture())
            return;
        CString path;
        m_texture.GetWindowText(path);
        group.nColorCount = 0;
        SetTexturePath(*item, path);
        break;
    }
    default: return; // nothing chosen
    }
    // The block was edited in place; it is handed to the document before the notice goes out, so
    // that listeners find the change already made.
    m_pOwner->GetMenuDocument()->SetItemEffect(m_nCurrentItem, item->GetEffectParam());
    SendItemChange();
}

void CDlgDVDMenuItemColor::OnModeChanged()
{
    ApplyToItem();
    ShowModeControls();
}

void CDlgDVDMenuItemColor::ShowModeControls()
{
    const int mode = SelectedMode();
    const bool colours = mode == MENU_COLOR_SOLID || mode == MENU_COLOR_GRADATION;
    const bool gradation = mode == MENU_COLOR_GRADATION;
    const bool texture = mode == MENU_COLOR_TEXTURE;
    ShowControl(m_colorLabel, colours);
    ShowControl(m_colorButtons[0], colours);
    // Button k holds colour k + 1, so a count of 3 shows buttons 0 to 2. The first button is
    // handled above because Solid needs it too.
    for (int k = 1; k < kColorCount; ++k)
        ShowControl(m_colorButtons[k], gradation && m_nGradationCount >= k + 1);
    ShowControl(m_countLabel, gradation);
    ShowControl(m_angleLabel, gradation);
    ShowControl(m_count, gradation);
    ShowControl(m_direction, gradation);
    ShowControl(m_texture, texture);
    ShowControl(m_browse, texture);
}

void CDlgDVDMenuItemColor::RefreshSwatches()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr || m_hWnd == nullptr)
        return;
    const CTextEffectColors& group = Group(*item);
    // The bitmaps are made from the page's DC, not from the memory DC: a new memory DC holds a
    // monochrome bitmap, and bitmaps compatible with it would have no colour.
    const HDC page = ::GetDC(m_hWnd);
    const HDC memory = CreateCompatibleDC(page);
    const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    for (int k = 0; k < kColorCount; ++k) {
        // This is where the page's copy of the colours is brought up to date. Without it the next
        // ApplyToItem would write old colours back over the item's.
        m_colors[k] = group.colors[k];
        const HBITMAP swatch = CreateCompatibleBitmap(page, kSwatchWidth, kSwatchHeight);
        const HGDIOBJ old = SelectObject(memory, swatch);
        const RECT whole { 0, 0, kSwatchWidth, kSwatchHeight };
        FillRect(memory, &whole, black);
        // FillRect leaves out the right and bottom edges, so filling from 1 to 19 and from 1 to 13
        // leaves a black frame one pixel wide around 18 by 12 pixels of colour.
        const RECT inside { 1, 1, kSwatchWidth - 1, kSwatchHeight - 1 };
        const HBRUSH fill = CreateSolidBrush(m_colors[k]);
        FillRect(memory, &inside, fill);
        DeleteObject(fill);
        // A bitmap still selected into a DC can be neither used freely elsewhere nor deleted, so
        // it is taken out before the button gets it.
        SelectObject(memory, old);
        // The button lets go of the old picture before it is deleted.
        m_colorButtons[k].SetBitmap(swatch);
        if (m_swatches[k] != nullptr)
            DeleteObject(m_swatches[k]);
        m_swatches[k] = swatch;
        m_colorButtons[k].Invalidate();
    }
    DeleteObject(black);
    DeleteDC(memory);
    ::ReleaseDC(m_hWnd, page);
    m_direction.SetColors(m_colors, m_nGradationCount);
}

// ---- the user's choices ------------------------------------------------------

void CDlgDVDMenuItemColor::PickColour()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    // The focus tells which button was pressed, as a push button takes it when clicked. With the
    // focus elsewhere no slot is found and nothing opens.
    const HWND focus = ::GetFocus();
    int slot = -1;
    for (int k = 0; k < kColorCount; ++k)
        if (focus != nullptr && m_colorButtons[k].GetSafeHwnd() == focus)
            slot = k;
    if (slot < 0)
        return;
    const DWORD flags = m_pOwner->GetMenuDocument()->IsLumenMode()
        ? VEKCOLORSELECT_VIDEOLEVELS | VEKCOLORSELECT_SWATCHESONLY
        : 0;
    CComPtr<IVekColorSelect> selector;
    if (FAILED(CreateColorSelect(selector.ReceiveAddress(), flags)) || !selector)
        return;
    // A copy is edited, so a cancelled dialog leaves the item's colour untouched.
    COLORREF colour = Group(*item).colors[slot];
    if (selector->ColorDialog(&colour, -1, 0, 0, m_hWnd) == 0)
        return;
    // The dialog's loop may have let the item go meanwhile.
    item = CurrentItem();
    if (item == nullptr)
        return;
    Group(*item).colors[slot] = colour;
    MarkForRendering(*item);
    // The group already holds the new colour here, so this updates both the swatch and m_colors
    // before others hear of the change.
    RefreshSwatches();
    SendItemChange();
}

void CDlgDVDMenuItemColor::CountChanged()
{
    CString text;
    m_count.GetWindowText(text);
    // An empty or non-numeric field reads as 0 and is ignored, so clearing it to type a new number
    // does not disturb the item. "1" and "-3" become 2, and "9" becomes 6.
    const int value = LeadingInteger(text);
    if (value == 0)
        return;
    const int count = std::clamp(value, kMinGradation, kColorCount);
    if (count == m_nGradationCount)
        return;
    // Set before ApplyToItem, which takes the count to store from this member and not from the
    // edit control.
    m_nGradationCount = count;
    ApplyToItem();
    ShowModeControls();
    m_direction.SetColors(m_colors, m_nGradationCount);
}

void CDlgDVDMenuItemColor::BrowseTexture()
{
    if (CurrentItem() == nullptr || !HasTexture())
        return;
    CAppProfile& profile = CAppProfile::Current();
    const CString last = profile.GetProfileString(kProfiles, kLastFile, u"");
    const CString folder = PictureDialogFolder(last);
    CString filter;
    filter.LoadString(IDS_ITEMCOLOR_IMAGE_FILTER);
    CVekGuiFileDialog dialog(TRUE, nullptr, last, kTextureDialogFlags, filter, this, kTextureCallSite);
    // The structure keeps only a pointer to the text, so the local folder string has to live until
    // DoModal returns.
    dialog.m_ofn.lpstrInitialDir = folder;
    if (dialog.DoModal() != IDOK)
        return;
    const CString path = dialog.GetPathName();
    // ApplyToItem reads the path from this control, so the text must be set first. The Browse
    // button shows only in texture mode, the mode in which ApplyToItem stores a path.
    m_texture.SetWindowText(path);
    ApplyToItem();
    profile.WriteProfileString(kProfiles, kLastFile, path);
}

BOOL CDlgDVDMenuItemColor::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Null means that the notification is not the direction picker's, and the base class handles
    // it.
    const GradationNotify* picked = m_direction.NoticeFrom(lParam);
    if (picked == nullptr)
        return CVekGuiDialog::OnNotify(wParam, lParam, result);
    if (CDvdMenuItem* item = CurrentItem()) {
        // A picked angle of 30 is stored as -30, and LoadFromItem negates it again, so the picker
        // comes back to 30.
        Group(*item).fGradientAngle = static_cast<float>(-picked->angle);
        MarkForRendering(*item);
        m_pOwner->ResizeCanvas();
    }
    if (result != nullptr)
        *result = 0;
    return TRUE;
}

BOOL CDlgDVDMenuItemColor::PreTranslateMessage(MSG* msg)
{
    if (msg == nullptr || msg->message != WM_KEYDOWN || msg->wParam != VK_TAB)
        return CVekGuiDialog::PreTranslateMessage(msg);
    // The owner is called on both sides of IsDialogMessageW because that call is what moves the
    // focus. Keys other than Tab skip all of this and go to the base class.
    if (m_pOwner != nullptr)
        m_pOwner->RaiseItemDialogTabs();
    const BOOL handled = ::IsDialogMessageW(m_hWnd, msg);
    if (m_pOwner != nullptr)
        m_pOwner->RaiseItemDialogPages(TRUE);
    return handled;
}

LRESULT CDlgDVDMenuItemColor::OnEnable(WPARAM wParam, LPARAM)
{
    // Disabling a parent window blocks input to its children but does not grey them, so each
    // control gets the state itself once default handling is done.
    Default();
    for (const int id : kPageControls)
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(wParam != 0);
    return 0;
}
