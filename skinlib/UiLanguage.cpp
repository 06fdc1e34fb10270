/*
 * Gives the language whose resources should serve the user, folding regional variants into one
 * main language, and the short system name for a locale.
 */
#include "skinlib/UiLanguage.h"


#include <array>
#include <utility>

namespace {

// User interface language -> the language whose resources serve it.
constexpr std::array<std::pair<LANGID, LANGID>, 34> kFolds { {
    { 0x0C04, 0x0404 }, { 0x1404, 0x0404 }, // Chinese: Hong Kong, Macao
    { 0x1004, 0x0804 },                     // Chinese: Singapore
    { 0x0807, 0x0407 }, { 0x0C07, 0x0407 }, { 0x1007, 0x0407 }, { 0x1407, 0x0407 },
    { 0x080A, 0x040A }, { 0x0C0A, 0x040A }, { 0x100A, 0x040A }, { 0x140A, 0x040A }, { 0x180A, 0x040A },
    { 0x1C0A, 0x040A }, { 0x200A, 0x040A }, { 0x240A, 0x040A }, { 0x280A, 0x040A }, { 0x2C0A, 0x040A },
    { 0x300A, 0x040A }, { 0x340A, 0x040A }, { 0x380A, 0x040A }, { 0x3C0A, 0x040A }, { 0x400A, 0x040A },
    { 0x440A, 0x040A }, { 0x480A, 0x040A }, { 0x4C0A, 0x040A }, { 0x500A, 0x040A },
    { 0x080C, 0x040C }, { 0x0C0C, 0x040C }, { 0x100C, 0x040C }, { 0x140C, 0x040C }, { 0x180C, 0x040C },
    { 0x0810, 0x0410 }, // Italian: Switzerland
    { 0x0813, 0x0413 }, // Dutch: Belgium
    { 0x0416, 0x0816 }, // Portuguese: Brazil
} };

} // namespace

LANGID GetSupportedUiLanguage()
{
    // 0x0C07 is found in the table and becomes 0x0407; 0x0407 itself has no entry and comes back
    // unchanged, as does any language the table does not list.
    const LANGID language = GetUserDefaultUILanguage();
    for (const auto& [from, to] : kFolds)
        if (from == language)
            return to;
    return language;
}

CString GetLanguageAbbreviation(LCID locale)
{
    char16_t text[260] {};
    // The call returns 0 on failure, which gives an empty text. A LANGID can be passed as the
    // locale, since widening it leaves the sort order at its default of 0.
    if (GetLocaleInfoW(locale, LOCALE_SABBREVLANGNAME, text, 260) == 0)
        return CString();
    return CString(text);
}
