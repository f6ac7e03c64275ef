/*
 * Implements the device seam for FFT libraries reached through OpenCL, so VkFFT and clFFT share
 * everything but their opencl_fft_library. opencl_device picks the device, makes its context and a
 * profiling queue, measures a copy bandwidth, and hands out opencl_plan objects. Each opencl_plan
 * owns guarded buffers and the library's plan, and writes, executes, times and reads them on the
 * shared queue. The shared `backend` record holds the context, queue, library and first-plan time;
 * plans keep a reference to it, so every plan must be destroyed before its device. Device timings
 * come from marker events on queues made by new_queue.
 */
#include "opencl_device.hpp"

#include "failure.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kelvane::verify {
namespace {

using host_clock = std::chrono::steady_clock;

double seconds_between(host_clock::time_point start, host_clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// Names the statuses this code is likeliest to meet; any other falls to a generic phrase, and
// opencl_status_text still appends the number.
const char* status_name(cl_int status) {
    switch (status) {
    case CL_DEVICE_NOT_FOUND:
        return "CL_DEVICE_NOT_FOUND";
    case CL_DEVICE_NOT_AVAILABLE:
        return "CL_DEVICE_NOT_AVAILABLE";
    case CL_COMPILER_NOT_AVAILABLE:
        return "CL_COMPILER_NOT_AVAILABLE";
    case CL_MEM_OBJECT_ALLOCATION_FAILURE:
        return "CL_MEM_OBJECT_ALLOCATION_FAILURE";
    case CL_OUT_OF_RESOURCES:
        return "CL_OUT_OF_RESOURCES";
    case CL_OUT_OF_HOST_MEMORY:
        return "CL_OUT_OF_HOST_MEMORY";
    case CL_PROFILING_INFO_NOT_AVAILABLE:
        return "CL_PROFILING_INFO_NOT_AVAILABLE";
    case CL_BUILD_PROGRAM_FAILURE:
        return "CL_BUILD_PROGRAM_FAILURE";
    case CL_MISALIGNED_SUB_BUFFER_OFFSET:
        return "CL_MISALIGNED_SUB_BUFFER_OFFSET";
    case CL_INVALID_VALUE:
        return "CL_INVALID_VALUE";
    case CL_INVALID_DEVICE:
        return "CL_INVALID_DEVICE";
    case CL_INVALID_CONTEXT:
        return "CL_INVALID_CONTEXT";
    case CL_INVALID_COMMAND_QUEUE:
        return "CL_INVALID_COMMAND_QUEUE";
    case CL_INVALID_MEM_OBJECT:
        return "CL_INVALID_MEM_OBJECT";
    case CL_INVALID_BUFFER_SIZE:
        return "CL_INVALID_BUFFER_SIZE";
    case CL_INVALID_EVENT:
        return "CL_INVALID_EVENT";
    case CL_INVALID_OPERATION:
        return "CL_INVALID_OPERATION";
    case CL_INVALID_KERNEL_ARGS:
        return "CL_INVALID_KERNEL_ARGS";
    case CL_INVALID_WORK_GROUP_SIZE:
        return "CL_INVALID_WORK_GROUP_SIZE";
    default:
        return "an OpenCL error";
    }
}

// OpenCL's two-call string query: first the size, then the text. A failed query or a zero size
// gives an empty string rather than a throw, so a device that will not give its name still lists.
// Trailing NULs and spaces are cut, so the 5 bytes "abc \0" come back as "abc".
template <class Info>
std::string info_text(Info info) {
    std::size_t bytes = 0;
    if (info(0, nullptr, &bytes) != CL_SUCCESS || bytes == 0) return "";
    std::string text(bytes, '\0');
    if (info(bytes, text.data(), nullptr) != CL_SUCCESS) return "";
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string platform_text(cl_platform_id platform, cl_platform_info what) {
    return info_text([&](std::size_t n, void* to, std::size_t* got) {
        return clGetPlatformInfo(platform, what, n, to, got);
    });
}
std::string device_text(cl_device_id device, cl_device_info what) {
    return info_text([&](std::size_t n, void* to, std::size_t* got) {
        return clGetDeviceInfo(device, what, n, to, got);
    });
}
// Unlike the text queries, a failure here throws through check_cl; Value must be the exact type
// the query answers with, since its size is what is passed.
template <class Value>
Value device_value(cl_device_id device, cl_device_info what) {
    Value value{};
    check_cl(clGetDeviceInfo(device, what, sizeof value, &value, nullptr), "clGetDeviceInfo");
    return value;
}

// Releases a queue made by new_queue when its scope ends, whether or not something threw; not
// copyable, so each handle has one owner.
struct released_queue {
    cl_command_queue handle = nullptr;
    explicit released_queue(cl_command_queue q) : handle(q) {}
    ~released_queue() {
        if (handle) clReleaseCommandQueue(handle);
    }
    released_queue(const released_queue&) = delete;
    released_queue& operator=(const released_queue&) = delete;
};

struct released_event {
    cl_event handle = nullptr;
    ~released_event() {
        if (handle) clReleaseEvent(handle);
    }
    released_event() = default;
    released_event(const released_event&) = delete;
    released_event& operator=(const released_event&) = delete;
};

// A buffer with guard_bytes before and after what the library is given, which is a sub-buffer
// of the whole.
class guarded_buffer {
  public:
    // `guarded` must be at least 2 * guard_bytes, as guarded_size makes it. OpenCL requires a
    // sub-buffer's origin to meet the device's base address alignment, or it fails with
    // CL_MISALIGNED_SUB_BUFFER_OFFSET.
    guarded_buffer(const opencl_context& cx, std::size_t guarded) : bytes_(guarded) {
        cl_int status = CL_SUCCESS;
        whole_ = clCreateBuffer(cx.context, CL_MEM_READ_WRITE, guarded, nullptr, &status);
        check_cl(status, "clCreateBuffer");
        const cl_buffer_region region{guard_bytes, guarded - 2 * guard_bytes};
        inner_ = clCreateSubBuffer(whole_, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region,
                                   &status);
        // A constructor that throws runs no destructor, so the whole buffer is released here
        // before check_cl throws.
        if (status != CL_SUCCESS) clReleaseMemObject(whole_);
        check_cl(status, "clCreateSubBuffer");
    }
    ~guarded_buffer() {
        clReleaseMemObject(inner_);
        clReleaseMemObject(whole_);
    }
    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;

    cl_mem whole() const { return whole_; }
    cl_mem inner() const { return inner_; }
    std::size_t bytes() const { return bytes_; }

  private:
    std::size_t bytes_;
    cl_mem whole_ = nullptr;
    cl_mem inner_ = nullptr;
};

void write_whole(cl_command_queue queue, const guarded_buffer& to, const void* from) {
    check_cl(
        clEnqueueWriteBuffer(queue, to.whole(), CL_TRUE, 0, to.bytes(), from, 0, nullptr, nullptr),
        "clEnqueueWriteBuffer");
}

// Blocking read of the whole buffer, guards included, so the checker sees any write that strayed
// past the inner region.
byte_buffer read_whole(cl_command_queue queue, const guarded_buffer& from) {
    byte_buffer copy(from.bytes());
    check_cl(clEnqueueReadBuffer(queue, from.whole(), CL_TRUE, 0, copy.size(), copy.data(), 0,
                                 nullptr, nullptr),
             "clEnqueueReadBuffer");
    return copy;
}

// The device's clock: what `enqueue` queues, from a marker before it to a marker after it.
template <class Enqueue>
double timed_on_device(cl_command_queue queue, Enqueue enqueue) {
    released_event start;
    released_event stop;
    check_cl(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &start.handle),
             "clEnqueueMarkerWithWaitList");
    enqueue();
    check_cl(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &stop.handle),
             "clEnqueueMarkerWithWaitList");
    check_cl(clWaitForEvents(1, &stop.handle), "clWaitForEvents");
    // The span runs from the start marker's end to the stop marker's end. On the in-order queues
    // new_queue makes, waiting for the stop marker means the start marker and the work between are
    // done too.
    cl_ulong begun = 0;
    cl_ulong ended = 0;
    check_cl(clGetEventProfilingInfo(start.handle, CL_PROFILING_COMMAND_END, sizeof begun, &begun,
                                     nullptr),
             "clGetEventProfilingInfo");
    check_cl(clGetEventProfilingInfo(stop.handle, CL_PROFILING_COMMAND_END, sizeof ended, &ended,
                                     nullptr),
             "clGetEventProfilingInfo");
    // A clock that did not advance gives 0, never a negative span; begun 1,000 ns and ended
    // 251,000 ns give 0.00025 seconds.
    return ended > begun ? static_cast<double>(ended - begun) * 1e-9 : 0.0;
}

// The device memory's bandwidth as a copy between two of its buffers moves it, each byte read
// once and written once: the best of a few copies of a buffer too large for a cache.
double copy_bytes_per_second(const opencl_context& cx) {
    // At most 64 MiB and at most an eighth of the device's memory: a 2 GiB device copies 64 MiB, a
    // 256 MiB one 32 MiB.
    const std::size_t bytes = std::min<std::size_t>(
        std::size_t{64} << 20, static_cast<std::size_t>(cx.info.memory_bytes / 8));
    const std::size_t guarded = bytes + 2 * guard_bytes;
    const guarded_buffer from(cx, guarded);
    const guarded_buffer to(cx, guarded);
    double best = 0.0;
    for (int copy = 0; copy < 3; ++copy) {
        const double seconds = timed_on_device(cx.queue, [&] {
            check_cl(clEnqueueCopyBuffer(cx.queue, from.whole(), to.whole(), 0, 0, guarded, 0,
                                         nullptr, nullptr),
                     "clEnqueueCopyBuffer");
        });
        // Keeps the shortest positive time of the three; a copy timed at 0 is ignored.
        if (seconds > 0.0 && (best == 0.0 || seconds < best)) best = seconds;
    }
    // Two bytes move for each byte copied: 64 MiB plus both guards is 67,117,056 bytes, and a best
    // of 1 ms gives about 1.34e11 bytes a second. A 0 means no copy was timed, and the device then
    // states no peak.
    return best > 0.0 ? 2.0 * static_cast<double>(guarded) / best : 0.0;
}

// The other work run between two executions of a case's plan: a C2C transform of a length no
// suite case has.
constexpr std::size_t other_work_length = 3000;

transform_case other_work_case() {
    transform_case c;
    c.lengths = {other_work_length};
    return c;
}

// A library's plan with buffers of its own.
struct planned_buffers {
    guarded_buffer in;
    std::optional<guarded_buffer> out;
    // Null until make succeeds; everything that enqueues through it assumes a plan was made.
    std::unique_ptr<opencl_fft> fft;

