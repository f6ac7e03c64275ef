/*
 * Turns kelvane-verify's arguments into either a text to print (help or version) or a filled-in
 * options value, and throws usage_error for anything it cannot accept. make_parser binds CLI11
 * options to three places: the options value itself, the raw --sizes text, and the raw case
 * options. After parsing, mode_of picks the mode from which options were counted, and
 * refuse_option_outside_mode rejects any option that does not fit that mode. Named choices are
 * then mapped to enums by their position in the name arrays, --sizes and the FFTW wisdom are
 * settled, and the cases are built from the suite or from the case options.
 */
#include "options.hpp"

#include "accuracy.hpp"
#include "fftw_wisdom.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace kelvane::verify {
namespace {

// True only when the whole of `text` is one number of type T. For example, "12x" stops at 'x' and
// fails, and an empty text fails even if from_chars reports no error. from_chars takes no leading
// '+' or whitespace.
template <class T>
bool parse_whole(std::string_view text, T& value) {
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && stop == text.data() + text.size();
}

// "usage: kelvane-verify [OPTIONS]", in the lower case of the other lines.
class usage_formatter : public CLI::Formatter {
  public:
    // Only a usage line that starts with "Usage:" is touched, and only its first letter, so the
    // rest of CLI11's text stays as it was.
    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        if (usage.starts_with("Usage:")) usage[0] = 'u';
        return usage;
    }
};

// CLI11 treats an empty returned string as acceptance. This check rejects zero, negatives and
// non-numbers, and isfinite also rejects "inf", which from_chars would otherwise accept. "1e-3"
// passes.
const CLI::Validator positive_finite(
    [](const std::string& text) -> std::string {
        double value = 0.0;
        if (parse_whole(std::string_view(text), value) && value > 0.0 && std::isfinite(value))
            return {};
        return "needs a positive number, not \"" + text + "\"";
    },
    "");

// The range is inclusive at both ends, and "nan" fails both comparisons. The value stays in
// percent here; --threshold divides it by 100 later.
const CLI::Validator percentage(
    [](const std::string& text) -> std::string {
        double value = 0.0;
        if (parse_whole(std::string_view(text), value) && value >= 0.0 && value <= 1000.0)
            return {};
        return "needs a percentage from 0 to 1000, not \"" + text + "\"";
    },
    "");

// Whole numbers are written in decimal, unsigned, and fit the option's type: CLI11 alone would
// take 0x10 and -1 as well, and 010 as eight. Leading zeros go before CLI11 converts.
template <class Whole>
CLI::Validator decimal_whole() {
    // This is a transform rather than a check, so it may rewrite the text in place. "007" becomes
    // "7" before CLI11 converts it, which stops a leading zero from being read as octal. "-1" and
    // "0x10" fail the digit test, a value too large for Whole fails from_chars, and an empty text
    // fails parse_whole.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            Whole value = 0;
            if (text.find_first_not_of("0123456789") == std::string::npos &&
                parse_whole(std::string_view(text), value)) {
                text = std::to_string(value);
                return {};
            }
            return "needs a whole decimal number from 0 to " +
                   std::to_string(std::numeric_limits<Whole>::max()) + ", not \"" + text + "\"";
        },
        "");
}

// With the sweep limits declared beside the options, this reads "1 <= A <= B <= 26"; both the help
// text and the --sizes error message use it.
const std::string sizes_range =
    std::to_string(smallest_sweep_log2) + " <= A <= B <= " + std::to_string(largest_sweep_log2);

