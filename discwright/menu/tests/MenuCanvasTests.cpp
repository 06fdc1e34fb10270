// The page canvas on the software Direct3D device and a headless window:
// pages of the shipped styles rendered into page bitmaps through the
// device and by the software composite, the caption of the preview, the
// editor's marks, and page bitmaps made on a second thread while the
// first redraws.

#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/ThrownException.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/tests/CanvasOwnerDouble.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using COwnerDouble = CChangeRecordingOwner;

// One pixel with each channel from 0 to 255. It is plain data in r, g, b order, whatever the byte
// order of the source it was read from.
struct RGB3 {
    int r, g, b;
};

// Compares channel by channel, not by total distance, so the tolerance is the largest difference
// allowed in each channel. A tolerance of 0 asks for equal pixels.
bool Near(RGB3 a, RGB3 b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
// The bounds leave room for small rounding in the pure colours 0x00FF00 and 0xFFFFFF. A
// half-blended edge pixel such as (128, 255, 128) is neither green nor white, so the helpers that
// use these tests must allow for edges.
bool IsGreen(RGB3 c) { return c.g > 200 && c.r < 60 && c.b < 60; }
bool IsWhite(RGB3 c) { return c.r > 230 && c.g > 230 && c.b > 230; }

std::string U8(const CString& text)
{
    std::string utf8;
    text.ToUtf8(utf8);
    return utf8;
}

// A page bitmap's pixels; it is deleted with this.
class CPageBitmap {
public:
    // Takes ownership of the handle. A null handle is accepted: m_info stays zeroed, so Valid() is
    // false and the width and height are 0.
    explicit CPageBitmap(HBITMAP bitmap)
        : m_bitmap(bitmap)
    {
        if (bitmap != nullptr)
            GetObjectW(bitmap, sizeof(m_info), &m_info);
    }
    ~CPageBitmap()
    {
        if (m_bitmap != nullptr)
            DeleteObject(m_bitmap);
    }
    // Copying is ruled out because two objects holding the same handle would both delete it.
    CPageBitmap(const CPageBitmap&) = delete;
    CPageBitmap& operator=(const CPageBitmap&) = delete;

    // Needs the bits as well as the handle, since At() reads the memory directly. Check this
    // before reading any pixel.
    bool Valid() const { return m_bitmap != nullptr && m_info.bmBits != nullptr; }
    int Width() const { return m_info.bmWidth; }
    int Height() const { return std::abs(m_info.bmHeight); }
    int Bits() const { return m_info.bmBitsPixel; }
    // Works for 24-bit bitmaps only: three bytes a pixel, stored blue, green, red. Rows are
    // stepped by bmWidthBytes because a row can be padded beyond three times its width. Nothing
    // checks x and y, so callers must keep them inside the bitmap.
    RGB3 At(int x, int y) const
    {
        const BYTE* p = static_cast<const BYTE*>(m_info.bmBits) + static_cast<size_t>(y) * m_info.bmWidthBytes + x * 3;
        return { p[2], p[1], p[0] };
    }
    // Compares exactly, with no tolerance. That suits the letterbox bands, which are expected to
    // be copies of a picture row and not a fresh rendering of it.
    bool RowsEqual(int a, int b) const
    {
        for (int x = 0; x < Width(); ++x) {
            const RGB3 p = At(x, a), q = At(x, b);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
        }
        return true;
    }

private:
    HBITMAP m_bitmap;
    BITMAP m_info {};
};

// Gives each test a visible 720 by 480 window and a document whose canvas can draw into it. SetUp
// does not create the canvas's device; a test does that through Attach, or by hand when it needs
// creation to fail or a different setup, and only then renders.
class MenuCanvasTest : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"Test.MenuCanvas";
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window = CreateWindowExW(0, u"Test.MenuCanvas", u"", WS_POPUP | WS_VISIBLE, 0, 0, 720, 480, nullptr,
            nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        UpdateWindow(m_window);
        TakeDeviceCreationAttempts();
    }
    void TearDown() override
    {
        // The device was created on m_window, so it is released while the window still exists. The
        // window in turn goes before its class, because a class with a live window cannot be
        // unregistered.
        m_doc.GetCanvas()->m_renderer.ReleaseDevice();
        DestroyWindow(m_window);
        UnregisterClassW(u"Test.MenuCanvas", nullptr);
        // Undoes the 640 by 400 desktop that one of the tests sets, so that the layout does not
        // carry over into the tests that follow.
        SetMonitorLayout({});
    }

    CDvdMenuCanvas& Canvas() { return *m_doc.GetCanvas(); }
    CDvdMenuModel& Model() { return m_doc.GetModel(); }

    // Brings the document to the state most tests start from: style and titles are in the model
    // before the canvas is created, the page is marked as shown, editing is on, and page 0 is the
    // current one. Anything that affects device creation, such as the monitor layout, must be set
    // before this call.
    void Attach(const char16_t* style, int titles)
    {
        Model().SetStyle(Style(style), FALSE);
        AddTitles(Model(), titles);
        ASSERT_TRUE(Canvas().Create(&m_owner, m_window));
        Canvas().m_bPageShown = TRUE;
        m_doc.SetEditingAllowed(TRUE);
        ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, TRUE));
        m_doc.SetViewSize(720, 480);
    }

    // Renders the first page of the title menu, which is what title -1 and page 0 select. The
    // caller owns the bitmap returned and normally hands it straight to a CPageBitmap; null means
    // that no bitmap was made.
    HBITMAP Render(int lines, int mode, BOOL buttonsOnly, BOOL software)
    {
        return Canvas().RenderPageBitmap(-1, 0, lines, mode, buttonsOnly, software);
    }

    // Page pixels to bitmap pixels: 720 × rows, below `top` rows of band.
    struct CPlacement {
        // The page's size in the units of the item rectangles, which need not be display pixels.
        SIZE page;
        // Rows of the bitmap that the page itself fills, without the bands: 480 for a full
        // picture, 360 for a letterbox in 480 lines.
        int rows;
        int top;
        POINT operator()(LONG x, LONG y) const
        {
            // Multiplies before dividing, so that the integer division loses less than one pixel.
            // With 360 rows below a band of 60, y = 0 gives row 60, half the page height gives 60
            // + 180 = 240, and the full height gives 420, the first row of the lower band.
            return { static_cast<LONG>(x * 720 / page.cx), static_cast<LONG>(top + y * rows / page.cy) };
        }
    };

    // Every button of the page shows green inside its rectangle, and all
    // outside the page's non-free items is white.
    void ExpectButtonMask(const CPageBitmap& bitmap, const CPlacement& at)
    {
        ASSERT_TRUE(bitmap.Valid());
        std::vector<RECT> covered;
        int buttons = 0;
        for (int i = 0; i < m_doc.GetItemCount(); ++i) {
            const CDvdMenuItem* item = m_doc.GetItem(i);
            // Hidden and free items are left out of the covered list on purpose: if one of them
            // were drawn into the mask, its pixels would count as stray.
            if (!item->IsVisible() || item->GetRole() == MENU_ROLE_FREE)
                continue;
            const RECT& r = item->GetRect();
            const POINT a = at(r.left, r.top), b = at(r.right, r.bottom);
            // Grown by two pixels on each side, because scaling and rounding can carry an item's
            // edge slightly past its computed rectangle.
            covered.push_back(RECT { a.x - 2, a.y - 2, b.x + 2, b.y + 2 });
            // Items of the other roles may show colour inside their rectangles, but only the
            // buttons proper are required to.
            if (item->GetRole() != MENU_ROLE_BUTTON)
                continue;
            ++buttons;
            // Where the item's picture has alpha the mask is green; its
            // picture's centre decides the centre, and some green shows.
            CDvdMenuItem* shown = m_doc.GetItem(i);
            CMenuItemImage* image = shown->GetRenderedImage();
            ASSERT_NE(image, nullptr);
            const BYTE* pixels = image->GetSavedPixels();
            ASSERT_NE(pixels, nullptr);
            // Reads the alpha of the picture's middle pixel: half the rows down, half the columns
            // across at four bytes a pixel, and the fourth byte of that pixel.
            const int alpha = pixels[static_cast<size_t>(image->GetSourceHeight() / 2) * image->GetSavedStride()
                + static_cast<size_t>(image->GetSourceWidth() / 2) * 4 + 3];
            const POINT centre = at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            const RGB3 c = bitmap.At(centre.x, centre.y);
            // The mask turns green from alpha 16 upwards. Values from 16 to 31 are not judged at
            // the centre, since resampling with neighbouring pixels can bring them to either side
            // of the limit.
            if (alpha >= 32 || alpha < 16) {
                EXPECT_TRUE(alpha >= 32 ? IsGreen(c) : IsWhite(c))
                    << "button " << i << " at " << centre.x << ", " << centre.y << " alpha " << alpha;
            }
            int green = 0;
            for (int y = a.y; y < b.y; ++y)
                for (int x = a.x; x < b.x; ++x)
                    green += IsGreen(bitmap.At(x, y)) ? 1 : 0;
            EXPECT_GT(green, 0) << "button " << i;
        }
        // Without this a page with no buttons at all would pass, as the loop above would have
        // checked nothing.
        EXPECT_GT(buttons, 0);
        int stray = 0;
        // Samples every third pixel both ways, which is 240 × 160 = 38,400 points in a 720 by 480
        // bitmap. Each point is tested against every covered rectangle, so the coarser step keeps
        // the work down.
        for (int y = 0; y < bitmap.Height(); y += 3)
            for (int x = 0; x < bitmap.Width(); x += 3) {
                bool inside = false;
                for (const RECT& r : covered)
                    inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                if (!inside && !IsWhite(bitmap.At(x, y)))
                    ++stray;
            }
        EXPECT_EQ(stray, 0);
    }

    // The picture buttons' centres and the page's corners show the
    // items' own colours.
    void ExpectPagePixels(const CPageBitmap& bitmap, const CPlacement& at)
    {
        ASSERT_TRUE(bitmap.Valid());
        EXPECT_EQ(bitmap.Width(), 720);
        EXPECT_EQ(bitmap.Bits(), 24);
        int checked = 0;
        for (int i = 0; i < m_doc.GetItemCount(); ++i) {
            CDvdMenuItem* item = m_doc.GetItem(i);
            const RECT& r = item->GetRect();
            // Item 0 is taken to be the page background, and it is checked whatever its role.
            const bool background = i == 0;
            if (!item->IsVisible() || (!background && item->GetRole() != MENU_ROLE_BUTTON))
                continue;
            CMenuItemImage* image = item->GetRenderedImage();
            ASSERT_NE(image, nullptr);
            const int w = image->GetSourceWidth(), h = image->GetSourceHeight();
            const BYTE* pixels = image->GetSavedPixels();
            // Images without saved pixels have nothing to compare with. Those under 8 pixels
            // either way are too small for the insets and search squares used below.
            if (pixels == nullptr || w < 8 || h < 8)
                continue;
            // Image points inset from the edges (the corners of the
            // background), or the centre; each with the page point it maps to.
            std::vector<std::pair<POINT, POINT>> points;
            if (background) {
                // The inset of 2 keeps the five by five search square inside the image: columns 0
                // to 4 at the left, w - 5 to w - 1 at the right. The page point is found by
                // proportion: for an image 360 wide on a rectangle from 0 to 720, column 357 lands
                // at 714.
                for (const POINT f : { POINT { 2, 2 }, POINT { w - 3, 2 }, POINT { 2, h - 3 }, POINT { w - 3, h - 3 } })
                    points.push_back({ f, { r.left + (r.right - r.left) * f.x / w, r.top + (r.bottom - r.top) * f.y / h } });
            } else if (item->GetKind() == MENU_ITEM_PICTURE) {
                points.push_back({ { w / 2, h / 2 }, { (r.left + r.right) / 2, (r.top + r.bottom) / 2 } });
            }
            for (const auto& [source, page] : points) {
                const BYTE* p = pixels + static_cast<size_t>(source.y) * image->GetSavedStride() + source.x * 4;
                // Where the image is not fully opaque, the page shows a blend with whatever lies
                // beneath, so its own colour cannot be expected there.
                if (p[3] != 255)
                    continue;
                const POINT target = at(page.x, page.y);
                // The picture is resampled, and a movie's picture has fine
                // detail: some pixel close by matches one close by in the image.
                std::vector<RGB3> colours;
                // Collects up to 25 opaque colours around the source point. A match with any one
                // of them, in any of the 49 bitmap pixels around the target and within 40 in each
                // channel, is enough.
                for (int sy = std::max(source.y - 2, 0); sy <= std::min(source.y + 2, h - 1); ++sy)
                    for (int sx = std::max(source.x - 2, 0); sx <= std::min(source.x + 2, w - 1); ++sx) {
                        const BYTE* q = pixels + static_cast<size_t>(sy) * image->GetSavedStride() + sx * 4;
                        if (q[3] == 255)
                            colours.push_back(RGB3 { q[2], q[1], q[0] });
                    }
                bool found = false;
                for (int dy = -3; dy <= 3 && !found; ++dy)
                    for (int dx = -3; dx <= 3 && !found; ++dx) {
                        // Clamped because a corner point lies close enough to the edge for the
                        // search to step outside the bitmap, and At() does not check its
                        // arguments.
                        const int x = std::clamp<int>(target.x + dx, 0, 719);
                        const int y = std::clamp<int>(target.y + dy, 0, bitmap.Height() - 1);
                        for (const RGB3& colour : colours)
                            found = found || Near(bitmap.At(x, y), colour, 40);
                    }
                EXPECT_TRUE(found) << "item " << i << " at " << target.x << ", " << target.y << " rect " << r.left << ","
                                   << r.top << "," << r.right << "," << r.bottom << " image " << w << "x" << h << " want "
                                   << int(p[2]) << "," << int(p[1]) << "," << int(p[0]) << " got "
                                   << bitmap.At(target.x, target.y).r << "," << bitmap.At(target.x, target.y).g << ","
                                   << bitmap.At(target.x, target.y).b;
                ++checked;
            }
        }
        // Guards against a run in which every point was skipped. The four corners of an opaque
        // background are enough to reach this count.
        EXPECT_GE(checked, 4);
    }

    // A 24-bit picture file of one colour.
    static CString SolidPicture(const char* name, COLORREF colour)
    {
        CImage picture;
        EXPECT_TRUE(picture.Create(8, 8, 24));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                BYTE* p = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
                p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
            }
        const CString path = WidePath(s_environment->Folder() / name);
        EXPECT_TRUE(SUCCEEDED(picture.Save(path)));
        return path;
    }

    // `count` picture items of one colour in a grid over the page.
    void AddPictureGrid(int count, const CString& picture)
    {
        const SIZE page = m_doc.GetPageSize();
        const int columns = 16;
        // Rounds up so that a partly filled last row still gets its space: 120 items give (120 +
        // 15) / 16 = 8 rows, and 100 items give 115 / 16 = 7.
        const int rows = (count + columns - 1) / columns;
        for (int i = 0; i < count; ++i) {
            int index = -1;
            CDvdMenuItem* item = m_doc.AddItem(&index);
            ASSERT_NE(item, nullptr);
            item->SetPictureFile(picture, TRUE);
            // Lets the picture fill the whole of its cell whatever the cell's shape.
            item->SetKeepAspect(FALSE);
            const LONG w = page.cx / columns, h = page.cy / rows;
            const LONG x = (i % columns) * w, y = (i / columns) * h;
            // Leaves 4 page units free on each side, so that neighbouring pictures do not touch.
            // An item's centre is then red because of an item there, not because of its
            // neighbour's edge.
            item->SetRect(RECT { x + 4, y + 4, x + w - 4, y + h - 4 });
        }
    }

    // The centres of the last `count` items are red.
    void ExpectRedCentres(const CPageBitmap& bitmap, int count)
    {
        ASSERT_TRUE(bitmap.Valid());
        const CPlacement at { m_doc.GetPageSize(), 480, 0 };
        int red = 0;
        for (int i = m_doc.GetItemCount() - count; i < m_doc.GetItemCount(); ++i) {
            const RECT& r = m_doc.GetItem(i)->GetRect();
            const POINT c = at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            const RGB3 p = bitmap.At(c.x, c.y);
            if (p.r > 200 && p.g < 60 && p.b < 60)
                ++red;
        }
        EXPECT_EQ(red, count);
    }

    HWND m_window { nullptr };
    // Declared before m_doc so that it is destroyed after it: the document's canvas is given a
    // pointer to this owner when it is created.
    COwnerDouble m_owner;
    CDvdMenuDocument m_doc;
};

