// kelvane-verify on transform cases: each type, rank, batch, layout and placement passes as it
// is and fails, naming the element, with one output element wrong; a changed input fails where
// cuFFT must keep it; an input file is the device's input, byte for byte.
#include "child_process.hpp"
#include "files.hpp"
#include "quick_report.hpp"

#include <cmath>
#include <complex>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using kelvane::test_support::read_file;
using kelvane::test_support::run_program;
using kelvane::test_support::scratch_folder;

const std::string verify_program = KELVANE_VERIFY_PROGRAM;

kelvane::test_support::quick_report run_case(const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& environment = {}) {
    return kelvane::test_support::run_for_report(verify_program, arguments, environment);
}

TEST(VerifyCases, EachCaseFailsAtItsPerturbedElement) {
    // `element` is the flat index into the output buffer, in elements of the output's type;
    // `member` and `index` are where it lies in the transform (row-major within the member).
    struct row {
        std::vector<std::string> arguments;
        std::size_t element;
        std::size_t member;
        std::size_t index;
    };
    const std::vector<row> rows = {
        {{"--type", "c2c", "--shape", "1000"}, 123, 0, 123},
        {{"--type", "z2z", "--shape", "97", "--inverse"}, 50, 0, 50},
        {{"--type", "r2c", "--shape", "64x48"}, 10 * 25 + 7, 0, 257},
        {{"--type", "c2r", "--shape", "19x17x14"}, 1000, 0, 1000},
        {{"--type", "c2c", "--shape", "8x6x5", "--in-place"}, 100, 0, 100},
        {{"--type", "d2z", "--shape", "30", "--batch", "2", "--in-place"}, 16 + 5, 1, 5},
        {{"--type", "z2d", "--shape", "40", "--batch", "3"}, 2 * 40 + 5, 2, 5},
        {{"--type", "z2z", "--shape", "100", "--batch", "3", "--stride", "2", "--dist", "250"},
         2 * 250 + 7 * 2,
         2,
         7},
        {{"--type", "r2c", "--shape", "64", "--batch", "2", "--stride", "3", "--dist", "200",
          "--ostride", "1", "--odist", "40"},
         40 + 9,
         1,
         9},
        {{"--type", "c2c", "--shape", "12x10", "--batch", "5", "--in-place"}, 3 * 120 + 61, 3, 61},
        // Interleaved: member b's element k at b + 5k.
        {{"--type", "c2c", "--shape", "256", "--batch", "5", "--stride", "5", "--dist", "1"},
         3 + 10 * 5,
         3,
         10},
        // Padded embeds: rows and planes stored longer than they are.
        {{"--type", "c2c", "--shape", "60x50", "--batch", "3", "--embed", "64x56"},
         2 * 64 * 56 + 7 * 56 + 11,
         2,
         7 * 50 + 11},
        {{"--type", "r2c", "--shape", "100x90", "--batch", "2", "--embed", "100x96", "--oembed",
          "100x48"},
         100 * 48 + 3 * 48 + 5,
         1,
         3 * 46 + 5},
        {{"--type", "z2z", "--shape", "30x20x10", "--batch", "2", "--embed", "32x24x12"},
         32 * 24 * 12 + (2 * 24 + 3) * 12 + 4,
         1,
         2 * 200 + 3 * 10 + 4},
    };
    for (const row& r : rows) {
        const std::string name = r.arguments[1] + " " + r.arguments[3];
        const auto sound = run_case(r.arguments);
        ASSERT_EQ(sound.status, 0) << name << sound.err;
        EXPECT_EQ(sound.json["cases"][0]["verdict"], "pass") << name;
        const auto wrong =
            run_case(r.arguments, {"KELVANE_EMU_PERTURB=" + std::to_string(r.element) + ":0.5"});
        ASSERT_EQ(wrong.status, 1) << name << wrong.err;
        const auto& checked = wrong.json["cases"][0];
        EXPECT_EQ(checked["verdict"], "fail") << name;
        ASSERT_FALSE(checked["worst_bins"].empty()) << name;
        EXPECT_EQ(checked["worst_bins"][0]["member"], r.member) << name;
        EXPECT_EQ(checked["worst_bins"][0]["index"], r.index) << name;
        EXPECT_EQ(checked["comparisons"]["gpu_vs_exact"]["largest_error_member"], r.member) << name;
        EXPECT_EQ(checked["comparisons"]["gpu_vs_exact"]["largest_error_index"], r.index) << name;
        // The worst element's error over its tolerance is the figure the verdict read.
        const double verdict_figure =
            checked["comparisons"]["gpu_vs_exact"]["largest_bin_error"].get<double>() /
            checked["tolerances"]["bin_error"].get<double>();
        EXPECT_NEAR(checked["worst_bins"][0]["over_tolerance"].get<double>(), verdict_figure,
                    1e-9 * verdict_figure)
            << name;
    }
    // The text gives a multi-dimensional element's place as (i, j), outermost first: element
    // 257 of a 64x25 half spectrum is row 10, column 7.
    const auto named =
        run_case({"--type", "r2c", "--shape", "64x48"}, {"KELVANE_EMU_PERTURB=257:0.5"});
    EXPECT_NE(named.out.find("\n       0  (10, 7)  "), std::string::npos) << named.out;
}

