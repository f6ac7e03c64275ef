/*
 * Builds the plain-text summary that a run prints on standard output, in one of two layouts chosen
 * by the run's mode. kernel_text serves kelvane's own transform. It first pairs each signal case
 * with the random-input case that follows it, then writes accuracy tables, a table of sizes when
 * there are several, the verdict, execution findings, worst bins, provenance and, for one timed
 * size, the timing. cases_text writes a row per case, then sections on executions, bandwidth, self
 * checks, doubtful timings, rerun commands, worst elements, provenance and the verdict. Every
 * section is appended in turn to one string through append_formatted, so the order of the calls is
 * the order of the report.
 */
#include "formatted.hpp"
#include "report_words.hpp"
#include "reports.hpp"
#include "timings.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelvane::verify {
namespace {

// A size of kelvane's transform: the signal's case, and the random input's where it ran.
struct kernel_size {
    // Set for every size; kernel_sizes never leaves it null.
    const case_result* signal;
    // Null when no random-input case came right after this size's signal case.
    const case_result* random;
    std::size_t samples() const { return signal->transform.lengths[0]; }
    // The exponent is the count of trailing zero bits, so a power of two such as 4096 gives 12.
    int log2() const { return std::countr_zero(samples()); }
    // A size passes only if its signal case passes and, where a random case is paired with it,
    // that case passes too.
    bool pass() const { return signal->pass && (!random || random->pass); }
};

// Groups the cases by their order in the run. A random-input case joins the size opened before it,
// and any other case opens a new size. For example, cases [signal 2^10, random 2^10, signal 2^12]
// give two sizes, the first with both cases and the second with the signal only.
std::vector<kernel_size> kernel_sizes(const run_result& run) {
    std::vector<kernel_size> sizes;
    for (const case_result& r : run.cases) {
        // A random case that comes first has no size to join, so it becomes the signal of a new
        // size.
        if (r.transform.input == input_source::random && !sizes.empty())
            sizes.back().random = &r;
        else
            sizes.push_back({&r, nullptr});
    }
    return sizes;
}

// One row per timed phase: median, the median's interval, min, max, the number of samples and the
// clock. Then two ratios follow, both with four1's median as the numerator.
void append_timing(std::string& out, const case_result& r, bool emulated) {
    const auto rows = timed_series_of(r, emulated);
    append_formatted(out, "\ntiming: %s\n", sampling_words(r.warmups, r.rounds).c_str());
    if (emulated) out += "  the device's phases are EMULATED on the host\n";
    out += "  phase                   median s     median's 95 % interval s          min s        "
           "max s        rounds  clock\n";
    for (const timed_series& row : rows) {
        // The interval is printed only when a row has more than one sample; otherwise "-".
        const statistics s = summarise(row.seconds);
        append_formatted(
            out, "  %-22s  %-11.4e  %-32s  %-11.4e  %-11.4e  %6zu  %s\n", row.name.c_str(),
            s.median,
            row.seconds.size() > 1 ? interval_text(median_interval(row.seconds)).c_str() : "-",
            s.minimum, s.maximum, row.seconds.size(), row.clock);
    }
    // A ratio above 1 means four1 was slower. For example, four1 0.02 s over an execution of 0.005
    // s prints 4.000.
    const double four1 = median_of(r, four1_series, emulated);
    append_formatted(out,
                     "  transform-only speedup, four1 / execution_back_to_back (medians):  %.3f\n",
                     four1 / median_of(r, execution_series, emulated));
    append_formatted(out,
                     "  end-to-end ratio, four1 / whole device leg (kelvane's lines):       %.3f\n",
                     four1 / median_of(r, whole_leg_series, emulated));
}

// Prints nothing for a case with no worst bins recorded. The heading names the size and whether
// the case was the signal or the random input.
void append_worst(std::string& out, const kernel_size& s, const case_result& r) {
    if (r.worst.empty()) return;
    append_formatted(out, "worst bins of the gpu at 2^%d, %s:\n", s.log2(),
                     r.transform.input == input_source::random ? "random input" : "signal");
    out += "         bin  gpu                             four1                           exact\n";
    for (const element_values& w : r.worst) {
        // A worst bin without a four1 value prints NaN in that column, so the row keeps its shape.
        const exact_complex four1 = w.four1.value_or(exact_complex{NAN, NAN});
        append_formatted(out, "  %10zu  (%14.7e, %14.7e)  (%14.7e, %14.7e)  (%14.7e, %14.7e)\n",
                         w.index, static_cast<double>(w.value.real()),
                         static_cast<double>(w.value.imag()), static_cast<double>(four1.real()),
                         static_cast<double>(four1.imag()), static_cast<double>(w.exact.real()),
                         static_cast<double>(w.exact.imag()));
    }
}

// kelvane's transform as its table shows it: the signal's errors, the random input's, each
// size of a sweep, the verdict, the provenance and the timing of the last size.
std::string kernel_text(const run_result& run) {
    const bool emulated = run.emulated();
    const std::vector<kernel_size> sizes = kernel_sizes(run);
    // The last size heads the report: its sample count is in the first line, and its signal case
    // gives the accuracy table.
    const kernel_size& main = sizes.back();
    const case_result& signal = *main.signal;
    std::string out;
    // Only a run that read a table names the path the values came from.
    append_formatted(out, "kelvane-verify: %zu samples (2^%d)%s%s\n\n", main.samples(), main.log2(),
                     run.table ? ", values read from " : "",
                     run.table ? run.table->path.c_str() : "");
    out += "accuracy (errors relative to the exact spectrum's norms)\n";
    out += "                    rel L1       rel L2       rel Linf     Linf bin   L2/level\n";
    // The gpu row's errors always exist and convert into an engaged optional; each other row is
    // printed only when its errors were computed.
    const std::pair<const char*, const std::optional<case_errors>> rows[] = {
        {"gpu   vs exact", signal.device},
        {"four1 vs exact", signal.four1},
        {"gpu   vs four1", signal.device_vs_four1},
        {"fftw  vs exact", signal.fftw}};
    // L2/level divides the relative L2 error by the case's level. For example, 6e-8 over a level
    // of 2e-7 prints 0.300.
    for (const auto& [label, errors] : rows)
        if (errors)
            append_formatted(out, "  %-16s  %-11.3e  %-11.3e  %-11.3e  %8zu   %8.3f\n", label,
                             errors->rel_l1, errors->rel_l2, errors->rel_linf, errors->index,
                             errors->rel_l2 / signal.level);
    append_formatted(
        out, "  expected level of a single-precision FFT: eps*sqrt(log2 N) = %.3e (eps = 2^-24)\n",
        signal.level);
    // The printing floor exists only for a table run; it shows how much error rounding the printed
    // digits alone brings.
    if (run.table)
        append_formatted(
            out,
            "  printing floor (the exact spectrum rounded to the printed digits): rel L2 "
            "%.3e, rel Linf %.3e\n",
            run.table->floor_rel_l2, run.table->floor_rel_linf);
    append_formatted(out, "  tolerances for the gpu: rel L2 <= %.3e, rel Linf <= %.3e\n\n",
                     signal.limits.rel_l2, signal.limits.rel_linf);
    // The random-input block appears only when a random case is paired with the last size.
    if (main.random) {
        const case_result& r = *main.random;
        append_formatted(out, "random input, seed %llu (every part uniform in [-1, 1))\n",
                         static_cast<unsigned long long>(r.transform.seed));
        out += "                    rel L2       L2/level   bin error   at bin\n";
        const std::pair<const char*, const case_errors*> random_rows[] = {
            {"gpu   vs exact", &r.device}, {"four1 vs exact", r.four1 ? &*r.four1 : nullptr}};
        for (const auto& [label, e] : random_rows)
            if (e)
                append_formatted(out, "  %-16s  %-11.3e  %8.3f   %9.3f  %7zu\n", label, e->rel_l2,
                                 e->rel_l2 / r.level, e->bin_units, e->index);
        out += "  bin error: the largest error of one bin over eps*sqrt(log2 N)*rms|X|\n";
        append_formatted(out, "  tolerances for the gpu: rel L2 <= %.3e, bin error <= %g\n\n",
                         r.limits.rel_l2, r.limits.bin_units);
    }

    // The table of sizes appears only for a sweep of more than one size. A value that is absent
    // prints as nan, so the columns stay aligned.
    if (sizes.size() > 1) {
        out += "sizes      gpu rel L2   four1 rel L2  bin error  verdict   execution s  "
               "device leg s  four1 s      speedup  end-to-end\n";
        for (const kernel_size& s : sizes) {
            const case_result& c = *s.signal;
            append_formatted(out, "  2^%-6d %-11.3e  %-11.3e  %9.3f  %-7s", s.log2(),
                             c.device.rel_l2, c.four1 ? c.four1->rel_l2 : std::nan(""),
                             s.random ? s.random->device.bin_units : std::nan(""),
                             verdict_word(s.pass()));
            // Time columns only for a timed case. speedup is four1 over one execution, and
            // end-to-end is four1 over the whole device leg.
            if (c.timed) {
                const double execution = median_of(c, execution_series, emulated);
                const double leg = median_of(c, whole_leg_series, emulated);
                const double four1 = median_of(c, four1_series, emulated);
                append_formatted(out, "   %-11.4e  %-11.4e   %-11.4e  %7.3f  %7.3f", execution, leg,
                                 four1, four1 / execution, four1 / leg);
            }
            out += "\n";
        }
        out += "\n";
    }

    append_formatted(out, "verdict: %s", verdict_word(run.pass()));
    // A sweep counts its passing sizes. A single size instead spells out each of its figures
    // against its limit.
    if (sizes.size() > 1) {
        const auto passed = std::count_if(sizes.begin(), sizes.end(),
                                          [](const kernel_size& s) { return s.pass(); });
        append_formatted(out, " (%zu of %zu sizes pass)\n", static_cast<std::size_t>(passed),
                         sizes.size());
    } else {
        // A value equal to its limit counts as within: for example, 1e-6 against 1e-6 prints "<=".
        auto within = [](double value, double limit) { return value <= limit ? "<=" : "exceeds"; };
        append_formatted(out, "\n  signal:       gpu rel L2 %.3e %s %.3e, rel Linf %.3e %s %.3e",
                         signal.device.rel_l2, within(signal.device.rel_l2, signal.limits.rel_l2),
                         signal.limits.rel_l2, signal.device.rel_linf,
                         within(signal.device.rel_linf, signal.limits.rel_linf),
                         signal.limits.rel_linf);
        if (main.random) {
            const case_result& r = *main.random;
            append_formatted(out, "\n  random input: gpu rel L2 %.3e %s %.3e, bin error %.3f %s %g",
                             r.device.rel_l2, within(r.device.rel_l2, r.limits.rel_l2),
                             r.limits.rel_l2, r.device.bin_units,
                             within(r.device.bin_units, r.limits.bin_units), r.limits.bin_units);
        }
        out += "\n";
    }
    // Findings from every size, for the signal and any random case, each prefixed with its size
    // and input.
    for (const kernel_size& s : sizes)
        for (const case_result* r : {s.signal, s.random})
            if (r != nullptr)
                for (const std::string& line : execution_findings(*r))
                    append_formatted(out, "  2^%d, %s: %s\n", s.log2(),
                                     r == s.signal ? "signal" : "random input", line.c_str());
    for (const kernel_size& s : sizes) {
        append_worst(out, s, *s.signal);
        if (s.random) append_worst(out, s, *s.random);
    }

    const provenance& p = run.origin;
    out += "\nprovenance\n";
    append_formatted(out, "  gpu column:  %s\n", device_text(p).c_str());
    // A table run shows the times printed in the table in place of the four1 path and the
    // floating-point mode.
    if (run.table) {
        append_formatted(out,
                         "  printed times: four1 %.4f s, cufft %.4f s (one cold sample each)\n",
                         static_cast<double>(run.table->four1_seconds),
                         static_cast<double>(run.table->device_seconds));
    } else {
        append_formatted(out, "  four1 path:  %s\n", p.four1_path.c_str());
        // MXCSR is printed as four hexadecimal digits.
        append_formatted(out, "  fp mode:     %s (MXCSR 0x%04x)\n", p.fp_mode.c_str(), p.mxcsr);
    }
    append_formatted(out, "  exact:       %s\n", p.exact.c_str());
    append_formatted(out, "  kelvane:     %s, commit %s\n", p.kelvane_version.c_str(),
                     p.commit.c_str());
    append_formatted(out, "  cpu:         %s\n", p.cpu.c_str());
    // The detailed timing is shown only for a single timed size; a sweep carries its times in the
    // table of sizes.
    if (signal.timed && sizes.size() == 1) append_timing(out, signal, emulated);
    return out;
}

// What the executions showed: each case's findings, or one line saying there were none.
void append_executions(std::string& out, const run_result& run) {
    std::string found;
    // -1 marks that no case was compared yet; otherwise it holds the smallest count over the
    // non-skipped cases.
    int compared = -1;
    bool bitwise = true;
    for (std::size_t i = 0; i < run.cases.size(); ++i) {
        const case_result& r = run.cases[i];
        if (r.skipped) continue;
        compared = compared < 0 ? r.executions_compared : std::min(compared, r.executions_compared);
        bitwise = bitwise && r.executions_bitwise;
        for (const std::string& line : execution_findings(r))
            append_formatted(found, "%4zu %s\n", i + 1, line.c_str());
    }
    // When every case was skipped, the whole section is left out.
    if (compared < 0) return;
    // The count printed adds one for the first execution, which the others were compared with. For
    // example, a smallest count of 4 prints "at least 5".
    append_formatted(out,
                     "\nexecutions: at least %d of each plan compared with its first (%s); every "
                     "output poisoned before and guarded\n",
                     compared + 1, bitwise ? "all bitwise equal" : "not all bitwise equal");
    out += found.empty() ? "  every output element written, nothing written outside a buffer or "
                           "into a gap\n"
                         : found;
    out += "case  work area bytes  on a stream  plans at once  judged by\n";
    for (std::size_t i = 0; i < run.cases.size(); ++i) {
        const case_result& r = run.cases[i];
        if (r.skipped) continue;
        // "-" when the case reports no work area size.
        const std::string work_area =
            r.work_area_bytes ? std::to_string(*r.work_area_bytes) : std::string("-");
        append_formatted(out, "%4zu  %15s  %-11s  %13zu  %s\n", i + 1, work_area.c_str(),
                         r.stream_execution ? "yes" : "no", r.concurrent_plans,
                         r.yardstick == "self" ? "the device itself" : "the exact transform");
    }
}

// Each self-judged case's checks, each error over its tolerance, and the member of one that
// fails.
void append_self_checks(std::string& out, const run_result& run) {
    // Makes the heading appear once, before the first self-judged case, and not at all when there
    // is none.
    bool any = false;
    for (std::size_t i = 0; i < run.cases.size(); ++i) {
        const case_result& r = run.cases[i];
        if (r.yardstick != "self" || r.skipped) continue;
        if (!any)
            out += "\nself checks (the device against itself, each error over its tolerance; "
                   "L2/lvl \"self\" above):\n";
        any = true;
        append_formatted(out, "%4zu", i + 1);
        for (const self_check& check : r.self_checks)
            append_formatted(
                out, " %s %.3g%s;", check.name.c_str(), check.error / check.tolerance,
                check.passes() ? "" : (" FAIL at member " + std::to_string(check.member)).c_str());
        // Turns the last check's trailing ';' into the line's end.
        out.back() = '\n';
    }
}

// What each timed case's execution moved, against the device memory's peak.
void append_bandwidth(std::string& out, const run_result& run) {
    // Rows are built apart so that the heading can be left out when no case has bandwidth figures.
    // GB/s is bytes per second times 1e-9, and the share of peak is "-" when it is NaN.
    std::string rows;
    for (std::size_t i = 0; i < run.cases.size(); ++i)
        if (const std::optional<bandwidth_figures> b = bandwidth_of(run.cases[i], run.emulated()))
            append_formatted(rows, "%4zu  %14.0f  %10.3g  %s\n", i + 1, b->bytes,
                             b->bytes_per_second * 1e-9,
                             std::isnan(b->efficiency) ? "-" : three_digits(b->efficiency).c_str());
    if (rows.empty()) return;
    out += "\nbandwidth: " + bandwidth_heading(run.origin) + "\n";
    out += "case     bytes moved        GB/s  of peak\n" + rows;
}

// A row a case, the rerun lines, the worst elements of failing ones, the provenance.
std::string cases_text(const run_result& run) {
    const bool emulated = run.emulated();
    std::string out;
    // A suite run names its suite; every other mode prints its mode's name.
    const std::string mode =
        run.mode == run_mode::suite ? "suite " + run.suite : std::string(mode_name(run.mode));
    const std::string passes = passes_words(run);
    append_formatted(out, "kelvane-verify: %zu case%s (%s), FFTW planned with %s%s%s\n\n",
                     run.cases.size(), run.cases.size() == 1 ? "" : "s", mode.c_str(),
                     planning_words(run).c_str(), passes.empty() ? "" : ", ", passes.c_str());
    // The layout column is as wide as its widest entry, so that the columns after it align.
    int layout_width = 13;
    for (const case_result& r : run.cases)
        layout_width = std::max(layout_width, static_cast<int>(layout_text(r.transform).size()));
    append_formatted(out,
                     "case type shape            batch place %-*s dir prec     L2/lvl worst/tol "
                     "round trip input    verdict exec s       GFLOP/s    FFTW s       speedup\n",
                     layout_width, "layout");
    for (std::size_t i = 0; i < run.cases.size(); ++i) {
        const case_result& r = run.cases[i];
        const transform_case& c = r.transform;
        // The layout column's width comes from layout_width through the '*' in its format.
        append_formatted(out, "%4zu %-4s %-16s %5zu %-5s %-*s %-3s %-6s ", i + 1,
                         std::string(type_name(c.type)).c_str(), shape_text(c.lengths).c_str(),
                         c.batch, c.in_place ? "in" : "out", layout_width, layout_text(c).c_str(),
                         forward(c) ? "fwd" : "inv", precision_word(c));
        // A skipped case shows its reason in place of every figure.
        if (r.skipped) {
            append_formatted(out, "SKIP: %s\n", r.skipped->c_str());
            continue;
        }
        // The round-trip error over its limit, or "-" when the case made no round trip.
        const std::string round_trip =
            r.round_trip ? three_digits(*r.round_trip / r.limits.round_trip) : "-";
        const std::string fate = input_fate(r);
        // The allowed change of input is shortened to "changed*", which the footnote explains.
        const char* input = fate == "changed (allowed)" ? "changed*" : fate.c_str();
        const double execution = median_of(r, execution_series, emulated);
        const double fftw_all = median_of(r, fftw_series[1], emulated);
        // A self-judged case has no exact error, so it prints "self" and its worst self check over
        // tolerance.
        if (r.yardstick == "self")
            append_formatted(out, "%8s %9.3g ", "self", worst_self_check(r));
        else
            append_formatted(out, "%8.3g %9.3g ", r.device.rel_l2 / r.level,
                             element_figure(r, r.device));
        // GFLOP/s is the case's flops over the execution median times 1e-9. For example, 2e9 flops
        // in 0.01 s prints 200.
        append_formatted(out, "%-10s %-8s %-7s %-11.4e %8.3g   ", round_trip.c_str(), input,
                         case_verdict_word(r), execution, r.flops() / execution * 1e-9);
        // The self yardstick runs no FFTW.
        if (std::isfinite(fftw_all))
            append_formatted(out, "%-11.4e %8.3g\n", fftw_all, fftw_all / execution);
        else
            out += "-                  -\n";
    }
    out += "\n  L2/lvl: the device's relative L2 error over the case's level, eps*sqrt(log2 N),\n"
           "  twice that where a length has a prime factor above 7. worst/tol: the largest\n"
           "  element error over its tolerance (bin error on a random input, relative Linf\n"
           "  otherwise). round trip: forward and back against N x, over its tolerance.\n"
           "  changed*: C2R and Z2D may overwrite their input (a note, not a failure).\n"
           "  exec s: one execution, median of back-to-back rounds. FFTW s: FFTW on every\n"
           "  core. speedup: FFTW s over exec s.\n";

    // These sections follow the table in this order; each of them may add nothing.
    append_executions(out, run);
    append_bandwidth(out, run);
    append_self_checks(out, run);
    std::string doubtful;
    // Collects each case's timing flags under one heading, which is printed only if some case has
    // a flag.
    for (std::size_t i = 0; i < run.cases.size(); ++i)
        for (const std::string& flag : timing_flags(run.cases[i], emulated))
            append_formatted(doubtful, "%4zu %s\n", i + 1, flag.c_str());
    if (!doubtful.empty()) out += "\ntimings to doubt:\n" + doubtful;

    out += "\nrerun a case alone\n";
    // Every case gets a rerun line, skipped ones included.
    for (std::size_t i = 0; i < run.cases.size(); ++i)
        append_formatted(out, "%4zu %s\n", i + 1, rerun_command(run.cases[i]).c_str());

    for (std::size_t i = 0; i < run.cases.size(); ++i) {
        const case_result& r = run.cases[i];
        if (r.worst.empty()) continue;
        append_formatted(out, "\nworst elements of the device, case %zu:\n", i + 1);
        // The padding makes the headings line up with the two 15-digit pairs of each row below.
        out += "  member  index               device" + std::string(30, ' ') + "exact" +
               std::string(31, ' ') + "error/tol\n";
        for (const element_values& w : r.worst)
            append_formatted(out, "  %6zu  %-18s  (%15.8e, %15.8e)  (%15.8e, %15.8e)  %.3g\n",
                             w.member, element_index_text(r.transform, w.index).c_str(),
                             static_cast<double>(w.value.real()),
                             static_cast<double>(w.value.imag()),
                             static_cast<double>(w.exact.real()),
                             static_cast<double>(w.exact.imag()), w.over_tolerance);
    }

    out += "\nprovenance\n";
    append_formatted(out, "  device:      %s\n", device_text(run.origin).c_str());
    append_formatted(out, "  exact:       %s\n", run.origin.exact.c_str());
    append_formatted(out, "  baseline:    %s; %s\n", baseline_version(false).c_str(),
                     baseline_version(true).c_str());
    append_formatted(out, "  kelvane:     %s, commit %s\n", run.origin.kelvane_version.c_str(),
                     run.origin.commit.c_str());
    append_formatted(out, "  cpu:         %s\n", run.origin.cpu.c_str());
    // The timings line is printed only when there is a caveat.
    if (const std::string caveat = timings_caveat(run.origin); !caveat.empty())
        out += "  timings:     " + caveat + "\n";

    // Counts the cases that match a predicate, as a size_t for the %zu formats.
    const auto count = [&run](auto predicate) {
        return static_cast<std::size_t>(
            std::count_if(run.cases.begin(), run.cases.end(), predicate));
    };
    const std::size_t skipped = count([](const case_result& r) { return r.skipped.has_value(); });
    append_formatted(out, "\nverdict: %s (%zu of %zu cases pass", verdict_word(run.pass()),
                     count([](const case_result& r) { return r.pass; }), run.cases.size());
    // Skipped cases are named in the verdict. Under --strict they are said to fail; otherwise they
    // are said not to count as passes.
    if (skipped > 0)
        append_formatted(out, ", %zu skipped%s", skipped,
                         run.strict ? ", which --strict fails" : ", not counted as passes");
    out += ")\n";
    return out;
}

} // namespace

