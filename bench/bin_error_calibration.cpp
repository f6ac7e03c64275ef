// The calibration of kelvane-verify's per-bin limit: the largest bin error, in units of
// eps * sqrt(log2 N) * rms|X|, that sound single-precision transforms make on seeded random
// inputs, at every power of two from 2^A to 2^B. Each input goes through the checker itself, as
// kelvane-verify's default run checks it: four1 (in the run's floating-point mode), the emulated
// device through c2c_1d, and FFTW's single precision, against the exact output. Prints one row
// a size and fails when any transform reaches the limit.
//     bin_error_calibration [A B [SEEDS]]     (default 1 20 3)
#include "case_check.hpp"
#include "cufft_device.hpp"
#include "signal.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int smallest = argc > 2 ? std::atoi(argv[1]) : 1;
    const int largest = argc > 2 ? std::atoi(argv[2]) : 20;
    const int seeds = argc > 3 ? std::atoi(argv[3]) : 3;
    kelvane::driver::enter_flush_to_zero_mode();
    const auto bridge = kelvane::verify::open_bridge_device(0);
    kelvane::verify::case_settings untimed;
    untimed.timed = false;
    const double limit = kelvane::verify::default_bin_multiple;
    std::printf("largest bin error on random inputs, units of eps*sqrt(log2 N)*rms|X|; limit %g\n"
                "log2 N    four1   device   fftwf   (worst of %d seeds from 1)\n",
                limit, seeds);
    bool within = true;
    for (int log2 = smallest; log2 <= largest; ++log2) {
        double worst[3] = {0.0, 0.0, 0.0};
        for (int seed = 1; seed <= seeds; ++seed) {
            kelvane::verify::transform_case c;
            c.lengths = {std::size_t{1} << log2};
            c.input = kelvane::verify::input_source::random;
            c.seed = static_cast<std::uint64_t>(seed);
            const auto r = kelvane::verify::check_case(c, untimed, *bridge);
            const double units[3] = {r.four1->bin_units, r.device.bin_units, r.fftw.bin_units};
            for (int which = 0; which < 3; ++which)
                worst[which] = std::max(worst[which], units[which]);
        }
        std::printf("%6d  %7.2f  %7.2f  %7.2f\n", log2, worst[0], worst[1], worst[2]);
        within = within && std::max({worst[0], worst[1], worst[2]}) < limit;
    }
    std::printf("%s\n", within ? "every transform within the limit" : "LIMIT REACHED");
    return within ? 0 : 1;
}
