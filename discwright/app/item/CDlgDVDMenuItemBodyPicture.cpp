/*
 * Lets the user choose what a picture item shows, an image file or a frame of its source, together
 * with a zoom, and previews the result. ApplyToItem carries the controls into the item and
 * LoadFromItem carries the item into the controls. RenderPreview takes the picture's bitmap into
 * m_hPreview, which OnDrawItem then paints. Slider moves and typed zooms go through one-shot
 * timers, with m_nLastPosition holding the frame until the render timer stores it. A timeline
 * source has no frame slider: m_bPicking switches the page to a state in which the host editor
 * supplies the frame.
 */
#include "discwright/app/item/CDlgDVDMenuItemBodyPicture.h"

#include "discwright/common/ColourScheme.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostContent.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/Regions.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"
#include "skinlib/KavelEdition.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int kPictureIconSide = 32;
constexpr int kSliderPage = 10;
constexpr DWORD kBrowseFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
// {9E4B6C21-58D3-4A0F-B1E7-3C2A94D06F15}
constexpr GUID kBrowseCallSite { 0x9E4B6C21, 0x58D3, 0x4A0F, { 0xB1, 0xE7, 0x3C, 0x2A, 0x94, 0xD0, 0x6F, 0x15 } };

// The controls of the normal state, those that need a source that is no
// timeline, and those of the timeline pick.
constexpr int kNormalControls[] = { IDC_PICTURE_PREVIEW_FRAME, IDC_PICTURE_FILE, IDC_PICTURE_BROWSE, IDC_PICTURE_TIME,
    IDC_PICTURE_USE_FILE, IDC_PICTURE_PREVIEW, IDC_PICTURE_ZOOM_LABEL, IDC_PICTURE_ZOOM_SLIDER, IDC_PICTURE_ZOOM,
    IDC_PICTURE_PERCENT_LABEL };
constexpr int kFrameControls[] = { IDC_PICTURE_FRAME_SLIDER, IDC_PICTURE_NEXT, IDC_PICTURE_PREVIOUS };
constexpr int kPickControls[] = { IDC_PICTURE_SET, IDC_PICTURE_CANCEL, IDC_PICTURE_HELP };

// IDC_PICTURE_PREVIEW has no entry, as LayoutPreview places it from the preview frame's rectangle
// once the other controls have moved.
const DLGITEMANCHOR kAnchors[] = {
    { IDC_PICTURE_TIME, MOVE_LEFT | MOVE_RIGHT },
    { IDC_PICTURE_PREVIEW_FRAME, MOVE_RIGHT | MOVE_BOTTOM },
    { IDC_PICTURE_FRAME_SLIDER, MOVE_TOP | MOVE_BOTTOM | MOVE_RIGHT },
    { IDC_PICTURE_FILE, MOVE_TOP | MOVE_BOTTOM | MOVE_RIGHT },
    { IDC_PICTURE_ZOOM_SLIDER, MOVE_TOP | MOVE_BOTTOM | MOVE_RIGHT },
    { IDC_PICTURE_PREVIOUS, MOVE_LEFT | MOVE_RIGHT | MOVE_TOP | MOVE_BOTTOM },
    { IDC_PICTURE_NEXT, MOVE_LEFT | MOVE_RIGHT | MOVE_TOP | MOVE_BOTTOM },
    { IDC_PICTURE_BROWSE, MOVE_LEFT | MOVE_RIGHT | MOVE_TOP | MOVE_BOTTOM },
    { IDC_PICTURE_ZOOM, MOVE_LEFT | MOVE_RIGHT | MOVE_TOP | MOVE_BOTTOM },
    { IDC_PICTURE_PERCENT_LABEL, MOVE_LEFT | MOVE_RIGHT | MOVE_TOP | MOVE_BOTTOM },
    { IDC_PICTURE_USE_FILE, MOVE_TOP | MOVE_BOTTOM },
    { IDC_PICTURE_ZOOM_LABEL, MOVE_TOP | MOVE_BOTTOM },
    { IDC_PICTURE_CHANGE, MOVE_TOP | MOVE_BOTTOM | MOVE_LEFT_HALF | MOVE_RIGHT_HALF },
    { IDC_PICTURE_SET, MOVE_TOP | MOVE_BOTTOM | MOVE_LEFT_HALF | MOVE_RIGHT_HALF },
    { IDC_PICTURE_CANCEL, MOVE_TOP | MOVE_BOTTOM | MOVE_LEFT_HALF | MOVE_RIGHT_HALF },
    { IDC_PICTURE_HELP, MOVE_TOP | MOVE_BOTTOM | MOVE_LEFT_HALF | MOVE_RIGHT_HALF },
    { 0, 0 },
};

