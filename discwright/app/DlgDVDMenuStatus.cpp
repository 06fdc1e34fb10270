// The main dialog's status panel (the estimated size against the medium,
// the free space, the duration and the size bar), its gallery of installed
// menu styles by category, and its tooltips.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/DlgDVDMenuStatus.h"

#include "discwright/common/TextHelpers.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/CUndoHistory.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Input.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Windows.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr LONGLONG kBytesPerMB = 1'000'000;
constexpr UINT IDS_STATUS_TITLES = 12530;
constexpr UINT IDS_UNIT_FIRST = 13015; // byte, KB, MB, GB
constexpr UINT IDS_TIP_BURN = 12587;
constexpr UINT IDS_TIP_SIZE_BAR = 12590;
constexpr UINT IDS_TIP_STYLE_TABS = 12593;
constexpr UINT IDS_TIP_MEDIA = 12596;
constexpr UINT IDS_TIP_PAGE_BUTTONS = 12599;
constexpr UINT IDS_TIP_RETURN = 12608;
constexpr UINT IDS_TIP_RETURN_LUMEN = 12609;
constexpr UINT IDS_TIP_NEW_MENU = 11507;
constexpr UINT IDS_TIP_OPEN_PROJECT = 11508;
constexpr UINT IDS_TIP_SAVE_PROJECT = 11509;

CString Loaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Text shown in a label: hidden while it changes, so that it is drawn once.
void SetLabelText(CWnd& label, const CString& text)
{
    label.ShowWindow(SW_HIDE);
    label.SetWindowText(text);
    label.ShowWindow(SW_SHOW);
}

} // namespace

LONGLONG SizeInMB(LONGLONG bytes) { return (bytes + kBytesPerMB - 1) / kBytesPerMB; }

CString FormatTitlesLabel(int titles, LONGLONG sizeMB, LONGLONG capacityMB)
{
    CString size;
    CString free;
    CDlgDVDMenu::FormatByteSize(size, sizeMB * kBytesPerMB);
    CDlgDVDMenu::FormatByteSize(free, (capacityMB - sizeMB) * kBytesPerMB);
    CString text;
    text.Format(Loaded(IDS_STATUS_TITLES).GetString(), titles, size, free);
    return text;
}

CString FormatSizePercent(LONGLONG sizeMB, LONGLONG capacityMB)
{
    CString text;
    text.Format(u"%d %%", static_cast<UINT>(sizeMB * 100) / static_cast<UINT>(capacityMB));
    return text;
}

CString FormatDurationLabel(BOOL known, LONGLONG length)
{
    CString text(u"0:00:00");
    if (known) {
        // Whole seconds only: the hundredths are cut off.
        FormatTimecodeText(length, 0, text, FALSE);
        text = text.Left(text.GetLength() - 3);
    }
    if (text.Left(2) == u"0:")
        text = text.Mid(2);
    return text;
}

void CDlgDVDMenu::FormatByteSize(CString& out, LONGLONG bytes)
{
    if (bytes < 0) {
        out = u"0";
        return;
    }
    // Tenths of the unit, so that one decimal survives the divisions.
    LONGLONG value = bytes * 10;
    UINT unit = 0;
    while (value / 10 >= 500 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    const CString name = Loaded(IDS_UNIT_FIRST + unit);
    if (unit == 0)
        out.Format(u"%d %s", value / 10, name);
    else
        out.Format(u"%d.%d %s", value / 10, value % 10, name);
}

// The gallery.

void CDlgDVDMenu::FillStyleList()
{
    // Each item deleted frees its style copy (OnStyleItemDeleted).
    m_gallery.DeleteAllItems();
    ImageList_RemoveAll(m_thumbnails);
    const int category = m_styleTabs.GetCurSel();
    if (category < 0 || category >= static_cast<int>(g_DvdMenuStyleManager.m_groups.size()))
        return;
    for (const auto& style : g_DvdMenuStyleManager.m_groups[static_cast<size_t>(category)])
        if (style != nullptr)
            AddStyleToList(*style);
}

void CDlgDVDMenu::AddStyleToList(const CDvdMenuStyle& style)
{
    auto copy = std::make_unique<CDvdMenuStyle>(style);
    const HDC dc = ::GetDC(m_gallery);
    const HBITMAP thumbnail = copy->CreateThumbnail(dc);
    ::ReleaseDC(m_gallery, dc);
    // A style without a picture is not offered.
    if (thumbnail == nullptr)
        return;
    const int image = ImageList_Add(m_thumbnails, thumbnail, nullptr);
    DeleteObject(thumbnail);
    if (image < 0)
        return;
    const int item = m_gallery.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, m_gallery.GetItemCount(),
        copy->m_strName, 0, 0, image, reinterpret_cast<LPARAM>(copy.get()));
    if (item >= 0)
        copy.release();
}

