/*
 * Lays out, measures and draws text in a device context, and keeps the context's text colours,
 * background mode and alignment. DrawTextW turns a string into lines in steps: it splits at line
 * breaks and takes out prefixes, expands tabs, wraps words, then shortens with an ellipsis. Each
 * line is shaped into glyphs by the font face and blended onto a raster by DrawLine, which
 * ExtTextOutW shares for its single line. Layout works in device coordinates, so rectangles and
 * points are converted on the way in. Calls that use a context hold the CGdiObjects lock
 * throughout.
 */
#include "platform/gdi/Text.h"

#include "platform/base/WinError.h"
#include "platform/gdi/FontFace.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Raster.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// DrawTextW refuses a format with a bit outside this set, so a flag newly handled in the layout
// must be added here too.
constexpr UINT kDrawFlags = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX
    | DT_WORDBREAK | DT_EXPANDTABS | DT_CALCRECT | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_HIDEPREFIX;

// A line as drawn: its characters and those that carry the prefix
// underline.
struct CTextLine {
    std::u16string text;
    // One entry for each char16_t of `text`. Every step that edits the text edits this as well,
    // because glyph clusters are used to index it.
    std::vector<bool> underlined;
};

std::vector<CTextLine> SplitLines(std::u16string_view text, UINT format)
{
    // Starts with one line, so empty text still gives an empty line, and a break at the very end
    // adds another.
    std::vector<CTextLine> lines(1);
    const bool prefixes = (format & DT_NOPREFIX) == 0;
    bool underlineNext = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if ((format & DT_SINGLELINE) == 0 && (c == u'\r' || c == u'\n')) {
            // "\r\n" is one break, so its second half is skipped; "a\r\nb" gives two lines, not
            // three.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.emplace_back();
            // A prefix right before a break marks nothing and must not carry over to the first
            // character of the next line.
            underlineNext = false;
            continue;
        }
        if (prefixes && c == u'&' && !underlineNext) {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                ++i; // "&&" is one ampersand, drawn plainly
            } else {
                // The ampersand itself is not stored: "&File" becomes "File" with the F marked.
                // One at the end of the text simply disappears.
                underlineNext = true;
                continue;
            }
        }
        lines.back().text.push_back(c);
        lines.back().underlined.push_back(underlineNext);
        underlineNext = false;
    }
    return lines;
}

LONG WidthOf(const std::vector<CShapedGlyph>& glyphs)
{
    LONG width = 0;
    for (const CShapedGlyph& glyph : glyphs)
        width += glyph.advance;
    return width;
}

// Draws a shaped line with its top-left at (x, top), device coordinates.
void DrawLine(CRaster& target, CFontFace& face, const CTextLine& line, const std::vector<CShapedGlyph>& glyphs,
    LONG x, LONG top, COLORREF color, bool showPrefixes)
{
    const TEXTMETRICW& metrics = face.Metrics();
    const LONG baseline = top + metrics.tmAscent;
    const bool antialiased = face.LogFont().lfQuality != NONANTIALIASED_QUALITY;
    CGlyphCoverage coverage;
    for (const CShapedGlyph& glyph : glyphs) {
        // Skipping a glyph that gives no image does not shift the others, as each one carries its
        // own position in the line.
        if (!face.Render(glyph, antialiased, coverage))
            continue;
        const LONG left = x + glyph.x + coverage.left;
        // coverage.top counts upwards from the baseline while device rows grow downwards, hence
        // the subtraction.
        const LONG row0 = baseline + glyph.y - coverage.top;
        for (int r = 0; r < coverage.rows; ++r)
            for (int c = 0; c < coverage.width; ++c)
                target.Blend(left + c, row0 + r, color,
                    coverage.alpha[static_cast<size_t>(r) * static_cast<size_t>(coverage.width) + static_cast<size_t>(c)]);
    }
    const LONG barTop = baseline + face.UnderlineOffset();
    const LONG barBottom = barTop + face.UnderlineThickness();
    auto bar = [&](LONG from, LONG to) { target.Fill(RECT { from, barTop, to, barBottom }, color); };
    if (face.LogFont().lfUnderline != 0) {
        // An underlined font gets one bar under the whole line, which already covers the prefix
        // marks.
        bar(x, x + WidthOf(glyphs));
        return;
    }
    if (!showPrefixes)
        return;
    // A glyph's cluster is the index of the character it came from, which is how the mark set in
    // SplitLines finds its glyph.
    for (const CShapedGlyph& glyph : glyphs)
        if (glyph.cluster < line.underlined.size() && line.underlined[glyph.cluster])
            bar(x + glyph.x, x + glyph.x + glyph.advance);
}

