// The written forms of a run, one writer a format, each reading only the run's result: the
// summary for people, JSON for scripts (one schema, versioned), CSV rows of timed series (one
// header), the pictures and the page.
#pragma once

#include "html_report.hpp"
#include "run_result.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvane::verify {

std::string summary_text(const run_result& run);
std::string json_text(const run_result& run);
std::string csv_text(const run_result& run);
// One case as the JSON report's `cases` hold it, on one line with its newline: what --jsonl
// appends as each case finishes.
std::string case_json_line(const case_result& r, bool emulated);
// One finished case on one line, for a log: its place in the run, verdict, type, shape, batch
// and input, its errors over the level and the tolerance (or its worst self check, or why it
// was skipped) and its execution's median.
std::string case_line(std::size_t index, std::size_t count, const case_result& r, bool emulated);

// The run's picture: for kelvane's transform at one size, its spectra against the exact one;
// for one case, its outputs (one length) or a map of its errors (2D, 3D); for several,
// accuracy and time against the length.
std::string run_svg(const run_result& run);
// The page: provenance, a row a case, the worst elements of failing ones, `pictures` and the
// text report.
std::string run_html(const run_result& run, std::vector<std::string> pictures, std::string text);

namespace json_forms {
using json = nlohmann::ordered_json;
// Two-space indents and a final newline; non-finite numbers become null and bytes that are not
// UTF-8 (a path's) become U+FFFD.
std::string dump(const json& value);
} // namespace json_forms

// The columns every CSV row ends with, after the device and kelvane's version and commit: the
// processor, the host, the run's start (UTC, ISO 8601) and the command line.
inline constexpr const char* provenance_columns = "processor,host,started_utc,command_line";

} // namespace kelvane::verify
