/*
 * Exercises the ImageList_* calls and the CImageList wrapper by drawing images onto a grey memory
 * picture and reading single pixels back. Source bitmaps come from a function of x and y that
 * returns 0x00RRGGBB, with alpha in the top byte, while the pixels read back are COLORREFs with
 * red in the low byte. A pixel that is still grey shows that a mask, the colour key, a blank image
 * or the image's edge kept the draw away from it. The tests free lists and bitmaps separately,
 * because adding a bitmap copies its pixels into the list.
 */
#include "platform/ui/CImageList.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/TestBitmaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A memory context over a grey 100 x 100 picture.
class CCanvas {
public:
    static constexpr COLORREF kGrey = RGB(128, 128, 128);
    CCanvas()
    {
        m_dc = CreateCompatibleDC(nullptr);
        // Grey has equal channels, so 0x00808080 is kGrey in either byte order.
        m_bitmap = MakeBitmap(100, 100, [](int, int) { return 0x00808080u; });
        SelectObject(m_dc, m_bitmap);
    }
    ~CCanvas()
    {
        // The context goes first: GDI does not delete a bitmap that is still selected into one.
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    HDC Dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    HDC m_dc { nullptr };
    HBITMAP m_bitmap { nullptr };
};

// Allows one step per channel for rounding in blends. The BYTE values become int before the
// subtraction, so a negative difference does not wrap.
bool Near(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= 1 && std::abs(GetGValue(a) - GetGValue(b)) <= 1
        && std::abs(GetBValue(a) - GetBValue(b)) <= 1;
}

TEST(ImageList, SizesAreBoundedBeforeAnythingIsMade)
{
    struct CCase {
        int cx, cy;
        bool made;
    };
    // A side may be 16384 but not 16385, even when the other side is 1. 16384 x 16384 fails
    // although each side is allowed, so the area is bounded as well.
    for (const CCase c : { CCase { 80, 60, true }, CCase { 1, 1, true }, CCase { 16384, 16, true }, CCase { 0, 60, false },
             CCase { 80, -1, false }, CCase { 16385, 1, false }, CCase { 16384, 16384, false } }) {
        const HIMAGELIST list = ImageList_Create(c.cx, c.cy, ILC_COLOR24 | ILC_MASK, 0, 4);
        EXPECT_EQ(list != nullptr, c.made) << c.cx << " x " << c.cy;
        ImageList_Destroy(list);
    }
    // A reserve beyond the bound is cut to it, not allocated.
    const HIMAGELIST huge = ImageList_Create(2048, 2048, ILC_COLOR32, 0x7FFFFFFF, 0x7FFFFFFF);
    // One image here takes 2048 * 2048 * 4 bytes, or 16 MiB, so a reserve of 0x7FFFFFFF images
    // taken literally would come to about 2^55 bytes.
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(huge), 0);
    ImageList_Destroy(huge);
}

TEST(ImageList, AStripOfImagesIsAddedRemovedAndChecked)
{
    const HIMAGELIST list = ImageList_Create(10, 8, ILC_COLOR24, 1, 1);
    // Three images of 10 pixels side by side: red, green, blue. The list cuts a strip by its own
    // image width.
    const HBITMAP strip = MakeBitmap(30, 8, [](int x, int) { return x < 10 ? 0x00FF0000u : x < 20 ? 0x0000FF00u : 0x000000FFu; });
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
    // The result is the index of the first image added, so the second strip starts at 3. The list
    // began with room for one image and has to grow here.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 8);

    CCanvas canvas;
    EXPECT_TRUE(ImageList_Remove(list, 0)); // the red one: green is first now
    EXPECT_TRUE(ImageList_Draw(list, 0, canvas.Dc(), 5, 5, ILD_NORMAL));
    EXPECT_EQ(canvas.At(5, 5), RGB(0, 255, 0));
    // Drawn at (5, 5), a 10 x 8 image covers x 5..14 and y 5..12, so this is its last pixel and
    // (15, 13) lies just outside.
    EXPECT_EQ(canvas.At(14, 12), RGB(0, 255, 0));
    EXPECT_EQ(canvas.At(15, 13), CCanvas::kGrey);
    // Five images are left, so 5 is one past the last index. The negative case is -2 because -1
    // has a meaning of its own: remove all, or append the icon.
    for (const int bad : { -2, 5, 99 }) {
        EXPECT_FALSE(ImageList_Remove(list, bad)) << bad;
        EXPECT_FALSE(ImageList_Draw(list, bad, canvas.Dc(), 0, 0, ILD_NORMAL)) << bad;
        EXPECT_EQ(ImageList_ReplaceIcon(list, bad, LoadIconW(nullptr, IDI_APPLICATION)), -1) << bad;
    }
    EXPECT_TRUE(ImageList_RemoveAll(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);

    // A destroyed list is refused, not followed.
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), -1);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    DeleteObject(strip);
}

