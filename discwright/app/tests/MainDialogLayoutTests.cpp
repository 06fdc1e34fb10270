// The main dialog's layout and painting, headless: the rectangles its rules
// give (worked out here from the rules, not taken from a run), the anchored
// controls after a resize, the smallest size, and the owner-drawn statics by
// pixel rules, each drawn into a memory context the test prepared.

#include "discwright/app/DlgDVDMenuLayout.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/common/ScreenScale.h"
#include "discwright/app/tests/MainDialogStart.h"
#include "platform/gdi/CFont.h"
#include "platform/gdi/Drawing.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Right and bottom lie one past the last pixel, as Win32 rectangles have it, so the difference is
// the size without adding 1. The last painted column is therefore right - 1.
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
RECT Box(int left, int top, int width, int height) { return RECT { left, top, left + width, top + height }; }

// RECT has no equality operator or printer for googletest, so rectangles are compared in this
// form. Box(0, 2, 130, 35) reads "(0,2)-(130,37)", and a failure shows both sets of corners.
std::string Text(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ","
        + std::to_string(r.bottom) + ")";
}

RECT RectIn(HWND dialog, HWND window) { return RectInDialog(dialog, window); }

RECT ItemIn(HWND dialog, int id) { return RectIn(dialog, GetDlgItem(dialog, id)); }

#define EXPECT_RECT(expected, actual, what) EXPECT_EQ(Text(expected), Text(actual)) << (what)

using Mode = MainDialogMode;

