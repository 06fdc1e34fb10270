// The tint against an applied skin: a program of its own, since the process
// makes its skin store once.
#include "discwright/common/ColourScheme.h"

#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/tests/SkinSettingsFixture.h"

namespace {

const HMODULE g_selectorModule = RegisterVekGuiSelectorModule();

class SkinTintTest : public CSkinSettingsFixture {};

// Graphite's colour 15 (0x494949) tinted to the Lumen reference 0xE4E5E3.
TEST_F(SkinTintTest, TheSchemeFollowsTheSkinsColour15)
{
    WriteSettings("Graphite", 128 + 0xE3 - 0x49, 128 + 0xE5 - 0x49, 128 + 0xE4 - 0x49);
    CVekGuiSkinSelector selector(u"common");
    ASSERT_EQ(selector.Init(), 1);
    EXPECT_EQ(GetSkinColor(15), 0xE4E5E3u);
    EXPECT_EQ(GetSkinColor(9999), 0u); // a colour the skin lacks

    SetColourScheme(1); // the skin colour is the scheme's reference
    EXPECT_EQ(g_nTintR | g_nTintG | g_nTintB, 0);
    EXPECT_EQ(TintColor(0x336699), 0x336699u);
    EXPECT_EQ(TintPixel(0x00336699), 0x00336699u);

    SetColourScheme(0);
    EXPECT_EQ(g_nColourScheme, 0);
    EXPECT_EQ(g_nTintR, 0xE3 - 0x49);
    EXPECT_EQ(g_nTintG, 0xE5 - 0x49);
    EXPECT_EQ(g_nTintB, 0xE4 - 0x49);
    EXPECT_EQ(TintColor(0x494949), 0xE4E5E3u);
}

} // namespace
