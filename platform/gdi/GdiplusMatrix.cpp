/*
 * Does the arithmetic of 2D affine transforms. Points are row vectors, so x becomes x * m11 + y *
 * m21 + dx, and in a product the first matrix acts first. Translate and Scale build a small matrix
 * and leave the order to Multiply.
 */
#include "platform/gdi/GdiplusMatrix.h"

#include <cmath>

namespace Gdiplus {

Matrix::Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
{
    SetElements(m11, m12, m21, m22, dx, dy);
}

Status Matrix::GetElements(REAL* elements) const
{
    if (elements == nullptr)
        return InvalidParameter;
    const double values[6] = { m_m11, m_m12, m_m21, m_m22, m_dx, m_dy };
    for (int i = 0; i < 6; ++i)
        elements[i] = static_cast<REAL>(values[i]);
    return Ok;
}

Status Matrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
{
    m_m11 = m11;
    m_m12 = m12;
    m_m21 = m21;
    m_m22 = m22;
    m_dx = dx;
    m_dy = dy;
    return Ok;
}

Status Matrix::Reset()
{
    *this = Matrix();
    return Ok;
}

Matrix Matrix::Product(const Matrix& first, const Matrix& second)
{
    // Built apart from both operands, since Multiply assigns the result to one of them.
    Matrix r;
    r.m_m11 = first.m_m11 * second.m_m11 + first.m_m12 * second.m_m21;
    r.m_m12 = first.m_m11 * second.m_m12 + first.m_m12 * second.m_m22;
    r.m_m21 = first.m_m21 * second.m_m11 + first.m_m22 * second.m_m21;
    r.m_m22 = first.m_m21 * second.m_m12 + first.m_m22 * second.m_m22;
    r.m_dx = first.m_dx * second.m_m11 + first.m_dy * second.m_m21 + second.m_dx;
    r.m_dy = first.m_dx * second.m_m12 + first.m_dy * second.m_m22 + second.m_dy;
    return r;
}

// Append makes the new matrix act after the present one; any other order value makes it act
// before.
Status Matrix::Multiply(const Matrix* matrix, MatrixOrder order)
{
    if (matrix == nullptr)
        return InvalidParameter;
    *this = order == MatrixOrderAppend ? Product(*this, *matrix) : Product(*matrix, *this);
    return Ok;
}

Status Matrix::Translate(REAL offsetX, REAL offsetY, MatrixOrder order)
{
    // On a matrix that scales by 2, a shift of 5 gives dx = 10 when prepended, as it is scaled
    // too, and dx = 5 when appended.
    const Matrix shift(1, 0, 0, 1, offsetX, offsetY);
    return Multiply(&shift, order);
}

Status Matrix::Scale(REAL scaleX, REAL scaleY, MatrixOrder order)
{
    const Matrix scale(scaleX, 0, 0, scaleY, 0, 0);
    return Multiply(&scale, order);
}

BOOL Matrix::IsInvertible() const
{
    const double determinant = m_m11 * m_m22 - m_m12 * m_m21;
    // The limit is absolute, so a very small scale also counts as having no inverse: 0.0000005
    // both ways has determinant 2.5e-13. NaN and infinite values are refused as well.
    return std::isfinite(determinant) && std::fabs(determinant) > 1e-12 ? TRUE : FALSE;
}

Status Matrix::Invert()
{
    // A refusal leaves the matrix unchanged.
    if (!IsInvertible())
        return InvalidParameter;
    const double determinant = m_m11 * m_m22 - m_m12 * m_m21;
    Matrix r;
    r.m_m11 = m_m22 / determinant;
    r.m_m12 = -m_m12 / determinant;
    r.m_m21 = -m_m21 / determinant;
    r.m_m22 = m_m11 / determinant;
    // Uses the inverted elements just computed, so it must follow them. With scale 2 and dx = 10
    // the inverse has m11 = 0.5 and dx = -5: 3 maps to 16, and 16 back to 8 - 5 = 3.
    r.m_dx = -(m_dx * r.m_m11 + m_dy * r.m_m21);
    r.m_dy = -(m_dx * r.m_m12 + m_dy * r.m_m22);
    *this = r;
    return Ok;
}

Status Matrix::TransformPoints(PointF* points, INT count) const
{
    if (points == nullptr || count < 0)
        return InvalidParameter;
    for (INT i = 0; i < count; ++i) {
        // Both coordinates are read before either is written, because the new Y still needs the
        // old X.
        const double x = points[i].X;
        const double y = points[i].Y;
        points[i].X = static_cast<REAL>(m_m11 * x + m_m21 * y + m_dx);
        points[i].Y = static_cast<REAL>(m_m12 * x + m_m22 * y + m_dy);
    }
    return Ok;
}

} // namespace Gdiplus
