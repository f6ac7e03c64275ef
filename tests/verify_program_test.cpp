// kelvane-verify as its users run it: on the emulated device, on tables that kelvane wrote,
// with broken tables and bad arguments, and with a device call failing in a sweep.
#include "child_process.hpp"
#include "files.hpp"
#include "timing_loop.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kelvane::test_support::read_file;
using kelvane::test_support::run_program;

const std::string verify_program = KELVANE_VERIFY_PROGRAM;

// A file of this test process alone (CTest runs each case in a process of its own, side by
// side with others), removed when the test is done with it.
class scratch_file {
  public:
    // The name joins the test temp folder, this process's id and the caller's name, so cases that
    // CTest runs side by side in their own processes never share a file. The same name within one
    // process does give the same path.
    explicit scratch_file(const std::string& name)
        : path_(::testing::TempDir() + "kelvane_verify_" + std::to_string(getpid()) + "_" + name) {}
    // The file is removed when the object goes. Copying is deleted so that only one object ever
    // owns, and removes, the path.
    ~scratch_file() { std::filesystem::remove(path_); }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    // The implicit conversion lets a scratch_file stand directly in a run_program argument list,
    // as in {"--json", json}.
    operator const std::string&() const { return path_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A report's JSON; null, and a failure, when it does not parse.
nlohmann::json read_json(const std::string& path) {
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw. The EXPECT
    // below then records the failure and lets the test go on.
    nlohmann::json parsed = nlohmann::json::parse(read_file(path), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << path << " does not parse as JSON";
    // A discarded value becomes an empty json, so the checks that follow fail one by one instead
    // of the test stopping here.
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// One table that kelvane wrote on the emulated device, shared by the table tests.
const std::string& kelvane_table() {
    // The file is declared before the lambda that fills it, so it exists before the one run of
    // kelvane. As a function-local static, it is removed at process exit.
    static const scratch_file file("table.txt");
    // The lambda runs once per process, on the first call. Every table test in this process then
    // reads the same output of kelvane instead of running it again.
    static const bool written = [] {
        // kelvane's output goes to the scratch file, and its exit status must be 0 for the table
        // to be worth checking.
        const auto result = run_program({KELVANE_PROGRAM}, {}, file.path());
        EXPECT_EQ(result.exit_status, 0);
        return true;
    }();
    (void)written;
    return file.path();
}

// kelvane's table with `edit` made to it, in a file of its own.
std::unique_ptr<scratch_file> table_variant(const std::string& name,
                                            const std::function<void(std::string&)>& edit) {
    // Each variant starts from a fresh read of the shared table, so the edits of earlier variants
    // never build on each other.
    std::string text = read_file(kelvane_table());
    edit(text);
    auto file = std::make_unique<scratch_file>(name);
    // The ofstream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete before any program reads it.
    std::ofstream(file->path()) << text;
    // The scratch_file is returned by pointer because its deleted copy leaves it with no copy or
    // move.
    return file;
}

TEST(VerifyRun, DefaultRunPassesWithTheErrorsWhereTheoryPutsThem) {
    // The emulated device rounds an exact transform once; four1 rounds in each of its 20
    // stages; the expected level is eps*sqrt(log2 N).
    const scratch_file json("default.json");
    // One round and no warm-ups keep the default run short, because only the errors and the report
    // are checked here.
    const auto result =
        run_program({verify_program, "--json", json, "--rounds", "1", "--warmups", "0"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("verdict: PASS"), std::string::npos);
    EXPECT_NE(result.out.find("EMULATED"), std::string::npos) << "emulated timings are labelled";
    nlohmann::json report = read_json(json);
    EXPECT_EQ(report["verdict"].get<std::string>(), "pass");
    EXPECT_EQ(report["mode"], "default");
    ASSERT_EQ(report["cases"].size(), 2U) << "the signal, then the random input";
    const auto& signal = report["cases"][0];
    EXPECT_EQ(signal["input"], "signal");
    EXPECT_EQ(report["cases"][1]["input"], "random");
    const double level = signal["expected_level"].get<double>();
    const auto& comparisons = signal["comparisons"];
    const double gpu = comparisons["gpu_vs_exact"]["rel_l2"].get<double>();
    const double four1 = comparisons["four1_vs_exact"]["rel_l2"].get<double>();
    const double between = comparisons["gpu_vs_four1"]["rel_l2"].get<double>();
    std::printf("rel L2: gpu %.3g, four1 %.3g, between %.3g; level %.3g\n", gpu, four1, between,
                level);
    // The device result must sit well under the expected level and four1 near it. The device
    // rounds once and four1 once a stage, so their errors set them apart.
    EXPECT_LT(gpu, 0.3 * level);
    EXPECT_GT(four1, 0.3 * level);
    EXPECT_LT(four1, 1.5 * level);
    // The gap between the device result and four1 must lie within the triangle-inequality bounds
    // that the two errors against the exact transform set.
    EXPECT_LE(between, gpu + four1);
    EXPECT_GE(between, four1 - gpu);
    for (const char* key : {"rel_l1", "rel_l2", "rel_linf", "largest_error_index"})
        EXPECT_NO_THROW(comparisons["gpu_vs_four1"][key].get<double>()) << key;
    const auto& origin = report["provenance"];
    EXPECT_NE(origin["gpu"].get<std::string>().find("emulation"), std::string::npos);
    const std::string path = origin["four1_path"].get<std::string>();
    EXPECT_TRUE(path == "avx512" || path == "avx" || path == "scalar") << path;
    // The floating-point mode must be reported exactly as this string.
    EXPECT_EQ(origin["fp_mode"].get<std::string>(), "flush-to-zero and denormals-are-zero");
    EXPECT_FALSE(origin["commit"].get<std::string>().empty());
    EXPECT_FALSE(origin["cpu"].get<std::string>().empty());
}

TEST(VerifyRun, ACorruptedBinFailsAndIsNamed) {
    const scratch_file json("corrupt.json");
    // Only size 2^12 and one round are run. The environment asks the emulator to perturb, with the
    // bin 1234 named, so the report must single out that bin.
    const auto result =
        run_program({verify_program, "--sizes", "12:12", "--rounds", "1", "--json", json},
                    {"KELVANE_EMU_PERTURB=1234:100"});
    // Status 1 is a failed comparison, which is kept apart from the input and usage errors that
    // give status 2.
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.out.find("verdict: FAIL"), std::string::npos);
    // The worst bins are printed one to a line, with the index right-aligned after a run of
    // blanks. The newline in the search ties the match to the start of a line.
    EXPECT_NE(result.out.find("\n        1234  ("), std::string::npos) << result.out;
    nlohmann::json report = read_json(json);
    EXPECT_EQ(report["verdict"].get<std::string>(), "fail");
    const auto& signal = report["cases"][0];
    EXPECT_EQ(signal["comparisons"]["gpu_vs_exact"]["largest_error_index"].get<double>(), 1234.0);
    EXPECT_EQ(signal["worst_bins"].at(0)["index"].get<double>(), 1234.0);
}

TEST(VerifyTable, ARealTablePassesFromAFileAndFromAPipe) {
    const auto from_file = run_program({verify_program, "--table", kelvane_table()});
    EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
    EXPECT_NE(from_file.out.find("printing floor"), std::string::npos);
    // In the sh -c script, $0 is kelvane and $1 is kelvane-verify. "--table -" makes
    // kelvane-verify read the table from standard input, piped from kelvane.
    const auto from_pipe = run_program(
        {"/bin/sh", "-c", "\"$0\" | \"$1\" --table -", KELVANE_PROGRAM, verify_program});
    EXPECT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
    EXPECT_NE(from_pipe.out.find("verdict: PASS"), std::string::npos);
}

TEST(VerifyTable, AChangedGpuFieldFailsAtItsBin) {
    // Record 500000 is line 500001; its GPU real part is the second field.
    const auto changed = table_variant("changed.txt", [](std::string& text) {
        text.replace(500000 * 73 + 12, 15, "  1.0000000E+09");
    });
    const auto result = run_program({verify_program, "--table", changed->path()});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.out.find("\n      500000  ("), std::string::npos) << result.out;
}

TEST(VerifyTable, EachBrokenTableGivesItsOwnInputError) {
    // A file of the wrong size is refused from its size; a stream is read and its first fault
    // named by its line.
    const std::string wrong_size = "bytes, where a table of 1048576 records has 76546116";
    struct row {
        const char* name;
        std::function<void(std::string&)> edit;
        std::string file_message;
        std::string stream_message;
    };
    // Each row gives an edit and two expected messages. File input is judged first by its size, so
    // edits that change the size give a size message from a file but a line-numbered message from
    // a stream.
    const row rows[] = {
        {"truncated", [](std::string& t) { t.resize(1000 * 73); }, "73000 " + wrong_size,
         ":1001: the table ends before record 1000"},
        {"long", [](std::string& t) { t.insert(7 * 73 + 20, "0"); }, "76546117 " + wrong_size,
         ": more than the 76546116 bytes of a table of 1048576 records"},
        {"bad_number", [](std::string& t) { t[3 * 73 + 12 + 15 + 13] = '?'; }, ":4: field 3, ",
         ":4: field 3, "},
        {"bad_number_late", [](std::string& t) { t[900000 * 73 + 12 + 13] = '?'; },
         ":900001: field 2, ", ":900001: field 2, "},
        {"nul_byte", [](std::string& t) { t[5 * 73 + 12 + 13] = '\0'; },
         "\\x00 \", is not a number", "\\x00 \", is not a number"},
        {"escape", [](std::string& t) { t[5 * 73 + 12 + 13] = '\x1b'; },
         "\\x1b \", is not a number", "\\x1b \", is not a number"},
        {"no_timing", [](std::string& t) { t.resize(t.size() - 34); }, "76546082 " + wrong_size,
         ":1048578: the timing line \"Elapsed time of cufft: ...\" is missing"},
        {"negative_time", [](std::string& t) { t.replace(t.size() - 11, 8, " -0.5000"); },
         ":1048578: not the timing line \"Elapsed time of cufft: <seconds> s\"",
         ":1048578: not the timing line \"Elapsed time of cufft: <seconds> s\""},
        {"nan_time", [](std::string& t) { t.replace(t.size() - 45, 8, "     NaN"); },
         ":1048577: not the timing line \"Elapsed time of four1: <seconds> s\"",
         ":1048577: not the timing line \"Elapsed time of four1: <seconds> s\""},
    };
    // The edit is applied to a fresh copy of the table for each row, and the same broken file is
    // fed both by path and through a pipe.
    for (const auto& [name, edit, file_message, stream_message] : rows) {
        const auto broken = table_variant(name, edit);
        const auto from_file = run_program({verify_program, "--table", broken->path()});
        // Here $0 is kelvane-verify and $1 is the broken file. cat makes the input a stream, whose
        // size cannot be checked before reading.
        const auto from_stream = run_program(
            {"/bin/sh", "-c", "cat \"$1\" | \"$0\" --table -", verify_program, broken->path()});
        // Pointers let one loop check both runs against their own messages without copying the
        // results.
        for (const auto& [result, message] :
             {std::pair{&from_file, &file_message}, std::pair{&from_stream, &stream_message}}) {
            // Status 2 and an empty standard output mean the input error stops the run before any
            // verdict is printed.
            EXPECT_EQ(result->exit_status, 2) << name;
            EXPECT_EQ(result->out, "") << name << ": no verdict";
            EXPECT_NE(result->err.find(*message), std::string::npos) << name << ": " << result->err;
            // The first newline must be the last character, so the message is exactly one line.
            EXPECT_EQ(result->err.find('\n'), result->err.size() - 1) << name << ": one line";
        }
    }
}

TEST(VerifyUsage, BadArgumentsAndInputsGiveOneLineAndStatus2) {
    // Every row is a bad option, a value out of range, an option repeated, a combination of
    // options the program refuses, or a path that cannot be opened. Each one has to give status 2.
    const std::vector<std::vector<std::string>> rows = {
        {"--frobnicate"},
        {"--json"},
        {"--sizes", "20"},
        {"--sizes", "12:10"},
        {"--sizes", "0:4"},
        {"--sizes", "4:27"},
        {"--rounds", "0"},
        {"--warmups", "-1"},
        {"--tol-l2", "-1e-6"},
        {"--tol-linf", "nan"},
        {"--table", "-", "--sizes", "10:12"},
        {"--table", "/nonexistent/table.txt"},
        {"--json", "/nonexistent/folder/report.json"},
        {"--json", "a.json", "--json", "b.json"},
        {"--sizes=3:4", "--sizes", "5:6"},
        {"--sizes=0:4"},
        {"--tol-bin", "0"},
        {"--table", "-", "--tol-bin", "3"},
        // Transform cases.
        {"--type", "c2d"},
        {"--shape", "0"},
        {"--shape", "4x4x4x4"},
        {"--shape", "16,,8"},
        {"--type", "r2c", "--inverse"},
        {"--suite", "medium"},
        {"--suite", "quick", "--type", "r2c"},
        {"--sizes", "4:6", "--shape", "16"},
        {"--shape", "16", "--batch", "2", "--stride", "1", "--dist", "8"},
        {"--shape", "16", "--batch", "5", "--stride", "4", "--dist", "1"},
        {"--table", "-", "--strict-layout"},
        {"--shape", "16", "--in-place", "--stride", "2", "--ostride", "1"},
        {"--type", "r2c", "--shape", "16", "--in-place", "--stride", "2"},
        {"--shape", "16", "--stride", "0"},
        {"--shape", "60x50", "--embed", "64"},
        {"--shape", "60x50", "--embed", "64x49"},
        {"--shape", "60x50", "--embed", "64xx56"},
        {"--shape", "60x50", "--embed", "2147483647x2147483647"},
        {"--type", "c2r", "--shape", "33x40", "--embed", "36x24"},
        {"--shape", "60x50", "--in-place", "--embed", "64x56", "--oembed", "64x64"},
        {"--suite", "quick", "--embed", "64x56"},
        {"--jsonl", "cases.jsonl"},
        {"--quiet"},
        {"--shape", "16", "--jsonl", "/nonexistent/folder/cases.jsonl"},
        {"--shape", "16", "--yardstick", "approximate"},
        {"--yardstick", "self"},
        {"--sizes", "4:6", "--yardstick", "self"},
        {"--fftw-plan", "exhaustive"},
        {"--fftw-wisdom", ""},
        {"--shape", "16", "--fftw-plan", "estimate", "--fftw-wisdom", "w"},
        {"--table", "-", "--fftw-wisdom", "w"},
        {"--table", "-", "--shape", "16"},
        {"--shape", "16", "--input", "/nonexistent/input.bin"},
        // Devices.
        {"--backend", "rocfft"},
        {"--table", "-", "--device", "1"},
        {"--device", "-1"},
        {"--list-devices", "--shape", "16"},
        {"--strict"},
        // Comparisons.
        {"--threshold", "10"},
        {"--compare", "a.json", "b.json", "--threshold", "-5"},
        {"--compare", "a.json", "b.json", "--threshold", "nan"},
    };
    for (const auto& arguments : rows) {
        std::vector<std::string> command = {verify_program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto result = run_program(command);
        // Each failure is reported under its first argument, which is enough to tell the rows
        // apart in the output.
        EXPECT_EQ(result.exit_status, 2) << arguments[0];
        EXPECT_EQ(result.out, "") << arguments[0];
        // Errors are prefixed with the program name, so they can be told apart when piped along
        // with other tools.
        EXPECT_TRUE(result.err.starts_with("kelvane-verify: ")) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    const auto help = run_program({verify_program, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kelvane-verify"));
    // The help must name every option and the allowed ranges. These match the rows above that are
    // refused, such as --rounds 0, --warmups -1, --sizes 0:4 and 4:27.
    for (const char* option :
         {"--table",      "--json",    "--svg",          "--csv",      "--tol-l2",
          "--tol-linf",   "--tol-bin", "--warmups",      "--rounds",   "--sizes",
          "--seed",       "--version", "1 to 1000",      "0 to 1000",  "1 <= A <= B <= 26",
          "--type",       "--shape",   "--batch",        "--in-place", "--inverse",
          "--stride",     "--dist",    "--ostride",      "--odist",    "--embed",
          "--oembed",     "--input",   "--yardstick",    "--suite",    "--fftw-plan",
          "--backend",    "--device",  "--list-devices", "--strict",   "--threshold",
          "--fftw-wisdom"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto version = run_program({verify_program, "--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_TRUE(version.out.starts_with("kelvane-verify 0.1.0, commit ")) << version.out;
    // A repeated option is refused with this exact message, which counts how many times it was
    // given.
    const auto repeated = run_program({verify_program, "--rounds", "1", "--rounds", "2"});
    EXPECT_EQ(repeated.err,
              "kelvane-verify: --rounds is given 2 times; it takes one value (--help shows the "
              "usage)\n");
}

// --list-devices numbers each kind of device as --device takes it; a device that is not there,
// or a library the build lacks, ends the run with one line and status 3.
TEST(VerifyDevices, TheListNumbersTheDevicesAndAMissingOneIsStatus3) {
    // Listing the devices must work in the emulated build and number the CUDA devices from 0. The
    // OpenCL heading is printed whatever the build has.
    const auto listed = run_program({verify_program, "--list-devices"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("CUDA devices (--backend cufft --device N):\n  0: "))
        << listed.out;
    EXPECT_NE(listed.out.find("\nOpenCL devices (--backend vkfft or clfft --device N):\n"),
              std::string::npos)
        << listed.out;

    // Device 7 is taken as absent, both with the default backend and with cufft named outright.
    std::vector<std::vector<std::string>> missing = {
        {"--device", "7"},
        {"--backend", "cufft", "--shape", "16", "--device", "7"},
    };
#ifndef KELVANE_HAVE_OPENCL
    // Without OpenCL in the build, asking for either OpenCL backend is also status 3, whether a
    // shape or a suite is given.
    missing.push_back({"--backend", "vkfft", "--shape", "16"});
    missing.push_back({"--backend", "clfft", "--suite", "quick"});
#endif
    // Status 3 keeps a missing device or library apart from bad arguments (2) and a failed
    // comparison (1).
    for (const auto& arguments : missing) {
        std::vector<std::string> command = {verify_program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto result = run_program(command);
        EXPECT_EQ(result.exit_status, 3) << arguments[0] << " " << arguments[1];
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("kelvane-verify: ")) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
}

TEST(VerifyUsage, AnOptionTakesItsValueAfterABlankOrAnEqualsSign) {
    // The folder type is used here because the report path is built by joining the folder with a
    // file name through operator/.
    const kelvane::test_support::scratch_folder folder;
    // Both forms are mixed in one command: --sizes=2:3, --json=... and --seed=9 with an equals
    // sign, and --rounds 1 with a blank.
    const auto result = run_program({verify_program, "--sizes=2:3", "--rounds", "1",
                                     "--json=" + folder / "report.json", "--seed=9"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    nlohmann::json report = read_json(folder / "report.json");
    ASSERT_TRUE(report.is_object());
    // Sizes 2:3 give 2^2 and 2^3, and each size has the signal and the random input, so there are
    // four cases.
    EXPECT_EQ(report["cases"].size(), 4U) << "two sizes, two inputs each";
    // Case 1 is the random input of the first size, and its seed must come from --seed=9.
    EXPECT_EQ(report["cases"][1]["seed"], 9);
}

// CSV fields, quoted ones included.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starting with one empty field means an empty line gives one empty field, and a trailing
    // comma adds an empty last field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            // Inside quotes, a doubled quote is a literal quote. For example, a,"b,""c""" gives
            // the fields a and b,"c".
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                // A lone quote opens or closes quoting, and the quote itself is not kept. A comma
                // between quotes stays in the field.
                quoted = !quoted;
            }
        } else if (line[i] == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// "2026-12-10T17:08:25Z": a time in UTC, ISO 8601, to the second.
bool utc_time(const std::string& text) {
    const std::string pattern = "dddd-dd-ddTdd:dd:ddZ";
    // Only the shape is checked, and not whether month, day or hour are in range. For example,
    // "2026-99-99T99:99:99Z" would pass.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) == 0
                              : text[i] != pattern[i])
            return false;
    return true;
}

TEST(VerifySweep, RowsMatchTheSizesAndRoundsAsked) {
    const scratch_file json("sweep.json");
    const scratch_file csv("sweep.csv");
    // Sizes 3:5 with two rounds and one warm-up give three sizes and two samples a phase. --quiet
    // asks for no progress output.
    const auto result = run_program({verify_program, "--sizes", "3:5", "--rounds", "2", "--warmups",
                                     "1", "--json", json, "--csv", csv, "--quiet"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "quiet: no line a case where standard error is no terminal";
    nlohmann::json report = read_json(json);
    EXPECT_EQ(report["mode"], "sizes");
    const auto& cases = report["cases"];
    ASSERT_EQ(cases.size(), 6U) << "the signal and the random input at each size";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Cases alternate signal and random, so case i has size 2^(3 + i/2). Cases 0 and 1 are 8,
        // 2 and 3 are 16, and 4 and 5 are 32.
        EXPECT_EQ(c["shape"][0].get<double>(), static_cast<double>(1 << (3 + i / 2)));
        EXPECT_EQ(c["input"], i % 2 == 0 ? "signal" : "random");
        EXPECT_EQ(c["verdict"].get<std::string>(), "pass");
        if (i % 2 == 1) {
            // Only the signal case is timed at each size. The random input would time the same
            // transform again.
            EXPECT_TRUE(c["timings"].is_null()) << "the random input is the same transform";
            continue;
        }
        const auto& timings = c["timings"];
        EXPECT_EQ(timings["sampling"], nlohmann::json({{"rounds", 2}}));
        EXPECT_EQ(timings["warmups"].get<double>(), 1.0);
        EXPECT_TRUE(timings["emulated"].get<bool>());
        const auto& phases = timings["phases"];
        for (const char* name :
             {"pinned_allocation", "staging_in", "device_allocation", "host_to_device",
              "plan_creation", "leg_execution", "device_to_host", "staging_out", "releases",
              "device_leg", "execution_back_to_back", "four1", "fftw_1_thread", "fftw_all_cores"})
            EXPECT_TRUE(phases.contains(name)) << name;
        // --rounds 2 gives two samples a phase. For the back-to-back executions, the two are taken
        // in one pass.
        EXPECT_EQ(phases["device_leg"]["samples"].size(), 2U);
        EXPECT_EQ(phases["execution_back_to_back"]["samples"].size(), 2U) << "in one pass";
        // The median within the order statistics' interval, which two samples make the range.
        const auto& leg = phases["device_leg"];
        EXPECT_EQ(leg["median_interval_s"][0], leg["min_s"]);
        EXPECT_EQ(leg["median_interval_s"][1], leg["max_s"]);
        // The context is created once, in the first case, so only case 0 reports it.
        EXPECT_EQ(phases.contains("context_creation"), i == 0);
    }
    EXPECT_NE(report["provenance"]["gpu"].get<std::string>().find("emulation"), std::string::npos);

    std::istringstream lines(read_file(csv));
    std::string line;
    std::getline(lines, line);
    const auto header = csv_fields(line);
    ASSERT_EQ(header.front(), "case");
    // Columns are looked up by header name, so the test does not depend on their order.
    auto column = [&header](const char* name) {
        const auto found = std::find(header.begin(), header.end(), name);
        EXPECT_NE(found, header.end()) << name;
        return static_cast<std::size_t>(found - header.begin());
    };
    std::size_t rows = 0;
    while (std::getline(lines, line)) {
        const auto fields = csv_fields(line);
        // Every row must have as many fields as the header. This also checks that the quoting in
        // the command-line field is kept.
        ASSERT_EQ(fields.size(), header.size()) << line;
        EXPECT_NE(fields[column("device")].find("emulation"), std::string::npos)
            << "provenance in every row";
        EXPECT_EQ(fields[column("input")], "signal") << "the timed input, named";
        // Each phase has two samples from the two rounds, except context_creation, which happens
        // once.
        EXPECT_EQ(fields[column("samples")],
                  fields[column("phase")] == "context_creation" ? "1" : "2")
            << line;
        EXPECT_TRUE(utc_time(fields[column("started_utc")])) << line;
        // Once, so that the file grows with the cases and not with their square.
        if (rows == 0)
            EXPECT_NE(fields[column("command_line")].find("--sizes 3:5 --rounds 2"),
                      std::string::npos)
                << line;
        else
            EXPECT_EQ(fields[column("command_line")], "") << line;
        // c2c_1d takes no stream: execution 2 and the last timed one.
        EXPECT_EQ(fields[column("executions_compared")], "2") << line;
        EXPECT_EQ(fields[column("unwritten_elements")], "0") << line;
        ++rows;
    }
    // Three timed sizes with fourteen phases each give 42 rows, and the context adds one more: 43
    // rows.
    EXPECT_EQ(rows, 3U * 14U + 1U) << "fourteen timed rows a size and the context once";
}

// Without --rounds, the execution's samples come from every pass over the cases, each pass on a
// plan made anew with as many executions a sample as the first, and a log shows each pass.
TEST(VerifySweep, TheExecutionIsSampledInPassesOverTheCases) {
    const scratch_file json("passes.json");
    // No --rounds is given, so the execution is sampled in timing passes. The two shapes give two
    // timed cases.
    const auto result = run_program({verify_program, "--shape", "16,4096", "--json", json});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The progress log names each pass after the first, with the total, on standard error.
    for (int pass = 2; pass <= kelvane::verify::timing_passes; ++pass)
        EXPECT_NE(result.err.find("kelvane-verify: timing pass " + std::to_string(pass) + " of " +
                                  std::to_string(kelvane::verify::timing_passes) +
                                  " over the cases; "),
                  std::string::npos)
            << result.err;
    EXPECT_NE(result.out.find(", the execution sampled in " +
                              std::to_string(kelvane::verify::timing_passes) +
                              " passes over the cases (2 of 2 timed cases)\n"),
              std::string::npos)
        << result.out;
    const nlohmann::json report = read_json(json);
    for (const auto& c : report["cases"]) {
        const auto& timings = c["timings"];
        EXPECT_EQ(timings["sampling"]["execution"]["passes"], kelvane::verify::timing_passes);
        const auto& execution = timings["phases"]["execution_back_to_back"];
        // Each pass gives at least one sample, and no more than pass_sampling.most. So the count
        // lies between the number of passes and that number times most.
        EXPECT_GE(execution["samples"].size(),
                  static_cast<std::size_t>(kelvane::verify::timing_passes));
        EXPECT_LE(execution["samples"].size(),
                  kelvane::verify::timing_passes * kelvane::verify::pass_sampling.most);
        // A short transform is repeated several times in each sample, so the per-sample count is
        // above 1.
        EXPECT_GT(execution["executions_per_sample"].get<double>(), 1.0) << "short: many a sample";
    }
}

TEST(VerifySweep, AFailingDeviceCallLeavesNoReportBehind) {
    // The sixth execution fails: the first size's timed executions, on the planned leg.
    const kelvane::test_support::scratch_folder folder;
    const std::string json = folder / "failed.json";
    const std::string csv = folder / "failed.csv";
    // The emulator makes the sixth execution fail and no later ones. With one round and no
    // warm-ups, that lands among the first size's timed executions.
    const auto result = run_program({verify_program, "--sizes", "3:5", "--rounds", "1", "--warmups",
                                     "0", "--json", json, "--csv", csv},
                                    {"KELVANE_EMU_FAIL=cufftExecC2C:6:6"});
    // A failing device call ends the run with status 255 and the device error line alone, without
    // the program's own prefix.
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.err, "device_leg(10) : cufftSafeCall() CUFFT error.\n");
    EXPECT_EQ(result.out, "");
    // Neither the report nor the CSV may exist after the failure, and no temporary file may remain
    // in the folder. A failed run leaves nothing half-written.
    for (const auto& path : {json, csv})
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(kelvane::test_support::temporaries_in(folder.path()), 0U);
}

} // namespace
