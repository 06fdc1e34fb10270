/*
 * Holds one picture in two forms, a bitmap and a top-down copy of its pixels, and carries it
 * between them. SaveSnapshot goes from the bitmap to the copy and RestoreFromSnapshot back again,
 * while SetSavedPixels and AdoptSavedPixels fill the copy from outside. The recorded source size
 * and stride describe the copy, and restoring builds the bitmap from them, so they have to change
 * together. The pixel passes work in place on the bitmap and do not touch the copy, so a snapshot
 * taken earlier does not show their effect.
 */
#include "discwright/menu/CMenuItemImage.h"

#include "makerlibs/vekstretch/VekStretch.h"

#include <algorithm>
#include <cstring>
#include <new>

// The dirty flag ends FALSE, although a new object starts with TRUE: a cleared image does not ask
// to be made again unless SetDirty follows.
void CMenuItemImage::Clear()
{
    Destroy();
    m_pSaved.reset();
    m_nSavedStride = 0;
    m_nSourceWidth = 0;
    m_nSourceHeight = 0;
    m_bDirty = FALSE;
}

// Moving onto itself has to stop before Clear, which would wipe the very picture to be kept.
// Clearing first also gives up this object's old bitmap before another handle is attached.
void CMenuItemImage::MoveFrom(CMenuItemImage* source)
{
    if (source == this)
        return;
    Clear();
    if (source == nullptr)
        return;
    if (!source->IsNull())
        Attach(source->Detach());
    m_pSaved = std::move(source->m_pSaved);
    m_nSavedStride = source->m_nSavedStride;
    m_nSourceWidth = source->m_nSourceWidth;
    m_nSourceHeight = source->m_nSourceHeight;
    m_bDirty = source->m_bDirty;
    // Clear zeroes the source's stride and size, so it comes after they are copied; it also resets
    // the flag, so the flag is set only after it.
    source->Clear();
    source->m_bDirty = TRUE;
}

void CMenuItemImage::RecordSourceSize()
{
    m_nSourceWidth = GetWidth();
    m_nSourceHeight = GetHeight();
}

// A negative stride fails the width test, so bottom-up rows are refused. The copy takes the full
// stride of the last row too, so the caller's buffer must hold height × stride bytes, padding
// included.
BOOL CMenuItemImage::SetSavedPixels(const BYTE* pixels, int width, int height, int stride)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4)
        return FALSE;
    const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride);
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[bytes]);
    if (copy == nullptr)
        return FALSE;
    std::memcpy(copy.get(), pixels, bytes);
    // The old buffer is let go only here, after the copy succeeded, so a failed allocation keeps
    // it and `pixels` may even point into it.
    m_pSaved = std::move(copy);
    m_nSavedStride = stride;
    m_nSourceWidth = width;
    m_nSourceHeight = height;
    return TRUE;
}

// Nothing is checked: the rows must be packed at width × 4 bytes, as the stride is derived from
// the width.
void CMenuItemImage::AdoptSavedPixels(std::unique_ptr<BYTE[]> pixels, int width, int height)
{
    m_pSaved = std::move(pixels);
    m_nSavedStride = width * 4;
    m_nSourceWidth = width;
    m_nSourceHeight = height;
}

void CMenuItemImage::SaveSnapshot(BOOL makeColour, COLORREF colour, BOOL hasContent)
{
    if (IsNull())
        return;
    RecordSourceSize();
    const int width = GetWidth();
    const int height = GetHeight();
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    m_pSaved.reset(new (std::nothrow) BYTE[bytes == 0 ? 1 : bytes]);
    // After a failed allocation the stride is 0 and the buffer null, which RestoreFromSnapshot
    // treats as nothing saved.
    m_nSavedStride = m_pSaved != nullptr ? width * 4 : 0;
    if (m_pSaved == nullptr)
        return;
    const int bpp = GetBPP();
    // This rewrites the bitmap itself, not only the copy. With colour 0x0000FF a first byte of
    // 0x80 gives 0x800000FF, and a first byte of 0 gives a pixel of 0.
    if (makeColour && bpp == 32) {
        for (int y = 0; y < height; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(Row(y));
            for (int x = 0; x < width; ++x) {
                const DWORD b = row[x] & 0xFF;
                row[x] = b != 0 ? (b << 24) | (colour & 0xFFFFFF) : 0;
            }
        }
        // Counting as content keeps the last step from turning a fully transparent result opaque.
        hasContent = TRUE;
    }
    BYTE* out = m_pSaved.get();
    // 24-bit pixels have no alpha, so each is widened to four bytes with alpha 255.
    if (bpp == 24) {
        for (int y = 0; y < height; ++y) {
            const BYTE* in = Row(y);
            BYTE* to = out + static_cast<size_t>(y) * m_nSavedStride;
            for (int x = 0; x < width; ++x) {
                to[x * 4] = in[x * 3];
                to[x * 4 + 1] = in[x * 3 + 1];
                to[x * 4 + 2] = in[x * 3 + 2];
                to[x * 4 + 3] = 255;
            }
        }
        return;
    }
    if (bpp != 32)
        return;
    bool anyAlpha = false;
    bool anyByte = false;
    for (int y = 0; y < height; ++y) {
        BYTE* to = out + static_cast<size_t>(y) * m_nSavedStride;
        std::memcpy(to, Row(y), static_cast<size_t>(width) * 4);
        for (int x = 0; x < width * 4; ++x) {
            anyByte = anyByte || to[x] != 0;
            anyAlpha = anyAlpha || (x % 4 == 3 && to[x] != 0);
        }
    }
    // One alpha byte other than 0 is enough to trust the whole channel; only a copy without any
    // goes on to be filled with 255.
    if (hasContent || anyAlpha || (width == 16 && height == 16 && !anyByte))
        return;
    for (size_t i = 3; i < bytes; i += 4)
        out[i] = 255;
}