// The zoom box's text as a number: only a text that is the decimal form of
// its own value ("250", "-5"), nothing else ("12a", "080", "").
bool ZoomFromText(const CString& text, int& value)
{
    const int length = text.GetLength();
    int i = 0;
    const bool negative = length > 0 && text[0] == u'-';
    if (negative)
        i = 1;
    // Refuses an empty text, a lone "-", "-0" and leading zeros such as "080", while a plain "0"
    // passes.
    if (i >= length || (text[i] == u'0' && (length - i > 1 || negative)))
        return false;
    long long number = 0;
    for (; i < length; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return false;
        number = number * 10 + (c - u'0');
        // Tested after each digit, so the number never grows past ten times INT_MAX plus nine and
        // a text of any length cannot overflow it. The limit applies before the sign, so
        // -2147483648 is refused as well.
        if (number > INT_MAX)
            return false;
    }
    value = static_cast<int>(negative ? -number : number);
    return true;
}

void FillGrey(HDC dc, const RECT& area)
{
    const HBRUSH grey = CreateSolidBrush(TintColor(kPicturePreviewBack));
    FillRect(dc, &area, grey);
    DeleteObject(grey);
}

// Fills `area` but `hole` (both in the context's coordinates).
void FillGreyAround(HDC dc, const RECT& area, const RECT& hole)
{
    // The saved state brings the old clip region back, so the excluded hole does not stay with the
    // caller's context. An empty hole excludes nothing and the whole area is filled.
    const int saved = SaveDC(dc);
    if (hole.right > hole.left && hole.bottom > hole.top)
        ExcludeClipRect(dc, hole.left, hole.top, hole.right, hole.bottom);
    FillGrey(dc, area);
    RestoreDC(dc, saved);
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDMenuItemBodyPicture, CVekGuiDialog)
    ON_WM_SIZE()
    ON_WM_DRAWITEM()
    ON_BN_CLICKED(IDC_PICTURE_BROWSE, &CDlgDVDMenuItemBodyPicture::OnBrowse)
    ON_WM_SHOWWINDOW()
    ON_BN_CLICKED(IDC_PICTURE_PREVIOUS, &CDlgDVDMenuItemBodyPicture::OnPrevious)
    ON_BN_CLICKED(IDC_PICTURE_NEXT, &CDlgDVDMenuItemBodyPicture::OnNext)
    ON_BN_CLICKED(IDC_PICTURE_CHANGE, &CDlgDVDMenuItemBodyPicture::OnChange)
    ON_BN_CLICKED(IDC_PICTURE_SET, &CDlgDVDMenuItemBodyPicture::OnSet)
    ON_BN_CLICKED(IDC_PICTURE_CANCEL, &CDlgDVDMenuItemBodyPicture::OnCancelPick)
    ON_WM_HSCROLL()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_PICTURE_USE_FILE, &CDlgDVDMenuItemBodyPicture::OnUseFile)
    ON_CONTROL(EN_CHANGE, IDC_PICTURE_ZOOM, &CDlgDVDMenuItemBodyPicture::OnZoomChanged)
END_MESSAGE_MAP()

CDlgDVDMenuItemBodyPicture::CDlgDVDMenuItemBodyPicture(IDvdMenuItemDialogOwner* owner, CWnd* sender)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM_BODY_PICTURE, nullptr)
    , m_pOwner(owner)
    , m_pSender(sender)
{
}

CDlgDVDMenuItemBodyPicture::~CDlgDVDMenuItemBodyPicture()
{
    // The window goes first, since its buttons still show the icons and its preview still paints
    // from m_hPreview. Both are owned here and freed only afterwards.
    if (m_hWnd != nullptr)
        DestroyWindow();
    DropPreview();
    for (const HICON icon : m_icons)
        DestroyIcon(icon);
}

BOOL CDlgDVDMenuItemBodyPicture::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_ITEM_BODY_PICTURE, parent);
}