// An execution must move each axis's complex side twice (read and written), a real type's
// half spectrum; over the execution's median that is its bandwidth. The emulation has no peak.
TEST(VerifyCases, BandwidthCountsEachAxisReadAndWrittenOnce) {
    struct row {
        std::vector<std::string> arguments;
        double bytes;
    };
    const std::vector<row> rows = {
        {{"--type", "c2c", "--shape", "1024"}, 2.0 * 1024 * 8},
        {{"--type", "r2c", "--shape", "64x48"}, 2.0 * 2 * 64 * 25 * 8},
        {{"--type", "z2d", "--shape", "12x10x8", "--batch", "3"}, 2.0 * 3 * 12 * 10 * 5 * 16 * 3},
    };
    for (const row& r : rows) {
        const auto report = run_case(r.arguments);
        ASSERT_EQ(report.status, 0) << report.err;
        const auto& timings = report.json["cases"][0]["timings"];
        const auto& bandwidth = timings["bandwidth"];
        EXPECT_EQ(bandwidth["bytes_per_execution"].get<double>(), r.bytes) << r.arguments[3];
        const double gbps =
            r.bytes / timings["phases"]["execution_back_to_back"]["median_s"].get<double>() * 1e-9;
        EXPECT_NEAR(bandwidth["execution_gbps"].get<double>(), gbps, 1e-12 * gbps);
        EXPECT_TRUE(bandwidth["efficiency"].is_null());
        EXPECT_TRUE(report.json["provenance"]["device"]["peak_gbps"].is_null());
        EXPECT_NE(report.out.find("bandwidth: the bytes an execution must move"),
                  std::string::npos);
    }
}

TEST(VerifyCases, AChangedInputFailsWhereCuFFTMustKeepIt) {
    struct row {
        std::vector<std::string> arguments;
        int status;
        nlohmann::json preserved;
    };
    const std::vector<row> rows = {
        {{"--type", "c2c", "--shape", "256"}, 1, false},
        {{"--type", "d2z", "--shape", "16x16"}, 1, false},
        // cuFFT may overwrite a C2R or Z2D input: a note, not a failure.
        {{"--type", "c2r", "--shape", "256"}, 0, false},
        {{"--type", "z2d", "--shape", "16x16"}, 0, false},
        // In place the input is the output.
        {{"--type", "c2c", "--shape", "256", "--in-place"}, 0, nullptr},
    };
    for (const row& r : rows) {
        const auto report = run_case(r.arguments, {"KELVANE_EMU_PERTURB_INPUT=3:0.25"});
        EXPECT_EQ(report.status, r.status) << r.arguments[1] << report.err;
        EXPECT_EQ(report.json["cases"][0]["input_preserved"], r.preserved) << r.arguments[1];
    }
    // Unchanged, it is kept.
    EXPECT_EQ(run_case({"--type", "c2c", "--shape", "256"}).json["cases"][0]["input_preserved"],
              true);
}

