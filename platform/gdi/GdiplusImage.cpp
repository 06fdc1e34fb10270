/*
 * Gives a picture its pixels, from a buffer of its own or from the caller's block, and reaches
 * both through the same row address rule. Both routes end in Wrap, which sets the status to Ok; a
 * constructor that gives up earlier just leaves the initial InvalidParameter. Files go through a
 * temporary CImage whose pixels are converted and copied, so it can be dropped afterwards.
 */
#include "platform/gdi/GdiplusImage.h"

#include "platform/gdi/CImage.h"

#include <cstdlib>

namespace Gdiplus {

namespace {

// Pictures stay below 2 GiB, as DIB sections do.
bool IsPictureSize(INT width, INT height)
{
    // Widened before multiplying, so the product cannot wrap: 30000 by 30000 needs 3.6 billion
    // bytes and is refused. The limit also keeps width * 4 within the INT stride.
    return width > 0 && height > 0
        && static_cast<ULONGLONG>(width) * static_cast<ULONGLONG>(height) * 4 < 0x80000000ULL;
}

} // namespace

ARGB* Image::Row(UINT y)
{
    // With a negative stride m_scan0 is still the top row, and later rows lie at lower addresses:
    // at stride -400, row 2 starts 800 bytes before it.
    return reinterpret_cast<ARGB*>(m_scan0 + static_cast<LONGLONG>(m_stride) * y);
}

const ARGB* Image::Row(UINT y) const
{
    return reinterpret_cast<const ARGB*>(m_scan0 + static_cast<LONGLONG>(m_stride) * y);
}

void Image::Allocate(UINT width, UINT height)
{
    // The buffer must be sized first, because assign may move it and Wrap stores its address.
    m_own.assign(static_cast<size_t>(width) * height, 0);
    Wrap(width, height, static_cast<INT>(width * 4), reinterpret_cast<BYTE*>(m_own.data()));
}

void Image::Wrap(UINT width, UINT height, INT stride, BYTE* scan0)
{
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_scan0 = scan0;
    m_status = Ok;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format)
{
    if (format == PixelFormat32bppARGB && IsPictureSize(width, height))
        Allocate(static_cast<UINT>(width), static_cast<UINT>(height));
}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
{
    if (format != PixelFormat32bppARGB || !IsPictureSize(width, height))
        return;
    // The stride is ignored in this case, as the bitmap's own rows are packed.
    if (scan0 == nullptr) {
        Allocate(static_cast<UINT>(width), static_cast<UINT>(height));
        return;
    }
    // Rows are whole 32-bit pixels apart and never overlap.
    if (stride % 4 != 0 || std::abs(static_cast<LONGLONG>(stride)) < static_cast<LONGLONG>(width) * 4)
        return;
    Wrap(static_cast<UINT>(width), static_cast<UINT>(height), stride, scan0);
}

Bitmap::Bitmap(const WCHAR* fileName, BOOL)
{
    CImage picture;
    if (fileName != nullptr && SUCCEEDED(picture.Load(fileName)))
        CopyFrom(picture);
}

Bitmap::Bitmap(const CImage& picture)
{
    CopyFrom(picture);
}

void Bitmap::CopyFrom(const CImage& picture)
{
    const int bits = picture.GetBPP();
    if (picture.IsNull() || (bits != 24 && bits != 32) || !IsPictureSize(picture.GetWidth(), picture.GetHeight()))
        return;
    const auto width = static_cast<UINT>(picture.GetWidth());
    const auto height = static_cast<UINT>(picture.GetHeight());
    Allocate(width, height);
    const auto* top = static_cast<const BYTE*>(picture.GetBits());
    // Without an alpha channel the fourth byte of a 32-bit pixel carries no opacity, so 255 takes
    // its place below.
    const bool alpha = bits == 32 && picture.HasAlphaChannel();
    for (UINT y = 0; y < height; ++y) {
        // The pitch is negative for a bottom-up picture, hence the signed multiplication from the
        // top row.
        const BYTE* in = top + static_cast<LONGLONG>(picture.GetPitch()) * y;
        ARGB* out = Row(y);
        for (UINT x = 0; x < width; ++x, in += bits / 8)
            out[x] = Color::MakeARGB(alpha ? in[3] : 255, in[2], in[1], in[0]);
    }
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const
{
    if (m_status != Ok)
        return m_status;
    // The sign tests come before the casts, so the unsigned comparisons see the real coordinates.
    if (color == nullptr || x < 0 || y < 0 || static_cast<UINT>(x) >= GetWidth() || static_cast<UINT>(y) >= GetHeight())
        return InvalidParameter;
    color->SetValue(Row(static_cast<UINT>(y))[x]);
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color)
{
    if (m_status != Ok)
        return m_status;
    if (x < 0 || y < 0 || static_cast<UINT>(x) >= GetWidth() || static_cast<UINT>(y) >= GetHeight())
        return InvalidParameter;
    Row(static_cast<UINT>(y))[x] = color.GetValue();
    return Ok;
}

} // namespace Gdiplus
