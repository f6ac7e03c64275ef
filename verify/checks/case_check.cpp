/*
 * Checks one transform case end to end and turns the findings into a verdict and throughput
 * figures. check_case picks the working precision and hands off to check_in, which plans the case
 * on the device, runs the plan several ways (first, after other work, on its own stream, alongside
 * other plans), and compares every later output bit for bit with the first. It then judges the
 * first output, either through the self checks or against FFTW's exact output, with four1 and an
 * FFTW baseline alongside, and finally times each side. time_execution_again adds later timing
 * passes to an existing result. case_passes and run_result::pass turn the findings into verdicts
 * for a case and for a run.
 */
#include "case_check.hpp"

#include "four1.h"
#include "run_result.hpp"
#include "timing_loop.hpp"
#include "timings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelvane::verify {
namespace {

// How many of the device's farthest-off elements a failing case keeps for its report.
constexpr std::size_t worst_element_count = 8;

// The case's input. Without the exact transform, a half-spectrum input is made Hermitian bin
// by bin.
byte_buffer input_of(const transform_case& c, const case_geometry& g, bool exact_yardstick) {
    // A file input is used as it stands, even under the self yardstick; only generated real-output
    // inputs are rebuilt for self checking.
    const bool made_bin_by_bin =
        !exact_yardstick && real_output(c.type) && c.input != input_source::file;
    return made_bin_by_bin ? self_check_input(c, g) : make_input(c, g);
}

// four1 on each member of a single-precision C2C case of one power-of-two length, read at
// mirrored bins (its exponent sign is the other one, and bin N - k of one sign is bin k of the
// other), so that element k is the device's element k.
template <class Value>
std::vector<Value> four1_outputs(std::span<const Value> input, const transform_case& c) {
    // Only the first length is read, because the caller uses this only where four1_applies(c)
    // holds or where printed values were supplied.
    const std::size_t n = c.lengths[0];
    const auto length = static_cast<std::int32_t>(n);
    const std::int32_t sign = c.inverse ? -1 : 1;
    std::vector<kelvane_complex> work(n);
    std::vector<Value> outputs(input.size());
    // Members lie back to back, with member b starting at b * n in both input and outputs.
    for (std::size_t b = 0; b < c.batch; ++b) {
        for (std::size_t k = 0; k < n; ++k)
            work[k] = {static_cast<float>(input[b * n + k].real()),
                       static_cast<float>(input[b * n + k].imag())};
        four1_(&work[0].re, &length, &sign);
        for (std::size_t k = 0; k < n; ++k) {
            // With n = 8, element 0 reads work[0] and element 3 reads work[5]; the modulo keeps k
            // = 0 from reading past the end at index 8.
            const kelvane_complex& v = work[(n - k) % n];
            outputs[b * n + k] = {v.re, v.im};
        }
    }
    return outputs;
}

// Each sample's seconds of four1 over every member.
template <class Value>
std::vector<double> time_four1(std::span<const Value> input, const transform_case& c,
                               const case_settings& s) {
    const std::size_t n = c.lengths[0];
    const auto length = static_cast<std::int32_t>(n);
    const std::int32_t sign = c.inverse ? -1 : 1;
    // The conversion to float happens once, before any clock runs, so only the transforms are
    // timed.
    std::vector<kelvane_complex> members(input.size());
    for (std::size_t k = 0; k < input.size(); ++k)
        members[k] = {static_cast<float>(input[k].real()), static_cast<float>(input[k].imag())};
    std::vector<kelvane_complex> work(n);
    auto every_member = [&] {
        double seconds = 0.0;
        for (std::size_t b = 0; b < c.batch; ++b) {
            // four1_ overwrites work in place, so each member is copied back in before its call,
            // outside the timed span.
            std::memcpy(work.data(), members.data() + b * n, n * sizeof(kelvane_complex));
            const auto start = std::chrono::steady_clock::now();
            four1_(&work[0].re, &length, &sign);
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        return seconds;
    };
    // Warm-up rounds run the same work, but their seconds are discarded.
    for (int round = 0; round < s.warmups; ++round)
        every_member();
    // Each sample is the sum over all batch members of one round.
    return take_samples(s.rounds, every_member);
}

// The case with its values in precision Real: double for a single-precision case, long double
// for a double-precision one.
template <class Real>
case_result check_in(const transform_case& c, const case_settings& s, device& d,
                     four1_values printed_four1) {
    using values = std::vector<std::complex<Real>>;
    // These fields are filled before planning so that a skipped case still reports its transform,
    // level and limits.
    const case_geometry g = geometry_of(c);
    case_result r;
    r.transform = c;
    r.level = case_level(c);
    r.limits = limits_of(c, s.tolerance_l2, s.tolerance_linf, s.tolerance_bin);
    r.strict_layout = s.strict_layout;
    plan_outcome planned = d.plan(c);
    // A string in the outcome is the library's reason it cannot express the case; the result keeps
    // pass false.
    if (auto* reason = std::get_if<std::string>(&planned)) {
        r.skipped = *reason;
        return r;
    }
    // planned owns the plan until check_in returns, which keeps it alive for every lambda below
    // that refers to it.
    device_plan& plan = *std::get<std::unique_ptr<device_plan>>(planned);
    const bool exact_yardstick = s.judged_by == yardstick::exact;
    r.yardstick = exact_yardstick ? "exact" : "self";
    // The unguarded input is kept, since the leg timings and FFTW take it without guards.
    const byte_buffer input = input_of(c, g, exact_yardstick);
    // These are the output elements of one member, used for norms and for ranking the worst
    // elements.
    const std::size_t per_member = g.out.elements();

    // The first execution gives the values judged; the second, after other work on the
    // device, and the third, on a stream of its own behind other work, must give the same, as
    // a plan's later executions in a user's program must.
    const buffer_check buffers(c);
    // The guarded and poisoned buffers are built once and rewritten before each execution, so
    // every run starts from identical bytes and later outputs can be compared bit for bit.
    const byte_buffer guarded_input = buffers.guarded_input(input);
    // In place there is no separate output buffer to poison.
    const byte_buffer poisoned_output = c.in_place ? byte_buffer{} : buffers.guarded_output();
    const byte_buffer poisoned_work_area =
        buffers.poisoned_work_area(plan.work_area_bytes().value_or(0));
    byte_buffer first_output;
    // Before each execution read: the input written, the output and the work area poisoned.
    auto prepare_with = [&](const byte_buffer& guarded) {
        plan.write(buffer_side::input, guarded);
        if (!c.in_place) plan.write(buffer_side::output, poisoned_output);
        if (!poisoned_work_area.empty()) plan.write_work_area(poisoned_work_area);
    };
    auto prepare = [&] { prepare_with(guarded_input); };
    // Findings from every read accumulate in r.buffers, so a stray write in any execution counts
    // against the case.
    auto read_back = [&] {
        byte_buffer output = plan.read(buffer_side::output);
        std::optional<byte_buffer> input_after;
        if (!c.in_place) input_after = plan.read(buffer_side::input);
        buffers.inspect(output,
                        input_after ? std::optional<std::span<const std::byte>>(*input_after)
                                    : std::nullopt,
                        r.buffers);
        return std::pair{std::move(output), std::move(input_after)};
    };
    auto compare_with_first = [&](const byte_buffer& output, const std::string& execution) {
        ++r.executions_compared;
        const auto differs = buffers.first_difference(first_output, output);
        if (!differs) return;
        r.executions_bitwise = false;
        // Every difference clears executions_bitwise. The message, which fails the case, is
        // recorded only for the first difference and only on a device that claims reproducibility.
        if (!r.execution_difference && d.description().reproducible)
            r.execution_difference = execution + " differs from execution 1 at member " +
                                     std::to_string(differs->member) + ", index " +
                                     std::to_string(differs->index);
    };
    prepare();
    plan.execute(false);
    auto [output, input_after] = read_back();
    first_output = std::move(output);
    // Only the bytes inside the guards are compared, over the input's logical size; in place this
    // stays unset.
    if (!c.in_place)
        r.input_preserved =
            std::memcmp(buffer_check::inside(*input_after).data(),
                        buffer_check::inside(guarded_input).data(), g.input_bytes()) == 0;
    r.work_area_bytes = plan.work_area_bytes();
    r.first_execution_seconds = plan.first_execution_seconds();
    // Other work runs between executions 1 and 2 so that leftover device state would show up as a
    // difference.
    plan.run_other_work();
    prepare();
    plan.execute(false);
    compare_with_first(read_back().first, "execution 2");
    prepare();
    r.stream_execution = plan.execute_on_a_stream();
    // A stream execution that did not run is not compared.
    if (r.stream_execution)
        compare_with_first(read_back().first, "execution 3, on a stream behind other work,");
    // Results are grouped by thread, so if plans_per_thread were 2, k = 3 would be plan 2 of
    // thread 2.
    const std::vector<byte_buffer> concurrent =
        plan.execute_concurrently(guarded_input, c.in_place ? guarded_input : poisoned_output,
                                  concurrent_threads, plans_per_thread);
    r.concurrent_plans = concurrent.size();
    for (std::size_t k = 0; k < concurrent.size(); ++k) {
        buffers.inspect(concurrent[k], std::nullopt, r.buffers);
        compare_with_first(concurrent[k], "plan " + std::to_string(k % plans_per_thread + 1) +
                                              " of thread " +
                                              std::to_string(k / plans_per_thread + 1) +
                                              ", run at once with the others,");
    }
    // The device's timings: whole legs, then back-to-back executions of the buffers as the
    // checks left them, whose last output is read back where the input is kept.
    auto time_device = [&] {
        // Whole legs are timed on the raw input, and each sampled leg's wall time is the value
        // sampled.
        for (int round = 0; round < s.warmups; ++round)
            plan.time_leg(input);
        take_samples(s.rounds, [&] {
            r.leg_rounds.push_back(plan.time_leg(input));
            return r.leg_rounds.back().wall_seconds;
        });
        // A later pass costs a plan: where making one takes longer than most_pass_plan_seconds
        // (a library that compiles its kernels while planning), the case is sampled in its
        // first pass alone, as every other series is.
        const double planning =
            median_of(r, phase_names[static_cast<std::size_t>(phase::plan_creation)],
                      d.description().emulated);
        // When r.execution_rounds equals r.rounds, sampled_in_passes() is false and no later pass
        // is taken.
        r.execution_rounds = planning > most_pass_plan_seconds ? s.rounds : s.execution_rounds;
        // The legs may have left other bytes in the buffers, so the guarded input is written again
        // before the back-to-back executions.
        prepare();
        r.execution = plan.time_execution(s.warmups, r.execution_rounds, least_sample_seconds);
        r.passes = 1;
        // In place, or for a type that may overwrite its input, the last timed output no longer
        // follows from the kept input, so it is not compared.
        if (!c.in_place && !input_may_change(c.type)) {
            const byte_buffer timed_output = plan.read(buffer_side::output);
            buffers.inspect(timed_output, plan.read(buffer_side::input), r.buffers);
            compare_with_first(timed_output, "the last timed execution");
        }
    };
    const bool timed = s.timed && d.timed();

    if (!exact_yardstick) {
        constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
        // NaN marks the figures as unknown; values_pass does not read them under the self
        // yardstick.
        r.device = r.fftw = case_errors{unknown, unknown, unknown, unknown, 0, 0, false};
        r.self_checks = run_self_checks(
            c,
            [&](std::span<const std::byte> in) {
                // Self checks feed arbitrary inputs through the same guarded buffers, and the
                // unguarded output is returned to them.
                prepare_with(buffers.guarded_input(in));
                plan.execute(false);
                const byte_buffer read = plan.read(buffer_side::output);
                buffers.inspect(read, std::nullopt, r.buffers);
                const std::span<const std::byte> own = buffer_check::inside(read);
                return byte_buffer(own.begin(), own.end());
            },
            r.limits.rel_l2);
        if (timed) {
            r.timed = true;
            r.warmups = s.warmups;
            r.rounds = s.rounds;
            time_device();
        }
        r.pass = case_passes(r);
        return r;
    }

    const values logical_input = gather<std::complex<Real>>(g, g.in, input);
    const values exact = exact_output_in<Real>(c, logical_input);
    // These norms come from the exact output and serve the device, four1 and FFTW alike, so all
    // three errors share one scale.
    const reference_norms exact_norms = norms_of<std::complex<Real>>(exact, per_member);
    const values device = gather<std::complex<Real>>(g, g.out, buffer_check::inside(first_output));
    r.device = errors_of<std::complex<Real>>(device, exact, exact_norms, r.level);
    if (plan.executes_backwards()) {
        plan.execute(true);
        // The backward result lands in the output buffer in place, and in the input buffer
        // otherwise.
        const byte_buffer back_buffer =
            plan.read(c.in_place ? buffer_side::output : buffer_side::input);
        const values back = gather<std::complex<Real>>(g, g.in, buffer_check::inside(back_buffer));
        // The total length is passed because an unnormalised forward-then-backward pair scales the
        // input by it.
        r.round_trip =
            errors_of<std::complex<Real>>(back, logical_input, logical_input, g.in.elements(),
                                          r.level, static_cast<long double>(total_length(c)))
                .rel_l2;
    }

    values four1;
    // Printed reference values take precedence over computing four1.
    if (!printed_four1.empty()) {
        for (const kelvane_complex& v : printed_four1)
            four1.emplace_back(v.re, v.im);
    } else if (four1_applies(c)) {
        four1 = four1_outputs<std::complex<Real>>(logical_input, c);
    }
    if (!four1.empty()) {
        r.four1 = errors_of<std::complex<Real>>(four1, exact, exact_norms, r.level);
        r.device_vs_four1 = errors_of<std::complex<Real>>(device, four1, exact_norms, r.level);
    }
    r.pass = case_passes(r);
    // The verdict is taken before FFTW runs, and worst elements are gathered only on failure,
    // judged by the same bin-or-Linf rule as values_pass.
    if (!r.pass) {
        r.worst = worst_elements<std::complex<Real>>(device, exact, four1, per_member,
                                                     worst_element_count);
        for (element_values& w : r.worst)
            w.over_tolerance = element_over_tolerance(w, exact_norms, per_member, r.level, r.limits,
                                                      c.input == input_source::random);
    }

    const fftw_run fftw =
        run_fftw(c, input, s.planning, s.warmups,
                 timed ? std::optional<sampling>(s.rounds) : std::nullopt, least_sample_seconds);
    const values fftw_output = gather<std::complex<Real>>(g, g.out, fftw.output);
    r.fftw = errors_of<std::complex<Real>>(fftw_output, exact, exact_norms, r.level);
    if (s.keep_outputs)
        r.outputs = kept_outputs{{device.begin(), device.end()},
                                 {fftw_output.begin(), fftw_output.end()},
                                 {four1.begin(), four1.end()},
                                 {exact.begin(), exact.end()}};
    // Untimed cases return here with the verdict already set.
    if (!timed) return r;

    r.timed = true;
    r.warmups = s.warmups;
    r.rounds = s.rounds;
    r.fftw_timings = fftw.timings;
    if (four1_applies(c)) r.four1_seconds = time_four1<std::complex<Real>>(logical_input, c, s);
    time_device();
    // The verdict is taken again because the last timed execution may have set
    // execution_difference.
    r.pass = case_passes(r);
    return r;
}

} // namespace

case_result check_case(const transform_case& c, const case_settings& s, device& d,
                       four1_values printed_four1) {
    // Double-precision cases are checked in long double, all others in double.
    return double_precision(c.type) ? check_in<long double>(c, s, d, printed_four1)
                                    : check_in<double>(c, s, d, printed_four1);
}

void time_execution_again(device& d, case_result& r) {
    const transform_case& c = r.transform;
    plan_outcome planned = d.plan(c);
    device_plan& plan = *std::get<std::unique_ptr<device_plan>>(planned);
    // The input is rebuilt with the same yardstick choice as the first pass, so the same bytes are
    // executed.
    plan.write(buffer_side::input,
               buffer_check(c).guarded_input(input_of(c, geometry_of(c), r.yardstick == "exact")));
    sampling rounds = r.execution_rounds;
    // The execution count of the first pass is kept so that the samples from each pass can be
    // pooled.
    rounds.executions = r.execution.executions;
    const execution_times more = plan.time_execution(r.warmups, rounds, least_sample_seconds);
    r.execution.seconds.insert(r.execution.seconds.end(), more.seconds.begin(), more.seconds.end());
    ++r.passes;
}

double case_result::flops() const {
    const auto n = static_cast<double>(total_length(transform));
    // For a 1024-point C2C batch of 2, 5 * 1024 * 10 = 51200 per transform, giving 102400 in all;
    // a real type counts half.
    const double per_transform =
        5.0 * n * std::log2(n) * (complex_only(transform.type) ? 1.0 : 0.5);
    return per_transform * static_cast<double>(transform.batch);
}

double case_result::bytes_moved() const {
    const case_geometry g = geometry_of(transform);
    // Real-input types have their complex side on the output, and all others on the input.
    const side_layout& complex_side = real_input(transform.type) ? g.out : g.in;
    const double side_bytes = static_cast<double>(complex_side.elements()) *
                              static_cast<double>(transform.batch) * 2.0 *
                              static_cast<double>(g.real_bytes);
    // For a 1-D single-precision C2C case of 1024 points, batch 1, with real_bytes 4: 1024 * 2 * 4
    // = 8192 bytes on one side, read and written once, gives 16384.
    return 2.0 * side_bytes * static_cast<double>(g.rank);
}

bool input_may_change(fft_type type) {
    return real_output(type);
}

namespace {

// Whether the device's values are within its yardstick's limits.
bool values_pass(const case_result& r) {
    // An empty list of self checks fails.
    if (r.yardstick == "self")
        return !r.self_checks.empty() &&
               std::all_of(r.self_checks.begin(), r.self_checks.end(),
                           [](const self_check& check) { return check.passes(); });
    const case_errors& e = r.device;
    const bool random = r.transform.input == input_source::random;
    // Written so that NaN fails every test.
    const bool pass = e.rel_l2 <= r.limits.rel_l2 && (random ? e.bin_units <= r.limits.bin_units
                                                             : e.rel_linf <= r.limits.rel_linf);
    return pass && (!r.round_trip || *r.round_trip <= r.limits.round_trip);
}

} // namespace

bool case_passes(const case_result& r) {
    if (r.skipped) return false;
    bool pass = values_pass(r);
    // A changed input counts only where it was measured and the type must keep it.
    if (r.input_preserved && !input_may_change(r.transform.type)) pass = pass && *r.input_preserved;
    return pass && r.buffers.unwritten_elements == 0 && r.buffers.guard_writes == 0 &&
           !r.execution_difference && (!r.strict_layout || r.buffers.gap_writes == 0);
}

bool run_result::pass() const {
    // In strict mode, any skipped case fails the run.
    if (strict && std::any_of(cases.begin(), cases.end(),
                              [](const case_result& r) { return r.skipped.has_value(); }))
        return false;
    // Besides every case passing or being skipped, at least one must pass, so a run with every
    // case skipped, or with no cases at all, fails.
    return std::all_of(cases.begin(), cases.end(),
                       [](const case_result& r) { return r.pass || r.skipped; }) &&
           std::any_of(cases.begin(), cases.end(), [](const case_result& r) { return r.pass; });
}

} // namespace kelvane::verify
