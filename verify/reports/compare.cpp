#include "compare.hpp"

#include "case_plot.hpp"
#include "case_result.hpp"
#include "failure.hpp"
#include "formatted.hpp"
#include "html_report.hpp"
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
    explicit report_reader(std::string path) : path_(std::move(path)) {}

    const json& at(const json& object, const std::string& where, const char* key) const {
        if (!object.is_object() || !object.contains(key))
            refuse(where + (where.empty() ? "" : ".") + key + " is missing");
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
    long long whole_at(const json& value, const std::string& where) const {
        if (!value.is_number_integer() || value.get<long long>() < 0)
            refuse(where + " is not a whole number");
        return value.get<long long>();
    }
    [[noreturn]] void refuse(const std::string& why) const {
        throw failure(exit_usage_or_input, path_ + " is not a report of kelvane-verify: " + why);
    }

  private:
    std::string path_;
    static std::string named(const std::string& where, const char* key) {
        return where + (where.empty() ? "" : ".") + key;
    }
};

timed_figure figure(const report_reader& read, const json& phases, const std::string& where,
                    std::string_view name) {
    timed_figure f;
    const std::string key(name);
    if (!phases.contains(key)) return f;
    const std::string at = where + "." + key;
    const json& phase = read.object_at(phases, where, key.c_str());
    f.median = read.number_at(phase, at, "median_s");
    f.minimum = read.number_at(phase, at, "min_s");
    f.maximum = read.number_at(phase, at, "max_s");
    f.clock = read.text_at(phase, at, "clock");
    f.present = std::isfinite(f.median);
    return f;
}

reported_case case_of(const report_reader& read, const json& c, const std::string& where) {
    reported_case r;
    std::string shape;
    r.length = 1.0;
    const json& lengths = read.at(c, where, "shape");
    if (!lengths.is_array() || lengths.empty()) read.refuse(where + ".shape is not a list");
    for (const json& n : lengths) {
        const long long length = read.whole_at(n, where + ".shape");
        shape += (shape.empty() ? "" : "x") + std::to_string(length);
        r.length *= static_cast<double>(length);
    }
    const json& in_place = read.at(c, where, "in_place");
    if (!in_place.is_boolean()) read.refuse(where + ".in_place is not true or false");
    const json& seed = read.at(c, where, "seed");
    r.key = read.text_at(c, where, "type") + " " + shape + ", batch " +
            std::to_string(read.whole_at(read.at(c, where, "batch"), where + ".batch")) + ", " +
            (in_place.get<bool>() ? "in place" : "out of place") + ", " +
            read.text_at(c, where, "direction") + ", " + read.text_at(c, where, "precision") +
            ", " + (seed.is_null() ? read.text_at(c, where, "input") : "random") + " input";
    r.pass = read.text_at(c, where, "verdict") == "pass";
    // Reports written before the self yardstick have no "yardstick": they judged exactly.
    r.judged_exactly = !c.contains("yardstick") || read.text_at(c, where, "yardstick") == "exact";
    const json& comparisons = read.object_at(c, where, "comparisons");
    r.rel_l2 = read.number_at(read.object_at(comparisons, where + ".comparisons", "gpu_vs_exact"),
                              where + ".comparisons.gpu_vs_exact", "rel_l2");
    r.level = read.number_at(c, where, "expected_level");
    // A case that was not timed (a sweep's random input) has timings null.
    const json& timings = read.at(c, where, "timings");
    if (timings.is_null()) return r;
    const std::string phases_at = where + ".timings.phases";
    const json& phases =
        read.object_at(read.object_at(c, where, "timings"), where + ".timings", "phases");
    r.execution = figure(read, phases, phases_at, execution_series);
    r.device_leg = figure(read, phases, phases_at, whole_leg_series);
    r.fftw_all_cores = figure(read, phases, phases_at, fftw_series[1]);
    return r;
}

