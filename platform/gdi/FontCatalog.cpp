/*
 * Turns logical fonts, family names and single characters into installed font files by querying
 * fontconfig, and copies each answer into a CFaceChoice that keeps no fontconfig pointer. Names
 * pass through kFaceTable in FamilyFor first. Match then returns the nearest face, which need not
 * be the one asked for, so Choose tests its coverage and FindFamily its name. Choose and
 * FallbackFor remember their answers, misses included, in static maps that have no lock of their
 * own and rely on the one the caller holds. The listing calls cache nothing and free each font set
 * before they return.
 */
#include "platform/gdi/FontCatalog.h"

#include "platform/base/TextConv.h"
#include "platform/gdi/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

namespace {

// Both members point at literals. The Windows name is compared through SameName, while the
// installed name goes to fontconfig as UTF-8. ListedFaces appends its aliases in table order.
struct CFaceAlias {
    std::u16string_view windows;
    const char* installed;
};

// Windows face names and the installed faces that stand for them: the
// metric-compatible Liberation faces for the core faces, DejaVu Sans for
// the Verdana-like dialog faces, IPA Gothic for every Japanese face (the
// proportional ones to its proportional cut).
constexpr std::array kFaceTable {
    CFaceAlias { u"Arial", "Liberation Sans" },
    CFaceAlias { u"Times New Roman", "Liberation Serif" },
    CFaceAlias { u"Courier New", "Liberation Mono" },
    CFaceAlias { u"Microsoft Sans Serif", "Liberation Sans" },
    CFaceAlias { u"MS Sans Serif", "Liberation Sans" },
    CFaceAlias { u"MS Shell Dlg", "Liberation Sans" },
    CFaceAlias { u"System", "Liberation Sans" },
    CFaceAlias { u"MS Shell Dlg 2", "DejaVu Sans" },
    CFaceAlias { u"Tahoma", "DejaVu Sans" },
    CFaceAlias { u"Verdana", "DejaVu Sans" },
    CFaceAlias { u"MS Gothic", "IPAGothic" },
    CFaceAlias { u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", "IPAGothic" }, // ＭＳ ゴシック
    CFaceAlias { u"MS Mincho", "IPAGothic" },
    CFaceAlias { u"\uFF2D\uFF33 \u660E\u671D", "IPAGothic" }, // ＭＳ 明朝
    CFaceAlias { u"MS PGothic", "IPAPGothic" },
    CFaceAlias { u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", "IPAPGothic" }, // ＭＳ Ｐゴシック
    CFaceAlias { u"MS PMincho", "IPAPGothic" },
    CFaceAlias { u"\uFF2D\uFF33 \uFF30\u660E\u671D", "IPAPGothic" }, // ＭＳ Ｐ明朝
    CFaceAlias { u"MS UI Gothic", "IPAPGothic" },
    CFaceAlias { u"Meiryo", "IPAPGothic" },
    CFaceAlias { u"\u30E1\u30A4\u30EA\u30AA", "IPAPGothic" }, // メイリオ
};

// The order of the entries matters: Describe collects coverage in this order, and the first
// covered entry becomes the answer when the caller asks for a character set outside the table.
struct CCharsetLanguage {
    BYTE charset;
    const char* language; // fontconfig's language tag
    std::u16string_view script;
};

// A face covers a character set when fontconfig says it covers the
// language that stands for it.
constexpr std::array kCharsets {
    CCharsetLanguage { ANSI_CHARSET, "en", u"Western" },
    CCharsetLanguage { SHIFTJIS_CHARSET, "ja", u"Japanese" },
    CCharsetLanguage { HANGUL_CHARSET, "ko", u"Hangul" },
    CCharsetLanguage { GB2312_CHARSET, "zh-cn", u"CHINESE_GB2312" },
    CCharsetLanguage { CHINESEBIG5_CHARSET, "zh-tw", u"CHINESE_BIG5" },
    CCharsetLanguage { GREEK_CHARSET, "el", u"Greek" },
    CCharsetLanguage { TURKISH_CHARSET, "tr", u"Turkish" },
    CCharsetLanguage { VIETNAMESE_CHARSET, "vi", u"Vietnamese" },
    CCharsetLanguage { HEBREW_CHARSET, "he", u"Hebrew" },
    CCharsetLanguage { ARABIC_CHARSET, "ar", u"Arabic" },
    CCharsetLanguage { BALTIC_CHARSET, "lv", u"Baltic" },
    CCharsetLanguage { RUSSIAN_CHARSET, "ru", u"Cyrillic" },
    CCharsetLanguage { THAI_CHARSET, "th", u"Thai" },
    CCharsetLanguage { EASTEUROPE_CHARSET, "cs", u"Central European" },
};

// Null for a value with no entry, DEFAULT_CHARSET among them; Choose takes that to mean that no
// particular coverage is wanted. The pointer refers to the constant table, so it stays valid.
const CCharsetLanguage* CharsetEntry(BYTE charset)
{
    const auto it = std::find_if(
        kCharsets.begin(), kCharsets.end(), [charset](const CCharsetLanguage& c) { return c.charset == charset; });
    return it == kCharsets.end() ? nullptr : &*it;
}

// Only A to Z change, whatever the locale. The full-width letters in the Japanese face names are
// left alone and have to match exactly.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The size test comes first because std::equal reads as many units from b as a has.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

// The search stops at LF_FACESIZE, so a name that fills the array without a terminator is still
// read within bounds. The view points into `font` and must not outlive it.
std::u16string_view FaceName(const LOGFONTW& font)
{
    const WCHAR* end = std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE, u'\0');
    return std::u16string_view(font.lfFaceName, static_cast<size_t>(end - font.lfFaceName));
}

// The family fontconfig is asked for.
std::string FamilyFor(std::u16string_view face)
{
    // The table is asked before fontconfig, so "arial" becomes "Liberation Sans" even on a machine
    // that has a face called Arial.
    for (const CFaceAlias& alias : kFaceTable)
        if (SameName(alias.windows, face))
            return alias.installed;
    if (face.empty())
        return "sans-serif";
    std::string family;
    // A name that cannot be converted is treated like an empty one and ends up at the generic
    // sans-serif family.
    return Utf16ToUtf8(std::u16string(face), family) ? family : std::string("sans-serif");
}

// Runs before the first pattern is built. The static's initializer runs once a process, so a
// failed FcInit is not tried again.
void InitOnce()
{
    // Fontconfig's state is given back at exit, so that nothing it holds
    // outlives the process unaccounted for; no pattern of ours lives that
    // long.
    static const bool ready = [] {
        const bool loaded = FcInit() == FcTrue;
        if (loaded)
            std::atexit(FcFini);
        return loaded;
    }();
    (void)ready;
}

// Serves both the patterns built here and the ones FcFontMatch hands over, which the caller owns.
// unique_ptr skips the deleter for null, so a failed match needs no special care.
struct CPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using CPattern = std::unique_ptr<FcPattern, CPatternDeleter>;

// Only an exact language match counts. A face that has zh-tw but not zh-cn differs in territory
// alone, yet it must not pass for GB2312. The language set belongs to `match` and is not freed
// here.
bool Covers(FcPattern* match, const char* language)
{
    FcLangSet* languages = nullptr;
    return FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch
        && FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) == FcLangEqual;
}

// A face may report several family names, for instance one in English and one in Japanese, so the
// values are walked until fontconfig has no more.
bool HasFamily(FcPattern* match, const std::string& family)
{
    std::u16string wanted;
    if (!Utf8ToUtf16(family, wanted))
        return false;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        std::u16string have;
        if (Utf8ToUtf16(reinterpret_cast<const char*>(name), have) && SameName(have, wanted))
            return true;
    }
    return false;
}