    planned_buffers(const opencl_context& cx, const transform_case& c, const case_geometry& g)
        : in(cx, guarded_size(g, c.in_place, buffer_side::input)) {
        if (!c.in_place) out.emplace(cx, guarded_size(g, false, buffer_side::output));
    }
    // In place the output is the input buffer, so reads of either side see the same bytes.
    const guarded_buffer& output() const { return out ? *out : in; }
    // Makes the plan; the library's reason where it cannot express the case.
    std::optional<std::string> make(opencl_fft_library& library, const opencl_context& cx,
                                    const transform_case& c) {
        // The library gets only the inner sub-buffers, so the guards lie outside what it was
        // handed.
        opencl_fft_outcome made = library.plan(cx, c, in.inner(), output().inner());
        if (auto* why = std::get_if<std::string>(&made)) return *why;
        fft = std::move(std::get<std::unique_ptr<opencl_fft>>(made));
        return std::nullopt;
    }
};

// The other work on `queue`: made, queued and waited for; released with it.
void run_other_transform(opencl_fft_library& library, const opencl_context& cx,
                         cl_command_queue queue) {
    const transform_case c = other_work_case();
    planned_buffers other(cx, c, geometry_of(c));
    // A skip here ends the run with exit_device_call, because this fixed case has no skip of its
    // own.
    if (auto why = other.make(library, cx, c))
        throw failure(exit_device_call, "the other work's C2C of length 3000: " + *why);
    other.fft->enqueue(queue, false);
    // The queue is finished before `other` leaves scope, so its plan and buffers are released only
    // after the transform has run.
    check_cl(clFinish(queue), "clFinish");
}

// Shared by the device and each of its plans: the context and default queue, the library, and the
// first plan's host-clock seconds, which the lock guards.
struct backend {
    opencl_context cx;
    std::unique_ptr<opencl_fft_library> library;
    std::mutex first_plan_lock;
    std::optional<double> first_plan_seconds;
};

class opencl_plan final : public device_plan {
  public:
    // geometry_ is declared before buffers_, so it is computed before the buffers are sized from
    // it; reordering those members would size them from an unset geometry.
    opencl_plan(backend& b, const transform_case& c)
        : b_(b), case_(c), geometry_(geometry_of(c)), buffers_(b.cx, c, geometry_) {}