std::string text_of(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return "";
    const json& value = object[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

bool overlap(const timed_figure& a, const timed_figure& b) {
    return a.minimum <= b.maximum && b.minimum <= a.maximum;
}

double ratio(const timed_figure& after, const timed_figure& before) {
    return after.present && before.present ? after.median / before.median : std::nan("");
}

} // namespace

reported_run read_report(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw failure(exit_usage_or_input, "cannot read " + path);
    std::string text;
    std::string chunk(std::size_t{1} << 20, '\0');
    while (file && text.size() <= most_report_bytes) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) throw failure(exit_usage_or_input, "cannot read " + path);
    if (text.size() > most_report_bytes)
        throw failure(exit_usage_or_input, "cannot read " + path + ": larger than any report (" +
                                               std::to_string(most_report_bytes >> 20) +
                                               " MiB at most)");
    // Nesting deeper than any report's is refused while parsing, before it is built.
    struct too_deep {};
    json report;
    try {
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
    read.text_at(report, "", "verdict");
    const json& cases = read.at(report, "", "cases");
    if (!cases.is_array()) read.refuse("cases is not a list");
    reported_run run;
    run.path = path;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json& c = cases[i];
        const std::string where = "cases[" + std::to_string(i) + "]";
        if (!c.is_object()) read.refuse(where + " is not an object");
        // A case the library could not express has nothing to compare.
        if (read.text_at(c, where, "verdict") == "skip") continue;
        run.cases.push_back(case_of(read, c, where));
    }
    read.object_at(report, "", "provenance");
    const json& p = report["provenance"];
    // The library that computed the device's outputs: a comparison may set one against another.
    const json device = p.contains("device") ? p["device"] : json::object();
    std::string library = text_of(device, "backend");
    if (!library.empty()) library += " " + text_of(device, "library_version");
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

bool comparison::regressed() const {
    return std::any_of(both.begin(), both.end(),
                       [](const compared_case& c) { return !c.regressions.empty(); });
}

comparison compare_runs(reported_run before, reported_run after) {
    comparison c;
    std::map<std::string, const reported_case*> earlier;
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
        m.l2_change_levels = (now.rel_l2 - found->second->rel_l2) / now.level;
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
        for (const auto& [name, was, is, slower] :
             {std::tuple{"execution", m.before.execution, m.after.execution, &m.execution_slower},
              std::tuple{"whole leg", m.before.device_leg, m.after.device_leg, &m.leg_slower}})
            if (was.present && is.present && was.clock != is.clock)
                m.refused.push_back(std::string(name) + " not compared: timed on " + was.clock +
                                    " in OLD, on " + is.clock + " in NEW");
            else if (was.present && is.present && is.median > slower_ratio * was.median &&
                     !overlap(was, is)) {
                m.regressions.push_back(std::string(name) + " more than 10 % slower");
                *slower = true;
            }
        c.both.push_back(std::move(m));
    }
    for (const reported_case& r : before.cases)
        if (!matched.contains(r.key)) c.only_before.push_back(r.key);
    c.before = std::move(before);
    c.after = std::move(after);
    return c;
}

std::string comparison_text(const comparison& c) {
    std::string out = "kelvane-verify --compare: OLD " + c.before.path + ", NEW " + c.after.path +
                      "\n\nprovenance       OLD | NEW\n";
    for (std::size_t i = 0; i < c.before.provenance.size(); ++i)
        append_formatted(out, "  %-8s  %s\n  %-8s  %s\n", c.before.provenance[i].first.c_str(),
                         c.before.provenance[i].second.c_str(), "",
                         c.after.provenance[i].second.c_str());
    out += "\ncase                                                verdict     L2 change  exec "
           "NEW/OLD  leg NEW/OLD  FFTW NEW/OLD  exec OLD range s        exec NEW range s\n";
    for (const compared_case& m : c.both) {
        append_formatted(
            out, "  %-50s %s->%s  %+9.3f   %10.3f  %11.3f  %12.3f  %.3e-%.3e  %.3e-%.3e\n",
            m.after.key.c_str(), m.before.pass ? "PASS" : "FAIL", m.after.pass ? "PASS" : "FAIL",
            m.l2_change_levels, ratio(m.after.execution, m.before.execution),
            ratio(m.after.device_leg, m.before.device_leg),
            ratio(m.after.fftw_all_cores, m.before.fftw_all_cores), m.before.execution.minimum,
            m.before.execution.maximum, m.after.execution.minimum, m.after.execution.maximum);
        for (const std::string& why : m.regressions)
            append_formatted(out, "      REGRESSION: %s\n", why.c_str());
        for (const std::string& why : m.refused)
            append_formatted(out, "      %s\n", why.c_str());
    }
    out +=
        "  L2 change: NEW's relative L2 error less OLD's, in NEW's levels. FFTW NEW/OLD tells a\n"
        "  change of machine from a change of device.\n";
    for (const std::string& key : c.only_before)
        append_formatted(out, "only in OLD: %s\n", key.c_str());
    for (const std::string& key : c.only_after)
        append_formatted(out, "only in NEW: %s\n", key.c_str());
    const auto regressed = static_cast<std::size_t>(
        std::count_if(c.both.begin(), c.both.end(),
                      [](const compared_case& m) { return !m.regressions.empty(); }));
    append_formatted(out, "\n%s: %zu of %zu matched cases regressed\n",
                     regressed > 0 ? "REGRESSION" : "no regression", regressed, c.both.size());
    return out;
}

