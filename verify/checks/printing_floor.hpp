// What the printed table alone costs: the errors that rounding the exact output to single
// precision and then to the table's printed digits gives, before any transform errs.
#pragma once

#include "accuracy.hpp"
#include "transform_case.hpp"

namespace kelvane::verify {

// Precondition: a single-precision C2C case of one length, as kelvane's table holds it.
case_errors printing_floor(const transform_case& c);

} // namespace kelvane::verify