    // Times only the library's plan call, since the buffers were made in the constructor. A skip
    // returns before anything is recorded, and only the first plan that succeeds sets
    // first_plan_seconds.
    std::optional<std::string> make() {
        const auto start = host_clock::now();
        if (auto why = buffers_.make(*b_.library, b_.cx, case_)) return why;
        const double seconds = seconds_between(start, host_clock::now());
        const std::lock_guard lock(b_.first_plan_lock);
        if (!b_.first_plan_seconds) b_.first_plan_seconds = seconds;
        return std::nullopt;
    }

    void write(buffer_side side, std::span<const std::byte> guarded) override {
        write_whole(b_.cx.queue, buffer(side), guarded.data());
    }
    byte_buffer read(buffer_side side) override { return read_whole(b_.cx.queue, buffer(side)); }
    // The first forward execution is timed on the device's clock and, because the stop marker is
    // waited for, has finished on return like the others; backward executions are never timed.
    void execute(bool backwards) override {
        if (!backwards && !first_execution_seconds_) {
            first_execution_seconds_ =
                timed_on_device(b_.cx.queue, [&] { buffers_.fft->enqueue(b_.cx.queue, false); });
            return;
        }
        buffers_.fft->enqueue(b_.cx.queue, backwards);
        check_cl(clFinish(b_.cx.queue), "clFinish");
    }
    std::optional<double> first_execution_seconds() const override {
        return first_execution_seconds_;
    }
    bool executes_backwards() const override { return complex_only(case_.type); }
    std::optional<std::size_t> work_area_bytes() const override {
        if (!buffers_.fft->work_area()) return std::nullopt;
        return buffers_.fft->work_area_bytes();
    }
    void write_work_area(std::span<const std::byte> bytes) override {
        const cl_mem area = buffers_.fft->work_area();
        // Does nothing without a work area; otherwise `bytes` must hold work_area_bytes() bytes,
        // and the blocking write lands them before the next execution.
        if (!area) return;
        check_cl(clEnqueueWriteBuffer(b_.cx.queue, area, CL_TRUE, 0,
                                      buffers_.fft->work_area_bytes(), bytes.data(), 0, nullptr,
                                      nullptr),
                 "clEnqueueWriteBuffer");
    }
    void run_other_work() override { run_other_transform(*b_.library, b_.cx, b_.cx.queue); }
    // A second queue stands for a stream: other work queued on it before the case's plan.
    bool execute_on_a_stream() override {
        // The other transform and then the case's plan go on one in-order queue, so the plan runs
        // only after the other work is done. The queue and the other work's buffers are released
        // after clFinish, and the method always returns true.
        const released_queue queue(b_.cx.new_queue());
        const transform_case c = other_work_case();
        planned_buffers other(b_.cx, c, geometry_of(c));
        if (auto why = other.make(*b_.library, b_.cx, c))
            throw failure(exit_device_call, "the other work's C2C of length 3000: " + *why);
        other.fft->enqueue(queue.handle, false);
        buffers_.fft->enqueue(queue.handle, false);
        check_cl(clFinish(queue.handle), "clFinish");
        return true;
    }
    std::vector<byte_buffer> execute_concurrently(std::span<const std::byte> guarded_input,
                                                  std::span<const std::byte> guarded_output,
                                                  int threads, int per_thread) override;
    execution_times time_execution(int warmups, const sampling& rounds,
                                   double least_seconds) override {
        // Queues `executions` forward runs back to back between two markers, so one device-clock
        // span covers them all; sample_executions decides how many a sample takes.
        auto timed = [&](std::size_t executions) {
            return timed_on_device(b_.cx.queue, [&] {
                for (std::size_t i = 0; i < executions; ++i)
                    buffers_.fft->enqueue(b_.cx.queue, false);
            });
        };
        return sample_executions(timed, warmups, rounds, least_seconds);
    }
    round_times time_leg(std::span<const std::byte> input) override;

