#include "platform/gdi/Text.h"

#include "TextCanvas.h"
#include "platform/base/WinError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

long Width(const RECT& r) { return r.right - r.left; }

struct CDrawn {
    long ink;
    RECT box;
};

CDrawn DrawOnce(const LOGFONTW& font, const std::u16string& text, RECT rect = { 10, 10, 390, 110 },
    UINT format = DT_NOPREFIX | DT_NOCLIP)
{
    CTextCanvas canvas(400, 120);
    CFont object;
    object.CreateFontIndirect(&font);
    canvas.Draw(object, text, rect, format);
    return { canvas.Ink(), canvas.InkBox() };
}

} // namespace

TEST(Text, AntialiasedTextBlendsIntoTheColourBytesAndLeavesTheFourth)
{
    CTextCanvas canvas(200, 60);
    CFont font;
    LOGFONTW logFont = MakeFont(u"Arial", -32);
    font.CreateFontIndirect(&logFont);
    canvas.Draw(font, u"Sample", { 4, 4, 196, 56 });
    std::set<int> levels;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const BYTE* p = canvas.Pixel(x, y);
            ASSERT_EQ(p[3], 0);
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]); // white: the same coverage in each byte
            levels.insert(p[1]);
        }
    EXPECT_TRUE(levels.count(255));
    EXPECT_GT(levels.size(), 10u); // grey edges

    // Without antialiasing every pixel is all or nothing, in a 24-bit DIB too.
    CTextCanvas plain(200, 60, 24);
    logFont.lfQuality = NONANTIALIASED_QUALITY;
    CFont hard;
    hard.CreateFontIndirect(&logFont);
    plain.Draw(hard, u"Sample", { 4, 4, 196, 56 });
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_TRUE(plain.Pixel(x, y)[1] == 0 || plain.Pixel(x, y)[1] == 255);
    EXPECT_GT(plain.Ink(), 0);
}

TEST(Text, WidthWeightAndUnderlineChangeWhatIsDrawn)
{
    LOGFONTW font = MakeFont(u"Arial", -32);
    font.lfWidth = 16;
    const CDrawn normal = DrawOnce(font, u"Narrowing");
    font.lfWidth = 12;
    const CDrawn narrow = DrawOnce(font, u"Narrowing");
    EXPECT_NEAR(static_cast<double>(Width(narrow.box)) / Width(normal.box), 0.75, 0.05);
    EXPECT_EQ(narrow.box.bottom - narrow.box.top, normal.box.bottom - normal.box.top);

    // Bold draws darker, with a bold style (Arial) or made bold (MS Gothic).
    for (const char16_t* face : { u"Arial", u"MS Gothic" }) {
        const CDrawn regular = DrawOnce(MakeFont(face, -32), u"Heavy ink");
        const CDrawn bold = DrawOnce(MakeFont(face, -32, ANSI_CHARSET, FW_BOLD), u"Heavy ink");
        EXPECT_GT(bold.ink, regular.ink * 11 / 10) << char(face[0]);
    }

    // Italic slants a face without italics: the ink leans right.
    LOGFONTW slanted = MakeFont(u"MS Gothic", -32);
    const CDrawn upright = DrawOnce(slanted, u"|");
    slanted.lfItalic = 1;
    EXPECT_GT(Width(DrawOnce(slanted, u"|").box), Width(upright.box) + 3);

    // The underline runs below the baseline across the text.
    LOGFONTW underlined = MakeFont(u"Arial", -32);
    const CDrawn plain = DrawOnce(underlined, u"ace");
    underlined.lfUnderline = 1;
    const CDrawn bar = DrawOnce(underlined, u"ace");
    EXPECT_GT(bar.box.bottom, plain.box.bottom);
    EXPECT_GE(Width(bar.box), Width(plain.box));
}

