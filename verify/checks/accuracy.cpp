/*
 * Turns a case into its error level and verdict limits, and measures computed outputs against
 * exact ones. norms_of takes a base's per-member norms, errors_of divides each member's difference
 * norms by them and keeps the worst figures, worst_elements ranks single elements by distance from
 * the exact values, and element_over_tolerance sets one element against the limits. Rankings use
 * worse, so NaN outranks every number. The templates are defined here and instantiated only for
 * complex double and complex long double.
 */
#include "accuracy.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvane::verify {

bool has_prime_factor_above_7(const transform_case& c) {
    return std::any_of(c.lengths.begin(), c.lengths.end(), [](std::size_t n) {
        // Strips 2, 3, 5 and 7 as often as they divide, so any remainder above 1 is a prime factor
        // above 7: 255 = 3 * 5 * 17 leaves 17, true; 1000 leaves 1, false.
        for (const std::size_t p : {2U, 3U, 5U, 7U})
            while (n % p == 0)
                n /= p;
        return n > 1;
    });
}

double case_level(const transform_case& c) {
    const double eps = double_precision(c.type) ? 0x1p-53 : 0x1p-24;
    // The floor keeps N = 1 from giving a level of zero. For c2c of 2^20, log2 N = 20 and the
    // level is 2^-24 * sqrt(20), about 2.67e-7.
    const double log2n = std::max(1.0, std::log2(static_cast<double>(total_length(c))));
    return eps * std::sqrt(log2n) * (has_prime_factor_above_7(c) ? 2.0 : 1.0);
}

case_limits limits_of(const transform_case& c, std::optional<double> rel_l2,
                      std::optional<double> rel_linf, std::optional<double> bin_units) {
    const double level = case_level(c);
    case_limits limits;
    // A given limit replaces the multiple outright, unscaled; at the level 2.67e-7 the defaults
    // are 2.13e-6 for L2 and 1.07e-6 for L-infinity.
    limits.rel_l2 = rel_l2.value_or(default_l2_multiple * level);
    limits.rel_linf = rel_linf.value_or(default_linf_multiple * level);
    limits.bin_units = bin_units.value_or(default_bin_multiple);
    // Follows the L2 limit in force, given or derived: 2.13e-6 gives 4.27e-6.
    limits.round_trip = round_trip_multiple * limits.rel_l2;
    return limits;
}

bool worse(long double candidate, long double held) {
    // A number never beats a held NaN, since comparing with NaN is false; two NaNs tie.
    return std::isnan(candidate) ? !std::isnan(held) : candidate > held;
}

template <class Value>
reference_norms norms_of(std::span<const Value> base, std::size_t per_member, long double scale) {
    using real = typename Value::value_type;
    reference_norms norms;
    // One member per per_member elements; scale is cast to the real type and multiplied in first,
    // so these are the scaled base's norms.
    for (std::size_t first = 0; first < base.size(); first += per_member) {
        long double l1 = 0.0L;
        long double l2 = 0.0L;
        long double largest = 0.0L;
        for (std::size_t k = first; k < first + per_member; ++k) {
            const long double magnitude = magnitude_of(base[k] * static_cast<real>(scale));
            l1 += magnitude;
            l2 += magnitude * magnitude;
            largest = std::max(largest, magnitude);
        }
        norms.members.push_back({l1, l2, largest});
    }
    return norms;
}

