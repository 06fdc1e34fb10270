// The main dialog's layout and painting: the controls placed in code at
// set-up and on every size change and page switch, the canvas kept at the
// menu's aspect, and the owner-drawn banner, page title, status band and
// canvas frame.

#include "discwright/app/CDlgDVDMenu.h"

#include "discwright/app/DlgDVDMenuLayout.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/common/ScreenScale.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "platform/gdi/CFont.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/Paint.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Windows.h"

#include <algorithm>

namespace {

// The width and height serve three uses in LayoutControls: the frame cell and corner handed to
// SetFrameBitmap, the placed size of each page button, and the step from one shown button to the
// next.
constexpr SIZE kPageButton { 130, 35 };
constexpr SIZE kTopButton { 105, 24 };
constexpr int kBannerHeight = 53;
constexpr int kPictureAreaHeight = 63;
constexpr UINT kSkinFace = 15;
constexpr COLORREF kLumenFrameFill = 0xCDCDCD;
// A COLORREF keeps red in its lowest byte, so this is red 0xFF, green 0xF9, blue 0xE1, not the web
// order.
constexpr COLORREF kLumenTitleBack = 0xE1F9FF;
// The title is drawn this many times larger and reduced, for smooth edges.
constexpr int kTitleScale = 4;

// A screen rectangle in a window's client coordinates.
void ScreenRectToClient(HWND window, RECT& rect)
{
    POINT corners[2] { { rect.left, rect.top }, { rect.right, rect.bottom } };
    ScreenToClient(window, &corners[0]);
    ScreenToClient(window, &corners[1]);
    rect = RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

// A control's window rectangle in the dialog's client coordinates; empty
// when the dialog has no such control.
RECT ItemRect(HWND dialog, int id)
{
    // A missing control leaves all four sides at 0, so a caller that takes only one edge, as
    // LayoutPages does, gets 0 and cannot tell it from a real position.
    RECT rect {};
    const HWND item = ::GetDlgItem(dialog, id);
    if (item == nullptr)
        return rect;
    GetWindowRect(item, &rect);
    ScreenRectToClient(dialog, rect);
    return rect;
}

// Like ItemRect, but for a window object. A null pointer or an object without a window gives an
// all-zero rectangle, whose width and height are 0, so page pointers can be measured without a
// check first.
RECT WindowRectIn(HWND dialog, const CWnd* window)
{
    RECT rect {};
    if (window == nullptr || window->GetSafeHwnd() == nullptr)
        return rect;
    GetWindowRect(window->GetSafeHwnd(), &rect);
    ScreenRectToClient(dialog, rect);
    return rect;
}

// A caller's own flags replace SWP_NOZORDER instead of adding to it. Without that flag the null
// insert-after handle means HWND_TOP, and the window would rise above its siblings. SWP_NOACTIVATE
// is added in either case, so a layout pass does not move the activation.
void PlaceWindow(const CWnd* window, const RECT& rect, UINT flags = SWP_NOZORDER)
{
    if (window != nullptr && window->GetSafeHwnd() != nullptr)
        ::SetWindowPos(window->GetSafeHwnd(), nullptr, rect.left, rect.top, rect.right - rect.left,
            rect.bottom - rect.top, flags | SWP_NOACTIVATE);
}

// Moves without resizing: SWP_NOSIZE makes the two zeros for width and height ignored.
void MoveWindowTo(const CWnd* window, int x, int y)
{
    if (window != nullptr && window->GetSafeHwnd() != nullptr)
        ::SetWindowPos(window->GetSafeHwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT Box(int left, int top, int width, int height) { return RECT { left, top, left + width, top + height }; }
int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

// A bitmap of the program's, tinted for the colour scheme; null when the
// resources lack it.
HBITMAP LoadTintedBitmap(UINT id)
{
    const HBITMAP loaded = LoadBitmapW(AfxFindBitmapResourceHandle(id), MAKEINTRESOURCEW(static_cast<WORD>(id)));
    return loaded != nullptr ? TintBitmap(loaded) : nullptr;
}

// The old bitmap goes first, because Attach needs an empty object; this lets LayoutControls run
// again. The CBitmap then owns the new handle. When loading fails it stays empty, and StretchWhole
// draws nothing for it.
void LoadInto(CBitmap& bitmap, UINT id)
{
    bitmap.DeleteObject();
    if (const HBITMAP loaded = LoadTintedBitmap(id))
        bitmap.Attach(loaded);
}

// Leaves a sibling's area out of an owner-drawn static's painting.
void ExcludeSibling(CDC& dc, HWND item, int siblingId)
{
    // The rectangle is converted to the item's own client coordinates, which the drawing uses. The
    // exclusion stays in the DC's clip region until OnDrawItem restores the saved state, so call
    // this before painting and only between SaveDC and RestoreDC.
    const HWND sibling = ::GetDlgItem(::GetParent(item), siblingId);
    if (sibling == nullptr)
        return;
    RECT rect {};
    GetWindowRect(sibling, &rect);
    ScreenRectToClient(item, rect);
    dc.ExcludeClipRect(&rect);
}

void StretchWhole(CDC& dc, const RECT& target, CBitmap& bitmap)
{
    BITMAP info {};
    if (bitmap.GetSafeHandle() == nullptr || bitmap.GetBitmap(&info) == 0)
        return;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    dc.StretchBlt(target.left, target.top, Width(target), Height(target), &memory, 0, 0, info.bmWidth,
        info.bmHeight, SRCCOPY);
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back before the
    // memory DC ends; otherwise the next LoadInto could not free this bitmap.
    memory.SelectObject(old);
}

// Each channel halfway between the two colours, rounded up.
COLORREF Between(COLORREF a, COLORREF b)
{
    // The byte channels are widened to int before adding, so 255 + 255 + 1 does not wrap. Black
    // against kLumenTitleBack gives red (0 + 255 + 1) / 2 = 128, green 125 and blue 113.
    return RGB((GetRValue(a) + GetRValue(b) + 1) / 2, (GetGValue(a) + GetGValue(b) + 1) / 2,
        (GetBValue(a) + GetBValue(b) + 1) / 2);
}

} // namespace

// Shrinks the rectangle in one direction and centres it there. The full width is tried first; if
// the height it asks for does not fit, the full height is kept and the width is cut instead.
void FitRectToMenuAspect(RECT& rect, BOOL wide, int scaleX, int scaleY)
{
    // Both scales end up as divisors below, scaleX for the height and scaleY for the width, so a
    // zero is replaced by 1.
    scaleX = scaleX != 0 ? scaleX : 1;
    scaleY = scaleY != 0 ? scaleY : 1;
    const int width = Width(rect);
    const int height = Height(rect);
    // With equal scales, a wide menu in 1600 x 1000 wants 1600 * 9 / 16 = 900, which fits, so top
    // moves down by 50. A 4:3 menu in 1600 x 900 wants 1200, which does not fit; the width becomes
    // 900 * 4 / 3 = 1200, and left moves in by 200.
    const int wanted = (wide ? width * 9 / 16 : width * 3 / 4) * scaleY / scaleX;
    if (wanted <= height) {
        rect.top += (height - wanted) / 2;
        rect.bottom = rect.top + wanted;
        return;
    }
    const int across = (wide ? height * 16 / 9 : height * 4 / 3) * scaleX / scaleY;
    rect.left += (width - across) / 2;
    rect.right = rect.left + across;
}

void CDlgDVDMenu::FitRectToAspect(RECT* rect)
{
    // The scale is set up on first use. A factor that is still 0 afterwards is stored as 1 in the
    // global itself, so later calls skip the set-up.
    if (g_nScreenScaleX == 0 || g_nScreenScaleY == 0)
        InitScreenScale();
    if (g_nScreenScaleX == 0)
        g_nScreenScaleX = 1;
    if (g_nScreenScaleY == 0)
        g_nScreenScaleY = 1;
    FitRectToMenuAspect(*rect, m_Doc.Is16x9(), g_nScreenScaleX, g_nScreenScaleY);
}

// Measures how far a line in the dialog's font exceeds 13 pixels; LayoutControls adds this to its
// text rows. Text 16 pixels high gives 3, and text of 13 or less gives 0, never a negative value.
int CDlgDVDMenu::ExtraTextHeight()
{
    CClientDC dc(this);
    const HGDIOBJ old = SelectObject(dc, GetFontHandle());
    const int height = dc.GetTextExtent(CString(u"FontSize")).cy;
    SelectObject(dc, old);
    return height > 13 ? height - 13 : 0;
}

// Works down the dialog with p.top as a cursor, while client keeps the full area for controls tied
// to the bottom. Later steps measure windows that earlier ones placed, so the order matters. The
// returned rectangle starts at the status band's top, because p.top is not moved past the band.
CRect CDlgDVDMenu::LayoutControls()
{
    const HWND dialog = m_hWnd;
    const BOOL lumen = m_Doc.IsLumenMode();
    RECT client {};
    GetClientRect(&client);
    RECT p = client;
    if (!lumen)
        p.top += 2;
    const int e = ExtraTextHeight();

    // 1. The page buttons that show stand side by side from the left, each
    // drawn whole from its own sheet.
    int x = p.left;
    for (int page = 0; page < kDvdMenuPageCount; ++page) {
        CBmpButton& button = m_pageButtons[page];
        // The Start page never gets a button. Lumen mode also drops Movie, and image-only mode
        // drops all but Write. Hidden buttons do not advance x, so the shown ones close up without
        // gaps.
        BOOL shown = page != DVDMENU_PAGE_START;
        if (lumen && page == DVDMENU_PAGE_MOVIE)
            shown = FALSE;
        if (m_Doc.IsImageOnly() && page != DVDMENU_PAGE_WRITE)
            shown = FALSE;
        button.ShowWindow(shown ? SW_SHOW : SW_HIDE);
        SIZE cell = kPageButton;
        SIZE corner = kPageButton;
        button.SetFrameBitmap(lumen ? kLumenPageSheets[page] : kPageSheets[page], &cell, &corner);
        button.m_bDarkText = lumen ? 1 : 0;
        if (!shown)
            continue;
        PlaceWindow(&button, Box(x, p.top, kPageButton.cx, kPageButton.cy));
        x += kPageButton.cx;
    }
    // 2. Return, and Making Label beside it while the label program is there.
    const RECT back = Box(p.right - 4 - kTopButton.cx, p.top + 6, kTopButton.cx, kTopButton.cy);
    PlaceWindow(&m_return, back);
    m_return.SetWindowText(PageText(lumen ? IDS_DVDMENU_RETURN_LUMEN : IDS_DVDMENU_RETURN));
    // 109 is the button's width of 105 plus a gap of 4. With p.right at 1000, Return spans 891 to
    // 996 and this button 782 to 887.
    PlaceWindow(&m_makeLabel, Box(back.left - 109, back.top, kTopButton.cx, kTopButton.cy));
    m_makeLabel.ShowWindow(m_LabelLink.FindLabelProgram() ? SW_SHOW : SW_HIDE);
    // 3. The banner band and the page title on it.
    p.top += kPageButton.cy;
    PlaceWindow(&m_banner, Box(p.left, p.top, Width(p), kBannerHeight));
    PlaceWindow(&m_pageTitle, Box(p.left + 21, p.top + 12, 500, 30));
    p.top += kBannerHeight;
    // 4. The picture area and the help text on it, taller with a larger font.
    const int pictureHeight = e > 0 ? kPictureAreaHeight * (e + 12) / 12 : kPictureAreaHeight;
    // With e at 0 the height stays 63; with e at 3 it is 63 * 15 / 12 = 78 after truncation. The
    // help text is inset from this same rectangle, so it grows along with it.
    const RECT picture = Box(p.left, p.top, Width(p), pictureHeight);
    PlaceWindow(&m_pictureArea, picture);
    PlaceWindow(&m_helpText, RECT { picture.left + 21, picture.top + 4, picture.right - 21, picture.bottom - 4 });
    p.top += pictureHeight;
    // 5. The status band and what stands on it.
    const int line = e + 12;
    PlaceWindow(&m_statusBand, RECT { p.left + 8, p.top, p.right - 6, p.top + 50 + e });
    PlaceWindow(&m_titlesLabel, RECT { p.left + 39, p.top + 4, p.right - 263, p.top + 4 + line });
    PlaceWindow(&m_durationLabel, RECT { p.right - 160 - 63, p.top + 9, p.right - 160, p.top + 9 + line });
    const RECT bar { p.left + 31, p.top + 22 + e, p.right - 153, p.top + 22 + e + 21 };
    PlaceWindow(&m_sizeBar, bar);
    // Centred on the size bar, over which it is drawn. With e at 0 the text is 12 high in a bar of
    // 21, so it starts (21 - 12) / 2 = 4 pixels below the bar's top.
    PlaceWindow(&m_percent, Box(bar.left + (Width(bar) - 39) / 2, bar.top + (Height(bar) - line) / 2, 39, line));
    // A static's alignment is a value within SS_TYPEMASK, not an independent flag, so the old type
    // bits are cleared below before SS_RIGHT is put in.
    PlaceWindow(&m_mediaLabel, RECT { p.right - 16 - 120, p.top + 7, p.right - 16, p.top + 7 + line });
    ::SetWindowLongPtrW(m_mediaLabel, GWL_STYLE,
        static_cast<LONG_PTR>((m_mediaLabel.GetStyle() & ~SS_TYPEMASK) | SS_RIGHT));
    PlaceWindow(&m_media, RECT { p.right - 13 - 131, p.top + 22 + e, p.right - 13, p.top + 22 + e + 20 });
    // 6. The pictures this dialog draws, in the scheme's colours.
    LoadInto(m_bmBanner, lumen ? IDB_DVDMENU_BANNER_LUMEN : IDB_DVDMENU_BANNER);
    LoadInto(m_bmPictureArea, lumen ? IDB_DVDMENU_PICTURE_AREA_LUMEN : IDB_DVDMENU_PICTURE_AREA);
    LoadInto(m_bmMediaPicture, lumen ? IDB_DVDMENU_MEDIA_LUMEN : IDB_DVDMENU_MEDIA);
    // Set before step 7 measures the control, since a bitmap static can take on the size of its
    // picture.
    m_mediaPicture.SetBitmap(static_cast<HBITMAP>(m_bmMediaPicture.GetSafeHandle()));
    // 7. The media picture, its size kept, at the left in the space below.
    const RECT media = WindowRectIn(dialog, &m_mediaPicture);
    MoveWindowTo(&m_mediaPicture, client.left, (client.bottom + p.top - Height(media)) / 2);
    // 8. Burn in the bottom-right corner.
    RECT burn = WindowRectIn(dialog, &m_burn);
    MoveWindowTo(&m_burn, client.right - 4 - Width(burn), client.bottom - 4 - Height(burn));
    // Read again after the move, because the output tab's bottom edge hangs on the button's new
    // top.
    burn = WindowRectIn(dialog, &m_burn);
    // 9. The output tab at the right, as wide as the Write page.
    const RECT write = WindowRectIn(dialog, m_pWritePage.get());
    PlaceWindow(&m_outputTabs, RECT { p.right - (Width(write) + 10), p.top + 50, p.right, burn.top - 4 });
    // 10. The dialog may not be lower than the Write page needs.
    RECT display = WindowRectIn(dialog, &m_outputTabs);
    m_outputTabs.AdjustRect(FALSE, &display);
    // Adds to the client height what the Write page lacks in the tab's display area, or takes off
    // what is spare. With a client height of 700, a page of 420 and a display of 400, this gives
    // 700 + 38 + 20 = 758. OnGetMinMaxInfo uses the result as the smallest height.
    m_nMinHeight = client.bottom + 38 + (Height(write) - Height(display));
    // 11. The style categories along the bottom, the gallery above them.
    const RECT tabs { p.left + 4, p.bottom - 22, p.right - 4, p.bottom - 2 };
    PlaceWindow(&m_styleTabs, tabs);
    PlaceWindow(&m_gallery, RECT { tabs.left, tabs.top - 116, tabs.right, tabs.top });
    // 12. What is left between the status band's top and the gallery.
    p.bottom = tabs.top - 116;
    return CRect(p.left, p.top, p.right, p.bottom);
}

// Arranges the pages and the canvas around controls that already stand. It reads their positions
// back from the windows instead of keeping them, so LayoutControls must have placed them, and
// m_mover must run before the rectangles are read.
void CDlgDVDMenu::LayoutPages()
{
    const HWND dialog = m_hWnd;
    // 1.
    m_mover.Move(FALSE);
    // 2.
    RECT client {};
    GetClientRect(&client);
    const int bannerBottom = ItemRect(dialog, IDC_DVDMENU_BANNER).bottom;
    const int pictureBottom = ItemRect(dialog, IDC_DVDMENU_PICTURE_AREA).bottom;
    const int bandBottom = ItemRect(dialog, IDC_DVDMENU_STATUS_BAND).bottom;
    const RECT tabs = ItemRect(dialog, IDC_DVDMENU_OUTPUT_TABS);
    const RECT burn = ItemRect(dialog, IDC_DVDMENU_BURN);
    const int galleryTop = ItemRect(dialog, IDC_DVDMENU_STYLE_GALLERY).top;
    // 3. The media picture between the left edge and the output tab.
    const RECT media = WindowRectIn(dialog, &m_mediaPicture);
    MoveWindowTo(&m_mediaPicture, (tabs.left - Width(media)) / 2, (tabs.top + burn.bottom - Height(media)) / 2);
    // 4. The Start page in the middle of the space below the picture area.
    const RECT start = WindowRectIn(dialog, m_pStartPage.get());
    MoveWindowTo(m_pStartPage.get(), (Width(client) - Width(start)) / 2,
        (pictureBottom + burn.top - 2 - Height(start)) / 2);
    // 5.
    PlaceWindow(m_pFilePage.get(), RECT { client.left, bandBottom, client.right, burn.bottom });
    // 6, 7. The canvas beside the Style page, or beside the Edit page.
    RECT frame {};
    RECT canvas {};
    if (m_nPage == DVDMENU_PAGE_STYLE) {
        // Without a Style page window the canvas area starts at the dialog's left edge.
        const int styleRight = m_pStylePage != nullptr && m_pStylePage->GetSafeHwnd() != nullptr
            ? WindowRectIn(dialog, m_pStylePage.get()).right
            : client.left;
        frame = RECT { styleRight, pictureBottom, client.right, galleryTop - 2 };
        canvas = frame;
    } else if (m_nPage == DVDMENU_PAGE_EDIT) {
        // The Edit page keeps its width and docks 4 pixels from the right. With a client width of
        // 1000 and a page of 300 it spans 696 to 996, the frame 2 to 696 and the canvas area 4 to
        // 694.
        const int editWidth = Width(WindowRectIn(dialog, m_pEditPage.get()));
        const RECT edit { client.right - 4 - editWidth, bannerBottom, client.right - 4, burn.bottom };
        PlaceWindow(m_pEditPage.get(), edit);
        frame = RECT { client.left + 2, bannerBottom, edit.left, burn.bottom };
        canvas = RECT { frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2 };
    }
    // 8. Letterboxed; the canvas takes its drawing size from 1376 when that
    // is next drawn.
    if (m_nPage == DVDMENU_PAGE_STYLE || m_nPage == DVDMENU_PAGE_EDIT) {
        // The frame takes the whole area and the canvas only the part with the menu's aspect;
        // OnDrawItem fills the strips left between them. On other pages both rectangles are still
        // zero, so the windows are left alone.
        PlaceWindow(&m_canvasFrame, frame);
        FitRectToAspect(&canvas);
        PlaceWindow(&m_canvasStatic, canvas);
    }
    // 9. The Write and Command pages fill the output tab's display area.
    RECT area = tabs;
    // Turns the tab control's outer rectangle into the area inside its tabs. Both pages get the
    // same place whichever is showing, and HWND_TOP keeps them above the tab control they lie on.
    m_outputTabs.AdjustRect(FALSE, &area);
    for (CWnd* page : { static_cast<CWnd*>(m_pCommandPage.get()), static_cast<CWnd*>(m_pWritePage.get()) })
        if (page != nullptr && page->GetSafeHwnd() != nullptr)
            ::SetWindowPos(*page, HWND_TOP, area.left, area.top, Width(area), Height(area), SWP_NOACTIVATE);
    // 10.
    m_mover.Redraw();
    for (CWnd* window : { static_cast<CWnd*>(m_pStartPage.get()), static_cast<CWnd*>(m_pFilePage.get()),
             static_cast<CWnd*>(m_pStylePage.get()), static_cast<CWnd*>(m_pCommandPage.get()),
             static_cast<CWnd*>(m_pWritePage.get()), static_cast<CWnd*>(&m_mediaPicture) })
        if (window != nullptr && window->GetSafeHwnd() != nullptr)
            RedrawWindow(*window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CDlgDVDMenu::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    // A size message can arrive before the controls exist. The Start button is never shown, but
    // its window handle still tells whether they have been created.
    if (m_pageButtons[DVDMENU_PAGE_START].GetSafeHwnd() != nullptr)
        LayoutPages();
}

void CDlgDVDMenu::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // This message also arrives before the controls exist, so fixed limits come first. Then the
    // media picture, 15 pixels and the output tab must fit side by side: 500 + 15 + 330 = 845
    // raises the minimum to 845 x 745. A height worked out by LayoutControls replaces either fixed
    // height.
    info->ptMinTrackSize = POINT { 780, 720 };
    if (m_mediaPicture.GetSafeHwnd() != nullptr) {
        const int wide = Width(WindowRectIn(m_hWnd, &m_mediaPicture)) + 15
            + Width(WindowRectIn(m_hWnd, &m_outputTabs));
        if (wide > 780)
            info->ptMinTrackSize = POINT { wide, 745 };
    }
    if (m_nMinHeight != 0)
        info->ptMinTrackSize.y = m_nMinHeight;
    CVekGuiDialog::OnGetMinMaxInfo(info);
}

void CDlgDVDMenu::OnPaint()
{
    if (!IsIconic(m_hWnd)) {
        CVekGuiDialog::OnPaint();
        return;
    }
    // Made only for the minimised case. Its construction validates the update region; without
    // that, Windows would keep sending paint messages.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    RECT client {};
    GetClientRect(&client);
    const int x = (Width(client) - GetSystemMetrics(SM_CXICON)) / 2;
    const int y = (Height(client) - GetSystemMetrics(SM_CYICON)) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CDlgDVDMenu::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

BOOL CDlgDVDMenu::OnEraseBkgnd(CDC* dc)
{
    CVekGuiDialog::OnEraseBkgnd(dc);
    // TRUE whatever the base answers, so Windows does not leave the background marked as still to
    // be erased.
    return TRUE;
}

HBRUSH CDlgDVDMenu::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    const HBRUSH brush = CVekGuiDialog::OnCtlColor(dc, wnd, ctlColor);
    if (wnd == nullptr || wnd->GetSafeHwnd() != m_percent.GetSafeHwnd())
        return brush;
    // The percentage lies over the size bar, so it gets neither a text background nor a fill, and
    // the bar shows through. The brush is a stock object that nobody has to delete.
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_Doc.IsLumenMode() ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x20, 0x20, 0x20));
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

// The first switch sorts out what is not painted here, before the DC is touched; the second
// paints. The default of the second switch can therefore only be the page title. An id added to
// one switch needs its case in the other.
void CDlgDVDMenu::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    CDC dc;
    switch (id) {
    case IDC_DVDMENU_CANVAS:
        // The canvas draws itself; it only learns its new size here.
        ResizeCanvas();
        return;
    case IDC_DVDMENU_CANVAS_FRAME:
    case IDC_DVDMENU_BANNER:
    case IDC_DVDMENU_PICTURE_AREA:
    case IDC_DVDMENU_STATUS_BAND:
    case IDC_DVDMENU_PAGE_TITLE:
        break;
    default:
        CVekGuiDialog::OnDrawItem(id, item);
        return;
    }
    // The DC belongs to the system and is only borrowed. The Detach at the end is needed, or the
    // CDC's destructor would delete it.
    dc.Attach(item->hDC);
    // Restoring this state removes the clip exclusions made while drawing, so they do not stay in
    // the borrowed DC.
    const int saved = dc.SaveDC();
    const RECT& rect = item->rcItem;
    switch (id) {
    case IDC_DVDMENU_CANVAS_FRAME:
        ExcludeSibling(dc, item->hwndItem, IDC_DVDMENU_CANVAS);
        dc.FillSolidRect(&rect, m_Doc.IsLumenMode() ? kLumenFrameFill : GetSkinColor(kSkinFace));
        break;
    case IDC_DVDMENU_BANNER:
        ExcludeSibling(dc, item->hwndItem, IDC_DVDMENU_PAGE_TITLE);
        StretchWhole(dc, rect, m_bmBanner);
        break;
    case IDC_DVDMENU_PICTURE_AREA:
        ExcludeSibling(dc, item->hwndItem, IDC_DVDMENU_HELP_TEXT);
        StretchWhole(dc, rect, m_bmPictureArea);
        break;
    case IDC_DVDMENU_STATUS_BAND:
        DrawStatusBand(dc, item->hwndItem, rect);
        break;
    default:
        DrawPageTitle(dc, rect);
        break;
    }
    dc.RestoreDC(saved);
    dc.Detach();
}

// Takes the rectangle by value because it shrinks it: two nested one-pixel borders, then the fill,
// so a band of 500 x 50 is filled over 496 x 46. The percentage needs no exclusion of its own, as
// it stands within the size bar's.
void CDlgDVDMenu::DrawStatusBand(CDC& dc, HWND band, RECT rect)
{
    for (int child : { IDC_DVDMENU_TITLES, IDC_DVDMENU_DURATION, IDC_DVDMENU_SIZE_BAR, IDC_DVDMENU_MEDIA_LABEL,
             IDC_DVDMENU_MEDIA })
        ExcludeSibling(dc, band, child);
    dc.Draw3dRect(&rect, TintColor(0x99A8AC), 0xFFFFFF);
    InflateRect(&rect, -1, -1);
    dc.Draw3dRect(&rect, TintColor(0x646F71), TintColor(0xE2EFF1));
    InflateRect(&rect, -1, -1);
    dc.FillSolidRect(&rect, GetSkinColor(kSkinFace));
}

void CDlgDVDMenu::DrawPageTitle(CDC& dc, const RECT& rect)
{
    const BOOL lumen = m_Doc.IsLumenMode();
    const int width = Width(rect) * kTitleScale;
    const int height = Height(rect) * kTitleScale;
    if (width <= 0 || height <= 0)
        return;
    const COLORREF back = lumen ? kLumenTitleBack : GetSkinColor(kSkinFace);
    const COLORREF text = lumen ? RGB(0, 0, 0) : RGB(0xFF, 0xFF, 0xFF);
    CDC large;
    CBitmap bitmap;
    // The bitmap is made compatible with the target DC, not the new memory DC, which starts with a
    // monochrome bitmap and would lose the colours. For a title of 500 x 30 it is 2000 x 120.
    if (!large.CreateCompatibleDC(&dc) || !bitmap.CreateCompatibleBitmap(&dc, width, height))
        return;
    CBitmap* oldBitmap = large.SelectObject(&bitmap);
    large.FillSolidRect(0, 0, width, height, back);
    LOGFONTW face {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
    // A positive height is the full cell height, so the text takes eight tenths of the enlarged
    // title: 96 of 120, or 24 pixels once reduced.
    face.lfHeight = height * 8 / 10;
    CFont font;
    font.CreateFontIndirect(&face);
    CFont* oldFont = large.SelectObject(&font);
    large.SetBkMode(TRANSPARENT);
    CString title;
    m_pageTitle.GetWindowText(title);
    // A halo of the halfway shade under the text smooths its reduced edges.
    large.SetTextColor(Between(text, back));
    // One pixel here is a quarter of a pixel after reduction, so the nine passes leave only a
    // faint edge. The text itself must be drawn last, over them.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            RECT at { dx, dy, width + dx, height + dy };
            large.DrawText(title, &at, 0);
        }
    large.SetTextColor(text);
    RECT at { 0, 0, width, height };
    large.DrawText(title, &at, 0);
    large.SelectObject(oldFont);
    // HALFTONE averages the source pixels that fall on one target pixel, which is what smooths the
    // edges. The previous mode is put back because the DC is the caller's.
    const int oldMode = SetStretchBltMode(dc, HALFTONE);
    dc.StretchBlt(rect.left, rect.top, Width(rect), Height(rect), &large, 0, 0, width, height, SRCCOPY);
    SetStretchBltMode(dc, oldMode);
    // The bitmap has to stay selected until the copy is done, and come out before the function
    // ends: it is declared after the DC and so destroyed first. The font was taken out above for
    // the same reason.
    large.SelectObject(oldBitmap);
}
