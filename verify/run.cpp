#include "run.hpp"

#include "case_check.hpp"
#include "compare.hpp"
#include "cufft_device.hpp"
#include "device_choice.hpp"
#include "failure.hpp"
#include "fftw_wisdom.hpp"
#include "memory_need.hpp"
#include "options.hpp"
#include "output_files.hpp"
#include "printing_floor.hpp"
#include "reports.hpp"
#include "run_plan.hpp"
#include "signal.hpp"
#include "table_device.hpp"
#include "table_reader.hpp"
#include "timings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace kelvane::verify {
namespace {

// What a run of several cases says on standard error as it goes. Where a person watches it,
// once the run has lasted a second: one progress line, the pass and the case, the time so far,
// an estimate of what remains and the passes and failures so far; it ends in a carriage return,
// so that any line after it, a device library's own included, starts over it, and this program
// clears it before its own. Elsewhere, unless quiet: a line a case checked and a line a later
// timing pass, so that a log shows the run as it goes.
class progress {
  public:
    progress(std::size_t count, int passes, bool lines)
        : count_(count), passes_(passes), lines_(lines) {}
    ~progress() { clear(); }

    // Before case `index` of pass `pass`, the first (the checks) or a later timing pass.
    void starting(int pass, std::size_t index, const transform_case& c) {
        const double elapsed = seconds_since(start_);
        if (pass > 1 && index == 0) {
            if (pass == 2) later_start_ = std::chrono::steady_clock::now();
            if (count_ >= 2 && !terminal_ && lines_)
                std::fprintf(stderr,
                             "kelvane-verify: timing pass %d of %d over the cases; %.0f s\n", pass,
                             passes_, elapsed);
        }
        if (count_ < 2 || !terminal_ || elapsed < 1.0) return;
        std::string left;
        if (const std::optional<double> remaining = remaining_seconds(pass, index))
            left = ", about " + std::to_string(static_cast<long>(*remaining + 0.5)) + " s left";
        std::string where = "case " + std::to_string(index + 1) + " of " + std::to_string(count_);
        if (pass > 1)
            where = "timing pass " + std::to_string(pass) + " of " + std::to_string(passes_) +
                    ", " + where;
        std::fprintf(stderr,
                     "\r\033[Kkelvane-verify: %s, %s %s; %.0f s%s; %zu passed, %zu failed\r",
                     where.c_str(), std::string(type_name(c.type)).c_str(),
                     shape_text(c.lengths).c_str(), elapsed, left.c_str(), passes_seen_, fails_);
        shown = true;
    }
    // After a case's checks, its first pass.
    void finished(std::size_t index, const case_result& r, bool emulated) {
        if (r.pass)
            ++passes_seen_;
        else if (!r.skipped)
            ++fails_;
        if (r.sampled_in_passes())
            later_seconds_ += (passes_ - 1) * later_pass_seconds(r, emulated);
        if (count_ < 2 || terminal_ || !lines_) return;
        std::fprintf(stderr, "kelvane-verify: %s\n", case_line(index, count_, r, emulated).c_str());
    }
    static void clear() {
        if (shown) std::fputs("\r\033[K", stderr);
        shown = false;
    }

  private:
    static inline bool shown = false;
    std::size_t count_;
    int passes_;
    bool lines_;
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    std::size_t passes_seen_ = 0;
    std::size_t fails_ = 0;
    // What the later passes will take, by the cases checked so far.
    double later_seconds_ = 0.0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point later_start_;

