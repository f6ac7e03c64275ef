// FFTW's interface in one precision, named once for every precision the checker uses.
#pragma once

#include <fftw3.h>

namespace kelvane::verify {

// Declared but never defined: only float, double and long double have members, so any other Real
// fails to compile wherever fftw_api<Real> is used.
template <class Real>
struct fftw_api;

// Single precision maps onto FFTW's fftwf_ prefix.
template <>
struct fftw_api<float> {
    using plan = fftwf_plan;
    using complex = fftwf_complex;
    // Each function name decays to a function pointer, so api::execute(plan) calls fftwf_execute
    // directly and the struct holds no state.
    static constexpr auto init_threads = fftwf_init_threads;
    static constexpr auto plan_with_nthreads = fftwf_plan_with_nthreads;
    static constexpr auto plan_many_dft = fftwf_plan_many_dft;
    static constexpr auto plan_many_dft_r2c = fftwf_plan_many_dft_r2c;
    static constexpr auto plan_many_dft_c2r = fftwf_plan_many_dft_c2r;
    static constexpr auto execute = fftwf_execute;
    static constexpr auto destroy_plan = fftwf_destroy_plan;
    // Points at the library's own version string.
    static constexpr const char* version = fftwf_version;
};

// Double precision uses FFTW's unprefixed names.
template <>
struct fftw_api<double> {
    using plan = fftw_plan;
    using complex = fftw_complex;
    static constexpr auto init_threads = fftw_init_threads;
    static constexpr auto plan_with_nthreads = fftw_plan_with_nthreads;
    static constexpr auto plan_many_dft = fftw_plan_many_dft;
    static constexpr auto plan_many_dft_r2c = fftw_plan_many_dft_r2c;
    static constexpr auto plan_many_dft_c2r = fftw_plan_many_dft_c2r;
    static constexpr auto execute = fftw_execute;
    static constexpr auto destroy_plan = fftw_destroy_plan;
    static constexpr const char* version = fftw_version;
};

// Long double maps onto the fftwl_ prefix; run_fftw below instantiates only float and double.
template <>
struct fftw_api<long double> {
    using plan = fftwl_plan;
    using complex = fftwl_complex;
    static constexpr auto init_threads = fftwl_init_threads;
    static constexpr auto plan_with_nthreads = fftwl_plan_with_nthreads;
    static constexpr auto plan_many_dft = fftwl_plan_many_dft;
    static constexpr auto plan_many_dft_r2c = fftwl_plan_many_dft_r2c;
    static constexpr auto plan_many_dft_c2r = fftwl_plan_many_dft_c2r;
    static constexpr auto execute = fftwl_execute;
    static constexpr auto destroy_plan = fftwl_destroy_plan;
    static constexpr const char* version = fftwl_version;
};

} // namespace kelvane::verify
