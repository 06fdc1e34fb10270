#include "platform/gdi/Text.h"

#include "platform/base/WinError.h"
#include "platform/gdi/FontFace.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UINT kDrawFlags = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;

// A line as drawn: its characters and those that carry the prefix
// underline.
struct CTextLine {
    std::u16string text;
    std::vector<bool> underlined;
};

std::vector<CTextLine> SplitLines(std::u16string_view text, UINT format)
{
    std::vector<CTextLine> lines(1);
    const bool prefixes = (format & DT_NOPREFIX) == 0;
    bool underlineNext = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if ((format & DT_SINGLELINE) == 0 && (c == u'\r' || c == u'\n')) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.emplace_back();
            underlineNext = false;
            continue;
        }
        if (prefixes && c == u'&' && !underlineNext) {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                ++i; // "&&" is one ampersand, drawn plainly
            } else {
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

// The part of a 24- or 32-bit bitmap drawing may touch.
class CTextTarget {
public:
    CTextTarget(CDibSection& dib, const RECT& clip)
        : m_dib(dib)
        , m_width(dib.header.biWidth)
        , m_height(std::abs(dib.header.biHeight))
        , m_bytes(dib.header.biBitCount / 8)
        , m_pitch(DibRowPitch(dib.header.biWidth, dib.header.biBitCount))
    {
        m_clip.left = std::max<LONG>(clip.left, 0);
        m_clip.top = std::max<LONG>(clip.top, 0);
        m_clip.right = std::min<LONG>(clip.right, m_width);
        m_clip.bottom = std::min<LONG>(clip.bottom, m_height);
    }

    // Moves the pixel toward the colour by coverage / 255.
    void Blend(LONG x, LONG y, COLORREF color, BYTE coverage)
    {
        if (coverage == 0 || x < m_clip.left || x >= m_clip.right || y < m_clip.top || y >= m_clip.bottom)
            return;
        BYTE* p = At(x, y);
        const BYTE target[3] { GetBValue(color), GetGValue(color), GetRValue(color) };
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<BYTE>(p[i] + ((target[i] - p[i]) * coverage + (target[i] >= p[i] ? 127 : -127)) / 255);
    }
    void Fill(const RECT& box, COLORREF color)
    {
        for (LONG y = box.top; y < box.bottom; ++y)
            for (LONG x = box.left; x < box.right; ++x)
                Blend(x, y, color, 255);
    }

private:
    BYTE* At(LONG x, LONG y)
    {
        const LONG stored = m_dib.header.biHeight < 0 ? y : m_height - 1 - y;
        return m_dib.bits.data() + static_cast<size_t>(stored) * m_pitch + static_cast<size_t>(x) * m_bytes;
    }

    CDibSection& m_dib;
    LONG m_width;
    LONG m_height;
    LONG m_bytes;
    DWORD m_pitch;
    RECT m_clip;
};

void DrawLine(CTextTarget& target, CFontFace& face, const CTextLine& line, const std::vector<CShapedGlyph>& glyphs,
    LONG x, LONG top, const CDeviceContext& context)
{
    const TEXTMETRICW& metrics = face.Metrics();
    const LONG baseline = top + metrics.tmAscent;
    const bool antialiased = face.LogFont().lfQuality != NONANTIALIASED_QUALITY;
    CGlyphCoverage coverage;
    for (const CShapedGlyph& glyph : glyphs) {
        if (!face.Render(glyph.glyph, antialiased, coverage))
            continue;
        const LONG left = x + glyph.x + coverage.left;
        const LONG row0 = baseline + glyph.y - coverage.top;
        for (int r = 0; r < coverage.rows; ++r)
            for (int c = 0; c < coverage.width; ++c)
                target.Blend(left + c, row0 + r, context.textColor,
                    coverage.alpha[static_cast<size_t>(r) * static_cast<size_t>(coverage.width) + static_cast<size_t>(c)]);
    }
    const LONG barTop = baseline + face.UnderlineOffset();
    const LONG barBottom = barTop + face.UnderlineThickness();
    auto bar = [&](LONG from, LONG to) { target.Fill(RECT { from, barTop, to, barBottom }, context.textColor); };
    int width = 0;
    for (const CShapedGlyph& glyph : glyphs)
        width += glyph.advance;
    if (face.LogFont().lfUnderline != 0) {
        bar(x, x + width);
        return;
    }
    for (const CShapedGlyph& glyph : glyphs)
        if (glyph.cluster < line.underlined.size() && line.underlined[glyph.cluster])
            bar(x + glyph.x, x + glyph.x + glyph.advance);
}

template <class T>
T ChangeState(HDC dc, T CDeviceContext::*field, T value, T failure, bool valid = true)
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

int SetMapMode(HDC dc, int mode) { return ChangeState(dc, &CDeviceContext::mapMode, mode, 0, mode == MM_TEXT); }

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
    const size_t length = count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
    const std::vector<CTextLine> lines = SplitLines(std::u16string_view(text, length), format);
    const LONG lineHeight = face->Metrics().tmHeight;
    const LONG height = lineHeight * static_cast<LONG>(lines.size());
    LONG top = rect->top;
    if ((format & DT_SINGLELINE) != 0 && (format & DT_VCENTER) != 0)
        top = rect->top + (rect->bottom - rect->top - height) / 2;
    else if ((format & DT_SINGLELINE) != 0 && (format & DT_BOTTOM) != 0)
        top = rect->bottom - height;
    const int result = (format & DT_SINGLELINE) != 0 && (format & (DT_VCENTER | DT_BOTTOM)) != 0
        ? static_cast<int>(top + height - rect->top)
        : static_cast<int>(height);

    CDibSection* bitmap = context->selected != nullptr ? objects.FindBitmap(context->selected) : nullptr;
    if (bitmap == nullptr)
        return result; // a context without a surface measures and shows nothing
    const RECT clip = (format & DT_NOCLIP) != 0 ? RECT { 0, 0, bitmap->header.biWidth, std::abs(bitmap->header.biHeight) }
                                                : *rect;
    CTextTarget target(*bitmap, clip);
    for (const CTextLine& line : lines) {
        const std::vector<CShapedGlyph> glyphs = face->Shape(line.text, false);
        LONG width = 0;
        for (const CShapedGlyph& glyph : glyphs)
            width += glyph.advance;
        LONG x = rect->left;
        if ((format & DT_CENTER) != 0)
            x = rect->left + (rect->right - rect->left - width) / 2;
        else if ((format & DT_RIGHT) != 0)
            x = rect->right - width;
        if (context->backMode == OPAQUE)
            target.Fill(RECT { x, top, x + width, top + lineHeight }, context->backColor);
        DrawLine(target, *face, line, glyphs, x, top, *context);
        top += lineHeight;
    }
    return result;
}