void CDlgDVDMenuItemBodyPicture::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_PICTURE_PREVIOUS, m_previous);
    DDX_Control(dx, IDC_PICTURE_NEXT, m_next);
    DDX_Control(dx, IDC_PICTURE_CHANGE, m_change);
    DDX_Control(dx, IDC_PICTURE_SET, m_set);
    DDX_Control(dx, IDC_PICTURE_CANCEL, m_cancelPick);
    DDX_Control(dx, IDC_PICTURE_USE_FILE, m_useFile);
    DDX_Control(dx, IDC_PICTURE_BROWSE, m_browse);
    DDX_Control(dx, IDC_PICTURE_FRAME_SLIDER, m_frameSlider);
    DDX_Control(dx, IDC_PICTURE_FILE, m_file);
    DDX_Control(dx, IDC_PICTURE_PREVIEW_FRAME, m_previewFrame);
    DDX_Control(dx, IDC_PICTURE_PREVIEW, m_preview);
    DDX_Control(dx, IDC_PICTURE_ZOOM_SLIDER, m_zoomSlider);
    DDX_Control(dx, IDC_PICTURE_ZOOM, m_zoom);
    DDX_Control(dx, IDC_PICTURE_HELP, m_help);
}

BOOL CDlgDVDMenuItemBodyPicture::PreTranslateMessage(MSG* msg)
{
    // The tooltip sees the message before the key handling, which may consume it. Its window
    // exists only after the tooltip timer has fired, hence the test of the handle.
    if (msg != nullptr && m_toolTip.GetSafeHwnd() != nullptr)
        m_toolTip.RelayEvent(msg);
    return TranslateItemPageMessage(*this, m_pOwner, msg, {});
}

BOOL CDlgDVDMenuItemBodyPicture::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    SetButtonIcon(m_previous, IDI_PICTURE_PREVIOUS, kPictureIconSide, m_icons);
    SetButtonIcon(m_next, IDI_PICTURE_NEXT, kPictureIconSide, m_icons);
    SetButtonIcon(m_browse, IDI_PICTURE_BROWSE, kPictureIconSide, m_icons);
    UpdateControls();

    // The ends are set one by one: a frame range of a long movie does not
    // fit the 16 bits of a packed range.
    m_frameSlider.SetRangeMin(0);
    // With both ends at 0, Step does nothing in either direction; LoadFromItem sets the real range
    // for a picture item.
    m_frameSlider.SetRangeMax(0);
    m_frameSlider.SetPageSize(kSliderPage);
    m_zoomSlider.SetRangeMin(0);
    m_zoomSlider.SetRangeMax(kPictureZoomMax);
    m_zoomSlider.SetPageSize(kSliderPage);
    m_zoomSlider.SetPos(100);
    m_zoom.SetMode(1);
    m_zoom.SetMove(1, 1, 1);
    m_zoom.SetSelection(0, kPictureZoomMax);

    m_mover.Record(this, kAnchors);
    BYTE edition = 0;
    GetKavelEdition(&edition);
    // Only the low four bits are compared. The name is replaced in both its Latin and its Japanese
    // spelling, so the help text may come in either.
    if ((edition & 0x0F) == KAVEL_EDITION_BRELLIN) {
        CString help;
        m_help.GetWindowText(help);
        help.Replace(u"Kavel", u"Brellin");
        help.Replace(u"カヴェル", u"Brellin");
        m_help.SetWindowText(help);
    }
    return TRUE;
}

CDvdMenuItem* CDlgDVDMenuItemBodyPicture::CurrentItem(CDvdMenuDocument** document) const
{
    return OwnerItem(m_pOwner, m_nCurrentItem, document);
}

IPinoDocModel* CDlgDVDMenuItemBodyPicture::SourceOf(const CDvdMenuItem& item)
{
    // The link comes before the title source, which answers for a button whose link ApplyToItem
    // has let go. The result is null when the item has neither.
    return item.GetLinkedSource() != nullptr ? item.GetLinkedSource() : item.GetTitleSource();
}

CHostContent* CDlgDVDMenuItemBodyPicture::TimelineOf(const CDvdMenuItem& item)
{
    const auto* model = dynamic_cast<const CPinoDocModel*>(SourceOf(item));
    // A null source fails the cast as well, so callers get null for it just as for a source that
    // is no host content.
    return model != nullptr && model->IsHostContent() ? model->GetHostContent() : nullptr;
}

BOOL CDlgDVDMenuItemBodyPicture::IsTimelineSource(const CDvdMenuItem& item, const CDvdMenuDocument& document) const
{
    const auto* model = dynamic_cast<const CPinoDocModel*>(SourceOf(item));
    // In Lumen mode this holds for an item of any source or of none, so a true result does not
    // promise that TimelineOf returns something; OnChange and OnSet test that for themselves.
    return (model != nullptr && model->IsHostContent()) || document.IsLumenMode();
}

void CDlgDVDMenuItemBodyPicture::Announce()
{
    // The sender tells the owner where the change came from, as the item dialog is to hear only of
    // changes it did not send.
    if (m_pOwner != nullptr)
        m_pOwner->NotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem, m_pSender);
}