// The main dialog made as the program makes it, with the command line of
// the mode.
class MainDialogLayout : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        m_started.Start(GetParam());
        // A failed ASSERT inside Start returns from Start alone. Without this check SetUp would go
        // on to use a dialog that may not have been made.
        ASSERT_FALSE(HasFatalFailure());
        m_dialog = m_started.dialog.get();
        user::PumpAsProgram();
    }

    HWND Dialog() const { return m_dialog->GetSafeHwnd(); }
    BOOL Lumen() const { return GetParam() == Mode::Lumen; }

    // The client size becomes width x height (the frame added).
    void SizeClient(int width, int height)
    {
        RECT window {};
        RECT client {};
        GetWindowRect(Dialog(), &window);
        GetClientRect(Dialog(), &client);
        SetWindowPos(Dialog(), nullptr, 0, 0, Width(window) - Width(client) + width,
            Height(window) - Height(client) + height, SWP_NOMOVE | SWP_NOZORDER);
        user::PumpAsProgram();
    }

    // Every rectangle LayoutControls must give, from its rules, for the
    // client rectangle and the text height the dialog has now.
    std::map<int, RECT> ExpectedLayout(int e, RECT* pages) const
    {
        std::map<int, RECT> want;
        RECT c {};
        GetClientRect(Dialog(), &c);
        RECT p = c;
        if (!Lumen())
            p.top += 2;
        int x = p.left;
        for (int page = 0; page < kDvdMenuPageCount; ++page) {
            // Page 0 gets no button, Lumen drops page 1 as well, and ImageOnly keeps page 4 alone.
            // x advances for shown buttons only, so no gap is left: page 2 stands at 130 in Normal
            // but at 0 in Lumen.
            const bool shown = page != 0 && !(Lumen() && page == 1) && !(GetParam() == Mode::ImageOnly && page != 4);
            if (!shown)
                continue;
            want[IDC_DVDMENU_PAGE_START + page] = Box(x, p.top, 130, 35);
            x += 130;
        }
        // In a 764 wide client this button runs from 655 to 760, and the label button beside it
        // from 546 to 651, which leaves 4 pixels between them.
        want[IDC_DVDMENU_RETURN] = Box(p.right - 4 - 105, p.top + 6, 105, 24);
        want[IDC_DVDMENU_MAKE_LABEL] = Box(p.right - 4 - 105 - 109, p.top + 6, 105, 24);
        p.top += 35;
        want[IDC_DVDMENU_BANNER] = Box(p.left, p.top, Width(p), 53);
        want[IDC_DVDMENU_PAGE_TITLE] = Box(p.left + 21, p.top + 12, 500, 30);
        p.top += 53;
        // The picture area grows in proportion to the text row, 12 being the row at e = 0. The
        // product comes before the division to keep precision: e = 3 gives 63 * 15 / 12 = 78, the
        // fraction cut off.
        const int h = e > 0 ? 63 * (e + 12) / 12 : 63;
        want[IDC_DVDMENU_PICTURE_AREA] = Box(p.left, p.top, Width(p), h);
        want[IDC_DVDMENU_HELP_TEXT] = RECT { p.left + 21, p.top + 4, p.right - 21, p.top + h - 4 };
        p.top += h;
        // p.top is not moved past the band. Everything from here on, the page rectangle included,
        // is measured from the band's top edge.
        want[IDC_DVDMENU_STATUS_BAND] = RECT { p.left + 8, p.top, p.right - 6, p.top + 50 + e };
        want[IDC_DVDMENU_TITLES] = RECT { p.left + 39, p.top + 4, p.right - 263, p.top + 4 + e + 12 };
        want[IDC_DVDMENU_DURATION] = Box(p.right - 160 - 63, p.top + 9, 63, e + 12);
        const RECT bar { p.left + 31, p.top + 22 + e, p.right - 153, p.top + 22 + e + 21 };
        want[IDC_DVDMENU_SIZE_BAR] = bar;
        // The percentage is centred on the size bar in both directions. In a 764 wide client the
        // bar runs from 31 to 611, so the label starts at 31 + (580 - 39) / 2 = 301. With e = 0 it
        // stands 4 pixels below the bar's top. A text row taller than 21 gives a negative offset,
        // and the label then sticks out above and below the bar.
        want[IDC_DVDMENU_PERCENT] = Box(bar.left + (Width(bar) - 39) / 2, bar.top + (21 - (e + 12)) / 2, 39, e + 12);
        want[IDC_DVDMENU_MEDIA_LABEL] = Box(p.right - 16 - 120, p.top + 7, 120, e + 12);
        want[IDC_DVDMENU_MEDIA] = Box(p.right - 13 - 131, p.top + 22 + e, 131, 20);
        const RECT media = ItemIn(Dialog(), IDC_DVDMENU_MEDIA_PICTURE);
        // Here the picture stands at the left edge, halfway between the band's top and the
        // client's bottom. After a resize it is centred beside the output tab instead, which the
        // sizing test checks.
        want[IDC_DVDMENU_MEDIA_PICTURE] = Box(c.left, (c.bottom + p.top - Height(media)) / 2, Width(media), Height(media));
        const RECT burn = ItemIn(Dialog(), IDC_DVDMENU_BURN);
        want[IDC_DVDMENU_BURN] = RECT { c.right - 4 - Width(burn), c.bottom - 4 - Height(burn), c.right - 4, c.bottom - 4 };
        const RECT write = RectIn(Dialog(), *m_dialog->GetWritePage());
        // The tab's width comes from the Write page plus 10. Its bottom stays 4 above the Burn
        // button, and its top is 50 below the band's top whatever e is.
        want[IDC_DVDMENU_OUTPUT_TABS] = RECT { p.right - Width(write) - 10, p.top + 50, p.right, c.bottom - 4 - Height(burn) - 4 };
        want[IDC_DVDMENU_STYLE_TABS] = RECT { p.left + 4, p.bottom - 22, p.right - 4, p.bottom - 2 };
        // The bottom strips are stacked upwards. In a 681 high client the style tabs take 659 to
        // 679 and the gallery 543 to 659, so the page rectangle ends at 543.
        want[IDC_DVDMENU_STYLE_GALLERY] = RECT { p.left + 4, p.bottom - 22 - 116, p.right - 4, p.bottom - 22 };
        *pages = RECT { p.left, p.top, p.right, p.bottom - 22 - 116 };
        return want;
    }

    // e is the extra text height of the font the dialog has now. The caller works it out, because
    // the expected rectangles depend on it and not on the font itself.
    void ExpectLayout(int e)
    {
        // The layout has to run before ExpectedLayout, which reads the sizes of some controls from
        // the windows as they stand.
        const CRect returned = m_dialog->LayoutControls();
        RECT pages {};
        for (const auto& [id, rect] : ExpectedLayout(e, &pages))
            EXPECT_RECT(rect, ItemIn(Dialog(), id), "control " + std::to_string(id));
        EXPECT_RECT(pages, (RECT { returned.left, returned.top, returned.right, returned.bottom }), "page rectangle");
        // The smallest height lets the Write page fit the output tab.
        RECT display = ItemIn(Dialog(), IDC_DVDMENU_OUTPUT_TABS);
        // With FALSE, AdjustRect turns the tab control's outer rectangle into the display area
        // inside its tabs and borders.
        m_dialog->m_outputTabs.AdjustRect(FALSE, &display);
        RECT client {};
        GetClientRect(Dialog(), &client);
        // The client height is raised by however much the Write page exceeds the display area, or
        // lowered if the area is the taller. For a 681 client, a 400 high page and a 380 high area
        // the result is 681 + 38 + 20 = 739.
        EXPECT_EQ(m_dialog->m_nMinHeight,
            client.bottom + 38 + Height(RectIn(Dialog(), *m_dialog->GetWritePage())) - Height(display));
        // Button i's sheet, drawn whole in its cells.
        for (int page = 0; page < kDvdMenuPageCount; ++page) {
            // The loop covers the buttons of hidden pages too, so their sheets must also be drawn
            // even though the mode never shows them.
            const CBmpButton& button = m_dialog->PageButton(page);
            EXPECT_EQ(button.m_pFrameSheet, &button.m_bmOwnFrame);
            EXPECT_NE(button.m_bmOwnFrame.GetSafeHandle(), nullptr) << page;
            EXPECT_EQ(button.m_szCell.cx, 130);
            EXPECT_EQ(button.m_szCorner.cy, 35);
            EXPECT_EQ(button.m_bDarkText, Lumen() ? 1 : 0);
        }
    }

    // The extra height the rule finds for a font.
    static int ExtraHeight(HFONT font)
    {
        const HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, font);
        SIZE size {};
        GetTextExtentPoint32W(dc, u"FontSize", 8, &size);
        DeleteDC(dc);
        return size.cy > 13 ? size.cy - 13 : 0;
    }

    // Owns the dialog. googletest builds a new fixture for every test, so a test may change the
    // dialog's members without affecting the next one.
    CStartedMainDialog m_started;
    // Borrowed from m_started and valid for as long as that holds the dialog.
    CDlgDVDMenu* m_dialog { nullptr };
};

