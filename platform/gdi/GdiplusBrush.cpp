/*
 * Answers what colour a brush has at one point of the surface; fills call ColorAt once for each
 * pixel. A texture brush takes the point back through the inverse of its transform and reads one
 * pixel of its copy, while a gradient projects the point onto its direction and mixes the two
 * stops around it. Both fold a point outside the basic tile back into it, except under Clamp.
 * Constructors report failure through the status alone, so callers must check it before asking for
 * a colour.
 */
#include "platform/gdi/GdiplusBrush.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Gdiplus {

namespace {

// Folds a coordinate into [0, period) for tiling, mirroring every other
// period when flipping.
double Fold(double value, double period, bool flip)
{
    // The floor keeps negative coordinates in step with the tiling: with period 10, -3 lies in
    // tile -1 and gives 7, or 3 when that odd tile is mirrored.
    double tile = std::floor(value / period);
    double inside = value - tile * period;
    if (flip && std::fmod(std::fabs(tile), 2.0) == 1.0)
        inside = period - inside;
    // Mirroring turns an offset of 0 into the full period, so the result is held to the largest
    // double below it. Texture indexes and gradient positions both rely on never reaching the
    // period.
    return std::clamp(inside, 0.0, std::nextafter(period, 0.0));
}

bool FlipsX(WrapMode mode) { return mode == WrapModeTileFlipX || mode == WrapModeTileFlipXY; }
bool FlipsY(WrapMode mode) { return mode == WrapModeTileFlipY || mode == WrapModeTileFlipXY; }

// Interpolates the 8-bit channel at `shift`, rounding to nearest: 0 to 255 at f = 0.5 gives 127.5,
// stored as 128. The caller keeps f within 0 to 1, otherwise the result might not fit a BYTE.
BYTE Mix(ARGB a, ARGB b, int shift, double f)
{
    const double from = (a >> shift) & 0xFF;
    const double to = (b >> shift) & 0xFF;
    return static_cast<BYTE>(std::lround(from + (to - from) * f));
}

} // namespace

TextureBrush::TextureBrush(const Image* image, WrapMode wrapMode)
    : Brush(BrushTypeTextureFill)
    , m_wrap(wrapMode)
{
    // The range test relies on the wrap modes being consecutive values, with Tile first and Clamp
    // last.
    if (image == nullptr || image->GetLastStatus() != Ok || wrapMode < WrapModeTile || wrapMode > WrapModeClamp) {
        m_status = InvalidParameter;
        return;
    }
    m_width = static_cast<LONG>(image->GetWidth());
    m_height = static_cast<LONG>(image->GetHeight());
    m_pixels.reserve(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    for (LONG y = 0; y < m_height; ++y) {
        // Rows are fetched one at a time because a picture over a caller's block may have gaps
        // between rows or run bottom-up. The copy is packed and top-down, which ColorAt's index
        // needs.
        const ARGB* row = image->Row(static_cast<UINT>(y));
        m_pixels.insert(m_pixels.end(), row, row + m_width);
    }
}

// Each setter that touches m_transform ends here, so the inverse never lags behind it. The
// argument is evaluated before the body runs, which means the matrix has already changed when it
// is copied. After a refused Multiply the matrix is as before, and the same inverse is simply
// worked out again.
Status TextureBrush::TransformChanged(Status status)
{
    m_inverse = m_transform;
    // A failed Invert leaves the copy as the forward matrix, so m_invertible must be tested before
    // m_inverse is used.
    m_invertible = m_inverse.Invert() == Ok;
    return status;
}

Status TextureBrush::SetTransform(const Matrix* matrix)
{
    if (matrix == nullptr)
        return InvalidParameter;
    m_transform = *matrix;
    return TransformChanged(Ok);
}

Status TextureBrush::GetTransform(Matrix* matrix) const
{
    if (matrix == nullptr)
        return InvalidParameter;
    *matrix = m_transform;
    return Ok;
}

Status TextureBrush::ResetTransform()
{
    return TransformChanged(m_transform.Reset());
}

Status TextureBrush::TranslateTransform(REAL dx, REAL dy, MatrixOrder order)
{
    return TransformChanged(m_transform.Translate(dx, dy, order));
}

Status TextureBrush::MultiplyTransform(const Matrix* matrix, MatrixOrder order)
{
    return TransformChanged(m_transform.Multiply(matrix, order));
}

Status TextureBrush::SetWrapMode(WrapMode wrapMode)
{
    if (wrapMode < WrapModeTile || wrapMode > WrapModeClamp)
        return InvalidParameter;
    m_wrap = wrapMode;
    return Ok;
}

ARGB TextureBrush::ColorAt(double x, double y) const
{
    if (!m_invertible)
        return 0;
    PointF point { static_cast<REAL>(x), static_cast<REAL>(y) };
    m_inverse.TransformPoints(&point);
    double u = point.X;
    double v = point.Y;
    if (m_wrap == WrapModeClamp) {
        // Outside the one picture there is nothing.
        if (u < 0 || v < 0 || u >= m_width || v >= m_height)
            return 0;
    } else {
        u = Fold(u, m_width, FlipsX(m_wrap));
        v = Fold(v, m_height, FlipsY(m_wrap));
    }
    // Both values are at least 0 by now, so the cast rounds down. The upper limit keeps the index
    // inside the picture even at its far edge.
    const auto column = std::min<LONG>(static_cast<LONG>(u), m_width - 1);
    const auto row = std::min<LONG>(static_cast<LONG>(v), m_height - 1);
    return m_pixels[static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(column)];
}

LinearGradientBrush::LinearGradientBrush(const Rect& rect, const Color& color1, const Color& color2, REAL angle,
    BOOL isAngleScalable)
    : LinearGradientBrush(RectF { static_cast<REAL>(rect.X), static_cast<REAL>(rect.Y), static_cast<REAL>(rect.Width),
                              static_cast<REAL>(rect.Height) },
        color1, color2, angle, isAngleScalable)
{
}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2, REAL angle,
    BOOL isAngleScalable)
    : Brush(BrushTypeLinearGradient)
{
    // Set before the checks so that m_stops has at least two entries from the start, as ColorAt's
    // search expects.
    m_stops = { { 0.0, color1.GetValue() }, { 1.0, color2.GetValue() } };
    // The negated comparisons also refuse NaN sizes, which `<= 0` would let through.
    if (!(rect.Width > 0) || !(rect.Height > 0) || !std::isfinite(angle)) {
        m_status = InvalidParameter;
        return;
    }
    m_left = rect.X;
    m_top = rect.Y;
    if (isAngleScalable) {
        m_unitX = rect.Width;
        m_unitY = rect.Height;
    }
    const double radians = static_cast<double>(angle) * std::numbers::pi / 180.0;
    m_directionX = std::cos(radians);
    m_directionY = std::sin(radians);
    // The gradient runs from the corner it meets first to the one it meets
    // last: project the four corners onto the direction.
    const double width = rect.Width / m_unitX;
    const double height = rect.Height / m_unitY;
    // Zero is a valid start for both limits because the corner (0, 0) projects to 0.
    double low = 0;
    double high = 0;
    for (const double cx : { 0.0, width })
        for (const double cy : { 0.0, height }) {
            const double p = cx * m_directionX + cy * m_directionY;
            low = std::min(low, p);
            high = std::max(high, p);
        }
    // For a 200 by 100 rectangle in pixels, 0 degrees gives start 0 and span 200. At 180 degrees
    // the projections run from -200 to 0, so the start is -200 and the right edge gets position 0.
    m_start = low;
    m_span = high - low;
    if (!(m_span > 0))
        m_status = InvalidParameter;
}

