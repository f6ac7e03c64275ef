// kelvane-verify's written forms: the statistics of the rounds, and JSON that stays valid for
// any number and any text.
#include "reports.hpp"
#include "timings.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using kelvane::verify::statistics;

TEST(ResultsFormatters, RoundStatisticsOfEveryCount) {
    struct row {
        std::vector<double> seconds;
        statistics expected;
    };
    const row rows[] = {
        {{2.0}, {2.0, 2.0, 2.0}},
        {{3.0, 1.0}, {2.0, 1.0, 3.0}},                // an even count: the mean of the middle two
        {{5.0, 1.0, 4.0}, {4.0, 1.0, 5.0}},           // unsorted
        {{4.0, 1.0, 8.0, 2.0}, {3.0, 1.0, 8.0}},      // even, unsorted
        {{1.0, 1.0, 1.0, 7.0, 7.0}, {1.0, 1.0, 7.0}}, // ties
    };
    for (const row& r : rows) {
        const statistics got = kelvane::verify::summarise(r.seconds);
        EXPECT_EQ(got.median, r.expected.median) << r.seconds.size() << " values";
        EXPECT_EQ(got.minimum, r.expected.minimum) << r.seconds.size() << " values";
        EXPECT_EQ(got.maximum, r.expected.maximum) << r.seconds.size() << " values";
    }
}

TEST(ResultsFormatters, JsonHoldsNullForWhatIsNotFiniteAndAnyTextEscaped) {
    kelvane::verify::run_result run;
    run.mode = kelvane::verify::run_mode::table;
    kelvane::verify::case_result r;
    r.transform.lengths = {4};
    r.level = 1e-7;
    r.device = {std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::infinity(),
                -0.0,
                1.0,
                0,
                3};
    run.cases.push_back(r);
    const std::string awkward = "quote \" backslash \\ tab \t bell \x07 newline \n bad \xff end";
    run.table = kelvane::verify::table_facts{awkward};
    run.origin.cpu = awkward;
    const auto parsed = nlohmann::json::parse(kelvane::verify::json_text(run), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["schema"], kelvane::verify::report_schema);
    const auto& device = parsed["cases"][0]["comparisons"]["gpu_vs_exact"];
    EXPECT_TRUE(device["rel_l1"].is_null());
    EXPECT_TRUE(device["rel_l2"].is_null());
    EXPECT_EQ(device["rel_linf"].get<double>(), 0.0);
    EXPECT_EQ(device["largest_error_index"].get<int>(), 3);
    const std::string expected =
        "quote \" backslash \\ tab \t bell \x07 newline \n bad \xef\xbf\xbd end";
    EXPECT_EQ(parsed["table"]["path"], expected);
    EXPECT_EQ(parsed["provenance"]["cpu"], expected);
}

// A timed case whose figures cannot all be right is flagged with the likely cause; a sane one
// is not.
TEST(ResultsFormatters, TimingsThatCannotBeRightAreFlagged) {
    struct row {
        const char* what;
        std::vector<double> legs;       // whole legs, a round each
        std::vector<double> executions; // seconds an execution, a sample each
        std::vector<const char*> flags; // what each flag says
    };
    const row rows[] = {
        {"sane", {2e-3, 2.1e-3, 2.2e-3}, {1e-3, 1.1e-3, 1.2e-3}, {}},
        {"an execution longer than its leg",
         {2e-3, 2.1e-3, 2.2e-3},
         {3e-3, 3.1e-3, 3.2e-3},
         {"exceeds the whole leg's"}},
        {"executions spread", {2e-3, 2.1e-3, 2.2e-3}, {1e-3, 1.1e-3, 1.8e-3}, {"spans 73 %"}},
        {"legs spread and an execution longer",
         {1e-3, 1.1e-3, 3e-3},
         {1.5e-3, 1.5e-3, 1.5e-3},
         {"exceeds the whole leg's", "device_leg's median is in doubt: its interval spans 182 %"}},
        // Many samples and one far outlier: the range is wide, the median is sure.
        {"one outlier among many",
         {2e-3, 2.1e-3, 2.2e-3},
         {1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1.01e-3, 1.02e-3, 9e-3},
         {}},
    };
    for (const row& r : rows) {
        kelvane::verify::case_result c;
        c.timed = true;
        for (const double wall : r.legs) {
            kelvane::verify::round_times round;
            round.wall_seconds = wall;
            c.leg_rounds.push_back(round);
        }
        c.execution.seconds = r.executions;
        const std::vector<std::string> flags = kelvane::verify::timing_flags(c, false);
        ASSERT_EQ(flags.size(), r.flags.size()) << r.what;
        for (std::size_t k = 0; k < flags.size(); ++k)
            EXPECT_NE(flags[k].find(r.flags[k]), std::string::npos) << r.what << ": " << flags[k];
    }
}

} // namespace