TEST_P(MainDialogLayout, ControlsStandWhereTheRulesPutThem)
{
    const int e = ExtraHeight(m_dialog->GetFontHandle());
    for (const SIZE size : { SIZE { 764, 681 }, SIZE { 1264, 962 } }) {
        SizeClient(size.cx, size.cy);
        ExpectLayout(e);
    }
    // A larger dialog font makes the text rows and the picture area taller.
    LOGFONTW face {};
    GetObjectW(m_dialog->GetFontHandle(), sizeof face, &face);
    // A negative height asks for the character height without internal leading, here 24 pixels, so
    // the measured row comes out well above 13.
    face.lfHeight = -24;
    CFont large;
    ASSERT_TRUE(large.CreateFontIndirect(&face));
    m_dialog->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(large)), FALSE);
    ASSERT_GT(ExtraHeight(large), 0);
    ExpectLayout(ExtraHeight(large));
    // The font belongs to this test and not to the dialog. A null font puts the dialog back on the
    // default one, so it does not keep a handle to an object about to go out of scope.
    m_dialog->SendMessage(WM_SETFONT, 0, FALSE);
}

TEST_P(MainDialogLayout, SizingKeepsAnchorsPagesAndTheCanvasAspect)
{
    const HWND dialog = Dialog();
    RECT recordedWindow {};
    GetWindowRect(dialog, &recordedWindow);
    // The records hold rectangles that go with the window size just read. They are copied so that
    // later resizes are compared with one fixed starting point.
    const auto records = m_dialog->m_mover.Records();
    ASSERT_EQ(records.size(), 19u);
    for (const SIZE grow : { SIZE { 0, 0 }, SIZE { 301, 147 }, SIZE { 517, 311 } }) {
        SizeClient(0, 0); // held to the smallest size
        RECT window {};
        GetWindowRect(dialog, &window);
        SetWindowPos(dialog, nullptr, 0, 0, Width(window) + grow.cx, Height(window) + grow.cy, SWP_NOMOVE | SWP_NOZORDER);
        user::PumpAsProgram();
        GetWindowRect(dialog, &window);
        // The differences are taken from the recorded size, not from the smallest size the window
        // was just set to. They may be negative when the minimum is below the recorded size.
        const int dW = Width(window) - Width(recordedWindow);
        const int dH = Height(window) - Height(recordedWindow);
        for (const auto& record : records) {
            RECT want = record.rect;
            // Packs two flags into one number: 2 when the edge follows the whole growth, 1 when it
            // follows half, 0 when it stays. The lines below take them apart with >> 1 and & 1.
            // For dW = 301 a whole edge moves by 301 and a half edge by 150, as the division cuts
            // towards zero.
            const auto follows = [&](DWORD whole, DWORD half) { return ((record.flags & whole) ? 1 : 0) * 2 + ((record.flags & half) ? 1 : 0); };
            want.right += (follows(MOVE_RIGHT, MOVE_RIGHT_HALF) >> 1) * dW + (follows(MOVE_RIGHT, MOVE_RIGHT_HALF) & 1) * (dW / 2);
            want.left += (follows(MOVE_LEFT, MOVE_LEFT_HALF) >> 1) * dW + (follows(MOVE_LEFT, MOVE_LEFT_HALF) & 1) * (dW / 2);
            want.top += (follows(MOVE_TOP, MOVE_TOP_HALF) >> 1) * dH + (follows(MOVE_TOP, MOVE_TOP_HALF) & 1) * (dH / 2);
            want.bottom += (follows(MOVE_BOTTOM, MOVE_BOTTOM_HALF) >> 1) * dH + (follows(MOVE_BOTTOM, MOVE_BOTTOM_HALF) & 1) * (dH / 2);
            EXPECT_RECT(want, ItemIn(dialog, static_cast<int>(record.id)), "anchored " + std::to_string(record.id));
        }

        RECT c {};
        GetClientRect(dialog, &c);
        const RECT tabs = ItemIn(dialog, IDC_DVDMENU_OUTPUT_TABS);
        const RECT burn = ItemIn(dialog, IDC_DVDMENU_BURN);
        const RECT media = ItemIn(dialog, IDC_DVDMENU_MEDIA_PICTURE);
        // Centred across the space left of the output tab, and down the span from the tab's top to
        // the Burn button's bottom. With the tab at 500 and a 200 wide picture, its left edge is
        // at 150.
        EXPECT_RECT(Box((tabs.left - Width(media)) / 2, (tabs.top + burn.bottom - Height(media)) / 2, Width(media),
                        Height(media)),
            media, "media picture");
        RECT area = tabs;
        m_dialog->m_outputTabs.AdjustRect(FALSE, &area);
        EXPECT_RECT(area, RectIn(dialog, *m_dialog->GetWritePage()), "Write page");

        // The canvas: letterboxed on pages 2 and 3, left alone on the others.
        const int shown = m_dialog->m_nPage;
        for (int page = 0; page < kDvdMenuPageCount; ++page) {
            // Both rectangles are read before the page changes, since the pages without a canvas
            // are checked by nothing having moved.
            const RECT frameBefore = ItemIn(dialog, IDC_DVDMENU_CANVAS_FRAME);
            const RECT canvasBefore = ItemIn(dialog, IDC_DVDMENU_CANVAS);
            // The page number is set directly and LayoutPages called by hand, so what is tested is
            // the placing of the windows and not the switching of pages. The real page is put back
            // after the loop.
            m_dialog->m_nPage = page;
            m_dialog->LayoutPages();
            const RECT frame = ItemIn(dialog, IDC_DVDMENU_CANVAS_FRAME);
            const RECT canvas = ItemIn(dialog, IDC_DVDMENU_CANVAS);
            if (page != DVDMENU_PAGE_STYLE && page != DVDMENU_PAGE_EDIT) {
                EXPECT_RECT(frameBefore, frame, "frame on page " + std::to_string(page));
                EXPECT_RECT(canvasBefore, canvas, "canvas on page " + std::to_string(page));
                continue;
            }
            const int banner = ItemIn(dialog, IDC_DVDMENU_BANNER).bottom;
            const int picture = ItemIn(dialog, IDC_DVDMENU_PICTURE_AREA).bottom;
            RECT want {};
            RECT inside {};
            if (page == DVDMENU_PAGE_STYLE) {
                const CWnd* style = m_dialog->m_pStylePage.get();
                // The style page may not exist, and the frame then starts at the client's left
                // edge.
                const int left = style != nullptr ? RectIn(dialog, *style).right : c.left;
                want = RECT { left, picture, c.right, ItemIn(dialog, IDC_DVDMENU_STYLE_GALLERY).top - 2 };
                inside = want;
            } else {
                const CWnd* edit = m_dialog->m_pEditPage.get();
                const int right = c.right - 4 - (edit != nullptr ? Width(RectIn(dialog, *edit)) : 0);
                // On the edit page the frame starts right under the banner, so it also takes the
                // rows of the picture area and the status band. The canvas is fitted 2 pixels
                // inside it, which leaves a border on every side.
                want = RECT { c.left + 2, banner, right, burn.bottom };
                inside = RECT { want.left + 2, want.top + 2, want.right - 2, want.bottom - 2 };
            }
            EXPECT_RECT(want, frame, "frame on page " + std::to_string(page));
            // As large as the aspect lets it be, and centred.
            FitRectToMenuAspect(inside, m_dialog->m_Doc.Is16x9(), g_nScreenScaleX, g_nScreenScaleY);
            EXPECT_RECT(inside, canvas, "canvas on page " + std::to_string(page));
        }
        m_dialog->m_nPage = shown;
        m_dialog->LayoutPages();
    }
}

