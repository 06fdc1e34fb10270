#pragma once
// Exact Euclidean distances on a pixel grid, the measure every effect of
// the rasteriser is sized by.

#include <cstdint>
#include <vector>

// The squared distance from each pixel's centre to the nearest seed
// pixel's centre (seeds are the non-zero entries of a width × height grid,
// rows top-down); a grid without seeds gives kFarAway everywhere.
constexpr float kFarAway = 1e20f;
std::vector<float> SquaredDistanceToSeeds(const std::vector<std::uint8_t>& seeds, int width, int height);
