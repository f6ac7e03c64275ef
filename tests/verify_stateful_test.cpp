// kelvane-verify against faults a plan's first execution cannot show, each made by the
// emulated library on request: later executions that write nothing, an R2C that leaves a part
// unwritten, a wrong last column in place at an odd length, a write past the output, a write
// into a layout's gaps, scratch read from the work area. Each fails, naming where, and passes
// without its fault.
#include "quick_report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

const std::string verify_program = KELVANE_VERIFY_PROGRAM;

kelvane::test_support::quick_report run_with(const std::vector<std::string>& arguments,
                                             const std::string& fault) {
    return kelvane::test_support::run_for_report(verify_program, arguments,
                                                 {"KELVANE_EMU_FAULT=" + fault});
}

TEST(VerifyStateful, EachCheckFailsOnTheFaultItExistsFor) {
    struct row {
        std::string fault;
        std::vector<std::string> arguments;
        const char* key;  // the case's finding in the JSON, or null where only the values show it
        const char* line; // what the text says
    };
    const std::vector<row> rows = {
        {"stale",
         {"--type", "c2c", "--shape", "1000"},
         "execution_difference",
         "execution 2 differs from execution 1 at member 0, index 0"},
        {"stale",
         {"--type", "z2d", "--shape", "30x40", "--batch", "3", "--in-place"},
         "execution_difference",
         "execution 2 differs from execution 1"},
        {"dc_imaginary",
         {"--type", "r2c", "--shape", "1000"},
         "unwritten_elements",
         "1 output element kept the poison, the first at member 0, index 0"},
        {"dc_imaginary",
         {"--type", "d2z", "--shape", "19x17x13", "--batch", "2"},
         "unwritten_elements",
         "2 output elements kept the poison, the first at member 0, index 0"},
        {"past_end",
         {"--type", "c2c", "--shape", "1000"},
         "guard_writes",
         "the nearest at the output buffer's end + 0 bytes"},
        {"past_end",
         {"--type", "r2c", "--shape", "512x511", "--in-place"},
         "guard_writes",
         "the nearest at the in-place buffer's end + 0 bytes"},
        {"odd_last_column", {"--type", "r2c", "--shape", "512x511", "--in-place"}, nullptr, ""},
        {"odd_last_column", {"--type", "d2z", "--shape", "45x33", "--in-place"}, nullptr, ""},
        // Scratch read before it is written: the poisoned work area makes the output NaN.
        {"work_area", {"--type", "c2c", "--shape", "1000"}, nullptr, ""},
        {"work_area", {"--type", "z2z", "--shape", "64x48", "--batch", "3"}, nullptr, ""},
    };
    for (const row& r : rows) {
        const std::string name = r.fault + " " + r.arguments[1] + " " + r.arguments[3];
        const auto sound = run_with(r.arguments, "");
        ASSERT_EQ(sound.status, 0) << name << sound.out;
        const auto& passed = sound.json["cases"][0];
        EXPECT_GE(passed["executions_compared"].get<int>(), 2) << name;
        EXPECT_TRUE(passed["executions_bitwise"].get<bool>()) << name;
        EXPECT_TRUE(passed["stream_execution"].get<bool>()) << name;
        EXPECT_EQ(passed["concurrent_plans"], 4) << name;
        for (const char* key : {"unwritten_elements", "guard_writes", "gap_writes"})
            EXPECT_EQ(passed[key], 0) << name << " " << key;

        const auto faulty = run_with(r.arguments, r.fault);
        EXPECT_EQ(faulty.status, 1) << name;
        const auto& failed = faulty.json["cases"][0];
        EXPECT_EQ(failed["verdict"], "fail") << name;
        if (r.key != nullptr) {
            EXPECT_FALSE(failed[r.key].is_null() || failed[r.key] == 0) << name;
            EXPECT_NE(faulty.out.find(r.line), std::string::npos) << name << "\n" << faulty.out;
        }
    }
}

TEST(VerifyStateful, GapWritesAreANoteUnlessTheLayoutIsStrict) {
    // As cuFFT leaves a layout's gaps to the caller, a library writing them is reported in
    // every strided or padded case, and fails one only with --strict-layout.
    const std::vector<std::vector<std::string>> strided = {
        {"--type", "c2c", "--shape", "1000", "--batch", "3", "--stride", "2", "--dist", "2100"},
        {"--type", "r2c", "--shape", "512", "--batch", "4", "--stride", "3", "--dist", "1600"},
        {"--type", "z2z", "--shape", "60x40", "--batch", "2", "--dist", "2500", "--ostride", "2",
         "--odist", "4900"},
    };
    for (const auto& arguments : strided) {
        const std::string name = arguments[1] + " " + arguments[3];
        const auto noted = run_with(arguments, "gap");
        EXPECT_EQ(noted.status, 0) << name;
        EXPECT_GT(noted.json["cases"][0]["gap_writes"].get<int>(), 0) << name;
        EXPECT_NE(noted.out.find("note: wrote into its layout's gaps"), std::string::npos) << name;
        std::vector<std::string> strict = arguments;
        strict.push_back("--strict-layout");
        const auto failed = run_with(strict, "gap");
        EXPECT_EQ(failed.status, 1) << name;
        EXPECT_EQ(failed.json["cases"][0]["verdict"], "fail") << name;
    }
    // A packed layout and an interleaved batch have no gap to write.
    for (const std::vector<std::string>& packed :
         {std::vector<std::string>{"--type", "c2c", "--shape", "1000"},
          std::vector<std::string>{"--type", "c2c", "--shape", "256", "--batch", "5", "--stride",
                                   "5", "--dist", "1", "--strict-layout"}}) {
        const auto clean = run_with(packed, "gap");
        EXPECT_EQ(clean.status, 0) << packed[3];
        EXPECT_EQ(clean.json["cases"][0]["gap_writes"], 0) << packed[3];
    }
}

TEST(VerifyStateful, APlanThatWritesOnlyOnceFailsEveryCaseOfTheQuickSuite) {
    const auto suite = run_with({"--suite", "quick"}, "stale");
    EXPECT_EQ(suite.status, 1);
    ASSERT_FALSE(suite.json["cases"].empty());
    for (const auto& c : suite.json["cases"])
        EXPECT_EQ(c["verdict"], "fail") << c["rerun"];
}

TEST(VerifyStateful, PlansRunAtOnceOnlyWhereTheDeviceHoldsThem) {
    // A case near the device's size is checked without the four more plans, not stopped.
    const std::vector<std::string> arguments = {"--type", "c2c", "--shape", "1000"};
    const auto roomy = kelvane::test_support::run_for_report(verify_program, arguments);
    ASSERT_EQ(roomy.status, 0) << roomy.err;
    EXPECT_EQ(roomy.json["cases"][0]["concurrent_plans"], 4);
    const auto small = kelvane::test_support::run_for_report(verify_program, arguments,
                                                             {"KELVANE_EMU_DEVICE_BYTES=280000"});
    ASSERT_EQ(small.status, 0) << small.err;
    const auto& checked = small.json["cases"][0];
    EXPECT_EQ(checked["concurrent_plans"], 0);
    EXPECT_TRUE(checked["stream_execution"].get<bool>());
    EXPECT_EQ(checked["verdict"], "pass");
}

} // namespace
