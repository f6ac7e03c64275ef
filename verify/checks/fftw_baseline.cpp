/*
 * Runs a transform case through FFTW on the host, for its output and for plan and execution times
 * to set against the device. run_fftw picks double or single precision and hands the case to
 * run_in. run_in turns the case geometry into FFTW's many-transform arguments and plans once per
 * thread count: one thread first, then usable_cores() threads when timed rounds are asked for.
 * Only the one-thread pass executes once to capture the output. With rounds, each pass then
 * samples back-to-back executions and destroys its plan before the next.
 */
#include "fftw_baseline.hpp"

#include "fftw_api.hpp"
#include "timing_loop.hpp"
#include "usable_cores.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <new>

namespace kelvane::verify {
namespace {

// estimate leaves the switch and reaches the final return, as does any value outside the three
// names.
unsigned planner_flags(fftw_planning planning) {
    switch (planning) {
    case fftw_planning::measure:
        return FFTW_MEASURE;
    case fftw_planning::patient:
        return FFTW_PATIENT;
    case fftw_planning::estimate:
        break;
    }
    return FFTW_ESTIMATE;
}

// FFTW's embed argument: the embeds of the lengths given, outermost first.
std::array<int, 3> embed_of(const case_geometry& g, const side_layout& side) {
    // Lengths sit right-aligned in side.embed, so for rank 2 entries 1 and 2 become embed[0] and
    // embed[1]; unused trailing entries stay zero.
    std::array<int, 3> embed{};
    for (std::size_t t = 0; t < static_cast<std::size_t>(g.rank); ++t)
        embed[t] = static_cast<int>(side.embed[3 - static_cast<std::size_t>(g.rank) + t]);
    return embed;
}

using host_clock = std::chrono::steady_clock;

template <class Real>
fftw_run run_in(const transform_case& c, const byte_buffer& input, fftw_planning planning,
                int warmups, const std::optional<sampling>& rounds, double least_seconds) {
    using api = fftw_api<Real>;
    // Static, so FFTW's thread setup runs once per precision per process; where it fails, every
    // pass plans on one thread.
    static const bool threads_ready = api::init_threads() != 0;
    const case_geometry g = geometry_of(c);
    byte_buffer in(input.size());
    byte_buffer separate_out(c.in_place ? 0 : g.output_bytes());
    void* const out = c.in_place ? in.data() : separate_out.data();
    int n[3] = {g.n[0], g.n[1], g.n[2]};
    std::array<int, 3> in_embed = embed_of(g, g.in);
    std::array<int, 3> out_embed = embed_of(g, g.out);
    const auto batch = static_cast<int>(g.batch);
    const auto is = static_cast<int>(g.in.stride);
    const auto id = static_cast<int>(g.in.distance);
    const auto os = static_cast<int>(g.out.stride);
    const auto od = static_cast<int>(g.out.distance);
    // C2R may overwrite its input, as on the device. An output alone is not worth measuring for.
    const unsigned flags = planner_flags(rounds ? planning : fftw_planning::estimate);

    auto make_plan = [&] {
        // Complex-to-complex takes the case's direction; a real input means R2C, and anything left
        // is C2R.
        if (complex_only(c.type))
            return api::plan_many_dft(
                g.rank, n, batch, reinterpret_cast<typename api::complex*>(in.data()),
                in_embed.data(), is, id, reinterpret_cast<typename api::complex*>(out),
                out_embed.data(), os, od, forward(c) ? FFTW_FORWARD : FFTW_BACKWARD, flags);
        if (real_input(c.type))
            return api::plan_many_dft_r2c(
                g.rank, n, batch, reinterpret_cast<Real*>(in.data()), in_embed.data(), is, id,
                reinterpret_cast<typename api::complex*>(out), out_embed.data(), os, od, flags);
        return api::plan_many_dft_c2r(
            g.rank, n, batch, reinterpret_cast<typename api::complex*>(in.data()), in_embed.data(),
            is, id, reinterpret_cast<Real*>(out), out_embed.data(), os, od, flags);
    };

    fftw_run run;
    // Without timed rounds, the output alone, on one thread.
    const std::size_t thread_counts = rounds ? run.timings.size() : 1;
    for (std::size_t t = 0; t < thread_counts; ++t) {
        fftw_timing& timing = run.timings[t];
        // The timing says how many threads FFTW was given: fewer than the cores where no more
        // could start.
        timing.threads = t == 0 || !threads_ready ? 1 : usable_cores();
        // Must come before planning, because FFTW fixes a plan's thread count when the plan is
        // made.
        if (threads_ready) api::plan_with_nthreads(timing.threads);
        const auto start = host_clock::now();
        const typename api::plan plan = make_plan();
        timing.planning_seconds = std::chrono::duration<double>(host_clock::now() - start).count();
        // A null plan ends the whole run with std::bad_alloc, and the planning time just recorded
        // is lost with it.
        if (plan == nullptr) throw std::bad_alloc();
        // Planning may have written over the arrays: the input goes in afterwards.
        std::memcpy(in.data(), input.data(), input.size());
        if (t == 0) {
            api::execute(plan);
            run.output.assign(static_cast<const std::byte*>(out),
                              static_cast<const std::byte*>(out) +
                                  (c.in_place ? in.size() : separate_out.size()));
            // Restored again so the timed executions start from the case's input, since an
            // in-place or C2R execution has overwritten it.
            std::memcpy(in.data(), input.data(), input.size());
        }
        // Runs the plan `executions` times back to back and returns their total wall seconds;
        // sample_executions calls it with the counts it chooses.
        auto timed = [&](std::size_t executions) {
            const auto begin = host_clock::now();
            for (std::size_t i = 0; i < executions; ++i)
                api::execute(plan);
            return std::chrono::duration<double>(host_clock::now() - begin).count();
        };
        if (rounds) {
            execution_times sampled = sample_executions(timed, warmups, *rounds, least_seconds);
            timing.executions = sampled.executions;
            timing.seconds = std::move(sampled.seconds);
        }
        api::destroy_plan(plan);
    }
    return run;
}

} // namespace

fftw_run run_fftw(const transform_case& c, const byte_buffer& input, fftw_planning planning,
                  int warmups, const std::optional<sampling>& rounds, double least_seconds) {
    // Every case that is not double precision is planned in float.
    return double_precision(c.type)
               ? run_in<double>(c, input, planning, warmups, rounds, least_seconds)
               : run_in<float>(c, input, planning, warmups, rounds, least_seconds);
}

std::string baseline_version(bool double_precision) {
    return std::string(double_precision ? fftw_version : fftwf_version) +
           (double_precision ? ", double precision" : ", single precision");
}

} // namespace kelvane::verify
