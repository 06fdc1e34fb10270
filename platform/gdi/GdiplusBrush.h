#pragma once
// Brushes of the GDI+ subset: a texture brush (a copy of a picture, tiled,
// under a transform) and a linear gradient over a rectangle at an angle
// with optional preset colours. A brush made from something it cannot use
// keeps that status and paints nothing.

#include "platform/gdi/GdiplusImage.h"
#include "platform/gdi/GdiplusMatrix.h"

#include <vector>

namespace Gdiplus {

class Brush {
public:
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    virtual ~Brush() = default;

    BrushType GetType() const { return m_type; }
    Status GetLastStatus() const { return m_status; }

    // The colour at a point of the surface (pixel centres lie at +0.5);
    // only for a brush whose status is Ok.
    virtual ARGB ColorAt(double x, double y) const = 0;

protected:
    explicit Brush(BrushType type) : m_type(type) { }

    Status m_status { Ok };

private:
    BrushType m_type;
};

class TextureBrush : public Brush {
public:
    // Copies the picture, so the brush outlives it; a picture without
    // pixels (or null) gives status InvalidParameter.
    explicit TextureBrush(const Image* image, WrapMode wrapMode = WrapModeTile);

    Status SetTransform(const Matrix* matrix);
    Status GetTransform(Matrix* matrix) const;
    Status ResetTransform();
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status SetWrapMode(WrapMode wrapMode);
    WrapMode GetWrapMode() const { return m_wrap; }

    ARGB ColorAt(double x, double y) const override;

private:
    std::vector<ARGB> m_pixels;
    LONG m_width { 0 };
    LONG m_height { 0 };
    WrapMode m_wrap { WrapModeTile };
    Matrix m_transform;
    // Surface to texture, kept with the transform; a transform without an
    // inverse gives transparent pixels.
    Matrix m_inverse;
    bool m_invertible { true };

    Status TransformChanged(Status status);
};

class LinearGradientBrush : public Brush {
public:
    // Colour 1 at the corner where the gradient starts, colour 2 at the
    // opposite one. The angle is in degrees, clockwise from the x axis;
    // scalable, it is taken in the rectangle's own proportions (45° runs
    // corner to corner of any rectangle), else in pixels.
    LinearGradientBrush(const Rect& rect, const Color& color1, const Color& color2, REAL angle,
        BOOL isAngleScalable = FALSE);
    LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2, REAL angle,
        BOOL isAngleScalable = FALSE);

    // Tile and the flips; Clamp is refused as it has no meaning for a
    // gradient that fills the plane.
    Status SetWrapMode(WrapMode wrapMode);
    WrapMode GetWrapMode() const { return m_wrap; }
    // Replaces the two colours by `count` (at least 2) colours at positions
    // from 0.0 to 1.0 along the gradient, the first at 0 and the last at 1,
    // each not below the one before.
    Status SetInterpolationColors(const Color* presetColors, const REAL* blendPositions, INT count);
    INT GetInterpolationColorCount() const;

    ARGB ColorAt(double x, double y) const override;

private:
    struct CStop {
        double position { 0 };
        ARGB colour { 0 };
    };

    // Where along the gradient (0 to 1 across the rectangle) a point lies.
    double Position(double x, double y) const;

    double m_left { 0 };
    double m_top { 0 };
    double m_unitX { 1 }; // size of one gradient unit along x and y
    double m_unitY { 1 };
    double m_directionX { 1 };
    double m_directionY { 0 };
    double m_start { 0 };
    double m_span { 1 };
    WrapMode m_wrap { WrapModeTile };
    std::vector<CStop> m_stops;
    bool m_preset { false };
};

} // namespace Gdiplus
