#include "exact_transform.hpp"

#include "fftw_api.hpp"
#include "usable_cores.hpp"

#include <algorithm>
#include <new>

namespace kelvane::verify {
namespace {

static_assert(sizeof(std::complex<double>) == sizeof(fftw_complex) &&
                  sizeof(exact_complex) == sizeof(fftwl_complex),
              "std::complex is laid out as FFTW's complex numbers");

// Runs and destroys a plan; a plan FFTW could not make is out of memory.
template <class api>
void execute_once(typename api::plan plan) {
    if (plan == nullptr) throw std::bad_alloc();
    api::execute(plan);
    api::destroy_plan(plan);
}

} // namespace

// On every usable core: the yardstick is the costliest part of a case. An estimated plan:
// measuring would cost more than the transform, and the accuracy of every FFTW plan is of one
// order.
template <class Real>
std::vector<std::complex<Real>> exact_output_in(const transform_case& c,
                                                std::span<const std::complex<Real>> input) {
    using api = fftw_api<Real>;
    using complex = std::complex<Real>;
    static const bool threads = api::init_threads() != 0;
    if (threads) api::plan_with_nthreads(usable_cores());
    const case_geometry g = geometry_of(c);
    int n[3] = {g.n[0], g.n[1], g.n[2]};
    const auto batch = static_cast<int>(c.batch);
    const auto in_elements = static_cast<int>(g.in.elements());
    const auto out_elements = static_cast<int>(g.out.elements());
    std::vector<complex> output(g.out.elements() * c.batch);
    auto* const out = reinterpret_cast<typename api::complex*>(output.data());
    if (real_output(c.type)) {
        // FFTW's C2R overwrites its input, which is a copy here anyway.
        std::vector<complex> copy(input.begin(), input.end());
        std::vector<Real> reals(output.size());
        execute_once<api>(api::plan_many_dft_c2r(
            g.rank, n, batch, reinterpret_cast<typename api::complex*>(copy.data()), nullptr, 1,
            in_elements, reals.data(), nullptr, 1, out_elements, FFTW_ESTIMATE));
        for (std::size_t k = 0; k < reals.size(); ++k)
            output[k] = reals[k];
        return output;
    }
    if (real_input(c.type)) {
        std::vector<Real> reals(input.size());
        for (std::size_t k = 0; k < input.size(); ++k)
            reals[k] = input[k].real();
        execute_once<api>(api::plan_many_dft_r2c(g.rank, n, batch, reals.data(), nullptr, 1,
                                                 in_elements, out, nullptr, 1, out_elements,
                                                 FFTW_ESTIMATE));
    } else {
        // In place in the output: one array, where two would be touched first. Estimating
        // leaves the array alone, so the input goes in after planning.
        const typename api::plan plan = api::plan_many_dft(
            g.rank, n, batch, out, nullptr, 1, in_elements, out, nullptr, 1, out_elements,
            forward(c) ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
        std::copy(input.begin(), input.end(), output.begin());
        execute_once<api>(plan);
    }
    return output;
}

template std::vector<std::complex<double>> exact_output_in(const transform_case&,
                                                           std::span<const std::complex<double>>);
template std::vector<exact_complex> exact_output_in(const transform_case&,
                                                    std::span<const exact_complex>);

std::vector<exact_complex> exact_output(const transform_case& c,
                                        std::span<const exact_complex> input) {
    if (double_precision(c.type)) return exact_output_in<long double>(c, input);
    const std::vector<std::complex<double>> narrowed(input.begin(), input.end());
    const std::vector<std::complex<double>> output = exact_output_in<double>(c, narrowed);
    return {output.begin(), output.end()};
}

std::string exact_version() {
    return std::string(fftw_version) + ", double (fftw) for single-precision cases, long double " +
           "(fftwl) for double-precision ones";
}

} // namespace kelvane::verify