// The best installed face for a family (or, without one, any face) with
// the weight and slant asked and, when `language` is given, covering it.
CPattern Match(const std::string* family, int weight, bool italic, const char* language)
{
    InitOnce();
    CPattern pattern(FcPatternCreate());
    if (family != nullptr)
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
    else
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // The language is a preference, not a filter: the match may still lack it, which is why Choose
    // tests the result with Covers again.
    if (language != nullptr)
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
    // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200. An unset weight of
    // 0 counts as normal.
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight <= 0 ? FW_NORMAL : weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch: the first applies the configuration's
    // aliases and rules, the second fills in the properties the pattern still lacks.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    CPattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (match == nullptr || result != FcResultMatch)
        return nullptr;
    return match;
}

// The strings read here belong to `match`, so they are copied before the caller lets it go. A
// property the pattern lacks leaves the default, such as index 0.
CFaceChoice Describe(FcPattern* match)
{
    CFaceChoice choice;
    FcChar8* text = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch)
        choice.file = reinterpret_cast<const char*>(text);
    FcPatternGetInteger(match, FC_INDEX, 0, &choice.index);
    if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch)
        Utf8ToUtf16(reinterpret_cast<const char*>(text), choice.family);
    for (const CCharsetLanguage& entry : kCharsets)
        if (Covers(match, entry.language))
            choice.charsets.push_back(entry.charset);
    return choice;
}