TEST_P(MainDialogLayout, TheWindowIsNeverSmallerThanItsMinimum)
{
    const HWND dialog = Dialog();
    const int remembered = m_dialog->m_nMinHeight;
    ASSERT_GT(remembered, 0);
    // The structure is zeroed for each question, so the answer is what the dialog wrote for its
    // present state and not a left-over value.
    const auto limits = [&] {
        MINMAXINFO info {};
        SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        return info.ptMinTrackSize;
    };
    EXPECT_EQ(limits().x, 780);
    EXPECT_EQ(limits().y, remembered);
    // A height of 0 means none has been worked out yet, and the dialog then answers with a fixed
    // height.
    m_dialog->m_nMinHeight = 0;
    EXPECT_EQ(limits().y, 720);
    // A wider media picture than the space beside the output tab.
    const HWND media = GetDlgItem(dialog, IDC_DVDMENU_MEDIA_PICTURE);
    SetWindowPos(media, nullptr, 0, 0, 400, 100, SWP_NOMOVE | SWP_NOZORDER);
    // The width limit becomes the picture, 15 pixels and the output tab once that sum passes 780.
    // The tab must be wider than 365 for this, which the ASSERT makes sure of.
    const int sum = 400 + 15 + Width(ItemIn(dialog, IDC_DVDMENU_OUTPUT_TABS));
    ASSERT_GT(sum, 780);
    EXPECT_EQ(limits().x, sum);
    // In the wide case the fixed height is 745 instead of 720. The next two lines show that a
    // remembered height takes the place of either.
    EXPECT_EQ(limits().y, 745);
    m_dialog->m_nMinHeight = remembered;
    EXPECT_EQ(limits().y, remembered);
    // Sizing below it is held at it.
    SetWindowPos(dialog, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT window {};
    GetWindowRect(dialog, &window);
    EXPECT_EQ(Width(window), sum);
    EXPECT_EQ(Height(window), remembered);
}

// An owner-drawn static drawn into a memory context of its size, every pixel
// first a colour the dialog never paints.
class CDrawnItem {
public:
    static constexpr COLORREF kUntouched = RGB(1, 2, 3);

    // The drawing is done here, once. Text, page and layout must be set before the object is made,
    // as later changes do not reach the bitmap.
    CDrawnItem(CDlgDVDMenu& dialog, int id)
    {
        const HWND item = GetDlgItem(dialog, id);
        GetClientRect(item, &m_rect);
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(m_dc, std::max(Width(m_rect), 1), std::max(Height(m_rect), 1));
        SelectObject(m_dc, m_bitmap);
        const HBRUSH brush = CreateSolidBrush(kUntouched);
        FillRect(m_dc, &m_rect, brush);
        DeleteObject(brush);
        DRAWITEMSTRUCT draw {};
        draw.CtlType = ODT_STATIC;
        draw.CtlID = static_cast<UINT>(id);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.hwndItem = item;
        draw.hDC = m_dc;
        draw.rcItem = m_rect;
        // The handler is called directly, so the pixels go into this context and no window has to
        // be painted. hwndItem is still the real static, whose siblings have real positions.
        dialog.OnDrawItem(id, &draw);
    }
    // The context goes first, because GDI does not delete a bitmap that is still selected into
    // one.
    ~CDrawnItem()
    {
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    // The object owns its two GDI handles, and a copy would delete them a second time.
    CDrawnItem(const CDrawnItem&) = delete;
    CDrawnItem& operator=(const CDrawnItem&) = delete;

    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }
    const RECT& Rect() const { return m_rect; }
    // Where a sibling stands, in the item's coordinates.
    static RECT SiblingIn(HWND item, int id)
    {
        // The item itself serves as the reference window, so the result can be used directly with
        // At and All. It may reach outside the item, with negative coordinates.
        RECT r = RectIn(item, GetDlgItem(GetParent(item), id));
        return r;
    }
    // Every pixel of the rectangle passes the rule.
    bool All(const RECT& r, const std::function<bool(COLORREF)>& rule) const
    {
        for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, m_rect.bottom); ++y)
            for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, m_rect.right); ++x)
                if (!rule(At(x, y)))
                    return false;
        return true;
    }

