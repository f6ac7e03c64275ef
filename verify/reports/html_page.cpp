/*
 * Builds the HTML page of a run's report. run_html fills an html_report with a title, the overall
 * verdict, a provenance table, one row per case and per-case detail tables, then hands it to
 * render_html. The case figures come from shared helpers such as median_of, timing_flags,
 * execution_findings and bandwidth_of, which the JSON report also calls, so both show the same
 * medians and flags. The pictures and the text report arrive already made and are moved in; the
 * page shows them after its tables.
 */
#include "formatted.hpp"
#include "report_words.hpp"
#include "reports.hpp"
#include "timings.hpp"

#include <cmath>

namespace kelvane::verify {

// Takes the pictures and text by value so that they can be moved into the page at the end instead
// of copied.
std::string run_html(const run_result& run, std::vector<std::string> pictures, std::string text) {
    const bool emulated = run.emulated();
    html_report page;
    // A suite run is titled by its suite's name with "suite " before it; every other mode uses its
    // mode name.
    const std::string mode =
        run.mode == run_mode::suite ? "suite " + run.suite : std::string(mode_name(run.mode));
    // Matches the noun to the count: one case gives "1 case", three give "3 cases".
    page.title = "kelvane-verify: " + mode + ", " + std::to_string(run.cases.size()) +
                 (run.cases.size() == 1 ? " case" : " cases");
    page.good = run.pass();
    page.verdict = verdict_word(run.pass());
    const provenance& p = run.origin;
    // An all-empty header makes table() in html_report.cpp skip the header row, so provenance
    // shows as bare name and value pairs.
    page.provenance.header = {"", ""};
    page.provenance.rows = {{"device", device_text(p)},
                            {"exact", p.exact},
                            {"baseline", baseline_version(false) + "; " + baseline_version(true) +
                                             "; planned with " + planning_words(run)},
                            {"kelvane", p.kelvane_version + ", commit " + p.commit},
                            {"cpu", p.cpu},
                            {"host", p.host},
                            {"started", p.started_utc},
                            {"command", p.command_line}};
    // The sampling, timings and table rows are added only when there is something to say, so the
    // provenance table's length varies from run to run.
    if (const std::string passes = passes_words(run); !passes.empty())
        page.provenance.rows.push_back({"sampling", passes});
    if (const std::string caveat = timings_caveat(p); !caveat.empty())
        page.provenance.rows.push_back({"timings", caveat});
    if (run.table) page.provenance.rows.push_back({"table", run.table->path});
    // Nineteen columns: nine describe the case, nine come from either branch below, and the last
    // holds the rerun command, so every row matches this header.
    page.cases.header = {
        "case",   "type",    "shape",    "batch",     "place",          "layout",      "dir",
        "prec",   "input",   "L2/level", "worst/tol", "round trip/tol", "input after", "verdict",
        "exec s", "GFLOP/s", "FFTW s",   "speedup",   "rerun"};
    // Every case row gets the class "case" as well as any "flagged" class added by the renderer.
    page.cases.row_class = "case";
    for (std::size_t i = 0; i < run.cases.size(); ++i) {
        const case_result& r = run.cases[i];
        const transform_case& c = r.transform;
        const double execution = median_of(r, execution_series, emulated);
        // The all-cores FFTW series, as the JSON report's "fftw_all_cores" names it. The speedup
        // column divides it by the device's execution time, so FFTW at 2e-3 s and an execution of
        // 5e-4 s give 4.
        const double fftw_all = median_of(r, fftw_series[1], emulated);
        std::vector<std::string> row = {std::to_string(i + 1),
                                        std::string(type_name(c.type)),
                                        shape_text(c.lengths),
                                        std::to_string(c.batch),
                                        c.in_place ? "in" : "out",
                                        layout_text(c),
                                        direction_word(c),
                                        precision_word(c),
                                        input_label(c)};
        if (r.skipped) {
            // A skipped case keeps all nine columns, with "-" in each figure and the skip reason
            // in the verdict column.
            row.insert(row.end(), {"-", "-", "-", "-", "SKIP: " + *r.skipped, "-", "-", "-", "-"});
        } else {
            const bool self = r.yardstick == "self";
            // The self yardstick runs no FFTW.
            const bool fftw_ran = std::isfinite(fftw_all);
            row.insert(row.end(),
                       {self ? "self" : three_digits(r.device.rel_l2 / r.level),
                        three_digits(self ? worst_self_check(r) : element_figure(r, r.device)),
                        r.round_trip ? three_digits(*r.round_trip / r.limits.round_trip) : "-",
                        input_fate(r), case_verdict_word(r), three_digits(execution),
                        three_digits(r.flops() / execution * 1e-9),
                        fftw_ran ? three_digits(fftw_all) : "-",
                        fftw_ran ? three_digits(fftw_all / execution) : "-"});
        }
        row.push_back(rerun_command(r));
        page.cases.rows.push_back(std::move(row));
        // Only a failing case that ran is drawn red; a skipped one is not flagged even though it
        // did not pass.
        page.cases.flagged.push_back(!r.pass && !r.skipped);
        // Per case, the detail tables go in this order: timing doubts, self checks, executions,
        // worst elements. They reach the page in the order they are appended here.
        if (const std::vector<std::string> flags = timing_flags(r, emulated); !flags.empty()) {
            html_table lines;
            lines.header = {"why its timings are to be doubted"};
            for (const std::string& flag : flags) {
                lines.rows.push_back({flag});
                // Every line of doubt is drawn red.
                lines.flagged.push_back(true);
            }
            page.details.emplace_back("Timings of case " + std::to_string(i + 1), lines);
        }
        if (!r.self_checks.empty()) {
            html_table checks;
            checks.header = {"check", "rel L2", "tolerance", "worst member", "verdict"};
            for (const self_check& check : r.self_checks) {
                checks.rows.push_back({check.name, three_digits(check.error),
                                       three_digits(check.tolerance), std::to_string(check.member),
                                       verdict_word(check.passes())});
                checks.flagged.push_back(!check.passes());
            }
            page.details.emplace_back("Self checks of case " + std::to_string(i + 1), checks);
        }
        if (const std::vector<std::string> found = execution_findings(r); !found.empty()) {
            html_table lines;
            lines.header = {"what the executions showed"};
            for (const std::string& line : found)
                lines.rows.push_back({line});
            page.details.emplace_back("Executions of case " + std::to_string(i + 1), lines);
        }
        // The worst elements come last in the loop body, so skipping them here drops nothing else
        // for the case.
        if (r.worst.empty()) continue;
        html_table worst;
        worst.header = {"member", "index", "device", "exact", "error/tol"};
        for (const element_values& w : r.worst) {
            std::string device;
            std::string exact;
            // Each complex value is cast to double and printed as "(real, imag)" with eight digits
            // after the point.
            append_formatted(device, "(%.8e, %.8e)", static_cast<double>(w.value.real()),
                             static_cast<double>(w.value.imag()));
            append_formatted(exact, "(%.8e, %.8e)", static_cast<double>(w.exact.real()),
                             static_cast<double>(w.exact.imag()));
            worst.rows.push_back({std::to_string(w.member), element_index_text(c, w.index), device,
                                  exact, three_digits(w.over_tolerance)});
        }
        page.details.emplace_back("Worst elements of case " + std::to_string(i + 1) + " (" +
                                      input_label(c) + " input)",
                                  worst);
    }
    // A case gets a bandwidth row only when bandwidth_of returns figures. The row keeps the case's
    // 1-based number, so gaps show which cases have none, and an efficiency of NaN prints "-".
    html_table bandwidth;
    bandwidth.header = {"case", "bytes moved", "GB/s", "of peak"};
    for (std::size_t i = 0; i < run.cases.size(); ++i)
        if (const std::optional<bandwidth_figures> b = bandwidth_of(run.cases[i], emulated))
            bandwidth.rows.push_back(
                {std::to_string(i + 1), three_digits(b->bytes),
                 three_digits(b->bytes_per_second * 1e-9),
                 std::isnan(b->efficiency) ? "-" : three_digits(b->efficiency)});
    // The bandwidth heading appears only when at least one case had figures.
    if (!bandwidth.rows.empty())
        page.details.emplace_back("Bandwidth: " + bandwidth_heading(p), bandwidth);
    page.pictures = std::move(pictures);
    page.text = std::move(text);
    return render_html(page);
}

} // namespace kelvane::verify