// The parameter is the file name of a style. The tests of this class run once for each style in
// the list below and pass the name to Attach.
class ShippedStyleTest : public MenuCanvasTest, public ::testing::WithParamInterface<const char16_t*> { };

TEST_P(ShippedStyleTest, PageBitmapsPlaceTheItemsWhereTheModelHasThem)
{
    Attach(GetParam(), 2);
    const SIZE page = m_doc.GetPageSize();
    const CPlacement full { page, 480, 0 };
    // A 16:9 page in 480 lines takes 480 × 3 / 4 = 360 rows, which leaves (480 - 360) / 2 = 60
    // rows of band above and below.
    const CPlacement letterbox { page, 360, 60 };

    // Both ways of drawing must meet the same expectations, so neither serves as the reference for
    // the other.
    for (const BOOL software : { FALSE, TRUE }) {
        SCOPED_TRACE(software ? "software composite" : "through the device");
        {
            SCOPED_TRACE("4:3");
            CPageBitmap bitmap(Render(480, MENU_DISPLAY_NORMAL, FALSE, software));
            EXPECT_EQ(bitmap.Height(), 480);
            ExpectPagePixels(bitmap, full);
        }
        {
            SCOPED_TRACE("buttons");
            CPageBitmap bitmap(Render(480, MENU_DISPLAY_NORMAL, TRUE, software));
            ExpectButtonMask(bitmap, full);
        }
        {
            SCOPED_TRACE("16:9 letterbox");
            m_doc.Set16x9(TRUE);
            CPageBitmap bitmap(Render(480, MENU_DISPLAY_LETTERBOX, FALSE, software));
            ASSERT_TRUE(bitmap.Valid());
            EXPECT_EQ(bitmap.Height(), 480);
            ExpectPagePixels(bitmap, letterbox);
            // The bands repeat the first and last rendered rows.
            for (const int row : { 0, 30, 59 })
                EXPECT_TRUE(bitmap.RowsEqual(row, 60)) << row;
            // The picture ends at row 60 + 360 - 1 = 419, so the rows from 420 on must repeat that
            // one.
            for (const int row : { 420, 450, 479 })
                EXPECT_TRUE(bitmap.RowsEqual(row, 419)) << row;
            CPageBitmap buttons(Render(480, MENU_DISPLAY_LETTERBOX, TRUE, software));
            ExpectButtonMask(buttons, letterbox);
            // Set back to 4:3, because the second pass of the loop starts with the 4:3 checks on
            // the same document.
            m_doc.Set16x9(FALSE);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, ShippedStyleTest,
    ::testing::Values(u"Filmstrip.style", u"Gallery.style", u"Ocean_Grid.style", u"Slate_List.style"));

TEST_F(MenuCanvasTest, LetterboxOf576LinesRendersAt432)
{
    Attach(u"Ocean_Grid.style", 1);
    // Three quarters of 576 is 432, and (576 - 432) / 2 = 72 rows are left for each band. The last
    // row of the picture is therefore 72 + 432 - 1 = 503, the one that row 575 must repeat.
    const CPlacement at { m_doc.GetPageSize(), 432, 72 };
    CPageBitmap bitmap(Render(-576, MENU_DISPLAY_LETTERBOX, TRUE, FALSE));
    ASSERT_TRUE(bitmap.Valid());
    EXPECT_EQ(bitmap.Height(), 576);
    EXPECT_TRUE(bitmap.RowsEqual(0, 72));
    EXPECT_TRUE(bitmap.RowsEqual(575, 503));
    ExpectButtonMask(bitmap, at);
}

TEST_F(MenuCanvasTest, ABlackCaptureGivesNoBitmapAndTheCompositeServes)
{
    Attach(u"Ocean_Grid.style", 1);
    // With every item hidden nothing is drawn, so the frame read back from the device is wholly
    // black. The device path answers that with null instead of a bitmap, while the software
    // composite returns a valid black page.
    for (int i = 0; i < m_doc.GetItemCount(); ++i)
        m_doc.GetItem(i)->SetVisible(FALSE);
    EXPECT_EQ(Render(480, MENU_DISPLAY_NORMAL, FALSE, FALSE), nullptr);
    CPageBitmap composed(Render(480, MENU_DISPLAY_NORMAL, FALSE, TRUE));
    ASSERT_TRUE(composed.Valid());
    EXPECT_TRUE(Near(composed.At(360, 240), RGB3 { 0, 0, 0 }, 0));
    // A page that is not there gives nothing.
    EXPECT_EQ(Canvas().RenderPageBitmap(5, 0, 480, MENU_DISPLAY_NORMAL, FALSE, TRUE), nullptr);
}

TEST_F(MenuCanvasTest, EveryItemOfALargePageIsDrawn)
{
    Attach(u"Ocean_Grid.style", 1);
    const CString red = SolidPicture("red.bmp", RGB(255, 0, 0));
    // Together with the style's own items this makes a page of more than 120 items, still few
    // enough for each to have a texture slot.
    AddPictureGrid(120, red);
    // Through the device: every item has a texture slot of its own.
    CPageBitmap drawn(Render(480, MENU_DISPLAY_NORMAL, FALSE, FALSE));
    ExpectRedCentres(drawn, 120);
    std::vector<int> slots;
    for (int i = 0; i < m_doc.GetItemCount(); ++i) {
        const int slot = CDvdMenuCanvas::SlotOf(i);
        ASSERT_GE(slot, 0);
        // The frame's slot is set apart from the items; an item sharing it would have its texture
        // replaced by the frame's, or the other way round.
        EXPECT_NE(slot, CDvdMenuCanvas::kFrameSlot);
        // A width above 0 shows that a texture was really put into the slot. Hidden items are not
        // drawn, so nothing is asked of theirs.
        if (m_doc.GetItem(i)->IsVisible()) {
            EXPECT_GT(Canvas().m_renderer.TextureSize(slot).cx, 0) << i;
        }
        slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end());
    // Once sorted, two equal slots would stand side by side, so finding no such pair proves that
    // each slot is used once.
    EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end());
    // Past the slots the software composite draws the page.
    AddPictureGrid(100, red);
    // SlotOf gives a negative number for an item beyond the last slot. Asserting it here makes
    // sure the next rendering really takes the other path; if the number of slots grew, this line
    // would fail first.
    ASSERT_LT(CDvdMenuCanvas::SlotOf(m_doc.GetItemCount() - 1), 0);
    // The device is asked for, yet the page is still complete, so the caller need not know how
    // many items a page has.
    CPageBitmap composed(Render(480, MENU_DISPLAY_NORMAL, FALSE, FALSE));
    ExpectRedCentres(composed, 100);
}

TEST_F(MenuCanvasTest, ASmallDesktopFallsBackToTheComposite)
{
    // Has to come before Attach, because the device takes its back buffer size when the canvas is
    // created.
    SetMonitorLayout({ { RECT { 0, 0, 640, 400 }, RECT { 0, 0, 640, 400 } } });
    Attach(u"Ocean_Grid.style", 2);
    // Confirms the condition under test: a back buffer narrower than 720 cannot hold a whole page
    // row, so the bitmap below cannot come from it.
    ASSERT_LT(Canvas().m_renderer.BackBufferSize().cx, 720);
    CPageBitmap bitmap(Render(480, MENU_DISPLAY_NORMAL, TRUE, FALSE));
    ExpectButtonMask(bitmap, CPlacement { m_doc.GetPageSize(), 480, 0 });
}

TEST_F(MenuCanvasTest, WithoutADeviceTheCanvasIsNotCreated)
{
    // Repeats the first steps of Attach by hand, since Attach itself asserts that the canvas is
    // created.
    Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
    AddTitles(Model(), 1);
    SetDeviceCreationFailure(D3DERR_NOTAVAILABLE);
    EXPECT_FALSE(Canvas().Create(&m_owner, m_window));
    // Lifted straight after the one failing call, so that device creation works again for whatever
    // runs next.
    SetDeviceCreationFailure(S_OK);
    // The owner is kept even though Create returned false, and the canvas can still be used for
    // software rendering.
    EXPECT_EQ(Canvas().m_pOwner, &m_owner);
    Canvas().m_bPageShown = TRUE;
    EXPECT_FALSE(Canvas().Redraw());
    // Through the device nothing; the software composite still serves.
    EXPECT_EQ(Render(480, MENU_DISPLAY_NORMAL, FALSE, FALSE), nullptr);
    CPageBitmap composed(Render(480, MENU_DISPLAY_NORMAL, FALSE, TRUE));
    EXPECT_TRUE(composed.Valid());
}

TEST_F(MenuCanvasTest, TexturesOfMasksAndBorderedPictures)
{
    Attach(u"Ocean_Grid.style", 1);
    CMenuItemImage image;
    // Two rows of two ARGB pixels, eight bytes a row. The alphas 0x0F and 0x10 are 15 and 16, one
    // on each side of the mask's limit; the other two pixels are fully opaque and fully clear.
    const std::uint32_t source[4] = { 0x0F123456, 0x10ABCDEF, 0xFF00FF00, 0x00000000 };
    ASSERT_TRUE(image.SetSavedPixels(reinterpret_cast<const BYTE*>(source), 2, 2, 8));
    CDxGraphic& renderer = Canvas().m_renderer;
    // Reads one texel as a 32-bit ARGB value. The lock is released before returning, so calls can
    // follow one another on the same slot, and y is stepped by the pitch, which may be wider than
    // the texture.
    auto texel = [&](int slot, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_TRUE(renderer.LockTexture(slot, &bits, &pitch));
        std::uint32_t value = 0;
        std::memcpy(&value, static_cast<BYTE*>(bits) + y * pitch + x * 4, 4);
        renderer.UnlockTexture(slot);
        return value;
    };
    // A mask: alpha below 16 is white, the rest green; never bordered.
    ASSERT_TRUE(Canvas().UploadItemTexture(10, &image, TRUE, TRUE));
    EXPECT_EQ(texel(10, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(texel(10, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(texel(10, 1, 1), 0xFFFFFFFFu);
    // Bordered: the picture at (1, 1), the border its edge colours without alpha.
    ASSERT_TRUE(Canvas().UploadItemTexture(11, &image, TRUE, FALSE));
    EXPECT_EQ(texel(11, 1, 1), source[0]);
    EXPECT_EQ(texel(11, 2, 2), source[3]);
    EXPECT_EQ(texel(11, 0, 1), 0x00123456u);
    EXPECT_EQ(texel(11, 3, 1), 0x00ABCDEFu);
    EXPECT_EQ(texel(11, 2, 0), 0x00ABCDEFu);
    EXPECT_EQ(texel(11, 3, 3), 0x00000000u);
    EXPECT_EQ(texel(11, 0, 3), 0x0000FF00u);
    // No pixels: one texel.
    ASSERT_TRUE(Canvas().UploadItemTexture(12, nullptr, TRUE, FALSE));
    EXPECT_EQ(renderer.TextureSize(12).cx, 2);
    EXPECT_EQ(texel(12, 0, 0), 0u);
}

// The back buffer's pixel after a redraw.
std::uint32_t Shown(CDxGraphic& renderer, int x, int y)
{
    void* bits = nullptr;
    int pitch = 0, bpp = 0;
    SIZE size {};
    EXPECT_TRUE(renderer.LockBackBuffer(&bits, &pitch, &size, &bpp));
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<BYTE*>(bits) + y * pitch + x * 4, 4);
    renderer.UnlockBackBuffer();
    return value & 0x00FFFFFF;
}

// The sum of the three channels, from 0 for black to 765 for white.
int Brightness(std::uint32_t c) { return static_cast<int>((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)); }

TEST_F(MenuCanvasTest, TheCaptionShowsInPreviewOnlyAndNeverInABitmap)
{
    Attach(u"Ocean_Grid.style", 2);
    Model().SetChapterMenuEnabled(TRUE);
    CDxGraphic& renderer = Canvas().m_renderer;
    // A band point left of the text, a page point away from the band.
    const int bx = 375, by = 32;
    ASSERT_TRUE(Canvas().Redraw());
    const std::uint32_t editing = Shown(renderer, bx, by);
    // Taken while editing, as the reference for the bitmap rendered later in preview.
    CPageBitmap before(Render(480, MENU_DISPLAY_NORMAL, FALSE, FALSE));
    ASSERT_TRUE(before.Valid());

    m_doc.SetEditingAllowed(FALSE);
    // Setting the flag is followed by the change notice, after which the canvas is in preview; the
    // assertion below checks that it followed.
    m_doc.OnChange(MENU_CHANGE_EDITING_ALLOWED);
    ASSERT_TRUE(Canvas().m_bPreview);
    ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, TRUE));
    const std::uint32_t preview = Shown(renderer, bx, by);
    // A margin of 30 over three channels is about 10 in each, more than rounding alone would give.
    EXPECT_GT(Brightness(preview), Brightness(editing) + 30) << std::hex << preview << " " << editing;
    EXPECT_EQ(Canvas().GetCaptionItem().GetText(), CString(u"Title Menu"));
    const RECT& place = Canvas().GetCaptionItem().GetRect();
    EXPECT_EQ(place.left, 360);
    EXPECT_EQ(place.bottom, 45);

    // Rendered for the disc in preview: no band.
    CPageBitmap after(Render(480, MENU_DISPLAY_NORMAL, FALSE, FALSE));
    ASSERT_TRUE(after.Valid());
    // Equal to the last bit at the very point where the window shows the band, so the caption has
    // not leaked into the disc's picture.
    EXPECT_TRUE(Near(after.At(bx, by), before.At(bx, by), 0));

    // A chapter menu's caption drops the title number.
    ASSERT_TRUE(m_doc.MovePage(m_doc.FindPageIndex(0, 0), FALSE, TRUE, TRUE));
    ASSERT_EQ(m_doc.GetCurrentTitle(), 0);
    EXPECT_EQ(Canvas().GetCaptionItem().GetText(), CString(u"Chapter Menu"));
    // Chapter-menu mode shows no caption.
    m_doc.SetChapterMenuMode(TRUE);
    ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, TRUE));
    const std::uint32_t lumenPreview = Shown(renderer, bx, by);
    m_doc.SetEditingAllowed(TRUE);
    m_doc.OnChange(MENU_CHANGE_EDITING_ALLOWED);
    EXPECT_EQ(Shown(renderer, bx, by), lumenPreview);
}