  private:
    // A reference, not a copy: the device must outlive every plan it made.
    backend& b_;
    transform_case case_;
    case_geometry geometry_;
    planned_buffers buffers_;
    std::optional<double> first_execution_seconds_;
    byte_buffer leg_output_;

    const guarded_buffer& buffer(buffer_side side) const {
        return side == buffer_side::input ? buffers_.in : buffers_.output();
    }
};

std::vector<byte_buffer>
opencl_plan::execute_concurrently(std::span<const std::byte> guarded_input,
                                  std::span<const std::byte> guarded_output, int threads,
                                  int per_thread) {
    const auto count = static_cast<std::size_t>(per_thread);
    const std::size_t plans = static_cast<std::size_t>(threads) * count;
    // Per plan: its guarded input, its guarded output where out of place, and the work area the
    // library reports.
    const std::size_t each = buffers_.in.bytes() + (case_.in_place ? 0 : buffers_.out->bytes()) +
                             buffers_.fft->work_area_bytes();
    // The plans run only where the device holds them all beside the case's own, with room to
    // spare for the library's own scratch.
    if (each > b_.cx.info.memory_bytes / (4 * (plans + 1))) return {};
    // With 2 threads of 2 plans on 1 GiB, each plan may take 1,073,741,824 / 20, about 53.7
    // million bytes. Output p of thread t goes to slot t * count + p.
    std::vector<byte_buffer> outputs(plans);
    // One slot per thread, so threads record failures without a lock; each thread likewise writes
    // only its own slice of outputs.
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    // A thread makes all its plans and writes their inputs with blocking writes, then queues every
    // plan before one clFinish, so its plans run back to back on its queue beside the other
    // threads' queues.
    auto run = [&](std::size_t thread) {
        try {
            const released_queue queue(b_.cx.new_queue());
            std::vector<std::unique_ptr<planned_buffers>> made;
            for (std::size_t p = 0; p < count; ++p) {
                made.push_back(std::make_unique<planned_buffers>(b_.cx, case_, geometry_));
                planned_buffers& one = *made.back();
                if (auto why = one.make(*b_.library, b_.cx, case_))
                    throw failure(exit_device_call, "a concurrent plan: " + *why);
                write_whole(queue.handle, one.in, guarded_input.data());
                if (!case_.in_place) write_whole(queue.handle, *one.out, guarded_output.data());
            }
            for (const auto& one : made)
                one->fft->enqueue(queue.handle, false);
            check_cl(clFinish(queue.handle), "clFinish");
            for (std::size_t p = 0; p < count; ++p)
                outputs[thread * count + p] = read_whole(queue.handle, made[p]->output());
        } catch (...) {
            errors[thread] = std::current_exception();
        }
    };
    {
        // Joined on every path out, a thread that cannot start included.
        std::vector<std::jthread> running;
        // Threads 1 onward run on jthreads, and thread 0 runs on the caller.
        for (std::size_t t = 1; t < static_cast<std::size_t>(threads); ++t)
            running.emplace_back(run, t);
        run(0);
    }
    // This runs after every thread is joined: the first recorded failure in thread order is
    // rethrown, and the outputs of threads that succeeded are dropped.
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return outputs;
}

// The leg as a program of OpenCL makes it, each phase timed as the cuFFT leg's: page-locked
// (host-allocated, mapped) buffers, the staging copies, device buffers, both transfers, the
// plan, one execution on the device's clock, the releases.
round_times opencl_plan::time_leg(std::span<const std::byte> input) {
    // The leg's buffers are plain, not guarded: `input` must hold in_bytes bytes, and in place
    // out_bytes equals in_bytes.
    const cl_context context = b_.cx.context;
    const cl_command_queue queue = b_.cx.queue;
    const std::size_t in_bytes = geometry_.buffer_bytes(case_.in_place);
    const std::size_t out_bytes = case_.in_place ? in_bytes : geometry_.output_bytes();
    leg_output_.resize(out_bytes);
    // marks[0] is the leg's start and mark(p) stamps marks[p + 1], so phase i lasts marks[i + 1] -
    // marks[i]; each mark must follow its phase's last call.
    std::array<host_clock::time_point, phase_names.size() + 1> marks;
    auto mark = [&marks](phase finished) {
        marks[static_cast<std::size_t>(finished) + 1] = host_clock::now();
    };
    // Releases whatever is still held when a call throws partway. On the normal path each handle
    // is taken out with std::exchange and released inside the releases phase, so the destructor
    // finds nothing.
    struct mem {
        cl_mem handle = nullptr;
        ~mem() {
            if (handle) clReleaseMemObject(handle);
        }
    };
    auto create = [&](mem& m, cl_mem_flags flags, std::size_t bytes) {
        cl_int status = CL_SUCCESS;
        m.handle = clCreateBuffer(context, flags, bytes, nullptr, &status);
        check_cl(status, "clCreateBuffer");
    };
    auto map = [&](const mem& m, std::size_t bytes) {
        cl_int status = CL_SUCCESS;
        void* p = clEnqueueMapBuffer(queue, m.handle, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, bytes,
                                     0, nullptr, nullptr, &status);
        check_cl(status, "clEnqueueMapBuffer");
        return p;
    };
    mem pinned_in;
    mem pinned_out;
    mem device_in;
    mem device_out;

    marks[0] = host_clock::now();
    // CL_MEM_ALLOC_HOST_PTR buffers, mapped for reading and writing, stand for page-locked host
    // memory; the maps block, so the pointers are usable at once.
    create(pinned_in, CL_MEM_ALLOC_HOST_PTR, in_bytes);
    create(pinned_out, CL_MEM_ALLOC_HOST_PTR, out_bytes);
    void* host_in = map(pinned_in, in_bytes);
    void* host_out = map(pinned_out, out_bytes);
    mark(phase::pinned_allocation);
    std::memcpy(host_in, input.data(), in_bytes);
    mark(phase::staging_in);
    create(device_in, CL_MEM_READ_WRITE, in_bytes);
    if (!case_.in_place) create(device_out, CL_MEM_READ_WRITE, out_bytes);
    const cl_mem out = case_.in_place ? device_in.handle : device_out.handle;
    mark(phase::device_allocation);
    check_cl(clEnqueueWriteBuffer(queue, device_in.handle, CL_TRUE, 0, in_bytes, host_in, 0,
                                  nullptr, nullptr),
             "clEnqueueWriteBuffer");
    mark(phase::host_to_device);
    // The plan is made inside the timed leg on the leg's own device buffers, not the plan's
    // guarded ones; a skip here throws.
    opencl_fft_outcome made = b_.library->plan(b_.cx, case_, device_in.handle, out);
    if (auto* why = std::get_if<std::string>(&made))
        throw failure(exit_device_call, "the timed leg's plan: " + *why);
    std::unique_ptr<opencl_fft> fft = std::move(std::get<std::unique_ptr<opencl_fft>>(made));
    mark(phase::plan_creation);
    // Its host-clock span is replaced below by this device-clock value.
    const double executed = timed_on_device(queue, [&] { fft->enqueue(queue, false); });
    mark(phase::leg_execution);
    check_cl(clEnqueueReadBuffer(queue, out, CL_TRUE, 0, out_bytes, host_out, 0, nullptr, nullptr),
             "clEnqueueReadBuffer");
    mark(phase::device_to_host);
    std::memcpy(leg_output_.data(), host_out, out_bytes);
    mark(phase::staging_out);
    fft.reset();
    clReleaseMemObject(std::exchange(device_in.handle, nullptr));
    if (device_out.handle) clReleaseMemObject(std::exchange(device_out.handle, nullptr));
    // The unmap results are not checked, and clFinish waits for both unmaps before the pinned
    // buffers are released.
    clEnqueueUnmapMemObject(queue, pinned_in.handle, host_in, 0, nullptr, nullptr);
    clEnqueueUnmapMemObject(queue, pinned_out.handle, host_out, 0, nullptr, nullptr);
    clFinish(queue);
    clReleaseMemObject(std::exchange(pinned_in.handle, nullptr));
    clReleaseMemObject(std::exchange(pinned_out.handle, nullptr));
    mark(phase::releases);

    round_times times;
    for (std::size_t i = 0; i < phase_names.size(); ++i)
        times.seconds[i] = seconds_between(marks[i], marks[i + 1]);
    // Because the execution phase uses the device's clock, the phases can sum to less than
    // wall_seconds, which is measured on the host clock.
    times.seconds[static_cast<std::size_t>(phase::leg_execution)] = executed;
    times.wall_seconds = seconds_between(marks.front(), marks.back());
    return times;
}

class opencl_device final : public device {
  public:
    opencl_device(std::unique_ptr<opencl_fft_library> library, int index) {
        b_.library = std::move(library);
        // context_seconds covers listing the devices, making the context and making the default
        // queue; the bandwidth copy runs after it and is not counted.
        const auto before = host_clock::now();
        const std::vector<opencl_device_info> found = opencl_devices();
        if (found.empty())
            throw failure(exit_no_device, "no OpenCL device: no OpenCL platform is installed "
                                          "(a CPU one: Debian's pocl-opencl-icd)");
        // Indices follow opencl_devices' order, which opencl_device_list prints; an index out of
        // range fails and names the count found.
        if (index < 0 || static_cast<std::size_t>(index) >= found.size())
            throw failure(exit_no_device, "no OpenCL device " + std::to_string(index) + ": " +
                                              std::to_string(found.size()) +
                                              " found (--list-devices lists them)");
        opencl_context& cx = b_.cx;
        cx.info = found[static_cast<std::size_t>(index)];
        cl_int status = CL_SUCCESS;
        cx.context = clCreateContext(nullptr, 1, &cx.info.id, nullptr, nullptr, &status);
        // A context that cannot be made leaves no usable device, so this is exit_no_device rather
        // than check_cl's exit_device_call.
        if (status != CL_SUCCESS)
            throw failure(exit_no_device, "no usable OpenCL device: " +
                                              opencl_status_text("clCreateContext", status));
        cx.queue = cx.new_queue();
        context_seconds_ = seconds_between(before, host_clock::now());
        if (const double copy = copy_bytes_per_second(cx); copy > 0.0) {
            d_.peak_bytes_per_second = copy;
            d_.peak_source = "a copy between two device buffers, measured as the run began";
        }
        const std::string named = b_.library->name() + " " + b_.library->version();
        d_.emulated = false;
        d_.cpu = cx.info.cpu;
        d_.name = cx.info.name;
        d_.facts = {{"backend", b_.library->name()},
                    {"library_version", b_.library->version()},
                    {"opencl_platform", cx.info.platform_name},
                    {"opencl_platform_version", cx.info.platform_version},
                    {"opencl_device_version", cx.info.version},
                    {"driver", cx.info.driver_version},
                    {"device_type", cx.info.cpu ? "CPU" : "GPU"}};
        d_.summary = named + " through OpenCL on " + cx.info.name + " (" + cx.info.platform_name +
                     ", " + cx.info.version + ", driver " + cx.info.driver_version + ")";
        // A CPU device is flagged in both the summary and the label, so reports and pictures
        // cannot present a CPU's timings as a GPU's.
        if (cx.info.cpu) {
            d_.summary += "; a CPU device: its timings are CPU timings, not a GPU's";
            d_.label = "CPU (OpenCL): " + cx.info.name;
        } else {
            d_.label = "GPU: " + cx.info.name;
        }
    }
    ~opencl_device() override {
        // The library goes first, while the queue and context it may hold objects of still exist;
        // plans, which refer to b_, must already be gone.
        b_.library.reset();
        if (b_.cx.queue) clReleaseCommandQueue(b_.cx.queue);
        if (b_.cx.context) clReleaseContext(b_.cx.context);
    }
    const device_description& description() const override { return d_; }
    bool timed() const override { return true; }
    std::optional<double> context_seconds() const override { return context_seconds_; }
    std::optional<double> first_plan_seconds() const override { return b_.first_plan_seconds; }
    plan_outcome plan(const transform_case& c) override {
        // Refused before any buffer is allocated where the device reports no double-precision
        // configuration.
        if (double_precision(c.type) && !b_.cx.info.doubles)
            return std::string("the device does not compute in double precision");
        auto made = std::make_unique<opencl_plan>(b_, c);
        // On a skip the half-made plan and its buffers are destroyed and only the reason returns.
        if (std::optional<std::string> why = made->make()) return *why;
        return made;
    }
    // On a CPU device every buffer is the host's: the plan's, the concurrent plans', the
    // leg's and the libraries' scratch. On a GPU only the leg's host buffers are.
    std::size_t host_bytes(const transform_case& c) const override {
        const case_geometry g = geometry_of(c);
        const std::size_t buffers =
            g.buffer_bytes(c.in_place) + (c.in_place ? 0 : g.output_bytes());
        // Out of place with 8 MiB in and 8 MiB out, buffers is 16 MiB, so a GPU takes 32 MiB of
        // host memory.
        if (!b_.cx.info.cpu) return 2 * buffers;
        // plans is 2 + 2 * 2 = 6, so the same case on a CPU device counts 6 * (16 + 8) + 32 = 176
        // MiB.
        const std::size_t plans = 2 + concurrent_threads * plans_per_thread;
        return plans * (buffers + g.output_bytes()) + 2 * buffers;
    }

