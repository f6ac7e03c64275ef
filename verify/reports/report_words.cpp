/*
 * Turns case results, run results and provenance into the words, labels and figures every report
 * prints, so each format names a case the same way. Each function only reads its arguments and
 * builds a string or a number. element_figure, worst_self_check and bandwidth_of derive the
 * figures: the first two divide an error by its limit or tolerance, and bandwidth_of divides the
 * bytes moved by the execution's median time.
 */
#include "report_words.hpp"

#include "formatted.hpp"
#include "timings.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvane::verify {

const char* verdict_word(bool pass) {
    return pass ? "PASS" : "FAIL";
}

const char* case_verdict_word(const case_result& r) {
    return r.skipped ? "SKIP" : verdict_word(r.pass);
}

const char* case_verdict_key(const case_result& r) {
    return r.skipped ? "skip" : r.pass ? "pass" : "fail";
}

// signal breaks out to the return after the switch, so a value outside the enum also reads as
// "signal".
const char* input_word(input_source input) {
    switch (input) {
    case input_source::random:
        return "random";
    case input_source::file:
        return "file";
    case input_source::signal:
        break;
    }
    return "signal";
}

std::string input_label(const transform_case& c) {
    return c.input == input_source::file ? c.input_file : input_word(c.input);
}

const char* direction_word(const transform_case& c) {
    return forward(c) ? "forward" : "inverse";
}

const char* precision_word(const transform_case& c) {
    return double_precision(c.type) ? "double" : "single";
}

std::string layout_text(const transform_case& c) {
    const case_geometry g = geometry_of(c);
    // Without an advanced layout there are no strides or distances to show.
    if (!g.advanced) return "packed";
    auto side_text = [&c](const side_layout& side) {
        std::string text = "s";
        text += std::to_string(side.stride);
        text += " d";
        text += std::to_string(side.distance);
        if (side.embed != side.lengths) {
            text += " e";
            // The embed is printed only where it differs from the lengths, and only its last
            // lengths.size() entries, one per axis of the case.
            text += shape_text(std::span(side.embed).last(c.lengths.size()));
        }
        return text;
    };
    const std::string in = side_text(g.in);
    const std::string out = side_text(g.out);
    // Identical input and output layouts print once; otherwise "in/out", for example "s2 d250/s1
    // d125".
    return out == in ? in : in + "/" + out;
}

// Starting from 0 means a case with no self checks yields 0. worse() decides each replacement, so
// its ordering governs which ratio is kept.
double worst_self_check(const case_result& r) {
    double worst = 0.0;
    for (const self_check& check : r.self_checks)
        if (worse(check.error / check.tolerance, worst)) worst = check.error / check.tolerance;
    return worst;
}

// Random inputs are judged in bin units and others by relative L-infinity; dividing by the limit
// means a figure above 1 exceeds it.
double element_figure(const case_result& r, const case_errors& e) {
    return r.transform.input == input_source::random ? e.bin_units / r.limits.bin_units
                                                     : e.rel_linf / r.limits.rel_linf;
}

// An unset input_preserved means it was not checked. A changed input is flagged in capitals only
// where the transform type may not change it.
std::string input_fate(const case_result& r) {
    if (!r.input_preserved) return "-";
    if (*r.input_preserved) return "kept";
    return input_may_change(r.transform.type) ? "changed (allowed)" : "CHANGED";
}

std::vector<std::string> execution_findings(const case_result& r) {
    std::vector<std::string> lines;
    const buffer_findings& b = r.buffers;
    auto place = [](const element_place& p) {
        return "member " + std::to_string(p.member) + ", index " + std::to_string(p.index);
    };
    // Each count above zero dereferences its first-place optional, so the counter and that place
    // must be set together.
    if (b.unwritten_elements > 0)
        lines.push_back("not written: " + std::to_string(b.unwritten_elements) + " output element" +
                        (b.unwritten_elements == 1 ? "" : "s") + " kept the poison, the first at " +
                        place(*b.first_unwritten));
    if (b.guard_writes > 0)
        lines.push_back("wrote outside its buffer: " + std::to_string(b.guard_writes) +
                        " guard number" + (b.guard_writes == 1 ? "" : "s") +
                        " changed, the nearest at " + *b.first_guard_write);
    // The same gap finding reads as a fault under a strict layout and as a note otherwise.
    if (b.gap_writes > 0)
        lines.push_back(std::string(r.strict_layout ? "wrote into its layout's gaps: "
                                                    : "note: wrote into its layout's gaps: ") +
                        std::to_string(b.gap_writes) + " number" + (b.gap_writes == 1 ? "" : "s") +
                        ", the first at number " + std::to_string(*b.first_gap_write) +
                        " of the output buffer");
    if (r.execution_difference) lines.push_back(*r.execution_difference);
    return lines;
}

