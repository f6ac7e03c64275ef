// The statistics of timed samples: a series' median and its interval, and the rank test that
// tells two runs' samples apart, distribution-free because timings are skewed and heavy-tailed.
#pragma once

#include <span>
#include <vector>

namespace kelvane::verify {

// Median, minimum and maximum of some seconds.
struct statistics {
    double median = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
};
statistics summarise(std::vector<double> seconds); // precondition: not empty

// The confidence the intervals aim at.
inline constexpr double interval_confidence = 0.95;

// An interval and the confidence it has: below interval_confidence where the samples are too
// few to reach it.
struct interval {
    double low = 0.0;
    double high = 0.0;
    double confidence = 0.0;
};

// The median's interval from order statistics, [x(k), x(n+1-k)] with the largest k that covers
// the median with interval_confidence; with too few samples for that, the whole range.
// Precondition: not empty.
interval median_interval(std::vector<double> samples);

// The two-sided p-value of the Mann-Whitney U test that `a` and `b` come from one distribution:
// exact where no value is tied and neither holds more than exact_u_samples, else the normal
// approximation with tie and continuity corrections. 1 where either is empty.
inline constexpr std::size_t exact_u_samples = 200;
double mann_whitney_p(std::span<const double> a, std::span<const double> b);

// The two-sided p-value of the sign test that values are as often above 0 as below it (zeros
// left out). 1 where none is left.
double sign_test_p(std::span<const double> values);

// A robust standard deviation: 1.4826 times the median absolute deviation from the median,
// which is the standard deviation for normal values and ignores a few far ones.
// Precondition: not empty.
double robust_spread(std::span<const double> values);

// The Benjamini-Hochberg adjusted p-values of a family of tests, in the order given: a test is
// significant at false discovery rate q where its adjusted value is at most q.
std::vector<double> benjamini_hochberg(std::span<const double> p);

// How much longer `after` takes than `before`: the median of every ratio after_j / before_i
// (the Hodges-Lehmann estimate on the logarithms), with the interval the U test's quantiles
// give. Precondition: neither is empty, every value positive.
struct ratio_estimate {
    double ratio = 1.0;
    interval range;
};
ratio_estimate ratio_of(std::span<const double> before, std::span<const double> after);

} // namespace kelvane::verify
