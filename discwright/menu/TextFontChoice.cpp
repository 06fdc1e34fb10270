/*
 * Chooses the character sets for an item font and its fallback by comparing two lists: what the
 * face enumerates on the device context, and what the keyboard layouts' languages call for. Each
 * layout's language identifier goes through the locale query as hexadecimal text, is parsed back
 * to a number and is mapped by its primary language. A step that fails on the way gives 0, which
 * ends as ANSI. Both lists are built afresh on each selection, so nothing is kept between calls.
 */
#include "discwright/menu/TextFontChoice.h"
#include "discwright/menu/CDvdMenuFontInfo.h"

#include "platform/base/CrtNumbers.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <vector>

namespace {

struct CLanguageCharset {
    WORD primary;
    BYTE charset;
};

// Chinese is decided by its sub-language below.
constexpr std::array kLanguageCharsets {
    CLanguageCharset { 0x01, 178 }, // Arabic
    CLanguageCharset { 0x02, 204 }, // Bulgarian
    CLanguageCharset { 0x19, 204 }, // Russian
    CLanguageCharset { 0x1A, 204 }, // Croatian, Serbian
    CLanguageCharset { 0x22, 204 }, // Ukrainian
    CLanguageCharset { 0x2F, 204 }, // Macedonian
    CLanguageCharset { 0x05, 238 }, // Czech
    CLanguageCharset { 0x0E, 238 }, // Hungarian
    CLanguageCharset { 0x15, 238 }, // Polish
    CLanguageCharset { 0x18, 238 }, // Romanian
    CLanguageCharset { 0x1B, 238 }, // Slovak
    CLanguageCharset { 0x24, 238 }, // Slovenian
    CLanguageCharset { 0x08, 161 }, // Greek
    CLanguageCharset { 0x0D, 177 }, // Hebrew
    CLanguageCharset { 0x11, 128 }, // Japanese
    CLanguageCharset { 0x12, 129 }, // Korean
    CLanguageCharset { 0x1E, 222 }, // Thai
    CLanguageCharset { 0x1F, 162 }, // Turkish
    CLanguageCharset { 0x26, 186 }, // Latvian
    CLanguageCharset { 0x2A, 163 }, // Vietnamese
};

constexpr WORD kChinese = 0x04;

// Traditional script: Taiwan (1), Hong Kong (3), Macau (5); simplified:
// the People's Republic (2) and Singapore (4).
BYTE ChineseCharset(WORD sublanguage)
{
    // A neutral or unlisted sub-language names no script, so it falls to ANSI.
    switch (sublanguage) {
    case 1:
    case 3:
    case 5:
        return CHINESEBIG5_CHARSET;
    case 2:
    case 4:
        return GB2312_CHARSET;
    default:
        return ANSI_CHARSET;
    }
}

// The whole text as a hexadecimal number; 0 when it is not one.
WORD ParseLanguage(const CString& text)
{
    // The conversion itself would skip leading blanks and take a sign, so the first character must
    // already be a hexadecimal digit.
    if (text.IsEmpty() || !std::iswxdigit(static_cast<wint_t>(text[0])))
        return 0;
    const char16_t* end = nullptr;
    const DWORD value = CrtWcstoul(text.GetString(), &end, 16);
    // Digits must run to the end of the text: "0411" gives 0x0411, while "0411x" gives 0.
    return end == text.GetString() + text.GetLength() ? static_cast<WORD>(value) : 0;
}

// A nonzero result keeps the enumeration going, so the vector behind `data` receives the sets in
// the order reported, repeats included.
int CollectCharset(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data)
{
    reinterpret_cast<std::vector<BYTE>*>(data)->push_back(font->lfCharSet);
    return 1;
}

std::vector<BYTE> FaceCharsets(HDC dc, const LOGFONTW& logFont)
{
    std::vector<BYTE> charsets;
    LOGFONTW query;
    // DEFAULT_CHARSET with a face name asks for that face in each character set it has.
    query.lfCharSet = DEFAULT_CHARSET;
    std::copy(std::begin(logFont.lfFaceName), std::end(logFont.lfFaceName), query.lfFaceName);
    EnumFontFamiliesExW(dc, &query, CollectCharset, reinterpret_cast<LPARAM>(&charsets), 0);
    return charsets;
}

// The result holds at least one entry, which SelectFallbackFont needs for its `back()`.
std::vector<BYTE> LocaleCharsets()
{
    const int count = GetKeyboardLayoutList(0, nullptr);
    std::vector<HKL> layouts(static_cast<size_t>(std::max(count, 0)));
    // Called with size 0 the function returns a count and fills nothing, so an empty buffer skips
    // the second call.
    const int listed = layouts.empty() ? 0 : GetKeyboardLayoutList(count, layouts.data());
    std::vector<BYTE> charsets;
    for (int i = 0; i < listed; ++i) {
        // The low word of a layout handle is its input language: 0x0411 becomes "0411", then
        // primary language 0x11, then set 128.
        const LANGID language = LOWORD(reinterpret_cast<std::uintptr_t>(layouts[static_cast<size_t>(i)]));
        charsets.push_back(CharsetFromLanguage(ParseLanguage(GetLocaleLanguageString(language))));
    }
    if (charsets.empty())
        charsets.push_back(ANSI_CHARSET);
    return charsets;
}

} // namespace

