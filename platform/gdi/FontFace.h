#pragma once
// Private to the GDI layer: one face at one size, as a selected font uses
// it. FreeType opens and rasterises it, HarfBuzz shapes runs of text with
// it. Metrics are whole pixels, as GDI gives them.
//
// Callers hold the GDI table's lock: FreeType faces are not shared
// between threads.

#include "platform/gdi/FontCatalog.h"
#include "platform/gdi/Fonts.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

struct CShapedGlyph {
    UINT glyph { 0 };     // 0: the face lacks the character
    UINT cluster { 0 };   // index of the cluster's first UTF-16 unit
    int x { 0 };          // pen position of the glyph's origin
    int y { 0 };          // offset from the baseline, downwards
    int advance { 0 };
    UINT face { 0 };      // 0: the font's own face, else its fallback face number
};

// A glyph's coverage, one byte a pixel (0 none, 255 full), placed relative
// to the pen position on the baseline.
struct CGlyphCoverage {
    int left { 0 };
    int top { 0 }; // rows above the baseline
    int width { 0 };
    int rows { 0 };
    std::vector<BYTE> alpha;
};

class CFontFace {
public:
    // Null when no face can be opened for the record.
    static std::shared_ptr<CFontFace> Create(const LOGFONTW& font);
    ~CFontFace();
    CFontFace(const CFontFace&) = delete;
    CFontFace& operator=(const CFontFace&) = delete;

    const LOGFONTW& LogFont() const { return m_logFont; }
    const CFaceChoice& Choice() const { return m_choice; }
    BYTE CharSet() const { return m_choice.charset; }
    const TEXTMETRICW& Metrics() const { return m_metrics; }
    bool HasKerning() const;

    UINT GlyphOf(char32_t character) const;
    int Advance(UINT glyph);
    ABC Widths(UINT glyph);
    // A character's widths, from the face that draws it (a fallback face
    // for one this face lacks).
    ABC CharWidths(char32_t character);
    // Logical order of the text's clusters, positions from 0. Characters
    // this face lacks are shaped with an installed face that has them, at
    // the same em, so measuring and drawing agree on them.
    std::vector<CShapedGlyph> Shape(std::u16string_view text, bool kerning);
    bool Render(UINT glyph, bool antialiased, CGlyphCoverage& out);
    // A shaped glyph, from whichever face shaped it.
    bool Render(const CShapedGlyph& glyph, bool antialiased, CGlyphCoverage& out);
    // Underline bar: its top below the baseline and its thickness.
    int UnderlineOffset() const { return m_underlineOffset; }
    int UnderlineThickness() const { return m_underlineThickness; }

private:
    CFontFace() = default;
    bool Open(const LOGFONTW& font, const CFaceChoice& choice);
    bool LoadOutline(UINT glyph);
    // HarfBuzz's glyphs of the text with this face alone, each x its
    // offset from the pen.
    std::vector<CShapedGlyph> ShapeRun(std::u16string_view text, bool kerning);
    // The number (from 1) of the fallback face for a character, 0 for none.
    UINT FallbackFor(char32_t character);
    CFontFace* Fallback(UINT number) const;

    LOGFONTW m_logFont;
    CFaceChoice m_choice;
    TEXTMETRICW m_metrics;
    struct CHandles;
    std::unique_ptr<CHandles> m_handles;
    long m_embolden { 0 }; // 26.6 pixels added to outlines and advances
    int m_underlineOffset { 0 };
    int m_underlineThickness { 1 };
    std::unordered_map<UINT, int> m_advances;
    double m_em { 0 }; // pixels
    std::vector<std::shared_ptr<CFontFace>> m_fallbacks;
    std::unordered_map<char32_t, UINT> m_fallbackOf;
};
