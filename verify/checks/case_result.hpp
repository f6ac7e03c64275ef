// What checking one transform case found: every side's errors against the exact output, the
// round trip, the input read back, the verdict, and every timed series. One type for every
// mode; the reports read only this.
#pragma once

#include "accuracy.hpp"
#include "buffer_checks.hpp"
#include "device.hpp"
#include "fftw_baseline.hpp"
#include "self_checks.hpp"
#include "transform_case.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::verify {

// The logical values of a case's outputs, member after member, kept for its picture.
struct kept_outputs {
    std::vector<exact_complex> device;
    std::vector<exact_complex> fftw;
    std::vector<exact_complex> four1; // where four1 computed the case
    std::vector<exact_complex> exact;
};

// The timed series of a case, by the names every report gives them: the first runtime call,
// the leg's phases (phase_names), then these.
inline constexpr std::string_view context_series = "context_creation";
// The first plan the library made in the process: where it compiles kernels, cold.
inline constexpr std::string_view first_plan_series = "first_plan_creation";
// The case's plan executed for the first time, cold.
inline constexpr std::string_view first_execution_series = "first_execution";
// One whole leg, as kelvane's second line measures it.
inline constexpr std::string_view whole_leg_series = "device_leg";
// The execution time: one execution, the median of samples of back-to-back executions.
inline constexpr std::string_view execution_series = "execution_back_to_back";
inline constexpr std::array<std::string_view, 2> fftw_series = {"fftw_1_thread", "fftw_all_cores"};
inline constexpr std::string_view four1_series = "four1";

struct case_result {
    transform_case transform; // the transform checked, with its input
    // Why the device's library cannot express the case; nothing else is then filled.
    std::optional<std::string> skipped;
    double level = 0.0;
    case_limits limits;
    case_errors device;
    case_errors fftw;
    std::optional<case_errors> four1;           // where four1 computes the case
    std::optional<case_errors> device_vs_four1; // norms relative to the exact output's
    std::optional<double> round_trip;           // where the device executes backwards
    std::optional<bool> input_preserved;        // out of place
    // The plan's executions read back after the first and compared with it, whether all gave
    // its bits, and where one differed beyond what the library allows: "execution 3 differs
    // from execution 1 at member 0, index 17".
    int executions_compared = 0;
    bool executions_bitwise = true;
    bool stream_execution = false;    // one execution ran on a stream of its own
    std::size_t concurrent_plans = 0; // more plans of the case executed at once
    std::optional<std::string> execution_difference;
    buffer_findings buffers;    // unwritten elements, guard and gap writes
    bool strict_layout = false; // a gap write fails the case
    // The plan's work area as the library reports it, where it does.
    std::optional<std::size_t> work_area_bytes;
    // What the device's output was judged against: "exact", the exact transform, or "self",
    // the device itself, through the self checks, where the exact transform does not fit.
    std::string yardstick = "exact";
    std::vector<self_check> self_checks; // the self yardstick's

    bool pass = false;
    std::vector<element_values> worst; // the device's, filled when it fails

    bool timed = false;
    int warmups = 0;
    sampling rounds;           // how each series was sampled
    sampling execution_rounds; // how the device's execution was, in each pass
    int passes = 0;            // over the run's cases that sampled the execution
    // Whether the execution is sampled in passes over the run's cases (timing_loop.hpp); never
    // for a case not timed, whose two rules are both unset.
    bool sampled_in_passes() const { return execution_rounds != rounds; }
    std::vector<round_times> leg_rounds; // a whole leg each
    execution_times execution;
    std::array<fftw_timing, 2> fftw_timings;
    std::vector<double> four1_seconds; // every member, a round each
    std::optional<double> context_seconds;
    std::optional<double> first_plan_seconds;      // on the run's first case that made a plan
    std::optional<double> first_execution_seconds; // the case's plan's, on the device's clock
    // The options that choose the run's device where they differ from the default:
    // " --backend vkfft --device 1".
    std::string device_options;
    std::optional<kept_outputs> outputs; // where the picture of this case alone is drawn

    // The host memory the case's check was estimated to need before it ran.
    std::size_t host_bytes_needed = 0;
    // The device memory's peak bandwidth, bytes a second, where the device gives one.
    std::optional<double> peak_bytes_per_second;

    // 5 N log2 N a complex transform, half that a real one, times the batch.
    double flops() const;
    // The bytes one execution must move: each axis's pass reads and writes the complex side
    // once (a real type's half spectrum), times the batch.
    double bytes_moved() const;
};

// Whether a changed input is only a note: C2R and Z2D may overwrite theirs.
bool input_may_change(fft_type type);

// The verdict on the device's figures: every member within the limits (the bin criterion for
// a random input, the L-infinity one otherwise), the round trip where there is one, the input
// unchanged out of place where the type must keep it, every output element written, nothing
// written outside a buffer (nor into a gap, with strict_layout), and every execution as the
// first. A skipped case does not pass.
bool case_passes(const case_result& r);

} // namespace kelvane::verify
