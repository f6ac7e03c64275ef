// What checking a case takes from the host, worked out before any of it is allocated, and what
// the process may still have: so that a case that cannot fit is refused at once, with both
// figures, rather than run out part way (or inside a library that aborts when it does).
#pragma once

#include "case_check.hpp"
#include "transform_case.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace kelvane::verify {

// The host bytes a case's check holds at its peak, judged by `judged_by`: its buffers, and with
// the exact yardstick the values in the checks' precision of its input, exact output and every
// side's output and FFTW's arrays, with the self yardstick the outputs the self checks compare;
// and `device_bytes`, what the device's library takes from the host for it.
std::size_t host_bytes_needed(const transform_case& c, std::size_t device_bytes, bool pictured,
                              yardstick judged_by);

// The least of what the address space limit (RLIMIT_AS), the cgroup's memory.max and the
// system's MemAvailable leave this process; nothing where none of them is known.
std::optional<std::size_t> host_bytes_available();

// "8.4 GB", "0.27 GB"
std::string gigabytes(std::size_t bytes);

} // namespace kelvane::verify