// The options that describe transform cases, as given.
struct case_options {
    // Checked against fft_type_names only when --type was counted; otherwise the case keeps its
    // own default type.
    std::string type;
    std::string shapes;
    std::size_t batch = 1;
    bool in_place = false;
    bool inverse = false;
    // The layout options stay empty unless given, so "not given" can be told apart from any
    // number, zero included.
    std::optional<std::size_t> stride;
    std::optional<std::size_t> distance;
    std::optional<std::size_t> output_stride;
    std::optional<std::size_t> output_distance;
    std::string embed;
    std::string output_embed;
    std::string input;
    std::string suite;
    std::string planning;
    // Three states: absent (use the default path), "none" (keep no wisdom), or a file name;
    // parse_options rejects an empty one.
    std::optional<std::string> wisdom;
    std::string yardstick;
    std::string backend;
};

// Counting any of these names moves the run into the cases mode. Each entry must be spelled
// exactly as it is registered in make_parser.
const char* const case_option_names[] = {"--type",    "--shape",  "--batch",  "--in-place",
                                         "--inverse", "--stride", "--dist",   "--ostride",
                                         "--odist",   "--embed",  "--oembed", "--input"};

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& names) {
    std::string text;
    for (const std::string_view name : names)
        text += (text.empty() ? "" : "|") + std::string(name);
    return text;
}

// Where `text` stands among `names`, or nothing.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                    const std::string& text) {
    // Callers cast the returned index straight to an enum, so each name array must list its names
    // in the enum's order.
    const auto found = std::find(names.begin(), names.end(), text);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

// "--type takes c2c|r2c|..., not "c2d"".
template <std::size_t N>
usage_error not_among(const char* option, const std::array<std::string_view, N>& names,
                      const std::string& text) {
    // Builds the message but does not throw it; callers write `throw not_among(...)`.
    return usage_error(std::string(option) + " takes " + joined(names) + ", not \"" + text + "\"");
}

