/*
 * Turns a case's recorded times into named series in report order, and derives from them the
 * medians and the warnings the reports give. timed_series_of is the one source: median_of and
 * timing_flags each rebuild the rows and look series up by name, so a series it leaves out has no
 * median (NaN) and raises no flag. Host-side phases carry the host clock's label, the device's
 * executions the device events' label unless the device is emulated.
 */
#include "timings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>
#include <utility>

namespace kelvane::verify {

std::vector<timed_series> timed_series_of(const case_result& r, bool emulated) {
    std::vector<timed_series> rows;
    if (!r.timed) return rows;
    const char* host = emulated ? "host (emulated device)" : "host";
    // Emulated, the device's own figures were taken on the host, so both labels read the same.
    const char* device_clock = emulated ? host : "device events";
    if (r.context_seconds)
        rows.push_back({std::string(context_series), {*r.context_seconds}, host});
    if (r.first_plan_seconds)
        rows.push_back({std::string(first_plan_series), {*r.first_plan_seconds}, host});
    if (r.first_execution_seconds)
        rows.push_back(
            {std::string(first_execution_series), {*r.first_execution_seconds}, device_clock});
    // Each phase becomes one series holding that phase's seconds from every round, so every round
    // must hold an entry for each of phase_names; only the leg's execution phase is read on the
    // device's clock.
    for (std::size_t p = 0; p < phase_names.size(); ++p) {
        std::vector<double> seconds;
        for (const round_times& round : r.leg_rounds)
            seconds.push_back(round.seconds[p]);
        const bool on_device = p == static_cast<std::size_t>(phase::leg_execution);
        rows.push_back(
            {std::string(phase_names[p]), std::move(seconds), on_device ? device_clock : host});
    }
    std::vector<double> whole;
    for (const round_times& round : r.leg_rounds)
        whole.push_back(round.wall_seconds);
    rows.push_back({std::string(whole_leg_series), std::move(whole), host});
    rows.push_back(
        {std::string(execution_series), r.execution.seconds, device_clock, r.execution.executions});
    // fftw_series is indexed in step with fftw_timings; a configuration with no samples is left
    // out rather than listed empty.
    for (std::size_t t = 0; t < r.fftw_timings.size(); ++t) {
        const fftw_timing& f = r.fftw_timings[t];
        if (f.seconds.empty()) continue;
        rows.push_back({std::string(fftw_series[t]), f.seconds, "host", f.executions, f.threads,
                        f.planning_seconds});
    }
    if (!r.four1_seconds.empty())
        rows.push_back({std::string(four1_series), r.four1_seconds, "host"});
    return rows;
}

double median_of(const case_result& r, std::string_view name, bool emulated) {
    for (const timed_series& row : timed_series_of(r, emulated))
        if (row.name == name && !row.seconds.empty()) return summarise(row.seconds).median;
    return std::nan("");
}

namespace {

std::string seconds_text(double seconds) {
    char text[32];
    // %.3g keeps three significant digits, so 0.0012345 prints as "0.00123 s".
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

} // namespace

std::vector<std::string> timing_flags(const case_result& r, bool emulated) {
    std::vector<std::string> flags;
    std::optional<statistics> execution;
    std::optional<statistics> leg;
    std::optional<interval> execution_interval;
    std::optional<interval> leg_interval;
    // Only the execution and whole-leg series are judged; each yields both its summary and its
    // median interval, and both stay empty where that series has no samples.
    for (const timed_series& row : timed_series_of(r, emulated)) {
        if (row.seconds.empty()) continue;
        if (row.name == execution_series) {
            execution = summarise(row.seconds);
            execution_interval = median_interval(row.seconds);
        }
        if (row.name == whole_leg_series) {
            leg = summarise(row.seconds);
            leg_interval = median_interval(row.seconds);
        }
    }
    // The whole leg contains one execution, so a larger execution median means the two series saw
    // different machine states or the clock cannot resolve one execution.
    if (execution && leg && execution->median > leg->median)
        flags.push_back("the execution's median (" + seconds_text(execution->median) +
                        ") exceeds the whole leg's (" + seconds_text(leg->median) +
                        "), which holds one execution: the machine was busy, or the device's "
                        "clock is coarser than one execution; rerun with more --rounds");
    // Both series get the same test: an interval of [0.8, 1.4] ms around a 1.0 ms median spans 0.6
    // of it, above widest_spread's 0.5, so the flag reports 60 %.
    for (const auto& [name, figures, median] :
         {std::tuple{whole_leg_series, leg, leg_interval},
          std::tuple{execution_series, execution, execution_interval}}) {
        // The summary and its interval are set together, so testing one is enough to use both.
        if (!figures) continue;
        const double spread = (median->high - median->low) / figures->median;
        if (spread > widest_spread)
            flags.push_back(std::string(name) + "'s median is in doubt: its interval spans " +
                            std::to_string(static_cast<int>(spread * 100.0 + 0.5)) +
                            " % of it: the machine was busy; its figures are unreliable");
    }
    return flags;
}

} // namespace kelvane::verify