void CDlgDVDMenu::SelectStyleAt(int item)
{
    if (item < 0)
        return;
    auto* style = reinterpret_cast<CDvdMenuStyle*>(m_gallery.GetItemData(item));
    if (style == nullptr)
        return;
    m_pStyleInUse = style;
    ApplyStyle(new CDvdMenuStyle(*style));
}

void CDlgDVDMenu::ApplyStyle(CDvdMenuStyle* style)
{
    m_Doc.GetModel().SetStyle(std::unique_ptr<CDvdMenuStyle>(style), TRUE);
    EnsureCurrentPage();
    UpdatePageButtons();
    PostMessage(WM_DVDMENU_REFRESH);
    NotifyTargets(DVDMENU_CHANGE_STYLE_APPLIED, 0, this, DVDMENU_TARGET_STYLE);
    // The snapshot, then change 26 to the pages that follow the history.
    OnUndoSnapshot(UNDO_MENU_CHANGED, 0);
}

void CDlgDVDMenu::OnStyleCategoryChange(NMHDR*, LRESULT* result)
{
    m_styleTabs.SetFocus();
    FillStyleList();
    *result = 0;
}

void CDlgDVDMenu::OnStyleListClick(NMHDR* header, LRESULT* result)
{
    // A click on the empty area reports no item.
    SelectStyleAt(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
    *result = 0;
}

void CDlgDVDMenu::OnStyleItemDeleted(NMHDR* header, LRESULT* result)
{
    auto* style = reinterpret_cast<CDvdMenuStyle*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam);
    if (style == m_pStyleInUse)
        m_pStyleInUse = nullptr;
    delete style;
    *result = 0;
}

BOOL CDlgDVDMenu::HandleGalleryKeys(MSG* msg)
{
    if (msg == nullptr || m_nPage != DVDMENU_PAGE_STYLE || m_gallery.GetSafeHwnd() == nullptr)
        return FALSE;
    const HWND focus = GetFocus();
    if (msg->message == WM_MOUSEWHEEL && focus == m_styleTabs.GetSafeHwnd()) {
        // The category strip has nothing to scroll: the gallery above it does.
        const short delta = static_cast<short>(HIWORD(msg->wParam));
        m_gallery.SendMessage(WM_HSCROLL, delta <= 0 ? SB_LINERIGHT : SB_LINELEFT, 0);
        return FALSE;
    }
    if (msg->message == WM_KEYDOWN && focus == m_gallery.GetSafeHwnd()
        && (msg->wParam == VK_RETURN || msg->wParam == VK_SPACE)) {
        // The selection mark of a one-selection list is its focused item.
        SelectStyleAt(m_gallery.GetNextItem(-1, LVNI_FOCUSED));
        return TRUE;
    }
    return FALSE;
}

void CDlgDVDMenu::UpdatePageButtons()
{
    if (!m_pageButtons[DVDMENU_PAGE_STYLE].IsWindowEnabled())
        return;
    const CDvdMenuModel& model = m_Doc.GetModel();
    m_pageButtons[DVDMENU_PAGE_EDIT].EnableWindow(m_Doc.IsMenuUsed());
    m_burn.EnableWindow(model.GetTitleCount() > 0);
    m_gallery.EnableWindow(model.m_bEnableMenu != 0);
}

// The status panel.

