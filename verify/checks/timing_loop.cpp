/*
 * Decides, after each sample, whether take_samples may stop: too few samples never stop, the cap
 * always does, then the time budget, then a median interval narrow enough relative to the median.
 */
#include "timing_loop.hpp"

#include "statistics.hpp"

namespace kelvane::verify {

bool has_enough(const sampling& rule, std::span<const double> samples,
                std::chrono::steady_clock::time_point started) {
    const std::size_t n = samples.size();
    if (n < rule.least) return false;
    if (n >= rule.most) return true;
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (spent >= rule.budget_seconds) return true;
    if (n < rule.settled) return false;
    const std::vector<double> taken(samples.begin(), samples.end());
    const interval median = median_interval(taken);
    // With narrow 0.04 and a median of 1 ms, the interval must span at most 40 µs to stop early.
    return median.high - median.low <= rule.narrow * summarise(taken).median;
}

} // namespace kelvane::verify
