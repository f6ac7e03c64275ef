// How far a computed output lies from the exact one, and how far it may: the level a case's
// errors are measured in, the verdict's limits, the error norms and the worst elements. Every
// figure of every report is computed here.
#pragma once

#include "exact_transform.hpp"
#include "transform_case.hpp"

#include <cmath>
#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::verify {

// The level a case's errors are measured in: eps * sqrt(log2 N) (log2 N at least 1), eps the
// precision's (2^-24 or 2^-53), N the product of the lengths; twice that where a length has a
// prime factor above 7, which cuFFT transforms by other algorithms.
double case_level(const transform_case& c);
bool has_prime_factor_above_7(const transform_case& c);

// A sound FFT rounds each of its log2 N stages once: its relative L2 error grows like the level
// with a constant near 1, its largest element error (relative to the largest magnitude) stays
// below that. Eight and four times the level leave room for every sound FFT, while one wrong
// element or one wrong stage lies far above. On a random input's white spectrum a sound FFT
// spreads its errors over the elements at about one level times the rms magnitude each, so
// sixteen of those units tell one wrong element anywhere (docs/verify.md gives the
// calibration). A round trip is two transforms, each within the L2 limit.
inline constexpr double default_l2_multiple = 8.0;
inline constexpr double default_linf_multiple = 4.0;
inline constexpr double default_bin_multiple = 16.0;
inline constexpr double round_trip_multiple = 2.0;

// The limits of a case's verdict.
struct case_limits {
    double rel_l2 = 0.0;     // relative L2 error, absolute
    double rel_linf = 0.0;   // relative L-infinity error on a signal or a file, absolute
    double bin_units = 0.0;  // largest element error of a random input, in units
    double round_trip = 0.0; // relative L2 error of forward and back against N x, absolute
};
// The multiples above of the case's level, each replaced by the one given.
case_limits limits_of(const transform_case& c, std::optional<double> rel_l2,
                      std::optional<double> rel_linf, std::optional<double> bin_units);

// |z|, by the root of its norm: no value a transform of floats or doubles gives comes near the
// range where std::abs's care for overflow, at many times the cost, would tell.
template <class Value>
long double magnitude_of(Value z) {
    return std::sqrt(static_cast<long double>(std::norm(z)));
}

// Whether `candidate` is worse than `held`: larger, or NaN where `held` is not, so that the
// first NaN is the worst of all and stays so.
bool worse(long double candidate, long double held);

// The errors of x against a reference r, each norm relative to the base e's own, over the
// members of `per_member` elements (r and e scaled by `scale`); each figure is the worst
// member's:
//     rel_l1   = sum |x_k - r_k| / sum |e_k|
//     rel_l2   = sqrt(sum |x_k - r_k|^2 / sum |e_k|^2)
//     rel_linf = max |x_k - r_k| / max |e_k|, reached first at element `index` of `member`
//     bin      = max |x_k - r_k| / (level * rms |e|), in units of the level.
// NaN or infinite values make them NaN or infinite, which no limit accepts. The sums are in
// long double: the x87 unit ignores the SSE flush-to-zero mode a run is in.
struct case_errors {
    double rel_l1 = 0.0;
    double rel_l2 = 0.0;
    double rel_linf = 0.0;
    double bin_units = 0.0;
    std::size_t member = 0;
    std::size_t index = 0; // row-major within the member
    // Where a member's exact output is all zero, its errors are the absolute ones (divided by
    // 1, rms 1), so that a zero output passes and any other fails.
    bool absolute = false;
};
// The values are complex numbers of double precision for single-precision cases, of long
// double for double-precision ones (exact_complex): far beyond the case's either way.
// Precondition: x, reference and base of one size, a multiple of per_member >= 1.
template <class Value>
case_errors errors_of(std::span<const Value> x, std::span<const Value> reference,
                      std::span<const Value> base, std::size_t per_member, double level,
                      long double scale = 1.0L);

// The base's own norms, member by member, taken once for all the outputs set against it.
struct reference_norms {
    struct member {
        long double l1;
        long double l2; // the sum of squares
        long double largest;
        // A member whose exact output is all zero has no scale: its errors are absolute, and
        // exact zeros pass.
        bool all_zero() const { return l2 == 0.0L; }
        // What an error is relative to: `norm`, or 1 for an all-zero member.
        long double scale(long double norm) const { return all_zero() ? 1.0L : norm; }
        // Its rms magnitude over `per_member` elements, 1 for an all-zero member.
        long double rms(std::size_t per_member) const {
            return all_zero() ? 1.0L : std::sqrt(l2 / static_cast<long double>(per_member));
        }
    };
    std::vector<member> members;
};
template <class Value>
reference_norms norms_of(std::span<const Value> base, std::size_t per_member,
                         long double scale = 1.0L);
// Precondition: x and reference of one size, a multiple of the members' count.
template <class Value>
case_errors errors_of(std::span<const Value> x, std::span<const Value> reference,
                      const reference_norms& base, double level, long double scale = 1.0L);

// The `count` elements of x farthest from the exact ones, the farthest first, with four1's
// value beside each where four1 computed the case.
struct element_values {
    std::size_t member;
    std::size_t index; // row-major within the member
    exact_complex value;
    exact_complex exact;
    std::optional<exact_complex> four1;
    // Its error as the verdict reads it, over its tolerance (element_over_tolerance).
    double over_tolerance = 0.0;
};
template <class Value>
std::vector<element_values> worst_elements(std::span<const Value> x, std::span<const Value> exact,
                                           std::span<const Value> four1, std::size_t per_member,
                                           std::size_t count);

// An element's error over its tolerance, as the verdict reads its member's worst: on a random
// input |x - exact| in units of the level times the member's rms |exact|, over the bin limit;
// otherwise relative to the member's largest |exact|, over the L-infinity limit. A member whose
// exact output is all zero has absolute errors.
double element_over_tolerance(const element_values& w, const reference_norms& norms,
                              std::size_t per_member, double level, const case_limits& limits,
                              bool random_input);

} // namespace kelvane::verify