private:
    RECT m_rect {};
    HDC m_dc { nullptr };
    HBITMAP m_bitmap { nullptr };
};

bool IsUntouched(COLORREF c) { return c == CDrawnItem::kUntouched; }

TEST_P(MainDialogLayout, StatusBandFramesAndFillAroundItsChildren)
{
    const HWND band = GetDlgItem(Dialog(), IDC_DVDMENU_STATUS_BAND);
    const CDrawnItem drawn(*m_dialog, IDC_DVDMENU_STATUS_BAND);
    const RECT r = drawn.Rect();
    // Outer frame: shadow at the top and left, white at the bottom and right.
    EXPECT_EQ(drawn.At(r.left + 3, r.top), TintColor(0x99A8AC));
    EXPECT_EQ(drawn.At(r.left, r.bottom - 3), TintColor(0x99A8AC));
    EXPECT_EQ(drawn.At(r.right - 1, r.top + 3), 0xFFFFFFu);
    EXPECT_EQ(drawn.At(r.left + 3, r.bottom - 1), 0xFFFFFFu);
    // The inner frame one pixel in.
    EXPECT_EQ(drawn.At(r.left + 3, r.top + 1), TintColor(0x646F71));
    EXPECT_EQ(drawn.At(r.left + 1, r.bottom - 3), TintColor(0x646F71));
    EXPECT_EQ(drawn.At(r.right - 2, r.top + 3), TintColor(0xE2EFF1));
    EXPECT_EQ(drawn.At(r.left + 3, r.bottom - 2), TintColor(0xE2EFF1));
    // The fill, except under the five controls standing on the band.
    const COLORREF face = GetSkinColor(15);
    EXPECT_EQ(drawn.At(r.left + 2, r.top + 2), face);
    EXPECT_EQ(drawn.At(r.left + 4, r.bottom - 3), face);
    for (int child : { IDC_DVDMENU_TITLES, IDC_DVDMENU_DURATION, IDC_DVDMENU_SIZE_BAR, IDC_DVDMENU_MEDIA_LABEL,
             IDC_DVDMENU_MEDIA }) {
        RECT under = CDrawnItem::SiblingIn(band, child);
        // A child wholly off the band becomes the empty rectangle at 0,0. All would accept that,
        // but the sample at x = -1 below is then no valid pixel and fails.
        IntersectRect(&under, &under, &r);
        EXPECT_TRUE(drawn.All(under, IsUntouched)) << child;
        // Just left of each child it is filled (none starts at the band's edge).
        EXPECT_EQ(drawn.At(under.left - 1, (under.top + under.bottom) / 2), face) << child;
    }
}

