#include "platform/kernel/Locales.h"

#include "platform/base/CrtNumbers.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Registry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

namespace {

struct CLocaleName {
    std::string_view language;  // ISO 639 code of the POSIX name
    std::string_view territory; // empty: any territory not listed apart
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

bool IsKnownLanguage(LANGID id)
{
    return std::any_of(kLocales.begin(), kLocales.end(), [id](const CLocaleName& l) { return l.id == id; });
}

LANGID ResolveLocale(LCID locale)
{
    if (locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT)
        return GetUserDefaultLangID();
    return LANGIDFROMLCID(locale);
}

// "00000411" and the like: hexadecimal digits through and through.
bool ParseLayoutId(const std::u16string& text, DWORD& value)
{
    if (text.empty() || text.size() > 8 || !std::iswxdigit(static_cast<wint_t>(text.front())))
        return false;
    const char16_t* end = nullptr;
    value = CrtWcstoul(text.c_str(), &end, 16);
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
    for (int index = 1;; ++index) {
        const std::string number = std::to_string(index);
        const std::u16string name(number.begin(), number.end());
        char16_t text[32] {};
        DWORD type = 0;
        DWORD bytes = sizeof(text) - sizeof(char16_t);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes)
            != ERROR_SUCCESS)
            break;
        std::u16string value(text, bytes / sizeof(char16_t));
        while (!value.empty() && value.back() == u'\0')
            value.pop_back();
        DWORD layout = 0;
        if (type != REG_SZ || !ParseLayoutId(value, layout))
            continue; // a damaged entry is passed over, as the system does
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
    const size_t end = name.find_first_of(".@");
    name = name.substr(0, end);
    const size_t split = name.find_first_of("_-");
    const std::string_view language = name.substr(0, split);
    const std::string_view territory = split == std::string_view::npos ? std::string_view {} : name.substr(split + 1);
    if (name == "C" || name == "POSIX")
        return kDefaultLanguage;
    for (const CLocaleName& entry : kLocales)
        if (entry.language == language && (entry.territory.empty() || entry.territory == territory))
            return entry.id;
    return 0;
}

LANGID GetUserDefaultLangID()
{
    for (const char* variable : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            const LANGID language = LanguageFromLocaleName(value);
            return language != 0 ? language : kDefaultLanguage;
        }
    }
    return kDefaultLanguage;
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int count)
{
    const LANGID language = ResolveLocale(locale);
    if (!IsKnownLanguage(language) || count < 0 || (count > 0 && data == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((type & ~LOCALE_NOUSEROVERRIDE) != LOCALE_ILANGUAGE) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(language));
    const int needed = 5;
    if (count == 0)
        return needed;
    if (count < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text, text + needed, data);
    return needed;
}

int GetKeyboardLayoutList(int count, HKL* list)
{
    std::vector<LANGID> languages = PreloadedLanguages();
    if (languages.empty())
        languages.push_back(GetUserDefaultLangID());
    const int total = static_cast<int>(languages.size());
    if (count <= 0 || list == nullptr)
        return total;
    const int copied = std::min(count, total);
    for (int i = 0; i < copied; ++i) {
        // Plain layouts repeat the language in the high word.
        const auto language = static_cast<std::uintptr_t>(languages[static_cast<size_t>(i)]);
        list[i] = reinterpret_cast<HKL>((language << 16) | language);
    }
    return copied;
}
