#include "self_checks.hpp"

#include "accuracy.hpp"

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>

namespace kelvane::verify {
namespace {

using value = std::complex<long double>;
using coordinates = std::array<std::size_t, 3>;

// splitmix64's finaliser: a counter-based generator, so that any element's value is made
// without the ones before it.
std::uint64_t mixed(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
    x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
    return x ^ (x >> 31);
}

// Uniform in [-1, 1), on the double grid.
long double uniform(std::uint64_t seed, std::uint64_t stream, std::uint64_t counter) {
    const std::uint64_t bits = mixed(seed ^ mixed(stream * 0x9e3779b97f4a7c15 + counter));
    return static_cast<long double>(bits >> 11) * 0x1p-52L - 1.0L;
}

coordinates coordinates_of(const side_layout& side, std::size_t logical) {
    return {logical / side.lengths[2] / side.lengths[1],
            logical / side.lengths[2] % side.lengths[1], logical % side.lengths[2]};
}

std::size_t logical_of(const side_layout& side, const coordinates& x) {
    return (x[0] * side.lengths[1] + x[1]) * side.lengths[2] + x[2];
}

// Element k of member b of one side of a buffer, read or written in the case's precision.
class side_values {
  public:
    side_values(const case_geometry& g, const side_layout& side)
        : side_(side), wide_(g.real_bytes == sizeof(double)) {}

    value get(std::span<const std::byte> buffer, std::size_t b, std::size_t k) const {
        const std::byte* at = buffer.data() + side_.index(b, k) * element_bytes();
        if (wide_) return read<double>(at);
        return read<float>(at);
    }
    void put(std::span<std::byte> buffer, std::size_t b, std::size_t k, value v) const {
        std::byte* at = buffer.data() + side_.index(b, k) * element_bytes();
        if (wide_)
            write<double>(at, v);
        else
            write<float>(at, v);
    }

  private:
    const side_layout& side_;
    bool wide_;

