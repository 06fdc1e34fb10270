#pragma once
// Pictures of the GDI+ subset: a Bitmap holds 32-bit ARGB pixels (not
// premultiplied), either its own (made, loaded from an image file, or
// copied from a CImage) or a caller's block with its stride, which it then
// draws into in place. Image is the base the brushes take.

#include "platform/gdi/GdiplusTypes.h"

class CImage;

#include <vector>

namespace Gdiplus {

class Image {
public:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image() = default;

    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    PixelFormat GetPixelFormat() const { return PixelFormat32bppARGB; }
    // Ok once the picture holds pixels; the reason otherwise.
    Status GetLastStatus() const { return m_status; }

    // The pixel row `y` (0 at the top); only for a picture whose status is
    // Ok and a row inside it.
    ARGB* Row(UINT y);
    const ARGB* Row(UINT y) const;

protected:
    Image() = default;
    // Pixels of the picture's own, zeroed.
    void Allocate(UINT width, UINT height);
    // The caller's pixels: `stride` bytes from one row to the next, negative
    // for rows stored bottom-up.
    void Wrap(UINT width, UINT height, INT stride, BYTE* scan0);

    Status m_status { InvalidParameter };

private:
    UINT m_width { 0 };
    UINT m_height { 0 };
    INT m_stride { 0 };
    BYTE* m_scan0 { nullptr };
    std::vector<ARGB> m_own;
};

class Bitmap : public Image {
public:
    // A zeroed picture of its own.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // Over the caller's pixels (a null `scan0` gives the bitmap pixels of
    // its own); the block must stay alive as long as the bitmap.
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
    // A BMP, PNG, JPEG or GIF file through CImage's readers; one that does
    // not load leaves the bitmap without pixels, status InvalidParameter.
    explicit Bitmap(const WCHAR* fileName, BOOL useEmbeddedColorManagement = FALSE);
    // A copy of a 24- or 32-bit picture: opaque unless the picture has an
    // alpha channel. A null picture gives status InvalidParameter.
    explicit Bitmap(const CImage& picture);

    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);

private:
    void CopyFrom(const CImage& picture);
};

} // namespace Gdiplus