TEST(ImageList, MasksAlphaAndTheSelectedBlendDecideThePixels)
{
    // Left half masked out; the picture a half-transparent red.
    const HBITMAP picture = MakeBitmap(8, 8, [](int, int) { return 0x80FF0000u; });
    // In a mask, white is transparent and black is drawn, so columns 0..3 stay untouched.
    const HBITMAP mask = MakeBitmap(8, 8, [](int x, int) { return x < 4 ? 0x00FFFFFFu : 0u; });
    struct CCase {
        UINT flags;
        UINT style;
        COLORREF left, right;
    };
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    // Selection averages the image with the highlight colour. Pure red has no green or blue, so
    // those two channels are half the highlight's.
    const COLORREF selectedRed = RGB((255 + GetRValue(highlight)) / 2, GetGValue(highlight) / 2, GetBValue(highlight) / 2);
    // For the alpha row, 0x80 is 128 of 255: red gives 128 + 128 * 127 / 255, about 191, and the
    // other channels keep about 64 of the grey.
    const CCase cases[] {
        { ILC_COLOR24 | ILC_MASK, ILD_NORMAL, CCanvas::kGrey, RGB(255, 0, 0) },   // depth below 32: alpha dropped
        { ILC_COLOR8 | ILC_MASK, ILD_TRANSPARENT, CCanvas::kGrey, RGB(255, 0, 0) },
        { ILC_COLOR24, ILD_NORMAL, RGB(255, 0, 0), RGB(255, 0, 0) },              // no mask: all drawn
        { ILC_COLOR32 | ILC_MASK, ILD_NORMAL, CCanvas::kGrey, RGB(191, 64, 64) }, // alpha blends
        { ILC_COLOR24 | ILC_MASK, ILD_SELECTED, CCanvas::kGrey, selectedRed },
    };
    for (const CCase& c : cases) {
        const HIMAGELIST list = ImageList_Create(8, 8, c.flags, 1, 1);
        // The mask is passed in the ILC_COLOR24 case too; a list made without ILC_MASK ignores it.
        ASSERT_EQ(ImageList_Add(list, picture, mask), 0);
        CCanvas canvas;
        EXPECT_TRUE(ImageList_Draw(list, 0, canvas.Dc(), 0, 0, c.style));
        EXPECT_TRUE(Near(canvas.At(1, 1), c.left)) << std::hex << c.flags << " " << c.style << " " << canvas.At(1, 1);
        EXPECT_TRUE(Near(canvas.At(6, 6), c.right)) << std::hex << c.flags << " " << c.style << " " << canvas.At(6, 6);
        ImageList_Destroy(list);
    }
    DeleteObject(picture);
    DeleteObject(mask);
}

TEST(ImageList, IconsAreStretchedToTheListAndKeepTheirShape)
{
    const HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2);
    const HICON icon = LoadIconW(nullptr, IDI_HAND); // a red disc
    EXPECT_EQ(ImageList_AddIcon(list, icon), 0);
    // An existing index is overwritten in place, so the count stays at 1.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 0, icon), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    CCanvas canvas;
    ImageList_Draw(list, 0, canvas.Dc(), 0, 0, ILD_NORMAL);
    EXPECT_EQ(canvas.At(0, 0), CCanvas::kGrey); // outside the disc
    // A point on the left of the disc at half height. The channels are bounded, not matched, so
    // the exact shade of the icon does not matter.
    const COLORREF middle = canvas.At(3, 8);
    EXPECT_GT(GetRValue(middle), 150);
    EXPECT_LT(GetGValue(middle), 100);
    ImageList_Destroy(list);
}

