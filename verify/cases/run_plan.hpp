// The cases a run checks, made from its options: kelvane's transform at each size (its signal,
// then the seeded random input, untimed: it is the same transform), the one case of a printed
// table, or the cases given or of a suite; and which of them keep their outputs for a picture.
#pragma once

#include "options.hpp"
#include "signal.hpp"
#include "transform_case.hpp"

#include <bit>
#include <vector>

namespace kelvane::verify {

struct planned_case {
    transform_case transform;
    bool timed = true;
    bool keep_outputs = false; // the picture of this case alone
};

// Precondition: chosen.mode is not compare.
std::vector<planned_case> plan_run(const options& chosen);

// The length of kelvane's transform, which a printed table holds.
inline constexpr int kernel_log2 = std::countr_zero(static_cast<unsigned>(driver::sample_count));

} // namespace kelvane::verify