void CDlgDVDMenuItemBodyPicture::OnNotifyChange(int code, LPARAM param)
{
    switch (code) {
    case ITEM_CHANGE_SELECTION: {
        const int index = static_cast<int>(param);
        if (index >= 0 && index != m_nCurrentItem) {
            m_nCurrentItem = index;
            // A pick under way belonged to the item left behind, so the new one starts in the
            // normal state.
            m_bPicking = FALSE;
            LoadFromItem(FALSE);
        }
        break;
    }
    case ITEM_CHANGE_MENU_SWITCHED:
        m_useFile.EnableWindow(param != 0);
        if (param != 0) {
            UpdateControls();
        } else {
            // Without a switched menu these controls are disabled directly; UpdateControls would
            // set them by the item's source instead.
            for (const int id :
                { IDC_PICTURE_PREVIOUS, IDC_PICTURE_NEXT, IDC_PICTURE_BROWSE, IDC_PICTURE_FRAME_SLIDER, IDC_PICTURE_FILE })
                EnableControl(id, FALSE);
        }
        break;
    case ITEM_CHANGE_DIALOG_SHOWN: {
        // The dialog around the page can be shown and hidden without a WM_SHOWWINDOW for the page
        // itself, so the flag is kept here as well as in OnShowWindow.
        m_bVisible = param != 0;
        if (param == 0)
            break;
        LoadFromItem(TRUE);
        CDvdMenuDocument* doc = nullptr;
        if (CurrentItem(&doc) != nullptr && doc->IsPictureItem(m_nCurrentItem))
            m_browse.SetFocus();
        break;
    }
    case ITEM_CHANGE_OPEN_ITEM:
        LoadFromItem(TRUE);
        break;
    case ITEM_CHANGE_HOST_DATA:
        if (m_bVisible)
            LoadFromItem(TRUE);
        break;
    default:
        break;
    }
}

// With render FALSE, a hidden page takes only the slider range, the position and the file name,
// and the preview and zoom controls wait for a later load. A load that goes further is not silent:
// SetFrame and RenderPreview both announce the item.
void CDlgDVDMenuItemBodyPicture::LoadFromItem(BOOL render)
{
    CDvdMenuDocument* doc = nullptr;
    CDvdMenuItem* item = CurrentItem(&doc);
    if (item == nullptr)
        return;
    UpdateControls();
    const bool picture = item->GetKind() == MENU_ITEM_PICTURE;
    if (picture) {
        LONG first = 0, last = 0;
        doc->GetItemThumbnailRange(m_nCurrentItem, &first, &last);
        const LONG position = doc->IsPictureItem(m_nCurrentItem) ? item->GetThumbnailFrame() : 0;
        // The range is set before the position, because the slider holds a position to the range
        // it has at that moment.
        m_frameSlider.SetRangeMin(first);
        m_frameSlider.SetRangeMax(last);
        m_frameSlider.SetPos(position);
        m_file.SetWindowText(doc->GetItemPictureFile(m_nCurrentItem));
        if (!render && !m_bVisible)
            return;
        // Writes the position back into the item, so an item that IsPictureItem does not accept
        // gets frame 0 here.
        SetFrame(position);
    } else {
        m_file.SetWindowText(doc->GetItemPictureFile(m_nCurrentItem));
        if (!render && !m_bVisible)
            return;
        RenderPreview(FALSE);
    }
    const int zoom = picture ? item->GetZoom() : 100;
    m_zoomSlider.SetPos(zoom);
    CString text;
    text.Format(u"%d", zoom);
    // Setting the text raises EN_CHANGE within the call. Without the flag OnZoomChanged would
    // start the render timer, whose handler sets the kind to MENU_ITEM_PICTURE, so merely loading
    // a text item would turn it into a picture item.
    m_bLoadingZoom = TRUE;
    m_zoom.SetWindowText(text);
    m_bLoadingZoom = FALSE;
}

void CDlgDVDMenuItemBodyPicture::SetFrame(LONG frame)
{
    CDvdMenuDocument* doc = nullptr;
    CDvdMenuItem* item = CurrentItem(&doc);
    if (item == nullptr)
        return;
    // Remembered so that OnHScroll does not take the same position for a move and the render timer
    // stores this frame again, not an older one.
    m_nLastPosition = frame;
    item->SetThumbnailFrame(frame);
    RenderPreview(FALSE);
    SetDlgItemTextW(m_hWnd, IDC_PICTURE_TIME, doc->GetItemThumbnailTime(m_nCurrentItem));
    Announce();
}

