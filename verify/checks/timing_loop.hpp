// How a timed series is sampled: how long a sample lasts, how many back-to-back executions it
// holds, and how many samples the series takes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace kelvane::verify {

// A timed sample lasts at least this long, so that a clock's resolution and a launch's cost
// are small parts of it.
inline constexpr double least_sample_seconds = 5e-3;

// Enough executions that `least_seconds` pass, by one execution's time; at most a million.
inline std::size_t executions_for(double one, double least_seconds = least_sample_seconds) {
    if (!(one > 0.0)) return 1'000'000;
    return static_cast<std::size_t>(std::clamp(std::ceil(least_seconds / one), 1.0, 1e6));
}

// How many samples a series takes: `least` always; from `settled` on, no more once the
// median's interval (statistics.hpp) is narrower than `narrow` of the median; past `least`, no
// more once the series has taken `budget_seconds`; never more than `most`. Short series thus
// get many samples, enough for a rank test to tell two runs apart, and long ones few.
struct sampling {
    std::size_t least = 3;
    std::size_t settled = 10;
    std::size_t most = 50;
    double budget_seconds = 0.1;
    double narrow = 0.04;
    // Back-to-back executions a sample; 0: as many as make it last least_sample_seconds.
    std::size_t executions = 0;
    bool adapts() const { return least != most; }
    bool operator==(const sampling&) const = default;
};
// By default. Two runs differ by more than the rounds within one vary, so more samples than
// a rank test needs to tell runs apart buy nothing but time and a larger report.
inline constexpr sampling adaptive_sampling{};
// By default the device's execution, the series a comparison judges, is sampled in
// timing_passes passes over the run's cases: the first with the case's checks, each later one
// on a plan made anew. A machine's speed changes over seconds and a plan's buffers land
// somewhere new each time; samples spread over the run and over several plans see those states
// as another run's do, where samples taken in one moment on one plan see one. Each pass takes
// its share of adaptive_sampling's.
inline constexpr int timing_passes = 10;
inline constexpr std::size_t most_a_pass = adaptive_sampling.most / timing_passes;
inline constexpr sampling pass_sampling{1, most_a_pass, most_a_pass,
                                        adaptive_sampling.budget_seconds / timing_passes, 0.0};
// A case whose plan takes longer to make is sampled in one pass: its later passes would spend
// more than half a second making plans.
inline constexpr double most_pass_plan_seconds = 0.05;
// The most a series takes where --rounds fixes it.
inline constexpr std::size_t most_samples = 1000;
// Exactly `rounds` samples, as --rounds asks.
constexpr sampling fixed_sampling(std::size_t rounds) {
    return {rounds, rounds, rounds, std::numeric_limits<double>::infinity(), 0.0};
}

// Whether a series holding `samples`, started at `started`, has enough by `rule`.
bool has_enough(const sampling& rule, std::span<const double> samples,
                std::chrono::steady_clock::time_point started);

// The samples of one series: `sample()` takes one and returns its seconds.
template <class Sample>
std::vector<double> take_samples(const sampling& rule, Sample sample) {
    std::vector<double> samples;
    const auto started = std::chrono::steady_clock::now();
    while (!has_enough(rule, samples, started))
        samples.push_back(sample());
    return samples;
}

// Back-to-back executions of one plan: `executions` a sample, each sample's seconds per
// execution.
struct execution_times {
    std::size_t executions = 1;
    std::vector<double> seconds;
};

// `warmups` samples of one execution (at least one, which also sizes the samples where `rounds`
// does not), then samples of back-to-back executions lasting `least_seconds` each, as many as
// `rounds` takes.
// `timed(n)` runs n executions and returns their seconds on its clock (a device's, or
// the host's for FFTW).
template <class Timed>
execution_times sample_executions(Timed timed, int warmups, const sampling& rounds,
                                  double least_seconds) {
    for (int i = 1; i < warmups; ++i)
        timed(std::size_t{1});
    execution_times t;
    const double one = timed(std::size_t{1});
    t.executions = rounds.executions > 0 ? rounds.executions : executions_for(one, least_seconds);
    t.seconds = take_samples(
        rounds, [&] { return timed(t.executions) / static_cast<double>(t.executions); });
    return t;
}

} // namespace kelvane::verify
