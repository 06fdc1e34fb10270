/*
 * Checks the GDI font calls against real installed fonts: which faces and character sets are
 * enumerated, how text is measured, and how long a font handle lives. The enumeration tests pass a
 * vector through the callback's LPARAM, and the callback appends one entry per face and character
 * set reported. The measuring tests select a font for one scope, read the advance and cell height
 * from GetCharacterPlacementW, and compare them with the ABC widths or with another size. Families
 * such as Liberation Sans, DejaVu Sans and IPAGothic are expected by name, so the tests pass only
 * where fontconfig can find them.
 */
#include "platform/gdi/Fonts.h"

#include "TextCanvas.h"
#include "platform/base/WinError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct CEnumerated {
    std::u16string face;
    BYTE charset;
    std::u16string script;
};

int Collect(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data)
{
    // EnumFontFamiliesExW hands over a LOGFONTW that is the first member of a larger
    // ENUMLOGFONTEXW, and the script name sits in that larger structure. The cast holds for that
    // call only, which is why the callback for EnumFontsW reads nothing beyond the LOGFONTW.
    const auto* entry = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    EXPECT_EQ(type, TRUETYPE_FONTTYPE);
    EXPECT_GT(metrics->tmHeight, 0);
    EXPECT_EQ(metrics->tmCharSet, font->lfCharSet);
    reinterpret_cast<std::vector<CEnumerated>*>(data)->push_back(
        { font->lfFaceName, font->lfCharSet, entry->elfScript });
    // Nonzero continues the walk, and the last value returned here becomes the result of the
    // enumeration, so callers compare it with 1.
    return 1;
}

// Returns the character sets in the order they were reported and keeps duplicates, so that callers
// can test the order and the exact list. DEFAULT_CHARSET asks for each set the face covers,
// another value for that set alone. An unknown face gives an empty vector, and the enumeration
// still returns 1 because no callback stopped it.
std::vector<BYTE> Charsets(const std::u16string& face, BYTE charset = DEFAULT_CHARSET, HDC dc = nullptr)
{
    std::vector<CEnumerated> found;
    LOGFONTW font = MakeFont(face, 0, charset);
    EXPECT_EQ(EnumFontFamiliesExW(dc, &font, Collect, reinterpret_cast<LPARAM>(&found), 0), 1);
    std::vector<BYTE> charsets;
    for (const CEnumerated& e : found) {
        // The entry has to echo the spelling that was asked for: a search for "arial" reports
        // "arial", and a search by the Japanese name reports the Japanese name.
        EXPECT_EQ(e.face, face);
        charsets.push_back(e.charset);
    }
    return charsets;
}

bool Has(const std::vector<BYTE>& list, BYTE value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// One character's advance and the cell height, as the layout measures.
struct CPlacement {
    int advance;
    int height;
};

// Measures `text` with the font now selected in `dc`. The advance returned is that of the first
// UTF-16 unit only, which equals the whole character for one-unit texts; empty text gives 0. The
// sum over the units must match the low word of the answer, and the high word is the height.
CPlacement Place(HDC dc, const std::u16string& text)
{
    std::vector<int> dx(text.size());
    GCP_RESULTSW results;
    results.lpDx = dx.data();
    // The flags passed are those the selected font reports for itself, cut down to the bits that
    // GetCharacterPlacementW accepts.
    const DWORD answer = GetCharacterPlacementW(dc, text.c_str(), static_cast<int>(text.size()), 0, &results,
        GetFontLanguageInfo(dc) & FLI_MASK);
    int sum = 0;
    for (int d : dx)
        sum += d;
    EXPECT_EQ(sum, static_cast<int>(LOWORD(answer)));
    return { dx.empty() ? 0 : dx[0], static_cast<int>(HIWORD(answer)) };
}

// A font selected into a context for one measurement.
class CSelected {
public:
    CSelected(HDC dc, const LOGFONTW& font)
        : m_dc(dc)
    {
        m_font.CreateFontIndirect(&font);
        m_previous = SelectObject(dc, m_font);
    }
    // The body runs before the members are destroyed, so the context has its previous font back
    // before m_font goes. Nested selections on one context must therefore end in reverse order, as
    // scopes do.
    ~CSelected() { SelectObject(m_dc, m_previous); }

private:
    HDC m_dc;
    CFont m_font;
    HGDIOBJ m_previous { nullptr };
};

const std::u16string kHiragana = u"\u3042";
const std::u16string kNoFaceHasIt = u"\U00013000"; // an Egyptian hieroglyph

} // namespace