// Builds the parser over `chosen`; `sizes` receives --sizes as given, `cases` the case options.
std::unique_ptr<CLI::App> make_parser(options& chosen, std::string& sizes, case_options& cases) {
    // Every option writes into `chosen`, `sizes` or `cases` by reference, so all three must
    // outlive the parse. `--threshold` alone stores through a callback.
    auto app = std::make_unique<CLI::App>("", "kelvane-verify");
    app->footer(
        "Makes kelvane's signal and a seeded random input, transforms both with four1, on the\n"
        "device, with FFTW and exactly, and reports the errors, a verdict and the device leg's\n"
        "phases. With --type, --shape and the options after them, or with --suite, it checks\n"
        "those transforms instead, each against the exact one, with a round trip where it has\n"
        "one, its input read back and FFTW timed beside it.\n"
        "Exit status: 0 pass, 1 fail, 2 usage, input or output error, 3 no usable device,\n"
        "4 out of memory or another resource, 255 a device call failed (its line names\n"
        "the call).\n");
    app->formatter(std::make_shared<usage_formatter>());
    app->get_formatter()->column_width(26);
    // Giving a value option twice raises ArgumentMismatch; parse_options then names the repeated
    // option and how many times it was given.
    app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    // The version text is left empty here because parse_options prints its own `version` argument
    // when CallForVersion is raised.
    app->set_version_flag("--version", std::string{});

    app->add_option("--table", chosen.table_path,
                    "check a table that kelvane wrote (- for standard input) "
                    "instead of running")
        ->type_name("FILE");
    app->add_option("--json", chosen.json_path, "the figures for scripts")->type_name("FILE");
    app->add_option("--svg", chosen.svg_path,
                    "a picture of the run: spectra and errors, or its cases")
        ->type_name("FILE");
    app->add_option("--csv", chosen.csv_path, "the timings, a row per size or case and phase")
        ->type_name("FILE");
    app->add_option("--html", chosen.html_path,
                    "one self-contained page: verdict, provenance, cases and pictures")
        ->type_name("FILE");
    app->add_option("--jsonl", chosen.jsonl_path,
                    "one JSON line a case, appended as each case finishes (an interrupted run "
                    "keeps them)")
        ->type_name("FILE");
    app->add_flag("--quiet", chosen.quiet,
                  "no line a finished case on standard error where it is not a terminal");
    // expected(2) makes CLI11 take exactly two paths, OLD then NEW.
    app->add_option("--compare", chosen.compare_paths,
                    "compare two runs' --json reports instead of running; exit 1 where a case "
                    "regressed")
        ->type_name("OLD NEW")
        ->expected(2);
    // The percentage is stored as a fraction, so "--threshold 15" sets 0.15; the default 0.10
    // comes from the options value.
    app->add_option_function<double>(
           "--threshold", [&chosen](double percent) { chosen.threshold = percent / 100.0; },
           "with --compare, how much longer a time must take, in percent, for a significant "
           "change to regress (default 10)")
        ->type_name("PCT")
        ->check(percentage);
    app->add_option("--tol-l2", chosen.tolerance_l2,
                    "the device's largest accepted relative L2 error (default 8 eps "
                    "sqrt(log2 N), eps = 2^-24)")
        ->type_name("X")
        ->check(positive_finite);
    app->add_option("--tol-linf", chosen.tolerance_linf,
                    "the device's largest accepted relative L-infinity error on the signal "
                    "(default 4 eps sqrt(log2 N))")
        ->type_name("X")
        ->check(positive_finite);
    const std::string rounds_range = " to " + std::to_string(most_rounds);
    app->add_option("--tol-bin", chosen.tolerance_bin,
                    "the device's largest accepted bin error on the random input, in units of "
                    "eps sqrt(log2 N) rms|X| (default " +
                        std::to_string(static_cast<int>(default_bin_multiple)) + ")")
        ->type_name("X")
        ->check(positive_finite);
    // transform runs before check, so Range sees the normalised decimal text. capture_default_str
    // shows the initial warm-up count of 1 in the help.
    app->add_option("--warmups", chosen.warmups, "untimed rounds first, 0" + rounds_range)
        ->type_name("W")
        ->capture_default_str()
        ->transform(decimal_whole<int>())
        ->check(CLI::Range(0, most_rounds).description(""));
    app->add_option("--rounds", chosen.rounds,
                    "timed samples of every series, 1" + rounds_range +
                        " (default: as many as make each median's 95 % interval narrow, within "
                        "a time budget)")
        ->type_name("R")
        ->transform(decimal_whole<int>())
        ->check(CLI::Range(1, most_rounds).description(""));
    // Kept as raw text; parse_options splits and checks "A:B" only after the mode is known.
    app->add_option("--sizes", sizes,
                    "every power of two from 2^A to 2^B samples, " + sizes_range +
                        " (default 20:20)")
        ->type_name("A:B");
    app->add_option("--seed", chosen.seed,
                    "seed of the random input, 0 to 2^64 - 1 (default " +
                        std::to_string(default_seed) + ")")
        ->type_name("S")
        ->transform(decimal_whole<std::uint64_t>());
    app->add_option("--type", cases.type,
                    "check cuFFT's " + joined(fft_type_names) + " transform (default c2c)")
        ->type_name("T");
    app->add_option("--shape", cases.shapes,
                    "lengths N[xM[xK]], outermost first; several separated by commas")
        ->type_name("SHAPES");
    app->add_option("--batch", cases.batch, "transforms a plan makes at once (default 1)")
        ->type_name("B")
        ->transform(decimal_whole<std::size_t>());
    app->add_flag("--in-place", cases.in_place, "the output overwrites the input");
    app->add_flag("--inverse", cases.inverse, "the inverse transform, for c2c and z2z");
    app->add_option("--stride", cases.stride,
                    "the advanced layout: elements between a transform's elements")
        ->type_name("S")
        ->transform(decimal_whole<std::size_t>());
    app->add_option("--dist", cases.distance, "and elements between batch members")
        ->type_name("D")
        ->transform(decimal_whole<std::size_t>());
    app->add_option("--ostride", cases.output_stride, "the output's, where it differs")
        ->type_name("S")
        ->transform(decimal_whole<std::size_t>());
    app->add_option("--odist", cases.output_distance, "the output's, where it differs")
        ->type_name("D")
        ->transform(decimal_whole<std::size_t>());
    app->add_option("--embed", cases.embed,
                    "the advanced layout's storage lengths, outermost first, no smaller than "
                    "the lengths: padded rows and planes")
        ->type_name("N[xM[xK]]");
    app->add_option("--oembed", cases.output_embed, "the output's, where it differs")
        ->type_name("N[xM[xK]]");
    app->add_option("--input", cases.input,
                    "random (the default for these cases), signal, or a file holding the "
                    "device's input buffer, raw and little-endian")
        ->type_name("SOURCE");
    app->add_flag("--strict-layout", chosen.strict_layout,
                  "a write into the gaps of a strided or padded layout fails its case (by "
                  "default a note)");
    app->add_option("--suite", cases.suite, "check the built-in cases: " + joined(suite_names))
        ->type_name("NAME");
    app->add_option("--yardstick", cases.yardstick,
                    "what the device's output is judged against: " + joined(yardstick_names) +
                        " (default auto: the exact transform where it fits in memory, else the "
                        "device itself through linearity, impulse and time-shift checks)")
        ->type_name("Y");
    app->add_option("--backend", cases.backend,
                    "the library that computes the device's transforms: " + joined(backend_names) +
                        " (default cufft: cuFFT, or its host emulation where the build has no "
                        "CUDA; vkfft and clfft through OpenCL)")
        ->type_name("LIB");
    app->add_option("--device", chosen.device_index,
                    "the device to check, numbered as --list-devices numbers it for the "
                    "backend (default 0)")
        ->type_name("N")
        ->transform(decimal_whole<int>());
    app->add_flag("--list-devices", chosen.list_devices,
                  "list the CUDA and OpenCL devices, numbered for --device, and exit");
    app->add_flag("--strict", chosen.strict,
                  "a case the library cannot express fails the run (by default it is skipped, "
                  "and the run passes when every case that ran passes)");
    app->add_option("--fftw-plan", cases.planning,
                    "FFTW's planning: " + joined(fftw_planning_names) +
                        " (default measure: a tuned FFTW, its plans kept by --fftw-wisdom so "
                        "that a shape is measured once; estimate plans at once, untuned; "
                        "patient searches longer)")
        ->type_name("P");
    app->add_option("--fftw-wisdom", cases.wisdom,
                    "where FFTW's measured plans are kept between runs, or none (default "
                    "$XDG_CACHE_HOME/kelvane/fftw-wisdom, else ~/.cache/kelvane/fftw-wisdom)")
        ->type_name("FILE|none");
    return app;
}

