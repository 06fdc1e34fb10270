/*
 * Checks CItemTextLayout first as a plain list of cells, then as the result of laying out text
 * with real fonts. The fixture picks an item font and a fallback font, lays the text out from a
 * fixed corner and copies the cells into a vector, where a cell's index is the character's
 * position in the text. Input locales have to be set before each layout, because the choice of
 * fallback font depends on them.
 */
#include "discwright/menu/CItemTextLayout.h"

#include "MenuTextFixture.h"
#include "discwright/menu/TextFontChoice.h"

namespace {

struct CCell {
    CRect cell;
    CRect ink;
    DWORD flags;
};

// Reads by index until GetCell refuses the first index past the end. This leaves the cursor of
// NextCell where it was.
std::vector<CCell> Cells(const CItemTextLayout& layout)
{
    std::vector<CCell> cells;
    CCell c;
    for (int i = 0; layout.GetCell(i, c.cell, c.ink, c.flags); ++i)
        cells.push_back(c);
    return cells;
}

class CItemTextLayoutTest : public MenuTextTest {
protected:
    // Lays the text out as an item does: fonts chosen for the face and the
    // input locales, the rectangle's top-left at (8, 4).
    std::vector<CCell> Layout(const std::u16string& face, const std::u16string& text, BOOL italic = FALSE)
    {
        // The fonts are chosen anew on each call, so a test can change the input locales and lay
        // out again. LayoutLines replaces the earlier cells, or the count below would not match on
        // a second call.
        SelectFallbackFont(m_item, m_fallback, m_dc, MenuFont(face, 40, italic));
        m_layout.LayoutLines(m_dc, CString(text), CRect(8, 4, 1000, 1000), m_item, m_fallback);
        EXPECT_EQ(m_layout.GetCount(), static_cast<int>(text.size())); // a cell per character
        return Cells(m_layout);
    }

    CFont m_item;
    CFont m_fallback;
    CItemTextLayout m_layout;
};

const std::u16string kHiragana = u"\u3042";
const std::u16string kNoFaceHasIt = u"\u0D9E"; // a Sinhala letter

} // namespace

TEST(ItemTextLayout, CellsListsCursorsAndBounds)
{
    CItemTextLayout layout;
    EXPECT_TRUE(layout.GetBounds(CItemTextLayout::BOUNDS_CELLS).IsRectNull());
    layout.AddCell(CRect(10, 10, 20, 30), CRect(8, 10, 20, 30), 0);
    layout.AddCell(CRect(20, 10, 20, 10), CRect(20, 10, 20, 10), CItemTextLayout::CELL_LINE_BREAK);
    CItemTextLayout other;
    other.AddCell(CRect(0, 30, 12, 50), CRect(0, 30, 15, 50), CItemTextLayout::CELL_FALLBACK);
    // The appended cell goes to the end, at index 2, and keeps its rectangles and flags.
    layout.Append(other);

    // Empty rectangles add nothing to the bounds.
    EXPECT_EQ(layout.GetBounds(CItemTextLayout::BOUNDS_CELLS), CRect(0, 10, 20, 50));
    // The two bounds agree here because the first line reaches furthest right, to 20, and the
    // second furthest left, to 0, in cells and ink alike. The wider ink at 8 and 15 lies between
    // them.
    EXPECT_EQ(layout.GetBounds(CItemTextLayout::BOUNDS_INK), CRect(0, 10, 20, 50));
    CRect cell, ink;
    DWORD flags = 0;
    ASSERT_TRUE(layout.GetCell(2, cell, ink, flags));
    EXPECT_EQ(ink, CRect(0, 30, 15, 50));
    EXPECT_EQ(flags, CItemTextLayout::CELL_FALLBACK);
    EXPECT_FALSE(layout.GetCell(3, cell, ink, flags));
    EXPECT_FALSE(layout.GetCell(-1, cell, ink, flags));

    std::vector<DWORD> walked;
    while (layout.NextCell(cell, ink, flags))
        walked.push_back(flags);
    // The walk starts at the first cell although GetCell has already read index 2. At the end
    // NextCell keeps returning false until Rewind.
    EXPECT_EQ(walked, (std::vector<DWORD> { 0, 2, 1 }));
    EXPECT_FALSE(layout.NextCell(cell, ink, flags));
    layout.Rewind();
    EXPECT_TRUE(layout.NextCell(cell, ink, flags));
    EXPECT_EQ(cell, CRect(10, 10, 20, 30));

    layout.Clear();
    EXPECT_EQ(layout.GetCount(), 0);
    EXPECT_FALSE(layout.NextCell(cell, ink, flags));
}

