// The self yardstick: checks of a device's transform against the device itself, for cases whose
// exact output does not fit in memory. After Ergün's tests, as libbench2 applies them to FFTs:
// - linearity: D(a x + b y) against a D(x) + b D(y), for random x, y and random coefficients
//   (complex where the input is complex and unconstrained, real for R2C, D2Z, C2R and Z2D);
// - impulse: the transform of a unit impulse at each member's first element is all ones;
// - time shift, along each axis: a cyclic shift of the input by one element against the output
//   times the frequency ramp exp(-+2 pi i k / n) (for C2R and Z2D, whose input is a half
//   spectrum, the ramp on the input against the shifted output).
// A linear map that passes the impulse and every shift is the DFT, so the three together judge
// the whole transform without computing it; each is judged member by member.
//
// Tolerances are multiples of the case's relative L2 limit: the impulse compares one transform
// with a known output (1x), a shift two transforms (2x), linearity three and a rounded
// combination of inputs (4x). A device within the exact yardstick's L2 limit on every input
// therefore passes them; they are never the stricter test.
#pragma once

#include "case_data.hpp"
#include "transform_case.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::verify {

struct self_check {
    std::string name;   // "linearity", "impulse", "time shift along axis 1"
    double error = 0.0; // the worst member's relative L2 error; NaN fails
    double tolerance = 0.0;
    std::size_t member = 0; // the worst member
    bool passes() const { return error <= tolerance; }
};

// A random input buffer for the self yardstick, from the case's seed: every part uniform in
// [-1, 1), made element by element (no transform), Hermitian for C2R and Z2D. `stream` picks
// one of several independent inputs.
byte_buffer self_check_input(const transform_case& c, const case_geometry& g,
                             std::uint64_t stream = 0);

// One execution of the case's plan on an input buffer (g.buffer_bytes(in_place) bytes): the
// output buffer's bytes (in place, the one buffer's).
using device_transform = std::function<byte_buffer(std::span<const std::byte> input)>;

// Every check, in the order above, each judged against its multiple of `rel_l2_limit`, the
// case's relative L2 limit.
std::vector<self_check> run_self_checks(const transform_case& c, const device_transform& transform,
                                        double rel_l2_limit);

} // namespace kelvane::verify
