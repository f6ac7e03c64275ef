// kelvane-verify: does the device's output agree with the exact one, which side is off, and how
// long does each phase take? Parses the command line, claims the outputs, makes the run's
// cases, checks each through one pipeline, writes every report and publishes them.
#pragma once

namespace kelvane::verify {

// The whole program: returns its exit status (failure.hpp).
int run_verify(int argc, const char* const* argv);

} // namespace kelvane::verify