TEST(VerifyCases, AnInputFileIsTheDevicesInputExactly) {
    const scratch_folder folder;
    // One impulse at sample 3 of 16: the exact output is exp(-2 pi i 3k / 16).
    std::vector<float> parts(32, 0.0f);
    parts[6] = 1.0f;
    const std::string input = folder / "impulse.bin";
    {
        std::FILE* file = std::fopen(input.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(parts.data(), sizeof(float), parts.size(), file);
        std::fclose(file);
    }
    const auto sound = run_case({"--shape", "16", "--input", input});
    ASSERT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.json["cases"][0]["input"], input);
    // A wrong element shows the exact value the file gives there.
    const auto wrong = run_case({"--shape", "16", "--input", input}, {"KELVANE_EMU_PERTURB=5:1"});
    ASSERT_EQ(wrong.status, 1) << wrong.err;
    const auto& worst = wrong.json["cases"][0]["worst_bins"][0];
    EXPECT_EQ(worst["index"], 5);
    const std::complex<double> expected = std::polar(1.0, -2 * M_PI * 3 * 5 / 16);
    EXPECT_NEAR(worst["exact"][0].get<double>(), expected.real(), 1e-15);
    EXPECT_NEAR(worst["exact"][1].get<double>(), expected.imag(), 1e-15);

    // A file of any other size is refused before any work.
    for (const std::size_t floats : {std::size_t{31}, std::size_t{33}, std::size_t{0}}) {
        const std::string other = folder / ("other" + std::to_string(floats) + ".bin");
        std::FILE* file = std::fopen(other.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::vector<float> zeros(floats);
        if (floats > 0) std::fwrite(zeros.data(), sizeof(float), floats, file);
        std::fclose(file);
        const auto result = run_program({verify_program, "--shape", "16", "--input", other});
        EXPECT_EQ(result.exit_status, 2) << floats;
        EXPECT_NE(result.err.find("the case's input is 128 bytes"), std::string::npos)
            << result.err;
    }
}

TEST(VerifyCases, EveryModeWritesOneSchemaAndLabelsEachInput) {
    // kelvane's transform at 4096 on its signal, as a sweep checks it and as a case run does:
    // one schema, the same figures for the signal, each labelled with its input.
    const auto sweep = run_case({"--sizes", "12:12"});
    const auto single = run_case({"--type", "c2c", "--shape", "4096", "--input", "signal"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    ASSERT_EQ(single.status, 0) << single.err;
    for (const auto* report : {&sweep, &single}) {
        EXPECT_EQ(report->json["schema"], 3);
        for (const char* key : {"verdict", "mode", "fftw_planning", "cases", "provenance"})
            EXPECT_TRUE(report->json.contains(key)) << key;
    }
    ASSERT_EQ(sweep.json["cases"].size(), 2U);
    const auto& signal = sweep.json["cases"][0];
    const auto& random = sweep.json["cases"][1];
    EXPECT_EQ(signal["input"], "signal");
    EXPECT_TRUE(signal["seed"].is_null());
    EXPECT_EQ(random["input"], "random");
    EXPECT_EQ(random["seed"], 20250101);
    const auto& alone = single.json["cases"][0];
    EXPECT_EQ(alone["input"], "signal");
    for (const char* key : {"rel_l2", "rel_linf", "largest_bin_error"})
        EXPECT_EQ(signal["comparisons"]["gpu_vs_exact"][key],
                  alone["comparisons"]["gpu_vs_exact"][key])
            << key;
    for (const char* side : {"gpu_vs_exact", "fftw_vs_exact", "four1_vs_exact"})
        EXPECT_LT(signal["comparisons"][side]["rel_l2_over_level"].get<double>(), 1.0) << side;
    // The execution time is one measure in both. A plan's first execution is timed apart where
    // the case has a plan of its own; the bridge plans anew in every call.
    for (const auto* c : {&signal, &alone})
        EXPECT_TRUE((*c)["timings"]["phases"].contains("execution_back_to_back"));
    EXPECT_TRUE(alone["timings"]["phases"].contains("first_execution"));
    // The memory estimate holds at least the case's own input and output.
    EXPECT_GT(alone["host_bytes_needed"].get<double>(), 2 * 4096 * 8);
    EXPECT_FALSE(signal["timings"]["phases"].contains("first_execution"));
}

} // namespace