BYTE CharsetFromLanguage(LANGID language)
{
    // The primary language is the low 10 bits and the sub-language the rest: 0x0804 splits into 4
    // and 2, simplified Chinese.
    const WORD primary = PRIMARYLANGID(language);
    if (primary == kChinese)
        return ChineseCharset(SUBLANGID(language));
    const auto it = std::find_if(kLanguageCharsets.begin(), kLanguageCharsets.end(),
        [primary](const CLanguageCharset& entry) { return entry.primary == primary; });
    return it != kLanguageCharsets.end() ? it->charset : ANSI_CHARSET;
}

CString GetLocaleLanguageString(LCID locale)
{
    WCHAR text[16] {};
    return GetLocaleInfoW(locale, LOCALE_ILANGUAGE, text, 16) > 0 ? CString(text) : CString();
}

void SelectFallbackFont(CFont& itemFont, CFont& fallbackFont, HDC dc, const LOGFONTW& logFont)
{
    itemFont.DeleteObject();
    fallbackFont.DeleteObject();
    const std::vector<BYTE> offered = FaceCharsets(dc, logFont);
    const std::vector<BYTE> locales = LocaleCharsets();
    auto offers = [&offered](BYTE charset) { return std::find(offered.begin(), offered.end(), charset) != offered.end(); };

    BYTE chosen = ANSI_CHARSET;
    BYTE fallback = locales.back();
    // The search follows the layouts' order, not the face's. With layouts {204, 128} and a face
    // offering {161, 238}, nothing matches: the item font takes 238 and the fallback 128.
    const auto match = std::find_if(locales.begin(), locales.end(), offers);
    if (match != locales.end()) {
        chosen = *match;
        fallback = *match;
    } else if (!offers(ANSI_CHARSET) && !offered.empty()) {
        chosen = offered.back();
    }

    LOGFONTW item = logFont;
    item.lfCharSet = chosen;
    itemFont.CreateFontIndirect(&item);
    LOGFONTW other = logFont;
    other.lfCharSet = fallback;
    // Six characters are copied without a terminator, so the old name must be cleared first;
    // "Times New Roman" would otherwise become "TahomaNew Roman".
    std::fill(std::begin(other.lfFaceName), std::end(other.lfFaceName), u'\0');
    std::copy_n(u"Tahoma", 6, other.lfFaceName);
    fallbackFont.CreateFontIndirect(&other);
}

void SelectFallbackFont(CFont& itemFont, CFont& fallbackFont, HDC dc, const CDvdMenuFontInfo& font, LONG size)
{
    // The size is replaced in a copy, which leaves the caller's description unchanged.
    CDvdMenuFontInfo sized(font);
    if (size > 0)
        sized.m_nSize = size;
    LOGFONTW logFont {};
    sized.GetLogFont(logFont);
    SelectFallbackFont(itemFont, fallbackFont, dc, logFont);
}