TEST(Text, DrawTextPlacesAlignsAndClipsLines)
{
    const LOGFONTW font = MakeFont(u"Arial", -20);
    const RECT rect { 100, 20, 300, 100 };
    const CDrawn left = DrawOnce(font, u"Mid", rect, DT_NOPREFIX);
    const CDrawn centre = DrawOnce(font, u"Mid", rect, DT_NOPREFIX | DT_CENTER);
    const CDrawn right = DrawOnce(font, u"Mid", rect, DT_NOPREFIX | DT_RIGHT);
    EXPECT_NEAR(left.box.left, rect.left, 3);
    EXPECT_NEAR(right.box.right, rect.right, 3);
    EXPECT_NEAR(centre.box.left - rect.left, rect.right - centre.box.right, 3);
    EXPECT_GE(left.box.top, rect.top);

    const CDrawn bottom = DrawOnce(font, u"Mid", rect, DT_NOPREFIX | DT_SINGLELINE | DT_BOTTOM);
    EXPECT_LE(bottom.box.bottom, rect.bottom);
    EXPECT_GT(bottom.box.top, rect.top + 40);

    // Lines break at CR LF, CR or LF; each is a cell high.
    CTextCanvas canvas(400, 200);
    CFont object;
    object.CreateFontIndirect(&font);
    const int one = canvas.Draw(object, u"A", { 0, 0, 400, 200 });
    EXPECT_EQ(canvas.Draw(object, u"A\r\nB\nC\rD", { 0, 0, 400, 200 }), 4 * one);
    EXPECT_GT(canvas.InkBox().bottom, 3 * one);

    // Clipped to the rectangle unless DT_NOCLIP.
    const RECT tight { 100, 20, 110, 100 };
    EXPECT_LE(DrawOnce(font, u"Overflowing", tight, DT_NOPREFIX).box.right, tight.right);
    EXPECT_GT(DrawOnce(font, u"Overflowing", tight, DT_NOPREFIX | DT_NOCLIP).box.right, tight.right + 20);
}