    static double seconds_since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    // A later pass over a case makes a plan and times the execution as the first did.
    static double later_pass_seconds(const case_result& r, bool emulated) {
        const double plan =
            median_of(r, phase_names[static_cast<std::size_t>(phase::plan_creation)], emulated);
        const double execution = median_of(r, execution_series, emulated);
        const double sampled =
            static_cast<double>(r.execution.seconds.size() * r.execution.executions) /
            static_cast<double>(r.passes);
        return (std::isnan(plan) ? 0.0 : plan) + (r.warmups + sampled) * execution;
    }
    // Each case costs its checks and its share of the later passes, as the cases so far did;
    // in a later pass, as that pass's cases so far did.
    std::optional<double> remaining_seconds(int pass, std::size_t index) const {
        const auto cases = static_cast<double>(count_);
        if (pass == 1) {
            if (index == 0) return std::nullopt;
            return (seconds_since(start_) + later_seconds_) / static_cast<double>(index) *
                   (cases - static_cast<double>(index));
        }
        const double done = static_cast<double>(pass - 2) * cases + static_cast<double>(index);
        const double total = static_cast<double>(passes_ - 1) * cases;
        if (done == 0.0) return later_seconds_;
        return seconds_since(later_start_) / done * (total - done);
    }
};

// --jsonl: a line a finished case, written through at once, so that an interrupted run keeps
// every case it finished. Opened before any case runs.
class case_lines {
  public:
    explicit case_lines(const std::optional<std::string>& path) {
        if (!path) return;
        file_ = std::fopen(path->c_str(), "w");
        if (file_ == nullptr)
            throw failure(exit_usage_or_input,
                          "cannot write --jsonl " + *path + ": " + std::strerror(errno));
        path_ = *path;
    }
    ~case_lines() {
        if (file_ != nullptr) std::fclose(file_);
    }
    case_lines(const case_lines&) = delete;
    case_lines& operator=(const case_lines&) = delete;
    void add(const case_result& r, bool emulated) {
        if (file_ == nullptr) return;
        const std::string line = case_json_line(r, emulated);
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
            std::fflush(file_) != 0)
            throw failure(exit_usage_or_input,
                          "cannot write --jsonl " + path_ + ": " + std::strerror(errno));
    }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

// `text` on one line: a line feed as \n, every other control character as \xNN.
std::string one_line(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            line += "\\n";
        else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else
            line += c;
    }
    return line;
}

// A line that does not stop the run, said where the progress line was.
void note(const std::string& message) {
    progress::clear();
    std::fprintf(stderr, "kelvane-verify: note: %s\n", one_line(message).c_str());
}

[[noreturn]] void stop(int status, const std::string& message) {
    progress::clear();
    std::fprintf(stderr, "kelvane-verify: %s\n", one_line(message).c_str());
    std::exit(status);
}

// What a case is judged against: the yardstick chosen, or the exact transform where its check
// fits in the memory this process may still take, else the device itself. kelvane's own
// transform (the default run, a sweep, a printed table) is judged exactly, as its report is of
// the exact comparison. A case whose need under its yardstick exceeds what the process may have
// ends the run at once, before any of it is allocated. Returns the yardstick and that need.
std::pair<yardstick, std::size_t> yardstick_that_fits(std::size_t index, const planned_case& p,
                                                      const device& dev, const options& chosen) {
    const std::optional<std::size_t> available = host_bytes_available();
    const std::size_t device_bytes = dev.host_bytes(p.transform);
    auto needed = [&](yardstick judged_by) {
        return host_bytes_needed(p.transform, device_bytes, p.keep_outputs, judged_by);
    };
    yardstick judged_by = chosen.judged_by.value_or(yardstick::exact);
    if (!chosen.judged_by && !checks_kernel(chosen.mode) && available &&
        needed(yardstick::exact) > *available)
        judged_by = yardstick::self;
    const std::size_t bytes = needed(judged_by);
    if (available && bytes > *available)
        throw failure(exit_out_of_resources,
                      "case " + std::to_string(index + 1) + " (" +
                          std::string(type_name(p.transform.type)) + " " +
                          shape_text(p.transform.lengths) + "): needs about " + gigabytes(bytes) +
                          (judged_by == yardstick::self ? " judged by the device itself" : "") +
                          "; " + gigabytes(*available) + " available");
    return {judged_by, bytes};
}