// Writes the whole page, not just the control that changed, and makes an item of any kind a
// picture item, so it belongs to user actions and not to loading. It does not render; callers
// follow it with RenderPreview or LoadFromItem.
void CDlgDVDMenuItemBodyPicture::ApplyToItem()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    item->SetUseImageFile(IsUseFileChecked());
    // The picture file below lets the button's link to its title go; the
    // title stays the source of its thumbnail, as a page read back from a
    // record has it, so its frames can still be chosen and shown.
    if (item->GetRole() == MENU_ROLE_BUTTON && item->GetTitleSource() == nullptr)
        item->SetTitleSource(item->GetLinkedSource());
    CString path;
    m_file.GetWindowText(path);
    item->SetPictureFile(path, TRUE);
    m_nLastPosition = m_frameSlider.GetPos();
    item->SetThumbnailFrame(m_nLastPosition);
    // The zoom and the kind mark the item's images themselves.
    item->SetZoom(m_zoomSlider.GetPos());
    item->SetKind(MENU_ITEM_PICTURE);
    Announce();
}

BOOL CDlgDVDMenuItemBodyPicture::ShowControl(int id, BOOL show)
{
    const HWND control = ::GetDlgItem(m_hWnd, id);
    // The style bit is read because IsWindowVisible is also false while a parent is hidden, which
    // would make a control on a hidden page look hidden already. TRUE comes back only when the
    // state really changed, and UpdateControls repaints on that.
    if (control == nullptr || ((GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0) == (show != FALSE))
        return FALSE;
    ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

void CDlgDVDMenuItemBodyPicture::EnableControl(int id, BOOL enable)
{
    if (const HWND control = ::GetDlgItem(m_hWnd, id))
        ::EnableWindow(control, enable);
}

// Shows one of three sets of controls and then enables them by the image file check box. A normal
// source gets the slider and the step buttons, a timeline source gets the change button in their
// place, and during a pick only the set, cancel and help controls are left.
void CDlgDVDMenuItemBodyPicture::UpdateControls()
{
    CDvdMenuDocument* doc = nullptr;
    const CDvdMenuItem* item = CurrentItem(&doc);
    if (item == nullptr)
        return;
    const BOOL hasSource = SourceOf(*item) != nullptr;
    const BOOL timeline = IsTimelineSource(*item, *doc);
    const BOOL normal = !m_bPicking;
    BOOL changed = FALSE;
    for (const int id : kNormalControls)
        changed |= ShowControl(id, normal);
    for (const int id : kFrameControls)
        changed |= ShowControl(id, normal && !timeline);
    // The source is tested too, as Lumen mode counts an item without one as a timeline.
    changed |= ShowControl(IDC_PICTURE_CHANGE, normal && timeline && hasSource);
    for (const int id : kPickControls)
        changed |= ShowControl(id, m_bPicking);
    // A hidden control leaves its pixels behind in the window layer: the
    // page draws itself again where it stood.
    if (changed)
        Invalidate(TRUE);

    // An item without a source always shows an image file.
    m_useFile.SetCheck(!hasSource || item->GetUseImageFile() ? BST_CHECKED : BST_UNCHECKED);
    m_useFile.EnableWindow(hasSource);

    // Read from the check box only after it has been set above, so an item without a source ends
    // with browsing enabled and the frame controls disabled. With frames on, a range of 0 to 50
    // and position 0, only the next button is enabled.
    const BOOL frames = !IsUseFileChecked();
    const int position = m_frameSlider.GetPos();
    m_previous.EnableWindow(frames && position > m_frameSlider.GetRangeMin());
    m_next.EnableWindow(frames && position < m_frameSlider.GetRangeMax());
    m_frameSlider.EnableWindow(frames);
    m_change.EnableWindow(frames);
    m_browse.EnableWindow(!frames);
    m_file.EnableWindow(!frames);
}

void CDlgDVDMenuItemBodyPicture::RenderPreview(BOOL deferred)
{
    if (deferred) {
        // Setting a timer that is already running starts its delay again, so a run of quick
        // changes ends in one render after the last of them.
        SetTimer(kPictureRenderTimer, kPictureRenderDelay);
        return;
    }
    DropPreview();
    CDvdMenuDocument* doc = nullptr;
    if (CurrentItem(&doc) != nullptr && doc->IsPictureItem(m_nCurrentItem)) {
        if (CMenuItemImage* composed = doc->GetItemImage(m_nCurrentItem, 0))
            composed->SetDirty();
        // The page takes the picture's bitmap over; the item makes it again
        // when it is next drawn.
        if (CMenuItemImage* picture = doc->GetItemImage(m_nCurrentItem, 2)) {
            // Detach leaves the bitmap to this page, and DropPreview deletes it.
            m_hPreview = picture->Detach();
            picture->SetDirty();
        }
    }
    // Laid out only after the picture has been fetched, as the layout reads the picture's source
    // size.
    LayoutPreview();
    m_preview.Invalidate(FALSE);
    Invalidate(FALSE);
    Announce();
}

// Places the preview control inside its frame, two pixels in from the edge. Without an item the
// rectangle stays empty and the control shrinks to nothing.
void CDlgDVDMenuItemBodyPicture::LayoutPreview()
{
    if (m_preview.m_hWnd == nullptr || m_previewFrame.m_hWnd == nullptr)
        return;
    RECT area {};
    if (const CDvdMenuItem* item = CurrentItem()) {
        area = RectInParent(m_previewFrame.m_hWnd);
        InflateRect(&area, -2, -2);
        const CMenuItemImage& picture = item->GetCachedImage(MENU_IMAGE_BODY);
        const LONG width = picture.GetSourceWidth();
        const LONG height = picture.GetSourceHeight();
        // An image file smaller than the frame in both directions is centred at its own size, not
        // enlarged: 100 by 80 in an area of 300 by 200 starts 100 pixels from the left and 60 from
        // the top. A larger one keeps the whole area for FitRectToPicture to work on.
        if (!item->GetPictureFile().IsEmpty() && area.right - area.left > width && area.bottom - area.top > height) {
            const LONG left = area.left + (area.right - area.left - width) / 2;
            const LONG top = area.top + (area.bottom - area.top - height) / 2;
            area = RECT { left, top, left + width, top + height };
        }
        item->FitRectToPicture(area, FALSE, FALSE);
    }
    m_preview.MoveWindow(area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

void CDlgDVDMenuItemBodyPicture::StopTimers()
{
    if (m_hWnd == nullptr)
        return;
    // Only the two timers that write into the item are stopped; the tooltip timer touches no item
    // and may still fire.
    KillTimer(kPictureRenderTimer);
    KillTimer(kPictureZoomTimer);
}

void CDlgDVDMenuItemBodyPicture::DropPreview()
{
    if (m_hPreview != nullptr)
        DeleteObject(m_hPreview);
    // Cleared so that a second call deletes nothing and DrawPreview fills grey until the next
    // render.
    m_hPreview = nullptr;
}

void CDlgDVDMenuItemBodyPicture::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    m_mover.Move(TRUE);
    // Follows the move of the controls, since the preview is placed by the frame's new rectangle.
    LayoutPreview();
}

void CDlgDVDMenuItemBodyPicture::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    if (item == nullptr || (id != IDC_PICTURE_PREVIEW_FRAME && id != IDC_PICTURE_PREVIEW)) {
        CVekGuiDialog::OnDrawItem(id, item);
        return;
    }
    if (id == IDC_PICTURE_PREVIEW_FRAME) {
        // The preview lies over the frame; only the frame's rest is grey.
        RECT hole = RectInParent(m_preview.m_hWnd);
        const RECT frame = RectInParent(m_previewFrame.m_hWnd);
        // Both rectangles are in the page's coordinates, while the context starts at the frame's
        // corner: a preview at 40 in a frame at 10 becomes a hole at 30.
        OffsetRect(&hole, -frame.left, -frame.top);
        FillGreyAround(item->hDC, item->rcItem, hole);
        return;
    }
    DrawPreview(*item);
    // When the preview has just gained the focus, the page takes it over.
    if ((item->itemAction & ODA_FOCUS) != 0 && (item->itemState & ODS_FOCUS) != 0)
        SetFocus();
}

void CDlgDVDMenuItemBodyPicture::DrawPreview(const DRAWITEMSTRUCT& item)
{
    const HDC dc = item.hDC;
    RECT area = item.rcItem;
    if (m_hPreview == nullptr) {
        InflateRect(&area, 2, 2);
        FillGrey(dc, area);
        return;
    }
    BITMAP shape {};
    if (GetObjectW(m_hPreview, sizeof shape, &shape) == 0 || shape.bmWidth <= 0 || shape.bmHeight == 0) {
        FillGrey(dc, area);
        return;
    }
    const LONG sourceWidth = shape.bmWidth;
    const LONG sourceHeight = std::abs(shape.bmHeight);
    RECT target = area;
    RECT source { 0, 0, sourceWidth, sourceHeight };
    const CDvdMenuItem* menuItem = CurrentItem();
    const int zoom = m_zoomSlider.GetPos();
    // The zoom shows only inside a frame: without one the item's picture
    // carries it already.
    if (menuItem != nullptr && menuItem->HasFrame() && zoom > 0) {
        const LONG width = area.right - area.left;
        const LONG height = area.bottom - area.top;
        // Below 100 the whole picture goes into a smaller, centred target. At 50 an area of 200 by
        // 100 gives (200 * 50 + 50) / 100 = 100 by 50, set in by 50 and 25; the added 50 rounds to
        // the nearest pixel.
        if (zoom < 100) {
            const LONG w = (width * zoom + 50) / 100;
            const LONG h = (height * zoom + 50) / 100;
            target.left = area.left + (width - w) / 2;
            target.top = area.top + (height - h) / 2;
            target.right = target.left + w;
            target.bottom = target.top + h;
        } else if (zoom > 100) {
            // Above 100 the target stays full and a centred part of the source is stretched over
            // it. At 200 a source of 640 by 480 gives 320 by 240, taken from 160, 120. A zoom of 0
            // reaches neither case and draws the whole picture.
            const LONG w = (sourceWidth * 100 + zoom / 2) / zoom;
            const LONG h = (sourceHeight * 100 + zoom / 2) / zoom;
            source.left = (sourceWidth - w) / 2;
            source.top = (sourceHeight - h) / 2;
            source.right = source.left + w;
            source.bottom = source.top + h;
        }
    }
    // Grey goes only where the picture will not be drawn, so the picture is never painted over a
    // fresh grey fill.
    FillGreyAround(dc, area, target);
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, m_hPreview);
    const int mode = SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, memory,
        source.left, source.top, source.right - source.left, source.bottom - source.top, SRCCOPY);
    SetStretchBltMode(dc, mode);
    // The bitmap has to leave the context before DropPreview can delete it, as GDI does not delete
    // a selected bitmap.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void CDlgDVDMenuItemBodyPicture::Step(int direction)
{
    const int position = m_frameSlider.GetPos();
    if (direction < 0 ? position <= m_frameSlider.GetRangeMin() : position >= m_frameSlider.GetRangeMax())
        return;
    m_frameSlider.SetPos(position + direction);
    // Also copies the new position into m_nLastPosition, which the deferred render hands to
    // SetFrame. UpdateControls then disables the button of an end just reached.
    ApplyToItem();
    RenderPreview(TRUE);
    UpdateControls();
}

void CDlgDVDMenuItemBodyPicture::OnPrevious() { Step(-1); }

void CDlgDVDMenuItemBodyPicture::OnNext() { Step(+1); }

// Unlike Step, a moved frame slider writes nothing into the item yet: m_nLastPosition holds the
// frame until the render timer fires. A moved zoom slider restarts its own timer, which applies
// the page once the slider rests.
void CDlgDVDMenuItemBodyPicture::OnHScroll(UINT code, UINT position, CScrollBar* bar)
{
    const HWND from = bar != nullptr ? bar->GetSafeHwnd() : nullptr;
    if (from != nullptr && from == m_frameSlider.m_hWnd) {
        // Asked of the slider itself, because the position in a scroll message has only 16 bits
        // and comes only with the thumb codes.
        const int now = m_frameSlider.GetPos();
        if (now != m_nLastPosition) {
            m_nLastPosition = now;
            RenderPreview(TRUE);
        }
        UpdateControls();
    } else if (from != nullptr && from == m_zoomSlider.m_hWnd) {
        SetTimer(kPictureZoomTimer, kPictureZoomDelay);
    }
    CVekGuiDialog::OnHScroll(code, position, bar);
}

void CDlgDVDMenuItemBodyPicture::OnZoomChanged()
{
    if (m_bLoadingZoom)
        return;
    CString text;
    m_zoom.GetWindowText(text);
    int zoom = 0;
    // A half-typed text such as "" or "-" changes nothing, and the slider keeps its last zoom.
    if (!ZoomFromText(text, zoom))
        return;
    // The slider holds the value to its range; the box keeps what was typed.
    m_zoomSlider.SetPos(zoom);
    if (m_bVisible && CurrentItem() != nullptr)
        RenderPreview(TRUE);
}

void CDlgDVDMenuItemBodyPicture::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kPictureRenderTimer:
        // Each of the page's timers is stopped on its first tick, so it runs once for each time it
        // is set.
        KillTimer(id);
        if (CurrentItem() == nullptr)
            break;
        SetFrame(m_nLastPosition);
        if (CDvdMenuItem* item = CurrentItem()) {
            item->SetZoom(m_zoomSlider.GetPos());
            item->SetKind(MENU_ITEM_PICTURE);
        }
        // Rendered again because SetFrame drew its preview before the zoom and the kind were
        // stored.
        RenderPreview(FALSE);
        break;
    case kPictureToolTipTimer:
        KillTimer(id);
        CreateToolTips();
        break;
    case kPictureZoomTimer:
        KillTimer(id);
        ApplyToItem();
        UpdateControls();
        // Loading back writes the zoom that was applied into the zoom box, which a move of the
        // slider leaves unchanged.
        LoadFromItem(FALSE);
        break;
    default:
        CVekGuiDialog::OnTimer(id);
        break;
    }
}