  private:
    backend b_;
    device_description d_;
    double context_seconds_ = 0.0;
};

} // namespace

std::string opencl_status_text(const char* call, cl_int status) {
    return std::string(call) + ": " + status_name(status) + " (" + std::to_string(status) + ")";
}

// Every checked OpenCL call ends here: any status but CL_SUCCESS throws a failure with
// exit_device_call.
void check_cl(cl_int status, const char* call) {
    if (status != CL_SUCCESS) throw failure(exit_device_call, opencl_status_text(call, status));
}

std::vector<opencl_device_info> opencl_devices() {
    cl_uint platform_count = 0;
    // No platform, or a failing count, means an empty list rather than an error, so --list-devices
    // still prints.
    if (clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0)
        return {};
    std::vector<cl_platform_id> platforms(platform_count);
    check_cl(clGetPlatformIDs(platform_count, platforms.data(), nullptr), "clGetPlatformIDs");
    // Devices are numbered platform by platform, in the order the platforms come back; --device
    // indexes this list.
    std::vector<opencl_device_info> found;
    for (cl_platform_id platform : platforms) {
        cl_uint device_count = 0;
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &device_count) != CL_SUCCESS ||
            device_count == 0)
            continue;
        std::vector<cl_device_id> ids(device_count);
        check_cl(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, device_count, ids.data(), nullptr),
                 "clGetDeviceIDs");
        for (cl_device_id id : ids) {
            opencl_device_info d;
            d.platform = platform;
            d.id = id;
            d.platform_name = platform_text(platform, CL_PLATFORM_NAME);
            d.platform_version = platform_text(platform, CL_PLATFORM_VERSION);
            d.name = device_text(id, CL_DEVICE_NAME);
            d.version = device_text(id, CL_DEVICE_VERSION);
            d.driver_version = device_text(id, CL_DRIVER_VERSION);
            // A device is a CPU where its type has the CPU bit, and computes in double precision
            // where its double floating-point configuration is nonzero.
            d.cpu = (device_value<cl_device_type>(id, CL_DEVICE_TYPE) & CL_DEVICE_TYPE_CPU) != 0;
            d.doubles = device_value<cl_device_fp_config>(id, CL_DEVICE_DOUBLE_FP_CONFIG) != 0;
            d.memory_bytes = device_value<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_SIZE);
            found.push_back(std::move(d));
        }
    }
    return found;
}

