/*
 * Opens the chosen font file with FreeType, sizes it as GDI would, and measures, shapes and draws
 * its glyphs. Create asks FontCatalog for a face and Open sets up the FreeType face, the HarfBuzz
 * font on top of it and the metrics; the other methods need an Open that succeeded. Shape fills
 * the gaps in a run from fallback faces and marks each glyph with its face number, which Render
 * uses to find that face again, so m_fallbacks may only grow at its end. Each FreeType face has a
 * single glyph slot, and every load overwrites it.
 */
#include "platform/gdi/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// One library for the whole process, made on first use. It is null if FreeType fails to start,
// which Open checks before anything else.
FT_Library Library()
{
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

constexpr int kDefaultCellHeight = 16;
// About 12 degrees, the slant Windows gives a face without italics.
constexpr FT_Fixed kObliqueShear = 0x0366A;
// HarfBuzz gets the same flags in Open, so that shaping and drawing see the same unhinted
// outlines. Bitmap strikes are skipped because LoadOutline accepts only outlines.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Rounds FreeType's 26.6 fixed point, where 64 is one pixel, to whole pixels with halves going up:
// 96 (1.5) gives 2 and -96 gives -1.
long Round26(FT_Pos value) { return (value + 32) >> 6; }

// A font file mapped once for every face opened from it. FreeType maps the
// file anew for each face it opens, and each mapping counts the pages it
// touches again: every label of a menu page kept its own copy of the font.
class CMappedFontFile {
public:
    // Takes over a mapping already made; the destructor unmaps it.
    CMappedFontFile(const void* bytes, size_t size)
        : m_bytes(bytes)
        , m_size(size)
    {
    }
    ~CMappedFontFile() { ::munmap(const_cast<void*>(m_bytes), m_size); }
    // A copy would unmap the same bytes a second time.
    CMappedFontFile(const CMappedFontFile&) = delete;
    CMappedFontFile& operator=(const CMappedFontFile&) = delete;

    const FT_Byte* Bytes() const { return static_cast<const FT_Byte*>(m_bytes); }
    FT_Long Size() const { return static_cast<FT_Long>(m_size); }

    // The file's mapping, shared while any face uses it; null when the file
    // cannot be mapped (the caller lets FreeType open it).
    static std::shared_ptr<const CMappedFontFile> Open(const std::string& path)
    {
        // The map holds weak pointers, so a file is unmapped when its last face goes. The expired
        // entry stays and is filled again by the next Open.
        static std::mutex lock;
        static std::map<std::string, std::weak_ptr<const CMappedFontFile>> files;
        // Held through the mapping itself, so that two threads asking for the same path do not
        // both map it.
        std::lock_guard guard(lock);
        if (auto held = files[path].lock())
            return held;
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return nullptr;
        struct stat status {};
        void* bytes = MAP_FAILED;
        // An empty file is ruled out because mmap refuses a length of zero. The mapping remains
        // valid after the descriptor is closed.
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
            bytes = ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        ::close(descriptor);
        if (bytes == MAP_FAILED)
            return nullptr;
        auto mapped = std::make_shared<const CMappedFontFile>(bytes, static_cast<size_t>(status.st_size));
        files[path] = mapped;
        return mapped;
    }

private:
    const void* m_bytes;
    size_t m_size;
};

} // namespace

// Teardown runs from the top layer down: the HarfBuzz font, the FreeType face, then the mapped
// bytes the face reads from.
struct CFontFace::CHandles {
    // Declared first, so that it outlives the face made from its bytes.
    std::shared_ptr<const CMappedFontFile> file;
    FT_Face face { nullptr };
    hb_font_t* font { nullptr };
    // The HarfBuzz font holds its own reference to the face, so both references have to be
    // dropped. `file` is released only after this body has run.
    ~CHandles()
    {
        if (font != nullptr)
            hb_font_destroy(font);
        if (face != nullptr)
            FT_Done_Face(face);
    }
};

// Defined here, where CHandles is complete, as the unique_ptr to it requires.
CFontFace::~CFontFace() = default;