void CDlgDVDMenuItemBodyPicture::CreateToolTips()
{
    // Every showing of the page starts the tooltip timer, so a tooltip made earlier is kept and
    // the tools are added just once.
    if (m_toolTip.GetSafeHwnd() != nullptr || !m_toolTip.Create(this))
        return;
    m_toolTip.SetTimes();
    m_toolTip.Activate(TRUE);
    const std::pair<CWnd*, UINT> tools[] = {
        { &m_previous, IDS_PICTURE_TIP_PREVIOUS },
        { &m_next, IDS_PICTURE_TIP_NEXT },
        { &m_browse, IDS_PICTURE_TIP_BROWSE },
        { &m_frameSlider, IDS_PICTURE_TIP_SLIDER },
    };
    for (const auto& [tool, text] : tools)
        m_toolTip.AddToolWithShortcut(tool, text);
}

void CDlgDVDMenuItemBodyPicture::OnShowWindow(BOOL show, UINT status)
{
    CVekGuiDialog::OnShowWindow(show, status);
    m_bVisible = show;
    if (show)
        SetTimer(kPictureToolTipTimer, kPictureToolTipDelay);
}

void CDlgDVDMenuItemBodyPicture::OnUseFile()
{
    // The item has to take the new check first, because UpdateControls sets the box from the item
    // and would otherwise undo the click.
    ApplyToItem();
    UpdateControls();
    LoadFromItem(FALSE);
}

