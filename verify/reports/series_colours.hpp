// The colours of the sides and limits in every picture and page, which tests read back from
// the rendered pictures.
#pragma once

namespace kelvane::verify::series_colours {
inline constexpr const char* device = "#1f77b4";
inline constexpr const char* device_leg = "#9ecae1";
inline constexpr const char* fftw_one = "#2ca02c";
inline constexpr const char* fftw_all = "#9467bd";
inline constexpr const char* four1 = "#ff7f0e";
// A limit, a failing case, a regression.
inline constexpr const char* tolerance = "#d62728";
inline constexpr const char* above_tolerance = "#7f0000";
inline constexpr const char* not_finite = "#000000";
} // namespace kelvane::verify::series_colours