TEST(Text, PrefixesBackgroundAndMissingCharacters)
{
    const LOGFONTW font = MakeFont(u"Arial", -20);
    EXPECT_EQ(DrawOnce(font, u"A&&B", { 10, 10, 390, 110 }, DT_NOCLIP).ink,
        DrawOnce(font, u"A&B", { 10, 10, 390, 110 }, DT_NOCLIP | DT_NOPREFIX).ink);
    const CDrawn marked = DrawOnce(font, u"&Go", { 10, 10, 390, 110 }, DT_NOCLIP);
    const CDrawn plain = DrawOnce(font, u"Go", { 10, 10, 390, 110 }, DT_NOCLIP | DT_NOPREFIX);
    EXPECT_GT(marked.box.bottom, plain.box.bottom); // the underlined G

    // A character the face lacks draws with a face that has it; one that
    // no installed face has draws nothing.
    EXPECT_GT(DrawOnce(font, u"\u3042").ink, 0);
    EXPECT_EQ(DrawOnce(font, u"\U00013000").ink, 0);

    // Opaque mode fills the line's box with the background colour.
    CTextCanvas canvas(100, 40);
    CFont object;
    object.CreateFontIndirect(&font);
    const HGDIOBJ stock = SelectObject(canvas.Dc(), object);
    EXPECT_EQ(SetBkMode(canvas.Dc(), OPAQUE), OPAQUE);
    EXPECT_EQ(SetBkColor(canvas.Dc(), RGB(0, 0, 200)), RGB(255, 255, 255));
    EXPECT_EQ(SetTextColor(canvas.Dc(), RGB(0, 255, 0)), RGB(0, 0, 0));
    RECT rect { 0, 0, 100, 40 };
    ASSERT_GT(DrawTextW(canvas.Dc(), u"i", 1, &rect, DT_NOPREFIX), 0);
    EXPECT_EQ(canvas.Pixel(0, 1)[2], 0);
    EXPECT_EQ(canvas.Pixel(0, 1)[0], 200);
    EXPECT_EQ(canvas.Pixel(0, 1)[3], 0);
    EXPECT_EQ(canvas.Pixel(90, 1)[0], 0); // beyond the text's box

    EXPECT_EQ(SetBkMode(canvas.Dc(), 7), 0);
    EXPECT_EQ(SetMapMode(canvas.Dc(), MM_TEXT), MM_TEXT);
    EXPECT_EQ(SetMapMode(canvas.Dc(), 8), 0);
    EXPECT_EQ(DrawTextW(canvas.Dc(), u"x", 1, &rect, 0x4000 /* path ellipses are not offered */), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SelectObject(canvas.Dc(), stock);
}

// The dialog face lacks kana: the fallback draws them at the dialog font's
// em, as wide as a Japanese face would, and a mixed line measures what it
// draws by every measuring call.
TEST(Text, MixedScriptsMeasureAsTheyDrawThroughTheFallback)
{
    const LOGFONTW dialog = MakeFont(u"MS Shell Dlg", -13);
    const LOGFONTW japanese = MakeFont(u"MS Gothic", -13);
    const std::u16string scene = u"\u30B7\u30FC\u30F3 2";
    CTextCanvas canvas(400, 60);
    CFont dialogFont, japaneseFont;
    dialogFont.CreateFontIndirect(&dialog);
    japaneseFont.CreateFontIndirect(&japanese);
    auto extent = [&](HFONT font, const std::u16string& text) {
        const HGDIOBJ old = SelectObject(canvas.Dc(), font);
        SIZE size {};
        EXPECT_TRUE(GetTextExtentPoint32W(canvas.Dc(), text.c_str(), static_cast<int>(text.size()), &size));
        RECT calc { 0, 0, 0, 0 };
        DrawTextW(canvas.Dc(), text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        EXPECT_EQ(calc.right - calc.left, size.cx);
        SelectObject(canvas.Dc(), old);
        return size.cx;
    };
    const LONG kana = extent(dialogFont, u"\u30B7\u30FC\u30F3");
    EXPECT_NEAR(kana, extent(japaneseFont, u"\u30B7\u30FC\u30F3"), 3);
    EXPECT_GT(kana, 30); // three full-width characters at a 13-pixel em

    const std::u16string mixed = u"Take \u30B7\u30FC\u30F3 2 \u2605\u00A9\u2192 end";
    const LONG width = extent(dialogFont, mixed);
    canvas.Draw(dialogFont, mixed, RECT { 10, 10, 390, 50 });
    const RECT ink = canvas.InkBox();
    EXPECT_GT(canvas.Ink(), 0);
    // The ink lies within what was measured (the last "d" ends near it).
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + width + 1);
    EXPECT_GE(ink.right, 10 + width - 3);
    // Each piece measures as it does alone: the advances add up.
    EXPECT_EQ(width, extent(dialogFont, u"Take ") + kana + extent(dialogFont, u" 2 \u2605\u00A9\u2192 end"));
    // The character placement and the per-character widths agree.
    const HGDIOBJ old = SelectObject(canvas.Dc(), dialogFont);
    std::vector<int> dx(mixed.size());
    GCP_RESULTSW results;
    results.lpDx = dx.data();
    EXPECT_EQ(static_cast<LONG>(LOWORD(GetCharacterPlacementW(canvas.Dc(), mixed.c_str(), static_cast<int>(mixed.size()), 0,
                  &results, 0))),
        width);
    ABC star[1];
    ASSERT_TRUE(GetCharABCWidthsW(canvas.Dc(), 0x2605, 0x2605, star));
    EXPECT_GT(star[0].abcB, 0u);
    SelectObject(canvas.Dc(), old);
}

TEST(Text, WordBreaksEllipsesAndMeasuring)
{
    CTextCanvas canvas(300, 120);
    CFont font;
    LOGFONTW logFont = MakeFont(u"Arial", -14);
    font.CreateFontIndirect(&logFont);
    const HGDIOBJ stock = SelectObject(canvas.Dc(), font);
    TEXTMETRICW metrics;
    ASSERT_TRUE(GetTextMetricsW(canvas.Dc(), &metrics));
    const LONG line = metrics.tmHeight;
    SIZE extent {};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.Dc(), u"alpha beta", 10, &extent));
    EXPECT_EQ(extent.cy, line);
    SIZE alpha {};
    GetTextExtentPoint32W(canvas.Dc(), u"alpha", 5, &alpha);
    EXPECT_GT(extent.cx, alpha.cx);

    // DT_CALCRECT measures without drawing: one line, or as many as the
    // width needs when words may break.
    const std::u16string text = u"alpha beta gamma delta";
    RECT calc { 10, 10, 10 + alpha.cx + 4, 10 };
    EXPECT_EQ(DrawTextW(canvas.Dc(), text.c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK), 4 * line);
    EXPECT_EQ(calc.bottom, 10 + 4 * line);
    RECT single { 10, 10, 20, 10 };
    EXPECT_EQ(DrawTextW(canvas.Dc(), u"a&lpha", -1, &single, DT_CALCRECT | DT_SINGLELINE), line);
    EXPECT_EQ(single.right - single.left, alpha.cx); // the prefix takes no room
    EXPECT_EQ(canvas.Ink(), 0);

    // Broken text stays inside its rectangle's width, line under line.
    const RECT narrow { 10, 10, 10 + alpha.cx + 4, 110 };
    canvas.Draw(font, text, narrow, DT_WORDBREAK);
    const RECT ink = canvas.InkBox();
    EXPECT_GE(ink.left, narrow.left);
    EXPECT_LE(ink.right, narrow.right);
    EXPECT_GT(ink.bottom, 10 + 3 * line);
    EXPECT_LE(ink.bottom, 10 + 4 * line);

    // An end ellipsis keeps a long line inside the box; without it the text runs on.
    canvas.Clear();
    const RECT box { 10, 10, 80, 40 };
    canvas.Draw(font, text, box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    EXPECT_LE(canvas.InkBox().right, box.right);
    canvas.Clear();
    canvas.Draw(font, text, box, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(canvas.InkBox().right, box.right);

    // TextOutW: the ink of a top-left aligned line lies in its extent's box;
    // right alignment puts the line left of the point.
    canvas.Clear();
    SetBkMode(canvas.Dc(), TRANSPARENT);
    SetTextColor(canvas.Dc(), RGB(255, 255, 255));
    ASSERT_TRUE(TextOutW(canvas.Dc(), 20, 30, u"alpha beta", 10));
    RECT out = canvas.InkBox();
    EXPECT_GE(out.left, 20 - 1);
    EXPECT_LE(out.right, 20 + extent.cx + 1);
    EXPECT_GE(out.top, 30);
    EXPECT_LE(out.bottom, 30 + line);
    canvas.Clear();
    EXPECT_EQ(SetTextAlign(canvas.Dc(), TA_RIGHT | TA_BASELINE), TA_LEFT | TA_TOP);
    TextOutW(canvas.Dc(), 200, 60, u"alpha", 5);
    out = canvas.InkBox();
    EXPECT_LE(out.right, 201);
    EXPECT_LE(out.bottom, 60 + metrics.tmDescent);
    EXPECT_LT(out.top, 60);
    // ExtTextOutW with an opaque clipping rectangle.
    SetTextAlign(canvas.Dc(), TA_LEFT | TA_TOP);
    canvas.Clear();
    SetBkColor(canvas.Dc(), RGB(0, 0, 255));
    const RECT clip { 20, 80, 40, 100 };
    ASSERT_TRUE(ExtTextOutW(canvas.Dc(), 20, 80, ETO_OPAQUE | ETO_CLIPPED, &clip, u"alpha beta", 10, nullptr));
    EXPECT_EQ(canvas.Pixel(39, 99)[0], 255);
    EXPECT_EQ(canvas.InkBox().right, 40);
    SelectObject(canvas.Dc(), stock);
}
