/*
 * Answers locale questions from constant tables, the environment and the user's registry. The name
 * in an environment variable is matched against kLocales to give a language identifier, which
 * serves as the default language and which GetLocaleInfoW uses when asked about a default locale.
 * The input locales come from the registry's Preload values and fall back on the environment's
 * language when none can be read. No result is cached, so a changed environment or registry shows
 * at the next call.
 */
#include "platform/kernel/Locales.h"

#include "platform/base/CrtNumbers.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Registry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// One row of the list that LanguageFromLocaleName searches from the top. The first fitting row
// wins, so the order of the rows is part of the data.
struct CLocaleName {
    std::string_view language;  // ISO 639 code of the POSIX name
    std::string_view territory; // empty: any territory not listed apart
    // The primary language is in the low ten bits and the sublanguage above them: 0x0C04 is
    // primary 0x04, sublanguage 3.
    LANGID id;
};

// The locales the layer knows. A language with territories listed apart
// comes after them with the empty territory as its default.
constexpr std::array kLocales {
    CLocaleName { "ar", "", 0x0401 },
    CLocaleName { "bg", "", 0x0402 },
    CLocaleName { "ca", "", 0x0403 },
    CLocaleName { "zh", "TW", 0x0404 },
    CLocaleName { "zh", "HK", 0x0C04 },
    CLocaleName { "zh", "SG", 0x1004 },
    CLocaleName { "zh", "MO", 0x1404 },
    CLocaleName { "zh", "", 0x0804 },
    CLocaleName { "cs", "", 0x0405 },
    CLocaleName { "da", "", 0x0406 },
    CLocaleName { "de", "", 0x0407 },
    CLocaleName { "el", "", 0x0408 },
    CLocaleName { "en", "GB", 0x0809 },
    CLocaleName { "en", "", 0x0409 },
    CLocaleName { "es", "", 0x0C0A },
    CLocaleName { "fi", "", 0x040B },
    CLocaleName { "fr", "", 0x040C },
    CLocaleName { "he", "", 0x040D },
    CLocaleName { "hu", "", 0x040E },
    CLocaleName { "it", "", 0x0410 },
    CLocaleName { "ja", "", 0x0411 },
    CLocaleName { "ko", "", 0x0412 },
    CLocaleName { "nl", "", 0x0413 },
    CLocaleName { "nb", "", 0x0414 },
    CLocaleName { "pl", "", 0x0415 },
    CLocaleName { "pt", "BR", 0x0416 },
    CLocaleName { "pt", "", 0x0816 },
    CLocaleName { "ro", "", 0x0418 },
    CLocaleName { "ru", "", 0x0419 },
    CLocaleName { "hr", "", 0x041A },
    CLocaleName { "sr", "", 0x0C1A },
    CLocaleName { "sk", "", 0x041B },
    CLocaleName { "sv", "", 0x041D },
    CLocaleName { "th", "", 0x041E },
    CLocaleName { "tr", "", 0x041F },
    CLocaleName { "uk", "", 0x0422 },
    CLocaleName { "sl", "", 0x0424 },
    CLocaleName { "et", "", 0x0425 },
    CLocaleName { "lv", "", 0x0426 },
    CLocaleName { "lt", "", 0x0427 },
    CLocaleName { "vi", "", 0x042A },
    CLocaleName { "mk", "", 0x042F },
};

constexpr LANGID kDefaultLanguage = 0x0409;

// A row here makes an identifier known to GetLocaleInfoW without making any locale name lead to
// it. A language that is in kLocales but lacks a row here would fail LOCALE_SABBREVLANGNAME with
// ERROR_INVALID_FLAGS.
struct CLanguageAbbreviation {
    LANGID id;
    std::u16string_view name;
};

