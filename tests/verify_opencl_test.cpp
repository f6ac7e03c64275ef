// The GPU FFT libraries on OpenCL behind the device seam, on the first OpenCL device found
// (PoCL's CPU device in CI): every type and layout through each library against the exact
// transform, the cases a library cannot express skipped with its reason and never passed, and a
// wrong mapping of a real library caught. Without an OpenCL device the tests skip, saying so;
// KELVANE_REQUIRE_OPENCL=1 makes that a failure.
#include "case_check.hpp"
#include "child_process.hpp"
#include "files.hpp"
#include "opencl_libraries.hpp"
#include "options.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Under the sanitizers: clFFT deletes one of its own objects through the wrong type, and the
// OpenCL runtime keeps allocations to the process's end; neither is this code's.
#ifdef __SANITIZE_ADDRESS__
extern "C" const char* __asan_default_options() {
    return KELVANE_OPENCL_ASAN_OPTIONS;
}
extern "C" const char* __lsan_default_options() {
    return KELVANE_OPENCL_LSAN_OPTIONS;
}
#endif

namespace {

using namespace kelvane::verify;

// PoCL compiles the libraries' kernels without optimisation here, unless told otherwise: these
// tests check each library's mapping and the checker on it, not PoCL's code, and a cold compile
// takes about half as long. Set before any OpenCL call, and inherited by the programs run.
const bool pocl_unoptimised = [] {
    setenv("POCL_EXTRA_BUILD_FLAGS", "-cl-opt-disable", 0);
    return true;
}();

bool opencl_required() {
    const char* required = std::getenv("KELVANE_REQUIRE_OPENCL");
    return required != nullptr && std::string(required) == "1";
}

#define SKIP_WITHOUT_OPENCL_DEVICE()                                                               \
    do {                                                                                           \
        if (opencl_devices().empty()) {                                                            \
            if (opencl_required()) FAIL() << "KELVANE_REQUIRE_OPENCL=1 and no OpenCL device";      \
            GTEST_SKIP() << "no OpenCL device found (a CPU one: Debian's pocl-opencl-icd)";        \
        }                                                                                          \
    } while (false)

// The case the options describe, as the command line makes it.
transform_case case_of(const std::string& words) {
    std::vector<std::string> arguments{"kelvane-verify"};
    std::istringstream split(words);
    for (std::string word; split >> word;)
        arguments.push_back(word);
    std::vector<const char*> pointers;
    for (const std::string& a : arguments)
        pointers.push_back(a.c_str());
    const command_line parsed = parse_options({pointers.data() + 1, pointers.size() - 1}, "");
    return std::get<options>(parsed).cases.at(0);
}

case_result checked(device& d, const transform_case& c) {
    case_settings s;
    s.timed = false;
    return check_case(c, s, d);
}

enum class outcome { pass, skip };

struct library_row {
    const char* name;   // as the library names itself
    const char* option; // as --backend names it
    std::unique_ptr<opencl_fft_library> (*make)();
};

// kelvane-verify with the sanitizers' options for the OpenCL runtime.
kelvane::test_support::child_result run_verify(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KELVANE_VERIFY_PROGRAM);
    return kelvane::test_support::run_program(
        arguments, {std::string("ASAN_OPTIONS=") + KELVANE_OPENCL_ASAN_OPTIONS,
                    std::string("LSAN_OPTIONS=") + KELVANE_OPENCL_LSAN_OPTIONS});
}

void PrintTo(const library_row& row, std::ostream* out) {
    *out << row.name;
}

class OpenclLibraries : public testing::TestWithParam<library_row> {};