cl_command_queue opencl_context::new_queue() const {
    cl_int status = CL_SUCCESS;
    // Every queue made here has profiling enabled, which timed_on_device needs; without it the
    // event queries fail with CL_PROFILING_INFO_NOT_AVAILABLE.
    cl_command_queue made =
        clCreateCommandQueue(context, info.id, CL_QUEUE_PROFILING_ENABLE, &status);
    check_cl(status, "clCreateCommandQueue");
    return made;
}

std::unique_ptr<device> open_opencl_device(std::unique_ptr<opencl_fft_library> library, int index) {
    return std::make_unique<opencl_device>(std::move(library), index);
}

std::string opencl_device_list() {
    const std::vector<opencl_device_info> found = opencl_devices();
    if (found.empty()) return "  none: no OpenCL platform is installed\n";
    std::string out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const opencl_device_info& d = found[i];
        // memory_bytes >> 20 gives whole MiB, rounded down: 8,589,934,592 bytes prints as 8192
        // MiB.
        out += "  " + std::to_string(i) + ": " + d.name + " (" + (d.cpu ? "CPU" : "GPU") + "), " +
               d.platform_name + ", " + d.version + ", driver " + d.driver_version + ", " +
               std::to_string(d.memory_bytes >> 20) + " MiB" +
               (d.doubles ? "" : ", single precision only") + "\n";
    }
    return out;
}

} // namespace kelvane::verify
