#include "statistics.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace kelvane::verify {
namespace {

// The chance of one side of an interval, on either side.
constexpr double tail_chance = (1.0 - interval_confidence) / 2.0;

// P(B <= j) for B binomial with n trials of chance 1/2.
double binomial_half_cdf(std::size_t n, std::size_t j) {
    double sum = 0.0;
    const double whole = std::lgamma(static_cast<double>(n) + 1.0);
    for (std::size_t i = 0; i <= j && i <= n; ++i)
        sum += std::exp(whole - std::lgamma(static_cast<double>(i) + 1.0) -
                        std::lgamma(static_cast<double>(n - i) + 1.0) -
                        static_cast<double>(n) * std::log(2.0));
    return std::min(sum, 1.0);
}

// P(U <= u) for u = 0..top, where U counts the pairs of two samples of m and n untied values
// drawn from one distribution in which the first is larger. U's counts are the coefficients of
// the Gaussian binomial coefficient, the product over i = 1..m of (1 - q^(n+i)) / (1 - q^i);
// each step reads only lower powers, so the coefficients up to `top` are exact when the rest
// are never computed.
std::vector<double> u_lower_tail(std::size_t m, std::size_t n, std::size_t top) {
    std::vector<double> counts(top + 1, 0.0);
    counts[0] = 1.0;
    double arrangements = 1.0; // C(m + n, m)
    for (std::size_t i = 1; i <= m; ++i) {
        for (std::size_t u = top; u >= n + i; --u)
            counts[u] -= counts[u - (n + i)];
        for (std::size_t u = i; u <= top; ++u)
            counts[u] += counts[u - i];
        arrangements *= static_cast<double>(n + i) / static_cast<double>(i);
    }
    std::partial_sum(counts.begin(), counts.end(), counts.begin());
    for (double& c : counts)
        c = std::min(c / arrangements, 1.0);
    return counts;
}

// Two samples ranked together.
struct ranking {
    double u = 0.0;       // pairs in which a's value is larger, a tie counting half
    double tie_sum = 0.0; // the sum of t^3 - t over groups of t tied values
    bool tied = false;
};

ranking rank_together(std::span<const double> a, std::span<const double> b) {
    std::vector<std::pair<double, bool>> all; // value, from a
    for (const double v : a)
        all.emplace_back(v, true);
    for (const double v : b)
        all.emplace_back(v, false);
    std::sort(all.begin(), all.end());
    ranking r;
    double a_ranks = 0.0;
    for (std::size_t first = 0; first < all.size();) {
        std::size_t last = first;
        while (last + 1 < all.size() && all[last + 1].first == all[first].first)
            ++last;
        const double mid_rank = static_cast<double>(first + last) / 2.0 + 1.0;
        const auto t = static_cast<double>(last - first + 1);
        r.tie_sum += t * t * t - t;
        r.tied = r.tied || t > 1.0;
        for (std::size_t i = first; i <= last; ++i)
            if (all[i].second) a_ranks += mid_rank;
        first = last + 1;
    }
    const auto m = static_cast<double>(a.size());
    r.u = a_ranks - m * (m + 1.0) / 2.0;
    return r;
}

bool exact_applies(std::size_t m, std::size_t n, bool tied) {
    return !tied && m <= exact_u_samples && n <= exact_u_samples;
}

// The standard deviation of U under the null hypothesis, with the tie correction.
double u_deviation(std::size_t m, std::size_t n, double tie_sum) {
    const auto mn = static_cast<double>(m * n);
    const auto total = static_cast<double>(m + n);
    return std::sqrt(mn / 12.0 * ((total + 1.0) - tie_sum / (total * (total - 1.0))));
}

double normal_upper_tail(double z) {
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

// The value a share of the way through some values: the k-th smallest, from 1.
double kth_smallest(std::vector<double>& values, std::size_t k) {
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(k - 1);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

statistics summarise(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    const double median =
        seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2.0;
    return {median, seconds.front(), seconds.back()};
}

interval median_interval(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // The coverage of [x(k), x(n+1-k)] is 1 - 2 P(B <= k - 1).
    std::size_t k = 1;
    while (k + 1 <= (n + 1) / 2 && 1.0 - 2.0 * binomial_half_cdf(n, k) >= interval_confidence)
        ++k;
    return {samples[k - 1], samples[n - k], std::max(0.0, 1.0 - 2.0 * binomial_half_cdf(n, k - 1))};
}

double mann_whitney_p(std::span<const double> a, std::span<const double> b) {
    if (a.empty() || b.empty()) return 1.0;
    const std::size_t m = a.size();
    const std::size_t n = b.size();
    const ranking r = rank_together(a, b);
    const double mean = static_cast<double>(m * n) / 2.0;
    if (exact_applies(m, n, r.tied)) {
        const auto smaller = static_cast<std::size_t>(std::min(r.u, 2.0 * mean - r.u));
        return std::min(1.0, 2.0 * u_lower_tail(std::min(m, n), std::max(m, n), smaller).back());
    }
    const double deviation = u_deviation(m, n, r.tie_sum);
    if (!(deviation > 0.0)) return 1.0;
    const double z = std::max(0.0, std::abs(r.u - mean) - 0.5) / deviation;
    return std::min(1.0, 2.0 * normal_upper_tail(z));
}

double sign_test_p(std::span<const double> values) {
    const auto above = static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [](double v) { return v > 0.0; }));
    const auto below = static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [](double v) { return v < 0.0; }));
    if (above + below == 0) return 1.0;
    return std::min(1.0, 2.0 * binomial_half_cdf(above + below, std::min(above, below)));
}

