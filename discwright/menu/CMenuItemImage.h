#pragma once
// One of a menu item's cached pictures: a 32-bit image with alpha, a
// top-down copy of its pixels that the pixel work is done on, the size it
// was made from, and the dirty flag that says it must be made again.

#include "platform/base/WinTypes.h"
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
    int GetSavedStride() const { return m_nSavedStride; }

private:
    std::unique_ptr<BYTE[]> m_pSaved;
    int m_nSavedStride { 0 };
    int m_nSourceWidth { 0 };
    int m_nSourceHeight { 0 };
    BOOL m_bDirty { TRUE };
};