template <class Value>
case_errors errors_of(std::span<const Value> x, std::span<const Value> reference,
                      const reference_norms& base, double level, long double scale) {
    using real = typename Value::value_type;
    const auto times = static_cast<real>(scale);
    case_errors worst;
    const std::size_t per_member = x.size() / base.members.size();
    for (std::size_t b = 0; b < base.members.size(); ++b) {
        long double difference_l1 = 0.0L;
        long double difference_l2 = 0.0L;
        // Below every squared magnitude, so the first element, NaN included, always becomes the
        // largest and sets index; later elements replace it only when strictly worse, keeping the
        // first of equal ones.
        long double largest_squared = -1.0L;
        std::size_t index = 0;
        for (std::size_t k = b * per_member; k < (b + 1) * per_member; ++k) {
            const long double squared = std::norm(x[k] - reference[k] * times);
            if (worse(squared, largest_squared)) {
                largest_squared = squared;
                index = k - b * per_member;
            }
            // One root an element, in double: the L1 sum is a figure of three digits.
            difference_l1 += std::sqrt(static_cast<double>(squared));
            difference_l2 += squared;
        }
        const reference_norms::member& m = base.members[b];
        const long double difference_max = std::sqrt(largest_squared);
        worst.absolute = worst.absolute || m.all_zero();
        const auto rel_l1 = static_cast<double>(difference_l1 / m.scale(m.l1));
        // scale(m.l2) is a sum of squares, so the sums' ratio is taken before the one root.
        const auto rel_l2 = static_cast<double>(std::sqrt(difference_l2 / m.scale(m.l2)));
        const auto rel_linf = static_cast<double>(difference_max / m.scale(m.largest));
        const auto bin_units = static_cast<double>(difference_max / (level * m.rms(per_member)));
        // Member 0 is taken outright so the struct's zeros never survive; rel_linf alone picks the
        // reported member and index, while each other figure is its own worst over members,
        // possibly another member's.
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

template <class Value>
case_errors errors_of(std::span<const Value> x, std::span<const Value> reference,
                      std::span<const Value> base, std::size_t per_member, double level,
                      long double scale) {
    // Takes the base's norms for this call only; outputs sharing a base can take norms_of once and
    // use the other overload.
    return errors_of(x, reference, norms_of(base, per_member, scale), level, scale);
}

template <class Value>
std::vector<element_values> worst_elements(std::span<const Value> x, std::span<const Value> exact,
                                           std::span<const Value> four1, std::size_t per_member,
                                           std::size_t count) {
    std::vector<long double> distance(exact.size());
    for (std::size_t k = 0; k < exact.size(); ++k)
        distance[k] = magnitude_of(x[k] - exact[k]);
    std::vector<std::size_t> order(exact.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::size_t kept = std::min(count, order.size());
    // Farthest first, NaN ahead of every number, ties by lower index; only the first kept are
    // ordered, so count 0 keeps none and a count above the size keeps all.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          return worse(distance[a], distance[b]) ||
                                 (!worse(distance[b], distance[a]) && a < b);
                      });
    std::vector<element_values> worst;
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t k = order[i];
        // Flat index k is member k / per_member, row-major index k % per_member; an empty four1
        // means four1 did not compute the case. over_tolerance stays 0 here.
        worst.push_back({k / per_member, k % per_member, exact_complex(x[k]),
                         exact_complex(exact[k]),
                         four1.empty() ? std::nullopt : std::optional(exact_complex(four1[k]))});
    }
    return worst;
}

// The two kinds of values the checks hold.
using double_values = std::span<const std::complex<double>>;
using long_double_values = std::span<const std::complex<long double>>;
// Other files link only to these instantiations, since the definitions live here.
template reference_norms norms_of(double_values, std::size_t, long double);
template reference_norms norms_of(long_double_values, std::size_t, long double);
template case_errors errors_of(double_values, double_values, const reference_norms&, double,
                               long double);
template case_errors errors_of(long_double_values, long_double_values, const reference_norms&,
                               double, long double);
template case_errors errors_of(double_values, double_values, double_values, std::size_t, double,
                               long double);
template case_errors errors_of(long_double_values, long_double_values, long_double_values,
                               std::size_t, double, long double);
template std::vector<element_values> worst_elements(double_values, double_values, double_values,
                                                    std::size_t, std::size_t);
template std::vector<element_values> worst_elements(long_double_values, long_double_values,
                                                    long_double_values, std::size_t, std::size_t);

double element_over_tolerance(const element_values& w, const reference_norms& norms,
                              std::size_t per_member, double level, const case_limits& limits,
                              bool random_input) {
    const reference_norms::member& m = norms.members[w.member];
    const long double error = std::abs(w.value - w.exact);
    // The figure is divided by its limit, so 1 is the limit: 8 units against the bin limit 16
    // gives 0.5.
    if (random_input)
        return static_cast<double>(error / (level * m.rms(per_member))) / limits.bin_units;
    return static_cast<double>(error / m.scale(m.largest)) / limits.rel_linf;
}

} // namespace kelvane::verify