// LOCALE_SABBREVLANGNAME: the language's two letters and one for the
// territory or script. Traditional-sort Spanish (0x040A) is known here
// only, for the programs that fold every Spanish variant to it.
constexpr std::array kAbbreviations {
    CLanguageAbbreviation { 0x0401, u"ARA" }, CLanguageAbbreviation { 0x0402, u"BGR" },
    CLanguageAbbreviation { 0x0403, u"CAT" }, CLanguageAbbreviation { 0x0404, u"CHT" },
    CLanguageAbbreviation { 0x0C04, u"ZHH" }, CLanguageAbbreviation { 0x1004, u"ZHI" },
    CLanguageAbbreviation { 0x1404, u"ZHM" }, CLanguageAbbreviation { 0x0804, u"CHS" },
    CLanguageAbbreviation { 0x0405, u"CSY" }, CLanguageAbbreviation { 0x0406, u"DAN" },
    CLanguageAbbreviation { 0x0407, u"DEU" }, CLanguageAbbreviation { 0x0408, u"ELL" },
    CLanguageAbbreviation { 0x0809, u"ENG" }, CLanguageAbbreviation { 0x0409, u"ENU" },
    CLanguageAbbreviation { 0x040A, u"ESP" }, CLanguageAbbreviation { 0x0C0A, u"ESN" },
    CLanguageAbbreviation { 0x040B, u"FIN" }, CLanguageAbbreviation { 0x040C, u"FRA" },
    CLanguageAbbreviation { 0x040D, u"HEB" }, CLanguageAbbreviation { 0x040E, u"HUN" },
    CLanguageAbbreviation { 0x0410, u"ITA" }, CLanguageAbbreviation { 0x0411, u"JPN" },
    CLanguageAbbreviation { 0x0412, u"KOR" }, CLanguageAbbreviation { 0x0413, u"NLD" },
    CLanguageAbbreviation { 0x0414, u"NOR" }, CLanguageAbbreviation { 0x0415, u"PLK" },
    CLanguageAbbreviation { 0x0416, u"PTB" }, CLanguageAbbreviation { 0x0816, u"PTG" },
    CLanguageAbbreviation { 0x0418, u"ROM" }, CLanguageAbbreviation { 0x0419, u"RUS" },
    CLanguageAbbreviation { 0x041A, u"HRV" }, CLanguageAbbreviation { 0x0C1A, u"SRB" },
    CLanguageAbbreviation { 0x041B, u"SKY" }, CLanguageAbbreviation { 0x041D, u"SVE" },
    CLanguageAbbreviation { 0x041E, u"THA" }, CLanguageAbbreviation { 0x041F, u"TRK" },
    CLanguageAbbreviation { 0x0422, u"UKR" }, CLanguageAbbreviation { 0x0424, u"SLV" },
    CLanguageAbbreviation { 0x0425, u"ETI" }, CLanguageAbbreviation { 0x0426, u"LVI" },
    CLanguageAbbreviation { 0x0427, u"LTH" }, CLanguageAbbreviation { 0x042A, u"VIT" },
    CLanguageAbbreviation { 0x042F, u"MKI" },
};

// An empty result means the identifier has no row; the callers test for that.
std::u16string_view AbbreviatedLanguageName(LANGID id)
{
    for (const CLanguageAbbreviation& entry : kAbbreviations)
        if (entry.id == id)
            return entry.name;
    return {};
}

bool IsKnownLanguage(LANGID id)
{
    // Being in either table is enough: 0x040A is known through the second one alone.
    return std::any_of(kLocales.begin(), kLocales.end(), [id](const CLocaleName& l) { return l.id == id; })
        || !AbbreviatedLanguageName(id).empty();
}

LANGID ResolveLocale(LCID locale)
{
    // Zero and both default constants mean the environment's language. Other values lose their
    // high word, which holds the sort order, so 0x00010411 is treated as 0x0411.
    if (locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT)
        return GetUserDefaultLangID();
    return LANGIDFROMLCID(locale);
}

// "00000411" and the like: hexadecimal digits through and through.
bool ParseLayoutId(const std::u16string& text, DWORD& value)
{
    // Eight hexadecimal digits are the most a DWORD can hold. The first character is tested by
    // itself because conversions of the wcstoul kind also accept leading blanks and a sign.
    if (text.empty() || text.size() > 8 || !std::iswxdigit(static_cast<wint_t>(text.front())))
        return false;
    const char16_t* end = nullptr;
    value = CrtWcstoul(text.c_str(), &end, 16);
    // Conversion stops at the first character it cannot use, so "0411x" ends early and is refused.
    return end == text.c_str() + text.size();
}

// The Preload list in order, each language once; empty when the user has
// none (or only damaged entries).
std::vector<LANGID> PreloadedLanguages()
{
    std::vector<LANGID> languages;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return languages;
    // The first number whose value cannot be read ends the list: with "1" and "3" present but no
    // "2", "3" is not seen. A value that reads but makes no sense is skipped instead.
    for (int index = 1;; ++index) {
        const std::string number = std::to_string(index);
        const std::u16string name(number.begin(), number.end());
        char16_t text[32] {};
        DWORD type = 0;
        // The query replaces this capacity with the size of the data, so it has to be set afresh
        // for each value.
        DWORD bytes = sizeof(text) - sizeof(char16_t);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes)
            != ERROR_SUCCESS)
            break;
        std::u16string value(text, bytes / sizeof(char16_t));
        // A stored string normally counts its terminator in its size. Left in place, it would make
        // "00000411" nine characters long, and ParseLayoutId would refuse it.
        while (!value.empty() && value.back() == u'\0')
            value.pop_back();
        DWORD layout = 0;
        if (type != REG_SZ || !ParseLayoutId(value, layout))
            continue; // a damaged entry is passed over, as the system does
        // Layouts that differ in the high word alone share a language: "00000411" and "00010411"
        // both give 0x0411, which is listed once, at its first place.
        const LANGID language = LANGIDFROMLCID(layout);
        if (std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(language);
    }
    RegCloseKey(key);
    return languages;
}

} // namespace

