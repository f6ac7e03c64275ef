// The calibration of kelvane-verify's self checks: each check's error over its tolerance, for
// sound transforms of every type on seeded random inputs. Two transforms are judged by the
// checks: FFTW in the case's own precision (arithmetic as a GPU library's, rounding in every
// butterfly) and the emulated device (rounded once), the second through the checker itself.
// Prints the worst of each check over the seeds, a row a case, and fails when any reaches its
// tolerance.
//     self_check_calibration [SEEDS]     (default 3)
#include "case_check.hpp"
#include "cufft_device.hpp"
#include "fftw_baseline.hpp"
#include "self_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kelvane::verify;

transform_case random_case(fft_type type, std::vector<std::size_t> lengths, std::size_t batch = 1) {
    transform_case c;
    c.type = type;
    c.lengths = std::move(lengths);
    c.batch = batch;
    c.input = input_source::random;
    return c;
}

std::vector<transform_case> calibration_cases() {
    using enum fft_type;
    std::vector<transform_case> cases;
    for (std::size_t log2 = 1; log2 <= 20; log2 += 3)
        cases.push_back(random_case(c2c, {std::size_t{1} << log2}));
    for (const std::size_t n : {17U, 1000U, 2187U, 9973U, 30030U, 100003U})
        cases.push_back(random_case(c2c, {n}));
    for (const fft_type type : {r2c, c2r, z2z, d2z, z2d})
        for (const std::vector<std::size_t>& shape :
             std::vector<std::vector<std::size_t>>{{4096}, {1001}, {64, 48}, {19, 17, 13}})
            cases.push_back(random_case(type, shape, 3));
    return cases;
}

// The largest error over tolerance of each check, merged over seeds by name.
void keep_worst(std::vector<self_check>& worst, const std::vector<self_check>& checks) {
    if (worst.empty()) worst = checks;
    for (std::size_t k = 0; k < checks.size(); ++k)
        if (checks[k].error / checks[k].tolerance > worst[k].error / worst[k].tolerance)
            worst[k] = checks[k];
}

double largest_ratio(const std::vector<self_check>& checks) {
    double largest = 0.0;
    for (const self_check& check : checks)
        largest = std::max(largest, check.error / check.tolerance);
    return largest;
}

} // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 3;
    const auto emulated = open_cufft_device(0);
    case_settings settings;
    settings.timed = false;
    settings.judged_by = yardstick::self;
    std::printf("each self check's worst error over its tolerance (%d seeds from 1):\n"
                "linearity 4, impulse 1, time shift 2 times the case's relative L2 limit\n"
                "case                          FFTW: linear impulse shift   emulated: linear "
                "impulse shift\n",
                seeds);
    bool within = true;
    for (transform_case c : calibration_cases()) {
        std::vector<self_check> fftw_worst;
        std::vector<self_check> device_worst;
        for (int seed = 1; seed <= seeds; ++seed) {
            c.seed = static_cast<std::uint64_t>(seed);
            const case_limits limits = limits_of(c, std::nullopt, std::nullopt, std::nullopt);
            keep_worst(fftw_worst, run_self_checks(
                                       c,
                                       [&c](std::span<const std::byte> input) {
                                           const byte_buffer copy(input.begin(), input.end());
                                           return run_fftw(c, copy, fftw_planning::estimate, 0,
                                                           std::nullopt, 0.0)
                                               .output;
                                       },
                                       limits.rel_l2));
            keep_worst(device_worst, check_case(c, settings, *emulated).self_checks);
        }
        // Every shift, the worst of them.
        auto shifts = [](const std::vector<self_check>& checks) {
            double worst = 0.0;
            for (std::size_t k = 2; k < checks.size(); ++k)
                worst = std::max(worst, checks[k].error / checks[k].tolerance);
            return worst;
        };
        const std::string name = std::string(type_name(c.type)) + " " + shape_text(c.lengths) +
                                 " x" + std::to_string(c.batch);
        std::printf("%-28s  %12.3g %7.3g %5.3g   %16.3g %7.3g %5.3g\n", name.c_str(),
                    fftw_worst[0].error / fftw_worst[0].tolerance,
                    fftw_worst[1].error / fftw_worst[1].tolerance, shifts(fftw_worst),
                    device_worst[0].error / device_worst[0].tolerance,
                    device_worst[1].error / device_worst[1].tolerance, shifts(device_worst));
        within = within && largest_ratio(fftw_worst) < 1.0 && largest_ratio(device_worst) < 1.0;
    }
    std::printf("%s\n", within ? "every check within its tolerance" : "TOLERANCE REACHED");
    return within ? 0 : 1;
}