using CChoiceKey = std::tuple<std::string, BYTE, bool, bool>;

} // namespace

const std::vector<BYTE>& FontCatalog::CharacterSets()
{
    static const std::vector<BYTE> charsets = [] {
        std::vector<BYTE> all;
        for (const CCharsetLanguage& entry : kCharsets)
            all.push_back(entry.charset);
        return all;
    }();
    return charsets;
}

std::u16string FontCatalog::ScriptName(BYTE charset)
{
    const CCharsetLanguage* entry = CharsetEntry(charset);
    return entry != nullptr ? std::u16string(entry->script) : std::u16string();
}

// Works in two passes: the best face for the name, then, if that face lacks the character set
// asked for, the best face for the language without regard to the name. When the second pass finds
// no covering face either, the first one stays.
std::optional<CFaceChoice> FontCatalog::Choose(const LOGFONTW& font)
{
    const std::string family = FamilyFor(FaceName(font));
    // Weights fold into two classes, so 600, 700 and 900 share one answer and 500 counts as
    // normal.
    const bool bold = font.lfWeight >= FW_SEMIBOLD;
    const bool italic = font.lfItalic != 0;
    // Choosing walks fontconfig's whole list; the answer holds for the run.
    static std::map<CChoiceKey, std::optional<CFaceChoice>> chosen;
    // Size, width and underline are left out of the key because they do not affect which file is
    // chosen. The family is already translated, so Tahoma and Verdana share an entry.
    const CChoiceKey key { family, font.lfCharSet, bold, italic };
    if (const auto it = chosen.find(key); it != chosen.end())
        return it->second;

    std::optional<CFaceChoice> choice;
    const int weight = bold ? FW_BOLD : FW_NORMAL;
    if (CPattern match = Match(&family, weight, italic, nullptr)) {
        choice = Describe(match.get());
        const CCharsetLanguage* wanted = CharsetEntry(font.lfCharSet);
        if (wanted != nullptr && !Covers(match.get(), wanted->language)) {
            // The character set wins: the best face that covers it.
            CPattern other = Match(nullptr, weight, italic, wanted->language);
            // The second match is tested too, since fontconfig returns its nearest face even when
            // no face covers the language.
            if (other != nullptr && Covers(other.get(), wanted->language))
                choice = Describe(other.get());
        }
        if (wanted != nullptr)
            choice->charset = font.lfCharSet;
        else if (!choice->charsets.empty())
            choice->charset = choice->charsets.front(); // DEFAULT_CHARSET and the like: the face's first
    }
    // A null choice is stored as well, so a failed search is not repeated.
    chosen.emplace(key, choice);
    return choice;
}

// Fontconfig answers an unknown name with some other face, so the match counts only if it reports
// the family asked for. For "Arial" that is "Liberation Sans", the translated name.
std::optional<CFaceChoice> FontCatalog::FindFamily(std::u16string_view face)
{
    const std::string family = FamilyFor(face);
    CPattern match = Match(&family, FW_NORMAL, false, nullptr);
    if (match == nullptr || face.empty() || !HasFamily(match.get(), family))
        return std::nullopt;
    return Describe(match.get());
}

// Only scalable faces are listed. The family is read at index 0, so a face with names in several
// languages appears once, under its first.
std::vector<std::u16string> FontCatalog::Families()
{
    InitOnce();
    std::vector<std::u16string> families;
    CPattern pattern(FcPatternCreate());
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern.get(), objects);
    FcObjectSetDestroy(objects);
    if (fonts == nullptr)
        return families;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* name = nullptr;
        std::u16string family;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch
            && Utf8ToUtf16(reinterpret_cast<const char*>(name), family))
            families.push_back(std::move(family));
    }
    FcFontSetDestroy(fonts);
    // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