    std::size_t element_bytes() const {
        return (wide_ ? sizeof(double) : sizeof(float)) * (side_.complex ? 2 : 1);
    }
    template <class Real>
    value read(const std::byte* at) const {
        Real parts[2] = {0, 0};
        std::memcpy(parts, at, sizeof(Real) * (side_.complex ? 2 : 1));
        return {parts[0], parts[1]};
    }
    template <class Real>
    void write(std::byte* at, value v) const {
        const Real parts[2] = {static_cast<Real>(v.real()), static_cast<Real>(v.imag())};
        std::memcpy(at, parts, sizeof(Real) * (side_.complex ? 2 : 1));
    }
};

// The lengths of the whole transform: the real side's, or either complex one's.
const std::array<std::size_t, 3>& full_lengths(const transform_case& c, const case_geometry& g) {
    return real_output(c.type) ? g.out.lengths : g.in.lengths;
}

// An input buffer whose element k of member b is at(b, k).
template <class At>
byte_buffer filled(const transform_case& c, const case_geometry& g, At at) {
    byte_buffer buffer(g.buffer_bytes(c.in_place));
    const side_values in(g, g.in);
    for (std::size_t b = 0; b < c.batch; ++b)
        for (std::size_t k = 0; k < g.in.elements(); ++k)
            in.put(buffer, b, k, at(b, k));
    return buffer;
}

// The worst member's relative L2 error of got - expected, relative to expected; `pair(b, k)`
// gives both.
template <class Pair>
self_check judged(std::string name, double tolerance, const transform_case& c,
                  const side_layout& out, Pair pair) {
    self_check check{std::move(name), 0.0, tolerance, 0};
    for (std::size_t b = 0; b < c.batch; ++b) {
        long double difference = 0.0L;
        long double reference = 0.0L;
        for (std::size_t k = 0; k < out.elements(); ++k) {
            const auto [got, expected] = pair(b, k);
            difference += std::norm(got - expected);
            reference += std::norm(expected);
        }
        // NaN anywhere stays NaN, so that it fails.
        long double error = std::numeric_limits<long double>::quiet_NaN();
        if (reference > 0.0L)
            error = std::sqrt(difference / reference);
        else if (reference == 0.0L && difference == 0.0L)
            error = 0.0L;
        else if (reference == 0.0L && difference > 0.0L)
            error = std::numeric_limits<long double>::infinity();
        if (b == 0 || worse(error, check.error)) {
            check.error = static_cast<double>(error);
            check.member = b;
        }
    }
    return check;
}

} // namespace

byte_buffer self_check_input(const transform_case& c, const case_geometry& g,
                             std::uint64_t stream) {
    const std::size_t per_member = g.in.elements();
    auto raw = [&](std::size_t b, std::size_t k) {
        const std::uint64_t counter = 2 * (b * per_member + k);
        return value{uniform(c.seed, stream, counter),
                     real_input(c.type) ? 0.0L : uniform(c.seed, stream, counter + 1)};
    };
    if (!real_output(c.type)) return filled(c, g, raw);
    // A half spectrum whose Hermitian extension is consistent: in the planes whose last index
    // is its own mirror (0, and n/2 for an even n), each bin is the conjugate of its mirror,
    // and a bin that is its own mirror is real.
    const std::array<std::size_t, 3>& n = full_lengths(c, g);
    return filled(c, g, [&](std::size_t b, std::size_t k) {
        const coordinates x = coordinates_of(g.in, k);
        if (x[2] != 0 && !(n[2] % 2 == 0 && x[2] == n[2] / 2)) return raw(b, k);
        const std::size_t mirror =
            logical_of(g.in, {(n[0] - x[0]) % n[0], (n[1] - x[1]) % n[1], x[2]});
        if (mirror < k) return std::conj(raw(b, mirror));
        if (mirror == k) return value{raw(b, k).real(), 0.0L};
        return raw(b, k);
    });
}

std::vector<self_check> run_self_checks(const transform_case& c, const device_transform& transform,
                                        double rel_l2_limit) {
    const case_geometry g = geometry_of(c);
    const side_values in(g, g.in);
    const side_values out(g, g.out);
    std::vector<self_check> checks;

    // Linearity, with coefficients the input's constraints allow.
    const bool real_coefficients = !complex_only(c.type);
    const value a{uniform(c.seed, 3, 0), real_coefficients ? 0.0L : uniform(c.seed, 3, 1)};
    const value b{uniform(c.seed, 3, 2), real_coefficients ? 0.0L : uniform(c.seed, 3, 3)};
    const byte_buffer x = self_check_input(c, g, 1);
    const byte_buffer y = self_check_input(c, g, 2);
    const byte_buffer dx = transform(x);
    {
        const byte_buffer dy = transform(y);
        const byte_buffer dz = transform(filled(c, g, [&](std::size_t m, std::size_t k) {
            return a * in.get(x, m, k) + b * in.get(y, m, k);
        }));
        checks.push_back(
            judged("linearity", 4 * rel_l2_limit, c, g.out, [&](std::size_t m, std::size_t k) {
                return std::pair{out.get(dz, m, k), a * out.get(dx, m, k) + b * out.get(dy, m, k)};
            }));
    }

    // The impulse: unnormalised, every output element is one.
    const byte_buffer impulse = transform(filled(c, g, [](std::size_t, std::size_t k) {
        return k == 0 ? value{1.0L, 0.0L} : value{};
    }));
    checks.push_back(judged("impulse", rel_l2_limit, c, g.out, [&](std::size_t m, std::size_t k) {
        return std::pair{out.get(impulse, m, k), value{1.0L, 0.0L}};
    }));

    // A shift by one along each axis, against the ramp exp(sign 2 pi i k / n) of that axis.
    const std::array<std::size_t, 3>& n = full_lengths(c, g);
    const long double sign = forward(c) ? -1.0L : 1.0L;
    auto ramp = [&](std::size_t axis, std::size_t k, long double direction) {
        return std::polar(1.0L, direction * 2.0L * std::numbers::pi_v<long double> *
                                    static_cast<long double>(k) /
                                    static_cast<long double>(n[axis]));
    };
    for (std::size_t t = 0; t < c.lengths.size(); ++t) {
        const std::size_t axis = 3 - c.lengths.size() + t;
        const std::string name = "time shift along axis " + std::to_string(t + 1);
        auto back_one = [&](const side_layout& side, std::size_t k) {
            coordinates p = coordinates_of(side, k);
            p[axis] = (p[axis] + n[axis] - 1) % n[axis];
            return logical_of(side, p);
        };
        if (!real_output(c.type)) {
            const byte_buffer shifted = transform(filled(c, g, [&](std::size_t m, std::size_t k) {
                return in.get(x, m, back_one(g.in, k));
            }));
            checks.push_back(
                judged(name, 2 * rel_l2_limit, c, g.out, [&](std::size_t m, std::size_t k) {
                    const std::size_t along = coordinates_of(g.out, k)[axis];
                    return std::pair{out.get(shifted, m, k),
                                     ramp(axis, along, sign) * out.get(dx, m, k)};
                }));
            continue;
        }
        // A half-spectrum input: the ramp on it shifts the real output by one.
        const byte_buffer ramped = transform(filled(c, g, [&](std::size_t m, std::size_t k) {
            return ramp(axis, coordinates_of(g.in, k)[axis], -1.0L) * in.get(x, m, k);
        }));
        checks.push_back(
            judged(name, 2 * rel_l2_limit, c, g.out, [&](std::size_t m, std::size_t k) {
                return std::pair{out.get(ramped, m, k), out.get(dx, m, back_one(g.out, k))};
            }));
    }
    return checks;
}

} // namespace kelvane::verify
