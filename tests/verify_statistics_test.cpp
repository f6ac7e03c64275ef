// The statistics that tell noise from change: the median's interval, the rank test (its exact
// path checked against counting every arrangement, its normal path against a case worked by
// hand), the correction over many tests, the ratio of two runs, and the rule that compares two
// runs' cases.
#include "compare.hpp"
#include "statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kelvane::verify;

TEST(Statistics, TheMediansIntervalTakesTheOrderStatisticsThatCoverIt) {
    struct row {
        std::vector<double> samples;
        double low;
        double high;
        double confidence; // 1 - 2 P(B <= k - 1), B binomial(n, 1/2)
    };
    const row rows[] = {
        {{4.0}, 4.0, 4.0, 0.0},
        {{3.0, 1.0, 2.0}, 1.0, 3.0, 0.75}, // too few for 95 %: the whole range
        {{6, 5, 4, 3, 2, 1}, 1.0, 6.0, 1.0 - 2.0 / 64.0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2.0, 9.0, 1.0 - 2.0 * 11.0 / 1024.0},
        {{5, 5, 5, 5, 5, 5, 5, 5, 5}, 5.0, 5.0, 1.0 - 2.0 * 10.0 / 512.0}, // ties
    };
    for (const row& r : rows) {
        const interval got = median_interval(r.samples);
        EXPECT_EQ(got.low, r.low) << r.samples.size() << " samples";
        EXPECT_EQ(got.high, r.high) << r.samples.size() << " samples";
        EXPECT_NEAR(got.confidence, r.confidence, 1e-12) << r.samples.size() << " samples";
    }
}

// The U test's two-sided p-value by counting every way of drawing the first sample's ranks.
double counted_p(std::size_t m, std::size_t n, std::size_t observed_u) {
    std::size_t at_most = 0;
    std::size_t arrangements = 0;
    for (std::uint32_t mask = 0; mask < (1U << (m + n)); ++mask) {
        if (static_cast<std::size_t>(__builtin_popcount(mask)) != m) continue;
        ++arrangements;
        std::size_t u = 0; // pairs in which the first sample's value is larger
        std::size_t below = 0;
        for (std::size_t rank = 0; rank < m + n; ++rank)
            if ((mask >> rank) & 1U)
                u += below;
            else
                ++below;
        const std::size_t smaller = std::min(observed_u, m * n - observed_u);
        if (u <= smaller) ++at_most;
    }
    return std::min(1.0, 2.0 * static_cast<double>(at_most) / static_cast<double>(arrangements));
}

TEST(Statistics, TheExactRankTestAgreesWithCountingEveryArrangement) {
    std::mt19937_64 random(20261213);
    for (const auto& [m, n] : {std::pair{1, 1}, {2, 3}, {4, 4}, {3, 7}, {6, 5}, {8, 8}}) {
        for (int draw = 0; draw < 5; ++draw) {
            std::vector<double> values(static_cast<std::size_t>(m + n));
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<double>(i);
            std::shuffle(values.begin(), values.end(), random);
            const std::vector<double> a(values.begin(), values.begin() + m);
            const std::vector<double> b(values.begin() + m, values.end());
            std::size_t u = 0;
            for (const double x : a)
                for (const double y : b)
                    u += x > y ? 1 : 0;
            EXPECT_NEAR(mann_whitney_p(a, b),
                        counted_p(static_cast<std::size_t>(m), static_cast<std::size_t>(n), u),
                        1e-12)
                << m << " and " << n << " values, U = " << u;
        }
    }
}

TEST(Statistics, TiedValuesTakeTheNormalPathWithItsCorrections) {
    // Worked by hand: mid-ranks give U = 2 of 25; the tie groups of 3, 4 and 3 values shrink
    // the variance to 25/12 (11 - 108/90); with the continuity correction z = 10 / 4.5185.
    const std::vector<double> a = {1, 1, 1, 2, 2};
    const std::vector<double> b = {2, 2, 3, 3, 3};
    EXPECT_NEAR(mann_whitney_p(a, b), 0.026888454103745792, 1e-15);
    EXPECT_NEAR(mann_whitney_p(b, a), 0.026888454103745792, 1e-15);
    const std::vector<double> same(12, 1.0);
    EXPECT_EQ(mann_whitney_p(same, same), 1.0);
    EXPECT_EQ(mann_whitney_p(same, {}), 1.0);
}

