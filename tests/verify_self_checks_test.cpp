// kelvane-verify judging a device by itself, as it does where the exact transform does not fit
// in memory: every type and layout passes its linearity, impulse and time-shift checks, and a
// wrong element fails them at its batch member.
#include "quick_report.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

const std::string verify_program = KELVANE_VERIFY_PROGRAM;

kelvane::test_support::quick_report
run_judged_by(const std::string& yardstick, std::vector<std::string> arguments,
              const std::vector<std::string>& environment = {}) {
    if (!yardstick.empty()) arguments.insert(arguments.end(), {"--yardstick", yardstick});
    return kelvane::test_support::run_for_report(verify_program, arguments, environment);
}

TEST(VerifySelfChecks, EveryTypePassesAndAWrongElementFailsAtItsMember) {
    // `element` is the flat index into the output buffer, in elements of the output's type.
    struct row {
        std::vector<std::string> arguments;
        std::size_t element;
        std::size_t member;
    };
    const std::vector<row> rows = {
        {{"--type", "c2c", "--shape", "1000"}, 123, 0},
        {{"--type", "z2z", "--shape", "64x48", "--batch", "3", "--inverse"}, 2 * 64 * 48 + 5, 2},
        {{"--type", "r2c", "--shape", "512x511", "--in-place"}, 10, 0},
        // In place, each member of the real output takes 19x17 rows of 2(13/2 + 1) reals.
        {{"--type", "c2r", "--shape", "19x17x13", "--batch", "2", "--in-place"},
         19 * 17 * 14 + 3,
         1},
        {{"--type", "d2z", "--shape", "45x33", "--batch", "2"}, 45 * 17 + 4, 1},
        {{"--type", "z2d", "--shape", "30x40", "--batch", "3"}, 2 * 30 * 40 + 7, 2},
        {{"--type", "c2c", "--shape", "256", "--batch", "5", "--stride", "5", "--dist", "1"},
         3 + 10 * 5,
         3},
        {{"--type", "c2c", "--shape", "60x50", "--batch", "3", "--embed", "64x56"},
         2 * 64 * 56 + 100,
         2},
    };
    for (const row& r : rows) {
        const std::string name = r.arguments[1] + " " + r.arguments[3];
        const std::size_t rank = static_cast<std::size_t>(std::count(r.arguments[3].begin(),
                                                                     r.arguments[3].end(), 'x')) +
                                 1;
        const auto sound = run_judged_by("self", r.arguments);
        ASSERT_EQ(sound.status, 0) << name << sound.out << sound.err;
        const auto& judged = sound.json["cases"][0];
        EXPECT_EQ(judged["yardstick"], "self") << name;
        ASSERT_EQ(judged["self_checks"].size(), 2 + rank) << name;
        for (const auto& check : judged["self_checks"])
            EXPECT_TRUE(check["pass"].get<bool>()) << name << " " << check.dump();
        EXPECT_TRUE(judged["comparisons"]["gpu_vs_exact"]["rel_l2"].is_null()) << name;

        const auto wrong = run_judged_by(
            "self", r.arguments, {"KELVANE_EMU_PERTURB=" + std::to_string(r.element) + ":0.01"});
        EXPECT_EQ(wrong.status, 1) << name;
        const auto& failed = wrong.json["cases"][0];
        EXPECT_EQ(failed["verdict"], "fail") << name;
        // The impulse's output is known exactly: it names the member.
        const auto& impulse = failed["self_checks"][1];
        EXPECT_EQ(impulse["check"], "impulse") << name;
        EXPECT_FALSE(impulse["pass"].get<bool>()) << name;
        EXPECT_EQ(impulse["worst_member"], r.member) << name;
        EXPECT_NE(wrong.out.find("impulse"), std::string::npos) << name;
    }
}

TEST(VerifySelfChecks, AutoJudgesExactlyWhereTheExactTransformFits) {
    for (const std::string& chosen : {std::string(), std::string("auto"), std::string("exact")}) {
        const auto judged = run_judged_by(chosen, {"--type", "r2c", "--shape", "64x48"});
        ASSERT_EQ(judged.status, 0) << chosen << judged.err;
        const auto& c = judged.json["cases"][0];
        EXPECT_EQ(c["yardstick"], "exact") << chosen;
        EXPECT_TRUE(c["self_checks"].empty()) << chosen;
        EXPECT_TRUE(c["comparisons"]["gpu_vs_exact"]["rel_l2"].is_number()) << chosen;
    }
}

} // namespace
