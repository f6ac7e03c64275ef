/*
 * Reads two saved JSON reports of kelvane-verify and judges whether the newer run regressed
 * against the older one. read_report checks each report strictly and keeps only the non-skipped
 * cases, each under a text key that describes it. compare_runs matches the cases of OLD and NEW by
 * that key and checks each pair's verdict and L2 error. It tests each pair's timing samples series
 * by series, then adjusts all p-values together and judges each series across every case. The
 * resulting comparison is only read afterwards by the four renderers, and comparison_html calls
 * comparison_svg and comparison_text itself.
 */
#include "compare.hpp"

#include "case_plot.hpp"
#include "case_result.hpp"
#include "failure.hpp"
#include "formatted.hpp"
#include "html_report.hpp"
#include "report_words.hpp"
#include "run_result.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace kelvane::verify {
namespace {

using json = nlohmann::json;

// The largest report read, refused from its size: a full suite's is a few megabytes, and a
// parsed report takes some twenty times its size in memory.
constexpr std::size_t most_report_bytes = std::size_t{64} << 20;
// The deepest nesting read: a report's is five levels.
constexpr int most_report_depth = 32;

// Reads the keys of one report strictly: a key that is missing or of another type ends the
// comparison with one line naming the report and the key.
class report_reader {
  public:
    // path_ only goes into refuse's message, so each refusal names the file it came from.
    explicit report_reader(std::string path) : path_(std::move(path)) {}

    // Every stricter accessor goes through this one, so a missing key or a non-object parent
    // refuses here first. The dotted path is built as where + "." + key, for example "cases[3]"
    // and "shape" give "cases[3].shape", and a top-level key (empty where) gets no leading dot.
    const json& at(const json& object, const std::string& where, const char* key) const {
        if (!object.is_object() || !object.contains(key))
            refuse(where + (where.empty() ? "" : ".") + key + " is missing");
        // Indexing a const json is only done after contains() has succeeded.
        return object[key];
    }
    const json& object_at(const json& object, const std::string& where, const char* key) const {
        const json& value = at(object, where, key);
        if (!value.is_object()) refuse(named(where, key) + " is not an object");
        return value;
    }
    std::string text_at(const json& object, const std::string& where, const char* key) const {
        const json& value = at(object, where, key);
        if (!value.is_string()) refuse(named(where, key) + " is not text");
        return value.get<std::string>();
    }
    // A number, or null for one that was not finite.
    double number_at(const json& object, const std::string& where, const char* key) const {
        const json& value = at(object, where, key);
        if (value.is_null()) return std::nan("");
        if (!value.is_number()) refuse(named(where, key) + " is not a number");
        return value.get<double>();
    }
    // Takes the value itself, not a parent and key, because the lengths of "shape" are array
    // elements. Zero passes and negatives and fractions refuse.
    long long whole_at(const json& value, const std::string& where) const {
        if (!value.is_number_integer() || value.get<long long>() < 0)
            refuse(where + " is not a whole number");
        return value.get<long long>();
    }
    // Marked noreturn so callers can use the refused branch without an else; every refusal leaves
    // the comparison with exit_usage_or_input.
    [[noreturn]] void refuse(const std::string& why) const {
        throw failure(exit_usage_or_input, path_ + " is not a report of kelvane-verify: " + why);
    }