TEST(Statistics, BenjaminiHochbergAdjustsInTheOrderGiven) {
    struct row {
        std::vector<double> p;
        std::vector<double> adjusted;
    };
    const row rows[] = {
        {{0.01, 0.04, 0.03, 0.005}, {0.02, 0.04, 0.04, 0.02}},
        {{0.5}, {0.5}},
        {{0.9, 0.01, 0.8}, {0.9, 0.03, 0.9}},
        {{}, {}},
    };
    for (const row& r : rows) {
        const std::vector<double> got = benjamini_hochberg(r.p);
        ASSERT_EQ(got.size(), r.adjusted.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], r.adjusted[i], 1e-15) << r.p.size() << " tests, test " << i;
    }
}

TEST(Statistics, ARatioOfTwoRunsAndItsIntervalCoverTheShift) {
    const std::vector<double> before = {1.00, 1.02, 0.99, 1.01, 1.03, 0.98, 1.00, 1.01, 0.97, 1.02};
    std::vector<double> after;
    for (const double b : before)
        after.push_back(b * 1.5);
    const ratio_estimate slower = ratio_of(before, after);
    EXPECT_NEAR(slower.ratio, 1.5, 0.01);
    EXPECT_LT(slower.range.low, 1.5);
    EXPECT_GT(slower.range.high, 1.5);
    EXPECT_GE(slower.range.confidence, interval_confidence);
    const ratio_estimate same = ratio_of(before, before);
    EXPECT_EQ(same.ratio, 1.0);
    EXPECT_LT(same.range.low, 1.0);
    EXPECT_GT(same.range.high, 1.0);
    // Three rounds a side cannot reach 95 %: the interval says how sure it is.
    const std::vector<double> three = {1.0, 1.1, 1.2};
    const std::vector<double> three_later = {1.05, 1.15, 1.25};
    EXPECT_NEAR(ratio_of(three, three_later).range.confidence, 0.9, 1e-12);
}

// A comparison of `cases` cases, ten samples each, every NEW sample its OLD one times the
// case's factor: the execution's on `execution_clock`, the leg's and FFTW's on the host's.
struct two_runs {
    reported_run before;
    reported_run after;
};
two_runs runs_of(const std::vector<double>& execution_factors,
                 const std::vector<double>& leg_factors,
                 const std::vector<double>& fftw_factors = {},
                 const std::string& execution_clock = "host (emulated device)") {
    two_runs runs{{"old.json", {}, {}}, {"new.json", {}, {}}};
    for (std::size_t i = 0; i < execution_factors.size(); ++i) {
        reported_case c;
        c.key = "c2c " + std::to_string(100 + i);
        c.length = static_cast<double>(100 + i);
        c.pass = true;
        c.rel_l2 = 1e-7;
        c.level = 1e-7;
        reported_case n = c;
        for (int k = 0; k < 10; ++k) {
            const double sample = 1e-3 * (1.0 + 0.003 * ((k * 7) % 10));
            c.times[0].samples.push_back(sample);
            n.times[0].samples.push_back(sample * execution_factors[i]);
            c.times[1].samples.push_back(2.0 * sample);
            n.times[1].samples.push_back(2.0 * sample * leg_factors[i]);
            c.times[2].samples.push_back(0.5 * sample);
            n.times[2].samples.push_back(0.5 * sample *
                                         (fftw_factors.empty() ? 1.0 : fftw_factors[i]));
        }
        for (reported_case* r : {&c, &n}) {
            r->times[0].clock = execution_clock;
            r->times[1].clock = r->times[2].clock = "host";
        }
        runs.before.cases.push_back(c);
        runs.after.cases.push_back(n);
    }
    runs.before.provenance = runs.after.provenance = {{"device", "emulated"}};
    return runs;
}

