// Where a 2D or 3D transform's errors lie: a map over its last two axes, each cell the largest
// error of the elements it covers (over the outermost axis of a 3D transform and over the
// batch too), coloured against the verdict's tolerance: a sound FFT's rounding in neutral greys,
// what lies above it and below the tolerance from yellow to red, a failing cell dark red.
#pragma once

#include "series_colours.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane::verify {

namespace error_map_layout {
inline constexpr int width = 1100;
inline constexpr int map_left = 110;
inline constexpr int map_top = 90;
inline constexpr int map_size = 640;   // the longer side; cells are square
inline constexpr int most_cells = 128; // along either axis
inline constexpr const char* above_colour = series_colours::above_tolerance;
inline constexpr const char* not_finite_colour = series_colours::not_finite;
} // namespace error_map_layout

struct error_map_input {
    std::size_t rows = 1;    // the second-to-last axis
    std::size_t columns = 1; // the last axis
    // rows * columns errors, row-major, each relative to the largest exact magnitude.
    std::vector<double> errors;
    double tolerance = 0.0; // in the same units
    double rounding = 0.0;  // what a sound FFT's rounding reaches, in the same units
    std::string title;
    std::string axes; // what the rows and columns are
};

std::string render_error_map(const error_map_input& input);

} // namespace kelvane::verify