// The mode the options ask for: a comparison, a table, a suite, cases, a sweep, or kelvane's
// own transform at 2^20.
run_mode mode_of(const CLI::App& app) {
    // The order sets precedence: compare, then table, suite, cases, sizes, and finally kernel. For
    // example, "--suite x --type c2c" is a suite run, and refuse_option_outside_mode then rejects
    // --type.
    if (app.count("--compare") > 0) return run_mode::compare;
    if (app.count("--table") > 0) return run_mode::table;
    if (app.count("--suite") > 0) return run_mode::suite;
    // Another library than c2c_1d's checks cases, kelvane's length among them by default.
    if (app.count("--backend") > 0 ||
        std::any_of(std::begin(case_option_names), std::end(case_option_names),
                    [&app](const char* name) { return app.count(name) > 0; }))
        return run_mode::cases;
    // --sizes together with a case option lands in cases above, where cases_from turns the range
    // into one 1-D shape per power of two.
    if (app.count("--sizes") > 0) return run_mode::sizes;
    return run_mode::kernel;
}

// The modes each option serves; every option not listed serves every mode.
struct option_modes {
    // `modes` refers to an initializer list's backing array; because every table entry is a
    // namespace-scope constant, the array lasts as long as the table.
    const char* name;
    std::initializer_list<run_mode> modes;
};
using enum run_mode;
// Options missing here, such as --svg, --html and --list-devices, are never refused for a mode.
const option_modes modes_of_options[] = {
    {"--compare", {compare}},
    {"--threshold", {compare}},
    {"--table", {table}},
    {"--suite", {suite}},
    {"--json", {kernel, sizes, table, cases, suite, compare}},
    {"--csv", {kernel, sizes, cases, suite}},
    {"--jsonl", {sizes, cases, suite}},
    {"--quiet", {sizes, cases, suite}},
    {"--tol-l2", {kernel, sizes, table, cases, suite}},
    {"--tol-linf", {kernel, sizes, table, cases, suite}},
    {"--tol-bin", {kernel, sizes, cases, suite}},
    {"--warmups", {kernel, sizes, cases, suite}},
    {"--rounds", {kernel, sizes, cases, suite}},
    {"--seed", {kernel, sizes, cases, suite}},
    {"--fftw-plan", {kernel, sizes, cases, suite}},
    {"--fftw-wisdom", {kernel, sizes, cases, suite}},
    {"--strict-layout", {kernel, sizes, cases, suite}},
    {"--yardstick", {cases, suite}},
    {"--backend", {cases, suite}},
    {"--strict", {cases, suite}},
    {"--device", {kernel, sizes, cases, suite}},
    {"--sizes", {sizes, cases}},
    {"--type", {cases}},
    {"--shape", {cases}},
    {"--batch", {cases}},
    {"--in-place", {cases}},
    {"--inverse", {cases}},
    {"--stride", {cases}},
    {"--dist", {cases}},
    {"--ostride", {cases}},
    {"--odist", {cases}},
    {"--embed", {cases}},
    {"--oembed", {cases}},
    {"--input", {cases}},
};

