// The GPU FFT libraries on OpenCL that the checker can run: each maps cuFFT's cases to its own
// plans, and says which it cannot express.
#pragma once

#include "opencl_device.hpp"

#include <memory>

namespace kelvane::verify {

// VkFFT's OpenCL backend. Its header is compiled in this one unit only.
std::unique_ptr<opencl_fft_library> vkfft_library();

// clFFT.
std::unique_ptr<opencl_fft_library> clfft_library();

} // namespace kelvane::verify