TEST(Statistics, AComparisonTellsAChangedCaseFromRunToRunSpread) {
    // Factors from one run to another as this machine gives them: a case's time moves by a
    // spread of some 15 % with no change to the code.
    std::vector<double> spread_factors;
    std::mt19937_64 random(3);
    std::normal_distribution<double> noise(0.0, 0.15);
    for (int i = 0; i < 40; ++i)
        spread_factors.push_back(std::exp(std::clamp(noise(random), -0.45, 0.45)));
    std::vector<double> ones(40, 1.0);
    std::vector<double> one_slower = ones;
    one_slower[17] = 1.5;
    std::vector<double> leg_slower = ones;
    leg_slower[3] = 3.0;
    struct row {
        std::string name;
        std::vector<double> execution;
        std::vector<double> leg;
        std::vector<std::string> regressed; // the cases, in order
        bool run_regressed;
        std::vector<double> fftw = {};
        std::string execution_clock = "host (emulated device)";
    };
    const std::vector<double> all_slower(40, 1.5);
    const std::vector<row> rows = {
        {"identical runs", ones, ones, {}, false},
        {"one case 1.5 times slower", one_slower, ones, {"c2c 117"}, false},
        {"one case 1.05 times slower, under the threshold",
         [&] {
             auto f = ones;
             f[17] = 1.05;
             return f;
         }(),
         ones,
         {},
         false},
        {"every case moved by the run-to-run spread", spread_factors, spread_factors, {}, false},
        {"every case 1.5 times slower", all_slower, ones, {}, true},
        // A whole machine 1.5 times slower moves the emulated device and FFTW alike; a GPU's
        // device clock does not follow the host's.
        {"every case and FFTW 1.5 times slower on the host: the machine",
         all_slower,
         all_slower,
         {},
         false,
         all_slower},
        {"every case 1.5 times slower on the device's clock, FFTW too",
         all_slower,
         ones,
         {},
         true,
         all_slower,
         "device events"},
        // FFTW on every core shares the cores with other work and moves more than the
        // emulated device's one thread: a faster FFTW is no slower device.
        {"FFTW alone 1.3 times faster on the host",
         ones,
         ones,
         {},
         false,
         std::vector<double>(40, 1.0 / 1.3)},
        {"a whole leg three times slower is shown, not gated", ones, leg_slower, {}, false},
        {"too few cases for a spread: the test and the threshold alone",
         {1.0, 1.0, 1.5},
         {1.0, 1.0, 1.0},
         {"c2c 102"},
         false},
    };
    for (const row& r : rows) {
        two_runs runs = runs_of(r.execution, r.leg, r.fftw, r.execution_clock);
        const comparison c = compare_runs(runs.before, runs.after);
        std::vector<std::string> regressed;
        for (const compared_case& m : c.both)
            if (!m.regressions.empty()) regressed.push_back(m.after.key);
        EXPECT_EQ(regressed, r.regressed) << r.name;
        EXPECT_EQ(!c.run_regressions.empty(), r.run_regressed) << r.name;
        EXPECT_EQ(c.regressed(), !r.regressed.empty() || r.run_regressed) << r.name;
    }
    // The regression names its figure and its interval.
    two_runs runs = runs_of(one_slower, ones);
    const comparison c = compare_runs(runs.before, runs.after);
    ASSERT_EQ(c.both[17].regressions.size(), 1U);
    EXPECT_EQ(c.both[17].regressions[0].rfind("execution 50 % slower: NEW/OLD 1.500 [1.4", 0), 0U)
        << c.both[17].regressions[0];
    EXPECT_EQ(c.both[17].times[0].change, time_change::slower);
    // A case whose NEW samples are all slower than every OLD one, half of them by a few percent
    // and half by half as much again: its rank test is significant and its ratio above the
    // threshold, but its interval reaches below the threshold: no evidence of a change as
    // large as the threshold.
    two_runs scattered = runs_of(ones, ones);
    auto& scattered_samples = scattered.after.cases[17].times[0].samples;
    for (std::size_t k = 0; k < scattered_samples.size(); ++k)
        scattered_samples[k] *=
            k < 5 ? 1.03 + 0.01 * static_cast<double>(k) : 1.5 + 0.1 * static_cast<double>(k - 5);
    const comparison s = compare_runs(scattered.before, scattered.after);
    const series_change& wide = s.both[17].times[0];
    ASSERT_LE(wide.q, false_discovery_rate);
    ASSERT_GT(wide.ratio.ratio, 1.0 + default_threshold);
    ASSERT_LT(wide.ratio.range.low, 1.0 + default_threshold);
    EXPECT_EQ(wide.change, time_change::no_change);
    EXPECT_FALSE(s.regressed());
    // The leg that was three times slower says so, though it does not regress.
    two_runs legs = runs_of(ones, leg_slower);
    EXPECT_EQ(compare_runs(legs.before, legs.after).both[3].times[1].change, time_change::slower);
}

} // namespace
