#pragma once
// An affine transform of the GDI+ subset. Points are row vectors:
// x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy. Prepending a transform
// applies it before this one, appending applies it after.

#include "platform/gdi/GdiplusTypes.h"

namespace Gdiplus {

class Matrix {
public:
    Matrix() = default;
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);

    // m11, m12, m21, m22, dx, dy.
    Status GetElements(REAL* elements) const;
    Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
    Status Reset();
    Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend);
    Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend);
    Status Multiply(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    BOOL IsInvertible() const;
    // InvalidParameter, and no change, for a matrix without an inverse.
    Status Invert();
    Status TransformPoints(PointF* points, INT count = 1) const;

private:
    // Row-vector product: the result applies `first`, then `second`.
    static Matrix Product(const Matrix& first, const Matrix& second);

    double m_m11 { 1 };
    double m_m12 { 0 };
    double m_m21 { 0 };
    double m_m22 { 1 };
    double m_dx { 0 };
    double m_dy { 0 };
};

} // namespace Gdiplus
