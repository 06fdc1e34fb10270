/*
 * Checks the list of keyboard layouts and the language digits of a locale. The layouts come from
 * the Preload key of the user's registry, or from the locale variables of the environment when
 * that key is not set. The fixture points the registry at a file in its own temporary directory,
 * so each test starts with an empty store.
 */
#include "platform/kernel/Locales.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A user store of the test's own and a known environment locale.
class LocalesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", "en_US.UTF-8", 1);
    }
    void TearDown() override { unsetenv("SUITE_USER_REGISTRY"); }

    // Values are added to the key or overwrite those of the same name; none are removed, so a
    // second call builds on the first. The size is in bytes and includes the null: eight digits
    // take 18.
    void SetPreload(const std::vector<std::pair<std::u16string, std::u16string>>& entries)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr),
            ERROR_SUCCESS);
        for (const auto& [name, value] : entries)
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
    }

    // The first call asks for the count and the second fills an array of that size. The low word
    // of a layout handle is its language.
    static std::vector<WORD> Languages()
    {
        const int count = GetKeyboardLayoutList(0, nullptr);
        std::vector<HKL> layouts(static_cast<size_t>(count));
        EXPECT_EQ(GetKeyboardLayoutList(count, layouts.data()), count);
        std::vector<WORD> languages;
        for (HKL layout : layouts)
            languages.push_back(LOWORD(reinterpret_cast<std::uintptr_t>(layout)));
        return languages;
    }

    CTempDir m_dir;
};

std::u16string LanguageText(LCID locale)
{
    char16_t text[16] {};
    return GetLocaleInfoW(locale, LOCALE_ILANGUAGE, text, 16) > 0 ? std::u16string(text) : u"";
}

} // namespace

TEST_F(LocalesTest, InputLocalesFollowTheUsersPreloadList)
{
    SetPreload({ { u"1", u"00000409" }, { u"2", u"00000411" } });
    EXPECT_EQ(Languages(), (std::vector<WORD> { 0x0409, 0x0411 }));

    // The order is the numbers', a damaged entry is passed over, a layout
    // listed twice counts once, and the list ends at the first gap.
    SetPreload({ { u"1", u"00000411" }, { u"2", u"zz" }, { u"3", u"e0010411" }, { u"4", u"00000419" },
        { u"6", u"00000408" } });
    // Entry 1 gives 0411, "zz" is no number, e0010411 repeats the language 0411, and entry 4 gives
    // 0419. There is no entry 5, so 6 is not reached.
    EXPECT_EQ(Languages(), (std::vector<WORD> { 0x0411, 0x0419 }));

    // A short array receives the first layouts only, and the result is the number written.
    HKL one[1] {};
    EXPECT_EQ(GetKeyboardLayoutList(1, one), 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one[0]), 0x04110411u);
}

TEST_F(LocalesTest, WithoutTheSettingTheEnvironmentsLanguageIsTheInputLocale)
{
    EXPECT_EQ(Languages(), (std::vector<WORD> { 0x0409 }));
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(Languages(), (std::vector<WORD> { 0x0411 }));
    // LC_CTYPE outranks LANG, and LC_ALL outranks both, even when its value is not known.
    setenv("LC_CTYPE", "zh_HK.UTF-8", 1);
    EXPECT_EQ(Languages(), (std::vector<WORD> { 0x0C04 }));
    setenv("LC_ALL", "xx_YY", 1); // unknown: the system's default
    EXPECT_EQ(Languages(), (std::vector<WORD> { 0x0409 }));
    // TearDown removes only the registry variable, so these two are cleared here.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
}

TEST_F(LocalesTest, LanguageOfALocaleIsFourHexDigits)
{
    const struct {
        LCID locale;
        const char16_t* text;
    } cases[] = {
        { 0x0409, u"0409" },
        { 0x0411, u"0411" },
        { 0x0C04, u"0c04" },
        { 0x1404, u"1404" },
        { 0x00020411, u"0411" }, // a sort identifier leaves the language alone
        { LOCALE_USER_DEFAULT, u"0409" },
        { 0x0499, u"" }, // not a locale
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageText(c.locale), c.text) << std::hex << c.locale;

    char16_t text[8] {};
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ILANGUAGE, nullptr, 0), 5);
    EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ILANGUAGE, text, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoW(0x0499, LOCALE_ILANGUAGE, text, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An unknown kind of information is reported as bad flags, unlike an unknown locale, which is
    // a bad parameter.
    EXPECT_EQ(GetLocaleInfoW(0x0411, 0x1234, text, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}
