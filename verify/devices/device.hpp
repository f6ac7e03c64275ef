// The device seam: everything the checker asks of a device FFT library, and nothing of how the
// library does it. One implementation a library; the checker and the reports name none.
//
// To add a library: implement `device` and `device_plan` in one file of this folder (or, for a
// library on OpenCL, only `opencl_fft_library`), say in `plan` which cases the library cannot
// express (a skip with its reason), name it in `backend_names` and open it in `open_device`
// (device_choice.cpp). Nothing else changes.
#pragma once

#include "case_data.hpp"
#include "timing_loop.hpp"
#include "transform_case.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvane::verify {

// The libraries a run can check: cuFFT (the real one, or the host emulation where the build has
// no CUDA), VkFFT and clFFT through OpenCL.
enum class backend { cufft, vkfft, clfft };
inline constexpr std::array<std::string_view, 3> backend_names = {"cufft", "vkfft", "clfft"};

// The phases of a whole device leg, in the order kelvane's own leg runs them: page-locked
// buffers, staging copies, device buffers, both transfers, the plan, one execution, releases.
enum class phase {
    pinned_allocation,
    staging_in,
    device_allocation,
    host_to_device,
    plan_creation,
    leg_execution,
    device_to_host,
    staging_out,
    releases,
};
inline constexpr std::array<std::string_view, 9> phase_names = {
    "pinned_allocation", "staging_in",     "device_allocation", "host_to_device", "plan_creation",
    "leg_execution",     "device_to_host", "staging_out",       "releases",
};

// One whole leg: every phase's seconds, and the host's seconds from the first phase's start to
// the last one's end. The phases are disjoint, so they add up to no more than the whole.
struct round_times {
    std::array<double, phase_names.size()> seconds{};
    double wall_seconds = 0.0;
};

// What a device says of itself, for the provenance of every report.
struct device_description {
    bool emulated = false; // the library's calls run on the host, not on the device
    bool cpu = false;      // the device is a CPU (an OpenCL CPU device): its timings are a CPU's
    // The library documents that a plan's executions on one device give the same bits every
    // time: the checker then requires it.
    bool reproducible = false;
    std::string name;    // the device's own name
    std::string summary; // one line: what computed the device's outputs
    std::string label;   // a picture's legend: "GPU: <name>"
    std::vector<std::pair<std::string, std::string>> facts; // versions and capabilities
    // The device memory's peak bandwidth, bytes a second, and how it was had; none where the
    // device cannot say (the host emulation).
    std::optional<double> peak_bytes_per_second;
    std::string peak_source;
};

// A plan's two buffers. In place both name the one buffer.
enum class buffer_side { input, output };

// Bytes before and after every buffer of a plan, which the checker fills and reads back, so
// that a write outside the buffer lands where it is seen. A multiple of any element's
// alignment.
inline constexpr std::size_t guard_bytes = 4096;

// The bytes of one of a case's guarded buffers.
inline std::size_t guarded_size(const case_geometry& g, bool in_place, buffer_side side) {
    const bool input_side = in_place || side == buffer_side::input;
    return (input_side ? g.buffer_bytes(in_place) : g.output_bytes()) + 2 * guard_bytes;
}

// The checker's concurrency check: host threads, each executing this many plans of a case at
// once, beside the case's own plan.
inline constexpr int concurrent_threads = 2;
inline constexpr int plans_per_thread = 2;

// One case planned on a device, with its input and output buffers; released with it. Calls
// that fail on the device end the process with the library's line, as kelvane does.
class device_plan {
  public:
    virtual ~device_plan() = default;
    // Writes a whole guarded buffer: guard_bytes, the buffer's bytes (in place, the larger
    // side's), guard_bytes.
    virtual void write(buffer_side side, std::span<const std::byte> guarded) = 0;
    // Reads a whole guarded buffer back, guards included.
    virtual byte_buffer read(buffer_side side) = 0;
    // Executes the case from the input buffer into the output buffer, or with `backwards` the
    // other direction, from the output buffer into the input buffer.
    virtual void execute(bool backwards) = 0;
    virtual bool executes_backwards() const = 0;
    // The bytes of the work area the plan executes in, where the caller gives it one.
    virtual std::optional<std::size_t> work_area_bytes() const = 0;
    // Writes the whole work area (work_area_bytes of them), as the checker poisons it before an
    // execution: a library must not read scratch it has not written.
    virtual void write_work_area(std::span<const std::byte> bytes) = 0;
    // Other work on the device between two executions of the plan: another plan of another
    // shape made, executed and destroyed, buffers allocated and freed.
    virtual void run_other_work() = 0;
    // execute(false) on a stream of the library's own other than the default one, with other
    // work queued on that stream before it, then waits for the stream. False, having run
    // nothing, where the library takes no stream.
    virtual bool execute_on_a_stream() = 0;
    // More plans of the case, executed at once: `threads` host threads, each making `per_thread`
    // plans with buffers and streams of their own, writing `guarded_input` and
    // `guarded_output` (out of place) into each plan's buffers, executing them all on their
    // streams, then waiting. Each plan's guarded output buffer, read back; none where the
    // library cannot run plans at once, or the device cannot hold them.
    virtual std::vector<byte_buffer> execute_concurrently(std::span<const std::byte> guarded_input,
                                                          std::span<const std::byte> guarded_output,
                                                          int threads, int per_thread) = 0;
    // The plan's first execute(false), timed on the device's clock: a library that loads or
    // builds kernels, or fills tables, on a plan's first use pays for it there. Nothing before
    // it, or where the plan cannot time one execution alone.
    virtual std::optional<double> first_execution_seconds() const = 0;
    // `warmups` untimed executions (at least one), then samples of back-to-back executions of
    // the buffers as they stand, as many as `rounds` takes, as many executions a sample as make
    // it last `least_seconds`, timed on the device's own clock.
    virtual execution_times time_execution(int warmups, const sampling& rounds,
                                           double least_seconds) = 0;
    // One whole leg from host memory to host memory, each phase timed, as kelvane's second
    // line measures it.
    virtual round_times time_leg(std::span<const std::byte> input) = 0;
};

// A plan, or why the library cannot express the case (a skip, never a pass).
using plan_outcome = std::variant<std::unique_ptr<device_plan>, std::string>;

class device {
  public:
    virtual ~device() = default;
    virtual const device_description& description() const = 0;
    // Whether its plans can be timed: a printed table's cannot.
    virtual bool timed() const = 0;
    // The first call into the library, timed: on a GPU it creates the context.
    virtual std::optional<double> context_seconds() const = 0;
    // The first plan the library made in this process, timed: where it compiles kernels, the
    // cold compilation. Nothing before a plan is made.
    virtual std::optional<double> first_plan_seconds() const = 0;
    virtual plan_outcome plan(const transform_case& c) = 0;
    // The host memory the library takes for a case's plan and its timed legs: all of it where
    // the device is emulated on the host, the page-locked buffers on a GPU.
    virtual std::size_t host_bytes(const transform_case& c) const = 0;
};

} // namespace kelvane::verify
