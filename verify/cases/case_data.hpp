// The data of a transform case as the device holds them: its input buffer, made from the
// case's source, and the logical values of either side read out of a buffer.
#pragma once

#include "exact_transform.hpp"
#include "transform_case.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::verify {

// Raw device data: reals and complex numbers of the case's precision, little-endian, laid out
// as its geometry says. operator new's alignment suits double complex numbers.
using byte_buffer = std::vector<std::byte>;

// The input buffer, g.buffer_bytes(c.in_place) bytes, every byte outside the input's elements
// zero. Each member's elements come from the source:
// - random: every part uniform in [-1, 1) from c.seed, member after member;
// - signal: kelvane's signal over the member's N elements, real parts only for a real input;
// - file: the buffer as it stands in the file, which must hold input_bytes() exactly.
// C2R and Z2D take the exact half spectrum of the random or signal reals, rounded to the
// case's precision: Hermitian, so that the exact output is real. Throws a failure for a file
// that cannot be read or has another size.
byte_buffer make_input(const transform_case& c, const case_geometry& g);

// The elements of one side, member after member and row-major within each, as complex numbers
// of double or long double precision (a real one with a zero imaginary part). `buffer` holds the
// side.
template <class Value = exact_complex>
std::vector<Value> gather(const case_geometry& g, const side_layout& side,
                          std::span<const std::byte> buffer);

} // namespace kelvane::verify
