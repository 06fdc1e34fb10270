/*
 * Turns menu text into rectangles by measuring one character at a time through GDI. Multi-line
 * text is cut at its line breaks, each piece is measured into a layout of its own and appended,
 * and the bounds of everything gathered so far give the top of the next line. Cells stay in text
 * order, so a text index also serves as a cell index. Reading goes by index or through a cursor
 * that shares the same bounds check.
 */
#include "discwright/menu/CItemTextLayout.h"

#include "platform/gdi/DeviceContext.h"

#include <algorithm>

namespace {

struct CMeasure {
    int advance { 0 };
    int height { 0 };
};

// One character measured with the font selected into the context, the way
// the platform places it for its language.
CMeasure Place(HDC dc, char16_t character)
{
    // The width comes from the spacing array, the height from the high word of the return value. A
    // failed call returns zero and so gives a height of 0.
    int distance = 0;
    WCHAR glyph = 0;
    GCP_RESULTSW results;
    results.lpDx = &distance;
    results.lpGlyphs = &glyph;
    results.nGlyphs = 1;
    const DWORD placed = GetCharacterPlacementW(dc, &character, 1, 0, &results, GetFontLanguageInfo(dc));
    return { distance, HIWORD(placed) };
}

} // namespace

void CItemTextLayout::Clear()
{
    m_cells.clear();
    m_cursor = 0;
}

void CItemTextLayout::AddCell(const CRect& cell, const CRect& ink, DWORD flags) { m_cells.push_back({ cell, ink, flags }); }

// The other layout must not be this one, because a vector cannot insert a range of its own
// elements. The cursor stays where it was.
void CItemTextLayout::Append(const CItemTextLayout& other)
{
    m_cells.insert(m_cells.end(), other.m_cells.begin(), other.m_cells.end());
}

BOOL CItemTextLayout::NextCell(CRect& cell, CRect& ink, DWORD& flags)
{
    // The cursor moves only after a successful read, so calls at the end keep returning FALSE and
    // leave the three outputs untouched.
    if (!GetCell(static_cast<int>(m_cursor), cell, ink, flags))
        return FALSE;
    ++m_cursor;
    return TRUE;
}

BOOL CItemTextLayout::GetCell(int index, CRect& cell, CRect& ink, DWORD& flags) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_cells.size())
        return FALSE;
    const CCell& found = m_cells[static_cast<size_t>(index)];
    cell = found.cell;
    ink = found.ink;
    flags = found.flags;
    return TRUE;
}

CRect CItemTextLayout::GetBounds(int which) const
{
    CRect bounds;
    for (const CCell& c : m_cells)
        bounds |= which == BOUNDS_CELLS ? c.cell : c.ink;
    return bounds;
}

void CItemTextLayout::LayoutLines(HDC dc, const CString& text, const CRect& rect, CFont& itemFont, CFont& fallbackFont)
{
    Clear();
    int top = rect.top;
    int start = 0;
    for (;;) {
        const int lineBreak = text.Find(u"\r\n", start);
        const CString line = lineBreak < 0 ? text.Mid(start) : text.Mid(start, lineBreak - start);
        CItemTextLayout laidOut;
        LayoutTextLine(dc, laidOut, line, itemFont, fallbackFont, rect.left, top);
        Append(laidOut);
        if (lineBreak < 0)
            break;
        const CRect so = GetBounds(BOUNDS_CELLS);
        const CRect breakCell(so.right, so.top, so.right, so.top);
        AddCell(breakCell, breakCell, CELL_LINE_BREAK);
        AddCell(breakCell, breakCell, CELL_LINE_BREAK);
        top = so.bottom;
        start = lineBreak + 2;
    }
}

void CItemTextLayout::LayoutTextLine(HDC dc, CItemTextLayout& layout, const CString& line, CFont& itemFont,
    CFont& fallbackFont, int left, int top)
{
    const HGDIOBJ previous = SelectObject(dc, itemFont);
    const size_t first = layout.m_cells.size();
    int x = left;
    int lineHeight = 0;
    for (int i = 0; i < line.GetLength(); ++i) {
        const char16_t c = line[i];
        CMeasure measure = Place(dc, c);
        ABC widths;
        DWORD flags = 0;
        // The item font's own glyph, not one the drawing layer would borrow
        // from another face: the item's fallback font is the choice here.
        WORD glyph = 0;
        const bool own = GetGlyphIndicesW(dc, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 && glyph != 0xFFFF;
        // A glyph without advance is also sent to the fallback font, not just a missing one.
        if (own && measure.advance != 0) {
            // ABC widths exist for TrueType fonts only; for others the whole advance counts as the
            // glyph's body, without overhang.
            if (!GetCharABCWidthsW(dc, c, c, &widths))
                widths = ABC { 0, static_cast<UINT>(measure.advance), 0 };
        } else {
            // The item font has no glyph for it: the fallback font's.
            flags = CELL_FALLBACK;
            SelectObject(dc, fallbackFont);
            measure = Place(dc, c);
            const bool fallbackHasIt
                = GetGlyphIndicesW(dc, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 && glyph != 0xFFFF;
            if (!fallbackHasIt) {
                // Neither font has it: the character keeps no width.
                measure.advance = 0;
                widths = ABC { 0, 0, 0 };
            } else if (GetCharABCWidthsW(dc, c, c, &widths))
                measure.advance = widths.abcA + static_cast<int>(widths.abcB) + widths.abcC;
            else
                widths = ABC { 0, static_cast<UINT>(measure.advance), 0 };
            // The next character must be tried with the item font first.
            SelectObject(dc, itemFont);
        }
        lineHeight = std::max(lineHeight, measure.height);
        const CRect cell(x, top, x + measure.advance, top + lineHeight);
        CRect ink = cell;
        if (widths.abcA < 0)
            ink.left = x + widths.abcA;
        if (widths.abcC < 0)
            ink.right = x + measure.advance - widths.abcC;
        layout.AddCell(cell, ink, flags);
        x += measure.advance;
    }
    SelectObject(dc, previous);
    // Cells got the height known when they were added. If heights of 16 and then 20 were met, the
    // first cell still ends at top + 16 and is stretched to top + 20 here. Cells that were in the
    // layout before this line are left alone.
    for (size_t i = first; i < layout.m_cells.size(); ++i) {
        layout.m_cells[i].cell.bottom = top + lineHeight;
        layout.m_cells[i].ink.bottom = top + lineHeight;
    }
}