TEST(ImageList, CImageListOwnsItsListUntilDetached)
{
    HIMAGELIST kept = nullptr;
    {
        CImageList images;
        ASSERT_TRUE(images.Create(80, 60, ILC_COLOR24 | ILC_MASK, 0, 4));
        EXPECT_FALSE(images.Create(80, 60, ILC_COLOR24, 0, 4)); // one list at a time
        CBitmap bitmap;
        bitmap.Attach(MakeBitmap(80, 60, [](int, int) { return 0x00102030u; }));
        EXPECT_EQ(images.Add(&bitmap, nullptr), 0);
        EXPECT_EQ(images.GetImageCount(), 1);
        // Detach gives up ownership, so the destructor at the end of this block leaves the list
        // alive.
        kept = images.Detach();
    }
    EXPECT_EQ(ImageList_GetImageCount(kept), 1);
    {
        CImageList images;
        EXPECT_TRUE(images.Attach(kept));
        // FromHandle looks at the list without owning it; `images` is the owner and destroys it
        // when the block ends.
        EXPECT_EQ(CImageList::FromHandle(kept)->GetImageCount(), 1);
    }
    EXPECT_FALSE(ImageList_Destroy(kept)); // the second owner destroyed it
}

} // namespace

TEST(ImageList, AColourKeyMakesItsPixelsTransparent)
{
    // Two images side by side: magenta with a blue square in the first,
    // all magenta but one red pixel in the second.
    const HBITMAP strip = MakeBitmap(16, 8, [](int x, int y) {
        // The red pixel at x 12 is x 4 within the second image. Drawn at x 20, it is expected at
        // (24, 4).
        if (x < 8)
            return x >= 2 && x < 6 && y >= 2 && y < 6 ? 0x000000FFu : 0x00FF00FFu;
        return x == 12 && y == 4 ? 0x00FF0000u : 0x00FF00FFu;
    });
    const HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 2, 1);
    ASSERT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    CCanvas canvas;
    EXPECT_TRUE(ImageList_Draw(list, 0, canvas.Dc(), 0, 0, ILD_NORMAL));
    EXPECT_TRUE(ImageList_Draw(list, 1, canvas.Dc(), 20, 0, ILD_NORMAL));
    EXPECT_TRUE(Near(canvas.At(0, 0), CCanvas::kGrey));
    EXPECT_TRUE(Near(canvas.At(3, 3), RGB(0, 0, 255)));
    EXPECT_TRUE(Near(canvas.At(21, 1), CCanvas::kGrey));
    EXPECT_TRUE(Near(canvas.At(24, 4), RGB(255, 0, 0)));
    // A list without ILC_MASK keeps the key's colour.
    const HIMAGELIST opaque = ImageList_Create(8, 8, ILC_COLOR24, 1, 1);
    // The strip is used again, so the first AddMasked must have left its magenta pixels as they
    // were.
    ASSERT_EQ(ImageList_AddMasked(opaque, strip, RGB(255, 0, 255)), 0);
    EXPECT_TRUE(ImageList_Draw(opaque, 0, canvas.Dc(), 40, 0, ILD_NORMAL));
    EXPECT_TRUE(Near(canvas.At(40, 0), RGB(255, 0, 255)));
    EXPECT_EQ(ImageList_AddMasked(list, nullptr, RGB(255, 0, 255)), -1);
    ImageList_Destroy(list);
    ImageList_Destroy(opaque);
    DeleteObject(strip);
}

TEST(ImageList, TheImageCountIsSetDownToNothingAndUpWithBlankImages)
{
    const HIMAGELIST list = ImageList_Create(10, 8, ILC_COLOR24, 1, 1);
    const HBITMAP strip = MakeBitmap(30, 8, [](int x, int) { return x < 10 ? 0x00FF0000u : x < 20 ? 0x0000FF00u : 0x000000FFu; });
    ASSERT_EQ(ImageList_Add(list, strip, nullptr), 0);
    EXPECT_TRUE(ImageList_SetImageCount(list, 1));
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    EXPECT_TRUE(ImageList_SetImageCount(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    // Images are added after the count as set; new ones draw nothing.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
    // Indices 0..2 hold the strip's images, 3 and 4 are blank.
    EXPECT_TRUE(ImageList_SetImageCount(list, 5));
    CCanvas canvas;
    EXPECT_TRUE(ImageList_Draw(list, 4, canvas.Dc(), 5, 5, ILD_TRANSPARENT));
    EXPECT_EQ(canvas.At(6, 6), CCanvas::kGrey);
    EXPECT_TRUE(ImageList_Draw(list, 2, canvas.Dc(), 5, 5, ILD_NORMAL));
    EXPECT_EQ(canvas.At(6, 6), RGB(0, 0, 255));
    // A refused count leaves the list as it was, with five images.
    EXPECT_FALSE(ImageList_SetImageCount(list, 0x7FFFFFFF));
    EXPECT_EQ(ImageList_GetImageCount(list), 5);
    ImageList_Destroy(list);
    EXPECT_FALSE(ImageList_SetImageCount(list, 1));
    DeleteObject(strip);
}