// The present bitmap goes in every case, even when there is nothing to restore, and that case
// still returns TRUE. The saved pixels stay for another restore.
BOOL CMenuItemImage::RestoreFromSnapshot()
{
    Destroy();
    if (m_nSourceWidth <= 0 || m_nSourceHeight <= 0 || m_pSaved == nullptr)
        return TRUE;
    if (!Create(m_nSourceWidth, m_nSourceHeight, 32, createAlphaChannel))
        return FALSE;
    // Saved rows may be padded: at width 10 and stride 48, 40 bytes are copied from each row and
    // the next row starts 48 further on.
    const size_t rowBytes = std::min(static_cast<size_t>(m_nSourceWidth) * 4, static_cast<size_t>(m_nSavedStride));
    for (int y = 0; y < m_nSourceHeight; ++y)
        std::memcpy(Row(y), m_pSaved.get() + static_cast<size_t>(y) * m_nSavedStride, rowBytes);
    return TRUE;
}

void CMenuItemImage::MakeOpaque()
{
    // The size is recorded before the depth test, so a 24-bit bitmap gets its size noted although
    // its pixels stay as they are.
    RecordSourceSize();
    if (IsNull() || GetBPP() != 32)
        return;
    for (int y = 0; y < GetHeight(); ++y) {
        BYTE* row = Row(y);
        for (int x = 0; x < GetWidth(); ++x)
            row[x * 4 + 3] = 255;
    }
}

BOOL CMenuItemImage::HasAlpha()
{
    RecordSourceSize();
    if (IsNull() || GetBPP() != 32)
        return FALSE;
    for (int y = 0; y < GetHeight(); ++y) {
        const BYTE* row = Row(y);
        for (int x = 0; x < GetWidth(); ++x)
            if (row[x * 4 + 3] != 0)
                return TRUE;
    }
    return FALSE;
}

// The pass works in place, so a pixel softened earlier counts as a neighbour for those after it.
// To the right of a lone pixel of alpha 255 the next gets 255 >> 3 = 31, the one after 31 >> 3 =
// 3.
void CMenuItemImage::SoftenAlphaEdge()
{
    if (IsNull() || GetBPP() != 32)
        return;
    const int width = GetWidth();
    const int height = GetHeight();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            BYTE* pixel = Row(y) + x * 4;
            if (pixel[3] != 0)
                continue;
            unsigned alphaSum = 0;
            unsigned sums[3] {};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const BYTE* n = Row(ny) + nx * 4;
                    alphaSum += n[3];
                    for (int c = 0; c < 3; ++c)
                        sums[c] += unsigned { n[c] } * n[3];
                }
            }
            // Without any alpha around it there is no colour to take, and the division below would
            // be by zero.
            if (alphaSum == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<BYTE>(sums[c] / alphaSum);
            // Eight neighbours at 255 sum to 2040, and 2040 >> 3 is 255, so the result fits a
            // byte.
            pixel[3] = static_cast<BYTE>(alphaSum >> 3);
        }
    }
}

void CMenuItemImage::InterpolateOddLines()
{
    if (IsNull() || GetBPP() != 32 || GetHeight() < 3)
        return;
    const int bytes = GetWidth() * 4;
    // Only odd rows are written and only even rows read, so the order does not matter. With 4 rows
    // just row 1 changes; with 5, rows 1 and 3.
    for (int y = 1; y < GetHeight() - 1; y += 2) {
        const BYTE* above = Row(y - 1);
        const BYTE* below = Row(y + 1);
        BYTE* row = Row(y);
        for (int i = 0; i < bytes; ++i)
            row[i] = static_cast<BYTE>((above[i] + below[i] + 1) / 2);
    }
}

// Right and bottom are exclusive: pixels at (5,2) and (3,4) give left 3, top 2, right 6, bottom 5.
CRect CMenuItemImage::GetAlphaBounds()
{
    CRect bounds(0, 0, 0, 0);
    if (IsNull() || GetBPP() != 32)
        return bounds;
    bool any = false;
    for (int y = 0; y < GetHeight(); ++y) {
        const BYTE* row = Row(y);
        for (int x = 0; x < GetWidth(); ++x) {
            if (row[x * 4 + 3] == 0)
                continue;
            // The first hit seeds the rectangle, as the starting left of 0 would win every
            // minimum. It also fixes the top, since rows are scanned downwards.
            if (!any)
                bounds = CRect(x, y, x + 1, y + 1);
            bounds.left = std::min<LONG>(bounds.left, x);
            bounds.right = std::max<LONG>(bounds.right, x + 1);
            bounds.bottom = y + 1;
            any = true;
        }
    }
    return bounds;
}

// The bit count is 24 although the size counts four bytes per pixel; the compression code is what
// sets the alpha layout apart. A 10 × 5 picture gives a size of 200.
BITMAPINFOHEADER AlphaStretchHeader(int width, int height)
{
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = 24;
    header.biCompression = BI_VEK_ALPHA;
    header.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    return header;
}

BOOL StretchAlphaBits(void* destination, const BITMAPINFOHEADER* destinationHeader, const RECT* destinationRect,
    const void* source, const BITMAPINFOHEADER* sourceHeader, const RECT* sourceRect)
{
    if (destination == nullptr || source == nullptr || (destinationRect != nullptr && IsRectEmpty(destinationRect))
        || (sourceRect != nullptr && IsRectEmpty(sourceRect)))
        return TRUE;
    return VEKStretchAlpha(destination, 0, destinationHeader, destinationRect, source, 0, sourceHeader, sourceRect, 0);
}
