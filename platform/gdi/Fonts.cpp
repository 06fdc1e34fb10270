/*
 * Answers font calls by turning a font record, or the font selected into a context, into a
 * CFontFace and reading shapes, widths and metrics from it. Each public call takes the object
 * table's lock before it touches objects or faces and keeps it until it returns, so enumeration
 * callbacks run with it held. Calls on a context go through SelectedFace, which sets the last
 * error and gives null on failure. The enumerations go through ListEntry, which opens a face for
 * each entry and hands it to the callback, whose answer of 0 ends the listing.
 */
#include "platform/gdi/Fonts.h"

#include "platform/base/WinError.h"
#include "platform/gdi/FontCatalog.h"
#include "platform/gdi/FontFace.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Text.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Cuts the name to the field's size less one, so there is room for the terminator: a 32-unit field
// takes at most 31 units, and "Regular" puts its terminator at index 7.
template <size_t N>
void CopyName(WCHAR (&field)[N], std::u16string_view name)
{
    const size_t length = std::min(name.size(), N - 1);
    std::copy_n(name.data(), length, field);
    field[length] = u'\0';
}

// The face a context draws with, or null (with the last error) when the
// context is unknown or has no face.
std::shared_ptr<CFontFace> SelectedFace(CGdiObjects& objects, HDC dc)
{
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // This may open a face on the spot, for a context that has neither a face nor a font yet. The
    // shared pointer keeps the face alive for the caller's whole call.
    std::shared_ptr<CFontFace> face = objects.FaceOf(*context);
    if (face == nullptr)
        SetLastError(ERROR_INVALID_PARAMETER);
    return face;
}

// One entry of an enumeration: the face under the name it is listed by.
int ListEntry(std::u16string_view name, BYTE charset, DWORD type, FONTENUMPROCW callback, LPARAM data)
{
    ENUMLOGFONTEXW entry;
    LOGFONTW& font = entry.elfLogFont;
    // Negative, so 16 is the em height; it must agree with the ntmSizeEM given below. Once the
    // face is open, the record's height becomes the cell height from its metrics.
    font.lfHeight = -16;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = charset;
    font.lfOutPrecision = type == TRUETYPE_FONTTYPE ? OUT_TT_PRECIS : OUT_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    CopyName(font.lfFaceName, name);
    CopyName(entry.elfFullName, name);
    CopyName(entry.elfStyle, u"Regular");
    CopyName(entry.elfScript, FontCatalog::ScriptName(charset));
    NEWTEXTMETRICEXW metrics;
    if (const std::shared_ptr<CFontFace> face = CFontFace::Create(font)) {
        // Only the TEXTMETRICW part is assigned; the NEWTEXTMETRICW fields keep their defaults,
        // apart from the em size. If no face opens, the entry is still listed, with default
        // metrics and the height left at -16.
        static_cast<TEXTMETRICW&>(metrics.ntmTm) = face->Metrics();
        font.lfHeight = face->Metrics().tmHeight;
        font.lfPitchAndFamily = face->Metrics().tmPitchAndFamily & TMPF_FIXED_PITCH ? VARIABLE_PITCH : FIXED_PITCH;
    }
    metrics.ntmTm.ntmSizeEM = 16;
    // The font record is the first member of the entry and the metrics the first of theirs, which
    // lets the callback reach the larger structures through these two pointers.
    return callback(&font, &metrics.ntmTm, type, data);
}

// Lists one face by the name it was asked for; false when the callback
// stopped the enumeration.
bool ListFace(std::u16string_view name, BYTE onlyCharset, FONTENUMPROCW callback, LPARAM data, int& answer)
{
    const std::optional<CFaceChoice> family = FontCatalog::FindFamily(name);
    // An unknown name does not stop the enumeration: `answer` stays as the caller set it and the
    // next family is tried.
    if (!family)
        return true;
    for (const BYTE charset : family->charsets) {
        // DEFAULT_CHARSET lets every character set through; another value lists the family once if
        // it covers that set and not at all otherwise.
        if (onlyCharset != DEFAULT_CHARSET && charset != onlyCharset)
            continue;
        answer = ListEntry(name, charset, TRUETYPE_FONTTYPE, callback, data);
        if (answer == 0)
            return false;
    }
    return true;
}

} // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    auto object = std::make_unique<CFontObject>();
    object->logFont = *font;
    // Forces an end to a name that fills the whole array, so later readers stop inside it.
    object->logFont.lfFaceName[LF_FACESIZE - 1] = u'\0';
    return objects.AddFont(std::move(object));
}