// A one-line form of a case: `index` is zero-based and printed from 1. A skipped case ends at its
// reason, with no figures.
std::string case_line(std::size_t index, std::size_t count, const case_result& r, bool emulated) {
    const transform_case& c = r.transform;
    std::string line;
    append_formatted(line, "case %zu of %zu: %s %s %s, batch %zu, %s input", index + 1, count,
                     case_verdict_word(r), std::string(type_name(c.type)).c_str(),
                     shape_text(c.lengths).c_str(), c.batch, input_label(c).c_str());
    if (r.skipped) return line + ": " + *r.skipped;
    // Like the table row, a self-judged case reports its worst self check, not the errors against
    // the exact transform.
    if (r.yardstick == "self")
        append_formatted(line, ", judged by itself, worst check/tol %.3g", worst_self_check(r));
    else
        append_formatted(line, ", L2/lvl %.3g, worst/tol %.3g", r.device.rel_l2 / r.level,
                         element_figure(r, r.device));
    const double execution = median_of(r, execution_series, emulated);
    // The execution time is left out when its median is not finite.
    if (std::isfinite(execution)) append_formatted(line, ", exec %.3g s", execution);
    return line;
}

std::string summary_text(const run_result& run) {
    // Modes that check the kernel get kelvane's transform report; every other mode gets the table
    // of cases.
    return checks_kernel(run.mode) ? kernel_text(run) : cases_text(run);
}

} // namespace kelvane::verify