TEST_F(MenuCanvasTest, GridFramesAndCaretOnlyWhileEditing)
{
    Attach(u"Ocean_Grid.style", 1);
    CDxGraphic& renderer = Canvas().m_renderer;
    int button = -1;
    for (int i = 0; i < m_doc.GetItemCount() && button < 0; ++i)
        if (m_doc.GetItem(i)->GetRole() == MENU_ROLE_BUTTON)
            button = i;
    ASSERT_GE(button, 0);
    CDvdMenuItem* item = m_doc.GetItem(button);
    // Adds the selected bit to the flags already there, so the item's other state is kept.
    item->SetFlags(item->GetFlags() | MENU_ITEM_SELECTED);
    const RECT r = item->GetRect();
    // A positive value is the spacing of the grid, a negative one names an item by its index and
    // draws guides along its edges, and 0 draws neither. All three forms are used in this test.
    Canvas().m_nGrid = 80;
    Canvas().m_rcBand = RECT { 600, 300, 500, 400 }; // drawn normalised
    ASSERT_TRUE(Canvas().Redraw());
    // The grid line at x = 80 (from 79, two pixels wide) in white.
    const int gy = r.top > 200 ? 100 : 400;
    EXPECT_EQ(Shown(renderer, 79, gy), 0xFFFFFFu);
    // A red frame on the selected item's edge, the band's dashes in white
    // or their inverse.
    EXPECT_EQ(Shown(renderer, r.left, (r.top + r.bottom) / 2), 0xFF2020u);
    // This is the corner of the band once its sides are put in order: left 500, top 300.
    const std::uint32_t band = Shown(renderer, 500, 300);
    EXPECT_TRUE(band == 0xFFFFFFu || band == 0u) << std::hex << band;
    // Guides along the item's edges cross the whole page.
    Canvas().m_nGrid = -button;
    ASSERT_TRUE(Canvas().Redraw());
    // Guides lie like grid lines, two pixels wide from one pixel before the edge, so each is
    // looked for at the edge minus one.
    EXPECT_EQ(Shown(renderer, r.left - 1, gy), 0xFFFFFFu);
    EXPECT_EQ(Shown(renderer, r.right - 1, gy), 0xFFFFFFu);
    EXPECT_NE(Shown(renderer, 79, gy), 0xFFFFFFu);
    // A caret bar in the text being edited.
    Canvas().m_nGrid = 0;
    Canvas().m_rcBand = RECT {};
    const RECT caretAt { 100, 100, 101, 130 };
    // Begins a fresh frame and draws only the caret, so no text item has to be put into editing
    // first.
    ASSERT_TRUE(renderer.BeginFrame());
    Canvas().DrawCaret(caretAt);
    EXPECT_EQ(Shown(renderer, 101, 115), 0xFFFFFFu);

    // The grid is switched on again and the button is still selected, so if neither shows below,
    // it is because editing is off.
    Canvas().m_nGrid = 80;
    m_doc.SetEditingAllowed(FALSE);
    m_doc.OnChange(MENU_CHANGE_EDITING_ALLOWED);
    ASSERT_TRUE(Canvas().Redraw());
    EXPECT_NE(Shown(renderer, 79, gy), 0xFFFFFFu);
    EXPECT_NE(Shown(renderer, r.left, (r.top + r.bottom) / 2), 0xFF2020u);
}