// Null when the catalog has no face or when the file does not open; a face that failed halfway is
// never handed out.
std::shared_ptr<CFontFace> CFontFace::Create(const LOGFONTW& font)
{
    const std::optional<CFaceChoice> choice = FontCatalog::Choose(font);
    if (!choice)
        return nullptr;
    std::shared_ptr<CFontFace> face(new CFontFace());
    if (!face->Open(font, *choice))
        return nullptr;
    return face;
}

// Also called by FallbackFor with a choice of its own. The steps depend on each other: the size
// must be set before the emboldening strength and the HarfBuzz font are derived from it.
bool CFontFace::Open(const LOGFONTW& font, const CFaceChoice& choice)
{
    m_logFont = font;
    m_choice = choice;
    m_handles = std::make_unique<CHandles>();
    if (Library() == nullptr)
        return false;
    m_handles->file = CMappedFontFile::Open(choice.file);
    const FT_Error opened = m_handles->file != nullptr
        ? FT_New_Memory_Face(Library(), m_handles->file->Bytes(), m_handles->file->Size(), choice.index, &m_handles->face)
        : FT_New_Face(Library(), choice.file.c_str(), choice.index, &m_handles->face);
    if (opened != 0)
        return false;
    FT_Face face = m_handles->face;
    // units_per_EM is the divisor in the scaling below, so a zero is turned away here.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
        return false;
    const double unitsPerEm = face->units_per_EM;
    // The table belongs to the face. It can be null, and FreeType marks one the font lacks with
    // version 0xFFFF.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Windows makes bold and italic of a face that has neither style; the
    // face itself says which it has.
    const bool faceBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0
        || (os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass >= FW_SEMIBOLD);
    m_choice.emboldened = font.lfWeight >= FW_SEMIBOLD && !faceBold;
    m_choice.oblique = font.lfItalic != 0 && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    // GDI's cell is the Windows ascent and descent of the face.
    double ascent = face->ascender;
    // FreeType gives the descender as a negative number below the baseline, while GDI counts it as
    // positive.
    double descent = -face->descender;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    const LONG height = font.lfHeight == 0 ? kDefaultCellHeight : font.lfHeight;
    // A negative height is the em itself, a positive one the whole cell. With 2048 units an em,
    // ascent 1900 and descent 500, a height of 16 gives an em of 16 * 2048 / 2400 = 13.65 pixels,
    // and the metrics below come to 13 + 3 = 16.
    const double em = height < 0 ? -static_cast<double>(height) : height * unitsPerEm / (ascent + descent);
    const double averageUnits = os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : unitsPerEm / 2;
    const double averageAtEm = averageUnits * em / unitsPerEm;
    m_em = em;
    // lfWidth asks for an average character width, reached by stretching the horizontal em alone.
    // With an average of 8 pixels at an em of 16, a width of 4 gives an emX of 8.
    const double emX = font.lfWidth != 0 ? em * std::abs(font.lfWidth) / averageAtEm : em;
    // At 72 dpi a point is a pixel, so an em of 16 is passed as 1024. The minimum of 1 matters
    // because FreeType reads a zero as "same as the other dimension".
    if (FT_Set_Char_Size(face, std::max<FT_F26Dot6>(1, std::lround(emX * 64)), std::max<FT_F26Dot6>(1, std::lround(em * 64)), 72, 72) != 0)
        return false;
    if (m_choice.oblique) {
        // Moves each point right by about 0.21 of its height, so one 10 pixels above the baseline
        // shifts by about 2. The face keeps the transform and applies it to the glyphs it loads.
        FT_Matrix shear { 0x10000, kObliqueShear, 0, 0x10000 };
        FT_Set_Transform(face, &shear, nullptr);
    }
    // The strength is the em in 26.6 units over 24: an em of 16 pixels gives 1024 / 24 = 42, about
    // two thirds of a pixel.
    if (m_choice.emboldened)
        m_embolden = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;

    // The HarfBuzz font takes its scale from the face when it is made, so this has to follow
    // FT_Set_Char_Size.
    m_handles->font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(m_handles->font, kLoadFlags);

    TEXTMETRICW& m = m_metrics;
    m.tmAscent = std::lround(ascent * em / unitsPerEm);
    m.tmDescent = std::lround(descent * em / unitsPerEm);
    // The sum of the two rounded parts, so that the three values agree.
    m.tmHeight = m.tmAscent + m.tmDescent;
    m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - std::lround(em));
    m.tmAveCharWidth = std::lround(averageUnits * emX / unitsPerEm) + (m_embolden > 0 ? 1 : 0);
    m.tmMaxCharWidth = std::lround((face->bbox.xMax - face->bbox.xMin) * emX / unitsPerEm);
    m.tmWeight = font.lfWeight <= 0 ? FW_NORMAL : font.lfWeight;
    m.tmItalic = font.lfItalic != 0 ? 1 : 0;
    m.tmUnderlined = font.lfUnderline != 0 ? 1 : 0;
    m.tmStruckOut = font.lfStrikeOut != 0 ? 1 : 0;
    m.tmCharSet = choice.charset;
    // The Windows flag reads backwards: TMPF_FIXED_PITCH set means variable pitch, so a
    // fixed-width face leaves it clear.
    m.tmPitchAndFamily = static_cast<BYTE>(TMPF_VECTOR | TMPF_TRUETYPE | (FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH));
    m.tmFirstChar = 0x20;
    m.tmLastChar = 0xFFFC;
    m.tmDefaultChar = 0x1F;
    m.tmBreakChar = 0x20;
    const double yScale = em / unitsPerEm;
    m_underlineThickness = std::max(1L, std::lround(face->underline_thickness * yScale));
    // The face gives the middle of the line, negative below the baseline; taking off half the
    // thickness gives its upper edge. A middle 2 pixels down with a thickness of 1 gives 1.5,
    // rounded to 2.
    m_underlineOffset = std::max(1L, std::lround(-face->underline_position * yScale - m_underlineThickness / 2.0));
    return true;
}

