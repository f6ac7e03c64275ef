// Faults of the kind GPU FFT libraries have shipped, switched on for tests through
// KELVANE_EMU_FAULT="name[,name...]", so that each of the checker's stateful checks can be
// shown failing on the fault it exists for:
// - stale: a plan's second and later executions write nothing;
// - dc_imaginary: R2C and D2Z leave the imaginary part of each member's first output element
//   unwritten;
// - gap: every execution also writes the first gap of its output's layout, where it has one;
// - past_end: every execution also writes the element just past its output's extent, where
//   that lies within the output's allocation;
// - odd_last_column: an in-place R2C or D2Z whose last length is odd writes zeros into the last
//   column of every row;
// - work_area: an execution in a work area of the caller's adds the area's first real number
//   to its first output element, as a library that reads scratch it never wrote.
// KELVANE_EMU_SLOW="elements:factor" makes every execution of a plan whose members have
// `elements` elements take `factor` times as long, as a library whose speed regressed at one
// size, so that a comparison of two runs can be shown finding it.
// The variables are read at the first execution; a name or setting they do not take ends the
// process with a message and exit status 2, as KELVANE_EMU_FAIL does.
#pragma once

#include "emulator.hpp"
#include "plan.hpp"

namespace kelvane::emu {

enum class library_fault { stale, dc_imaginary, gap, past_end, odd_last_column, work_area };

bool fault_on(library_fault fault);

// plan.execute(in, out, sign) with the faults switched on (the caller has opened both
// buffers).
// Every fault but past_end.
void execute_with_faults(fft_plan& plan, const void* in, void* out, int sign);

// The past_end fault, where the element past the output lies within its buffer (which the
// caller has open).
void write_past_end(const fft_plan& plan, void* out, bool in_place, allocation_span output);

// The work_area fault, where the plan executes in the caller's work area `work` (null for
// none; the caller has it open).
void read_work_area(const fft_plan& plan, const void* work, void* out);

} // namespace kelvane::emu