// Every case of the run through the one pipeline, on the device the mode asks for.
run_result check_run(const options& chosen) {
    run_result run;
    run.mode = chosen.mode;
    run.suite = chosen.suite;
    run.planning = chosen.planning;
    run.wisdom_path = chosen.wisdom_path;
    run.origin = host_provenance(chosen.command_line);
    // Before any other FFTW call, and before a device is opened for a run that cannot go on.
    std::optional<kept_wisdom> wisdom;
    if (chosen.wisdom_path) wisdom.emplace(*chosen.wisdom_path);
    const std::vector<planned_case> planned = plan_run(chosen);
    std::unique_ptr<device> dev;
    comparison_table table;
    if (run.mode == run_mode::table) {
        table = read_table(*chosen.table_path, driver::sample_count);
        dev = open_table_device(table, *chosen.table_path);
        const case_errors floor = printing_floor(planned.front().transform);
        run.table = table_facts{*chosen.table_path, table.four1_seconds, table.device_seconds,
                                floor.rel_l2, floor.rel_linf};
    } else if (checks_kernel(run.mode)) {
        dev = open_bridge_device(chosen.device_index);
    } else {
        dev = open_device(chosen.library, chosen.device_index);
    }
    run.strict = chosen.strict;
    run.origin.device = dev->description();

    const bool emulated = run.emulated();
    // Passes spread each case's samples among the others': a run that times one case has none.
    const auto timed_cases = dev->timed()
                                 ? std::count_if(planned.begin(), planned.end(),
                                                 [](const planned_case& p) { return p.timed; })
                                 : 0;
    const int passes = chosen.rounds == 0 && timed_cases > 1 ? timing_passes : 1;
    progress shown(planned.size(), passes,
                   !chosen.quiet && (run.mode == run_mode::sizes || run.mode == run_mode::cases ||
                                     run.mode == run_mode::suite));
    case_lines lines(chosen.jsonl_path);
    bool first_plan_shown = false;
    std::string device_options;
    if (chosen.library != backend::cufft)
        device_options +=
            " --backend " + std::string(backend_names[static_cast<std::size_t>(chosen.library)]);
    if (chosen.device_index != 0)
        device_options += " --device " + std::to_string(chosen.device_index);
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const planned_case& p = planned[i];
        shown.starting(1, i, p.transform);
        const auto [judged_by, bytes_needed] = yardstick_that_fits(i, p, *dev, chosen);
        const sampling fixed = fixed_sampling(static_cast<std::size_t>(chosen.rounds));
        case_settings s{chosen.warmups,
                        chosen.rounds > 0 ? fixed : adaptive_sampling,
                        chosen.rounds > 0 ? fixed
                        : passes > 1      ? pass_sampling
                                          : adaptive_sampling,
                        chosen.planning,
                        chosen.tolerance_l2,
                        chosen.tolerance_linf,
                        chosen.tolerance_bin,
                        p.timed,
                        p.keep_outputs,
                        chosen.strict_layout,
                        judged_by};
        case_result r = check_case(p.transform, s, *dev, table.four1_mirrored);
        r.device_options = device_options;
        r.host_bytes_needed = bytes_needed;
        r.peak_bytes_per_second = dev->description().peak_bytes_per_second;
        if (i == 0 && r.timed) r.context_seconds = dev->context_seconds();
        if (!first_plan_shown && r.timed && dev->first_plan_seconds()) {
            r.first_plan_seconds = dev->first_plan_seconds();
            first_plan_shown = true;
        }
        if (wisdom)
            if (const std::optional<std::string> unkept = wisdom->keep()) note(*unkept);
        shown.finished(i, r, emulated);
        lines.add(r, emulated);
        run.cases.push_back(std::move(r));
    }
    if (std::ranges::any_of(run.cases, &case_result::sampled_in_passes))
        for (int pass = 2; pass <= passes; ++pass)
            for (std::size_t i = 0; i < planned.size(); ++i) {
                shown.starting(pass, i, planned[i].transform);
                if (run.cases[i].sampled_in_passes()) time_execution_again(*dev, run.cases[i]);
            }
    progress::clear();
    return run;
}

