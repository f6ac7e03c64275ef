/*
 * Turns a --backend choice and a --device index into an opened device, and lists the devices each
 * kind of library could use. cuFFT always opens through open_cufft_device. VkFFT and clFFT open
 * through the OpenCL device only where the build defines their macros; otherwise they end in a
 * one-line failure with exit_no_device.
 */
#include "device_choice.hpp"

#include "cufft_device.hpp"
#include "failure.hpp"

#ifdef KELVANE_HAVE_OPENCL
#include "opencl_libraries.hpp"
#endif

namespace kelvane::verify {
namespace {

[[noreturn]] void not_built(backend library) {
    throw failure(exit_no_device,
                  "--backend " + std::string(backend_names[static_cast<std::size_t>(library)]) +
                      ": this build has no " + (library == backend::vkfft ? "VkFFT" : "clFFT") +
                      " (it needs OpenCL and the library when configured; "
                      ".ci/install-dependencies installs them)");
}

} // namespace

std::unique_ptr<device> open_device(backend library, int index) {
    switch (library) {
    case backend::cufft:
        return open_cufft_device(index);
    case backend::vkfft:
#ifdef KELVANE_HAVE_VKFFT
        return open_opencl_device(vkfft_library(), index);
#else
        not_built(library);
#endif
    case backend::clfft:
#ifdef KELVANE_HAVE_CLFFT
        return open_opencl_device(clfft_library(), index);
#else
        not_built(library);
#endif
    }
    // not_built is [[noreturn]], so the #else branches never fall into the next case and the
    // function needs no return after the switch.
    not_built(library);
}

std::string device_list() {
    std::string out = "CUDA devices (--backend cufft --device N):\n" + cuda_device_list();
    out += "OpenCL devices (--backend vkfft or clfft --device N):\n";
#ifdef KELVANE_HAVE_OPENCL
    out += opencl_device_list();
#else
    out += "  none: this build has no OpenCL\n";
#endif
    return out;
}

} // namespace kelvane::verify
