// The one pipeline every case of every mode goes through: its input made, its exact output,
// the device's output behind the seam, FFTW and four1 beside it, the verdict, then the
// timings of each side. With the self yardstick, the self checks take the place of the exact
// output, FFTW and four1.
#pragma once

#include "case_result.hpp"
#include "device.hpp"
#include "fftw_baseline.hpp"
#include "kelvane_complex.h"
#include "timing_loop.hpp"
#include "transform_case.hpp"

#include <optional>
#include <span>

namespace kelvane::verify {

// What a case's device output is judged against: the exact transform, or where that does not
// fit in memory the device itself (self_checks.hpp).
enum class yardstick { exact, self };

struct case_settings {
    int warmups = 1;
    sampling rounds = adaptive_sampling;
    // The device's execution, in each pass where it is sampled in passes; else as `rounds`.
    sampling execution_rounds = pass_sampling;
    fftw_planning planning = fftw_planning::estimate;
    std::optional<double> tolerance_l2; // absolute, in place of the level's multiple
    std::optional<double> tolerance_linf;
    std::optional<double> tolerance_bin; // in the level's units
    bool timed = true;                   // the device's, FFTW's and four1's timings
    bool keep_outputs = false;           // for a picture of the case alone
    bool strict_layout = false;          // a write into a layout's gap fails the case
    yardstick judged_by = yardstick::exact;
};

// four1's output where it was read rather than computed (a printed table's reference column,
// mirrored to the device's numbering); empty to compute it where four1 applies.
using four1_values = std::span<const kelvane_complex>;

// Precondition: case_problem(c) is empty. Throws a failure where the case's input cannot be
// made (a file's).
case_result check_case(const transform_case& c, const case_settings& s, device& d,
                       four1_values printed_four1 = {});

// A later timing pass: the device's execution of r's case timed again, on a plan made anew,
// its samples added to r's.
// Precondition: r is check_case's result on d, r.sampled_in_passes().
void time_execution_again(device& d, case_result& r);

} // namespace kelvane::verify
