#include "cufft_device.hpp"

#include "c2c_1d.h"
#include "failure.hpp"
#include "safe_call.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cuda_runtime_api.h>
#include <cufft.h>
#include <optional>
#include <thread>
#include <utility>

namespace kelvane::verify {
namespace {

using host_clock = std::chrono::steady_clock;

constexpr const char* unit_name = "device_leg";
enum check_line : std::int32_t {
    create_events = 1,
    allocate_input_buffer = 2,
    allocate_output_buffer = 3,
    allocate_input = 4,
    allocate_output = 5,
    copy_in = 6,
    wait_for_copy_in = 7,
    create_plan = 8,
    record_start = 9,
    execute_transform = 10,
    record_stop = 11,
    wait_for_execution = 12,
    read_events = 13,
    copy_out = 14,
    copy_back_input = 15,
    other_work = 16,
    allocate_work_area = 17,
    copy_work_area = 18,
};

// The other work run between two executions of a case's plan: a C2C transform of a length no
// suite case has, in buffers of its own.
constexpr int other_work_length = 3000;

double seconds_between(host_clock::time_point start, host_clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

#ifdef KELVANE_EMULATED_DEVICE
constexpr bool emulated = true;
#else
constexpr bool emulated = false;
#endif

cufftType cufft_type_of(fft_type type) {
    switch (type) {
    case fft_type::c2c:
        return CUFFT_C2C;
    case fft_type::r2c:
        return CUFFT_R2C;
    case fft_type::c2r:
        return CUFFT_C2R;
    case fft_type::z2z:
        return CUFFT_Z2Z;
    case fft_type::d2z:
        return CUFFT_D2Z;
    case fft_type::z2d:
        return CUFFT_Z2D;
    }
    return CUFFT_C2C;
}

// cufftPlanMany's embed argument (Int = int) or cufftMakePlanMany64's (long long): the side's
// embeds (outermost first), or none for the basic layout.
template <class Int>
Int* embed_of(const case_geometry& g, const side_layout& side, std::array<Int, 3>& storage) {
    if (!g.advanced) return nullptr;
    for (std::size_t t = 0; t < static_cast<std::size_t>(g.rank); ++t)
        storage[t] = static_cast<Int>(side.embed[3 - static_cast<std::size_t>(g.rank) + t]);
    return storage.data();
}

// A device buffer freed on every path out.
struct device_buffer {
    void* data = nullptr;
    device_buffer(std::size_t bytes, check_line line) {
        __cudaSafeCall(cudaMalloc(&data, bytes), unit_name, line);
    }
    ~device_buffer() { cudaFree(data); }
    device_buffer(const device_buffer&) = delete;
    device_buffer& operator=(const device_buffer&) = delete;
};

struct plan_handle {
    cufftHandle handle = 0;
    plan_handle() = default;
    explicit plan_handle(cufftHandle h) : handle(h) {}
    ~plan_handle() {
        if (handle != 0) cufftDestroy(handle);
    }
    plan_handle(const plan_handle&) = delete;
    plan_handle& operator=(const plan_handle&) = delete;
};

struct owned_stream {
    cudaStream_t handle = nullptr;
    owned_stream() { __cudaSafeCall(cudaStreamCreate(&handle), unit_name, other_work); }
    ~owned_stream() { cudaStreamDestroy(handle); }
    owned_stream(const owned_stream&) = delete;
    owned_stream& operator=(const owned_stream&) = delete;
};

struct event_pair {
    cudaEvent_t start = nullptr;
    cudaEvent_t stop = nullptr;
    event_pair() {
        __cudaSafeCall(cudaEventCreate(&start), unit_name, create_events);
        __cudaSafeCall(cudaEventCreate(&stop), unit_name, create_events);
    }
    ~event_pair() {
        cudaEventDestroy(start);
        cudaEventDestroy(stop);
    }
    event_pair(const event_pair&) = delete;
    event_pair& operator=(const event_pair&) = delete;
    // `work`, queued on the default stream between the two events and waited for: its seconds
    // on the device's clock.
    template <class Work>
    double time(Work work) {
        __cudaSafeCall(cudaEventRecord(start, nullptr), unit_name, record_start);
        work();
        __cudaSafeCall(cudaEventRecord(stop, nullptr), unit_name, record_stop);
        __cudaSafeCall(cudaEventSynchronize(stop), unit_name, wait_for_execution);
        float ms = 0.0f;
        __cudaSafeCall(cudaEventElapsedTime(&ms, start, stop), unit_name, read_events);
        return ms / 1000.0;
    }
};

// cufftMakePlanMany64's and cufftGetSizeMany64's arguments for the case, with the sides'
// layouts swapped for `backwards`.
struct wide_plan_arguments {
    std::array<long long, 3> n{};
    std::array<long long, 3> in_embed{};
    std::array<long long, 3> out_embed{};
    const side_layout& in;
    const side_layout& out;

    wide_plan_arguments(const case_geometry& g, bool backwards)
        : in(backwards ? g.out : g.in), out(backwards ? g.in : g.out) {
        for (std::size_t t = 0; t < 3; ++t)
            n[t] = g.n[t];
    }
    // Calls `call` (cufftMakePlanMany64 or cufftGetSizeMany64) on `plan`.
    template <class Call>
    cufftResult pass_to(Call call, cufftHandle plan, const transform_case& c,
                        const case_geometry& g, std::size_t* work_bytes) {
        return call(plan, g.rank, n.data(), embed_of(g, in, in_embed),
                    static_cast<long long>(in.stride), static_cast<long long>(in.distance),
                    embed_of(g, out, out_embed), static_cast<long long>(out.stride),
                    static_cast<long long>(out.distance), cufft_type_of(c.type),
                    static_cast<long long>(g.batch), work_bytes);
    }
};

// The case's plan described through the 64-bit interface, with the sides' layouts swapped for
// `backwards`; with `caller_work_area` auto-allocation is off, so that the plan executes in a
// work area of the caller's. Its work area's bytes in `work_bytes`.
cufftHandle make_plan_64(const transform_case& c, const case_geometry& g, bool backwards,
                         bool caller_work_area, std::size_t& work_bytes) {
    plan_handle plan;
    __cufftSafeCall(cufftCreate(&plan.handle), unit_name, create_plan);
    if (caller_work_area)
        __cufftSafeCall(cufftSetAutoAllocation(plan.handle, 0), unit_name, create_plan);
    __cufftSafeCall(wide_plan_arguments(g, backwards)
                        .pass_to(cufftMakePlanMany64, plan.handle, c, g, &work_bytes),
                    unit_name, create_plan);
    return std::exchange(plan.handle, 0);
}

// The case's plan, or with `backwards` the plan from its output's layout to its input's, as
// most programs make it; where a buffer holds more numbers than an int counts, through the
// 64-bit interface, cuFFT's way to very large transforms.
cufftHandle make_plan(const transform_case& c, const case_geometry& g, bool backwards) {
    if (std::max(g.input_bytes(), g.output_bytes()) / g.real_bytes > INT_MAX) {
        std::size_t work_bytes = 0;
        return make_plan_64(c, g, backwards, false, work_bytes);
    }
    const side_layout& in = backwards ? g.out : g.in;
    const side_layout& out = backwards ? g.in : g.out;
    std::array<int, 3> in_embed{};
    std::array<int, 3> out_embed{};
    int n[3] = {g.n[0], g.n[1], g.n[2]};
    cufftHandle plan = 0;
    const cufftType type = cufft_type_of(c.type);
    // The basic layout through the calls most programs make, c2c_1d's among them.
    if (!g.advanced && (g.rank == 1 || g.batch == 1)) {
        cufftResult made = CUFFT_SUCCESS;
        if (g.rank == 1)
            made = cufftPlan1d(&plan, n[0], type, static_cast<int>(g.batch));
        else if (g.rank == 2)
            made = cufftPlan2d(&plan, n[0], n[1], type);
        else
            made = cufftPlan3d(&plan, n[0], n[1], n[2], type);
        __cufftSafeCall(made, unit_name, create_plan);
        return plan;
    }
    __cufftSafeCall(cufftPlanMany(&plan, g.rank, n, embed_of(g, in, in_embed),
                                  static_cast<int>(in.stride), static_cast<int>(in.distance),
                                  embed_of(g, out, out_embed), static_cast<int>(out.stride),
                                  static_cast<int>(out.distance), type, static_cast<int>(g.batch)),
                    unit_name, create_plan);
    return plan;
}

void execute_plan(const transform_case& c, cufftHandle plan, void* in, void* out, bool backwards) {
    const int direction = forward(c) != backwards ? CUFFT_FORWARD : CUFFT_INVERSE;
    cufftResult status = CUFFT_SUCCESS;
    switch (c.type) {
    case fft_type::c2c:
        status = cufftExecC2C(plan, static_cast<cufftComplex*>(in), static_cast<cufftComplex*>(out),
                              direction);
        break;
    case fft_type::r2c:
        status = cufftExecR2C(plan, static_cast<cufftReal*>(in), static_cast<cufftComplex*>(out));
        break;
    case fft_type::c2r:
        status = cufftExecC2R(plan, static_cast<cufftComplex*>(in), static_cast<cufftReal*>(out));
        break;
    case fft_type::z2z:
        status = cufftExecZ2Z(plan, static_cast<cufftDoubleComplex*>(in),
                              static_cast<cufftDoubleComplex*>(out), direction);
        break;
    case fft_type::d2z:
        status = cufftExecD2Z(plan, static_cast<cufftDoubleReal*>(in),
                              static_cast<cufftDoubleComplex*>(out));
        break;
    case fft_type::z2d:
        status = cufftExecZ2D(plan, static_cast<cufftDoubleComplex*>(in),
                              static_cast<cufftDoubleReal*>(out));
        break;
    }
    __cufftSafeCall(status, unit_name, execute_transform);
}

// The leg as c2c_1d and fft_1d_c2c make it, for any case, each phase timed: page-locked
// buffers, the staging copies, device buffers, both transfers, the plan, one execution timed on
// the device's clock (events), the releases; every other phase on the host's monotonic clock,
// each after the synchronisation it needs. It allocates nothing beyond what the leg itself does.
round_times run_leg(const transform_case& c, const case_geometry& g, event_pair& events,
                    std::span<const std::byte> in, std::span<std::byte> out) {
    const std::size_t in_bytes = g.buffer_bytes(c.in_place);
    const std::size_t out_bytes = c.in_place ? in_bytes : g.output_bytes();
    void* pinned_in = nullptr;
    void* pinned_out = nullptr;
    void* device_in = nullptr;
    void* device_out = nullptr;
    std::array<host_clock::time_point, phase_names.size() + 1> marks;
    auto mark = [&marks](phase finished) {
        marks[static_cast<std::size_t>(finished) + 1] = host_clock::now();
    };

    marks[0] = host_clock::now();
    __cudaSafeCall(cudaMallocHost(&pinned_in, in_bytes), unit_name, allocate_input_buffer);
    __cudaSafeCall(cudaMallocHost(&pinned_out, out_bytes), unit_name, allocate_output_buffer);
    mark(phase::pinned_allocation);
    std::memcpy(pinned_in, in.data(), in_bytes);
    mark(phase::staging_in);
    __cudaSafeCall(cudaMalloc(&device_in, in_bytes), unit_name, allocate_input);
    if (c.in_place)
        device_out = device_in;
    else
        __cudaSafeCall(cudaMalloc(&device_out, out_bytes), unit_name, allocate_output);
    mark(phase::device_allocation);
    __cudaSafeCall(cudaMemcpy(device_in, pinned_in, in_bytes, cudaMemcpyHostToDevice), unit_name,
                   copy_in);
    __cudaSafeCall(cudaDeviceSynchronize(), unit_name, wait_for_copy_in);
    mark(phase::host_to_device);
    const cufftHandle plan = make_plan(c, g, false);
    mark(phase::plan_creation);
    const double execution_seconds =
        events.time([&] { execute_plan(c, plan, device_in, device_out, false); });
    mark(phase::leg_execution);
    __cudaSafeCall(cudaMemcpy(pinned_out, device_out, out_bytes, cudaMemcpyDeviceToHost), unit_name,
                   copy_out);
    mark(phase::device_to_host);
    std::memcpy(out.data(), pinned_out, out_bytes);
    mark(phase::staging_out);
    // Releases are not checked, as in the bridge: the result is already on the host.
    cudaFree(device_in);
    if (!c.in_place) cudaFree(device_out);
    cufftDestroy(plan);
    cudaFreeHost(pinned_in);
    cudaFreeHost(pinned_out);
    mark(phase::releases);

    round_times times;
    for (std::size_t i = 0; i < phase_names.size(); ++i)
        times.seconds[i] = seconds_between(marks[i], marks[i + 1]);
    times.seconds[static_cast<std::size_t>(phase::leg_execution)] = execution_seconds;
    times.wall_seconds = seconds_between(marks.front(), marks.back());
    return times;
}

// The other work run between two executions of a case's plan: a transform of another shape,
// with a plan and buffers of its own, released with it.
struct other_transform {
    device_buffer in{other_work_length * sizeof(cufftComplex), other_work};
    device_buffer out{other_work_length * sizeof(cufftComplex), other_work};
    plan_handle plan;
    other_transform() {
        __cufftSafeCall(cufftPlan1d(&plan.handle, other_work_length, CUFFT_C2C, 1), unit_name,
                        other_work);
    }
    // Queues its execution on `stream` (null: the default one).
    void queue(cudaStream_t stream) {
        __cufftSafeCall(cufftSetStream(plan.handle, stream), unit_name, other_work);
        __cufftSafeCall(cufftExecC2C(plan.handle, static_cast<cufftComplex*>(in.data),
                                     static_cast<cufftComplex*>(out.data), CUFFT_FORWARD),
                        unit_name, other_work);
    }
};

// One more plan of a case, with guarded buffers and a stream of its own.
struct concurrent_plan {
    owned_stream stream;
    device_buffer in;
    std::optional<device_buffer> out;
    plan_handle plan;
    concurrent_plan(const transform_case& c, const case_geometry& g)
        : in(guarded_size(g, c.in_place, buffer_side::input), allocate_input) {
        if (!c.in_place) out.emplace(guarded_size(g, false, buffer_side::output), allocate_output);
        plan.handle = make_plan(c, g, false);
        __cufftSafeCall(cufftSetStream(plan.handle, stream.handle), unit_name, other_work);
    }
    void* guarded_output() { return out ? out->data : in.data; }
};

std::size_t work_area_bytes(const transform_case& c, const case_geometry& g);

// `threads` host threads, each with `per_thread` plans of the case on streams of their own,
// all executed before any is waited for; none where the device cannot hold them.
std::vector<byte_buffer> run_concurrently(const transform_case& c, const case_geometry& g,
                                          std::span<const std::byte> guarded_input,
                                          std::span<const std::byte> guarded_output, int threads,
                                          int per_thread) {
    const auto count = static_cast<std::size_t>(per_thread);
    // The plans run only where the device holds them all beside the case's own.
    std::size_t free_bytes = 0;
    std::size_t total_bytes = 0;
    __cudaSafeCall(cudaMemGetInfo(&free_bytes, &total_bytes), unit_name, other_work);
    const std::size_t each = guarded_size(g, c.in_place, buffer_side::input) +
                             (c.in_place ? 0 : guarded_size(g, false, buffer_side::output)) +
                             work_area_bytes(c, g);
    if (each > free_bytes / (static_cast<std::size_t>(threads) * count)) return {};
    std::vector<byte_buffer> outputs(static_cast<std::size_t>(threads) * count);
    auto run = [&](std::size_t thread) {
        std::vector<std::unique_ptr<concurrent_plan>> plans;
        for (std::size_t p = 0; p < count; ++p) {
            plans.push_back(std::make_unique<concurrent_plan>(c, g));
            concurrent_plan& made = *plans.back();
            __cudaSafeCall(cudaMemcpy(made.in.data, guarded_input.data(), guarded_input.size(),
                                      cudaMemcpyHostToDevice),
                           unit_name, copy_in);
            if (!c.in_place)
                __cudaSafeCall(cudaMemcpy(made.out->data, guarded_output.data(),
                                          guarded_output.size(), cudaMemcpyHostToDevice),
                               unit_name, copy_in);
        }
        for (const auto& made : plans) {
            auto* in = static_cast<std::byte*>(made->in.data) + guard_bytes;
            auto* out = static_cast<std::byte*>(made->guarded_output()) + guard_bytes;
            execute_plan(c, made->plan.handle, in, out, false);
        }
        for (std::size_t p = 0; p < count; ++p) {
            __cudaSafeCall(cudaStreamSynchronize(plans[p]->stream.handle), unit_name,
                           wait_for_execution);
            byte_buffer& read = outputs[thread * count + p];
            read.resize(guarded_size(g, c.in_place, buffer_side::output));
            __cudaSafeCall(cudaMemcpy(read.data(), plans[p]->guarded_output(), read.size(),
                                      cudaMemcpyDeviceToHost),
                           unit_name, copy_out);
        }
    };
    {
        // Joined on every path out, a thread that cannot start included.
        std::vector<std::jthread> running;
        for (std::size_t t = 1; t < static_cast<std::size_t>(threads); ++t)
            running.emplace_back(run, t);
        run(0);
    }
    return outputs;
}

class cufft_plan final : public device_plan {
  public:
    explicit cufft_plan(const transform_case& c)
        : case_(c), geometry_(geometry_of(c)),
          in_(guarded_bytes(buffer_side::input), allocate_input) {
        if (!c.in_place) out_.emplace(guarded_bytes(buffer_side::output), allocate_output);
        forward_.handle = make_plan_64(case_, geometry_, false, true, work_bytes_);
        if (work_bytes_ > 0) {
            work_area_.emplace(work_bytes_, allocate_work_area);
            __cufftSafeCall(cufftSetWorkArea(forward_.handle, work_area_->data), unit_name,
                            allocate_work_area);
        }
    }

    void write(buffer_side side, std::span<const std::byte> guarded) override {
        __cudaSafeCall(cudaMemcpy(guarded_buffer(side), guarded.data(), guarded_bytes(side),
                                  cudaMemcpyHostToDevice),
                       unit_name, copy_in);
    }
    byte_buffer read(buffer_side side) override {
        byte_buffer copy(guarded_bytes(side));
        __cudaSafeCall(
            cudaMemcpy(copy.data(), guarded_buffer(side), copy.size(), cudaMemcpyDeviceToHost),
            unit_name, side == buffer_side::input ? copy_back_input : copy_out);
        return copy;
    }
    void execute(bool backwards) override {
        void* in = buffer(buffer_side::input);
        void* out = buffer(buffer_side::output);
        if (!backwards && first_execution_seconds_) {
            execute_plan(case_, forward_.handle, in, out, false);
        } else if (!backwards) {
            first_execution_seconds_ =
                events_.time([&] { execute_plan(case_, forward_.handle, in, out, false); });
        } else {
            if (backward_.handle == 0) backward_.handle = make_plan(case_, geometry_, true);
            execute_plan(case_, backward_.handle, out, in, true);
        }
    }
    std::optional<double> first_execution_seconds() const override {
        return first_execution_seconds_;
    }
    bool executes_backwards() const override { return complex_only(case_.type); }
    std::optional<std::size_t> work_area_bytes() const override { return work_bytes_; }
    void write_work_area(std::span<const std::byte> bytes) override {
        if (!work_area_) return;
        __cudaSafeCall(
            cudaMemcpy(work_area_->data, bytes.data(), work_bytes_, cudaMemcpyHostToDevice),
            unit_name, copy_work_area);
    }
    void run_other_work() override {
        other_transform other;
        other.queue(nullptr);
        __cudaSafeCall(cudaDeviceSynchronize(), unit_name, other_work);
    }
    bool execute_on_a_stream() override {
        const owned_stream stream;
        other_transform other;
        other.queue(stream.handle);
        __cufftSafeCall(cufftSetStream(forward_.handle, stream.handle), unit_name, other_work);
        execute(false);
        __cudaSafeCall(cudaStreamSynchronize(stream.handle), unit_name, wait_for_execution);
        __cufftSafeCall(cufftSetStream(forward_.handle, nullptr), unit_name, other_work);
        return true;
    }
    std::vector<byte_buffer> execute_concurrently(std::span<const std::byte> guarded_input,
                                                  std::span<const std::byte> guarded_output,
                                                  int threads, int per_thread) override {
        return run_concurrently(case_, geometry_, guarded_input, guarded_output, threads,
                                per_thread);
    }
    execution_times time_execution(int warmups, const sampling& rounds,
                                   double least_seconds) override {
        auto timed = [&](std::size_t executions) {
            return events_.time([&] {
                for (std::size_t i = 0; i < executions; ++i)
                    execute(false);
            });
        };
        return sample_executions(timed, warmups, rounds, least_seconds);
    }
    round_times time_leg(std::span<const std::byte> input) override {
        // The host's output exists before the leg starts, as the bridge's caller's does.
        leg_output_.resize(case_.in_place ? geometry_.buffer_bytes(true)
                                          : geometry_.output_bytes());
        return run_leg(case_, geometry_, events_, input, leg_output_);
    }

  private:
    transform_case case_;
    case_geometry geometry_;
    device_buffer in_;
    std::optional<device_buffer> out_;
    // The work area outlives the plan that executes in it.
    std::size_t work_bytes_ = 0;
    std::optional<device_buffer> work_area_; // the caller's, none where the plan needs none
    plan_handle forward_;
    plan_handle backward_;
    event_pair events_;
    std::optional<double> first_execution_seconds_;
    byte_buffer leg_output_;

    std::size_t guarded_bytes(buffer_side side) const {
        return guarded_size(geometry_, case_.in_place, side);
    }
    void* guarded_buffer(buffer_side side) {
        return case_.in_place || side == buffer_side::input ? in_.data : out_->data;
    }
    void* buffer(buffer_side side) {
        return static_cast<std::byte*>(guarded_buffer(side)) + guard_bytes;
    }
};

// The work area a plan of the case takes, as the library estimates it; none where it cannot say.
std::size_t work_area_bytes(const transform_case& c, const case_geometry& g) {
    plan_handle plan;
    std::size_t bytes = 0;
    if (cufftCreate(&plan.handle) != CUFFT_SUCCESS ||
        wide_plan_arguments(g, false).pass_to(cufftGetSizeMany64, plan.handle, c, g, &bytes) !=
            CUFFT_SUCCESS)
        return 0;
    return bytes;
}

class cufft_device final : public device {
  public:
    explicit cufft_device(int index) {
        int count = 0;
        if (index != 0 && cudaGetDeviceCount(&count) == cudaSuccess && index >= count)
            throw failure(exit_no_device, "no CUDA device " + std::to_string(index) + ": " +
                                              std::to_string(count) +
                                              " found (--list-devices lists them)");
        const auto before = host_clock::now();
        cudaError_t status = index == 0 ? cudaSuccess : cudaSetDevice(index);
        if (status == cudaSuccess) status = cudaFree(nullptr);
        context_seconds_ = seconds_between(before, host_clock::now());
        cudaDeviceProp properties{};
        int driver = 0;
        int runtime = 0;
        int library = 0;
        if (status == cudaSuccess) status = cudaGetDeviceProperties(&properties, index);
        if (status == cudaSuccess) status = cudaDriverGetVersion(&driver);
        if (status == cudaSuccess) status = cudaRuntimeGetVersion(&runtime);
        if (status != cudaSuccess)
            throw failure(exit_no_device,
                          std::string("no usable device: ") + cudaGetErrorString(status));
        if (cufftGetVersion(&library) != CUFFT_SUCCESS)
            throw failure(exit_no_device, "no usable device: cuFFT did not give its version");
        auto runtime_text = [](int v) {
            return std::to_string(v / 1000) + "." + std::to_string(v % 1000 / 10);
        };
        const std::string cufft_text = std::to_string(library / 1000) + "." +
                                       std::to_string(library % 1000 / 100) + "." +
                                       std::to_string(library % 100);
        const std::string capability =
            std::to_string(properties.major) + "." + std::to_string(properties.minor);
        d_.emulated = emulated;
        d_.reproducible = true;
        int clock_khz = 0;
        int bus_bits = 0;
        if (cudaDeviceGetAttribute(&clock_khz, cudaDevAttrMemoryClockRate, index) == cudaSuccess &&
            cudaDeviceGetAttribute(&bus_bits, cudaDevAttrGlobalMemoryBusWidth, index) ==
                cudaSuccess &&
            clock_khz > 0 && bus_bits > 0) {
            // Two transfers a clock (double data rate), bus_bits / 8 bytes each.
            d_.peak_bytes_per_second = 2.0 * clock_khz * 1e3 * bus_bits / 8.0;
            d_.peak_source = "the memory's clock and bus width, as the device gives them";
        }
        d_.name = properties.name;
        d_.facts = {{"backend", "cuFFT"},
                    {"library_version", cufft_text},
                    {"compute_capability", capability},
                    {"driver", runtime_text(driver)},
                    {"runtime", runtime_text(runtime)},
                    {"cufft", cufft_text}};
        if (emulated) {
            d_.summary = "host emulation of the CUDA runtime and cuFFT (no GPU; timings emulated)";
            d_.label = "GPU, emulated on the host";
        } else {
            d_.summary = "CUDA on " + d_.name + ", compute capability " + capability + ", driver " +
                         runtime_text(driver) + ", runtime " + runtime_text(runtime) + ", cuFFT " +
                         cufft_text;
            d_.label = "GPU: " + d_.name;
        }
    }
    const device_description& description() const override { return d_; }
    bool timed() const override { return true; }
    std::optional<double> context_seconds() const override { return context_seconds_; }
    std::optional<double> first_plan_seconds() const override { return first_plan_seconds_; }
    plan_outcome plan(const transform_case& c) override {
        const auto before = host_clock::now();
        auto made = std::make_unique<cufft_plan>(c);
        if (!first_plan_seconds_) first_plan_seconds_ = seconds_between(before, host_clock::now());
        return made;
    }
    std::size_t host_bytes(const transform_case& c) const override {
        return host_bytes_with(c, concurrent_threads * plans_per_thread);
    }
    // With `concurrent` plans beside the case's own: a plan's buffers and work area each, and a
    // leg's page-locked and device buffers.
    static std::size_t host_bytes_with(const transform_case& c, std::size_t concurrent) {
        const case_geometry g = geometry_of(c);
        const std::size_t buffers =
            g.buffer_bytes(c.in_place) + (c.in_place ? 0 : g.output_bytes());
        if (!emulated) return buffers;
        return (3 + concurrent) * buffers + (2 + concurrent) * work_area_bytes(c, g);
    }

  private:
    device_description d_;
    double context_seconds_ = 0.0;
    std::optional<double> first_plan_seconds_;
};

// c2c_1d on the host arrays it is given; the planned leg of the same case beside it for the
// timings, which c2c_1d does not take apart, made only where something is timed.
class bridge_plan final : public device_plan {
  public:
    explicit bridge_plan(const transform_case& c)
        : case_(c), count_(static_cast<std::int32_t>(c.lengths[0])),
          input_(guarded_size(geometry_of(c), false, buffer_side::input)), output_(input_.size()) {}

    void write(buffer_side side, std::span<const std::byte> guarded) override {
        std::memcpy(host(side).data(), guarded.data(), guarded.size());
        if (timed_) timed_->write(side, guarded);
    }
    byte_buffer read(buffer_side side) override { return host(side); }
    void execute(bool) override { c2c_1d_(&count_, values(input_), values(output_)); }
    // Each call of c2c_1d makes its own plan: none is executed a second time.
    std::optional<double> first_execution_seconds() const override { return std::nullopt; }
    bool executes_backwards() const override { return false; }
    // c2c_1d takes no stream: its caller's work runs on the default one.
    bool execute_on_a_stream() override { return false; }
    // c2c_1d keeps its buffers in module variables, as its Fortran callers' module does: it
    // runs one call at a time, and has no plans to run at once.
    std::vector<byte_buffer> execute_concurrently(std::span<const std::byte>,
                                                  std::span<const std::byte>, int, int) override {
        return {};
    }
    // c2c_1d plans inside each call, and its plan takes its own work area.
    std::optional<std::size_t> work_area_bytes() const override { return std::nullopt; }
    void write_work_area(std::span<const std::byte>) override {}
    void run_other_work() override {
        std::int32_t length = other_work_length;
        std::vector<kelvane_complex> in(other_work_length);
        std::vector<kelvane_complex> out(other_work_length);
        c2c_1d_(&length, in.data(), out.data());
    }
    // Timed on the planned leg, whose last output becomes this plan's output.
    execution_times time_execution(int warmups, const sampling& rounds,
                                   double least_seconds) override {
        execution_times times = timed().time_execution(warmups, rounds, least_seconds);
        output_ = timed_->read(buffer_side::output);
        return times;
    }
    round_times time_leg(std::span<const std::byte> input) override {
        return timed().time_leg(input);
    }

  private:
    transform_case case_;
    std::int32_t count_;
    byte_buffer input_; // guarded, as the device's buffers are
    byte_buffer output_;
    std::optional<cufft_plan> timed_;

    byte_buffer& host(buffer_side side) { return side == buffer_side::input ? input_ : output_; }
    static kelvane_complex* values(byte_buffer& guarded) {
        return reinterpret_cast<kelvane_complex*>(guarded.data() + guard_bytes);
    }
    cufft_plan& timed() {
        if (!timed_) {
            timed_.emplace(case_);
            timed_->write(buffer_side::input, input_);
        }
        return *timed_;
    }
};

class bridge_device final : public device {
  public:
    explicit bridge_device(int index) : planned_(index) {}
    const device_description& description() const override { return planned_.description(); }
    bool timed() const override { return true; }
    std::optional<double> context_seconds() const override { return planned_.context_seconds(); }
    // c2c_1d plans inside each call.
    std::optional<double> first_plan_seconds() const override { return std::nullopt; }
    std::size_t host_bytes(const transform_case& c) const override {
        // c2c_1d's buffers are gone before the planned leg's are made, and it runs no plans at
        // once.
        return cufft_device::host_bytes_with(c, 0);
    }
    plan_outcome plan(const transform_case& c) override {
        if (c.type != fft_type::c2c || c.lengths.size() != 1 || c.batch != 1 || c.in_place ||
            c.inverse || c.stride || c.distance || c.output_stride || c.output_distance)
            return std::string("c2c_1d transforms one single-precision C2C length forward, "
                               "out of place");
        return std::make_unique<bridge_plan>(c);
    }

  private:
    cufft_device planned_;
};

} // namespace

std::unique_ptr<device> open_cufft_device(int index) {
    return std::make_unique<cufft_device>(index);
}

std::unique_ptr<device> open_bridge_device(int index) {
    return std::make_unique<bridge_device>(index);
}

std::string cuda_device_list() {
    int count = 0;
    const cudaError_t status = cudaGetDeviceCount(&count);
    if (status != cudaSuccess) return std::string("  none: ") + cudaGetErrorString(status) + "\n";
    std::string out;
    for (int i = 0; i < count; ++i) {
        cudaDeviceProp properties{};
        if (cudaGetDeviceProperties(&properties, i) != cudaSuccess) continue;
        out += "  " + std::to_string(i) + ": " + properties.name + ", compute capability " +
               std::to_string(properties.major) + "." + std::to_string(properties.minor) +
               (emulated ? " (the host emulation: no GPU)" : "") + "\n";
    }
    return out.empty() ? "  none\n" : out;
}

} // namespace kelvane::verify