TEST_P(OpenclLibraries, EachTypeAndLayoutPassesOrIsSkippedWithTheLibrarysReason) {
    SKIP_WITHOUT_OPENCL_DEVICE();
    struct row {
        const char* options;
        outcome vkfft;
        outcome clfft;
    };
    using enum outcome;
    const row rows[] = {
        // Each type, ranks 1 to 3.
        {"--type c2c --shape 1024", pass, pass},
        {"--type c2c --shape 60 --inverse", pass, pass},
        {"--type z2z --shape 30x28", pass, pass},
        {"--type r2c --shape 64x30", pass, pass},
        {"--type c2r --shape 12x10x8", pass, pass},
        {"--type d2z --shape 48 --batch 3", pass, pass},
        {"--type z2d --shape 40x6", pass, pass},
        // In place, inverse, batches.
        {"--type z2z --shape 9x10 --inverse --in-place", pass, pass},
        {"--type r2c --shape 32 --in-place --batch 2", pass, pass},
        {"--type c2r --shape 20x8 --in-place", pass, pass},
        // The advanced layout: padded rows and members, and an interleaved batch.
        {"--type c2c --shape 16x12 --batch 2 --embed 18x14 --dist 300", pass, pass},
        {"--type c2c --shape 64 --batch 4 --stride 4 --dist 1", skip, pass},
        // Lengths the libraries cannot all take: clFFT's radices stop at 13, VkFFT's R2C of
        // this version takes no odd length of this size.
        {"--type c2c --shape 17", pass, skip},
        {"--type r2c --shape 65537", skip, skip},
    };
    const library_row& library = GetParam();
    const std::unique_ptr<device> d = open_opencl_device(library.make(), 0);
    for (const row& r : rows) {
        const case_result result = checked(*d, case_of(r.options));
        const outcome expected = std::string(library.name) == "VkFFT" ? r.vkfft : r.clfft;
        if (expected == outcome::skip) {
            ASSERT_TRUE(result.skipped) << r.options;
            EXPECT_NE(result.skipped->find(library.name), std::string::npos) << *result.skipped;
            EXPECT_FALSE(result.pass) << r.options;
        } else {
            EXPECT_FALSE(result.skipped) << r.options << ": " << result.skipped.value_or("");
            EXPECT_TRUE(result.pass) << r.options << ": rel L2 " << result.device.rel_l2
                                     << ", limit " << result.limits.rel_l2;
            EXPECT_TRUE(result.first_execution_seconds) << r.options;
        }
    }
}

// The library with its plan's buffers swapped, as a caller who mixes up an inverse's input and
// output makes it: the plan reads the poisoned output buffer and writes the input.
class swapped_buffers final : public opencl_fft_library {
  public:
    explicit swapped_buffers(std::unique_ptr<opencl_fft_library> real) : real_(std::move(real)) {}
    std::string name() const override { return real_->name(); }
    std::string version() const override { return real_->version(); }
    opencl_fft_outcome plan(const opencl_context& cx, const transform_case& c, cl_mem in,
                            cl_mem out) override {
        return real_->plan(cx, c, out, in);
    }

  private:
    std::unique_ptr<opencl_fft_library> real_;
};

TEST_P(OpenclLibraries, AnInverseThroughSwappedBuffersFails) {
    SKIP_WITHOUT_OPENCL_DEVICE();
    const std::unique_ptr<device> d =
        open_opencl_device(std::make_unique<swapped_buffers>(GetParam().make()), 0);
    const case_result r = checked(*d, case_of("--type c2c --shape 256 --inverse"));
    ASSERT_FALSE(r.skipped);
    EXPECT_FALSE(r.pass);
    EXPECT_FALSE(r.device.rel_l2 <= r.limits.rel_l2) << r.device.rel_l2;
}