int EnumFontFamiliesExW(HDC dc, const LOGFONTW* font, FONTENUMPROCW callback, LPARAM data, DWORD)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (font == nullptr || callback == nullptr || (dc != nullptr && objects.FindContext(dc) == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The search is bounded by the array, so a caller's name without a terminator is taken as
    // LF_FACESIZE units and not read past.
    const WCHAR* end = std::find(font->lfFaceName, font->lfFaceName + LF_FACESIZE, u'\0');
    const std::u16string_view name(font->lfFaceName, static_cast<size_t>(end - font->lfFaceName));
    int answer = 1;
    if (!name.empty()) {
        // The result is not needed for a single family, as `answer` already holds the callback's
        // last value, or the initial 1 if nothing was listed.
        ListFace(name, font->lfCharSet, callback, data, answer);
        return answer;
    }
    for (const std::u16string& family : FontCatalog::Families())
        if (!ListFace(family, font->lfCharSet, callback, data, answer))
            break;
    return answer;
}

int EnumFontsW(HDC dc, LPCWSTR face, FONTENUMPROCW callback, LPARAM data)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (callback == nullptr || (dc != nullptr && objects.FindContext(dc) == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (face != nullptr && face[0] != u'\0') {
        const std::u16string_view name(face, std::char_traits<char16_t>::length(face));
        const std::optional<CFaceChoice> family = FontCatalog::FindFamily(name);
        if (!family)
            return 1;
        // The empty check must come first, since front() on an empty list is undefined.
        const BYTE charset = family->charsets.empty() ? ANSI_CHARSET : family->charsets.front();
        return ListEntry(name, charset, TRUETYPE_FONTTYPE, callback, data);
    }
    int answer = 1;
    for (const FontCatalog::CListedFace& listed : FontCatalog::ListedFaces()) {
        const BYTE charset = listed.charsets.empty() ? ANSI_CHARSET : listed.charsets.front();
        answer = ListEntry(listed.name, charset, listed.scalable ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE, callback, data);
        if (answer == 0)
            break;
    }
    return answer;
}

DWORD GetFontLanguageInfo(HDC dc)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const std::shared_ptr<CFontFace> face = SelectedFace(objects, dc);
    if (face == nullptr)
        return GCP_ERROR;
    // The character set's flags are added to the kerning flag: a Hebrew face with kerning gives
    // 0x0008 | 0x0002 | 0x0100 = 0x010A.
    DWORD flags = face->HasKerning() ? GCP_USEKERNING : 0;
    switch (face->CharSet()) {
    case SHIFTJIS_CHARSET:
    case HANGUL_CHARSET:
    case GB2312_CHARSET:
    case CHINESEBIG5_CHARSET:
        flags |= GCP_DBCS;
        break;
    case HEBREW_CHARSET:
        flags |= GCP_REORDER | GCP_DIACRITIC;
        break;
    case ARABIC_CHARSET:
        flags |= GCP_REORDER | GCP_DIACRITIC | GCP_GLYPHSHAPE | GCP_LIGATE | GCP_KASHIDA;
        break;
    case THAI_CHARSET:
    case VIETNAMESE_CHARSET:
        flags |= GCP_DIACRITIC;
        break;
    default:
        break;
    }
    return flags;
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (text == nullptr || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::shared_ptr<CFontFace> face = SelectedFace(objects, dc);
    if (face == nullptr)
        return 0;
    const size_t length = static_cast<size_t>(count);
    const std::vector<CShapedGlyph> glyphs = face->Shape(std::u16string_view(text, length), (flags & GCP_USEKERNING) != 0);
    std::vector<int> distances(length, 0);
    // Sums the advances per cluster, so units inside a cluster stay 0: clusters 0, 0, 2 with
    // advances 6, 2, 5 give distances 8, 0, 5. The clamp keeps the index inside the vector, and
    // the check for a positive count keeps length - 1 from wrapping.
    for (const CShapedGlyph& glyph : glyphs)
        distances[std::min<size_t>(glyph.cluster, length - 1)] += glyph.advance;

    int width = 0;
    int fit = 0;
    // A negative extent means no limit, even with the flag set.
    const bool limited = (flags & GCP_MAXEXTENT) != 0 && maxExtent >= 0;
    for (size_t i = 0; i < length; ++i) {
        // Stops before the first unit that would pass the limit: distances 8, 0, 5 with an extent
        // of 10 give a fit of 2 and a width of 8.
        if (limited && width + distances[i] > maxExtent)
            break;
        width += distances[i];
        ++fit;
    }
    if (results != nullptr) {
        int caret = 0;
        // Fills all `count` entries of each array given, including units beyond the fit, so the
        // arrays need that much room whatever the extent.
        for (size_t i = 0; i < length; ++i) {
            if (results->lpOutString != nullptr)
                results->lpOutString[i] = text[i];
            if (results->lpOrder != nullptr)
                results->lpOrder[i] = static_cast<UINT>(i);
            if (results->lpDx != nullptr)
                results->lpDx[i] = distances[i];
            // Written before the unit's own distance is added, so it is the unit's left edge:
            // distances 8, 0, 5 give carets 0, 8, 8.
            if (results->lpCaretPos != nullptr)
                results->lpCaretPos[i] = caret;
            if (results->lpClass != nullptr)
                results->lpClass[i] = static_cast<char>(GCPCLASS_LATIN);
            caret += distances[i];
        }
        if (results->lpGlyphs != nullptr) {
            // nGlyphs is the array's capacity on entry and the number written on return. Without
            // an array it returns the full number of shaped glyphs, which a caller can use to size
            // one.
            const size_t room = std::min<size_t>(results->nGlyphs, glyphs.size());
            for (size_t i = 0; i < room; ++i)
                results->lpGlyphs[i] = static_cast<WCHAR>(glyphs[i].glyph);
            results->nGlyphs = static_cast<UINT>(room);
        } else {
            results->nGlyphs = static_cast<UINT>(glyphs.size());
        }
        results->nMaxFit = fit;
    }
    const auto height = static_cast<DWORD>(face->Metrics().tmHeight);
    // The width covers only the units that fit. A width of 8 and a cell height of 16 give
    // 0x00100008.
    return (static_cast<DWORD>(width) & 0xFFFF) | (height << 16);
}

DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, LPWORD indices, DWORD flags)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (text == nullptr || indices == nullptr || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    const std::shared_ptr<CFontFace> face = SelectedFace(objects, dc);
    if (face == nullptr)
        return GDI_ERROR;
    for (int i = 0; i < count; ++i) {
        // Looks up each UTF-16 unit alone, so indices[i] always belongs to text[i], and the two
        // halves of a surrogate pair are two separate lookups.
        const UINT glyph = face->GlyphOf(text[i]);
        indices[i] = glyph != 0 ? static_cast<WORD>(glyph) : (flags & GGI_MARK_NONEXISTING_GLYPHS) != 0 ? 0xFFFF : 0;
    }
    return static_cast<DWORD>(count);
}

BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* widths)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    // The upper bound also guarantees that the loop below ends: with the largest UINT as `last`,
    // `c <= last` would hold for every c. `widths` needs last - first + 1 entries.
    if (widths == nullptr || first > last || last > 0x10FFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<CFontFace> face = SelectedFace(objects, dc);
    if (face == nullptr)
        return FALSE;
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = face->CharWidths(c);
    return TRUE;
}
