/*
 * Computes exact squared distances in two passes of a one-dimensional transform, first down the
 * columns, then along the rows of that result. For a seed 3 columns and 4 rows away, the first
 * pass leaves 16 in the seed's column and the second adds 9, giving 25. Envelope does each line in
 * linear time, with scratch vectors shared between calls.
 */
#include "makerlibs/vektitleeffect/DistanceField.h"

#include <algorithm>
#include <cstddef>

namespace {

// One line of the separable transform: out[q] = min over p of
// (q - p)² + in[p], by the lower envelope of the parabolas rooted at each p.
void Envelope(const float* in, float* out, int count, std::vector<int>& roots, std::vector<double>& bounds)
{
    roots.assign(static_cast<size_t>(count), 0);
    bounds.assign(static_cast<size_t>(count) + 1, 0);
    int k = -1;
    for (int q = 0; q < count; ++q) {
        // Entries without a seed so far root no parabola; a line made up of them stays kFarAway.
        if (in[q] >= kFarAway)
            continue;
        double s = 0;
        while (k >= 0) {
            const int p = roots[static_cast<size_t>(k)];
            // Where the parabolas of p and q cross: roots 0 and 4, both with value 0, meet at 16 /
            // 8 = 2. If that is not beyond the start of p's stretch, p is lowest nowhere and is
            // dropped.
            s = ((in[q] + static_cast<double>(q) * q) - (in[p] + static_cast<double>(p) * p)) / (2.0 * (q - p));
            if (s > bounds[static_cast<size_t>(k)])
                break;
            --k;
        }
        ++k;
        roots[static_cast<size_t>(k)] = q;
        bounds[static_cast<size_t>(k)] = k == 0 ? -kFarAway : s;
        // The end mark that stops the scan below at the last root; it is why `bounds` has one
        // entry more than `roots`.
        bounds[static_cast<size_t>(k) + 1] = kFarAway;
    }
    if (k < 0) {
        for (int q = 0; q < count; ++q)
            out[q] = kFarAway;
        return;
    }
    int j = 0;
    for (int q = 0; q < count; ++q) {
        while (bounds[static_cast<size_t>(j) + 1] < q)
            ++j;
        const int p = roots[static_cast<size_t>(j)];
        out[q] = static_cast<float>(q - p) * static_cast<float>(q - p) + in[p];
    }
}

} // namespace

std::vector<float> SquaredDistanceToSeeds(const std::vector<std::uint8_t>& seeds, int width, int height)
{
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    std::vector<float> field(w * h);
    for (size_t i = 0; i < field.size(); ++i)
        field[i] = seeds[i] != 0 ? 0.0f : kFarAway;
    std::vector<int> roots;
    std::vector<double> bounds;
    std::vector<float> line(std::max(w, h));
    std::vector<float> result(std::max(w, h));
    // Columns first, then rows: the squared distance separates by axis.
    for (size_t x = 0; x < w; ++x) {
        for (size_t y = 0; y < h; ++y)
            line[y] = field[y * w + x];
        Envelope(line.data(), result.data(), height, roots, bounds);
        for (size_t y = 0; y < h; ++y)
            field[y * w + x] = result[y];
    }
    for (size_t y = 0; y < h; ++y) {
        // The output goes to a separate line because Envelope still reads in[p] after writing
        // out[p].
        Envelope(&field[y * w], result.data(), width, roots, bounds);
        std::copy(result.begin(), result.begin() + width, field.begin() + static_cast<std::ptrdiff_t>(y * w));
    }
    return field;
}
