// The words and short forms every report uses for a case, defined once: its verdict, input,
// direction, precision and layout, the figure the verdict reads beside the L2 error, and the
// quoted CSV field.
#pragma once

#include "case_result.hpp"
#include "provenance.hpp"
#include "run_result.hpp"
#include "statistics.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kelvane::verify {

const char* verdict_word(bool pass); // "PASS" or "FAIL"
// "PASS", "FAIL" or "SKIP".
const char* case_verdict_word(const case_result& r);
// "pass", "fail" or "skip", as the JSON and the CSV give it.
const char* case_verdict_key(const case_result& r);
const char* input_word(input_source input); // "signal", "random", "file"
// The input as reports label it: "signal", "random" or the file's path.
std::string input_label(const transform_case& c);
const char* direction_word(const transform_case& c); // "forward" or "inverse"
const char* precision_word(const transform_case& c); // "single" or "double"
// "packed", or the advanced layout's strides, distances and embeds where they differ from the
// lengths: "s2 d250", "s1 d3584 e64x56", the output's after a slash where they differ.
std::string layout_text(const transform_case& c);
// The largest element error over its tolerance: the bin criterion's on a random input, the
// relative L-infinity one's otherwise.
double element_figure(const case_result& r, const case_errors& e);
// The largest of a self-judged case's check errors over their tolerances (NaN the worst).
double worst_self_check(const case_result& r);
// What one execution moved and how fast, against the device memory's peak where it has one.
struct bandwidth_figures {
    double bytes = 0.0;            // case_result::bytes_moved
    double bytes_per_second = 0.0; // over the execution's median
    double efficiency = 0.0;       // over the peak; NaN where the device gives none
};
// None where the case was not timed.
std::optional<bandwidth_figures> bandwidth_of(const case_result& r, bool emulated);
// What the bandwidth figures are, against which peak: a heading for the text and the page.
std::string bandwidth_heading(const provenance& p);
// Where an element of the output lies in its member: the index for one length, "(i, j)" or
// "(i, j, k)", outermost first, for more.
std::string element_index_text(const transform_case& c, std::size_t index);
// What the device's timings are where they are not a GPU's: "the device's are EMULATED on the
// host", "the device is a CPU: its timings are a CPU's, not a GPU's"; empty for a GPU's.
std::string timings_caveat(const provenance& p);
// How FFTW planned: "estimate", "measure, its wisdom kept in PATH", "measure, no wisdom kept".
std::string planning_words(const run_result& run);
// How the case's series were sampled: "1 warm-up and 3 timed rounds", or the adaptive rule.
std::string sampling_words(int warmups, const sampling& rounds);
// How the run's executions were sampled where any in passes: "the execution sampled in 10
// passes over the cases (44 of 48 timed cases)"; else empty.
std::string passes_words(const run_result& run);
// An interval's confidence where it falls below interval_confidence, " (75 %)"; else empty.
std::string confidence_note(double confidence);
// A median's interval: "[2.5e-03, 2.6e-03]", with its confidence_note.
std::string interval_text(const interval& i);
// The command that checks the case alone on the same device: "kelvane-verify --type ...".
std::string rerun_command(const case_result& r);
// What became of the input out of place: "kept", "changed (allowed)", "CHANGED", or "-".
std::string input_fate(const case_result& r);

// What the plan's executions showed beyond the values judged, a line each: output elements not
// written, writes outside a buffer, writes into the layout's gaps (a note unless the layout is
// strict), an execution that differs from the first. None where all is well.
std::vector<std::string> execution_findings(const case_result& r);

// A CSV field in quotes, its quotes doubled.
std::string csv_field(const std::string& text);

} // namespace kelvane::verify