// Kerning may sit in the old kern table, which FreeType reports, or in OpenType positioning, which
// HarfBuzz reports.
bool CFontFace::HasKerning() const
{
    return FT_HAS_KERNING(m_handles->face) || hb_ot_layout_has_positioning(hb_font_get_face(m_handles->font));
}

// Glyph 0 means that the face lacks the character; the rest of the class relies on this.
UINT CFontFace::GlyphOf(char32_t character) const { return FT_Get_Char_Index(m_handles->face, character); }

// Leaves the outline in the face's glyph slot, where Widths and Render pick it up, so they must
// use it before anything else is loaded. The emboldening is redone after each load.
bool CFontFace::LoadOutline(UINT glyph)
{
    FT_Face face = m_handles->face;
    if (FT_Load_Glyph(face, glyph, kLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    if (m_embolden > 0)
        FT_Outline_EmboldenXY(&face->glyph->outline, m_embolden, m_embolden);
    return true;
}

// Emboldening widens the advance along with the outline: 8 pixels at strength 42 is 512 + 42 =
// 554, which rounds to 9. A glyph that fails to load is remembered as 0.
int CFontFace::Advance(UINT glyph)
{
    if (glyph == 0)
        return 0;
    if (const auto it = m_advances.find(glyph); it != m_advances.end())
        return it->second;
    FT_Face face = m_handles->face;
    int advance = 0;
    if (FT_Load_Glyph(face, glyph, kLoadFlags) == 0)
        advance = static_cast<int>(Round26(face->glyph->advance.x + m_embolden));
    m_advances.emplace(glyph, advance);
    return advance;
}

// The three parts add up to the advance. A glyph without ink, such as a space, puts all of it into
// abcC.
ABC CFontFace::Widths(UINT glyph)
{
    ABC widths;
    if (glyph == 0)
        return widths;
    // Has to come before LoadOutline, because Advance may load the glyph itself and would replace
    // the emboldened outline in the slot.
    const int advance = Advance(glyph);
    if (!LoadOutline(glyph)) {
        widths.abcC = advance;
        return widths;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&m_handles->face->glyph->outline, &box);
    if (box.xMax <= box.xMin) { // nothing to draw: all advance
        widths.abcC = advance;
        return widths;
    }
    // Rounds outwards so that the box holds all the ink. Edges at -10 and 500 in 26.6 units give
    // -1 and 8; with an advance of 8 that makes A = -1, B = 9 and C = 0.
    const int left = static_cast<int>(std::floor(box.xMin / 64.0));
    const int right = static_cast<int>(std::ceil(box.xMax / 64.0));
    widths.abcA = left;
    widths.abcB = static_cast<UINT>(right - left);
    widths.abcC = advance - right;
    return widths;
}

// Shapes with this face alone and leaves characters it lacks as glyph 0 for Shape to replace. Here
// x and y are only offsets from each glyph's own pen position.
std::vector<CShapedGlyph> CFontFace::ShapeRun(std::u16string_view text, bool kerning)
{
    std::vector<CShapedGlyph> glyphs;
    if (text.empty())
        return glyphs;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
        static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    // GDI draws Latin text without ligatures and, unless asked, kerning.
    hb_feature_t features[3];
    hb_feature_from_string("-liga", -1, &features[0]);
    hb_feature_from_string("-clig", -1, &features[1]);
    hb_feature_from_string(kerning ? "+kern" : "-kern", -1, &features[2]);
    hb_shape(m_handles->font, buffer, features, 3);
    // HarfBuzz returns right-to-left text in visual order, with falling clusters. Turned round,
    // the clusters rise, which Shape needs to find where a gap in the text ends.
    if (HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer)))
        hb_buffer_reverse(buffer);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
        CShapedGlyph g;
        g.glyph = info[i].codepoint;
        g.cluster = info[i].cluster;
        // Whole-pixel advances, so runs and single characters agree; marks
        // HarfBuzz gives no advance keep none.
        g.advance = g.glyph == 0 || position[i].x_advance == 0 ? 0 : Advance(g.glyph);
        g.x = static_cast<int>(Round26(position[i].x_offset));
        // HarfBuzz counts y upwards, so the sign is turned.
        g.y = -static_cast<int>(Round26(position[i].y_offset));
        glyphs.push_back(g);
    }
    hb_buffer_destroy(buffer);
    return glyphs;
}