TEST(Fonts, EnumerationListsTheCharacterSetsEachFaceCovers)
{
    // Windows names reach installed faces through the face table.
    const std::vector<BYTE> arial = Charsets(u"Arial");
    EXPECT_TRUE(Has(arial, ANSI_CHARSET));
    EXPECT_TRUE(Has(arial, RUSSIAN_CHARSET));
    EXPECT_FALSE(Has(arial, SHIFTJIS_CHARSET));
    const std::vector<BYTE> gothic = Charsets(u"MS Gothic");
    EXPECT_TRUE(Has(gothic, ANSI_CHARSET));
    EXPECT_TRUE(Has(gothic, SHIFTJIS_CHARSET));
    // Comparing whole vectors demands the same sets in the same order under both names.
    EXPECT_EQ(Charsets(u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF"), gothic); // its Japanese name
    EXPECT_FALSE(Has(Charsets(u"Tahoma"), SHIFTJIS_CHARSET));
    EXPECT_TRUE(Has(Charsets(u"arial"), ANSI_CHARSET)); // names without case

    // The table's order, once each; one set when one is asked for.
    EXPECT_EQ(arial.front(), ANSI_CHARSET);
    // The first entry is checked on its own for Arial and left out here; the others must ascend by
    // their numeric value. Stepping past begin() needs a list that is not empty.
    EXPECT_TRUE(std::is_sorted(gothic.begin() + 1, gothic.end()));
    EXPECT_EQ(Charsets(u"MS Gothic", SHIFTJIS_CHARSET), std::vector<BYTE> { SHIFTJIS_CHARSET });
    EXPECT_TRUE(Charsets(u"Arial", SHIFTJIS_CHARSET).empty());
    // An installed family by its own name, on a context too; nothing for a
    // face that is not there.
    CTextCanvas canvas(4, 4);
    EXPECT_TRUE(Has(Charsets(u"Liberation Sans", DEFAULT_CHARSET, canvas.Dc()), ANSI_CHARSET));
    EXPECT_TRUE(Charsets(u"No Such Face").empty());

    std::vector<CEnumerated> all;
    // An empty face name with a character set walks the faces that cover this set. IPAGothic has
    // Japanese glyphs and must turn up; Liberation Sans has none and must not.
    LOGFONTW any = MakeFont(u"", 0, SHIFTJIS_CHARSET);
    EnumFontFamiliesExW(nullptr, &any, Collect, reinterpret_cast<LPARAM>(&all), 0);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
        [](const CEnumerated& e) { return e.face == u"IPAGothic" && e.script == u"Japanese"; }));
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const CEnumerated& e) { return e.face == u"Liberation Sans"; }));
}

struct CListedFont {
    std::u16string face;
    BYTE charset;
    DWORD type;
};

// Records the font type instead of expecting TrueType as Collect does, because this enumeration
// may also report bitmap fonts. The test judges the type per face.
int CollectListed(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data)
{
    EXPECT_GT(metrics->tmHeight, 0);
    reinterpret_cast<std::vector<CListedFont>*>(data)->push_back({ font->lfFaceName, font->lfCharSet, type });
    return 1;
}

