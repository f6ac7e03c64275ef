// The command line of kelvane-verify.
#pragma once

#include "case_check.hpp"
#include "device.hpp"
#include "failure.hpp"
#include "fftw_baseline.hpp"
#include "run_result.hpp"
#include "transform_case.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane::verify {

// The random input's seed when none is given.
inline constexpr std::uint64_t default_seed = 20250101;

struct options {
    run_mode mode = run_mode::kernel;
    std::optional<std::string> table_path; // check a printed table instead of running
    std::optional<std::string> json_path;
    std::optional<std::string> svg_path;
    std::optional<std::string> csv_path;
    std::optional<std::string> html_path;
    // A JSON line a case, appended as each finishes, so that an interrupted run keeps them.
    std::optional<std::string> jsonl_path;
    bool quiet = false; // no line a finished case on standard error
    // Compare two runs' JSON reports, OLD then NEW, instead of running.
    std::vector<std::string> compare_paths;
    double threshold = 0.10;              // how much slower a significant change must be to regress
    std::optional<double> tolerance_l2;   // the device's largest accepted rel L2 error
    std::optional<double> tolerance_linf; // and rel Linf error on the signal
    std::optional<double> tolerance_bin;  // and largest bin error on the random input
    int warmups = 1;
    int rounds = 0; // timed samples a series; 0: as many as adaptive_sampling takes
    int smallest_log2 = 20;
    int largest_log2 = 20;
    std::uint64_t seed = default_seed; // of the random input a run also transforms
    // FFTW's planning: measured, as a program that runs a shape many times plans it.
    fftw_planning planning = fftw_planning::measure;
    // Where FFTW's measurements are kept between runs; none with estimate, which measures none.
    std::optional<std::string> wisdom_path;
    bool strict_layout = false; // a write into a layout's gap fails its case
    backend library = backend::cufft;
    int device_index = 0;      // as --list-devices numbers the library's devices
    bool list_devices = false; // list them instead of running
    bool strict = false;       // a case the library cannot express fails the run
    // What each case is judged against; none: the exact transform where it fits in memory, else
    // the device itself.
    std::optional<yardstick> judged_by;
    // The transforms the case options or the suite describe, each checked on its own.
    std::vector<transform_case> cases;
    std::string suite;        // the suite's name
    std::string command_line; // the program's whole command line, for the provenance
};

inline constexpr std::array<std::string_view, 3> yardstick_names = {"exact", "self", "auto"};

// Sizes a sweep may cover: 2^1 to 2^26 samples.
inline constexpr int smallest_sweep_log2 = 1;
inline constexpr int largest_sweep_log2 = 26;
// Warm-ups and rounds stop here.
inline constexpr int most_rounds = static_cast<int>(most_samples);

// What a command line asks for: the usage or the version (its text to print), or a run.
struct text_request {
    std::string text;
};
using command_line = std::variant<options, text_request>;

// A command line that asks for nothing this program does: one line, status 2.
class usage_error : public failure {
  public:
    explicit usage_error(const std::string& why)
        : failure(exit_usage_or_input, why + " (--help shows the usage)") {}
};

// `version` is the line --version prints. Throws usage_error.
command_line parse_options(std::span<const char* const> arguments, const std::string& version);

} // namespace kelvane::verify
