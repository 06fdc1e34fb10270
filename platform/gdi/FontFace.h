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
    // Logical order of the text's clusters, positions from 0.
    std::vector<CShapedGlyph> Shape(std::u16string_view text, bool kerning);
    bool Render(UINT glyph, bool antialiased, CGlyphCoverage& out);
    // Underline bar: its top below the baseline and its thickness.
    int UnderlineOffset() const { return m_underlineOffset; }
    int UnderlineThickness() const { return m_underlineThickness; }

private:
    CFontFace() = default;
    bool Open(const LOGFONTW& font, const CFaceChoice& choice);
    bool LoadOutline(UINT glyph);

    LOGFONTW m_logFont;
    CFaceChoice m_choice;
    TEXTMETRICW m_metrics;
    struct CHandles;
    std::unique_ptr<CHandles> m_handles;
    long m_embolden { 0 }; // 26.6 pixels added to outlines and advances
    int m_underlineOffset { 0 };
    int m_underlineThickness { 1 };
    std::unordered_map<UINT, int> m_advances;
};
