// GPU FFT libraries that run through OpenCL, behind the device seam. This unit holds what every
// such library shares: the OpenCL devices, a context and its queues, guarded buffers, the
// device's clock and the checker's executions. A library adds only its plans
// (`opencl_fft_library`). A failing OpenCL call throws a failure with the call, the status and
// exit_device_call.
#pragma once

#include "device.hpp"
#include "failure.hpp"

#include <CL/cl.h>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kelvane::verify {

// "clEnqueueWriteBuffer: CL_OUT_OF_RESOURCES (-5)"
std::string opencl_status_text(const char* call, cl_int status);
// Throws a failure with exit_device_call where `status` is not CL_SUCCESS.
void check_cl(cl_int status, const char* call);

// One device of one platform, as --list-devices shows it and --device N picks it.
struct opencl_device_info {
    cl_platform_id platform = nullptr;
    cl_device_id id = nullptr;
    std::string platform_name;
    std::string platform_version;
    std::string name;
    std::string version;        // "OpenCL 3.0 PoCL ..."
    std::string driver_version; // the platform's driver
    bool cpu = false;           // a CPU device: its timings are the CPU's
    bool doubles = false;       // computes in double precision
    cl_ulong memory_bytes = 0;
};

// Every device of every platform, platform after platform: N of --device N counts them. None
// where no OpenCL platform is installed.
std::vector<opencl_device_info> opencl_devices();

// The context the checker works in: one device, and a queue that profiles its commands.
struct opencl_context {
    opencl_device_info info;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    // Another in-order queue with profiling, released by the caller.
    cl_command_queue new_queue() const;
};

// A library's plan of one case, bound to the buffers it was made for.
class opencl_fft {
  public:
    virtual ~opencl_fft() = default;
    // Queues the case's transform on `queue`, from the input buffer to the output buffer, or
    // with `backwards` the other direction, from the output buffer into the input buffer.
    virtual void enqueue(cl_command_queue queue, bool backwards) = 0;
    // The scratch buffer the plan executes in, where the checker can see it; null where none.
    virtual cl_mem work_area() const = 0;
    virtual std::size_t work_area_bytes() const = 0;
};

// A plan, or why the library cannot express the case: its status and message.
using opencl_fft_outcome = std::variant<std::unique_ptr<opencl_fft>, std::string>;

// A GPU FFT library on OpenCL.
class opencl_fft_library {
  public:
    virtual ~opencl_fft_library() = default;
    virtual std::string name() const = 0;    // "VkFFT"
    virtual std::string version() const = 0; // "1.2.26"
    // The library's plan of `c` on the context's device, reading `in` and writing `out` (one
    // buffer in place), each holding the case's side at its start. A call that fails for
    // another reason than the case throws a failure.
    virtual opencl_fft_outcome plan(const opencl_context& cx, const transform_case& c, cl_mem in,
                                    cl_mem out) = 0;
};

// The library on the device --device `index` names. Throws a failure with exit_no_device where
// there is no such device.
std::unique_ptr<device> open_opencl_device(std::unique_ptr<opencl_fft_library> library, int index);

// The OpenCL platforms and devices, a line each, for --list-devices.
std::string opencl_device_list();

} // namespace kelvane::verify
