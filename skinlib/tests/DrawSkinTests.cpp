// A program of its own: the process's skin store is made once, so the
// order of the steps below is the order a program lives through.
#include "skinlib/CVekGuiDrawSkin.h"

#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/tests/SkinSettingsFixture.h"

#include "platform/gdi/CImage.h"
#include "platform/kernel/InstallLayout.h"

#include <filesystem>

namespace {

const HMODULE g_selectorModule = RegisterVekGuiSelectorModule();

class DrawSkinTest : public CSkinSettingsFixture {};

// The pixels of `bitmap` against the area of the shipped picture at x, y.
void ExpectPixelsOf(HBITMAP bitmap, const CImage& picture, int left, int top)
{
    CImage image;
    image.Attach(bitmap);
    ASSERT_EQ(image.GetBPP(), 32);
    ASSERT_EQ(image.GetWidth(), 16);
    ASSERT_EQ(image.GetHeight(), 16);
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const BYTE* made = static_cast<const BYTE*>(image.GetPixelAddress(x, y));
            const BYTE* shipped = static_cast<const BYTE*>(const_cast<CImage&>(picture).GetPixelAddress(left + x, top + y));
            for (int c = 0; c < 3; ++c)
                if (made[c] != shipped[c])
                    ++differing;
        }
    EXPECT_EQ(differing, 0);
    image.Detach();
}

TEST_F(DrawSkinTest, PartsArePaintedFromTheAppliedSkin)
{
    // Before any skin is applied: no selector, no part, the bitmap stays.
    CVekGuiDrawSkin early;
    EXPECT_EQ(early.Skin(), nullptr);
    CBitmap kept;
    ASSERT_TRUE(kept.CreateBitmap(2, 2, 1, 32, nullptr));
    const HGDIOBJ before = kept.GetSafeHandle();
    EXPECT_EQ(early.CreatePartBitmap(kept, 3200), E_FAIL);
    EXPECT_EQ(kept.GetSafeHandle(), before);

    CVekGuiSkinSelector selector(u"common");
    ASSERT_EQ(selector.Init(), 1);
    ASSERT_EQ(selector.Loader()->AppliedSkinName(), CString(u"Graphite"));

    CVekGuiDrawSkin drawing;
    ASSERT_EQ(drawing.Skin(), selector.Loader()->Selector());
    COLORREF color = 0;
    EXPECT_EQ(drawing.Skin()->GetColor(15, &color), S_OK);
    EXPECT_EQ(color, 0x494949u);

    // A part the skin lacks: E_FAIL, the bitmap untouched.
    EXPECT_EQ(drawing.CreatePartBitmap(kept, 9999), E_FAIL);
    EXPECT_EQ(kept.GetSafeHandle(), before);

    CImage picture;
    ASSERT_EQ(picture.Load((GetProgramFolder() + u"/Skin/graphite.png").c_str()), S_OK);

    // The second call replaces the first bitmap (handles of freed objects
    // may come again, so the pixels tell them apart).
    CBitmap part;
    ASSERT_EQ(drawing.CreatePartBitmap(part, 3200), S_OK);
    ASSERT_NE(part.GetSafeHandle(), nullptr);
    ExpectPixelsOf(static_cast<HBITMAP>(part), picture, 0, 0);
    ASSERT_EQ(drawing.CreatePartBitmap(part, 3201), S_OK);
    ExpectPixelsOf(static_cast<HBITMAP>(part), picture, 16, 0);
}

} // namespace
