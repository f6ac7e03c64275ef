// cuFFT behind the device seam, through the CUDA runtime: the real libraries, or the host
// emulation of them in a host build. Built once per device variant, like c2c_1d. A failing
// call ends the process with the bridge's line, naming the unit "device_leg".
#pragma once

#include "device.hpp"

#include <memory>
#include <string>

namespace kelvane::verify {

// Makes the first runtime call on CUDA device `index`, which on a GPU creates the context, and
// times it; then asks the device for its name, compute capability and versions. Throws a
// failure with status exit_no_device where no device is usable.
std::unique_ptr<device> open_cufft_device(int index);

// kelvane's own leg, the bridge c2c_1d: the single-precision forward C2C of one length, batch 1,
// out of place, packed, computed by c2c_1d itself. Its timings are those of the planned leg,
// which makes the same calls phase by phase. Other cases it does not express.
std::unique_ptr<device> open_bridge_device(int index);

// The CUDA devices, a line each, for --list-devices.
std::string cuda_device_list();

} // namespace kelvane::verify
