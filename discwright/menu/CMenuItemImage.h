#pragma once
// One of a menu item's cached pictures: a 32-bit image with alpha, a
// top-down copy of its pixels that the pixel work is done on, the size it
// was made from, and the dirty flag that says it must be made again.

#include "platform/base/WinTypes.h"
#include "platform/base/CRect.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/CImage.h"

#include <memory>

class CMenuItemImage : public CImage {
public:
    CMenuItemImage() = default;
    ~CMenuItemImage() = default;
    CMenuItemImage(const CMenuItemImage&) = delete;
    CMenuItemImage& operator=(const CMenuItemImage&) = delete;

    // Destroys the bitmap and the saved pixels; the source size and stride
    // become 0 and the dirty flag is cleared.
    void Clear();
    // Takes over the other image's bitmap, saved pixels, stride, source size
    // and dirty flag; the other is left empty and dirty. Null clears this
    // one.
    void MoveFrom(CMenuItemImage* source);

    BOOL IsDirty() const { return m_bDirty; }
    void SetDirty(BOOL dirty = TRUE) { m_bDirty = dirty; }

    int GetSourceWidth() const { return m_nSourceWidth; }
    int GetSourceHeight() const { return m_nSourceHeight; }
    void SetSourceSize(int width, int height)
    {
        m_nSourceWidth = width;
        m_nSourceHeight = height;
    }

    // Width × height × 4 bytes, rows top-down in 32-bit BGRA; null when
    // nothing is saved.
    const BYTE* GetSavedPixels() const { return m_pSaved.get(); }
    BYTE* GetSavedPixels() { return m_pSaved.get(); }
    int GetSavedStride() const { return m_nSavedStride; }
    // Replaces the saved pixels with `height` rows of `stride` bytes copied
    // from `pixels`; the size becomes the source size. FALSE (nothing
    // changed) for a bad size or when the memory cannot be had.
    BOOL SetSavedPixels(const BYTE* pixels, int width, int height, int stride);
    // Takes over a buffer of width × height × 4 bytes as the saved pixels.
    void AdoptSavedPixels(std::unique_ptr<BYTE[]> pixels, int width, int height);

    // Copies the bitmap into the saved pixels (nothing without a bitmap).
    // With `makeColour` every pixel first becomes its first byte as alpha
    // over `colour` (white coverage turned into coloured text), and the
    // image counts as having content. A copy without content whose alpha is
    // 0 everywhere is made opaque, except a 16 × 16 image of nothing but
    // zeros (the missing-picture placeholder), which stays transparent.
    void SaveSnapshot(BOOL makeColour, COLORREF colour, BOOL hasContent);
    // A 32-bit bitmap with alpha of the source size made from the saved
    // pixels (none when no size is recorded). FALSE when it cannot be made.
    BOOL RestoreFromSnapshot();
    // Records the source size; alpha 255 everywhere in a 32-bit bitmap.
    void MakeOpaque();
    // Records the source size; TRUE for a non-empty 32-bit bitmap with an
    // alpha byte other than 0.
    BOOL HasAlpha();
    // One pixel of soft edge around the opaque part of a 32-bit bitmap: a
    // transparent pixel beside others takes their alpha-weighted colour and
    // an eighth of their summed alpha, in one pass from the top left.
    void SoftenAlphaEdge();
    // Rows 1, 3, 5, … (above the last row) of a 32-bit bitmap of at least
    // three rows become the rounded mean of the rows around them.
    void InterpolateOddLines();
    // The smallest rectangle around every pixel of alpha other than 0;
    // empty when there is none or the bitmap is not 32-bit.
    CRect GetAlphaBounds();

private:
    void RecordSourceSize();
    BYTE* Row(int y) { return static_cast<BYTE*>(GetPixelAddress(0, y)); }

    std::unique_ptr<BYTE[]> m_pSaved;
    int m_nSavedStride { 0 };
    int m_nSourceWidth { 0 };
    int m_nSourceHeight { 0 };
    BOOL m_bDirty { TRUE };
};

// The header the alpha stretch takes for a buffer of width × height 32-bit
// pixels with alpha.
BITMAPINFOHEADER AlphaStretchHeader(int width, int height);

// The alpha stretch of a source rectangle onto a destination rectangle (null:
// the whole picture). TRUE without work when a buffer is missing or a given
// rectangle is empty.
BOOL StretchAlphaBits(void* destination, const BITMAPINFOHEADER* destinationHeader, const RECT* destinationRect,
    const void* source, const BITMAPINFOHEADER* sourceHeader, const RECT* sourceRect);
