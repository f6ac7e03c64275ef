// What a whole run found: its mode, every case's result and where the figures come from. The
// writers of every format read only this.
#pragma once

#include "case_result.hpp"
#include "fftw_baseline.hpp"
#include "provenance.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::verify {

// What a run checks: kelvane's own transform (its signal and a seeded random input, at 2^20 or
// at each size of --sizes), the values of a printed table, the transforms the case options
// describe, or a built-in suite. A comparison of two reports runs no case.
enum class run_mode { kernel, sizes, table, cases, suite, compare };
inline constexpr std::array<std::string_view, 6> run_mode_names = {"default", "sizes", "table",
                                                                   "cases",   "suite", "compare"};
inline std::string_view mode_name(run_mode mode) {
    return run_mode_names[static_cast<std::size_t>(mode)];
}
// The modes that check kelvane's own transform, and report it as kelvane's table does.
inline bool checks_kernel(run_mode mode) {
    return mode == run_mode::kernel || mode == run_mode::sizes || mode == run_mode::table;
}

// A printed table's own figures: its path, its printed times, and the errors that rounding the
// exact spectrum to the printed digits alone gives.
struct table_facts {
    std::string path;
    float four1_seconds = 0.0f;
    float device_seconds = 0.0f;
    double floor_rel_l2 = 0.0;
    double floor_rel_linf = 0.0;
};

struct run_result {
    run_mode mode = run_mode::kernel;
    std::string suite;              // the suite's name
    std::vector<case_result> cases; // kernel modes: the signal's case, then the random input's
    provenance origin;
    fftw_planning planning = fftw_planning::estimate;
    std::optional<std::string> wisdom_path; // where FFTW's measurements were kept
    std::optional<table_facts> table;
    bool strict = false; // a case the library cannot express fails the run
    // Every case that ran passes, and one did; with `strict`, none was skipped.
    bool pass() const;
    bool emulated() const { return origin.device && origin.device->emulated; }
};

// Schema of the JSON report; a report of another schema is not compared.
inline constexpr int report_schema = 3;

} // namespace kelvane::verify
