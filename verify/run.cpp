#include "run.hpp"

#include "case_check.hpp"
#include "compare.hpp"
#include "cufft_device.hpp"
#include "failure.hpp"
#include "fields.hpp"
#include "options.hpp"
#include "output_files.hpp"
#include "reports.hpp"
#include "signal.hpp"
#include "table_device.hpp"
#include "table_reader.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <unistd.h>

namespace kelvane::verify {
namespace {

// Progress on standard error, only where a person watches it and only for a run that has lasted
// a second. The line ends in a carriage return, so that any line after it, a device library's
// own included, starts over it; this program clears it before its own.
class progress {
  public:
    void show(std::size_t index, std::size_t count, const transform_case& c) {
        const bool long_run = std::chrono::steady_clock::now() - start_ > std::chrono::seconds(1);
        if (count < 2 || !long_run || isatty(STDERR_FILENO) == 0) return;
        std::fprintf(stderr, "\r\033[Kkelvane-verify: case %zu of %zu, %s %s\r", index + 1, count,
                     std::string(type_name(c.type)).c_str(), shape_text(c.lengths).c_str());
        shown = true;
    }
    static void clear() {
        if (shown) std::fputs("\r\033[K", stderr);
        shown = false;
    }
    ~progress() { clear(); }

  private:
    static inline bool shown = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

[[noreturn]] void stop(int status, const std::string& message) {
    progress::clear();
    std::fprintf(stderr, "kelvane-verify: %s\n", message.c_str());
    std::exit(status);
}

// kelvane's transform at each size: its signal, then the seeded random input, whose spectrum
// is white, so that one wrong bin anywhere stands out. The random input's is not timed: it is
// the same transform.
std::vector<transform_case> kernel_cases(int smallest_log2, int largest_log2, std::uint64_t seed) {
    std::vector<transform_case> cases;
    for (int log2 = smallest_log2; log2 <= largest_log2; ++log2) {
        transform_case c;
        c.lengths = {std::size_t{1} << log2};
        c.input = input_source::signal;
        cases.push_back(c);
        c.input = input_source::random;
        c.seed = seed;
        cases.push_back(c);
    }
    return cases;
}

// The errors that rounding the exact spectrum to single precision and to the table's printed
// digits alone would give.
void measure_printing_floor(const transform_case& c, table_facts& facts) {
    const case_geometry g = geometry_of(c);
    const std::vector<exact_complex> exact = exact_output(c, gather(g, g.in, make_input(c, g)));
    std::vector<exact_complex> printed(exact.size());
    char field[report::real_field_width];
    auto as_printed = [&field](long double value) {
        report::put_real_field(field, static_cast<float>(value));
        const char* begin = field;
        while (*begin == ' ')
            ++begin;
        float parsed = 0.0f;
        std::from_chars(begin, field + sizeof field, parsed);
        return parsed;
    };
    for (std::size_t k = 0; k < exact.size(); ++k)
        printed[k] = {as_printed(exact[k].real()), as_printed(exact[k].imag())};
    const case_errors floor = errors_of(printed, exact, exact, exact.size(), case_level(c));
    facts.floor_rel_l2 = floor.rel_l2;
    facts.floor_rel_linf = floor.rel_linf;
}

comparison_table read_table(const std::string& path) {
    std::string error;
    const std::string text = read_table_text(path, driver::sample_count, error);
    if (!error.empty()) throw failure(exit_usage_or_input, "cannot read " + path + ": " + error);
    auto parsed = parse_table(text, driver::sample_count);
    if (const auto* bad = std::get_if<table_error>(&parsed))
        throw failure(exit_usage_or_input,
                      path + ":" + std::to_string(bad->line) + ": " + bad->what);
    return std::get<comparison_table>(std::move(parsed));
}

// Every case of the run through the one pipeline, on the device the mode asks for.
run_result check_run(const options& chosen) {
    run_result run;
    run.mode = chosen.mode;
    run.suite = chosen.suite;
    run.planning = chosen.planning;
    run.origin = host_provenance(chosen.command_line);
    case_settings settings{chosen.warmups,      chosen.rounds,         chosen.planning,
                           chosen.tolerance_l2, chosen.tolerance_linf, chosen.tolerance_bin};
    const bool pictured = chosen.svg_path || chosen.html_path;
    std::vector<transform_case> cases = chosen.cases;
    std::unique_ptr<device> dev;
    comparison_table table;
    if (run.mode == run_mode::table) {
        table = read_table(*chosen.table_path);
        dev = open_table_device(table, *chosen.table_path);
        cases = kernel_cases(20, 20, 0);
        cases.pop_back();
        run.table = table_facts{*chosen.table_path, table.four1_seconds, table.gpu_seconds};
        measure_printing_floor(cases.front(), *run.table);
    } else if (checks_kernel(run.mode)) {
        dev = open_bridge_device();
        cases = kernel_cases(chosen.smallest_log2, chosen.largest_log2, chosen.seed);
    } else {
        dev = open_cufft_device();
    }
    run.origin.device = dev->description();

    progress shown;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const transform_case& c = cases[i];
        shown.show(i, cases.size(), c);
        case_settings s = settings;
        s.timed = c.input != input_source::random || !checks_kernel(run.mode);
        s.keep_outputs =
            pictured && (checks_kernel(run.mode) ? cases.size() <= 2 && i == 0 : cases.size() == 1);
        case_result r = check_case(c, s, *dev,
                                   run.mode == run_mode::table ? four1_values(table.four1_mirrored)
                                                               : four1_values());
        if (i == 0 && r.timed) r.context_seconds = dev->context_seconds();
        run.cases.push_back(std::move(r));
    }
    progress::clear();
    return run;
}

// Writes the summary to standard output, then commits the outputs: a run that cannot write its
// standard output leaves them as they were.
void publish(const std::string& summary, const std::vector<std::string>& contents) {
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw failure(exit_usage_or_input,
                      std::string("cannot write standard output: ") + std::strerror(errno));
    commit_outputs(contents);
}

// Two runs' reports, compared; no device is needed.
int compare_reports(const options& chosen) {
    const comparison compared =
        compare_runs(read_report(chosen.compare_paths[0]), read_report(chosen.compare_paths[1]));
    std::vector<std::string> contents;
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
    try {
        const command_line parsed = parse_options(
            {argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)}, version_line());
        if (const auto* error = std::get_if<usage_error>(&parsed))
            stop(exit_usage_or_input, error->message + " (--help shows the usage)");
        if (const auto* text = std::get_if<text_request>(&parsed)) {
            std::fputs(text->text.c_str(), stdout);
            return std::fflush(stdout) == 0 ? exit_pass : exit_usage_or_input;
        }
        options chosen = std::get<options>(parsed);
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