void CDlgDVDMenuItemBodyPicture::OnBrowse()
{
    if (CurrentItem() == nullptr)
        return;
    const CString filter = ItemDialogString(IDS_PICTURE_FILE_FILTER);
    const CString title = ItemDialogString(IDS_PICTURE_OPEN_TITLE);
    // No owner: the dialog library gives it the program's main window.
    CVekGuiFileDialog dialog(TRUE, nullptr, nullptr, kBrowseFlags, filter, nullptr, kBrowseCallSite);
    dialog.m_ofn.Flags &= ~OFN_ENABLESIZING;
    // The structure keeps only the pointer, so the title string has to live until DoModal returns.
    dialog.m_ofn.lpstrTitle = title;
    if (dialog.DoModal() != IDOK)
        return;
    // ApplyToItem reads the path from this box, so the box is filled before the call.
    m_file.SetWindowText(dialog.GetPathName());
    ApplyToItem();
    LoadFromItem(FALSE);
}

// Enters the pick state and has the host show the item's present frame as the starting point.
// Nothing is written into the item until OnSet.
void CDlgDVDMenuItemBodyPicture::OnChange()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    m_bPicking = TRUE;
    UpdateControls();
    if (const CHostContent* content = TimelineOf(*item))
        HostShowTimelineFrame(*content, static_cast<DWORD>(item->GetThumbnailFrame()));
}

void CDlgDVDMenuItemBodyPicture::OnSet()
{
    CDvdMenuItem* item = CurrentItem();
    if (item == nullptr)
        return;
    LONG frame = 0;
    // No answer from the editor keeps the frame the item has.
    if (const CHostContent* content = TimelineOf(*item); content != nullptr && HostGetTimelineFrame(*content, frame)) {
        item->SetThumbnailFrame(frame);
        // The slider and m_nLastPosition follow the picked frame, since ApplyToItem and the render
        // timer take the frame from them and would otherwise put the old one back.
        m_frameSlider.SetPos(frame);
        m_nLastPosition = frame;
    }
    RenderPreview(FALSE);
    m_bPicking = FALSE;
    UpdateControls();
}

void CDlgDVDMenuItemBodyPicture::OnCancelPick()
{
    if (CurrentItem() == nullptr)
        return;
    // The item still has the frame it had before the pick, so only the controls change back.
    m_bPicking = FALSE;
    UpdateControls();
}