namespace {

// The code point at `at` and how many units it takes.
char32_t CodePointAt(std::u16string_view text, size_t at, size_t& units)
{
    const char16_t c = text[at];
    // A high surrogate followed by a low one makes one character: D83D DE00 gives 0x10000 + 0xF400
    // + 0x200 = 0x1F600. An unpaired surrogate is returned as it stands, as one unit.
    if (c >= 0xD800 && c < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000) {
        units = 2;
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(text[at + 1]) - 0xDC00);
    }
    units = 1;
    return c;
}

} // namespace

// Returns a place in m_fallbacks counted from 1, with 0 for no face, and opens the face on first
// need.
UINT CFontFace::FallbackFor(char32_t character)
{
    if (const auto it = m_fallbackOf.find(character); it != m_fallbackOf.end())
        return it->second;
    UINT number = 0;
    const bool bold = m_logFont.lfWeight >= FW_SEMIBOLD;
    if (const std::optional<CFaceChoice> choice = FontCatalog::FallbackFor(character, bold, m_logFont.lfItalic != 0)) {
        // A face already opened from the same file and index is used again, so characters it
        // shares get the same number and can be shaped as one piece.
        for (size_t i = 0; i < m_fallbacks.size() && number == 0; ++i)
            if (m_fallbacks[i]->m_choice.file == choice->file && m_fallbacks[i]->m_choice.index == choice->index)
                number = static_cast<UINT>(i + 1);
        if (number == 0) {
            // The same em as this face, so the fallback's characters sit in
            // the line as the font's own would.
            LOGFONTW font = m_logFont;
            // A negative height asks for the em directly: a cell of 16 whose em came to 13.65 asks
            // the fallback for -14. The width is cleared so that the fallback is not stretched.
            font.lfHeight = -std::max(1L, std::lround(m_em));
            font.lfWidth = 0;
            std::shared_ptr<CFontFace> face(new CFontFace());
            if (face->Open(font, *choice) && face->GlyphOf(character) != 0) {
                m_fallbacks.push_back(std::move(face));
                number = static_cast<UINT>(m_fallbacks.size());
            }
        }
    }
    // A miss is stored as 0, so the catalog is not asked about that character again.
    m_fallbackOf.emplace(character, number);
    return number;
}

// The face stays owned by m_fallbacks, so the pointer is good only as long as this object.
CFontFace* CFontFace::Fallback(UINT number) const
{
    return number >= 1 && number <= m_fallbacks.size() ? m_fallbacks[number - 1].get() : nullptr;
}