TEST(Fonts, EnumFontsListsEachFaceOnceWithTheFirstCharacterSetItCovers)
{
    CTextCanvas canvas(4, 4);
    std::vector<CListedFont> all;
    EXPECT_EQ(EnumFontsW(canvas.Dc(), nullptr, CollectListed, reinterpret_cast<LPARAM>(&all)), 1);
    // Gives an iterator into `all`, so the vector must not grow while a result is in use. The loop
    // below asserts that the face was found before it reads through the iterator.
    const auto find = [&](const std::u16string& face) {
        return std::find_if(all.begin(), all.end(), [&](const CListedFont& f) { return f.face == face; });
    };
    // Installed families and the table's Windows names, each once, scalable
    // ones as TrueType.
    for (const char16_t* face : { u"Liberation Sans", u"DejaVu Sans", u"IPAGothic", u"Arial", u"Times New Roman",
             u"MS Gothic", u"Tahoma" }) {
        const auto found = find(face);
        ASSERT_NE(found, all.end()) << "missing face";
        EXPECT_EQ(found->type, TRUETYPE_FONTTYPE);
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const CListedFont& f) { return f.face == face; }), 1);
    }
    EXPECT_EQ(find(u"Arial")->charset, ANSI_CHARSET);
    // Ties the two enumerations together: the single set that EnumFontsW reports is the first one
    // EnumFontFamiliesExW lists for the same face.
    EXPECT_EQ(find(u"MS Gothic")->charset, Charsets(u"MS Gothic").front());
    // What fontconfig lists without outlines comes as a bitmap font.
    for (const CListedFont& f : all)
        EXPECT_TRUE(f.type == TRUETYPE_FONTTYPE || f.type == RASTER_FONTTYPE);

    // One face by name; nothing for a face that is not there; the callback
    // stops the walk.
    std::vector<CListedFont> one;
    EXPECT_EQ(EnumFontsW(nullptr, u"Courier New", CollectListed, reinterpret_cast<LPARAM>(&one)), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].face, u"Courier New");
    one.clear();
    // With no match the callback does not run, so the result is still 1; only the empty vector
    // tells that the face is unknown.
    EXPECT_EQ(EnumFontsW(nullptr, u"No Such Face", CollectListed, reinterpret_cast<LPARAM>(&one)), 1);
    EXPECT_TRUE(one.empty());
    int calls = 0;
    // The lambda captures nothing, since it has to convert to a plain function pointer; the
    // counter travels through the LPARAM instead. Returning 0 ends the walk after the first face,
    // and that 0 is also the result of the call.
    EXPECT_EQ(EnumFontsW(nullptr, nullptr, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) {
        ++*reinterpret_cast<int*>(data);
        return 0;
    }, reinterpret_cast<LPARAM>(&calls)), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(EnumFontsW(nullptr, nullptr, nullptr, 0), 0);
}