std::string comparison_svg(const comparison& c) {
    plot_panel times{"Time, NEW over OLD (medians)", "NEW / OLD", {}};
    plot_panel errors{"Relative L2 error, NEW over OLD", "NEW / OLD", {}};
    plot_curve execution{"device execution", series_colours::device, {}};
    plot_curve leg{"device, whole leg", series_colours::device_leg, {}};
    plot_curve fftw{"FFTW, every core (the machine)", series_colours::fftw_all, {}};
    plot_curve limit{"a regression above, where the ranges are apart",
                     case_plot_layout::tolerance_colour,
                     {},
                     true};
    plot_curve l2{"device", series_colours::device, {}};
    // A ring goes on the figure that regressed, not on every figure of its case.
    for (const compared_case& m : c.both) {
        execution.points.push_back({m.after.length, ratio(m.after.execution, m.before.execution),
                                    mark_shape::circle, false, m.execution_slower});
        leg.points.push_back({m.after.length, ratio(m.after.device_leg, m.before.device_leg),
                              mark_shape::square, false, m.leg_slower});
        fftw.points.push_back({m.after.length,
                               ratio(m.after.fftw_all_cores, m.before.fftw_all_cores),
                               mark_shape::triangle, false, false});
        limit.points.push_back({m.after.length, slower_ratio});
        l2.points.push_back({m.after.length, m.after.rel_l2 / m.before.rel_l2, mark_shape::circle,
                             false, m.accuracy_worse});
    }
    times.curves = {limit, fftw, leg, execution};
    errors.curves = {l2};
    return render_case_plot(
        "kelvane-verify --compare: NEW " + c.after.path + " over OLD " + c.before.path,
        {"x: the transform's length N; one mark a case matched in both runs; "
         "a red ring: a regression.",
         "OLD: " + c.before.provenance[0].second + "; NEW: " + c.after.provenance[0].second},
        {times, errors});
}

std::string comparison_html(const comparison& c) {
    html_report page;
    page.title = "kelvane-verify --compare: OLD " + c.before.path + ", NEW " + c.after.path;
    page.good = !c.regressed();
    page.verdict = c.regressed() ? "REGRESSION" : "no regression";
    page.provenance.header = {"", "OLD", "NEW"};
    for (std::size_t i = 0; i < c.before.provenance.size(); ++i)
        page.provenance.rows.push_back({c.before.provenance[i].first, c.before.provenance[i].second,
                                        c.after.provenance[i].second});
    page.cases.header = {"case",         "OLD",         "NEW",          "L2 change (levels)",
                         "exec NEW/OLD", "leg NEW/OLD", "FFTW NEW/OLD", "regression"};
    page.cases.row_class = "case";
    for (const compared_case& m : c.both) {
        std::string why;
        for (const std::string& reason : m.regressions)
            why += (why.empty() ? "" : "; ") + reason;
        page.cases.rows.push_back(
            {m.after.key, m.before.pass ? "PASS" : "FAIL", m.after.pass ? "PASS" : "FAIL",
             three_digits(m.l2_change_levels),
             three_digits(ratio(m.after.execution, m.before.execution)),
             three_digits(ratio(m.after.device_leg, m.before.device_leg)),
             three_digits(ratio(m.after.fftw_all_cores, m.before.fftw_all_cores)), why});
        page.cases.flagged.push_back(!m.regressions.empty());
    }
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

} // namespace kelvane::verify