// The picture stretched whole: its first and last columns at the item's
// first and last columns, row by row, outside the excluded sibling.
void ExpectStretchedWhole(CDlgDVDMenu& dialog, int id, UINT bitmapId, int excluded)
{
    const HBITMAP loaded = TintBitmap(LoadBitmapW(AfxFindBitmapResourceHandle(bitmapId), MAKEINTRESOURCEW(bitmapId)));
    ASSERT_NE(loaded, nullptr);
    BITMAP info {};
    GetObjectW(loaded, sizeof info, &info);
    const HDC source = CreateCompatibleDC(nullptr);
    SelectObject(source, loaded);
    const CDrawnItem drawn(dialog, id);
    const RECT r = drawn.Rect();
    // With equal heights the picture is stretched sideways only, so row y of the item can be
    // compared with row y of the source. This holds for the picture area while the font adds no
    // extra height.
    ASSERT_EQ(Height(r), info.bmHeight);
    for (int y = 0; y < Height(r); ++y) {
        // The outer columns show that the whole width was used. Columns between them would depend
        // on how the stretch picks its source pixels.
        EXPECT_EQ(drawn.At(0, y), GetPixel(source, 0, y)) << y;
        EXPECT_EQ(drawn.At(r.right - 1, y), GetPixel(source, info.bmWidth - 1, y)) << y;
    }
    DeleteDC(source);
    DeleteObject(loaded);
    const RECT under = CDrawnItem::SiblingIn(GetDlgItem(dialog, id), excluded);
    EXPECT_TRUE(drawn.All(under, IsUntouched));
    // The pixel just left of the text is painted, so the hole left for it does not reach further
    // than the control.
    EXPECT_FALSE(IsUntouched(drawn.At(under.left - 1, under.top)));
}