// Refuses an option given that does not fit the mode.
void refuse_option_outside_mode(const CLI::App& app, run_mode mode) {
    // Walks the table in order and throws at the first option that was given but does not serve
    // `mode`, so only one misfit is ever reported.
    for (const option_modes& rule : modes_of_options) {
        if (app.count(rule.name) == 0 ||
            std::find(rule.modes.begin(), rule.modes.end(), mode) != rule.modes.end())
            continue;
        const std::string name = rule.name;
        // The default branch covers the kernel, sizes and cases runs, using the mode's printable
        // name.
        switch (mode) {
        case run_mode::compare:
            throw usage_error("--compare reads two reports: " + name + " needs a run");
        case run_mode::table:
            throw usage_error("--table checks printed values only: " + name + " needs a run");
        case run_mode::suite:
            if (name == "--sizes")
                throw usage_error("--suite checks its own cases: leave out --sizes");
            throw usage_error("--suite checks its own cases: " + name + " describes one of yours");
        default:
            throw usage_error(name + " does not apply to a " + std::string(mode_name(mode)) +
                              " run");
        }
    }
}

// A parser's message on one line.
std::string one_line(std::string text) {
    // CLI11's messages can span several lines; each newline becomes a space and trailing spaces
    // are dropped, so the failure prints as the one line the program expects.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The cases the case options describe, or why they describe none.
std::vector<transform_case> cases_from(const CLI::App& app, const case_options& given,
                                       const options& chosen, bool sizes_given) {
    // One template case: the shared settings are filled in once, then copied for every shape with
    // only the lengths replaced.
    transform_case c;
    if (app.count("--type") > 0) {
        const std::optional<std::size_t> type = index_of(fft_type_names, given.type);
        if (!type) throw not_among("--type", fft_type_names, given.type);
        c.type = static_cast<fft_type>(*type);
    }
    c.batch = given.batch;
    c.in_place = given.in_place;
    c.inverse = given.inverse;
    c.stride = given.stride;
    c.distance = given.distance;
    c.output_stride = given.output_stride;
    c.output_distance = given.output_distance;
    // An embed option that was not given yields nullopt; one that was given but cannot be parsed
    // throws rather than being ignored.
    auto embed_of = [&app](const char* option, const std::string& text) {
        std::optional<std::vector<std::size_t>> embed;
        if (app.count(option) == 0) return embed;
        embed = parse_shape(text);
        if (!embed)
            throw usage_error(std::string(option) + " needs N[xM[xK]] lengths, not \"" + text +
                              "\"");
        return embed;
    };
    c.embed = embed_of("--embed", given.embed);
    c.output_embed = embed_of("--oembed", given.output_embed);
    c.seed = chosen.seed;
    // An empty value or "random" means random input and "signal" means the signal; any other text
    // is taken as a file name. parse_options has already rejected an empty --input.
    c.input = input_source::random;
    if (given.input == "signal")
        c.input = input_source::signal;
    else if (!given.input.empty() && given.input != "random") {
        c.input = input_source::file;
        c.input_file = given.input;
    }
    std::vector<std::vector<std::size_t>> shapes;
    // Both options set the lengths, so accepting both would leave it unclear which one wins.
    if (sizes_given && app.count("--shape") > 0)
        throw usage_error("--sizes and --shape both give lengths: give one of them");
    if (app.count("--shape") > 0) {
        // Splits on commas: "64,32x32" gives {64} and then {32, 32}. When no comma is left,
        // substr(0, npos) takes the rest, and the loop ends after that piece.
        std::string_view rest = given.shapes;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::optional<std::vector<std::size_t>> shape =
                parse_shape(rest.substr(0, comma));
            if (!shape)
                throw usage_error("--shape needs N[xM[xK]] lengths separated by commas, not \"" +
                                  given.shapes + "\"");
            shapes.push_back(*shape);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    } else {
        // Without --shape, each power of two becomes a 1-D shape. The default 20..20 gives only
        // {1048576}, and "--sizes 3:5" gives {8}, {16} and {32}.
        for (int log2 = chosen.smallest_log2; log2 <= chosen.largest_log2; ++log2)
            shapes.push_back({std::size_t{1} << log2});
    }
    std::vector<transform_case> cases;
    for (auto& shape : shapes) {
        c.lengths = std::move(shape);
        // Each case is validated before any case runs, and the error names the case by the options
        // that would rerun it.
        if (const std::optional<std::string> problem = case_problem(c))
            throw usage_error("case " + rerun_options(c) + ": " + *problem);
        cases.push_back(c);
    }
    return cases;
}

} // namespace