// Every field is quoted, even without commas; a"b becomes "a""b".
std::string csv_field(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::optional<bandwidth_figures> bandwidth_of(const case_result& r, bool emulated) {
    const double execution = median_of(r, execution_series, emulated);
    // A case that was not timed, or a median that is non-finite or not positive, gives no figures,
    // so the division below never divides by zero.
    if (!r.timed || !std::isfinite(execution) || execution <= 0.0) return std::nullopt;
    bandwidth_figures b;
    b.bytes = r.bytes_moved();
    b.bytes_per_second = b.bytes / execution;
    b.efficiency =
        r.peak_bytes_per_second ? b.bytes_per_second / *r.peak_bytes_per_second : std::nan("");
    return b;
}

std::string bandwidth_heading(const provenance& p) {
    std::string text = "the bytes an execution must move (each axis read and written once), ";
    if (!p.device || !p.device->peak_bytes_per_second) return text + "the device gives no peak";
    // The peak is shown in GB/s: 9e11 bytes per second prints as 900 under %.3g.
    append_formatted(text, "against the device's peak of %.3g GB/s (",
                     p.device->peak_bytes_per_second.value() * 1e-9);
    text += p.device->peak_source;
    text += ")";
    return text;
}

// One length prints the flat index as it is. Otherwise the index is split against the output's
// three lengths, last axis fastest, and only the case's trailing axes are printed. With lengths
// {1, 4, 5}, index 13 gives 3 on the last axis, 2 on the middle and 0 on the first, printed as
// "(2, 3)".
std::string element_index_text(const transform_case& c, std::size_t index) {
    if (c.lengths.size() == 1) return std::to_string(index);
    const std::array<std::size_t, 3>& lengths = geometry_of(c).out.lengths;
    std::array<std::size_t, 3> at{};
    // Counting down with axis-- > 0 visits 2, 1, 0 and stops without the unsigned index wrapping.
    for (std::size_t axis = 3; axis-- > 0;) {
        at[axis] = index % lengths[axis];
        index /= lengths[axis];
    }
    std::string text = "(";
    for (std::size_t axis = 3 - c.lengths.size(); axis < 3; ++axis)
        text += std::to_string(at[axis]) + (axis + 1 < 3 ? ", " : ")");
    return text;
}

std::string timings_caveat(const provenance& p) {
    // Without a device there is nothing to caution about.
    if (!p.device) return "";
    if (p.device->emulated) return "the device's are EMULATED on the host";
    if (p.device->cpu) return "the device is a CPU: its timings are a CPU's, not a GPU's";
    return "";
}

std::string planning_words(const run_result& run) {
    std::string words(planning_name(run.planning));
    // Estimate planning has no wisdom to report, so only its name is given.
    if (run.planning == fftw_planning::estimate) return words;
    return words +
           (run.wisdom_path ? ", its wisdom kept in " + *run.wisdom_path : ", no wisdom kept");
}

std::string sampling_words(int warmups, const sampling& rounds) {
    std::string words = std::to_string(warmups) + (warmups == 1 ? " warm-up" : " warm-ups");
    // Fixed sampling reports rounds.least as its round count, always in the plural; only warm-ups
    // get a singular form.
    if (!rounds.adapts()) return words + " and " + std::to_string(rounds.least) + " timed rounds";
    append_formatted(words,
                     ", then %zu to %zu timed rounds a series, until its median's %.0f %% "
                     "interval is within %.0f %% (from %zu rounds) or %.2g s is spent",
                     rounds.least, rounds.most, interval_confidence * 100.0, rounds.narrow * 100.0,
                     rounds.settled, rounds.budget_seconds);
    return words;
}

// Counts the timed cases and those sampled in passes, and reports the largest pass count among the
// latter.
std::string passes_words(const run_result& run) {
    std::size_t timed = 0;
    std::size_t in_passes = 0;
    int passes = 0;
    for (const case_result& r : run.cases) {
        if (!r.timed) continue;
        ++timed;
        if (!r.sampled_in_passes()) continue;
        ++in_passes;
        passes = std::max(passes, r.passes);
    }
    if (in_passes == 0) return "";
    std::string words;
    append_formatted(words,
                     "the execution sampled in %d passes over the cases (%zu of %zu timed cases)",
                     passes, in_passes, timed);
    return words;
}

std::string confidence_note(double confidence) {
    std::string text;
    // The floor keeps a confidence from rounding up: 0.759 shows as 75 %, not 76 %.
    if (confidence < interval_confidence)
        append_formatted(text, " (%.0f %%)", std::floor(confidence * 100.0));
    return text;
}

std::string interval_text(const interval& i) {
    std::string text;
    append_formatted(text, "[%.4e, %.4e]", i.low, i.high);
    return text + confidence_note(i.confidence);
}

std::string rerun_command(const case_result& r) {
    // The device options are appended straight after the case's options, so the command reproduces
    // the case on the same device.
    return "kelvane-verify " + rerun_options(r.transform) + r.device_options;
}

} // namespace kelvane::verify