// Takes the half-open range from `from` up to `to`, cutting text and marks alike so that they stay
// the same length.
CTextLine Part(const CTextLine& line, size_t from, size_t to)
{
    CTextLine part;
    part.text = line.text.substr(from, to - from);
    part.underlined.assign(line.underlined.begin() + static_cast<std::ptrdiff_t>(from),
        line.underlined.begin() + static_cast<std::ptrdiff_t>(to));
    return part;
}

// Shapes the whole string each time, so the width is that of the glyphs as they will be drawn, not
// a sum over separate characters.
LONG Measure(CFontFace& face, const std::u16string& text) { return WidthOf(face.Shape(text, false)); }

// Breaks a line after its spaces so that each piece fits `width`; a word
// wider than the width stays whole on a line of its own. The spaces at a
// break are dropped.
void BreakWords(CFontFace& face, const CTextLine& line, LONG width, std::vector<CTextLine>& out)
{
    // With characters 10 wide and a width of 50, "aa bb cc" first takes "aa", then "aa bb" at
    // exactly 50. Adding "cc" would make 80, so "aa bb" is put out and the next piece starts at
    // "cc", past the space.
    size_t start = 0;
    while (start < line.text.size()) {
        size_t end = start;     // past the last word that fits
        size_t scan = start;
        while (scan < line.text.size()) {
            size_t wordEnd = scan;
            while (wordEnd < line.text.size() && line.text[wordEnd] == u' ')
                ++wordEnd;
            while (wordEnd < line.text.size() && line.text[wordEnd] != u' ')
                ++wordEnd;
            // The first word of a piece is taken without this test. Otherwise a word that is too
            // wide would leave `end` at `start` and the outer loop would never advance.
            if (end != start && Measure(face, line.text.substr(start, wordEnd - start)) > width)
                break;
            end = wordEnd;
            scan = wordEnd;
            // Stops after a first word that is too wide, so nothing more is joined to it.
            if (Measure(face, line.text.substr(start, end - start)) > width)
                break;
        }
        out.push_back(Part(line, start, end));
        start = end;
        while (start < line.text.size() && line.text[start] == u' ')
            ++start;
    }
    // The loop above puts out nothing for an empty line, yet a blank paragraph must still take up
    // its height.
    if (line.text.empty())
        out.push_back(line);
}

// Cuts characters off the end until the rest and "..." fit `width`.
void EndEllipsis(CFontFace& face, CTextLine& line, LONG width)
{
    if (Measure(face, line.text) <= width)
        return;
    const std::u16string dots = u"...";
    // With characters 10 wide and a width of 50, "abcdef" shrinks to "ab...". If even one
    // character does not fit beside the dots, the dots stand alone, whatever their width.
    while (!line.text.empty() && Measure(face, line.text + dots) > width) {
        line.text.pop_back();
        line.underlined.pop_back();
    }
    line.text += dots;
    // Adds unmarked entries for the dots, bringing both members back to one length.
    line.underlined.resize(line.text.size(), false);
}

void ExpandTabs(CFontFace& face, CTextLine& line)
{
    // Tab stops lie eight average characters apart. The lower bound of 1 keeps the division below
    // from dividing by zero.
    const LONG stop = std::max<LONG>(1, face.Metrics().tmAveCharWidth * 8);
    CTextLine out;
    for (size_t i = 0; i < line.text.size(); ++i) {
        if (line.text[i] != u'\t') {
            out.text.push_back(line.text[i]);
            out.underlined.push_back(line.underlined[i]);
            continue;
        }
        const LONG at = Measure(face, out.text);
        // The next stop strictly after the present position: with stops 48 apart, 60 goes to 96,
        // and so does 48, so a tab has a width even when it begins on a stop.
        const LONG next = (at / stop + 1) * stop;
        // At least 1, or a font whose space has no width would keep the loop below running
        // forever.
        const LONG space = std::max<LONG>(1, Measure(face, u" "));
        for (LONG w = at; w < next; w += space) {
            out.text.push_back(u' ');
            out.underlined.push_back(false);
        }
    }
    line = std::move(out);
}

template <class T>
T ReadState(HDC dc, T CDcState::*field, T failure)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const CDeviceContext* context = objects.FindContext(dc);
    return context != nullptr ? context->*field : failure;
}

// Stores `value` in the chosen field and returns the old one. An unknown context and a value the
// caller found invalid both give `failure` and leave the field alone.
template <class T>
T ChangeState(HDC dc, T CDcState::*field, T value, T failure, bool valid = true)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || !valid)
        return failure;
    return std::exchange(context->*field, value);
}

} // namespace

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    // Clearing the top byte keeps a stored colour distinct from CLR_INVALID, which has all bits
    // set, so the old colour returned by a later call cannot be taken for a failure.
    return ChangeState(dc, &CDeviceContext::textColor, color & 0x00FFFFFF, CLR_INVALID);
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return ChangeState(dc, &CDeviceContext::backColor, color & 0x00FFFFFF, CLR_INVALID);
}

