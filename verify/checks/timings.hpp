// A case's timed series, each with its samples and the clock that took them, in the order
// every report lists them; and the statistics the reports give of them.
#pragma once

#include "case_result.hpp"
#include "statistics.hpp"

#include <string>
#include <vector>

namespace kelvane::verify {

struct timed_series {
    std::string name;
    std::vector<double> seconds; // a sample each
    const char* clock;
    std::size_t executions = 1; // back to back, a sample
    int threads = 0;            // FFTW's
    double planning_seconds = -1.0;
};

// The context (where timed), the leg's phases, the whole leg, the execution, FFTW on one
// thread and on every core, four1 (where it applies); none for a case that was not timed.
// `emulated`: the device's clocks are the host's.
std::vector<timed_series> timed_series_of(const case_result& r, bool emulated);

// The median of the series named so; NaN where the case has none.
double median_of(const case_result& r, std::string_view name, bool emulated);

// How wide a series' median interval may be, over the median, before its figures are flagged.
// A range would flag every series of many samples for one outlier; the median's interval
// grows only where the median itself is in doubt. With up to 5 samples it is the range.
inline constexpr double widest_spread = 0.5;

// What makes a timed case's figures doubtful, a line each with the likely cause: an execution
// whose median exceeds the whole leg's that contains one, or the execution's or the leg's
// medians' intervals wider than widest_spread. None for a sane case, or one not timed.
std::vector<std::string> timing_flags(const case_result& r, bool emulated);

} // namespace kelvane::verify