// Writes every output, then the summary to standard output, then puts the outputs in place: an
// output that cannot be written leaves no verdict on standard output, and a run that cannot
// write its standard output leaves the outputs as they were.
void publish(const std::string& summary, const std::vector<std::string>& contents) {
    write_outputs(contents);
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw failure(exit_usage_or_input,
                      std::string("cannot write standard output: ") + std::strerror(errno));
    publish_outputs(contents);
}

// Two runs' reports, compared; no device is needed.
int compare_reports(const options& chosen) {
    const comparison compared =
        compare_runs(read_report(chosen.compare_paths[0]), read_report(chosen.compare_paths[1]),
                     chosen.threshold);
    std::vector<std::string> contents;
    if (chosen.json_path) contents.push_back(comparison_json(compared));
    if (chosen.svg_path) contents.push_back(comparison_svg(compared));
    if (chosen.html_path) contents.push_back(comparison_html(compared));
    publish(comparison_text(compared), contents);
    return compared.regressed() ? exit_fail : exit_pass;
}

int verify(const options& chosen) {
    // Every output is claimed before any work, in the order the contents come.
    std::vector<std::string> targets;
    for (const auto* path :
         {&chosen.json_path, &chosen.csv_path, &chosen.svg_path, &chosen.html_path})
        if (*path) targets.push_back(**path);
    std::vector<std::string> inputs = chosen.compare_paths;
    if (chosen.table_path) inputs.push_back(*chosen.table_path);
    if (chosen.wisdom_path) inputs.push_back(*chosen.wisdom_path);
    for (const transform_case& c : chosen.cases)
        if (c.input == input_source::file) inputs.push_back(c.input_file);
    claim_outputs(targets, inputs);

    if (chosen.mode == run_mode::compare) return compare_reports(chosen);
    // The numeric environment of the comparison run, before any arithmetic.
    driver::enter_flush_to_zero_mode();
    const run_result run = check_run(chosen);
    std::vector<std::string> contents;
    if (chosen.json_path) contents.push_back(json_text(run));
    if (chosen.csv_path) contents.push_back(csv_text(run));
    const std::string picture = chosen.svg_path || chosen.html_path ? run_svg(run) : "";
    if (chosen.svg_path) contents.push_back(picture);
    const std::string summary = summary_text(run);
    if (chosen.html_path) contents.push_back(run_html(run, {picture}, summary));
    publish(summary, contents);
    return run.pass() ? exit_pass : exit_fail;
}

// A standard stream that is closed gets a descriptor that cannot be written, so that no file
// this program opens takes its number and receives what the stream's writes carry, and a
// write to it fails as it should.
void hold_closed_standard_streams() {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            const int placeholder = open("/dev/null", O_RDONLY);
            if (placeholder >= 0 && placeholder != stream) {
                dup2(placeholder, stream);
                close(placeholder);
            }
        }
}

} // namespace

int run_verify(int argc, const char* const* argv) {
    hold_closed_standard_streams();
    // A case makes and drops arrays of every output's size, one after another: kept by the
    // allocator, their pages are touched once a run rather than cleared by the system anew for
    // each array.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    try {
        const command_line parsed = parse_options(
            {argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)}, version_line());
        if (const auto* text = std::get_if<text_request>(&parsed)) {
            std::fputs(text->text.c_str(), stdout);
            return std::fflush(stdout) == 0 ? exit_pass : exit_usage_or_input;
        }
        options chosen = std::get<options>(parsed);
        if (chosen.list_devices) {
            std::fputs(device_list().c_str(), stdout);
            return std::fflush(stdout) == 0 ? exit_pass : exit_usage_or_input;
        }
        chosen.command_line = shell_line({argv, static_cast<std::size_t>(argc > 0 ? argc : 0)});
        return verify(chosen);
    } catch (const failure& failed) {
        stop(failed.status(), failed.what());
    } catch (const std::bad_alloc&) {
        stop(exit_out_of_resources, "out of memory");
    } catch (const std::system_error& error) {
        stop(exit_out_of_resources, std::string("the system refused a resource: ") + error.what());
    } catch (const std::exception& error) {
        stop(exit_out_of_resources, std::string("stopped: ") + error.what());
    }
}

} // namespace kelvane::verify