TEST_F(MenuCanvasTest, SelectionFramesFollowTheItemFlags)
{
    Attach(u"Ocean_Grid.style", 1);
    CDxGraphic& renderer = Canvas().m_renderer;
    // With equal widths one design unit is one output pixel, so the rectangle's coordinates can be
    // used directly as positions in the back buffer.
    ASSERT_EQ(renderer.m_outputWidth, renderer.m_designWidth);
    // Frames over (100, 100)-(200, 160) on black; points as (x, y, colour).
    struct Case {
        const char* name;
        DWORD flags;
        std::vector<std::array<std::uint32_t, 3>> points;
    };
    // The flags are bits that combine: 0x1 selected, 0x2 hot, 0x4 overlapping, and the top bit
    // marked. Points come in pairs around an edge: a left side that is red at x = 102 and black at
    // 103 is one pixel thicker than one that ends at 101. Row 112 lies between the corner handle
    // and the middle one at row 130.
    const std::vector<Case> cases = {
        { "selected and hot: thick, handles", 0x3,
            { { 102, 112, 0xFF2020 }, { 103, 112, 0 }, { 99, 99, 0xFFFFFF }, { 96, 100, 0 }, { 149, 102, 0xFFFFFF },
                { 97, 130, 0xFFFFFF } } }, // the left side's handle
        { "selected: thin, no handles", 0x1, { { 101, 130, 0xFF2020 }, { 102, 130, 0 }, { 99, 99, 0 } } },
        { "hot: dashed hairline", 0x2, { { 100, 100, 0xFFFFFF }, { 101, 100, 0xFFFFFF }, { 102, 100, 0 }, { 104, 100, 0xFFFFFF },
            { 101, 130, 0 } } },
        { "hot and overlapping: red, striped", 0x6, { { 101, 130, 0xFF2020 }, { 116, 100 + 30, 0 } } },
        { "marked: light, handles", 0x80000000, { { 101, 112, 0xF0F0F0 }, { 102, 112, 0 }, { 99, 99, 0xFFFFFF } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a new black frame, so nothing drawn for the one before can satisfy a
        // point.
        ASSERT_TRUE(renderer.BeginFrame());
        Canvas().DrawSelectionFrame(RECT { 100, 100, 200, 160 }, c.flags);
        for (const auto& [x, y, colour] : c.points)
            EXPECT_EQ(Shown(renderer, static_cast<int>(x), static_cast<int>(y)), colour) << x << ", " << y;
    }
    // The stripes: 0xC0FF0000 over black.
    ASSERT_TRUE(renderer.BeginFrame());
    Canvas().DrawSelectionFrame(RECT { 100, 100, 200, 160 }, 0x4);
    const std::uint32_t stripe = Shown(renderer, 110, 130);
    // The alpha 0xC0 is 192, and 255 × 192 / 255 + 0 = 192 is left in the red channel; 2 either
    // way allows for rounding in the blend.
    EXPECT_NEAR(static_cast<int>(stripe >> 16), 0xC0, 2);
    EXPECT_EQ(stripe & 0xFFFF, 0u);
}

TEST_F(MenuCanvasTest, PageBitmapsOnTheBuildThreadWhileTheWindowRedraws)
{
    Attach(u"Ocean_Grid.style", 8);
    const int pages = Model().GetTitleMenuPageCount();
    // Several pages are needed so that the thread renders pages other than the one the window is
    // showing.
    ASSERT_GE(pages, 2);
    std::atomic<bool> done { false };
    std::atomic<int> made { 0 };
    // Goes through all the pages four times, alternating whole pages with button masks, always
    // through the device that the window's thread is also using. Each bitmap is deleted before the
    // next is made.
    std::thread build([&] {
        for (int round = 0; round < 4; ++round)
            for (int page = 0; page < pages; ++page) {
                CPageBitmap bitmap(
                    Canvas().RenderPageBitmap(-1, page, 480, MENU_DISPLAY_NORMAL, round % 2 != 0, FALSE));
                if (bitmap.Valid())
                    ++made;
            }
        done = true;
        // Posted after the flag is set, so that the loop below, if it is waiting in GetMessageW,
        // wakes up and finds the flag true.
        PostMessageW(m_window, WM_NULL, 0, 0);
    });
    // The modal loop of the build dialog: the page is redrawn meanwhile.
    SetTimer(m_window, 1, 2, nullptr);
    int redraws = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    MSG msg;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (!GetMessageW(&msg, nullptr, 0, 0))
            break;
        if (msg.message == WM_TIMER) {
            Canvas().Redraw();
            ++redraws;
        }
        DispatchMessageW(&msg);
    }
    KillTimer(m_window, 1);
    // Must come before the counts are read and before the locals go out of scope, since the thread
    // uses them by reference.
    build.join();
    EXPECT_TRUE(done);
    // Every rendering must have given a bitmap; a redraw that got in the way of one would show
    // here as a missing page.
    EXPECT_EQ(made, 4 * pages);
    EXPECT_GT(redraws, 0);
}

// ---- DVD buttons -----------------------------------------------------------------

// The page's buttons as the canvas makes them for the disc: one per
// visible button item and display mode, scaled from page to display
// pixels, with the command of its role.
class MenuDvdButtonsTest : public MenuCanvasTest {
protected:
    void SetUp() override
    {
        MenuCanvasTest::SetUp();
        m_author.m_pMenuDocument = &m_doc;
    }
    // The page belongs to the menu's list. It lives on the heap, so the reference stays good when
    // more pages are added, but clearing the list ends it.
    CDvdvMenuPage& NewPage()
    {
        m_author.m_vmgMenu.m_pages.push_back(std::make_unique<CDvdvMenuPage>(&m_author.m_vmgMenu));
        return static_cast<CDvdvMenuPage&>(*m_author.m_vmgMenu.m_pages.back());
    }
    // Lists the items in document order, the same order in which the canvas makes the buttons, so
    // the tests can pair item i with button i.
    std::vector<const CDvdMenuItem*> ButtonItems() const
    {
        std::vector<const CDvdMenuItem*> items;
        for (int i = 0; i < m_doc.GetItemCount(); ++i)
            if (m_doc.GetItem(i)->IsVisible() && m_doc.GetItem(i)->GetRole() != MENU_ROLE_FREE)
                items.push_back(m_doc.GetItem(i));
        return items;
    }

    // Destroyed before m_doc, to which it holds a pointer, because members of a derived class go
    // before those of its base.
    CDvdvAuthor m_author;
};

TEST_F(MenuDvdButtonsTest, AFourThreePageHasItsButtonsOnceWithTheirCommands)
{
    Attach(u"Ocean_Grid.style", 8);
    // Two by three gives 6 buttons a page, so 8 titles need a second page and the first one gets a
    // NEXT button.
    ASSERT_TRUE(Model().SetButtonLayout(2, 3));
    Model().GetTitle(1)->InsertChapter(1, 2); // a chapter menu for title 2
    Model().RebuildAll(TRUE, TRUE);
    CDvdvMenuPage& page = NewPage();
    ASSERT_TRUE(Canvas().BuildDvdButtons(&page, -1, 0));
    const std::vector<const CDvdMenuItem*> items = ButtonItems();
    ASSERT_EQ(page.m_buttons.size(), items.size());
    const SIZE size = m_doc.GetPageSize();
    bool sawPlay = false, sawNext = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const CDvdvMenuButton& button = *page.m_buttons[i];
        const RECT r = items[i]->GetRect();
        EXPECT_EQ(button.m_pOwner, &page);
        EXPECT_EQ(button.m_rect.left, 720 * r.left / size.cx);
        EXPECT_EQ(button.m_rect.top, 480 * r.top / size.cy);
        // The bottom is the last row inside the button: an item that ends at the full page height
        // gives 480 - 1 = 479. The right edge is not reduced in this way, so it can be 720.
        EXPECT_EQ(button.m_rect.bottom, 480 * r.bottom / size.cy - 1);
        EXPECT_EQ(button.m_rect.right, 720 * r.right / size.cx);
        const int role = items[i]->GetRole();
        // Commands count titles from 1: an item with index MENU_INDEX_FIRST stands for title 1.
        // GetTitle counts from 0, hence the - 1 below.
        const DWORD target = static_cast<DWORD>(items[i]->GetIndex() - MENU_INDEX_FIRST + 1);
        if (role == MENU_ROLE_BUTTON) {
            // Beside its sub-button (a title with a chapter menu) the
            // button plays the title; alone it opens the chapter menu.
            const bool chapterMenu = Model().GetTitle(static_cast<int>(target) - 1)->HasChapterMenu() != FALSE;
            EXPECT_EQ(button.m_dwCommand, (chapterMenu ? DVDV_BUTTON_PLAY_TITLE : DVDV_BUTTON_CHAPTER_MENU) | target);
            sawPlay = sawPlay || chapterMenu;
        } else if (role == MENU_ROLE_SUB_BUTTON)
            EXPECT_EQ(button.m_dwCommand, DVDV_BUTTON_CHAPTER_MENU | target);
        else if (role == MENU_ROLE_NEXT) {
            EXPECT_EQ(button.m_dwCommand, DVDV_BUTTON_NEXT_PAGE);
            sawNext = true;
        }
    }
    EXPECT_TRUE(sawPlay);
    EXPECT_TRUE(sawNext);
    // Links are button numbers counted from 1, so UP on the first button leads to the last one and
    // the page forms a ring.
    EXPECT_EQ(page.m_buttons.front()->m_nUp, items.size());

    // Without sub-buttons a title button opens the chapter menu; on a
    // chapter menu a button plays its chapter and UP goes back.
    Model().SetSubButtonEnabled(FALSE);
    CDvdvMenuPage& plain = NewPage();
    ASSERT_TRUE(Canvas().BuildDvdButtons(&plain, -1, 0));
    const auto wordsOf = [](const CDvdvMenuPage& built) {
        std::vector<DWORD> words;
        for (const auto& button : built.m_buttons)
            words.push_back(button->m_dwCommand);
        return words;
    };
    const std::vector<DWORD> plainWords = wordsOf(plain);
    // Title 2 had a play command while its sub-button was there; now its only button must lead to
    // the chapter menu.
    EXPECT_NE(std::find(plainWords.begin(), plainWords.end(), DVDV_BUTTON_CHAPTER_MENU | 2), plainWords.end());
    CDvdvMenuPage& chapters = NewPage();
    ASSERT_TRUE(Canvas().BuildDvdButtons(&chapters, 1, 0));
    const std::vector<DWORD> words = wordsOf(chapters);

    EXPECT_NE(std::find(words.begin(), words.end(), DVDV_BUTTON_PLAY_CHAPTER | 2), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), DVDV_BUTTON_TITLE_MENU), words.end());

    // Title index 5 exists, but only title 2 was given a chapter menu here, so there is no such
    // page to build. A null page is refused as well.
    EXPECT_FALSE(Canvas().BuildDvdButtons(&plain, 5, 0));
    EXPECT_FALSE(Canvas().BuildDvdButtons(nullptr, -1, 0));
}

