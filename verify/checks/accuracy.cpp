#include "accuracy.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvane::verify {

bool has_prime_factor_above_7(const transform_case& c) {
    return std::any_of(c.lengths.begin(), c.lengths.end(), [](std::size_t n) {
        for (const std::size_t p : {2U, 3U, 5U, 7U})
            while (n % p == 0)
                n /= p;
        return n > 1;
    });
}

double case_level(const transform_case& c) {
    const double eps = double_precision(c.type) ? 0x1p-53 : 0x1p-24;
    const double log2n = std::max(1.0, std::log2(static_cast<double>(total_length(c))));
    return eps * std::sqrt(log2n) * (has_prime_factor_above_7(c) ? 2.0 : 1.0);
}

case_limits limits_of(const transform_case& c, std::optional<double> rel_l2,
                      std::optional<double> rel_linf, std::optional<double> bin_units) {
    const double level = case_level(c);
    case_limits limits;
    limits.rel_l2 = rel_l2.value_or(default_l2_multiple * level);
    limits.rel_linf = rel_linf.value_or(default_linf_multiple * level);
    limits.bin_units = bin_units.value_or(default_bin_multiple);
    limits.round_trip = round_trip_multiple * limits.rel_l2;
    return limits;
}

bool worse(long double candidate, long double held) {
    return std::isnan(candidate) ? !std::isnan(held) : candidate > held;
}

case_errors errors_of(std::span<const exact_complex> x, std::span<const exact_complex> reference,
                      std::span<const exact_complex> base, std::size_t per_member, double level,
                      long double scale) {
    case_errors worst;
    const std::size_t members = x.size() / per_member;
    for (std::size_t b = 0; b < members; ++b) {
        long double difference_l1 = 0.0L;
        long double difference_l2 = 0.0L;
        long double difference_max = -1.0L;
        long double base_l1 = 0.0L;
        long double base_l2 = 0.0L;
        long double base_max = 0.0L;
        std::size_t index = 0;
        for (std::size_t k = b * per_member; k < (b + 1) * per_member; ++k) {
            const long double difference = std::abs(x[k] - reference[k] * scale);
            if (worse(difference, difference_max)) {
                difference_max = difference;
                index = k - b * per_member;
            }
            difference_l1 += difference;
            difference_l2 += difference * difference;
            const long double magnitude = std::abs(base[k] * scale);
            base_l1 += magnitude;
            base_l2 += magnitude * magnitude;
            base_max = std::max(base_max, magnitude);
        }
        const long double rms = std::sqrt(base_l2 / static_cast<long double>(per_member));
        const auto rel_l1 = static_cast<double>(difference_l1 / base_l1);
        const auto rel_l2 = static_cast<double>(std::sqrt(difference_l2 / base_l2));
        const auto rel_linf = static_cast<double>(difference_max / base_max);
        const auto bin_units = static_cast<double>(difference_max / (level * rms));
        if (b == 0 || worse(rel_linf, worst.rel_linf)) {
            worst.rel_linf = rel_linf;
            worst.member = b;
            worst.index = index;
        }
        if (b == 0 || worse(rel_l1, worst.rel_l1)) worst.rel_l1 = rel_l1;
        if (b == 0 || worse(rel_l2, worst.rel_l2)) worst.rel_l2 = rel_l2;
        if (b == 0 || worse(bin_units, worst.bin_units)) worst.bin_units = bin_units;
    }
    return worst;
}

std::vector<element_values> worst_elements(std::span<const exact_complex> x,
                                           std::span<const exact_complex> exact,
                                           std::span<const exact_complex> four1,
                                           std::size_t per_member, std::size_t count) {
    std::vector<long double> distance(exact.size());
    for (std::size_t k = 0; k < exact.size(); ++k)
        distance[k] = std::abs(x[k] - exact[k]);
    std::vector<std::size_t> order(exact.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::size_t kept = std::min(count, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          return worse(distance[a], distance[b]) ||
                                 (!worse(distance[b], distance[a]) && a < b);
                      });
    std::vector<element_values> worst;
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t k = order[i];
        worst.push_back({k / per_member, k % per_member, x[k], exact[k],
                         four1.empty() ? std::nullopt : std::optional(four1[k])});
    }
    return worst;
}

} // namespace kelvane::verify