// Shapes the whole text with this face, shapes each stretch of missing glyphs again from the text
// with fallback faces, and adds up the positions last, once the final glyphs are known.
std::vector<CShapedGlyph> CFontFace::Shape(std::u16string_view text, bool kerning)
{
    std::vector<CShapedGlyph> own = ShapeRun(text, kerning);
    std::vector<CShapedGlyph> glyphs;
    glyphs.reserve(own.size());
    for (size_t i = 0; i < own.size();) {
        if (own[i].glyph != 0) {
            glyphs.push_back(own[i++]);
            continue;
        }
        // A run of characters this face lacks: each piece of it that one
        // fallback face covers is shaped with that face.
        size_t end = i;
        while (end < own.size() && own[end].glyph == 0)
            ++end;
        const size_t from = own[i].cluster;
        // The gap ends where the next glyph's cluster starts, or at the end of the text.
        const size_t to = end < own.size() ? own[end].cluster : text.size();
        // An empty or reversed range gives no text to shape again, so the missing glyphs are kept
        // as they are.
        if (to <= from || to > text.size()) {
            glyphs.insert(glyphs.end(), own.begin() + static_cast<std::ptrdiff_t>(i), own.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        size_t at = from;
        while (at < to) {
            size_t units = 1;
            const UINT number = FallbackFor(CodePointAt(text, at, units));
            size_t pieceEnd = at + units;
            // The piece grows while the characters resolve to the same number, stepping over
            // surrogate pairs whole. Shaping it in one go lets its characters combine and kern.
            while (pieceEnd < to) {
                size_t next = 1;
                if (FallbackFor(CodePointAt(text, pieceEnd, next)) != number)
                    break;
                pieceEnd += next;
            }
            // With no fallback the piece goes back to this face and comes out as glyph 0 without
            // advance.
            CFontFace* face = number != 0 ? Fallback(number) : this;
            for (CShapedGlyph g : face->ShapeRun(text.substr(at, pieceEnd - at), kerning)) {
                // Clusters count from the start of the piece; adding `at` makes them positions in
                // the full text again.
                g.cluster += static_cast<UINT>(at);
                g.face = number;
                glyphs.push_back(g);
            }
            at = pieceEnd;
        }
        i = end;
    }
    int pen = 0;
    for (CShapedGlyph& g : glyphs) {
        // The offset becomes a position from the start of the run: advances of 8, 5 and 7 put
        // glyphs without offsets at 0, 8 and 13.
        g.x += pen;
        pen += g.advance;
    }
    return glyphs;
}

// Falls back as Shape does; a character no face has gets empty widths.
ABC CFontFace::CharWidths(char32_t character)
{
    const UINT glyph = GlyphOf(character);
    if (glyph != 0)
        return Widths(glyph);
    CFontFace* face = Fallback(FallbackFor(character));
    return face != nullptr ? face->Widths(face->GlyphOf(character)) : ABC {};
}

bool CFontFace::Render(const CShapedGlyph& glyph, bool antialiased, CGlyphCoverage& out)
{
    // A glyph index means something only in the face that shaped it, so the number stored by Shape
    // picks that face.
    CFontFace* face = glyph.face == 0 ? this : Fallback(glyph.face);
    if (face == nullptr) {
        out = CGlyphCoverage();
        return false;
    }
    return face->Render(glyph.glyph, antialiased, out);
}

bool CFontFace::Render(UINT glyph, bool antialiased, CGlyphCoverage& out)
{
    // Cleared first, so that a failure leaves no coverage from an earlier glyph.
    out = CGlyphCoverage();
    if (glyph == 0 || !LoadOutline(glyph))
        return false;
    FT_GlyphSlot slot = m_handles->face->glyph;
    if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = static_cast<int>(bitmap.width);
    out.rows = static_cast<int>(bitmap.rows);
    out.alpha.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.rows), 0);
    for (int y = 0; y < out.rows; ++y) {
        // The pitch, not the width, leads to the next row, since FreeType may pad its rows.
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < out.width; ++x) {
            // Monochrome rows pack eight pixels a byte, the leftmost in the highest bit: pixel 10
            // is bit 5 of byte 1. Both modes end up as one byte a pixel, 0 or 255 here.
            const BYTE value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0)
                                                                         : row[x];
            out.alpha[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] = value;
        }
    }
    return true;
}