int SetBkMode(HDC dc, int mode)
{
    return ChangeState(dc, &CDeviceContext::backMode, mode, 0, mode == TRANSPARENT || mode == OPAQUE);
}


COLORREF GetTextColor(HDC dc) { return ReadState(dc, &CDcState::textColor, CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return ReadState(dc, &CDcState::backColor, CLR_INVALID); }
int GetBkMode(HDC dc) { return ReadState(dc, &CDcState::backMode, 0); }
UINT SetTextAlign(HDC dc, UINT align) { return ChangeState(dc, &CDcState::textAlign, align, GDI_ERROR); }
UINT GetTextAlign(HDC dc) { return ReadState(dc, &CDcState::textAlign, GDI_ERROR); }

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || text == nullptr || rect == nullptr || (format & ~kDrawFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::shared_ptr<CFontFace> face = objects.FaceOf(*context);
    if (face == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means the text ends at its terminating zero; otherwise exactly `count`
    // characters are read, zeros included.
    const size_t length = count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
    const RECT box = ToDevice(*context, *rect);
    const LONG boxWidth = box.right - box.left;
    std::vector<CTextLine> lines;
    for (CTextLine& paragraph : SplitLines(std::u16string_view(text, length), format)) {
        // Tabs become spaces before wrapping, since BreakWords measures widths and breaks at
        // spaces only.
        if (format & DT_EXPANDTABS)
            ExpandTabs(*face, paragraph);
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            BreakWords(*face, paragraph, boxWidth, lines);
        else
            lines.push_back(std::move(paragraph));
    }
    // Runs after wrapping and on every line, so a word too wide for the box is shortened as well.
    if (format & DT_END_ELLIPSIS)
        for (CTextLine& line : lines)
            EndEllipsis(*face, line, boxWidth);
    const LONG lineHeight = face->Metrics().tmHeight;
    const LONG height = lineHeight * static_cast<LONG>(lines.size());
    // Vertical placement applies to single-line text only; in all other cases the lines start at
    // the top of the box.
    const bool placed = (format & DT_SINGLELINE) != 0 && (format & (DT_VCENTER | DT_BOTTOM)) != 0;
    LONG top = box.top;
    if (placed && (format & DT_VCENTER) != 0)
        top = box.top + (box.bottom - box.top - height) / 2;
    else if (placed)
        top = box.bottom - height;
    const int result = placed ? static_cast<int>(top + height - box.top) : static_cast<int>(height);

    if (format & DT_CALCRECT) {
        LONG widest = 0;
        for (const CTextLine& line : lines)
            widest = std::max(widest, Measure(*face, line.text));
        // Text wrapped onto several lines keeps at least the width it was wrapped to, rather than
        // shrinking to its longest line.
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && lines.size() > 1)
            widest = std::max(widest, boxWidth);
        // Only the right and bottom edges are written back; the caller's left and top stay as they
        // were.
        const POINT end = ToLogical(*context, POINT { box.left + widest, box.top + height });
        rect->right = end.x;
        rect->bottom = end.y;
        return result;
    }
    CRaster target;
    // Opened after the measuring branch, so DT_CALCRECT also works on a context that has nothing
    // to draw on.
    if (!CRaster::Open(objects, *context, target))
        return result; // a context that draws nowhere measures and shows nothing
    if ((format & DT_NOCLIP) == 0)
        target.Restrict(box);
    const bool showPrefixes = (format & DT_HIDEPREFIX) == 0;
    for (const CTextLine& line : lines) {
        const std::vector<CShapedGlyph> glyphs = face->Shape(line.text, false);
        const LONG width = WidthOf(glyphs);
        LONG x = box.left;
        // A line wider than the box gets a negative offset and sticks out equally on both sides:
        // 70 in a box of 50 starts 10 to its left.
        if ((format & DT_CENTER) != 0)
            x = box.left + (boxWidth - width) / 2;
        else if ((format & DT_RIGHT) != 0)
            x = box.right - width;
        // Filled before the glyphs, which would otherwise be painted over, and only as wide as the
        // line, not the box.
        if (context->backMode == OPAQUE)
            target.Fill(RECT { x, top, x + width, top + lineHeight }, context->backColor);
        DrawLine(target, *face, line, glyphs, x, top, context->textColor, showPrefixes);
        top += lineHeight;
    }
    return result;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    // A negative count becomes 0, as converting it to unsigned would give an enormous length.
    return ExtTextOutW(dc, x, y, 0, nullptr, text, count < 0 ? 0 : static_cast<UINT>(count), nullptr);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<CFontFace> face = objects.FaceOf(*context);
    if (face == nullptr)
        return FALSE;
    CRaster target;
    if (!CRaster::Open(objects, *context, target))
        return TRUE;
    const RECT box = rect != nullptr ? ToDevice(*context, *rect) : RECT {};
    // Comes before the check for empty text, so a call with no characters can be used just to fill
    // a rectangle.
    if (rect != nullptr && (options & ETO_OPAQUE) != 0)
        target.Fill(box, context->backColor);
    if (count == 0)
        return TRUE;
    if (rect != nullptr && (options & ETO_CLIPPED) != 0)
        target.Restrict(box);
    CTextLine line;
    line.text.assign(text, count);
    line.underlined.assign(count, false);
    std::vector<CShapedGlyph> glyphs = face->Shape(line.text, false);
    if (dx != nullptr) {
        // The caller's advances: each glyph starts where its cluster does.
        std::vector<LONG> starts(count + 1, 0);
        // Running sums of the advances: {10, 12, 8} gives starts {0, 10, 22, 30}, the last being
        // the end of the text.
        for (UINT i = 0; i < count; ++i)
            starts[i + 1] = starts[i] + dx[i];
        for (CShapedGlyph& glyph : glyphs) {
            glyph.x = starts[std::min<UINT>(glyph.cluster, count)];
            // Limited to the last advance; `count` is at least 1 here because empty text has
            // already returned.
            glyph.advance = dx[std::min<UINT>(glyph.cluster, count - 1)];
        }
    }
    // With caller's advances the width is summed over characters, not glyphs. Where one glyph
    // stands for several characters it carries only the first one's advance, and a glyph sum would
    // come out short.
    const LONG width = dx != nullptr ? [&] {
        LONG sum = 0;
        for (UINT i = 0; i < count; ++i)
            sum += dx[i];
        return sum;
    }()
                                     : WidthOf(glyphs);
    const TEXTMETRICW& metrics = face->Metrics();
    const POINT at = ToDevice(*context, POINT { x, y });
    LONG left = at.x;
    // TA_CENTER contains the bit of TA_RIGHT, so it is tested first and against its full value; a
    // plain bit test would take right-aligned text for centred. TA_BASELINE and TA_BOTTOM below
    // are related in the same way.
    if ((context->textAlign & TA_CENTER) == TA_CENTER)
        left -= width / 2;
    else if (context->textAlign & TA_RIGHT)
        left -= width;
    LONG top = at.y;
    if ((context->textAlign & TA_BASELINE) == TA_BASELINE)
        top -= metrics.tmAscent;
    else if (context->textAlign & TA_BOTTOM)
        top -= metrics.tmHeight;
    if (context->backMode == OPAQUE && (options & ETO_OPAQUE) == 0)
        target.Fill(RECT { left, top, left + width, top + metrics.tmHeight }, context->backColor);
    // Ampersands are ordinary characters in this call and no marks were set, so prefix underlines
    // are off.
    DrawLine(target, *face, line, glyphs, left, top, context->textColor, false);
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<CFontFace> face = objects.FaceOf(*context);
    if (face == nullptr)
        return FALSE;
    // Empty text has no width but still reports the line height, and its pointer may be null.
    size->cx = count > 0 ? Measure(*face, std::u16string(text, static_cast<size_t>(count))) : 0;
    size->cy = face->Metrics().tmHeight;
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr || metrics == nullptr)
        return FALSE;
    const std::shared_ptr<CFontFace> face = objects.FaceOf(*context);
    if (face == nullptr)
        return FALSE;
    *metrics = face->Metrics();
    return TRUE;
}

int GetTextFaceW(HDC dc, int count, LPWSTR name)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    if (context == nullptr)
        return 0;
    const std::shared_ptr<CFontFace> face = objects.FaceOf(*context);
    if (face == nullptr)
        return 0;
    const std::u16string_view faceName(face->LogFont().lfFaceName);
    // Without a buffer the answer is the size needed, terminator included: 5 for "Sans". With a
    // buffer it is the number of characters copied, terminator not counted.
    if (name == nullptr)
        return static_cast<int>(faceName.size() + 1);
    // Keeps count - 1 from going negative, which would become a huge length in the conversion
    // below. A buffer of 3 receives "Sa" and the terminator, and the answer is 2.
    if (count <= 0)
        return 0;
    const size_t copied = std::min(faceName.size(), static_cast<size_t>(count - 1));
    std::copy_n(faceName.begin(), copied, name);
    name[copied] = 0;
    return static_cast<int>(copied);
}
