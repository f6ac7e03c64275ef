// Two runs' JSON reports side by side, on one machine or two: cases matched by what they
// transform, the change in accuracy and in time of each, and which regressed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::verify {

// A timed figure of one case in one run.
struct timed_figure {
    double median = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    bool present = false;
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
    timed_figure execution;
    timed_figure device_leg;
    timed_figure fftw_all_cores;
};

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
inline constexpr double slower_ratio = 1.10; // a median 10 % longer
inline constexpr double worse_levels = 1.0;  // an L2 error one level larger

struct compared_case {
    reported_case before;
    reported_case after;
    double l2_change_levels = 0.0;        // (after - before) / after's level
    std::vector<std::string> regressions; // why it regressed; empty when it did not
    std::vector<std::string> refused;     // figures of different kinds, not set side by side
    // Which figures regressed, for the marks of the picture.
    bool execution_slower = false;
    bool leg_slower = false;
    bool accuracy_worse = false; // passed and now fails, or the L2 error grew
};

struct comparison {
    reported_run before;
    reported_run after;
    std::vector<compared_case> both;
    std::vector<std::string> only_before;
    std::vector<std::string> only_after;
    bool regressed() const;
};

// A case regressed where it passed before and fails now, its L2 error grew by more than one
// level, or its device execution's or whole leg's median grew by more than 10 % with the two
// runs' min-max ranges apart.
comparison compare_runs(reported_run before, reported_run after);

std::string comparison_text(const comparison& c);
std::string comparison_svg(const comparison& c);
// The page: both runs' provenance side by side, a row a matched case, the unmatched ones, the
// picture and the text.
std::string comparison_html(const comparison& c);

} // namespace kelvane::verify
