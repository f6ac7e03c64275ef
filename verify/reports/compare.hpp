// Two runs' JSON reports side by side, on one machine or two: cases matched by what they
// transform, the change in accuracy and in time of each, and which regressed. A time changed
// only where a rank test on the two runs' samples says so after a correction over every
// series compared, beyond a threshold and beyond the run-to-run spread the other cases show,
// so that two runs of one build on one machine agree.
#pragma once

#include "statistics.hpp"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::verify {

// A timed series of one case in one run.
struct timed_figure {
    std::vector<double> samples; // seconds an execution, a sample each; none: not timed
    std::string clock; // what took it: a timing on another clock is a measure of another kind
};

// What a report says of one case.
struct reported_case {
    std::string key; // "c2c 1000x3, batch 2, out of place, forward, single, random input"
    double length = 0.0;
    bool pass = false;
    bool judged_exactly = true; // against the exact transform; else by the self checks
    double rel_l2 = 0.0;        // against the exact transform
    double level = 0.0;
    // The series compared: the device's execution and whole leg, and FFTW on every core, which
    // tells a change of machine from a change of device.
    std::array<timed_figure, 3> times;
};
inline constexpr std::array<std::string_view, 3> compared_series_words = {"execution", "whole leg",
                                                                          "FFTW"};
// FFTW's place among them: the machine's own change, against which host-clock series are set.
inline constexpr std::size_t compared_fftw = 2;
static_assert(compared_series_words[compared_fftw] == "FFTW");
// Which of them regress: the device's execution. The whole leg holds host work (allocations,
// page-locked memory, plan creation) whose time varies from process to process far more than
// the transform's, with outliers of several times: its change is shown, not gated.
inline constexpr std::array<bool, 3> series_regresses = {true, false, false};

// A report's cases and the provenance lines to show.
struct reported_run {
    std::string path;
    std::vector<reported_case> cases;
    std::vector<std::pair<std::string, std::string>> provenance; // label, value
};

// Reads a report of kelvane-verify's --json; throws a failure (one line naming the path) where
// it cannot be read or is not such a report of this schema.
reported_run read_report(const std::string& path);

// Thresholds of a regression.
inline constexpr double default_threshold = 0.10; // a time 10 % longer, --threshold's default
inline constexpr double false_discovery_rate = 0.05;
// A run's case is timed once: two runs of one build on one machine differ in each case by more
// than the rounds within a run vary (the machine's state, where buffers land). The comparison
// measures that spread from its own cases, the robust spread of their log ratios in each
// series, where it has at least least_cases_for_spread of them; one case's change counts only
// where its whole interval stands farther than spreads_beyond of them from the typical case's.
inline constexpr std::size_t least_cases_for_spread = 8;
inline constexpr double spreads_beyond = 4.0;
inline constexpr double worse_levels = 1.0; // an L2 error one level larger

enum class time_change { slower, faster, no_change };
// "slower", "faster", "no significant change".
std::string_view change_word(time_change change);

// How one series' time changed from OLD to NEW.
struct series_change {
    bool compared = false; // both runs timed it, on one clock
    bool on_host = false;  // that clock is the host's: the emulated device's, a leg's, FFTW's
    ratio_estimate ratio;  // NEW over OLD, with its interval
    double p = 1.0;        // the rank test's
    double q = 1.0;        // adjusted over every series of the comparison
    time_change change = time_change::no_change;
};

struct compared_case {
    reported_case before;
    reported_case after;
    double l2_change_levels = 0.0;        // (after - before) / after's level
    std::vector<std::string> regressions; // why it regressed; empty when it did not
    std::vector<std::string> refused;     // figures of different kinds, not set side by side
    std::array<series_change, 3> times;   // as reported_case::times
    bool accuracy_worse = false;          // passed and now fails, or the L2 error grew
};

// What every compared case of a series shows together: the typical ratio (the median) and the
// run-to-run spread of one case's, and whether all changed.
// A series timed on the host's clock changed in every case only where it changed by itself and
// set against FFTW's, case by case, alike: the machine's own change, which moves both, is taken
// out, and so is FFTW's own.
struct series_overall {
    std::size_t cases = 0;
    double typical_ratio = 1.0;
    double spread = 0.0; // of the log ratio; 0 where too few cases give it
    // The typical ratio over FFTW's ratio of the same case, where the series is on the host's
    // clock; NaN elsewhere.
    double over_fftw_ratio = std::numeric_limits<double>::quiet_NaN();
    double p = 1.0; // the sign test's, over the cases: of the ratio over FFTW's where one is given
    time_change change = time_change::no_change;
};

struct comparison {
    reported_run before;
    reported_run after;
    double threshold = default_threshold;
    std::array<series_overall, 3> overall;    // as reported_case::times
    std::vector<std::string> run_regressions; // the execution slower in every case at once
    std::vector<compared_case> both;
    std::vector<std::string> only_before;
    std::vector<std::string> only_after;
    bool regressed() const;
};

// A case regressed where it passed before and fails now, its L2 error grew by more than one
// level, or its device execution is slower. A series is slower (faster) where
// the Mann-Whitney U test on the two runs' samples is significant at false_discovery_rate
// after the Benjamini-Hochberg correction over every series compared, and the interval of
// NEW/OLD lies wholly above 1 + threshold (below 1 / (1 + threshold)) and out of the run-to-run
// spread. The run regressed as a whole where the execution's typical ratio exceeds
// 1 + threshold and the sign test over its cases is significant; for an execution timed on the
// host (the emulated device), both its own ratio and its ratio over FFTW's, so that neither a
// slower machine nor a faster FFTW is a slower device.
comparison compare_runs(reported_run before, reported_run after,
                        double threshold = default_threshold);

std::string comparison_text(const comparison& c);
// Every matched case's changes, as JSON.
std::string comparison_json(const comparison& c);
std::string comparison_svg(const comparison& c);
// The page: both runs' provenance side by side, a row a matched case, the unmatched ones, the
// picture and the text.
std::string comparison_html(const comparison& c);

} // namespace kelvane::verify
