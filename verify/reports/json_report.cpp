/*
 * Writes the run as JSON. json_text builds one document holding the schema, verdict, mode, FFTW
 * planning, table facts, one object per case and the provenance, printed indented by
 * json_forms::dump. case_json_line prints a single case compactly on one line. case_json gathers a
 * case's settings, layout, tolerances, comparisons, buffer findings, self checks, timings and
 * worst bins. timings_json derives rates and speedups from the same medians the HTML page uses.
 * Most optional values become JSON null rather than a missing key, but a skipped case's object
 * ends after its tolerances.
 */
#include "formatted.hpp"
#include "report_words.hpp"
#include "reports.hpp"
#include "timings.hpp"

#include <cmath>

namespace kelvane::verify {
namespace {

using json = json_forms::json;

// Writes a complex value as a two-element array [real, imag], each cast to double.
json pair_of(exact_complex value) {
    return json::array({static_cast<double>(value.real()), static_cast<double>(value.imag())});
}

// Some keys differ from the field names: bin_units is written as largest_bin_error.
// rel_l2_over_level divides by the case's level, so 3e-7 over 1e-7 gives 3.
json errors_json(const case_errors& e, double level) {
    return {{"rel_l1", e.rel_l1},
            {"rel_l2", e.rel_l2},
            {"rel_l2_over_level", e.rel_l2 / level},
            {"rel_linf", e.rel_linf},
            {"largest_bin_error", e.bin_units},
            {"largest_error_member", e.member},
            {"largest_error_index", e.index},
            {"absolute", e.absolute}};
}

json provenance_json(const provenance& p) {
    // The "device" object appears only when the provenance has a device. Its facts are written
    // after the fixed keys, so a fact with the same name as a fixed key replaces it.
    json out = {{"gpu", device_text(p)}};
    if (p.device) {
        json device = {{"emulated", p.device->emulated},
                       {"name", p.device->name},
                       {"peak_gbps", p.device->peak_bytes_per_second
                                         ? json(*p.device->peak_bytes_per_second * 1e-9)
                                         : json(nullptr)},
                       {"peak_source", p.device->peak_source}};
        for (const auto& [key, value] : p.device->facts)
            device[key] = value;
        out["device"] = std::move(device);
    }
    std::string mxcsr;
    // Prints the register value as hex padded to at least four digits: 255 prints as "0x00ff".
    append_formatted(mxcsr, "0x%04x", p.mxcsr);
    out["four1_path"] = p.four1_path;
    out["fp_mode"] = p.fp_mode;
    out["mxcsr"] = mxcsr;
    out["exact"] = p.exact;
    out["kelvane_version"] = p.kelvane_version;
    out["commit"] = p.commit;
    out["cpu"] = p.cpu;
    out["host"] = p.host;
    out["started_utc"] = p.started_utc;
    out["command_line"] = p.command_line;
    return out;
}

// How each series was sampled: a fixed number of rounds, or the adaptive rule's bounds and the
// execution's passes.
json sampling_json(const sampling& rounds) {
    // A fixed rule is written as just its round count; an adaptive rule writes its bounds, budget
    // and narrowness.
    if (!rounds.adapts()) return {{"rounds", rounds.least}};
    return {{"least", rounds.least},
            {"settled", rounds.settled},
            {"most", rounds.most},
            {"budget_s", rounds.budget_seconds},
            {"narrow", rounds.narrow}};
}

json timings_json(const case_result& r, const case_geometry& g, bool emulated) {
    json sampled = sampling_json(r.rounds);
    // When the execution was sampled in passes, its own rule and pass count are nested under
    // sampling.execution.
    if (r.sampled_in_passes()) {
        sampled["execution"] = sampling_json(r.execution_rounds);
        sampled["execution"]["passes"] = r.passes;
    }
    json timings = {{"warmups", r.warmups}, {"sampling", std::move(sampled)}};
    json series = json::object();
    for (const timed_series& row : timed_series_of(r, emulated)) {
        // Series with no samples are left out, so phases lists only what was measured.
        if (row.seconds.empty()) continue;
        const statistics s = summarise(row.seconds);
        const interval median = median_interval(row.seconds);
        json entry = {{"median_s", s.median},
                      {"median_interval_s", {median.low, median.high}},
                      {"median_confidence", median.confidence},
                      {"min_s", s.minimum},
                      {"max_s", s.maximum},
                      {"samples", row.seconds},
                      {"executions_per_sample", row.executions},
                      {"clock", row.clock}};
        // Threads are written only when positive and planning time only when not negative, so a
        // series without them has no such key.
        if (row.threads > 0) entry["threads"] = row.threads;
        if (row.planning_seconds >= 0.0) entry["planning_s"] = row.planning_seconds;
        series[row.name] = std::move(entry);
    }
    timings["phases"] = std::move(series);
    timings["emulated"] = emulated;

    const double flops = r.flops();
    const double execution = median_of(r, execution_series, emulated);
    const double leg = median_of(r, whole_leg_series, emulated);
    const double fftw_one = median_of(r, fftw_series[0], emulated);
    const double fftw_all = median_of(r, fftw_series[1], emulated);
    // Each rate is flops over median seconds times 1e-9: 1e9 flops in 0.5 s gives 2 GFLOP/s.
    json gflops = {{"execution", flops / execution * 1e-9},
                   {"device_leg", flops / leg * 1e-9},
                   {"fftw_1_thread", flops / fftw_one * 1e-9},
                   {"fftw_all_cores", flops / fftw_all * 1e-9}};
    if (!r.four1_seconds.empty())
        gflops["four1"] = flops / median_of(r, four1_series, emulated) * 1e-9;
    timings["gflops"] = std::move(gflops);
    const bool in_place = r.transform.in_place;
    // Looks up a phase's series name by the phase's enum value used as an index into phase_names.
    auto phase_median = [&](phase p) {
        return median_of(r, phase_names[static_cast<std::size_t>(p)], emulated);
    };
    // Upload moves the buffer for the case's placement. Download moves the shared buffer in place,
    // or only the output bytes out of place.
    timings["gbps"] = {
        {"host_to_device", static_cast<double>(g.buffer_bytes(in_place)) /
                               phase_median(phase::host_to_device) * 1e-9},
        {"device_to_host", static_cast<double>(in_place ? g.buffer_bytes(true) : g.output_bytes()) /
                               phase_median(phase::device_to_host) * 1e-9}};
    if (const std::optional<bandwidth_figures> b = bandwidth_of(r, emulated))
        timings["bandwidth"] = {
            {"bytes_per_execution", b->bytes},
            {"execution_gbps", b->bytes_per_second * 1e-9},
            {"efficiency", std::isnan(b->efficiency) ? json(nullptr) : json(b->efficiency)}};
    // These are FFTW's all-cores time over the device's time, so a value above 1 means the device
    // was faster: 2e-3 s over 5e-4 s gives 4.
    timings["speedups"] = {{"execution_over_fftw_all_cores", fftw_all / execution},
                           {"device_leg_over_fftw_all_cores", fftw_all / leg}};
    if (!r.four1_seconds.empty()) {
        const double four1 = median_of(r, four1_series, emulated);
        timings["speedups"]["four1_over_execution"] = four1 / execution;
        timings["speedups"]["four1_over_device_leg"] = four1 / leg;
    }
    return timings;
}

// A side's embeds, outermost first, one a length.
std::vector<std::size_t> embed_entries(const transform_case& c, const side_layout& side) {
    // Keeps the last lengths.size() embed entries, one per axis of the case; the embed must hold
    // at least that many.
    return {side.embed.end() - static_cast<long>(c.lengths.size()), side.embed.end()};
}

json case_json(const case_result& r, bool emulated) {
    const transform_case& c = r.transform;
    const case_geometry g = geometry_of(c);
    // The seed is written only for random input and is null otherwise.
    json out = {{"type", type_name(c.type)},
                {"shape", c.lengths},
                {"batch", c.batch},
                {"in_place", c.in_place},
                {"direction", direction_word(c)},
                {"precision", precision_word(c)},
                {"input", input_label(c)},
                {"seed", c.input == input_source::random ? json(c.seed) : json(nullptr)}};
    out["layout"] = {{"advanced", g.advanced},
                     {"istride", g.in.stride},
                     {"idist", g.in.distance},
                     {"ostride", g.out.stride},
                     {"odist", g.out.distance},
                     {"inembed", embed_entries(c, g.in)},
                     {"onembed", embed_entries(c, g.out)}};
    out["rerun"] = rerun_command(r);
    out["verdict"] = case_verdict_key(r);
    out["skipped"] = r.skipped ? json(*r.skipped) : json(nullptr);
    out["expected_level"] = r.level;
    out["tolerances"] = {{"rel_l2", r.limits.rel_l2},
                         {"rel_linf", r.limits.rel_linf},
                         {"bin_error", r.limits.bin_units},
                         {"round_trip_rel_l2", r.limits.round_trip}};
    // A skipped case has no comparisons, findings or timings; its object stops here.
    if (r.skipped) return out;
    // The GPU and FFTW comparisons are always present; the four1 ones are added only when four1
    // ran.
    json comparisons = {{"gpu_vs_exact", errors_json(r.device, r.level)},
                        {"fftw_vs_exact", errors_json(r.fftw, r.level)}};
    if (r.four1) comparisons["four1_vs_exact"] = errors_json(*r.four1, r.level);
    if (r.device_vs_four1) comparisons["gpu_vs_four1"] = errors_json(*r.device_vs_four1, r.level);
    out["comparisons"] = std::move(comparisons);
    out["round_trip"] =
        r.round_trip
            ? json({{"rel_l2", *r.round_trip}, {"rel_l2_over_level", *r.round_trip / r.level}})
            : json(nullptr);
    out["input_preserved"] = r.input_preserved ? json(*r.input_preserved) : json(nullptr);
    out["input_may_change"] = input_may_change(c.type);
    const buffer_findings& b = r.buffers;
    out["executions_compared"] = r.executions_compared;
    out["executions_bitwise"] = r.executions_bitwise;
    out["stream_execution"] = r.stream_execution;
    out["concurrent_plans"] = r.concurrent_plans;
    out["execution_difference"] =
        r.execution_difference ? json(*r.execution_difference) : json(nullptr);
    out["unwritten_elements"] = b.unwritten_elements;
    // The first unwritten element is written as its member and index, or null when every element
    // was written.
    out["first_unwritten"] =
        b.first_unwritten
            ? json({{"member", b.first_unwritten->member}, {"index", b.first_unwritten->index}})
            : json(nullptr);
    out["guard_writes"] = b.guard_writes;
    out["first_guard_write"] = b.first_guard_write ? json(*b.first_guard_write) : json(nullptr);
    out["gap_writes"] = b.gap_writes;
    out["first_gap_write"] = b.first_gap_write ? json(*b.first_gap_write) : json(nullptr);
    out["strict_layout"] = r.strict_layout;
    out["work_area_bytes"] = r.work_area_bytes ? json(*r.work_area_bytes) : json(nullptr);
    out["yardstick"] = r.yardstick;
    out["host_bytes_needed"] = r.host_bytes_needed;
    json self_checks = json::array();
    for (const self_check& check : r.self_checks)
        self_checks.push_back({{"check", check.name},
                               {"rel_l2", check.error},
                               {"tolerance", check.tolerance},
                               {"worst_member", check.member},
                               {"pass", check.passes()}});
    out["self_checks"] = std::move(self_checks);
    // Timings are null for an untimed case, while timing_flags is still written.
    out["timings"] = r.timed ? timings_json(r, g, emulated) : json(nullptr);
    out["timing_flags"] = timing_flags(r, emulated);
    json worst = json::array();
    for (const element_values& w : r.worst) {
        json entry = {{"member", w.member},
                      {"index", w.index},
                      {"gpu", pair_of(w.value)},
                      {"exact", pair_of(w.exact)},
                      {"over_tolerance", w.over_tolerance}};
        // A worst bin gets a four1 value only when one was kept for that element.
        if (w.four1) entry["four1"] = pair_of(*w.four1);
        worst.push_back(std::move(entry));
    }
    out["worst_bins"] = std::move(worst);
    return out;
}

} // namespace

namespace json_forms {
std::string dump(const json& value) {
    // Indents by two spaces, keeps non-ASCII characters as they are, replaces invalid UTF-8
    // instead of throwing, and ends with a newline.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
} // namespace json_forms

std::string case_json_line(const case_result& r, bool emulated) {
    // An indent of -1 prints the whole case on one line, one JSON object per line.
    return case_json(r, emulated).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string json_text(const run_result& run) {
    // The verdict is written in lower case, "pass" or "fail".
    json out = {{"schema", report_schema},
                {"verdict", run.pass() ? "pass" : "fail"},
                {"mode", mode_name(run.mode)}};
    if (run.mode == run_mode::suite) out["suite"] = run.suite;
    out["fftw_planning"] = planning_name(run.planning);
    out["fftw_wisdom"] = run.wisdom_path ? json(*run.wisdom_path) : json(nullptr);
    // The table's device time is written under the key cufft_seconds.
    if (run.table)
        out["table"] = {
            {"path", run.table->path},
            {"four1_seconds", run.table->four1_seconds},
            {"cufft_seconds", run.table->device_seconds},
            {"printing_floor",
             {{"rel_l2", run.table->floor_rel_l2}, {"rel_linf", run.table->floor_rel_linf}}}};
    json cases = json::array();
    for (const case_result& r : run.cases)
        cases.push_back(case_json(r, run.emulated()));
    out["cases"] = std::move(cases);
    out["provenance"] = provenance_json(run.origin);
    return json_forms::dump(out);
}

} // namespace kelvane::verify
