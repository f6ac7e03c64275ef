/*
 * Turns a run's options into an ordered list of cases, with whether each is timed and whether it
 * keeps outputs for a picture.
 */
#include "run_plan.hpp"

namespace kelvane::verify {

std::vector<planned_case> plan_run(const options& chosen) {
    const bool pictured = chosen.svg_path || chosen.html_path;
    std::vector<planned_case> planned;
    if (!checks_kernel(chosen.mode)) {
        for (const transform_case& c : chosen.cases)
            planned.push_back({c, true, pictured && chosen.cases.size() == 1});
        return planned;
    }
    // A table takes only kernel_log2 and its untimed signal case; a sweep takes a timed signal
    // case and an untimed random one at each size, keeping outputs only when it has a single size.
    const bool table = chosen.mode == run_mode::table;
    const int smallest = table ? kernel_log2 : chosen.smallest_log2;
    const int largest = table ? kernel_log2 : chosen.largest_log2;
    for (int log2 = smallest; log2 <= largest; ++log2) {
        transform_case c;
        c.lengths = {std::size_t{1} << log2};
        c.input = input_source::signal;
        // One size is drawn from its signal's outputs.
        planned.push_back({c, !table, pictured && smallest == largest});
        // A table holds the signal's output only.
        if (table) continue;
        c.input = input_source::random;
        c.seed = chosen.seed;
        planned.push_back({c, false, false});
    }
    return planned;
}

} // namespace kelvane::verify