TEST_P(MainDialogLayout, BannerAndPictureAreaAreStretchedAroundTheirTexts)
{
    ExpectStretchedWhole(*m_dialog, IDC_DVDMENU_BANNER, Lumen() ? IDB_DVDMENU_BANNER_LUMEN : IDB_DVDMENU_BANNER,
        IDC_DVDMENU_PAGE_TITLE);
    ExpectStretchedWhole(*m_dialog, IDC_DVDMENU_PICTURE_AREA,
        Lumen() ? IDB_DVDMENU_PICTURE_AREA_LUMEN : IDB_DVDMENU_PICTURE_AREA, IDC_DVDMENU_HELP_TEXT);
}

TEST_P(MainDialogLayout, CanvasFrameIsFilledOutsideTheCanvas)
{
    const HWND frame = GetDlgItem(Dialog(), IDC_DVDMENU_CANVAS_FRAME);
    // The edit page is chosen because its canvas is at least 2 pixels inside the frame, so the
    // strips tested below have pixels in them. The layout must run before the frame is drawn.
    m_dialog->m_nPage = DVDMENU_PAGE_EDIT;
    m_dialog->LayoutPages();
    const CDrawnItem drawn(*m_dialog, IDC_DVDMENU_CANVAS_FRAME);
    const COLORREF fill = Lumen() ? 0xCDCDCDu : GetSkinColor(15);
    const RECT canvas = CDrawnItem::SiblingIn(frame, IDC_DVDMENU_CANVAS);
    // An empty canvas would pass the untouched check without a pixel being read.
    ASSERT_GT(Width(canvas), 0);
    EXPECT_TRUE(drawn.All(canvas, IsUntouched));
    const RECT r = drawn.Rect();
    EXPECT_TRUE(drawn.All(RECT { r.left, r.top, r.right, canvas.top }, [&](COLORREF c) { return c == fill; }));
    EXPECT_TRUE(drawn.All(RECT { r.left, canvas.bottom, r.right, r.bottom }, [&](COLORREF c) { return c == fill; }));
    EXPECT_TRUE(drawn.All(RECT { r.left, r.top, canvas.left, r.bottom }, [&](COLORREF c) { return c == fill; }));
}

TEST_P(MainDialogLayout, PageTitleIsSmoothedTextOnItsBackground)
{
    m_dialog->m_pageTitle.SetWindowText(u"Movie Write");
    const CDrawnItem drawn(*m_dialog, IDC_DVDMENU_PAGE_TITLE);
    const COLORREF back = Lumen() ? 0xE1F9FFu : GetSkinColor(15);
    const COLORREF text = Lumen() ? 0x000000u : 0xFFFFFFu;
    // Smoothing mixes text and background, so each channel must lie between the two. In Lumen the
    // background's blue is 0xE1: a blue of 0x80 passes and 0xF0 does not.
    const auto between = [&](COLORREF c) {
        for (int shift : { 0, 8, 16 }) {
            const int v = static_cast<int>((c >> shift) & 0xFF);
            const int a = static_cast<int>((back >> shift) & 0xFF);
            const int b = static_cast<int>((text >> shift) & 0xFF);
            if (v < std::min(a, b) || v > std::max(a, b))
                return false;
        }
        return true;
    };
    int ink = 0;
    int shades = 0;
    const RECT r = drawn.Rect();
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) {
            const COLORREF c = drawn.At(x, y);
            ASSERT_TRUE(between(c)) << x << "," << y;
            ink += c == text ? 1 : 0;
            shades += c != text && c != back ? 1 : 0;
        }
    EXPECT_GT(ink, 20);
    // Text drawn without smoothing has no shades at all. With 40 pixels of pure text colour, at
    // least 21 mixed ones are needed.
    EXPECT_GT(shades, ink / 2);
    // The text starts at the left and fills most of the height; the right
    // of a 500-pixel title is background.
    EXPECT_EQ(drawn.At(r.right - 1, r.bottom / 2), back);
    EXPECT_EQ(drawn.At(0, 0), back);
}