void CDlgDVDMenu::UpdateSizeGauge(BOOL fitBitrate)
{
    LONGLONG estimate = m_Doc.EstimateOutputSize();
    LONGLONG size = SizeInMB(estimate);
    const int medium = m_media.GetCurSel();
    const LONGLONG capacity = medium >= 0 ? static_cast<LONGLONG>(m_media.GetItemData(medium)) : 0;
    // Without a medium there is nothing to fit to or to measure against.
    if ((fitBitrate || m_nPage == DVDMENU_PAGE_MOVIE || m_nPage == DVDMENU_PAGE_WRITE) && capacity > 0) {
        // While a disc is made its titles keep the rates it is made with: the
        // build re-shows the page, and fitting again here would undo the
        // lower rate of a retry on a medium smaller than the chosen one.
        if (!m_bMakingDisc) {
            m_Doc.ResetEncodeParams();
            m_Doc.FitBitrateToDisc(capacity * kBytesPerMB);
        }
        estimate = m_Doc.EstimateOutputSize();
        size = SizeInMB(estimate);
        SetLabelText(m_titlesLabel, FormatTitlesLabel(m_Doc.GetModel().GetTitleCount(), size, capacity));
        LONGLONG length = 0;
        LONG timecodeMode = 0;
        const BOOL known = estimate != 0 && m_Doc.GetFirstTitleDuration(&length, &timecodeMode);
        SetLabelText(m_durationLabel, FormatDurationLabel(known, length));
        m_percent.SetWindowText(FormatSizePercent(size, capacity));
        m_percent.Invalidate();
        m_percent.UpdateWindow();
    }
    m_sizeBar.SetPos(static_cast<int>(size));
    m_sizeBar.UpdateWindow();
    // The percentage draws the part of the bar it lies on.
    m_percent.Invalidate();
    m_percent.UpdateWindow();
    m_nSizeMB = static_cast<int>(size);
    if (m_pWritePage != nullptr)
        m_pWritePage->m_nProjectSizeMB = m_nSizeMB;
}

void CDlgDVDMenu::OnMediaChange()
{
    const int medium = m_media.GetCurSel();
    const int capacity = medium >= 0 ? static_cast<int>(m_media.GetItemData(medium)) : 0;
    m_media.Invalidate();
    m_sizeBar.SetRange32(0, capacity);
    UpdateSizeGauge(FALSE);
}

void CDlgDVDMenu::SelectMediaForSize(int capacityMB)
{
    const int selected = m_media.GetCurSel();
    if (capacityMB == 0 || selected < 0)
        return;
    int closest = -1;
    LONGLONG nearest = 0;
    for (int i = 0; i < m_media.GetCount(); ++i) {
        const LONGLONG distance = std::llabs(static_cast<LONGLONG>(m_media.GetItemData(i)) - capacityMB);
        if (closest < 0 || distance < nearest) {
            closest = i;
            nearest = distance;
        }
    }
    if (closest >= 0 && closest != selected) {
        m_media.SetCurSel(closest);
        OnMediaChange();
    }
}

// The tooltips: made a second after the dialog shows, when its controls
// are in place.

void CDlgDVDMenu::OnShowWindow(BOOL show, UINT status)
{
    CVekGuiDialog::OnShowWindow(show, status);
    if (show)
        SetTimer(DVDMENU_TIMER_TOOLTIPS, 1000);
}

void CDlgDVDMenu::CreateToolTips()
{
    if (m_toolTip.GetSafeHwnd() != nullptr || !m_toolTip.Create(this))
        return;
    m_toolTip.SetTimes();
    m_toolTip.Activate(TRUE);
    const std::pair<CWnd*, UINT> tools[] = {
        { &m_sizeBar, IDS_TIP_SIZE_BAR },
        { &m_burn, IDS_TIP_BURN },
        { &m_openProject, IDS_TIP_OPEN_PROJECT },
        { &m_saveProject, IDS_TIP_SAVE_PROJECT },
        { &m_newMenu, IDS_TIP_NEW_MENU },
        { &m_styleTabs, IDS_TIP_STYLE_TABS },
        { &m_media, IDS_TIP_MEDIA },
    };
    for (const auto& [tool, text] : tools)
        m_toolTip.AddToolWithShortcut(tool, text);
    for (CBmpButton& button : m_pageButtons)
        m_toolTip.AddToolWithShortcut(&button, IDS_TIP_PAGE_BUTTONS);
    // The whole text: its second part says where the work is kept.
    m_toolTip.AddToolText(&m_return, PageText(m_Doc.IsLumenMode() ? IDS_TIP_RETURN_LUMEN : IDS_TIP_RETURN));
}