// A character the chosen face lacks is measured and drawn with an installed
// face that has it; only one that no face has is nothing.
TEST(Fonts, TheCharacterSetWinsOverTheFaceAndMissingCharactersFallBackPerCharacter)
{
    CTextCanvas canvas(4, 4);
    const HDC dc = canvas.Dc();
    // `drawn` says whether the text should have a positive advance. The rows pair faces with and
    // without Japanese glyphs with both character sets, and add a face that does not exist and a
    // character that no face has.
    const struct {
        const char16_t* face;
        BYTE charset;
        std::u16string text;
        bool drawn;
    } cases[] = {
        { u"Arial", ANSI_CHARSET, u"A", true },
        { u"Arial", ANSI_CHARSET, kHiragana, true },
        { u"Tahoma", ANSI_CHARSET, kHiragana, true },
        { u"Arial", ANSI_CHARSET, kNoFaceHasIt, false },
        { u"Tahoma", SHIFTJIS_CHARSET, kHiragana, true }, // a face with Japanese glyphs stands in
        { u"Tahoma", SHIFTJIS_CHARSET, u"A", true },
        { u"MS Gothic", ANSI_CHARSET, kHiragana, true },
        { u"No Such Face", ANSI_CHARSET, u"A", true },
        { u"MS Gothic", SHIFTJIS_CHARSET, kNoFaceHasIt, false },
    };
    for (const auto& c : cases) {
        CSelected selected(dc, MakeFont(c.face, -20, c.charset));
        const CPlacement placement = Place(dc, c.text);
        // The label is made of the first three letters of the face, narrowed to char, and the
        // number of the character set.
        EXPECT_EQ(placement.advance > 0, c.drawn) << std::string(c.face, c.face + 3) << int(c.charset);
        EXPECT_GT(placement.height, 0);
        // GetCharABCWidthsW takes single UTF-16 units. The hieroglyph is a surrogate pair, two
        // units long, so it is left out here.
        if (c.text.size() == 1) {
            ABC widths[1];
            ASSERT_TRUE(GetCharABCWidthsW(dc, c.text[0], c.text[0], widths));
            // abcB is unsigned while abcA and abcC may be negative, so abcB is cast before the
            // sum. With A = -1, B = 12 and C = -1 the advance would be 10.
            EXPECT_EQ(widths[0].abcA + static_cast<int>(widths[0].abcB) + widths[0].abcC, placement.advance);
        }
    }
    {
        // The double-byte flag follows the requested character set, even though Tahoma itself does
        // not list Shift-JIS.
        CSelected japanese(dc, MakeFont(u"Tahoma", -20, SHIFTJIS_CHARSET));
        EXPECT_NE(GetFontLanguageInfo(dc) & GCP_DBCS, 0u);
    }
    CSelected latin(dc, MakeFont(u"Arial", -20));
    EXPECT_EQ(GetFontLanguageInfo(dc) & GCP_DBCS, 0u);
}

TEST(Fonts, HeightsAndWidthsAreReadAsWindowsReadsThem)
{
    CTextCanvas canvas(4, 4);
    const HDC dc = canvas.Dc();
    for (const char16_t* face : { u"Arial", u"MS Gothic", u"Times New Roman" }) {
        // Both variables hold a measured cell height. `em` is the cell of a font whose em was set
        // to 40, `cell` that of a font whose cell was set to 40.
        int em = 0, cell = 0;
        {
            CSelected s(dc, MakeFont(face, -40));
            em = Place(dc, u"x").height;
        }
        {
            CSelected s(dc, MakeFont(face, 40));
            cell = Place(dc, u"x").height;
        }
        // A positive height is the cell; a negative one the em, inside a taller cell.
        EXPECT_NEAR(cell, 40, 1) << char(face[0]);
        EXPECT_GT(em, 40) << char(face[0]);
    }

    // lfWidth sets the average character width: 12/16 of it is 3/4 as wide.
    LOGFONTW font = MakeFont(u"Arial", -32);
    font.lfWidth = 16;
    int wide = 0, narrow = 0;
    {
        CSelected s(dc, font);
        wide = LOWORD(GetCharacterPlacementW(dc, u"Minimum width", 13, 0, nullptr, 0));
    }
    font.lfWidth = 12;
    {
        CSelected s(dc, font);
        narrow = LOWORD(GetCharacterPlacementW(dc, u"Minimum width", 13, 0, nullptr, 0));
    }
    EXPECT_NEAR(static_cast<double>(narrow) / wide, 0.75, 0.04) << narrow << " / " << wide;
}