// A 16:9 page's second group holds the same buttons for the letterbox
// display, scaled by 0.75 below a 60-line band; in both modes every pixel
// drawn in the button layer lies inside its buttons' highlights, whether
// the page is drawn through the device or in software, and every button
// has drawn pixels.
TEST_F(MenuDvdButtonsTest, AWidePageHasTheSameButtonsForTheLetterboxBelow)
{
    // Set before Attach, so the page is laid out as 16:9 from the start.
    m_doc.Set16x9(TRUE);
    Attach(u"Slate_List.style", 3);
    CDvdvMenuPage& page = NewPage();
    ASSERT_TRUE(Canvas().BuildDvdButtons(&page, -1, 0));
    const std::vector<const CDvdMenuItem*> items = ButtonItems();
    ASSERT_EQ(page.m_buttons.size(), 2 * items.size());
    const size_t n = items.size();
    for (size_t i = 0; i < n; ++i) {
        const CDvdvMenuButton& wide = *page.m_buttons[i];
        const CDvdvMenuButton& letterbox = *page.m_buttons[n + i];
        EXPECT_EQ(letterbox.m_rect.left, wide.m_rect.left);
        EXPECT_EQ(letterbox.m_rect.right, wide.m_rect.right);
        // The picture takes rows 60 to 419 in the letterbox. Heights are compared only as not
        // larger, because rounding makes an exact factor of 0.75 unreliable for small rectangles.
        EXPECT_GE(letterbox.m_rect.top, 60);
        EXPECT_LT(letterbox.m_rect.bottom, 420);
        EXPECT_LE(letterbox.m_rect.bottom - letterbox.m_rect.top, wide.m_rect.bottom - wide.m_rect.top);
        EXPECT_EQ(letterbox.m_dwCommand, wide.m_dwCommand);
    }
    // Each half is a ring of its own.
    EXPECT_EQ(page.m_buttons[n]->m_nUp, 2 * n);
    EXPECT_EQ(page.m_buttons[2 * n - 1]->m_nDown, n + 1);

    for (const BOOL software : { FALSE, TRUE })
        for (size_t group = 0; group < 2; ++group) {
            SCOPED_TRACE(testing::Message() << (software ? "software" : "device") << " group " << group);
            CPageBitmap layer(Render(480, group == 0 ? MENU_DISPLAY_NORMAL : MENU_DISPLAY_LETTERBOX, TRUE, software));
            ASSERT_TRUE(layer.Valid());
            std::vector<int> drawn(n, 0);
            int outside = 0;
            for (int y = 0; y < layer.Height(); ++y)
                for (int x = 0; x < 720; ++x) {
                    // Everything that is not white counts as drawn, including blended edge pixels,
                    // so a highlight that cuts off the soft edge of a letter is caught too.
                    if (IsWhite(layer.At(x, y)))
                        continue;
                    bool covered = false;
                    for (size_t k = 0; k < n; ++k) {
                        const RECT& r = page.m_buttons[group * n + k]->m_rect;
                        // All four sides are inclusive, matching button rectangles whose bottom is
                        // the last row inside.
                        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
                            covered = true;
                            ++drawn[k];
                        }
                    }
                    outside += covered ? 0 : 1;
                }
            EXPECT_EQ(outside, 0);
            for (size_t k = 0; k < n; ++k)
                EXPECT_GT(drawn[k], 0) << "button " << k + 1;
        }
}

