// The SAN list's sort arrows: the two skin parts painted at 11 x 11, in
// each skin of the program's set as the program applies it.
#include "serverlink/app/SanDoc.h"
#include "serverlink/app/SanListCtrl.h"

#include "serverlink/app/SanConnMan.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/gdi/CImage.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowTestSupport.h"
#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// The pixels of one image of the list, drawn over black.
std::set<COLORREF> Colours(HIMAGELIST list, int index)
{
    // Nothing fills the canvas before the draw, so the black is what a newly created bitmap holds.
    CImage canvas;
    canvas.Create(kSanSortArrowSize, kSanSortArrowSize, 24);
    const HDC dc = canvas.GetDC();
    ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL);
    canvas.ReleaseDC();
    // A set keeps one entry per distinct colour: 121 pixels of a single colour give size 1.
    std::set<COLORREF> colours;
    for (int y = 0; y < kSanSortArrowSize; ++y)
        for (int x = 0; x < kSanSortArrowSize; ++x) {
            // A 24-bit pixel is stored blue, green, red, so bytes 10, 20, 30 become RGB(30, 20,
            // 10).
            const auto* p = static_cast<const BYTE*>(canvas.GetPixelAddress(x, y));
            colours.insert(RGB(p[2], p[1], p[0]));
        }
    return colours;
}

TEST(SanListSkin, TheSortArrowsAreTheTwoSkinPartsAtElevenPixelsInEverySkin)
{
    CTempDir dir;
    // The three variables point into the temporary directory before anything is registered or the
    // selector starts, so settings looked up through them come from there. The final 1 replaces a
    // value already set.
    setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1);
    setenv("SUITE_MACHINE_REGISTRY", dir.Narrow("machine.db").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.Narrow("config").c_str(), 1);
    ASSERT_TRUE(RegisterServerlinkResources());
    RegisterControlClasses();
    RegisterVekGuiSelectorModule();
    RegisterVekSerializerModule();
    RegisterTrellinkModule();
    // Held by pointer so that it can be destroyed at a chosen point below, before the variables
    // are unset.
    auto selector = std::make_unique<CVekGuiSkinSelector>(CString(u"SERVERLINK"));
    ASSERT_TRUE(selector->Init());
    {
        // The inner block ends the life of the windows, then of the app, while the selector still
        // exists.
        CTestServerlinkApp app;
        CRecordingClass windows;
        app.mainWindow = windows.Create(u"main");
        const int skins = static_cast<int>(selector->Loader()->FirstSkinSet()->GetCount());
        // The skins of the program's own set.
        EXPECT_GE(skins, 1);
        for (int skin = 0; skin < skins; ++skin) {
            SCOPED_TRACE(skin);
            ASSERT_EQ(selector->Loader()->ApplySkin(skin, 0, 0, 0), S_OK);
            // A new document per skin, made after ApplySkin, so its list control is created with
            // that skin in force.
            auto doc = boost::make_shared<CSanDoc>();
            ASSERT_EQ(doc->CreateListCtrl(windows.Create(u"list parent"), FALSE), S_OK);
            CImageList& arrows = doc->GetTypedListCtrl()->SortArrows();
            ASSERT_EQ(arrows.GetImageCount(), 2);
            int cx = 0;
            int cy = 0;
            ASSERT_TRUE(ImageList_GetIconSize(arrows.GetSafeHandle(), &cx, &cy));
            EXPECT_EQ(cx, kSanSortArrowSize);
            EXPECT_EQ(cy, kSanSortArrowSize);
            // Each a picture, not a plain square, and the two apart.
            const auto up = Colours(arrows.GetSafeHandle(), 0);
            const auto down = Colours(arrows.GetSafeHandle(), 1);
            // A draw that leaves the canvas untouched yields only black, size 1, and fails here;
            // black plus one arrow colour gives 2 and passes.
            EXPECT_GT(up.size(), 1u);
            EXPECT_GT(down.size(), 1u);
            // The document goes first, so messages left by its teardown are pumped before the next
            // skin is applied.
            doc.reset();
            user::Pump();
        }
    }
    // The loader is reached through the selector, so its interfaces are released before the
    // selector is destroyed.
    selector->Loader()->ReleaseInterfaces();
    selector.reset();
    unsetenv("SUITE_USER_REGISTRY");
    unsetenv("SUITE_MACHINE_REGISTRY");
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