double robust_spread(std::span<const double> values) {
    const double median = summarise({values.begin(), values.end()}).median;
    std::vector<double> deviations;
    for (const double v : values)
        deviations.push_back(std::abs(v - median));
    return 1.4826 * summarise(std::move(deviations)).median;
}

std::vector<double> benjamini_hochberg(std::span<const double> p) {
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return p[x] < p[y]; });
    std::vector<double> adjusted(p.size());
    double smallest_above = 1.0;
    for (std::size_t rank = p.size(); rank >= 1; --rank) {
        const std::size_t i = order[rank - 1];
        smallest_above = std::min(smallest_above,
                                  p[i] * static_cast<double>(p.size()) / static_cast<double>(rank));
        adjusted[i] = smallest_above;
    }
    return adjusted;
}

ratio_estimate ratio_of(std::span<const double> before, std::span<const double> after) {
    const std::size_t m = before.size();
    const std::size_t n = after.size();
    std::vector<double> differences;
    differences.reserve(m * n);
    for (const double y : after)
        for (const double x : before)
            differences.push_back(std::log(y) - std::log(x));
    const std::size_t pairs = differences.size();
    // The interval's ends are the k-th smallest and k-th largest difference, k from U's
    // quantile: [D(k), D(mn+1-k)] covers the shift with 1 - 2 P(U <= k - 1).
    std::size_t k = 1;
    double confidence = 0.0;
    if (exact_applies(m, n, rank_together(before, after).tied)) {
        const std::vector<double> tail = u_lower_tail(std::min(m, n), std::max(m, n), pairs / 2);
        while (k < tail.size() && tail[k] <= tail_chance)
            ++k;
        confidence = 1.0 - 2.0 * tail[k - 1];
    } else {
        const double z = 1.959963984540054; // the normal's 97.5 % quantile
        const double mean = static_cast<double>(pairs) / 2.0;
        const double reach = z * u_deviation(m, n, 0.0);
        k = static_cast<std::size_t>(std::max(1.0, std::floor(mean - reach)));
        confidence =
            std::max(0.0, 1.0 - 2.0 * normal_upper_tail((mean - (static_cast<double>(k) - 0.5)) /
                                                        u_deviation(m, n, 0.0)));
    }
    ratio_estimate e;
    const double middle =
        pairs % 2 == 1
            ? kth_smallest(differences, pairs / 2 + 1)
            : (kth_smallest(differences, pairs / 2) + kth_smallest(differences, pairs / 2 + 1)) /
                  2.0;
    e.ratio = std::exp(middle);
    e.range = {std::exp(kth_smallest(differences, k)),
               std::exp(kth_smallest(differences, pairs + 1 - k)), confidence};
    return e;
}

} // namespace kelvane::verify