Status LinearGradientBrush::SetWrapMode(WrapMode wrapMode)
{
    if (wrapMode < WrapModeTile || wrapMode > WrapModeTileFlipXY)
        return InvalidParameter;
    m_wrap = wrapMode;
    return Ok;
}

Status LinearGradientBrush::SetInterpolationColors(const Color* presetColors, const REAL* blendPositions, INT count)
{
    // The exact end positions guarantee that the stops cover the whole range Position can return.
    if (presetColors == nullptr || blendPositions == nullptr || count < 2 || blendPositions[0] != 0.0f
        || blendPositions[count - 1] != 1.0f)
        return InvalidParameter;
    // Collected aside and moved in after the last check, so a refused call keeps the previous
    // colours.
    std::vector<CStop> stops;
    for (INT i = 0; i < count; ++i) {
        // Equal neighbours pass and make a hard colour edge; NaN fails the comparison and is
        // refused.
        if (i > 0 && !(blendPositions[i] >= blendPositions[i - 1]))
            return InvalidParameter;
        stops.push_back({ blendPositions[i], presetColors[i].GetValue() });
    }
    m_stops = std::move(stops);
    m_preset = true;
    return Ok;
}

INT LinearGradientBrush::GetInterpolationColorCount() const
{
    return m_preset ? static_cast<INT>(m_stops.size()) : 0;
}

double LinearGradientBrush::Position(double x, double y) const
{
    // The gradient varies along one direction only, so the three flip modes all act alike here.
    const double u = (x - m_left) / m_unitX;
    const double v = (y - m_top) / m_unitY;
    const double t = (u * m_directionX + v * m_directionY - m_start) / m_span;
    // Tiling repeats the gradient; flipping runs every other repeat back.
    return Fold(t, 1.0, m_wrap != WrapModeTile);
}

ARGB LinearGradientBrush::ColorAt(double x, double y) const
{
    const double t = Position(x, y);
    // Moves to the first stop beyond t, or to the last stop. A stop exactly at t is passed, so of
    // several at one position the last one's colour applies. With stops at 0, 0.25 and 1, t = 0.5
    // ends at next = 2 and f = 0.25 / 0.75, a third of the way.
    size_t next = 1;
    while (next + 1 < m_stops.size() && m_stops[next].position <= t)
        ++next;
    const CStop& a = m_stops[next - 1];
    const CStop& b = m_stops[next];
    const double gap = b.position - a.position;
    const double f = gap > 0 ? std::clamp((t - a.position) / gap, 0.0, 1.0) : 1.0;
    return Color::MakeARGB(Mix(a.colour, b.colour, 24, f), Mix(a.colour, b.colour, 16, f),
        Mix(a.colour, b.colour, 8, f), Mix(a.colour, b.colour, 0, f));
}

} // namespace Gdiplus