  private:
    std::string path_;
    static std::string named(const std::string& where, const char* key) {
        return where + (where.empty() ? "" : ".") + key;
    }
};

// An absent phase is not an error: it returns an empty figure, and compare_runs skips any series
// whose samples are empty on either side.
timed_figure figure(const report_reader& read, const json& phases, const std::string& where,
                    std::string_view name) {
    timed_figure f;
    const std::string key(name);
    if (!phases.contains(key)) return f;
    const std::string at = where + "." + key;
    const json& phase = read.object_at(phases, where, key.c_str());
    const json& samples = read.at(phase, at, "samples");
    if (!samples.is_array()) read.refuse(at + ".samples is not a list");
    for (const json& s : samples) {
        // The negated > also catches NaN. Every sample must be a positive, finite number of
        // seconds because ratios and logs are later taken of it.
        if (!s.is_number() || !(s.get<double>() > 0.0) || !std::isfinite(s.get<double>()))
            read.refuse(at + ".samples holds " + s.dump() + ", not a positive number of seconds");
        f.samples.push_back(s.get<double>());
    }
    f.clock = read.text_at(phase, at, "clock");
    return f;
}

// Builds the key that matches a case across two runs, its length and verdicts, its L2 error and
// its three timing figures, refusing on the first malformed field.
reported_case case_of(const report_reader& read, const json& c, const std::string& where) {
    reported_case r;
    std::string shape;
    // length is the product of all dimensions, so shape [64, 32] gives the text "64x32" and length
    // 2048, the x position on the plot.
    r.length = 1.0;
    const json& lengths = read.at(c, where, "shape");
    if (!lengths.is_array() || lengths.empty()) read.refuse(where + ".shape is not a list");
    // An empty shape has already refused, so the product always has at least one factor.
    for (const json& n : lengths) {
        const long long length = read.whole_at(n, where + ".shape");
        shape += (shape.empty() ? "" : "x") + std::to_string(length);
        r.length *= static_cast<double>(length);
    }
    const json& in_place = read.at(c, where, "in_place");
    if (!in_place.is_boolean()) read.refuse(where + ".in_place is not true or false");
    // A null seed means the input was named rather than drawn, so the key carries the input's
    // name; otherwise it says "random".
    const json& seed = read.at(c, where, "seed");
    // The key reads like "<type> 64x32, batch 4, out of place, <direction>, <precision>, random
    // input". Two cases that agree on every one of these fields get the same key and cannot be
    // told apart when matching.
    r.key = read.text_at(c, where, "type") + " " + shape + ", batch " +
            std::to_string(read.whole_at(read.at(c, where, "batch"), where + ".batch")) + ", " +
            (in_place.get<bool>() ? "in place" : "out of place") + ", " +
            read.text_at(c, where, "direction") + ", " + read.text_at(c, where, "precision") +
            ", " + (seed.is_null() ? read.text_at(c, where, "input") : "random") + " input";
    r.pass = read.text_at(c, where, "verdict") == "pass";
    // Reports written before the self yardstick have no "yardstick": they judged exactly.
    r.judged_exactly = !c.contains("yardstick") || read.text_at(c, where, "yardstick") == "exact";
    // Only the GPU-vs-exact relative L2 error is kept; a null becomes NaN through number_at.
    const json& comparisons = read.object_at(c, where, "comparisons");
    r.rel_l2 = read.number_at(read.object_at(comparisons, where + ".comparisons", "gpu_vs_exact"),
                              where + ".comparisons.gpu_vs_exact", "rel_l2");
    r.level = read.number_at(c, where, "expected_level");
    // A case that was not timed (a sweep's random input) has timings null.
    const json& timings = read.at(c, where, "timings");
    // An untimed case keeps its default times, so none of its series is compared.
    if (timings.is_null()) return r;
    const std::string phases_at = where + ".timings.phases";
    const json& phases =
        read.object_at(read.object_at(c, where, "timings"), where + ".timings", "phases");
    // The order of these three figures (execution, whole leg, FFTW) fixes each series index s used
    // through the rest of the file: m.times[s], compared_series_words[s], series_regresses[s] and
    // compared_fftw.
    r.times = {figure(read, phases, phases_at, execution_series),
               figure(read, phases, phases_at, whole_leg_series),
               figure(read, phases, phases_at, fftw_series[1])};
    return r;
}

// A lenient read for provenance, which never refuses. A missing key or non-object gives "", and a
// non-string value gives its JSON text, for example 3 gives "3".
std::string text_of(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return "";
    const json& value = object[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// "1.512 [1.498, 1.530]", the interval's confidence after it where below the aim's; "-" where
// the series was not compared.
std::string ratio_text(const series_change& s) {
    // The interval's bounds are ratios too, so the three numbers line up in the same units.
    if (!s.compared) return "-";
    std::string text;
    append_formatted(text, "%.3f [%.3f, %.3f]", s.ratio.ratio, s.ratio.range.low,
                     s.ratio.range.high);
    return text + confidence_note(s.ratio.range.confidence);
}

// The typical ratio over FFTW's, "-" where the series is not set against it.
std::string over_fftw_text(const series_overall& all) {
    // over_fftw_ratio stays NaN unless the series was judged against FFTW on the host's clock in
    // compare_runs.
    return std::isnan(all.over_fftw_ratio) ? "-" : three_digits(all.over_fftw_ratio);
}

// One case's run-to-run spread as a factor, "x/ 1.180"; "-" where the cases are too few.
std::string spread_text(const series_overall& all) {
    // spread is kept in log units, so exp turns it into a multiplicative factor: a spread of 0.166
    // prints as "x/ 1.180".
    if (all.cases < least_cases_for_spread) return "-";
    std::string text;
    append_formatted(text, "x/ %.3f", std::exp(all.spread));
    return text;
}

// Why a series regressed: "execution 51 % slower: NEW/OLD 1.512 [1.498, 1.530], q = 2.1e-05".
std::string slower_text(std::string_view series, const series_change& s) {
    std::string text;
    // The percentage is (ratio - 1) * 100, so 1.512 prints as 51 %.
    append_formatted(text, "%s %.0f %% slower: NEW/OLD %s, q = %.2g", std::string(series).c_str(),
                     (s.ratio.ratio - 1.0) * 100.0, ratio_text(s).c_str(), s.q);
    return text;
}

} // namespace

// Turns one report file into a reported_run. Any unreadable, oversized, too deeply nested,
// malformed or wrong-schema input ends with a failure that names the path.
reported_run read_report(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw failure(exit_usage_or_input, "cannot read " + path);
    std::string text;
    std::string chunk(std::size_t{1} << 20, '\0');
    // Reads in 1 MiB chunks and stops as soon as the text passes the limit, so an oversized file
    // is never held whole: at most the limit plus one chunk is in memory.
    while (file && text.size() <= most_report_bytes) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    // Only bad() counts as a read error; eof and the fail bit it sets are the normal end of the
    // loop.
    if (file.bad()) throw failure(exit_usage_or_input, "cannot read " + path);
    if (text.size() > most_report_bytes)
        throw failure(exit_usage_or_input, "cannot read " + path + ": larger than any report (" +
                                               std::to_string(most_report_bytes >> 20) +
                                               " MiB at most)");
    // Nesting deeper than any report's is refused while parsing, before it is built.
    struct too_deep {};
    json report;
    try {
        // The last argument turns off parse exceptions, so malformed JSON comes back as a
        // discarded value, checked below. Only too_deep, thrown from the callback, escapes the
        // parser.
        report = json::parse(
            text,
            [](int depth, json::parse_event_t, json&) {
                if (depth > most_report_depth) throw too_deep{};
                return true;
            },
            false);
    } catch (const too_deep&) {
        throw failure(exit_usage_or_input, path + " is not a report of kelvane-verify: nested " +
                                               "deeper than " + std::to_string(most_report_depth) +
                                               " levels");
    }
    // Having neither "schema" nor "cases" means some other JSON file. Having "cases" without
    // "schema" is reported as schema 1, an older report.
    if (report.is_discarded() || !report.is_object())
        throw failure(exit_usage_or_input, path + " is not a report of kelvane-verify --json");
    const report_reader read(path);
    if (!report.contains("schema") && !report.contains("cases"))
        throw failure(exit_usage_or_input, path + " is not a report of kelvane-verify --json");
    if (!report.contains("schema") || report["schema"] != report_schema)
        throw failure(exit_usage_or_input,
                      path + " is a report of another kelvane-verify (schema " +
                          (report.contains("schema") ? report["schema"].dump() : "1") +
                          ", this one reads " + std::to_string(report_schema) +
                          "): run that check again to compare it");
    // Called only to refuse a report whose verdict is missing or not text; run.provenance reads
    // the verdict again later.
    read.text_at(report, "", "verdict");
    const json& cases = read.at(report, "", "cases");
    if (!cases.is_array()) read.refuse("cases is not a list");
    reported_run run;
    run.path = path;
    // where is carried into every refusal, so a bad field is named as, for example,
    // "cases[7].timings.phases".
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json& c = cases[i];
        const std::string where = "cases[" + std::to_string(i) + "]";
        if (!c.is_object()) read.refuse(where + " is not an object");
        // A case the library could not express has nothing to compare.
        if (read.text_at(c, where, "verdict") == "skip") continue;
        run.cases.push_back(case_of(read, c, where));
    }
    // Checked through object_at first so that indexing report["provenance"] on the next line is
    // known to find an object.
    read.object_at(report, "", "provenance");
    const json& p = report["provenance"];
    // The library that computed the device's outputs: a comparison may set one against another.
    const json device = p.contains("device") ? p["device"] : json::object();
    // The library shows as "<backend> <library_version>" only when a backend is given; with no
    // device object or no backend it shows "-".
    std::string library = text_of(device, "backend");
    if (!library.empty()) library += " " + text_of(device, "library_version");
    // Always eight pairs in this fixed order, and the renderers rely on that: they walk OLD's and
    // NEW's provenance side by side by index, and the SVG takes entry 0, the device.
    run.provenance = {
        {"device", text_of(p, "gpu")},
        {"library", library.empty() ? "-" : library},
        {"cpu", text_of(p, "cpu")},
        {"host", text_of(p, "host")},
        {"started", text_of(p, "started_utc")},
        {"kelvane", text_of(p, "kelvane_version") + ", commit " + text_of(p, "commit")},
        {"command", text_of(p, "command_line")},
        {"verdict", text_of(report, "verdict")}};
    return run;
}

// A run-wide regression and a regression in any single matched case count alike; the text, HTML
// and JSON verdicts all come from this.
bool comparison::regressed() const {
    return !run_regressions.empty() ||
           std::any_of(both.begin(), both.end(),
                       [](const compared_case& c) { return !c.regressions.empty(); });
}

// Any value other than slower or faster, including no_change, reads as no significant change.
std::string_view change_word(time_change change) {
    switch (change) {
    case time_change::slower:
        return "slower";
    case time_change::faster:
        return "faster";
    default:
        return "no significant change";
    }
}

// Matches the cases, judges accuracy and then time, first case by case and then over every case.
// Finally it moves both runs into the result so the renderers have their paths and provenance.
// threshold is a fraction: 0.05 means 5 %.
comparison compare_runs(reported_run before, reported_run after, double threshold) {
    comparison c;
    c.threshold = threshold;
    std::map<std::string, const reported_case*> earlier;
    // emplace keeps the first case for a key, so a later OLD case with the same key is never
    // compared. A repeated key in NEW matches that same OLD case each time.
    for (const reported_case& r : before.cases)
        earlier.emplace(r.key, &r);
    std::map<std::string, bool> matched;
    for (const reported_case& now : after.cases) {
        const auto found = earlier.find(now.key);
        if (found == earlier.end()) {
            c.only_after.push_back(now.key);
            continue;
        }
        matched[now.key] = true;
        compared_case m;
        m.before = *found->second;
        m.after = now;
        // Measured in NEW's expected levels. For example, OLD 1e-7, NEW 3e-7 and a level of 1e-7
        // give +2 levels. A zero level or a NaN error makes this non-finite.
        m.l2_change_levels = (now.rel_l2 - found->second->rel_l2) / now.level;
        // A verdict going from pass to fail is a regression by itself, whatever the error's size.
        if (m.before.pass && !m.after.pass) {
            m.regressions.push_back("passed, now fails");
            m.accuracy_worse = true;
        }
        // Written so that a NaN error, which a report holds as null, counts as worse. A case
        // judged by the self checks has no error against the exact transform to compare.
        if (!m.before.judged_exactly || !m.after.judged_exactly)
            m.refused.push_back("L2 error not compared: judged by the device itself in " +
                                std::string(m.before.judged_exactly ? "NEW" : "OLD"));
        else if (!(m.l2_change_levels <= worse_levels)) {
            m.regressions.push_back("L2 error grew by more than one level");
            m.accuracy_worse = true;
        }
        // s indexes both runs' times in the same series order that case_of fixed.
        for (std::size_t s = 0; s < m.times.size(); ++s) {
            const timed_figure& was = m.before.times[s];
            const timed_figure& is = m.after.times[s];
            if (was.samples.empty() || is.samples.empty()) continue;
            // Times taken on different clocks are not comparable, so such a series is listed as
            // not compared and gets no p-value.
            if (was.clock != is.clock) {
                m.refused.push_back(std::string(compared_series_words[s]) +
                                    " not compared: timed on " + was.clock + " in OLD, on " +
                                    is.clock + " in NEW");
                continue;
            }
            series_change& change = m.times[s];
            change.compared = true;
            // Whether the series was timed on the host decides below whether the series is judged
            // against FFTW.
            change.on_host = was.clock.starts_with("host");
            change.ratio = ratio_of(was.samples, is.samples);
            change.p = mann_whitney_p(was.samples, is.samples);
        }
        c.both.push_back(std::move(m));
    }
    // One family of tests, every series compared of every case, so that many cases do not
    // make a change out of noise.
    std::vector<double> p;
    for (const compared_case& m : c.both)
        for (const series_change& s : m.times)
            if (s.compared) p.push_back(s.p);
    // q is produced in the same order in which p was collected, so the same nested walk that gave
    // p hands each compared series its own q.
    const std::vector<double> q = benjamini_hochberg(p);
    std::size_t next = 0;
    for (compared_case& m : c.both)
        for (series_change& change : m.times)
            if (change.compared) change.q = q[next++];
    // The threshold in log units, so that it is symmetric: with 0.05 it is log 1.05 ≈ 0.0488. A
    // ratio above 1.05 is then past it as slower, and one below 1/1.05 ≈ 0.952 as faster.
    const double beyond = std::log(1.0 + threshold);
    for (std::size_t s = 0; s < c.overall.size(); ++s) {
        series_overall& all = c.overall[s];
        std::vector<double> logs;
        // Each case's log ratio less FFTW's, where the series is on the host's clock.
        std::vector<double> over_fftw;
        // FFTW's own series is never judged against itself. Any other series stays on the host
        // only while every case compared is on the host's clock and also has FFTW compared; one
        // exception turns it off for good.
        bool on_host = s != compared_fftw;
        for (const compared_case& m : c.both) {
            const series_change& change = m.times[s];
            if (!change.compared) continue;
            logs.push_back(std::log(change.ratio.ratio));
            on_host = on_host && change.on_host && m.times[compared_fftw].compared;
            if (on_host)
                over_fftw.push_back(logs.back() - std::log(m.times[compared_fftw].ratio.ratio));
        }
        // cases counts the cases where this series was compared; the renderers skip a series with
        // zero.
        all.cases = logs.size();
        if (logs.empty()) continue;
        // The typical ratio is the median of the log ratios, exponentiated, so a single extreme
        // case barely moves it.
        const double typical = summarise(logs).median;
        all.typical_ratio = std::exp(typical);
        if (all.cases >= least_cases_for_spread) all.spread = robust_spread(logs);
        const std::vector<double>& judged = on_host ? over_fftw : logs;
        const double judged_typical = summarise(judged).median;
        if (on_host) all.over_fftw_ratio = std::exp(judged_typical);
        // The sign test runs on the against-FFTW logs when on the host, and on the plain logs
        // otherwise.
        all.p = sign_test_p(judged);
        // On the host's clock, changed against FFTW and by itself alike: the machine's own
        // change moves both series, and FFTW on every core, which shares the cores with other
        // work, moves more than one thread does, so neither ratio alone is the device's.
        auto changed = [&](double log_typical, double sign_p) {
            // Both a significant sign test and a typical change beyond the threshold are needed;
            // the sign of the log then picks slower or faster.
            return sign_p <= false_discovery_rate && std::abs(log_typical) > beyond
                       ? (log_typical > 0.0 ? time_change::slower : time_change::faster)
                       : time_change::no_change;
        };
        all.change = changed(judged_typical, all.p);
        // On the host's clock both verdicts must agree, or the series shows no change.
        if (on_host && changed(typical, sign_test_p(logs)) != all.change)
            all.change = time_change::no_change;
        // Only series marked in series_regresses can produce a run regression; the others are
        // reported but do not gate.
        if (all.change == time_change::slower && series_regresses[s]) {
            std::string why;
            append_formatted(why, "%s %.0f %% slower in every case",
                             std::string(compared_series_words[s]).c_str(),
                             (std::exp(judged_typical) - 1.0) * 100.0);
            if (on_host)
                append_formatted(why,
                                 " than FFTW on the same machine: typical NEW/OLD %.3f, %.3f "
                                 "over FFTW's,",
                                 all.typical_ratio, all.over_fftw_ratio);
            else
                append_formatted(why, ": typical NEW/OLD %.3f", all.typical_ratio);
            // all.cases is a size_t, matching %zu.
            append_formatted(why, " over %zu cases, sign test p = %.2g", all.cases, all.p);
            c.run_regressions.push_back(why);
        }
        // The whole interval must stand out, its near end beyond the threshold and beyond the
        // run-to-run spread: a series whose own samples spread widely is no evidence of a
        // change. Where the cases are too few to give the spread, the test and the threshold
        // alone.
        const double centre = all.cases >= least_cases_for_spread ? typical : 0.0;
        const double reach = spreads_beyond * all.spread;
        for (compared_case& m : c.both) {
            series_change& change = m.times[s];
            // Only a case whose adjusted q passes the false discovery rate can change at all; its
            // interval is tested after that.
            if (!change.compared || change.q > false_discovery_rate) continue;
            const double low = std::log(change.ratio.range.low);
            const double high = std::log(change.ratio.range.high);
            // The near end is the low bound for slower and the high bound for faster, so an
            // interval that straddles the threshold stays as no change.
            if (low > beyond && low - centre > reach)
                change.change = time_change::slower;
            else if (high < -beyond && high - centre < -reach)
                change.change = time_change::faster;
            if (change.change == time_change::slower && series_regresses[s])
                m.regressions.push_back(slower_text(compared_series_words[s], change));
        }
    }
    // matched holds every OLD key that some NEW case found, so what remains was only in OLD.
    for (const reported_case& r : before.cases)
        if (!matched.contains(r.key)) c.only_before.push_back(r.key);
    // Both runs are moved into the result only after every pointer into before.cases in earlier
    // has been used.
    c.before = std::move(before);
    c.after = std::move(after);
    return c;
}

// The plain-text report: provenance, each matched case with its series, the every-case summary, a
// legend of the rules, unmatched keys and a one-line verdict.
std::string comparison_text(const comparison& c) {
    std::string out = "kelvane-verify --compare: OLD " + c.before.path + ", NEW " + c.after.path +
                      "\n\nprovenance       OLD | NEW\n";
    // Each key prints with OLD's value, then a blank-keyed line with NEW's value beneath it. This
    // relies on both provenances holding the same pairs in the same order, as read_report builds
    // them.
    for (std::size_t i = 0; i < c.before.provenance.size(); ++i)
        append_formatted(out, "  %-8s  %s\n  %-8s  %s\n", c.before.provenance[i].first.c_str(),
                         c.before.provenance[i].second.c_str(), "",
                         c.after.provenance[i].second.c_str());
    out += "\ncase\n    verdict     L2 change  series     NEW/OLD and its 95 % interval   q        "
           "change\n";
    for (const compared_case& m : c.both) {
        // The verdict and L2 column take 4 + 4 + 2 + 4 + 2 + 9 = 25 characters, so each further
        // series line is indented by 25 spaces to line up under the first.
        append_formatted(out, "  %s\n    %s->%s  %+9.3f", m.after.key.c_str(),
                         m.before.pass ? "PASS" : "FAIL", m.after.pass ? "PASS" : "FAIL",
                         m.l2_change_levels);
        bool first = true;
        for (std::size_t s = 0; s < m.times.size(); ++s) {
            const series_change& change = m.times[s];
            if (!change.compared) continue;
            if (!first) out += std::string(25, ' ');
            first = false;
            append_formatted(out, "  %-9s  %-30s  %-7.2g  %s\n",
                             std::string(compared_series_words[s]).c_str(),
                             ratio_text(change).c_str(), change.q,
                             std::string(change_word(change.change)).c_str());
        }
        // A case with no compared series would otherwise leave its line unterminated.
        if (first) out += "\n";
        for (const std::string& why : m.regressions)
            append_formatted(out, "      REGRESSION: %s\n", why.c_str());
        for (const std::string& why : m.refused)
            append_formatted(out, "      %s\n", why.c_str());
    }
    out += "\nevery case    typical NEW/OLD  over FFTW's  one case's run-to-run spread  sign test "
           "p  change\n";
    for (std::size_t s = 0; s < c.overall.size(); ++s) {
        const series_overall& all = c.overall[s];
        if (all.cases == 0) continue;
        append_formatted(out, "  %-10s  %15.3f  %11s  %-28s  %11.2g  %s\n",
                         std::string(compared_series_words[s]).c_str(), all.typical_ratio,
                         over_fftw_text(all).c_str(), spread_text(all).c_str(), all.p,
                         std::string(change_word(all.change)).c_str());
    }
    for (const std::string& why : c.run_regressions)
        append_formatted(out, "      REGRESSION: %s\n", why.c_str());
    // The legend takes its numbers from the same constants and threshold that compare_runs used,
    // so the text cannot disagree with the judgement.
    append_formatted(
        out,
        "  L2 change: NEW's relative L2 error less OLD's, in NEW's levels. NEW/OLD: the median\n"
        "  of every ratio of a NEW sample to an OLD one. q: the Mann-Whitney U test's p-value,\n"
        "  adjusted (Benjamini-Hochberg) over every series compared. A case's series is slower\n"
        "  or faster where q <= %.2g, NEW/OLD is beyond %.0f %% (--threshold), and its whole\n"
        "  interval lies beyond 1 or, with %zu cases or more, over %.0f run-to-run spreads from\n"
        "  the typical case's. Every case is slower or faster where the typical NEW/OLD is\n"
        "  beyond the threshold and the sign test says so; for a series timed on the host (the\n"
        "  emulated device, the leg), its NEW/OLD over FFTW's, case by case, so that a slower\n"
        "  machine is not a slower device. A slower execution is a regression;\n"
        "  the whole leg's host work varies too much from run to run to gate on. FFTW tells a\n"
        "  change of machine from a change of device.\n",
        false_discovery_rate, c.threshold * 100.0, least_cases_for_spread, spreads_beyond);
    for (const std::string& key : c.only_before)
        append_formatted(out, "only in OLD: %s\n", key.c_str());
    for (const std::string& key : c.only_after)
        append_formatted(out, "only in NEW: %s\n", key.c_str());
    // This counts only cases with their own regressions; run-wide regressions are listed above but
    // not counted here.
    const auto regressed = static_cast<std::size_t>(
        std::count_if(c.both.begin(), c.both.end(),
                      [](const compared_case& m) { return !m.regressions.empty(); }));
    append_formatted(out, "\n%s: %zu of %zu matched cases regressed\n",
                     regressed > 0 ? "REGRESSION" : "no regression", regressed, c.both.size());
    return out;
}

// Two ratio panels: time NEW/OLD per series with its interval and the threshold lines, and the L2
// error NEW/OLD per case.
std::string comparison_svg(const comparison& c) {
    plot_panel times{"Time, NEW over OLD, with its 95 % interval", "NEW / OLD", {}, true};
    plot_panel errors{"Relative L2 error, NEW over OLD", "NEW / OLD", {}, true};
    // The index order matches m.times, so series[s] and shapes[s] follow series s.
    std::array<plot_curve, 3> series = {
        plot_curve{"device execution", series_colours::device, {}},
        plot_curve{"device, whole leg", series_colours::device_leg, {}},
        plot_curve{"FFTW, every core (the machine)", series_colours::fftw_all, {}}};
    constexpr std::array<mark_shape, 3> shapes = {mark_shape::circle, mark_shape::square,
                                                  mark_shape::triangle};
    std::string threshold_label;
    append_formatted(threshold_label, "slower above, faster below, where significant (%.0f %%)",
                     c.threshold * 100.0);
    plot_curve slower{threshold_label, case_plot_layout::tolerance_colour, {}, true};
    plot_curve faster{"", case_plot_layout::tolerance_colour, {}, true};
    plot_curve l2{"device", series_colours::device, {}};
    // A ring goes on the figure that regressed, not on every figure of its case.
    for (const compared_case& m : c.both) {
        for (std::size_t s = 0; s < series.size(); ++s) {
            const series_change& change = m.times[s];
            if (!change.compared) continue;
            plot_point point{m.after.length, change.ratio.ratio, shapes[s], false,
                             series_regresses[s] && change.change == time_change::slower};
            point.low = change.ratio.range.low;
            point.high = change.ratio.range.high;
            series[s].points.push_back(point);
        }
        // The dashed threshold lines sit at 1 + threshold and 1 / (1 + threshold), for example
        // 1.05 and 0.952, which are equally far from 1 on a log axis.
        slower.points.push_back({m.after.length, 1.0 + c.threshold});
        faster.points.push_back({m.after.length, 1.0 / (1.0 + c.threshold)});
        // An OLD error of zero, or a NaN on either side, gives a ratio that is not finite, and
        // such a point is left out of the plot.
        l2.points.push_back({m.after.length, m.after.rel_l2 / m.before.rel_l2, mark_shape::circle,
                             false, m.accuracy_worse});
    }
    // The curves are listed with the threshold lines first and execution last.
    times.curves = {slower, faster, series[2], series[1], series[0]};
    errors.curves = {l2};
    return render_case_plot(
        "kelvane-verify --compare: NEW " + c.after.path + " over OLD " + c.before.path,
        {"x: the transform's length N; one mark a case matched in both runs, its bar the "
         "interval of NEW/OLD; a red ring: a regression.",
         "OLD: " + c.before.provenance[0].second + "; NEW: " + c.after.provenance[0].second},
        {times, errors});
}

// Builds the HTML page from the same comparison. It calls comparison_text and comparison_svg, so
// all three show the same verdicts.
std::string comparison_html(const comparison& c) {
    html_report page;
    page.title = "kelvane-verify --compare: OLD " + c.before.path + ", NEW " + c.after.path;
    // regressed() is the single source of both the page's colour and its verdict word.
    page.good = !c.regressed();
    page.verdict = c.regressed() ? "REGRESSION" : "no regression";
    page.provenance.header = {"", "OLD", "NEW"};
    for (std::size_t i = 0; i < c.before.provenance.size(); ++i)
        page.provenance.rows.push_back({c.before.provenance[i].first, c.before.provenance[i].second,
                                        c.after.provenance[i].second});
    page.cases.header = {"case",         "OLD",         "NEW",          "L2 change (levels)",
                         "exec NEW/OLD", "leg NEW/OLD", "FFTW NEW/OLD", "regression"};
    // A ratio's cell: the ratio, its interval and the change it shows.
    auto cell = [](const series_change& change) {
        if (!change.compared) return std::string("-");
        return ratio_text(change) + " " + std::string(change_word(change.change));
    };
    page.cases.row_class = "case";
    for (const compared_case& m : c.both) {
        std::string why;
        for (const std::string& reason : m.regressions)
            why += (why.empty() ? "" : "; ") + reason;
        page.cases.rows.push_back({m.after.key, m.before.pass ? "PASS" : "FAIL",
                                   m.after.pass ? "PASS" : "FAIL", three_digits(m.l2_change_levels),
                                   cell(m.times[0]), cell(m.times[1]), cell(m.times[2]), why});
        // flagged runs parallel to rows: one entry per case, marking those with a case regression.
        page.cases.flagged.push_back(!m.regressions.empty());
    }
    html_table overall;
    overall.header = {"series",      "typical NEW/OLD",
                      "over FFTW's", "one case's run-to-run spread",
                      "sign test p", "change"};
    for (std::size_t s = 0; s < c.overall.size(); ++s) {
        const series_overall& all = c.overall[s];
        if (all.cases == 0) continue;
        std::string p;
        append_formatted(p, "%.2g", all.p);
        overall.rows.push_back({std::string(compared_series_words[s]),
                                three_digits(all.typical_ratio), over_fftw_text(all),
                                spread_text(all), p, std::string(change_word(all.change))});
        // This marks only the series that can gate, mirroring the condition that adds a run
        // regression.
        overall.flagged.push_back(all.change == time_change::slower && series_regresses[s]);
    }
    // The table is added only when at least one series was compared.
    if (!overall.rows.empty()) page.details.emplace_back("Every case", overall);
    html_table unmatched;
    unmatched.header = {"only in", "case"};
    for (const std::string& key : c.only_before)
        unmatched.rows.push_back({"OLD", key});
    for (const std::string& key : c.only_after)
        unmatched.rows.push_back({"NEW", key});
    if (!unmatched.rows.empty()) page.details.emplace_back("Cases in one run only", unmatched);
    page.pictures = {comparison_svg(c)};
    page.text = comparison_text(c);
    return render_html(page);
}

// The machine-readable comparison, under the same report_schema number, with the threshold and
// false discovery rate that decided it.
std::string comparison_json(const comparison& c) {
    json cases = json::array();
    for (const compared_case& m : c.both) {
        json times = json::object();
        for (std::size_t s = 0; s < m.times.size(); ++s) {
            const series_change& change = m.times[s];
            if (!change.compared) continue;
            // A series that was not compared is absent from times rather than null.
            times[std::string(compared_series_words[s])] = {
                {"ratio", change.ratio.ratio},
                {"interval", {change.ratio.range.low, change.ratio.range.high}},
                {"confidence", change.ratio.range.confidence},
                {"p", change.p},
                {"q", change.q},
                {"samples", {m.before.times[s].samples.size(), m.after.times[s].samples.size()}},
                {"change", change_word(change.change)}};
        }
        cases.push_back(
            {{"case", m.after.key},
             {"old_verdict", m.before.pass ? "pass" : "fail"},
             {"new_verdict", m.after.pass ? "pass" : "fail"},
             {"l2_change_levels",
              std::isfinite(m.l2_change_levels) ? json(m.l2_change_levels) : json(nullptr)},
             {"times", std::move(times)},
             {"regressions", m.regressions},
             {"not_compared", m.refused}});
    }
    json overall = json::object();
    for (std::size_t s = 0; s < c.overall.size(); ++s) {
        const series_overall& all = c.overall[s];
        if (all.cases == 0) continue;
        overall[std::string(compared_series_words[s])] = {
            {"cases", all.cases},
            {"typical_ratio", all.typical_ratio},
            {"spread_factor",
             all.cases >= least_cases_for_spread ? json(std::exp(all.spread)) : json(nullptr)},
            {"over_fftw_ratio",
             std::isnan(all.over_fftw_ratio) ? json(nullptr) : json(all.over_fftw_ratio)},
            {"sign_test_p", all.p},
            {"change", change_word(all.change)}};
    }
    const json out = {{"schema", report_schema},
                      {"old", c.before.path},
                      {"new", c.after.path},
                      {"threshold", c.threshold},
                      {"false_discovery_rate", false_discovery_rate},
                      {"verdict", c.regressed() ? "regression" : "no regression"},
                      {"every_case", std::move(overall)},
                      {"run_regressions", c.run_regressions},
                      {"cases", std::move(cases)},
                      {"only_in_old", c.only_before},
                      {"only_in_new", c.only_after}};
    // Indented by two, with a trailing newline, so the file ends its last line.
    return out.dump(2) + "\n";
}

} // namespace kelvane::verify