// The order below matters: the parse, then the repeat checks, --list-devices, the mode, the mode
// refusal, and only then the value conversions. An option that fits no mode is therefore reported
// before its value is judged.
command_line parse_options(std::span<const char* const> arguments, const std::string& version) {
    options chosen;
    std::string sizes;
    case_options given;
    const auto app = make_parser(chosen, sizes, given);
    // CLI11 reads the arguments from the back.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return text_request{app->help()};
    } catch (const CLI::CallForVersion&) {
        return text_request{version + "\n"};
    } catch (const CLI::ArgumentMismatch& error) {
        // Looks for the option given more than once so the message can name it and its count. Any
        // other mismatch falls back to CLI11's own text.
        for (const CLI::Option* option : app->get_options())
            if (option->count() > 1)
                throw usage_error(option->get_name() + " is given " +
                                  std::to_string(option->count()) + " times; it takes one value");
        throw usage_error(one_line(error.what()));
    } catch (const CLI::ParseError& error) {
        throw usage_error(one_line(error.what()));
    }
    // Repeated flags are counted rather than refused by the parse, so each flag is checked here.
    for (const char* flag :
         {"--in-place", "--inverse", "--strict-layout", "--strict", "--list-devices"})
        if (app->count(flag) > 1)
            throw usage_error(std::string(flag) + " is given " + std::to_string(app->count(flag)) +
                              " times; give it once");
    if (app->count("--input") > 0 && given.input.empty())
        throw usage_error("--input needs random, signal or a file's name, not an empty one");
    // --list-devices must stand alone. It returns before the mode is chosen, so every other field
    // keeps its default.
    if (chosen.list_devices) {
        for (const CLI::Option* option : app->get_options())
            if (option->count() > 0 && option->get_name() != "--list-devices")
                throw usage_error("--list-devices lists the devices: leave out " +
                                  option->get_name());
        return chosen;
    }
    chosen.mode = mode_of(*app);
    refuse_option_outside_mode(*app, chosen.mode);
    if (!given.backend.empty()) {
        const std::optional<std::size_t> library = index_of(backend_names, given.backend);
        if (!library) throw not_among("--backend", backend_names, given.backend);
        chosen.library = static_cast<backend>(*library);
    }
    // "3:5" sets 3 and 5. "5:3", "3" with no colon, and "0:4" (below the smallest sweep size) are
    // all rejected with the allowed range.
    if (!sizes.empty()) {
        const std::size_t colon = sizes.find(':');
        const std::string_view text = sizes;
        int smallest = 0;
        int largest = 0;
        if (colon == std::string::npos || !parse_whole(text.substr(0, colon), smallest) ||
            !parse_whole(text.substr(colon + 1), largest) || smallest < smallest_sweep_log2 ||
            largest > largest_sweep_log2 || smallest > largest)
            throw usage_error("--sizes needs A:B with " + sizes_range + ", not \"" + sizes + "\"");
        chosen.smallest_log2 = smallest;
        chosen.largest_log2 = largest;
    }
    if (!given.yardstick.empty()) {
        const std::optional<std::size_t> chosen_yardstick =
            index_of(yardstick_names, given.yardstick);
        if (!chosen_yardstick) throw not_among("--yardstick", yardstick_names, given.yardstick);
        // Indexes 0 and 1 map to exact and self. "auto", at index 2, leaves judged_by empty, which
        // is how auto is represented.
        if (*chosen_yardstick < 2) chosen.judged_by = static_cast<yardstick>(*chosen_yardstick);
    }
    if (!given.planning.empty()) {
        const std::optional<std::size_t> planning = index_of(fftw_planning_names, given.planning);
        if (!planning) throw not_among("--fftw-plan", fftw_planning_names, given.planning);
        chosen.planning = static_cast<fftw_planning>(*planning);
    }
    // An empty --fftw-wisdom is rejected, and so is a wisdom file combined with estimate planning,
    // which measures nothing to keep. "none" is allowed with estimate.
    if (given.wisdom && given.wisdom->empty())
        throw usage_error("--fftw-wisdom needs a file, or none");
    if (given.wisdom && *given.wisdom != "none" && chosen.planning == fftw_planning::estimate)
        throw usage_error("--fftw-wisdom keeps what FFTW measures, and --fftw-plan estimate "
                          "measures nothing");
    // A table and a comparison time no FFTW.
    if (chosen.planning != fftw_planning::estimate && chosen.mode != run_mode::table &&
        chosen.mode != run_mode::compare)
        chosen.wisdom_path =
            given.wisdom ? *given.wisdom == "none" ? std::nullopt : std::optional(*given.wisdom)
                         : default_wisdom_path();
    if (chosen.mode == run_mode::suite) {
        // suite_cases returns nothing for an unknown suite name, which is reported with the list
        // of valid names.
        std::optional<std::vector<transform_case>> suite = suite_cases(given.suite, chosen.seed);
        if (!suite) throw not_among("--suite", suite_names, given.suite);
        chosen.cases = std::move(*suite);
        chosen.suite = given.suite;
    } else if (chosen.mode == run_mode::cases) {
        // Passes whether --sizes was given, so cases_from can refuse it alongside --shape.
        chosen.cases = cases_from(*app, given, chosen, !sizes.empty());
    }
    return chosen;
}

} // namespace kelvane::verify