// A page's highlight holds 36 buttons in one group (4:3) or 18 in each of
// two (16:9): a page of that many is built whole, one more is refused with
// a message naming the page (no button is left without its highlight).
TEST_F(MenuDvdButtonsTest, APageWithMoreButtonsThanItsHighlightHoldsIsRefused)
{
    for (const BOOL wide : { FALSE, TRUE }) {
        SCOPED_TRACE(testing::Message() << "wide " << wide);
        m_doc.Set16x9(wide);
        Attach(u"Slate_List.style", 1);
        const size_t room = wide ? 18 : 36;
        // The style's own buttons already take some of the room, so only the difference is added.
        const size_t before = ButtonItems().size();
        for (size_t k = before; k < room; ++k) {
            int index = 0;
            CDvdMenuItem* item = m_doc.AddItem(&index);
            item->SetRole(MENU_ROLE_BUTTON);
            item->SetIndex(MENU_INDEX_FIRST + 10 + static_cast<int>(k));
            // Each button is 16 units wide in a step of 18, so none overlap: k = 0 covers 0 to 16
            // and k = 35 covers 630 to 646.
            item->SetRect(RECT { 18 * static_cast<LONG>(k), 100, 18 * static_cast<LONG>(k) + 16, 120 });
        }
        ASSERT_EQ(ButtonItems().size(), room);
        CDvdvMenuPage& page = NewPage();
        ASSERT_TRUE(Canvas().BuildDvdButtons(&page, -1, 0));
        ASSERT_EQ(page.m_buttons.size(), wide ? 2 * room : room);
        DvdvHighlightInfo h;
        page.FillHighlightInfo(h);
        EXPECT_EQ(h.buttonsPerGroup, room);
        if (wide) {
            // The letterbox group starts at entry 18, so entry 18 repeats the command of entry 0,
            // and entry 35 has the left edge of entry 17.
            EXPECT_EQ(h.buttons[18].command, h.buttons[0].command);
            EXPECT_EQ(h.buttons[18 + 17].left, h.buttons[17].left);
        }

        int index = 0;
        CDvdMenuItem* extra = m_doc.AddItem(&index);
        extra->SetRole(MENU_ROLE_UP);
        extra->SetRect(RECT { 10, 300, 40, 320 });
        // Emptied so that the page added next is the first again, the number the message is
        // expected to name. This also destroys the page built above, so its reference must not be
        // used from here on.
        m_author.m_vmgMenu.m_pages.clear();
        CDvdvMenuPage& over = NewPage();
        const CString message = ThrownPinoText([&] { Canvas().BuildDvdButtons(&over, -1, 0); });
        EXPECT_NE(U8(message).find("title menu page 1"), std::string::npos) << U8(message);
        // The refusal leaves the page without buttons, not with the first 18 or 36 of them.
        EXPECT_TRUE(over.m_buttons.empty());
        // The second pass calls Attach again on the same document, and the style's and added items
        // must not pile up on those of the first.
        Model().Clear();
        m_author.m_vmgMenu.m_pages.clear();
    }
}

