#pragma once
// A drawing surface of the GDI+ subset over a picture or a GDI device
// context: rectangles filled with a brush, either blended over the pixels
// (source-over, straight alpha) or replacing them (source-copy).

#include "platform/gdi/GdiplusBrush.h"
#include "platform/gdi/GdiplusImage.h"

namespace Gdiplus {

class Graphics {
public:
    // Draws into the picture's own pixels; a picture without pixels leaves
    // the surface with its status.
    explicit Graphics(Image* image);
    // Draws into what the context draws into (a memory context's bitmap, a
    // window's surface), within its clipping. Points are the context's
    // pixels moved by its window and viewport origins; its map mode's
    // scale is not applied, as GDI+ measures in pixels. A context's pixels
    // have no alpha: they count as opaque under source-over, and
    // source-copy stores the colour without its alpha. An unknown context
    // gives InvalidParameter; one that draws nowhere paints nothing.
    explicit Graphics(HDC dc);
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status GetLastStatus() const { return m_status; }
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const { return m_mode; }

    // The rectangle (right and bottom edges excluded) cut to the picture;
    // each pixel takes the brush's colour at its centre. A brush that is
    // not Ok paints nothing and its status is the answer.
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, const Rect& rect);

private:
    Status FillContext(const Brush* brush, INT x, INT y, INT width, INT height);

    Image* m_image { nullptr };
    HDC m_dc { nullptr };
    Status m_status { Ok };
    CompositingMode m_mode { CompositingModeSourceOver };
};

} // namespace Gdiplus
