#pragma once
// The text of a menu item laid out character by character into cells, so
// that a character the item's font lacks can be drawn with the fallback
// font, the block can be aligned by its ink, and the caret can be placed
// between characters.
//
// Cell i belongs to character i of the laid-out text (a line break "\r\n"
// has two cells). Each cell has the rectangle its character is drawn in,
// an ink rectangle (the cell widened by the character's overhangs) and
// flags. Coordinates are those of the device context the text was laid
// out on.

#include "platform/base/CRect.h"
#include "platform/base/CString.h"
#include "platform/gdi/CFont.h"

#include <cstddef>
#include <vector>

class CItemTextLayout {
public:
    static constexpr DWORD CELL_FALLBACK = 0x1;     // drawn with the fallback font
    static constexpr DWORD CELL_LINE_BREAK = 0x2;   // never drawn
    static constexpr DWORD CELL_COMPOSITION = 0x100;
    static constexpr DWORD CELL_CONVERTING = 0x200; // always with CELL_COMPOSITION

    static constexpr int BOUNDS_CELLS = 0;
    static constexpr int BOUNDS_INK = 1;

    // Empties the lists and the cursors.
    void Clear();
    void AddCell(const CRect& cell, const CRect& ink, DWORD flags);
    // Every cell of the other layout, in order.
    void Append(const CItemTextLayout& other);
    // Puts the cursors back at the first cell.
    void Rewind() { m_cursor = 0; }
    // The cell under the cursors, which then move on; FALSE at the end.
    BOOL NextCell(CRect& cell, CRect& ink, DWORD& flags);
    // FALSE when the index is past the end.
    BOOL GetCell(int index, CRect& cell, CRect& ink, DWORD& flags) const;
    int GetCount() const { return static_cast<int>(m_cells.size()); }
    // The union of the cell (BOUNDS_CELLS) or ink (BOUNDS_INK) rectangles,
    // empty ones left out; empty for an empty layout.
    CRect GetBounds(int which) const;

    // Lays the text out line by line from the rectangle's left and top: a
    // line ends at "\r\n", whose two cells sit empty at the right and top of
    // everything laid out so far, and the next line starts below it. An
    // empty line takes no height; a lone "\n" is an ordinary character.
    void LayoutLines(HDC dc, const CString& text, const CRect& rect, CFont& itemFont, CFont& fallbackFont);
    // Lays one line out into `layout` at (left, top), measuring each
    // character alone with the item font and, where it has no glyph, with
    // the fallback font (flag CELL_FALLBACK). The line's cells share its
    // full height.
    static void LayoutTextLine(HDC dc, CItemTextLayout& layout, const CString& line, CFont& itemFont,
        CFont& fallbackFont, int left, int top);

private:
    struct CCell {
        CRect cell;
        CRect ink;
        DWORD flags { 0 };
    };
    std::vector<CCell> m_cells;
    size_t m_cursor { 0 };
};