LANGID LanguageFromLocaleName(std::string_view name)
{
    // Cuts the encoding and the modifier, so "ja_JP.UTF-8" becomes "ja_JP". When neither is there,
    // `end` is npos and the whole name stays.
    const size_t end = name.find_first_of(".@");
    name = name.substr(0, end);
    const size_t split = name.find_first_of("_-");
    const std::string_view language = name.substr(0, split);
    const std::string_view territory = split == std::string_view::npos ? std::string_view {} : name.substr(split + 1);
    // The encoding is already gone here, so "C.UTF-8" counts as "C" too.
    if (name == "C" || name == "POSIX")
        return kDefaultLanguage;
    // "zh_HK" passes the TW row and stops at HK with 0x0C04; "zh_CN" fits none of the listed
    // territories and reaches the empty one, 0x0804. The comparison is sensitive to case.
    for (const CLocaleName& entry : kLocales)
        if (entry.language == language && (entry.territory.empty() || entry.territory == territory))
            return entry.id;
    return 0;
}

namespace {

// The language of the first of the variables that is set, en-US when it
// names no known locale or none is set.
LANGID LanguageOfEnvironment(std::initializer_list<const char*> variables)
{
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        // An empty variable counts as not set. The first one with text decides even when its name
        // is unknown: an unknown LC_ALL gives en-US without a look at LANG.
        if (value != nullptr && *value != '\0') {
            const LANGID language = LanguageFromLocaleName(value);
            return language != 0 ? language : kDefaultLanguage;
        }
    }
    return kDefaultLanguage;
}

} // namespace

LANGID GetUserDefaultLangID() { return LanguageOfEnvironment({ "LC_ALL", "LC_CTYPE", "LANG" }); }

// Differs from GetUserDefaultLangID in the middle variable, so the two can disagree: without
// LC_ALL, LC_CTYPE=ja_JP and LC_MESSAGES=en_GB give 0x0411 there and 0x0809 here.
LANGID GetUserDefaultUILanguage() { return LanguageOfEnvironment({ "LC_ALL", "LC_MESSAGES", "LANG" }); }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int count)
{
    const LANGID language = ResolveLocale(locale);
    if (!IsKnownLanguage(language) || count < 0 || (count > 0 && data == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text;
    // The override flag is masked out first, so it may accompany either type.
    switch (type & ~LOCALE_NOUSEROVERRIDE) {
    case LOCALE_ILANGUAGE: {
        char digits[8];
        std::snprintf(digits, sizeof(digits), "%04x", static_cast<unsigned>(language));
        // A LANGID has 16 bits, so the text is exactly four digits, which are ASCII and can be
        // widened one by one.
        text.assign(digits, digits + 4);
        break;
    }
    case LOCALE_SABBREVLANGNAME:
        text = AbbreviatedLanguageName(language);
        // A known language without an abbreviation is answered like an unknown type.
        if (!text.empty())
            break;
        [[fallthrough]];
    default:
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const int needed = static_cast<int>(text.size()) + 1;
    if (count == 0)
        return needed;
    if (count < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.c_str(), text.c_str() + needed, data);
    return needed;
}

int GetKeyboardLayoutList(int count, HKL* list)
{
    std::vector<LANGID> languages = PreloadedLanguages();
    // The result thus has at least one input locale, even for a user with no Preload key.
    if (languages.empty())
        languages.push_back(GetUserDefaultLangID());
    const int total = static_cast<int>(languages.size());
    if (count <= 0 || list == nullptr)
        return total;
    // A list that is too short is filled as far as it goes; that is not an error.
    const int copied = std::min(count, total);
    for (int i = 0; i < copied; ++i) {
        // Plain layouts repeat the language in the high word.
        const auto language = static_cast<std::uintptr_t>(languages[static_cast<size_t>(i)]);
        // 0x0411 becomes 0x04110411.
        list[i] = reinterpret_cast<HKL>((language << 16) | language);
    }
    return copied;
}