// Gathers one entry a family in a map, which also gives the sorted order, then appends the Windows
// names that lead to one of those families.
std::vector<FontCatalog::CListedFace> FontCatalog::ListedFaces()
{
    InitOnce();
    std::map<std::u16string, CListedFace> byName;
    std::map<std::u16string, bool> regularSeen;
    // The pattern is left empty so that bitmap faces are listed as well, unlike in Families.
    CPattern pattern(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, FC_LANG, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern.get(), objects);
    FcObjectSetDestroy(objects);
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcChar8* name = nullptr;
            std::u16string family;
            if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch
                || !Utf8ToUtf16(reinterpret_cast<const char*>(name), family))
                continue;
            // These defaults stand when a face does not state the property: it then counts as a
            // scalable, regular, upright cut.
            FcBool scalable = FcTrue;
            FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
            int weight = FC_WEIGHT_REGULAR;
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            const bool regular = weight == FC_WEIGHT_REGULAR && slant == FC_SLANT_ROMAN;
            auto [it, added] = byName.try_emplace(family);
            CListedFace& entry = it->second;
            // The regular cut speaks for the family; any other cut only
            // until a regular one is met.
            bool& seen = regularSeen[family];
            // If a family is met as bold, regular, italic, the bold cut fills the entry, the
            // regular one replaces it and the italic one is skipped. A second regular cut is
            // skipped too.
            if (!added && (seen || !regular))
                continue;
            seen = regular;
            entry.name = family;
            entry.scalable = scalable == FcTrue;
            // The entry may hold the coverage of an earlier cut, which must not mix with this
            // one's.
            entry.charsets.clear();
            for (const CCharsetLanguage& c : kCharsets)
                if (Covers(font, c.language))
                    entry.charsets.push_back(c.charset);
        }
        FcFontSetDestroy(fonts);
    }
    std::vector<CListedFace> listed;
    for (auto& [name, entry] : byName)
        listed.push_back(entry);
    for (const CFaceAlias& alias : kFaceTable) {
        std::u16string installed;
        if (!Utf8ToUtf16(alias.installed, installed))
            continue;
        // An alias is listed only when its installed face is there and scalable.
        const auto it = std::find_if(byName.begin(), byName.end(),
            [&](const auto& e) { return e.second.scalable && SameName(e.first, installed); });
        if (it == byName.end())
            continue;
        // A copy, because several aliases can share one installed face and each needs its own
        // name.
        CListedFace entry = it->second;
        entry.name = std::u16string(alias.windows);
        listed.push_back(std::move(entry));
    }
    return listed;
}

// Asks for a sorted list rather than a single match, because the best match need not hold the
// character. The first face in the list that passes both tests ends the loop.
std::optional<CFaceChoice> FontCatalog::FallbackFor(char32_t character, bool bold, bool italic)
{
    // One answer a character for the run; few characters ever need one.
    static std::map<std::tuple<char32_t, bool, bool>, std::optional<CFaceChoice>> found;
    const auto key = std::make_tuple(character, bold, italic);
    if (const auto it = found.find(key); it != found.end())
        return it->second;
    InitOnce();
    std::optional<CFaceChoice> choice;
    CPattern pattern(FcPatternCreate());
    // The pattern keeps its own hold on the set, so this one is released separately once the
    // search is over.
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, character);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(bold ? FW_BOLD : FW_NORMAL));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // The sorted list puts covering faces first; the first that truly
    // holds the character (and is scalable) draws it.
    if (FcFontSet* fonts = FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result)) {
        for (int i = 0; i < fonts->nfont && !choice; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcCharSet* have = nullptr;
            FcBool scalable = FcFalse;
            // The character set belongs to the font pattern and is not freed. A face that does not
            // say whether it is scalable is passed over.
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &have) == FcResultMatch && FcCharSetHasChar(have, character)
                && FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable == FcTrue)
                choice = Describe(font);
        }
        FcFontSetDestroy(fonts);
    }
    FcCharSetDestroy(wanted);
    // No character set was asked for here, so the first one the face covers stands in; with none
    // covered the default remains.
    if (choice && !choice->charsets.empty())
        choice->charset = choice->charsets.front();
    found.emplace(key, choice);
    return choice;
}
