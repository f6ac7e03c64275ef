// The yardstick: a case's exact output, computed by FFTW in a precision far beyond the case's
// own (double for single-precision cases, long double for double-precision ones), which shares
// no code with four1 or the emulated device. docs/verify.md gives its error bound against the
// verdict's level.
#pragma once

#include "kelvane_complex.h"
#include "transform_case.hpp"

#include <complex>
#include <span>
#include <string>
#include <vector>

namespace kelvane::verify {

using exact_complex = std::complex<long double>;

// The exact output of case `c` from its logical input, both member after member and row-major
// within each member, real sides as complex numbers with zero imaginary parts: unnormalised,
// with exponent sign -1 forward and +1 inverse, a C2R or Z2D input read as the half spectrum
// of a Hermitian one. On every usable core. Throws std::bad_alloc when FFTW cannot have its
// memory.
std::vector<exact_complex> exact_output(const transform_case& c,
                                        std::span<const exact_complex> input);
// The same in precision Real, its input and output of that precision: double for a
// single-precision case, long double for a double-precision one.
template <class Real>
std::vector<std::complex<Real>> exact_output_in(const transform_case& c,
                                                std::span<const std::complex<Real>> input);

// FFTW's name and version and the precision of each, for the provenance.
std::string exact_version();

} // namespace kelvane::verify