// A run through a library: a case it cannot express is SKIP with the library's reason in every
// report, counted apart and never as a pass; the run passes on the cases that ran, fails where
// none ran, and --strict makes a skip fail it. The rerun line names the library.
TEST(OpenclRun, ASkipIsReportedWithItsReasonAndNeverPasses) {
    SKIP_WITHOUT_OPENCL_DEVICE();
    const kelvane::test_support::scratch_folder folder;
    const std::string json_path = folder / "run.json";
    const auto run = run_verify;
    const auto mixed = run({"--backend", "clfft", "--type", "c2c", "--shape", "64,17", "--rounds",
                            "1", "--json", json_path});
    EXPECT_EQ(mixed.exit_status, 0) << mixed.err;
    EXPECT_NE(mixed.out.find("SKIP: clFFT cannot express it: clfftCreateDefaultPlan: "
                             "CLFFT_NOTIMPLEMENTED (4097)"),
              std::string::npos)
        << mixed.out;
    EXPECT_NE(mixed.out.find("verdict: PASS (1 of 2 cases pass, 1 skipped, not counted as "
                             "passes)"),
              std::string::npos)
        << mixed.out;
    EXPECT_NE(mixed.out.find("kelvane-verify --type c2c --shape 17 --input random --seed "
                             "20250101 --backend clfft"),
              std::string::npos)
        << mixed.out;
    const nlohmann::json report =
        nlohmann::json::parse(kelvane::test_support::read_file(json_path));
    EXPECT_EQ(report["cases"][1]["verdict"], "skip");
    EXPECT_NE(report["cases"][1]["skipped"].get<std::string>().find("clFFT"), std::string::npos);
    EXPECT_EQ(report["provenance"]["device"]["backend"], "clFFT");
    // A measured peak, against which each timed case's bandwidth is an efficiency.
    const double peak = report["provenance"]["device"]["peak_gbps"].get<double>();
    EXPECT_GT(peak, 0.0);
    const double efficiency =
        report["cases"][0]["timings"]["bandwidth"]["execution_gbps"].get<double>() / peak;
    EXPECT_NEAR(report["cases"][0]["timings"]["bandwidth"]["efficiency"].get<double>(), efficiency,
                1e-12 * efficiency);

    const auto strict = run(
        {"--backend", "clfft", "--type", "c2c", "--shape", "64,17", "--rounds", "1", "--strict"});
    EXPECT_EQ(strict.exit_status, 1) << strict.err;
    EXPECT_NE(strict.out.find("1 skipped, which --strict fails"), std::string::npos) << strict.out;

    const auto none_ran = run({"--backend", "clfft", "--type", "c2c", "--shape", "17"});
    EXPECT_EQ(none_ran.exit_status, 1) << none_ran.err;
}

// Two libraries' runs of the same cases, compared: matched case by case, each run's library
// named in the provenance, and timings on different clocks not set against each other.
TEST(OpenclRun, AComparisonSetsOneLibraryAgainstAnother) {
    SKIP_WITHOUT_OPENCL_DEVICE();
    const kelvane::test_support::scratch_folder folder;
    const std::vector<std::string> cases = {"--type",   "z2z",      "--shape",
                                            "64,30x28", "--rounds", "1"};
    auto run_with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), cases.begin(), cases.end());
        const auto run = run_verify(arguments);
        EXPECT_EQ(run.exit_status, 0) << run.err;
    };
    run_with({"--json", folder / "cufft.json"});
    run_with({"--backend", "vkfft", "--json", folder / "vkfft.json"});
    const auto compared = run_verify({"--compare", folder / "cufft.json", folder / "vkfft.json"});
    EXPECT_EQ(compared.out.find("only in"), std::string::npos) << compared.out;
    EXPECT_NE(compared.out.find("  library   cuFFT "), std::string::npos) << compared.out;
    EXPECT_NE(compared.out.find("            VkFFT 1."), std::string::npos) << compared.out;
    EXPECT_NE(compared.out.find("execution not compared: timed on host (emulated device) in OLD, "
                                "on device events in NEW"),
              std::string::npos)
        << compared.out;
}

// The whole quick suite through the library: every case it runs passes, every case it cannot
// express is listed with the library's reason.
TEST_P(OpenclLibraries, TheQuickSuitePassesWithItsSkipsListed) {
    SKIP_WITHOUT_OPENCL_DEVICE();
    const kelvane::test_support::scratch_folder folder;
    const std::string json_path = folder / "quick.json";
    const auto run = run_verify({"--backend", GetParam().option, "--suite", "quick", "--rounds",
                                 "1", "--fftw-plan", "estimate", "--quiet", "--json", json_path});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    const nlohmann::json report =
        nlohmann::json::parse(kelvane::test_support::read_file(json_path));
    for (const nlohmann::json& c : report["cases"]) {
        EXPECT_NE(c["verdict"], "fail") << c["rerun"];
        if (c["verdict"] == "skip") {
            EXPECT_NE(c["skipped"].get<std::string>().find(GetParam().name), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Each, OpenclLibraries,
                         testing::Values(library_row{"VkFFT", "vkfft", vkfft_library},
                                         library_row{"clFFT", "clfft", clfft_library}),
                         [](const testing::TestParamInfo<library_row>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