TEST(Fonts, AbcWidthsAddUpToTheAdvance)
{
    CTextCanvas canvas(4, 4);
    const HDC dc = canvas.Dc();
    for (LONG weight : { FW_NORMAL, FW_BOLD }) {
        for (const char16_t* face : { u"Arial", u"MS Gothic" }) {
            LOGFONTW font = MakeFont(face, -24, DEFAULT_CHARSET, weight);
            // Two passes cover upright regular and bold italic. Slanted letters such as f and j
            // can reach outside their advance, which puts negative values into the A and C parts.
            font.lfItalic = weight == FW_BOLD;
            CSelected s(dc, font);
            for (char16_t c : std::u16string(u"AfjW .")) {
                ABC widths[1];
                ASSERT_TRUE(GetCharABCWidthsW(dc, c, c, widths));
                const int advance = Place(dc, std::u16string(1, c)).advance;
                EXPECT_GT(advance, 0);
                EXPECT_EQ(widths[0].abcA + static_cast<int>(widths[0].abcB) + widths[0].abcC, advance) << char(c);
                // The black box is empty for the space and has a width for each of the other
                // characters.
                EXPECT_EQ(widths[0].abcB > 0, c != u' ') << char(c);
            }
        }
    }
    // The selections above have ended, so this reads the context's own font. The range includes
    // both ends: 'a' to 'c' fills three entries. A reversed range is refused.
    ABC range[3];
    ASSERT_TRUE(GetCharABCWidthsW(dc, 'a', 'c', range));
    EXPECT_FALSE(GetCharABCWidthsW(dc, 'c', 'a', range));
    // The address of a local array is no device context, and the call has to answer with failure.
    EXPECT_FALSE(GetCharABCWidthsW(reinterpret_cast<HDC>(&range), 'a', 'a', range));
}

TEST(Fonts, SelectingAFontReturnsThePreviousOneAndDeletingItIsSafe)
{
    CTextCanvas canvas(4, 4);
    const HDC dc = canvas.Dc();
    LOGFONTW logFont = MakeFont(u"Arial", -20);
    const HFONT first = CreateFontIndirectW(&logFont);
    const HFONT second = CreateFontIndirectW(&logFont);
    // The first selection hands back the font the context started with. It is kept to be selected
    // again later, which proves that the context has let go of the test's own fonts.
    const HGDIOBJ stock = SelectObject(dc, first);
    ASSERT_NE(stock, nullptr);
    ASSERT_NE(stock, HGDI_ERROR);
    EXPECT_GT(Place(dc, u"A").advance, 0);
    EXPECT_EQ(SelectObject(dc, second), first);
    EXPECT_EQ(SelectObject(dc, stock), second);
    EXPECT_TRUE(DeleteObject(stock)); // the stock font stays
    EXPECT_GT(Place(dc, u"A").advance, 0);

    // Deleted while selected: the context keeps drawing with it.
    SelectObject(dc, first);
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_FALSE(DeleteObject(first));
    EXPECT_GT(Place(dc, u"A").advance, 0);
    // Once deleted, the handle can no longer be selected or deleted again, yet it stays current in
    // the context until another font replaces it. That is why the next SelectObject still returns
    // `first`.
    EXPECT_EQ(SelectObject(dc, first), HGDI_ERROR);
    EXPECT_EQ(SelectObject(dc, stock), first);

    LOGFONTW readBack;
    // The caller's size has to cover the whole LOGFONTW: one byte less yields 0. A full read
    // returns the bytes given at creation, compared here including the tail of the face name.
    EXPECT_EQ(GetObjectW(second, sizeof readBack, &readBack), static_cast<int>(sizeof readBack));
    EXPECT_EQ(std::memcmp(&readBack, &logFont, sizeof readBack), 0);
    EXPECT_EQ(GetObjectW(second, sizeof readBack - 1, &readBack), 0);
    EXPECT_TRUE(DeleteObject(second));
    EXPECT_EQ(GetObjectW(second, sizeof readBack, &readBack), 0);

    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
    // A CFont holds at most one font: deleting fails while it holds none, and a second creation
    // fails while it holds one.
    CFont font;
    EXPECT_FALSE(font.DeleteObject());
    EXPECT_TRUE(font.CreateFontIndirect(&logFont));
    EXPECT_FALSE(font.CreateFontIndirect(&logFont));
    // The address of the CFont object is no device context either. Measuring answers 0 and the
    // language query GCP_ERROR.
    EXPECT_EQ(GetCharacterPlacementW(reinterpret_cast<HDC>(&font), u"A", 1, 0, nullptr, 0), 0u);
    EXPECT_EQ(GetFontLanguageInfo(reinterpret_cast<HDC>(&font)), GCP_ERROR);
}
