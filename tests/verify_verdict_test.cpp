// kelvane-verify's verdict: the signal's norms, and the seeded random input's bins, one of which
// is enough to fail a run.
#include "child_process.hpp"
#include "files.hpp"
#include "quick_report.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using kelvane::test_support::run_program;

const std::string verify_program = KELVANE_VERIFY_PROGRAM;

nlohmann::json run_for_json(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment, int expected_status) {
    auto result = kelvane::test_support::run_for_report(verify_program, arguments, environment);
    EXPECT_EQ(result.status, expected_status) << result.err << result.out;
    return std::move(result.json);
}

// The random input's cases of a run of kelvane's transform.
std::vector<nlohmann::json> random_cases(const nlohmann::json& report) {
    std::vector<nlohmann::json> random;
    for (const auto& c : report["cases"])
        if (c["input"] == "random") random.push_back(c);
    return random;
}

TEST(VerifyVerdict, SoundTransformsPassAtEverySizeAndSeed) {
    // four1 and the emulation, on the signal and on random inputs of several seeds.
    for (const char* seed : {"1", "2", "20250101", "18446744073709551615"}) {
        const auto report = run_for_json({"--sizes", "1:16", "--seed", seed}, {}, 0);
        ASSERT_FALSE(report.is_discarded()) << seed;
        ASSERT_EQ(report["cases"].size(), 32U) << seed;
        for (const auto& random : random_cases(report)) {
            EXPECT_EQ(random["verdict"], "pass") << seed << " at " << random["shape"];
            const double limit = random["tolerances"]["bin_error"].get<double>();
            EXPECT_LT(random["comparisons"]["gpu_vs_exact"]["largest_bin_error"].get<double>(),
                      limit / 4);
            EXPECT_LT(random["comparisons"]["four1_vs_exact"]["largest_bin_error"].get<double>(),
                      limit / 4);
        }
    }
}

TEST(VerifyVerdict, OneWrongBinInAQuietPartFails) {
    // At 2^20 the signal's spectrum is about 0.5 in these bins, 742468 at bin 0: the signal's
    // norms cannot see these errors, the random input's bins can.
    struct row {
        const char* perturbation;
        std::size_t bin;
    };
    for (const auto& [perturbation, bin] : {row{"KELVANE_EMU_PERTURB=300000:0.05", 300000},
                                            row{"KELVANE_EMU_PERTURB=500000:0.5", 500000}}) {
        const auto report = run_for_json({}, {perturbation}, 1);
        ASSERT_FALSE(report.is_discarded()) << perturbation;
        EXPECT_EQ(report["verdict"], "fail") << perturbation;
        const auto& signal = report["cases"][0];
        EXPECT_EQ(signal["verdict"], "pass") << "the signal alone passes: " << perturbation;
        const auto random = random_cases(report).at(0);
        EXPECT_EQ(random["verdict"], "fail") << perturbation;
        EXPECT_EQ(random["comparisons"]["gpu_vs_exact"]["largest_error_index"], bin);
        ASSERT_FALSE(random["worst_bins"].empty());
        EXPECT_EQ(random["worst_bins"][0]["index"], bin);
    }
}

TEST(VerifyVerdict, EverySizeOfASweepFailsForOneBinAHundredLevelsOff) {
    // Size 2^k's last bin is off by 100 eps sqrt(k) rms|X|, rms|X| = sqrt(2^k * 2/3) for parts
    // uniform in [-1, 1); a larger size has that bin too, off by less than its own offset.
    constexpr int largest = 16;
    std::string perturbation = "KELVANE_EMU_PERTURB=";
    for (int k = 1; k <= largest; ++k) {
        const double n = std::ldexp(1.0, k);
        const double offset = 100 * 0x1p-24 * std::sqrt(k) * std::sqrt(n * 2 / 3);
        perturbation += (k > 1 ? "," : "") + std::to_string(static_cast<long>(n) - 1) + ":" +
                        std::to_string(offset);
    }
    const auto report =
        run_for_json({"--sizes", "1:" + std::to_string(largest)}, {perturbation}, 1);
    ASSERT_FALSE(report.is_discarded());
    const auto random = random_cases(report);
    ASSERT_EQ(random.size(), static_cast<std::size_t>(largest));
    for (const auto& size : random) {
        const std::size_t n = size["shape"][0].get<std::size_t>();
        EXPECT_EQ(size["verdict"], "fail") << n;
        EXPECT_EQ(size["comparisons"]["gpu_vs_exact"]["largest_error_index"], n - 1);
        bool listed = false;
        for (const auto& bin : size["worst_bins"])
            listed = listed || bin["index"] == n - 1;
        EXPECT_TRUE(listed) << "the worst bins of " << n;
    }
}

TEST(VerifyVerdict, EachToleranceDecidesItsPart) {
    struct row {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
    };
    const std::vector<row> rows = {
        {{}, {}, 0},
        {{"--tol-l2", "1e-12"}, {}, 1},
        {{"--tol-linf", "1e-12"}, {}, 1},
        {{"--tol-bin", "0.01"}, {}, 1},
        {{}, {"KELVANE_EMU_PERTURB=1234:100"}, 1},
        {{"--tol-l2", "1", "--tol-linf", "1", "--tol-bin", "1e9"},
         {"KELVANE_EMU_PERTURB=1234:100"},
         0},
    };
    for (const row& r : rows) {
        std::vector<std::string> command = {verify_program, "--sizes", "12:12", "--rounds", "1",
                                            "--warmups",    "0"};
        command.insert(command.end(), r.arguments.begin(), r.arguments.end());
        const auto result = run_program(command, r.environment);
        EXPECT_EQ(result.exit_status, r.status)
            << testing::PrintToString(r.arguments) << testing::PrintToString(r.environment);
    }
}

TEST(VerifyVerdict, TheSeedReproducesTheFigures) {
    auto random_figures = [](const char* seed) {
        const auto report = run_for_json({"--sizes", "10:10", "--seed", seed}, {}, 0);
        const auto random = random_cases(report).at(0);
        EXPECT_EQ(random["seed"], std::stoull(seed));
        return random["comparisons"].dump();
    };
    EXPECT_EQ(random_figures("5"), random_figures("5"));
    EXPECT_NE(random_figures("5"), random_figures("6"));
}

} // namespace