// What a viewer sees of a text button while it is selected or activated:
// the highlight's colours over the still, value by value of the button
// layer. Its text (the layer's button pixels) stays legible against what
// the highlight puts around it, in every shipped style: a contrast ratio
// of at least 4.5 between their mean luminances.
TEST_P(ShippedStyleTest, HighlightedTextStaysLegible)
{
    Attach(GetParam(), 2);
    CDvdvAuthor author;
    author.m_pMenuDocument = &m_doc;
    // Fills the author's menu pages and palette from the document, so the colours checked are
    // those meant for the disc.
    ASSERT_TRUE(Model().BuildDvdVideo(author));
    ASSERT_FALSE(author.m_vmgMenu.m_pages.empty());
    const auto& page = static_cast<const CDvdvMenuPage&>(*author.m_vmgMenu.m_pages[0]);
    CPageBitmap still(Render(480, MENU_DISPLAY_NORMAL, FALSE, FALSE));
    CPageBitmap layer(Render(480, MENU_DISPLAY_NORMAL, TRUE, FALSE));
    ASSERT_TRUE(still.Valid() && layer.Valid());
    // Relative luminance of an sRGB colour.
    const auto luminance = [](double r, double g, double b) {
        const auto linear = [](double c) {
            c /= 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    int textButtons = 0;
    const std::vector<const CDvdMenuItem*> items = [&] {
        std::vector<const CDvdMenuItem*> list;
        for (int i = 0; i < m_doc.GetItemCount(); ++i)
            if (m_doc.GetItem(i)->IsVisible() && m_doc.GetItem(i)->GetRole() != MENU_ROLE_FREE)
                list.push_back(m_doc.GetItem(i));
        return list;
    }();
    // The two lists are paired by position below, so their lengths must agree first.
    ASSERT_EQ(items.size(), page.m_buttons.size());
    for (size_t k = 0; k < items.size(); ++k) {
        if (items[k]->GetKind() != MENU_ITEM_TEXT)
            continue;
        ++textButtons;
        const RECT& r = page.m_buttons[k]->m_rect;
        // Indexes the page's colour schemes: 1 while the button is selected, 2 while it is
        // activated.
        for (const int state : { 1, 2 }) {
            const DvdvMenuColours& scheme = page.m_colours[static_cast<size_t>(state)];
            double sums[2] = { 0, 0 };
            int counts[2] = { 0, 0 };
            // The bounds at 480 and 720 are needed because a button's right edge can be 720, one
            // past the last column.
            for (int y = r.top; y <= r.bottom && y < 480; ++y)
                for (int x = r.left; x <= r.right && x < 720; ++x) {
                    const RGB3 mark = layer.At(x, y);
                    const int value = ButtonLayerValue(static_cast<BYTE>(mark.r), static_cast<BYTE>(mark.g),
                        static_cast<BYTE>(mark.b));
                    // Value 0 is what surrounds the text and 1 is the text itself; they also index
                    // sums and counts. Other values take no part in the comparison.
                    if (value > 1)
                        continue;
                    // The scheme holds one byte for each value, with the palette index in its low
                    // four bits: value 1 is shifted down by 8 and masked to a number from 0 to 15.
                    const DWORD rgb = author.m_vmgMenu.m_palette[(scheme.colour >> (8 * value)) & 0xF];
                    // Contrast 15 hides the still completely and 0 leaves it unchanged. With
                    // contrast 3, alpha is 0.2, and 255 over a still of 0 is seen as 51.
                    const double alpha = ((scheme.contrast >> (8 * value)) & 0xF) / 15.0;
                    const RGB3 under = still.At(x, y);
                    const auto seen = [&](double over, int below) { return over * alpha + below * (1 - alpha); };
                    sums[value] += luminance(seen(rgb & 0xFF, under.r), seen((rgb >> 8) & 0xFF, under.g),
                        seen((rgb >> 16) & 0xFF, under.b));
                    ++counts[value];
                }
            ASSERT_GT(counts[0], 0);
            ASSERT_GT(counts[1], 0);
            const double around = sums[0] / counts[0], text = sums[1] / counts[1];
            // The lighter mean always goes on top, so light text on dark and dark on light are
            // treated alike. Means of 0.5 and 0.05 give 0.55 / 0.10 = 5.5, which passes.
            const double ratio = (std::max(around, text) + 0.05) / (std::min(around, text) + 0.05);
            EXPECT_GE(ratio, 4.5) << "button " << k + 1 << (state == 1 ? " selected" : " activated");
        }
    }
    // A style without text buttons passes the loop with nothing checked, so at least this one is
    // required to have some.
    if (std::u16string(GetParam()) == u"Slate_List.style") {
        EXPECT_GT(textButtons, 0);
    }
}

} // namespace
