/*
 * Runs the skin selector with the registered selector module and the skins beside the program, and
 * checks where the settings document is looked for. A selector test writes the document or leaves
 * it out, calls Init and then looks through the loader at the applied name, the offsets and the
 * colours. The document has to be there before Init; a later change takes effect through
 * RefreshSkinColor. Other tests drive the loader on its own, or build the document's path from
 * registry values.
 */
#include "skinlib/CVekGuiSkinSelector.h"

#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiStoreSkin.h"
#include "skinlib/VekGuiSettingsPath.h"
#include "skinlib/tests/SkinSettingsFixture.h"

#include "platform/base/Rects.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Threads.h"

#include <filesystem>
#include <string>

namespace {

// Runs during static initialisation, so the module can be found before the first test creates a
// selector.
const HMODULE g_selectorModule = RegisterVekGuiSelectorModule();

class SkinSelectorTest : public CSkinSettingsFixture {
protected:
    // The shipped skins, as the build put them beside the program.
    static std::filesystem::path ShippedSkins() { return std::filesystem::path(GetProgramFolder()) / "Skin"; }

    static COLORREF Color(IVekGuiSelector* selector, LONG id)
    {
        // A colour made with RGB has a zero top byte, so this start value shows up if the call
        // leaves it untouched.
        COLORREF color = 0xFFFFFFFF;
        EXPECT_EQ(selector->GetColor(id, &color), S_OK);
        return color;
    }
};

TEST_F(SkinSelectorTest, WithoutADocumentSkinZeroIsAppliedUntinted)
{
    ASSERT_FALSE(std::filesystem::exists(SettingFolder()));
    CVekGuiSkinSelector selector(u"common");
    ASSERT_EQ(selector.Init(), 1);
    // The folder did not exist before; Init makes it even though there is no document to read.
    EXPECT_TRUE(std::filesystem::is_directory(SettingFolder()));
    EXPECT_EQ(selector.SkinFolder(), CString(GetProgramFolder() + u"/Skin"));
    EXPECT_EQ(selector.SkinIndex(), 0);
    // The three values joined with OR are zero only if each of them is.
    EXPECT_EQ(selector.OffsetR() | selector.OffsetG() | selector.OffsetB(), 0);
    EXPECT_EQ(selector.Loader()->AppliedSkinName(), CString(u"Graphite"));
    // The first common skin's colour 15 is the tint reference 0x494949.
    ASSERT_TRUE(selector.Loader()->Store());
    IVekGuiSelector* shared = selector.Loader()->Store()->Interface();
    ASSERT_EQ(shared, selector.Loader()->Selector());
    EXPECT_EQ(Color(shared, 15), 0x494949u);
    // A drawing object made now shares that selector.
    EXPECT_EQ(GetStoreSkin(nullptr)->Interface(), shared);
    RECT part {};
    EXPECT_EQ(shared->GetPartRect(3200, &part), S_OK);
    EXPECT_EQ(shared->GetPartRect(3201, &part), S_OK);
    EXPECT_FALSE(IsRectEmpty(&part));
    // Nothing is published outside the process.
    CString mapping;
    // Both forms of the name are tried, with the process id in front and without it, and neither
    // may open.
    mapping.Format(u"%u_E49C010E_CD46_4be3_AACA_CDC5A3DEEC5F", GetCurrentProcessId());
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, mapping), nullptr);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, u"_E49C010E_CD46_4be3_AACA_CDC5A3DEEC5F"), nullptr);
}

TEST_F(SkinSelectorTest, TheNamedSkinIsAppliedWithItsTint)
{
    const struct {
        std::optional<std::string> skin;
        // A name that is not found, is empty or is absent falls back to index 0, while the tint is
        // still taken from the document.
        int index;
        const char16_t* applied;
    } names[] = {
        { "Slate", 1, u"Slate" },
        { "slate", 0, u"Graphite" }, // names compare exactly
        { "Nowhere", 0, u"Graphite" },
        { "", 0, u"Graphite" },
        { std::nullopt, 0, u"Graphite" },
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.skin.value_or("(none)"));
        WriteSettings(n.skin, 200, 0, std::nullopt);
        CVekGuiSkinSelector selector(u"common");
        ASSERT_EQ(selector.Init(), 1);
        EXPECT_EQ(selector.SkinIndex(), n.index);
        EXPECT_EQ(selector.Loader()->AppliedSkinName(), CString(n.applied));
        EXPECT_EQ(selector.OffsetR(), 72);
        EXPECT_EQ(selector.OffsetG(), -128);
        // Blue is left out of the document, which gives offset 0 and not 0 - 128.
        EXPECT_EQ(selector.OffsetB(), 0);
        const COLORREF reference = n.index == 1 ? RGB(0x46, 0x50, 0x5C) : RGB(0x49, 0x49, 0x49);
        // The offset is added to each channel, and green is held at 0. For the first skin red is
        // 73 + 72 = 145, and green would be 73 - 128 = -55.
        EXPECT_EQ(Color(selector.Loader()->Selector(), 15),
            RGB(static_cast<BYTE>(GetRValue(reference) + 72), 0, GetBValue(reference)));
        EXPECT_EQ(selector.Loader()->FirstSkinSet()->GetCount(), 2u);
    }
}

