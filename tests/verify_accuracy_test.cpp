// The verifier's yardstick and its measures: the exact spectrum against a direct long-double
// sum, and the error norms on fixtures small enough to work out by hand.
#include "accuracy.hpp"
#include "exact_transform.hpp"
#include "shared_values.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using kelvane::verify::exact_complex;

TEST(ExactSpectrum, AgreesWithADirectLongDoubleSum) {
    // The yardstick must be exact far beyond single precision: relative L2 error <= 1e-15
    // against the plain O(n^2) sum with every twiddle from its own reduced angle.
    std::mt19937_64 random(kelvane::test_support::seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::printf("seed %llu\n", static_cast<unsigned long long>(kelvane::test_support::seed));
    for (const std::size_t n : {1U, 2U, 8U, 64U, 1024U}) {
        std::vector<kelvane_complex> signal(n);
        for (auto& x : signal)
            x = {uniform(random), uniform(random)};
        kelvane::verify::transform_case c;
        c.lengths = {n};
        std::vector<exact_complex> input;
        for (const auto& x : signal)
            input.emplace_back(x.re, x.im);
        const auto fast = kelvane::verify::exact_output(c, input);
        long double difference = 0.0L;
        long double norm = 0.0L;
        for (std::size_t k = 0; k < n; ++k) {
            exact_complex sum = 0.0L;
            for (std::size_t j = 0; j < n; ++j) {
                const long double angle = -2.0L * std::numbers::pi_v<long double> *
                                          static_cast<long double>(j * k % n) /
                                          static_cast<long double>(n);
                sum += exact_complex{signal[j].re, signal[j].im} *
                       exact_complex{std::cos(angle), std::sin(angle)};
            }
            difference += std::norm(fast[k] - sum);
            norm += std::norm(sum);
        }
        const double relative = static_cast<double>(std::sqrt(difference / norm));
        std::printf("n = %zu: relative L2 error of the yardstick %.3g\n", n, relative);
        EXPECT_LE(relative, 1e-15) << n;
    }
}

std::vector<exact_complex> widened(const std::vector<kelvane_complex>& values) {
    std::vector<exact_complex> wide;
    for (const auto& v : values)
        wide.emplace_back(v.re, v.im);
    return wide;
}

TEST(ErrorNorms, OneWrongBinGivesTheNormsWorkedOutByHand) {
    // |exact| = 5, 0, 1, 1: sum 7, sum of squares 27, largest 5, rms sqrt(27 / 4). Bin 2 is off
    // by 0.5.
    const std::vector<exact_complex> exact = {{3, 4}, {0, 0}, {1, 0}, {0, 1}};
    const auto spectrum = widened({{3, 4}, {0, 0}, {1, 0.5f}, {0, 1}});
    const double level = 0.25;
    const auto norms = kelvane::verify::errors_of<exact_complex>(spectrum, exact, exact, 4, level);
    EXPECT_DOUBLE_EQ(norms.rel_l1, 0.5 / 7.0);
    EXPECT_DOUBLE_EQ(norms.rel_l2, std::sqrt(0.25 / 27.0));
    EXPECT_DOUBLE_EQ(norms.rel_linf, 0.5 / 5.0);
    EXPECT_DOUBLE_EQ(norms.bin_units, 0.5 / (level * std::sqrt(27.0 / 4.0)));
    EXPECT_EQ(norms.index, 2U);
    // Against a second approximation, the scale stays the exact spectrum's.
    const auto other = widened({{3, 4}, {0, 0}, {1, 0}, {0, 1.25f}});
    const auto between =
        kelvane::verify::errors_of<exact_complex>(spectrum, other, exact, 4, level);
    EXPECT_DOUBLE_EQ(between.rel_l1, 0.75 / 7.0);
    EXPECT_DOUBLE_EQ(between.rel_linf, 0.5 / 5.0);
    EXPECT_EQ(between.index, 2U);
}

TEST(ErrorNorms, TheWorstMemberGivesEachFigure) {
    // Member 0 is off by 0.5 at element 1, member 1 by 2 at element 0.
    const std::vector<exact_complex> exact = {{1, 0}, {1, 0}, {4, 0}, {4, 0}};
    const auto batch = widened({{1, 0}, {1.5f, 0}, {6, 0}, {4, 0}});
    const auto norms = kelvane::verify::errors_of<exact_complex>(batch, exact, exact, 2, 1.0);
    EXPECT_DOUBLE_EQ(norms.rel_linf, 0.5);
    EXPECT_EQ(norms.member, 0U);
    EXPECT_EQ(norms.index, 1U);
    EXPECT_DOUBLE_EQ(norms.rel_l2, std::sqrt(4.0 / 32.0));
    // A round trip is measured against N times the input.
    const auto twice = widened({{2, 0}, {2, 0}});
    const std::vector<exact_complex> once = {{1, 0}, {1, 0}};
    EXPECT_EQ(kelvane::verify::errors_of<exact_complex>(twice, once, once, 2, 1.0, 2.0L).rel_l2,
              0.0);
}

TEST(ErrorNorms, NotANumberPassesNoTolerance) {
    // A spectrum with NaN must fail, and its NaN bin must be the one named.
    const std::vector<exact_complex> exact = {{1, 0}, {2, 0}, {3, 0}};
    const auto spectrum =
        widened({{1.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {3, 9}});
    const auto norms = kelvane::verify::errors_of<exact_complex>(spectrum, exact, exact, 3, 1.0);
    EXPECT_FALSE(norms.rel_l2 <= 1.0);
    EXPECT_FALSE(norms.rel_linf <= 1.0);
    EXPECT_FALSE(norms.bin_units <= 1.0);
    EXPECT_EQ(norms.index, 1U);
    const auto worst = kelvane::verify::worst_elements<exact_complex>(spectrum, exact, {}, 3, 2);
    ASSERT_EQ(worst.size(), 2U);
    EXPECT_EQ(worst[0].index, 1U);
    EXPECT_EQ(worst[1].index, 2U);
    EXPECT_FALSE(worst[0].four1);
}

TEST(CaseLevel, IsEpsilonTimesTheRootOfTheStageCount) {
    struct row {
        std::vector<std::size_t> lengths;
        kelvane::verify::fft_type type;
        double level;
    };
    using kelvane::verify::fft_type;
    const row rows[] = {
        {{1}, fft_type::c2c, 0x1p-24},       // no stage still rounds once
        {{2}, fft_type::c2c, 0x1p-24},       // one stage
        {{1 << 16}, fft_type::c2c, 0x1p-22}, // sqrt(16) = 4
        {{1 << 20}, fft_type::c2c, 0x1p-24 * std::sqrt(20.0)},
        {{256, 256}, fft_type::z2z, 0x1p-53 * 4.0},
        {{11}, fft_type::c2c, 2 * 0x1p-24 * std::sqrt(std::log2(11.0))}, // a prime above 7
    };
    for (const auto& r : rows) {
        kelvane::verify::transform_case c;
        c.lengths = r.lengths;
        c.type = r.type;
        EXPECT_DOUBLE_EQ(kelvane::verify::case_level(c), r.level) << r.lengths[0];
    }
    kelvane::verify::transform_case c;
    c.lengths = {1 << 16};
    const auto limits = kelvane::verify::limits_of(c, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(limits.rel_l2, kelvane::verify::default_l2_multiple * 0x1p-22);
    EXPECT_DOUBLE_EQ(limits.rel_linf, kelvane::verify::default_linf_multiple * 0x1p-22);
    EXPECT_DOUBLE_EQ(limits.round_trip, 2 * limits.rel_l2);
    EXPECT_EQ(kelvane::verify::limits_of(c, 1e-3, std::nullopt, 3.0).rel_l2, 1e-3);
}

} // namespace
