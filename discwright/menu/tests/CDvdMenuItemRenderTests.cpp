// Menu item rendering and editing, checked by pixel rules on the drawn
// pictures (never against a face's glyphs).

#include "discwright/menu/CDvdMenuItem.h"
#include "MenuTextFixture.h"
#include "platform/kernel/Modules.h"

#include <filesystem>
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "discwright/menu/tests/MenuItemTestDocument.h"
#include "makerlibs/vektitleeffect/VekTitleEffect.h"
#include "platform/gdi/Brushes.h"
#include "platform/ui/Keyboard.h"

#include <gtest/gtest.h>

namespace {

// Draws menu items into 32-bit images and tests single pixels, counts of visible pixels and their
// bounds, so that no result hangs on the exact shape of a glyph. The fixture adds the title effect
// module and an input locale to the text fixture it derives from, and writes the pictures a test
// needs into a temporary folder as PNG files. Text is laid out and drawn at four times the item's
// size, so layout values are divided by 4 before they are compared with item coordinates. Later
// tests edit text and place the caret on the same items.
DWORD At(CImage& image, int x, int y) { return *static_cast<DWORD*>(image.GetPixelAddress(x, y)); }
BYTE AlphaAt(CImage& image, int x, int y) { return static_cast<BYTE>(At(image, x, y) >> 24); }

// Returns void because ASSERT_TRUE needs that; a failure leaves only this helper, not the test
// that called it. With alpha FALSE the image is still 32 bits deep but is created without an alpha
// channel.
void FillImage(CImage& image, int width, int height, DWORD pixel, bool alpha = true)
{
    ASSERT_TRUE(image.Create(width, height, 32, alpha ? CImage::createAlphaChannel : 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *static_cast<DWORD*>(image.GetPixelAddress(x, y)) = pixel;
}

// Counts the pixels whose alpha is not zero. The bounds exclude their right and bottom edge, so a
// single pixel at (2, 2) gives (2, 2, 3, 3); with no such pixel they are all zero.
int CountAlpha(CImage& image, CRect* bounds = nullptr)
{
    int n = 0;
    CRect b(0, 0, 0, 0);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (AlphaAt(image, x, y) != 0) {
                // Rows are visited from the top, so the first pixel found fixes the top for good
                // and only the other three sides have to follow.
                b = n++ == 0 ? CRect(x, y, x + 1, y + 1) : b;
                b.left = std::min<LONG>(b.left, x);
                b.right = std::max<LONG>(b.right, x + 1);
                b.bottom = y + 1;
            }
    if (bounds != nullptr)
        *bounds = b;
    return n;
}

class MenuItemRenderTest : public MenuTextTest {
protected:
    void SetUp() override
    {
        MenuTextTest::SetUp();
        // Registered after the base set-up and removed before the base tear-down, so the module is
        // there only while the text fixture is.
        m_module = RegisterVekTitleEffectModule();
        // US English, so that the machine's own locale does not matter; the Japanese test sets
        // another one for itself.
        SetInputLocales({ u"00000409" });
    }
    void TearDown() override
    {
        UnregisterModule(m_module);
        MenuTextTest::TearDown();
    }
    void MakeTextItem(CDvdMenuItem& item, const CString& text, RECT rect = { 0, 0, 100, 20 })
    {
        CDvdMenuFontInfo font;
        font.m_strFace = u"DejaVu Sans";
        font.m_nSize = 12;
        item.SetFont(&font, TRUE);
        item.SetRect(rect);
        item.SetText(text);
    }
    std::string SavePng(const std::string& name, CImage& image)
    {
        // EXPECT and not ASSERT, since a function that returns a value cannot use the latter. The
        // file format follows from the extension in the name.
        EXPECT_EQ(image.Save(m_dir.Wide(name).c_str()), S_OK);
        return name;
    }

    HMODULE m_module { nullptr };
    CTestMenuDocument m_document;
};

} // namespace

TEST(MenuItemImage, SnapshotRules)
{
    // When colour is made, the lowest byte of the pixel becomes the alpha of the given colour:
    // 0x80 yields 0x80123456, and 0x00FFFF00 yields 0 although its other channels are full.
    // Otherwise an image without any alpha is made opaque, unless it has content or is a 16 × 16
    // image of zeros.
    struct Case {
        const char* what;
        int size;
        DWORD pixel;
        BOOL makeColour;
        BOOL hasContent;
        DWORD saved;
    } cases[] = {
        { "coverage becomes coloured alpha", 4, 0x00000080, TRUE, FALSE, 0x80123456 },
        { "no coverage becomes nothing", 4, 0x00FFFF00, TRUE, FALSE, 0 },
        { "no alpha anywhere is opaque", 4, 0x00102030, FALSE, FALSE, 0xFF102030 },
        { "with content alpha stays", 4, 0x00102030, FALSE, TRUE, 0x00102030 },
        { "alpha kept", 4, 0x40102030, FALSE, FALSE, 0x40102030 },
        { "16 x 16 of zeros stays transparent", 16, 0, FALSE, FALSE, 0 },
        { "another size of zeros is opaque", 15, 0, FALSE, FALSE, 0xFF000000 },
    };
    for (const Case& c : cases) {
        CMenuItemImage image;
        FillImage(image, c.size, c.size, c.pixel);
        image.SaveSnapshot(c.makeColour, 0x123456, c.hasContent);
        ASSERT_NE(image.GetSavedPixels(), nullptr) << c.what;
        EXPECT_EQ(image.GetSourceWidth(), c.size);
        EXPECT_EQ(image.GetSavedStride(), c.size * 4);
        const DWORD* saved = reinterpret_cast<const DWORD*>(image.GetSavedPixels());
        // The last pixel, index 15 for size 4, shows that the whole buffer was converted.
        EXPECT_EQ(saved[c.size * c.size - 1], c.saved) << c.what;
        // The snapshot materialises into an image of its own.
        image.Destroy();
        // The bitmap is destroyed by now, so the pixel can only come from the saved copy.
        ASSERT_TRUE(image.RestoreFromSnapshot());
        EXPECT_EQ(At(image, c.size - 1, c.size - 1), c.saved) << c.what;
    }
    CMenuItemImage rgb;
    ASSERT_TRUE(rgb.Create(3, 2, 24));
    rgb.SaveSnapshot(FALSE, 0, TRUE);
    // Byte 3 is the alpha of the first pixel. The content flag is TRUE here, which keeps the alpha
    // of a 32-bit image as it is, but a 24-bit one has none to keep.
    EXPECT_EQ(rgb.GetSavedPixels()[3], 255) << "24-bit pixels are opaque";
}

TEST(MenuItemImage, PixelOperations)
{
    CMenuItemImage lines;
    FillImage(lines, 2, 5, 0);
    // Only the even rows are filled, with 1, 10 and 1 in each colour channel; the odd rows stay
    // zero until they are interpolated.
    for (int y = 0; y < 5; y += 2)
        for (int x = 0; x < 2; ++x)
            *static_cast<DWORD*>(lines.GetPixelAddress(x, y)) = y == 2 ? 0xFF0A0A0A : 0xFF010101;
    lines.InterpolateOddLines();
    // The sum is rounded up: 1 + 10 + 1 is 12 and half of it 6, where plain halving of 11 would
    // give 5.
    EXPECT_EQ(At(lines, 0, 1), 0xFF060606u) << "(1 + 10 + 1) / 2";
    EXPECT_EQ(At(lines, 1, 3), 0xFF060606u);
    EXPECT_EQ(At(lines, 0, 4), 0xFF010101u) << "the last row stays";

    CMenuItemImage soft;
    FillImage(soft, 5, 5, 0);
    *static_cast<DWORD*>(soft.GetPixelAddress(2, 2)) = 0xFF204080;
    EXPECT_TRUE(soft.HasAlpha());
    EXPECT_EQ(soft.GetAlphaBounds(), CRect(2, 2, 3, 3));
    // The softening works in place. Pixel (4, 3) does not touch (2, 2), so its alpha can only come
    // from neighbours filled earlier in the same pass.
    soft.SoftenAlphaEdge();
    EXPECT_EQ(At(soft, 1, 1), 0x1F204080u) << "255 >> 3 with the neighbour's colour";
    EXPECT_NE(AlphaAt(soft, 4, 3), 0) << "pixels filled earlier count for later ones";
    EXPECT_EQ(AlphaAt(soft, 0, 0), 0) << "visited before anything beside it was filled";
    soft.MakeOpaque();
    EXPECT_EQ(AlphaAt(soft, 4, 4), 255);

    CMenuItemImage empty;
    // White without alpha: the colour must not count as content.
    FillImage(empty, 3, 3, 0x00FFFFFF);
    EXPECT_FALSE(empty.HasAlpha());
    EXPECT_TRUE(empty.GetAlphaBounds().IsRectEmpty());
}

TEST_F(MenuItemRenderTest, TextRendersAtFourTimesTheItemThroughTheEffects)
{
    CDvdMenuItem item(&m_document);
    MakeTextItem(item, u"Menu");
    CMenuItemImage* image = item.GetRenderedImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image, &item.GetCachedImage(MENU_IMAGE_BODY));
    // The canvas is (20 + 1) × 4 = 84 high before the effects. Their edge and shadow may enlarge
    // the image, hence lower limits and no exact sizes.
    EXPECT_GE(image->GetWidth(), 400) << "100 × 4, widened only by the effects";
    EXPECT_GE(image->GetHeight(), 84) << "(20 + 1) × 4";
    EXPECT_GT(CountAlpha(*image), 100);
    EXPECT_FALSE(image->IsDirty());
    // Where the canvas draws it: the item's place, in item pixels, grown
    // only by the edge and shadow around the text.
    const CRect body = item.GetBodyRect();
    // The effects may add up to 40 item pixels on a side: right at most 100 + 40 and bottom at
    // most 21 + 40.
    EXPECT_LE(body.left, 0);
    EXPECT_GE(body.left, -40);
    EXPECT_LE(body.top, 0);
    EXPECT_GE(body.right, 100);
    EXPECT_LE(body.right, 140);
    EXPECT_GE(body.bottom, 21);
    EXPECT_LE(body.bottom, 61);
    EXPECT_NEAR(body.Width(), image->GetWidth() / 4, 1);
    EXPECT_NEAR(body.Height(), image->GetHeight() / 4, 1);
    // The plain drawing is the 400 × 84 canvas.
    CMenuItemImage direct;
    // Draws into the caller's image and leaves the cached one alone, which the pointer comparison
    // below relies on.
    ASSERT_TRUE(item.Render(direct));
    EXPECT_GT(CountAlpha(direct), 100);
    EXPECT_EQ(image, item.GetRenderedImage()) << "the cache answers again";

    // A text ending in a line feed keeps its empty last line: its ink
    // stands higher than the text's alone (centred vertically).
    auto inkTop = [&](const CString& text) {
        CDvdMenuItem other(&m_document);
        MakeTextItem(other, text, { 0, 0, 100, 60 });
        // Without this the shadow would count as ink and blur the measured top.
        other.GetEffectParam()->m_bShadow = 0;
        CMenuItemImage out;
        EXPECT_TRUE(other.Render(out));
        CRect b;
        EXPECT_GT(CountAlpha(out, &b), 0);
        return b.top;
    };
    // The empty second line makes the centred block taller, which pushes the first line up and
    // gives a smaller top.
    EXPECT_LT(inkTop(u"A\r\n"), inkTop(u"A"));

    CDvdMenuItem noFont(&m_document);
    noFont.SetRect({ 0, 0, 100, 20 });
    noFont.SetText(u"Menu");
    CMenuItemImage nothing;
    // Having no font is not an error: the call succeeds and leaves the image without a bitmap.
    EXPECT_TRUE(noFont.RenderText(nothing, u"Menu"));
    EXPECT_TRUE(nothing.IsNull());
}

TEST_F(MenuItemRenderTest, OversizedItemRectangleFailsCleanly)
{
    CDvdMenuItem item(&m_document);
    // At four times the size this would be a bitmap of about 400,000 pixels each way, some 640
    // thousand million bytes, which cannot be created. The failure has to reach the caller as
    // FALSE and as a null image.
    MakeTextItem(item, u"Menu", { 0, 0, 100000, 100000 });
    CMenuItemImage image;
    EXPECT_FALSE(item.RenderText(image, u"Menu"));
    EXPECT_EQ(item.GetRenderedImage(), nullptr);
}

TEST_F(MenuItemRenderTest, PicturesZoomAlphaAndPlaceholders)
{
    CImage picture;
    FillImage(picture, 100, 80, 0xFF3060C0, false);
    SavePng("opaque.png", picture);
    CDvdMenuItem item(&m_document);
    item.SetRect({ 0, 0, 100, 80 });
    item.SetPictureFile(CString(m_dir.Wide("opaque.png")), TRUE);

    struct Case {
        int zoom;
        BYTE centre, corner;
    } zooms[] = { { 100, 255, 255 }, { 50, 255, 0 }, { 200, 255, 255 } };
    for (const Case& c : zooms) {
        CMenuItemImage out;
        ASSERT_TRUE(item.RenderPicture(&out, item.GetPictureFile(), c.zoom, FALSE));
        // The output takes the picture's size, not the item's: further down, the 10 pixel wide
        // spot comes out 10 wide from this same item.
        ASSERT_EQ(out.GetWidth(), 100);
        ASSERT_EQ(out.GetHeight(), 80);
        EXPECT_EQ(AlphaAt(out, 50, 40), c.centre) << c.zoom;
        EXPECT_EQ(AlphaAt(out, 0, 0), c.corner) << c.zoom;
        if (c.zoom == 50) {
            CRect b;
            CountAlpha(out, &b);
            // Half of 100 × 80 is 50 × 40, centred with (100 - 50) / 2 = 25 free at the left and
            // (80 - 40) / 2 = 20 at the top.
            EXPECT_EQ(b, CRect(25, 20, 75, 60));
        }
    }

    // A 32-bit picture without alpha shows opaque; one with alpha keeps it
    // and gets a softened edge one pixel wide.
    CImage clear;
    FillImage(clear, 10, 10, 0x00102030);
    SavePng("noalpha.png", clear);
    CImage spot;
    FillImage(spot, 10, 10, 0);
    for (int y = 4; y < 6; ++y)
        for (int x = 4; x < 6; ++x)
            *static_cast<DWORD*>(spot.GetPixelAddress(x, y)) = 0xFFFFFFFF;
    SavePng("spot.png", spot);
    CMenuItemImage out;
    ASSERT_TRUE(item.RenderPicture(&out, CString(m_dir.Wide("noalpha.png")), 100, FALSE));
    // All 10 × 10 pixels became visible although the file holds alpha 0 throughout.
    EXPECT_EQ(CountAlpha(out), 100);
    EXPECT_EQ(AlphaAt(out, 0, 0), 255);
    ASSERT_TRUE(item.RenderPicture(&out, CString(m_dir.Wide("spot.png")), 100, FALSE));
    EXPECT_EQ(AlphaAt(out, 4, 4), 255);
    for (const POINT& edge : { POINT { 3, 3 }, POINT { 3, 4 }, POINT { 4, 3 } }) {
        EXPECT_GT(AlphaAt(out, edge.x, edge.y), 0);
        EXPECT_LT(AlphaAt(out, edge.x, edge.y), 255);
    }
    EXPECT_EQ(AlphaAt(out, 2, 2), 0) << "one pixel of edge above and left";
    EXPECT_EQ(AlphaAt(out, 0, 9), 0);

    // Missing at its path, found by name in the style's folder.
    m_document.m_strFolder = CString(m_dir.Wide("")) + u"/";
    // Only the file name of the given path can lead to the picture here, as its folder does not
    // exist.
    ASSERT_TRUE(item.RenderPicture(&out, u"/nowhere/spot.png", 100, FALSE));
    EXPECT_EQ(out.GetWidth(), 10);
    // Missing everywhere: the 16 × 16 transparent placeholder.
    ASSERT_TRUE(item.RenderPicture(&out, u"/nowhere/none.png", 100, FALSE));
    // A picture that is not found still counts as rendered. Its 16 × 16 zeros are the one size the
    // snapshot leaves transparent, so the missing picture does not show as a black square.
    EXPECT_EQ(out.GetWidth(), 16);
    EXPECT_EQ(CountAlpha(out), 0);
    EXPECT_EQ(out.GetSavedPixels()[3], 0);
}

TEST_F(MenuItemRenderTest, BevelOfEveryFrameStyle)
{
    // GetSysColor leaves the top byte zero, so the alpha is added. It also keeps red in the lowest
    // byte where a pixel has blue, so comparing directly needs colours whose red and blue are
    // equal, such as greys.
    const DWORD hi = 0xFF000000 | GetSysColor(COLOR_BTNHIGHLIGHT);
    const DWORD dk = 0xFF000000 | GetSysColor(COLOR_3DDKSHADOW);
    const DWORD lt = 0xFF000000 | GetSysColor(COLOR_3DLIGHT);
    const DWORD sh = 0xFF000000 | GetSysColor(COLOR_BTNSHADOW);
    const int W = 8, H = 6;
    // Rows 0, 1, a middle row, H-2, H-1 against columns 0, 1, 2, W-2, W-1.
    const int rows[] = { 0, 1, 2, H - 2, H - 1 };
    // For 8 × 6 these are columns 0, 1, 2, 6, 7 and rows 0, 1, 2, 4, 5: both lines of the bevel on
    // each side and a part of the inside. The table shows who owns the corners: the top right and
    // bottom left ones belong to the highlight. The 0 is the transparent middle.
    const int cols[] = { 0, 1, 2, W - 2, W - 1 };
    const DWORD table[5][5] = {
        { hi, hi, hi, hi, hi },
        { hi, lt, lt, lt, dk },
        { hi, lt, 0, sh, dk },
        { hi, lt, sh, sh, dk },
        { hi, dk, dk, dk, dk },
    };
    for (int style : { 1, 3 }) {
        CDvdMenuItem item(&m_document);
        item.SetRect({ 10, 10, 10 + W, 10 + H });
        item.SetFrameStyle(style);
        CMenuItemImage frame;
        ASSERT_TRUE(item.RenderFrameStyle(frame));
        ASSERT_EQ(frame.GetWidth(), W);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(At(frame, cols[c], rows[r]), table[r][c]) << style << " " << r << "," << c;
    }
}

TEST_F(MenuItemRenderTest, CacheRebuildsWhatIsDirtyAndFramesCompose)
{
    // A picture in a bevel: the body shows inside, the bevel on the edge.
    CImage picture;
    FillImage(picture, 40, 30, 0xFF0000FF, false);
    SavePng("body.png", picture);
    CDvdMenuItem item(&m_document);
    item.SetRect({ 0, 0, 40, 30 });
    item.SetKeepAspect(FALSE);
    item.SetPictureFile(CString(m_dir.Wide("body.png")), TRUE);
    item.SetFrameStyle(1);
    CMenuItemImage* image = item.GetRenderedImage();
    // With a frame the answer is the composed image; an item without one answers with its body
    // image.
    ASSERT_EQ(image, &item.GetCachedImage(MENU_IMAGE_COMPOSED));
    EXPECT_EQ(At(*image, 20, 15), 0xFF0000FFu);
    EXPECT_EQ(At(*image, 0, 0), 0xFF000000 | GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_TRUE(item.GetImageChanged());

    // Render leaves the cache as it is; a new zoom rebuilds body and
    // composition but not the frame.
    CMenuItemImage separate;
    ASSERT_TRUE(item.Render(separate));
    EXPECT_FALSE(item.GetCachedImage(MENU_IMAGE_COMPOSED).IsDirty());
    // The bitmap handle serves as identity, as a frame drawn anew would get another bitmap.
    const HBITMAP frameBitmap = item.GetCachedImage(MENU_IMAGE_FRAME);
    item.SetZoom(50);
    ASSERT_NE(item.GetRenderedImage(), nullptr);
    EXPECT_EQ(static_cast<HBITMAP>(item.GetCachedImage(MENU_IMAGE_FRAME)), frameBitmap);
    // At zoom 50 the 40 × 30 area holds a picture of at most 20 × 15 around its centre, so (20,
    // 15) stays covered.
    EXPECT_EQ(AlphaAt(*item.GetImage(1), 20, 15), 255);

    // A frame picture with its body mask (a name without an extension):
    // the body fills the mask's alpha bounds.
    CImage frame;
    FillImage(frame, 40, 30, 0xFF00FF00, true);
    SavePng("gold.png", frame);
    // The picture is saved under a PNG name first, because saving takes the format from the
    // extension and the frame's final name has none.
    std::filesystem::rename(m_dir.Path() / "gold.png", m_dir.Path() / "gold");
    CImage mask;
    FillImage(mask, 40, 30, 0);
    for (int y = 5; y < 25; ++y)
        for (int x = 10; x < 30; ++x)
            *static_cast<DWORD*>(mask.GetPixelAddress(x, y)) = 0xFF000000;
    // Saved through a PNG name, then given the name the item looks for.
    SavePng("mask.png", mask);
    std::filesystem::rename(m_dir.Path() / "mask.png", m_dir.Path() / "gold_Body");
    CDvdMenuItem framed(&m_document);
    framed.SetRect({ 0, 0, 40, 30 });
    framed.SetKeepAspect(FALSE);
    framed.SetPictureFile(CString(m_dir.Wide("body.png")), TRUE);
    framed.SetFrameFile(CString(m_dir.Wide("gold")));
    CMenuItemImage* composed = framed.GetRenderedImage();
    ASSERT_NE(composed, nullptr);
    // The mask is opaque for x from 10 to 29 and y from 5 to 24, and the right and bottom of a
    // rectangle lie one past the last pixel.
    EXPECT_EQ(framed.GetFrameBodyRect(), CRect(10, 5, 30, 25));
    EXPECT_EQ(At(*composed, 2, 2), 0xFF00FF00u) << "frame outside the body";
    EXPECT_EQ(At(*composed, 20, 15) & 0xFFFFFF, 0x0000FFu) << "body inside";
}

// The shipped Gallery frame is transparent in its window, as frame
// pictures are: the picture under it shows there, opaque, and the frame's
// edge stays the frame's.
TEST_F(MenuItemRenderTest, AShippedFrameShowsItsPictureThroughItsWindow)
{
    CImage picture;
    FillImage(picture, 160, 120, 0xFF2080C0, false);
    SavePng("movie.png", picture);
    const CString frameFile = GetStyleFolder() + u"Gallery/frame.png";
    CImage frame;
    ASSERT_EQ(frame.Load(frameFile), S_OK);
    ASSERT_EQ(frame.GetBPP(), 32);
    // The rest of the test makes sense only for a frame with a clear middle, so it stops here
    // otherwise.
    ASSERT_EQ(AlphaAt(frame, frame.GetWidth() / 2, frame.GetHeight() / 2), 0) << "the window is transparent";
    for (const int zoom : { 100, 80 }) {
        SCOPED_TRACE(zoom);
        CDvdMenuItem item(&m_document);
        // The item is exactly as large as the frame, so frame and image pixels match one to one.
        // Its place on the page is not zero, yet the window rectangle is used below as image
        // coordinates without an offset.
        item.SetRect({ 112, 84, 112 + frame.GetWidth(), 84 + frame.GetHeight() });
        item.SetKeepAspect(FALSE);
        item.SetZoom(zoom);
        item.SetPictureFile(CString(m_dir.Wide("movie.png")), TRUE);
        item.SetFrameFile(frameFile);
        CMenuItemImage* composed = item.GetRenderedImage();
        ASSERT_NE(composed, nullptr);
        const CRect window = item.GetFrameBodyRect();
        ASSERT_FALSE(window.IsRectEmpty());
        // Inside the window the picture shows, opaque, as large as its
        // shape lets it (a square-pixel picture on a DVD page leaves a thin
        // band free at 100, a wider border at 80); nothing of the frame is
        // there, not even its softened edge.
        int shown = 0, other = 0;
        for (int y = window.top; y < window.bottom; ++y)
            for (int x = window.left; x < window.right; ++x) {
                const DWORD pixel = At(*composed, x, y);
                shown += pixel == 0xFF2080C0u ? 1 : 0;
                // Fully clear pixels count neither as shown nor as other, which allows for the
                // free band around the picture.
                other += (pixel >> 24) != 0 && (pixel & 0xFFFFFF) != 0x2080C0u ? 1 : 0;
            }
        EXPECT_EQ(other, 0);
        // Zoom 80 leaves 0.8 × 0.8 = 64 % of the area even before the band is taken off, so 50 %
        // is asked there and 80 % at zoom 100.
        EXPECT_GT(shown, window.Width() * window.Height() * (zoom == 100 ? 80 : 50) / 100);
        EXPECT_EQ(At(*composed, (window.left + window.right) / 2, (window.top + window.bottom) / 2), 0xFF2080C0u);
        // The frame's edge is opaque frame, not picture.
        EXPECT_EQ(AlphaAt(*composed, 2, 2), 255);
        EXPECT_NE(At(*composed, 2, 2), 0xFF2080C0u);
    }
}

TEST_F(MenuItemRenderTest, EditingKeys)
{
    // A caret is a character index and a flag for standing after that character. Left from after
    // "b" leads to before "b", so the index stays 1. Return between "a" and "b" inserts two
    // characters and leaves the caret on index 2, the "\n". Backspace after "\r\n" removes both,
    // but before the "\n" it removes the "\r" alone.
    struct Case {
        const char16_t* text;
        int caret;
        BOOL after;
        WPARAM key;
        BOOL character;
        const char16_t* result;
        int caretAfterKey;
    } cases[] = {
        { u"ab\r\n", 3, FALSE, VK_BACK, FALSE, u"ab\n", 2 }, // caret before "\n": "\r" goes alone
        { u"ab\r\n", 3, TRUE, VK_BACK, FALSE, u"ab", 1 },
        { u"a\nb", 1, TRUE, VK_BACK, FALSE, u"ab", 0 }, // a lone "\n" is one character
        { u"a", 0, TRUE, VK_BACK, FALSE, u"", 0 },
        { u"ab", 0, FALSE, VK_BACK, FALSE, u"ab", 0 },
        { u"ab", 0, TRUE, VK_RETURN, FALSE, u"a\r\nb", 2 },
        { u"ab", 1, TRUE, VK_LEFT, FALSE, u"ab", 1 },
        { u"ab", 1, FALSE, VK_LEFT, FALSE, u"ab", 0 },
        { u"ab", 0, FALSE, VK_RIGHT, FALSE, u"ab", 1 },
        { u"ab", 1, TRUE, VK_RIGHT, FALSE, u"ab", 1 },
        { u"ab", 0, FALSE, VK_DELETE, FALSE, u"b", 0 },
        { u"ab", 0, TRUE, u'x', TRUE, u"axb", 1 },
    };
    for (const Case& c : cases) {
        CDvdMenuItem item(&m_document);
        item.SetText(c.text);
        item.SetCaret(c.caret, c.after);
        // Keys that change nothing, such as Backspace at the very start, must still be reported as
        // handled.
        EXPECT_TRUE(item.OnEditKey(c.key, c.character)) << c.key;
        EXPECT_EQ(item.GetText(), CString(c.result)) << c.key;
        EXPECT_EQ(item.GetCaretIndex(), c.caretAfterKey) << c.key;
    }
    CDvdMenuItem item(&m_document);
    item.SetText(u"ab");
    EXPECT_FALSE(item.OnEditKey(VK_BACK, FALSE)) << "not editing";
    // Setting a caret is what starts editing; the same item refused Backspace just before.
    item.SetCaret(0, FALSE);
    EXPECT_FALSE(item.OnEditKey(VK_HOME, FALSE));
    EXPECT_TRUE(item.EndTextEdit());
    EXPECT_EQ(item.GetCaretIndex(), -1);
}

TEST_F(MenuItemRenderTest, CaretPlacementAndRectangle)
{
    CDvdMenuItem item(&m_document);
    MakeTextItem(item, u"ab", { 100, 50, 200, 70 });
    item.SetAlignment(1, 0);
    CMenuItemImage image;
    // The cells read below come from the layout this call leaves behind in the item.
    ASSERT_TRUE(item.RenderText(image, item.GetText()));
    CRect first, last, ink;
    DWORD flags;
    ASSERT_TRUE(item.GetTextLayout().GetCell(0, first, ink, flags));
    ASSERT_TRUE(item.GetTextLayout().GetCell(1, last, ink, flags));
    // Halving the sum gives the middle of the line and a further division by 4 turns it into item
    // pixels, hence 8. With a cell from 20 to 60 this would be 50 + 80 / 8 = 60.
    const int y = 50 + (first.top + first.bottom) / 8;
    ASSERT_TRUE(item.PlaceCaretAt(100, y));
    EXPECT_EQ(item.GetCaretIndex(), 0);
    EXPECT_FALSE(item.GetCaretAfter());
    RECT caret;
    ASSERT_TRUE(item.GetCaretRect(caret));
    // The caret rectangle is relative to the item: its left of 100 is not added, although
    // PlaceCaretAt takes page coordinates.
    EXPECT_EQ(caret.left, first.left / 4);
    ASSERT_TRUE(item.PlaceCaretAt(199, y));
    EXPECT_EQ(item.GetCaretIndex(), 1);
    EXPECT_TRUE(item.GetCaretAfter());
    ASSERT_TRUE(item.GetCaretRect(caret));
    EXPECT_EQ(caret.left, last.right / 4);
    EXPECT_FALSE(item.PlaceCaretAt(150, 10)) << "above every line";

    CDvdMenuItem empty(&m_document);
    empty.SetRect({ 0, 0, 100, 20 });
    ASSERT_TRUE(empty.PlaceCaretAt(5, 5));
    ASSERT_TRUE(empty.GetCaretRect(caret));
    // Without text there is no cell to stand on, so the caret is a line of no width in the middle,
    // 100 / 2 = 50, and as high as the item.
    EXPECT_EQ(CRect(caret), CRect(50, 0, 50, 20));
}

TEST_F(MenuItemRenderTest, CompositionMarksStayInsideTheImage)
{
    for (BOOL shadow : { FALSE, TRUE }) {
        CDvdMenuItem item(&m_document);
        MakeTextItem(item, u"ab");
        item.GetEffectParam()->m_bShadow = shadow;
        item.SetCaret(1, TRUE);
        const char16_t text[] = u"xyz";
        // One byte for each of the three characters. Two different values are used, and both mark
        // colours counted below must turn up.
        const BYTE attributes[] = { 0, 1, 1 };
        ASSERT_TRUE(item.InputCompositionText(text, 3, attributes, FALSE));
        // If the body stayed clean, the cache would answer with the drawing made without the
        // composition.
        EXPECT_TRUE(item.GetCachedImage(MENU_IMAGE_BODY).IsDirty());
        CMenuItemImage* image = item.GetRenderedImage();
        ASSERT_NE(image, nullptr);
        int underline = 0, clause = 0;
        for (int y = 0; y < image->GetHeight(); ++y)
            for (int x = 0; x < image->GetWidth(); ++x) {
                underline += At(*image, x, y) == 0xFFFF0000u;
                clause += At(*image, x, y) == 0x4000FFFFu;
            }
        EXPECT_GT(underline, 0) << shadow;
        EXPECT_GT(clause, 0) << shadow;
        // An empty composition drops "xyz" without touching the text, so the final text holds only
        // "ab" and the character that was committed.
        item.InputCompositionText(u"", 0, nullptr, FALSE);
        EXPECT_EQ(item.GetCompositionLength(), 0);
        // TRUE commits the characters to the text at the caret, which stands after "b"; with FALSE
        // they stay provisional.
        ASSERT_TRUE(item.InputCompositionText(u"\u3042", 1, nullptr, TRUE));
        EXPECT_EQ(item.GetText(), CString(u"ab\u3042"));
    }
}

TEST_F(MenuItemRenderTest, JapaneseTextDrawsThroughTheFallback)
{
    SetInputLocales({ u"00000411" });
    CDvdMenuItem item(&m_document);
    CDvdMenuFontInfo font;
    // Arial has no hiragana, so the characters have to come from another font, and their cells
    // must carry the fallback flag.
    font.m_strFace = u"Arial";
    font.m_nSize = 12;
    item.SetFont(&font, TRUE);
    item.SetRect({ 0, 0, 100, 20 });
    item.SetText(u"\u3042\u3044");
    CMenuItemImage image;
    ASSERT_TRUE(item.Render(image));
    CRect cell, ink;
    DWORD flags = 0;
    ASSERT_TRUE(item.GetTextLayout().GetCell(0, cell, ink, flags));
    EXPECT_NE(flags & CItemTextLayout::CELL_FALLBACK, 0u);
    EXPECT_GT(cell.Width(), 0);
    EXPECT_GT(CountAlpha(image), 50);
}

TEST_F(MenuItemRenderTest, SizeSearchAndAlignmentByInk)
{
    CDvdMenuItem item(&m_document);
    CDvdMenuFontInfo font;
    font.m_strFace = u"DejaVu Sans";
    for (int lines : { 1, 2 }) {
        const CString text = lines == 1 ? CString(u"A") : CString(u"A\r\nB");
        // A size of -1 asks for the largest search result that fits, and the call returns the size
        // it settled on.
        const int size = item.LayoutText(m_dc, text, font, 0, 0, -1, CRect(0, 0, 400, 40));
        EXPECT_GT(size, 0);
        EXPECT_LT(size, 80 / lines) << lines;
        EXPECT_LE(item.GetTextLayout().GetBounds(CItemTextLayout::BOUNDS_INK).Height(), 40);
    }
    // Four lines cannot fit into a height of 3, and 0 tells the caller that no size was found.
    EXPECT_EQ(item.LayoutText(m_dc, u"A\n\n\n", font, 0, 0, -1, CRect(0, 0, 40, 3)), 0) << "no room";
    // Right and bottom alignment put the ink on the rectangle's far edges.
    item.LayoutText(m_dc, u"Ab", font, 2, 2, 20, CRect(10, 10, 210, 110));
    const CRect b = item.GetTextLayout().GetBounds(CItemTextLayout::BOUNDS_INK);
    // The ink itself must touch the edge. Aligning by character cells would leave the blank margin
    // of the last letter between the two.
    EXPECT_EQ(b.right, 210);
    EXPECT_EQ(b.bottom, 110);
    item.LayoutText(m_dc, u"Ab", font, 1, 1, 20, CRect(10, 10, 210, 110));
    // Value 1 stands for left and top, as 2 stood for right and bottom above; the first letter's
    // blank margin must not show here either.
    EXPECT_EQ(item.GetTextLayout().GetBounds(CItemTextLayout::BOUNDS_INK).TopLeft(), CPoint(10, 10));
}