// Serverlink's own set is loaded first and is the only one searched by name.
TEST_F(SkinSelectorTest, ServerlinkLoadsTwoSetsAndSearchesItsOwn)
{
    // "Slate" is not in the set that is searched, so index 0 of that set is used, which is the
    // same skin that "Harbor" finds by name.
    for (const char* skin : { "Slate", "Harbor" }) {
        SCOPED_TRACE(skin);
        WriteSettings(std::string(skin));
        CVekGuiSkinSelector selector(u"SERVERLINK");
        ASSERT_EQ(selector.Init(), 1);
        EXPECT_EQ(selector.SkinIndex(), 0);
        EXPECT_EQ(selector.Loader()->AppliedSkinName(), CString(u"Harbor"));
        EXPECT_EQ(selector.Loader()->FirstSkinSet()->GetCount(), 1u);
        EXPECT_EQ(selector.FindSkinIndex(u"Graphite"), -1);
    }
}

TEST_F(SkinSelectorTest, RefreshAppliesAChangedTint)
{
    WriteSettings("Slate", 138, 128, 118);
    CVekGuiSkinSelector selector(u"common");
    ASSERT_EQ(selector.Init(), 1);
    // The offsets are 138 - 128 = 10, 128 - 128 = 0 and 118 - 128 = -10.
    EXPECT_EQ(Color(selector.Loader()->Selector(), 5), RGB(0x34 + 10, 0x3C, 0x48 - 10));
    // Name and green change together, to show that a refresh takes up only the second: 178 - 128 =
    // 50.
    WriteSettings("Graphite", 138, 178, 118);
    selector.RefreshSkinColor();
    EXPECT_EQ(selector.OffsetG(), 50);
    // The skin stays; only the tint follows.
    EXPECT_EQ(selector.Loader()->AppliedSkinName(), CString(u"Slate"));
    // Red is still 10 above the skin's own value, not 20, so a new tint starts from the original
    // colours and does not add to the last one.
    EXPECT_EQ(Color(selector.Loader()->Selector(), 5), RGB(0x34 + 10, 0x3C + 50, 0x48 - 10));
}

// A damaged skin beside good ones is left out; a missing folder fails.
TEST_F(SkinSelectorTest, ADamagedSkinIsSkippedAndTheOthersLoad)
{
    // Works on a copy, so the broken file never gets into the folder that the other tests read.
    const std::filesystem::path folder = m_dir.Path() / "Skin";
    std::filesystem::copy(ShippedSkins(), folder);
    WriteWholeFile(folder / "15-broken.vgskin", "VekGuiSkin 1\nName Broken\nCategory common\nPicture 1 graphite.png\n"
                                                "Part 3200 1 0 0 64 64\n");
    CVekGuiLoadSkin loader;
    ASSERT_EQ(loader.Init(), S_OK);
    ASSERT_EQ(loader.LoadSkinFolder(CString(folder.u16string()), u"common"), S_OK);
    EXPECT_EQ(loader.FirstSkinSet()->GetCount(), 2u);
    // The broken skin takes up no index: Slate stays at 1, and index 2 is already past the end.
    EXPECT_EQ(CString(loader.GetSkinName(1)), CString(u"Slate"));
    EXPECT_EQ(loader.GetSkinName(2), nullptr);
    EXPECT_EQ(loader.LoadSkinFolder(m_dir.Wide("none").c_str(), u"common"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(loader.ApplySkin(5, 0, 0, 0), E_INVALIDARG);
    // Neither loading a folder nor a refused ApplySkin leaves a store behind.
    EXPECT_FALSE(loader.Store());

    // Without Init both calls fail, each with its own code, although the folder is a good one.
    CVekGuiLoadSkin uninitialised;
    EXPECT_EQ(uninitialised.ApplySkin(0, 0, 0, 0), E_POINTER);
    EXPECT_EQ(uninitialised.LoadSkinFolder(CString(folder.u16string()), u"common"), E_FAIL);
}

class SkinSettingsPathTest : public CSkinSettingsFixture {
protected:
    std::filesystem::path Base() const { return m_dir.Path() / "config/Orvane/Kavel/5.00"; }

    static CString Path()
    {
        CString path;
        EXPECT_EQ(GetSkinSettingsPath(path), S_OK);
        return path;
    }
};

TEST_F(SkinSettingsPathTest, OemCodeAndUserNameNameTheFolders)
{
    const DWORD oem = 7;
    SetValue(HKEY_LOCAL_MACHINE, kVekAppKey, u"OemCode", REG_DWORD, &oem, sizeof oem);
    SetText(HKEY_LOCAL_MACHINE, kVekAppKey, u"UserName", u"machine");
    SetText(HKEY_CURRENT_USER, kVekAppKey, u"UserName", u"abc");
    const std::filesystem::path expected = Base() / "Oem/00007/User/abc/Setting/VekGuiSettings.esp";
    // The code is padded to five digits, so 7 becomes 00007, and the user's "abc" is taken before
    // the machine's name.
    EXPECT_EQ(Path(), CString(expected.u16string()));
    // Asking for the path also creates the folders above the document.
    EXPECT_TRUE(std::filesystem::is_directory(expected.parent_path()));
}

TEST_F(SkinSettingsPathTest, AUserNameThatLeavesItsFolderCountsAsAbsent)
{
    // Covers both separators, the parent folder and control characters. One literal is split in
    // two because a hex escape takes every hex digit after it, so the b would otherwise become
    // part of the number.
    for (const std::u16string name : { u"../../x", u"a/b", u"a\\b", u"..", u"a\x01" u"b", u"tab\there" }) {
        SetText(HKEY_CURRENT_USER, kVekAppKey, u"UserName", name);
        // The path has no Oem level either, as this test stores no code.
        EXPECT_EQ(Path(), CString((Base() / "Setting/VekGuiSettings.esp").u16string()));
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "config/Orvane/x"));
    // A refused name must not leave even the User level behind.
    EXPECT_FALSE(std::filesystem::exists(Base() / "User"));
}

} // namespace