TEST_F(CItemTextLayoutTest, MissingCharactersTakeTheFallbackFontWhenItHasThem)
{
    // Japanese alone: the fallback is "Tahoma" in Shift-JIS, which draws it.
    SetInputLocales({ u"00000411" });
    // One character for each outcome: the item font has it, just the fallback has it, or neither
    // does.
    std::vector<CCell> cells = Layout(u"Arial", u"A" + kHiragana + kNoFaceHasIt);
    EXPECT_EQ(cells[0].flags, 0u);
    EXPECT_GT(cells[0].cell.Width(), 0);
    EXPECT_EQ(cells[1].flags, CItemTextLayout::CELL_FALLBACK);
    EXPECT_GT(cells[1].cell.Width(), 0);
    // The pen moves on across the change of font, so no gap or overlap appears between the two.
    EXPECT_EQ(cells[1].cell.left, cells[0].cell.right);
    EXPECT_EQ(cells[2].flags, CItemTextLayout::CELL_FALLBACK); // no face has it: no width
    // A character without a glyph still gets its cell, so cell indices go on matching text
    // positions.
    EXPECT_EQ(cells[2].cell.Width(), 0);
    // The cells of a line share its full height, whichever font measured them.
    for (const CCell& c : cells) {
        EXPECT_EQ(c.cell.top, 4);
        EXPECT_EQ(c.cell.bottom, cells[0].cell.bottom);
        EXPECT_EQ(c.ink.bottom, cells[0].cell.bottom);
    }

    // English first: the fallback takes ANSI, and the character keeps no width.
    SetInputLocales({ u"00000409", u"00000411" });
    // The same Hiragana letter as before. Just the order of the locales turns its width into zero.
    cells = Layout(u"Arial", u"A" + kHiragana);
    EXPECT_EQ(cells[1].flags, CItemTextLayout::CELL_FALLBACK);
    EXPECT_EQ(cells[1].cell.Width(), 0);
}

TEST_F(CItemTextLayoutTest, LinesStackAndAnEmptyLineTakesNoHeight)
{
    SetInputLocales({ u"00000409" });
    // Indices: A is 0, the two line breaks are 1 to 4, B is 5. Both characters of a "\r\n" get a
    // cell of their own.
    const std::vector<CCell> cells = Layout(u"Arial", u"A\r\n\r\nB");
    const CCell& a = cells[0];
    const CCell& b = cells[5];
    // B sits directly under A, so the empty line between them added no height.
    EXPECT_EQ(b.cell.top, a.cell.bottom);
    EXPECT_EQ(b.cell.left, 8);
    for (int i : { 1, 2, 3, 4 }) {
        EXPECT_EQ(cells[static_cast<size_t>(i)].flags, CItemTextLayout::CELL_LINE_BREAK);
        // Break cells are empty rectangles at the top right of A. Those of the empty line stand
        // there too and not on a line of their own.
        EXPECT_EQ(cells[static_cast<size_t>(i)].cell, CRect(a.cell.right, a.cell.top, a.cell.right, a.cell.top));
        EXPECT_EQ(cells[static_cast<size_t>(i)].ink, cells[static_cast<size_t>(i)].cell);
    }

    // A lone "\n" is measured as a character of the line.
    const std::vector<CCell> lone = Layout(u"Arial", u"A\nB");
    EXPECT_EQ(lone[2].cell.top, lone[0].cell.top);
    EXPECT_EQ(lone[1].flags & CItemTextLayout::CELL_LINE_BREAK, 0u);
}

TEST_F(CItemTextLayoutTest, InkWidensCellsByNegativeOverhangs)
{
    SetInputLocales({ u"00000409" });
    const std::u16string text = u"fjAW";
    const std::vector<CCell> cells = Layout(u"Arial", text, TRUE);
    bool widened = false;
    // GetCharABCWidthsW measures with the font selected in the device context, so the item font
    // has to be selected before the loop.
    SelectObject(m_dc, m_item);
    for (size_t i = 0; i < text.size(); ++i) {
        ABC abc;
        ASSERT_TRUE(GetCharABCWidthsW(m_dc, text[i], text[i], &abc));
        const CRect& cell = cells[i].cell;
        CRect expected = cell;
        // abcA and abcC are the spaces before and after the glyph, negative where it overhangs.
        // With abcA at -3 the left edge moves out by 3, while a positive space leaves it alone.
        // Subtracting a negative abcC moves the right edge out in the same way.
        expected.left += std::min(abc.abcA, 0);
        expected.right -= std::min(abc.abcC, 0);
        EXPECT_EQ(cells[i].ink, expected) << char(text[i]);
        // Without this the loop would also pass with a font in which nothing overhangs, and prove
        // nothing about widening.
        widened = widened || cells[i].ink != cell;
    }
    EXPECT_TRUE(widened); // an italic f overhangs its cell
    EXPECT_GT(m_layout.GetBounds(CItemTextLayout::BOUNDS_INK).Width(),
        m_layout.GetBounds(CItemTextLayout::BOUNDS_CELLS).Width());
}