TEST_P(MainDialogLayout, PercentageLabelIsTransparentAndTheIconIsDragged)
{
    const HDC dc = CreateCompatibleDC(nullptr);
    const auto brush = SendMessageW(Dialog(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
        reinterpret_cast<LPARAM>(m_dialog->m_percent.GetSafeHwnd()));
    // The null brush fills nothing, so what is already painted under the percentage stays visible
    // behind its digits. The titles label, asked further down, must not get this brush.
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(NULL_BRUSH));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(GetTextColor(dc), Lumen() ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x20, 0x20, 0x20));
    SetTextColor(dc, RGB(9, 9, 9));
    const auto other = SendMessageW(Dialog(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
        reinterpret_cast<LPARAM>(m_dialog->m_titlesLabel.GetSafeHwnd()));
    EXPECT_NE(reinterpret_cast<HGDIOBJ>(other), GetStockObject(NULL_BRUSH));
    DeleteDC(dc);
    EXPECT_EQ(SendMessageW(Dialog(), WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(m_dialog->m_hIcon));
    EXPECT_NE(m_dialog->m_hIcon, nullptr);
}

TEST_P(MainDialogLayout, AspectFittingMeasuresTheScreenFirst)
{
    // Zero stands for a screen not measured yet. These are globals, so the values measured by the
    // call stay in place after this test.
    g_nScreenScaleX = 0;
    g_nScreenScaleY = 0;
    RECT r { 0, 0, 800, 600 };
    m_dialog->FitRectToAspect(&r);
    EXPECT_GE(g_nScreenScaleX, 1);
    EXPECT_GE(g_nScreenScaleY, 1);
    RECT want { 0, 0, 800, 600 };
    // The scales are read after the call on purpose, as the expected rectangle needs the values
    // that FitRectToAspect has just filled in.
    FitRectToMenuAspect(want, m_dialog->m_Doc.Is16x9(), g_nScreenScaleX, g_nScreenScaleY);
    EXPECT_EQ(Text(want), Text(r));
}

INSTANTIATE_TEST_SUITE_P(Modes, MainDialogLayout, ::testing::Values(Mode::Normal, Mode::Lumen, Mode::ImageOnly),
    [](const ::testing::TestParamInfo<Mode>& info) {
        // The name becomes the last part of the test's full name, as in
        // Modes/MainDialogLayout.ControlsStandWhereTheRulesPutThem/Lumen. googletest wants it
        // unique and made of letters, digits and underscores.
        return info.param == Mode::Normal ? "Normal" : info.param == Mode::Lumen ? "Lumen" : "ImageOnly";
    });

// The aspect rule on its own: the menu's aspect, corrected for the pixel
// shape, as large as fits and centred.
TEST(FitRectToMenuAspect, Cases)
{
    struct CCase {
        RECT in;
        BOOL wide;
        int scaleX;
        int scaleY;
        RECT out;
    };
    // In the first case 800 wide at 16:9 needs 800 * 9 / 16 = 450 rows, and (600 - 450) / 2 = 75
    // is left above and below. In the second, 500 rows at 4:3 allow 666 columns, so the left edge
    // is 10 + (800 - 666) / 2 = 77. With scales 40 and 30 the rows are multiplied by 30 / 40: 400
    // wide at 16:9 gives 225, then 168 with the fraction cut off, hence 216 to 384.
    const CCase cases[] = {
        { { 0, 0, 800, 600 }, TRUE, 38, 38, { 0, 75, 800, 525 } },
        { { 10, 20, 810, 520 }, FALSE, 38, 38, { 77, 20, 743, 520 } },
        // Unmeasured scales apply the aspect uncorrected.
        { { 0, 0, 800, 600 }, TRUE, 0, 0, { 0, 75, 800, 525 } },
        { { 0, 0, 800, 500 }, FALSE, 0, 0, { 67, 0, 733, 500 } },
        // Taller pixels than wide: fewer rows for the same picture.
        { { 0, 0, 800, 600 }, FALSE, 40, 30, { 0, 75, 800, 525 } },
        { { 0, 0, 400, 600 }, TRUE, 40, 30, { 0, 216, 400, 384 } },
        // Exactly the aspect already.
        { { 5, 5, 645, 485 }, FALSE, 1, 1, { 5, 5, 645, 485 } },
    };
    for (const CCase& test : cases) {
        // The function changes its rectangle in place, so it gets a copy and the input can still
        // be named in a failure.
        RECT r = test.in;
        FitRectToMenuAspect(r, test.wide, test.scaleX, test.scaleY);
        EXPECT_EQ(Text(test.out), Text(r)) << Text(test.in);
    }
}

} // namespace
