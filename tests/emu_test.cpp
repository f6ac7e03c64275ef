// The emulation behaves like a device: what passes on it must not fail on a GPU for a reason
// it could have caught.
#include "child_process.hpp"
#include "cuda_runtime_api.h"
#include "cufft.h"
#include "device_array.hpp"
#include "kelvane_emu.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Bytes of device memory for the length of a test.
using device_buffer = kelvane::test_support::device_array<char>;

TEST(EmulatedRuntime, AllocationLimits) {
    // Sizes the device cannot hold fail as the runtime does; zero bytes give no buffer.
    void* address = &address;
    // Three sizes too large to hold: one byte over the capacity, and two negative products cast to
    // size_t. On a 64-bit size_t, -8 becomes 2^64 - 8 and INT32_MIN * 8 = -2^34 becomes 2^64 -
    // 2^34.
    for (const std::size_t bytes : {std::size_t{KELVANE_EMU_DEVICE_CAPACITY} + 1,
                                    static_cast<std::size_t>(std::int64_t{-1} * 8),
                                    static_cast<std::size_t>(std::int64_t{INT32_MIN} * 8)}) {
        // Each failing size is checked for device and page-locked host allocation alike, and the
        // size is printed with any failure.
        EXPECT_EQ(cudaMalloc(&address, bytes), cudaErrorMemoryAllocation) << bytes;
        EXPECT_EQ(cudaMallocHost(&address, bytes), cudaErrorMemoryAllocation) << bytes;
    }
    // A zero-byte request succeeds but gives no buffer: the sentinel address must come back as
    // nullptr.
    EXPECT_EQ(cudaMalloc(&address, 0), cudaSuccess);
    EXPECT_EQ(address, nullptr);
    // What is left is what a buffer takes away.
    std::size_t free_before = 0;
    std::size_t free_after = 0;
    std::size_t total = 0;
    // This is an assertion because the later comparison reads free_before; the total must equal
    // the emulation's fixed capacity.
    ASSERT_EQ(cudaMemGetInfo(&free_before, &total), cudaSuccess);
    EXPECT_EQ(total, std::size_t{KELVANE_EMU_DEVICE_CAPACITY});
    ASSERT_EQ(cudaMalloc(&address, 1000), cudaSuccess);
    EXPECT_EQ(cudaMemGetInfo(&free_after, &total), cudaSuccess);
    // Free memory must drop by exactly the 1000 bytes requested, so the emulation adds no rounding
    // or bookkeeping to what it reports.
    EXPECT_EQ(free_after, free_before - 1000);
    EXPECT_EQ(cudaFree(address), cudaSuccess);
    // A null output pointer for the free figure is refused even though the total pointer is valid.
    EXPECT_EQ(cudaMemGetInfo(nullptr, &total), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMalloc(nullptr, 8), cudaErrorInvalidValue);
    // Freeing nullptr is a no-op that succeeds, while a host address the emulation never handed
    // out is refused by both free calls below.
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    int host_object = 0;
    EXPECT_EQ(cudaFree(&host_object), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(&host_object), cudaErrorInvalidValue);
    // The census counts no device buffers left: the 1000-byte buffer was freed, and the zero-byte
    // request created none.
    EXPECT_EQ(kelvane_emu_take_census().device_buffers, 0U);
}

TEST(EmulatedRuntime, CopiesCheckDirectionSidesAndBounds) {
    // The device buffer is 64 bytes; host memory is anything not in the device registry.
    device_buffer device(64);
    std::vector<char> host(128, 'h');
    // Every device-side pointer in the table is derived from this 64-byte buffer, so byte offsets
    // can be checked against its end.
    char* const on_device = device.as<char>();
    struct row {
        const char* what;
        void* dst;
        const void* src;
        std::size_t count;
        cudaMemcpyKind kind;
        cudaError_t expected;
    };
    // "tail of the buffer" ends exactly at byte 64 (32 + 32), while "past the end" reaches byte 65
    // (32 + 33), one past it. The two direction-kind rows fail with a direction error rather than
    // a pointer error, so the emulation refuses those kinds outright. A zero count succeeds even
    // with both pointers null.
    const row rows[] = {
        {"host to device", on_device, host.data(), 64, cudaMemcpyHostToDevice, cudaSuccess},
        {"device to host", host.data(), on_device, 64, cudaMemcpyDeviceToHost, cudaSuccess},
        {"tail of the buffer", on_device + 32, host.data(), 32, cudaMemcpyHostToDevice,
         cudaSuccess},
        {"past the end", on_device + 32, host.data(), 33, cudaMemcpyHostToDevice,
         cudaErrorInvalidValue},
        {"larger than the buffer", host.data(), on_device, 65, cudaMemcpyDeviceToHost,
         cudaErrorInvalidValue},
        {"host pointer as device", host.data(), host.data() + 64, 8, cudaMemcpyHostToDevice,
         cudaErrorInvalidValue},
        {"device pointer as host", on_device, on_device, 8, cudaMemcpyHostToDevice,
         cudaErrorInvalidValue},
        {"directions swapped", on_device, host.data(), 8, cudaMemcpyDeviceToHost,
         cudaErrorInvalidValue},
        {"null host pointer", on_device, nullptr, 8, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"device to device", on_device, on_device + 8, 8, cudaMemcpyDeviceToDevice,
         cudaErrorInvalidMemcpyDirection},
        {"default kind", on_device, host.data(), 8, cudaMemcpyDefault,
         cudaErrorInvalidMemcpyDirection},
        {"nothing to copy", nullptr, nullptr, 0, cudaMemcpyHostToDevice, cudaSuccess},
    };
    // The row's label is streamed with each expectation so a failure names the row.
    for (const auto& [what, dst, src, count, kind, expected] : rows)
        EXPECT_EQ(cudaMemcpy(dst, src, count, kind), expected) << what;
}

TEST(EmulatedRuntime, DeviceMemoryIsNotHostMemory) {
    // Host code that reads a device address faults, as on a GPU.
    device_buffer device(64);
    // The faulting read runs in a child process so that only the child dies. The result reports
    // the signal that ended it.
    const auto result = kelvane::test_support::run_in_child([&device] {
        std::signal(SIGSEGV, SIG_DFL); // the sanitizer would turn the fault into an exit
        // The volatile read cannot be dropped by the compiler, so the load of the device address
        // really happens.
        volatile char value = *device.as<volatile char>();
        (void)value;
    });
    EXPECT_EQ(result.signal, SIGSEGV);
}

TEST(EmulatedRuntime, FreshDeviceMemoryHoldsAPatternNotZeros) {
    // Code that reads what it never wrote must not find the zeros a host allocation gives.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
        device_buffer fresh(bytes);
        std::vector<unsigned char> read(bytes);
        ASSERT_EQ(cudaMemcpy(read.data(), fresh.get(), bytes, cudaMemcpyDeviceToHost), cudaSuccess);
        // Every byte read back must equal 0xa5: the count of that value must match the buffer
        // size.
        EXPECT_EQ(std::count(read.begin(), read.end(), 0xa5), static_cast<std::ptrdiff_t>(bytes))
            << bytes;
    }
}

TEST(EmulatedRuntime, ErrorStringsAreTheRuntimes) {
    // The last row casts a value outside the listed codes, which must give the generic text rather
    // than null or an empty string.
    const std::pair<cudaError_t, const char*> rows[] = {
        {cudaSuccess, "no error"},
        {cudaErrorInvalidValue, "invalid argument"},
        {cudaErrorMemoryAllocation, "out of memory"},
        {cudaErrorInvalidMemcpyDirection, "invalid copy direction for memcpy"},
        {cudaErrorInsufficientDriver,
         "CUDA driver version is insufficient for CUDA runtime version"},
        {cudaErrorNoDevice, "no CUDA-capable device is detected"},
        {static_cast<cudaError_t>(555), "unrecognized error code"},
    };
    for (const auto& [status, text] : rows)
        EXPECT_STREQ(cudaGetErrorString(status), text) << status;
}

TEST(EmulatedFft, ExecutionChecksPlanDirectionAndBuffers) {
    // A plan of 8 samples needs 64 bytes on each side.
    cufftHandle plan = -1;
    // One transform of 8 single-precision complex samples: 8 * sizeof(cufftComplex) = 64 bytes per
    // side.
    ASSERT_EQ(cufftPlan1d(&plan, 8, CUFFT_C2C, 1), CUFFT_SUCCESS);
    device_buffer in(64);
    device_buffer out(64);
    // The small buffer holds 56 bytes, which is 7 elements, one short of the plan's 8.
    device_buffer small(56);
    std::vector<cufftComplex> host(8);
    auto* const device_in = in.as<cufftComplex>();
    auto* const device_out = out.as<cufftComplex>();
    struct row {
        const char* what;
        cufftHandle plan;
        cufftComplex* idata;
        cufftComplex* odata;
        int direction;
        cufftResult expected;
    };
    // "offset input" starts 8 bytes into a 64-byte buffer, leaving 56 bytes, so it fails like the
    // short output. In-place execution with idata equal to odata is accepted. Direction 0 is
    // neither forward nor inverse.
    const row rows[] = {
        {"forward", plan, device_in, device_out, CUFFT_FORWARD, CUFFT_SUCCESS},
        {"inverse in place", plan, device_in, device_in, CUFFT_INVERSE, CUFFT_SUCCESS},
        {"unknown plan", plan + 1000, device_in, device_out, CUFFT_FORWARD, CUFFT_INVALID_PLAN},
        {"direction 0", plan, device_in, device_out, 0, CUFFT_INVALID_VALUE},
        {"host input", plan, host.data(), device_out, CUFFT_FORWARD, CUFFT_INVALID_VALUE},
        {"host output", plan, device_in, host.data(), CUFFT_FORWARD, CUFFT_INVALID_VALUE},
        {"short output", plan, device_in, small.as<cufftComplex>(), CUFFT_FORWARD,
         CUFFT_INVALID_VALUE},
        {"offset input", plan, device_in + 1, device_out, CUFFT_FORWARD, CUFFT_INVALID_VALUE},
    };
    for (const auto& [what, handle, idata, odata, direction, expected] : rows)
        EXPECT_EQ(cufftExecC2C(handle, idata, odata, direction), expected) << what;
    // Once destroyed, the handle is unknown: executing it, or destroying it a second time, gives
    // CUFFT_INVALID_PLAN.
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    EXPECT_EQ(cufftExecC2C(plan, device_in, device_out, CUFFT_FORWARD), CUFFT_INVALID_PLAN);
    EXPECT_EQ(cufftDestroy(plan), CUFFT_INVALID_PLAN);
}

TEST(EmulatedRuntime, DeviceInformationNamesTheEmulation) {
    // A report must never pass the emulation off as a GPU.
    int count = 0;
    // Exactly one device is reported. Index 1 is therefore refused, and the name and a major
    // version of 0 mark it as the emulation.
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 1);
    cudaDeviceProp properties{};
    ASSERT_EQ(cudaGetDeviceProperties(&properties, 0), cudaSuccess);
    EXPECT_STREQ(properties.name, "kelvane host emulation");
    EXPECT_EQ(properties.major, 0);
    EXPECT_EQ(cudaGetDeviceProperties(&properties, 1), cudaErrorInvalidDevice);
    int runtime = 0;
    int driver = 0;
    int cufft = 0;
    // The runtime, driver and cuFFT versions are fixed values that the emulation reports.
    EXPECT_EQ(cudaRuntimeGetVersion(&runtime), cudaSuccess);
    EXPECT_EQ(cudaDriverGetVersion(&driver), cudaSuccess);
    EXPECT_EQ(cufftGetVersion(&cufft), CUFFT_SUCCESS);
    EXPECT_EQ(runtime, 13000);
    EXPECT_EQ(driver, 13000);
    EXPECT_EQ(cufft, 12000);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

TEST(EmulatedRuntime, EventsTimeOnlyWhatWasRecorded) {
    // Elapsed time needs two live, recorded events; anything else is a handle error.
    cudaEvent_t start = nullptr;
    cudaEvent_t stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
    float ms = -1.0f;
    // Events that were created but never recorded cannot be timed; this gives a handle error, not
    // "not ready".
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorInvalidResourceHandle);
    // Both events are recorded on the null stream.
    EXPECT_EQ(cudaEventRecord(start, nullptr), cudaSuccess);
    EXPECT_EQ(cudaEventRecord(stop, nullptr), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(stop), cudaSuccess);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    // The bound is >= 0, not > 0, because two back-to-back records may carry the same time.
    EXPECT_GE(ms, 0.0f);
    EXPECT_EQ(cudaEventElapsedTime(nullptr, start, stop), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    // After stop is destroyed, timing, recording and destroying it all fail with a handle error,
    // while start can still be destroyed.
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventRecord(stop, nullptr), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(stop), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
}

TEST(EmulatedRuntime, WorkOnAStreamIsThereOnlyAfterASynchronisation) {
    // An execution and a copy queued on a stream have not run when their calls return, as on a
    // GPU: the stream is busy, its events have no time yet, and the page-locked host buffer the
    // copy fills still holds what it held, until the stream is synchronised.
    constexpr int n = 1 << 22;
    // 1 << 22 = 4194304 elements of 8 bytes each gives 33554432 bytes per buffer.
    const std::size_t bytes = std::size_t{n} * sizeof(cufftComplex);
    device_buffer in(bytes);
    device_buffer out(bytes);
    // An all-ones signal gives a forward DC bin equal to n, which is 2^22 and exactly
    // representable in float.
    std::vector<cufftComplex> signal(n, cufftComplex{1.0f, 0.0f});
    ASSERT_EQ(cudaMemcpy(in.get(), signal.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
    void* pinned = nullptr;
    ASSERT_EQ(cudaMallocHost(&pinned, bytes), cudaSuccess);
    auto* result = static_cast<cufftComplex*>(pinned);
    // This sentinel is not the DC value, so reading it after the queued copy shows the copy has
    // not yet landed.
    result[0] = {-7.0f, -7.0f};
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    cudaEvent_t start = nullptr;
    cudaEvent_t stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
    cufftHandle plan = 0;
    ASSERT_EQ(cufftPlan1d(&plan, n, CUFFT_C2C, 1), CUFFT_SUCCESS);
    // Binding the plan to the stream puts the execution on that stream, so it queues between the
    // two event records.
    ASSERT_EQ(cufftSetStream(plan, stream), CUFFT_SUCCESS);

    ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
    ASSERT_EQ(cufftExecC2C(plan, in.as<cufftComplex>(), out.as<cufftComplex>(), CUFFT_FORWARD),
              CUFFT_SUCCESS);
    ASSERT_EQ(cudaMemcpyAsync(pinned, out.get(), bytes, cudaMemcpyDeviceToHost, stream),
              cudaSuccess);
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
    float ms = -1.0f;
    // None of the queued work has run yet: the stream query, the elapsed time and the host buffer
    // all show it still pending.
    EXPECT_EQ(cudaStreamQuery(stream), cudaErrorNotReady);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorNotReady);
    EXPECT_EQ(result[0].x, -7.0f) << "read before the stream was synchronised";

    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    // This bound is strictly positive, unlike the back-to-back records on the null stream.
    EXPECT_GT(ms, 0.0f);
    EXPECT_EQ(result[0].x, static_cast<float>(n)) << "the DC bin of a constant signal";

    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    // A stream handle is refused once it has been destroyed.
    EXPECT_EQ(cudaStreamDestroy(stream), cudaErrorInvalidResourceHandle);
    // Page-locked memory goes back through the host-specific free.
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
}

TEST(EmulatedRuntime, AStreamThatDoesNotExistIsRefused) {
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    // The stream handle is kept after destruction, so every call below receives a stream that no
    // longer exists.
    ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    device_buffer buffer(64);
    char host[64] = {};
    cufftHandle plan = 0;
    ASSERT_EQ(cufftPlan1d(&plan, 8, CUFFT_C2C, 1), CUFFT_SUCCESS);
    // cuFFT reports the dead stream as an invalid value, while the runtime calls below report an
    // invalid resource handle.
    EXPECT_EQ(cufftSetStream(plan, stream), CUFFT_INVALID_VALUE);
    EXPECT_EQ(cudaMemcpyAsync(host, buffer.get(), 64, cudaMemcpyDeviceToHost, stream),
              cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamQuery(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamCreate(nullptr), cudaErrorInvalidValue);
    // An unknown plan is refused even with the null stream, so the plan is checked on its own.
    EXPECT_EQ(cufftSetStream(plan + 1000, nullptr), CUFFT_INVALID_PLAN);
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
}

TEST(EmulatedFaults, UnreadableSettingsAreRefused) {
    // A test that means to inject a fault must not pass because the fault went unnoticed:
    // everything outside "operation:call:status[,...]" (and "bin:offset[,...]" for the
    // corruption of spectra, a number of bytes for the device's size, "elements:factor" for a
    // slowdown) ends the process with status 2.
    struct row {
        const char* why;
        const char* setting;
        // KELVANE_EMU_FAIL is the default, so rows for other variables name theirs explicitly.
        const char* variable = "KELVANE_EMU_FAIL";
    };
    // The row "negative call that wraps to 1" gives 2^64 - 1 with a minus sign; negated modulo
    // 2^64 it would become 1, yet it must still be refused.
    const row rows[] = {
        {"no call or status", "cudaMalloc"},
        {"call 0", "cudaMalloc:0:2"},
        {"status 0", "cudaMalloc:1:0"},
        {"status past the runtime's", "cudaMalloc:1:1000"},
        {"status past cuFFT's", "cufftPlan1d:1:21"},
        {"unknown operation", "cudaMallocManaged:1:2"},
        {"call not a number", "cudaMalloc:x:2"},
        {"negative call", "cufftPlan1d:-1:5"},
        {"call past size_t", "cufftPlan1d:99999999999999999999999:5"},
        {"negative call that wraps to 1", "cufftPlan1d:-18446744073709551615:5"},
        {"blank before a number", "cudaMalloc: 1:2"},
        {"plus before a number", "cudaMalloc:+1:2"},
        {"blank after a number", "cudaMalloc:1 :2"},
        {"trailing comma", "cudaMalloc:1:2,"},
        {"leading comma", ",cudaMalloc:1:2"},
        {"a fourth field", "cudaMalloc:1:2:3"},
        {"the same call twice", "cudaMalloc:1:2,cudaMalloc:1:3"},
        {"bin without offset", "3", "KELVANE_EMU_PERTURB"},
        {"negative bin", "-3:1", "KELVANE_EMU_PERTURB"},
        {"offset not a number", "3:x", "KELVANE_EMU_PERTURB"},
        {"infinite offset", "3:inf", "KELVANE_EMU_PERTURB"},
        {"text after the offset", "3:1.5s", "KELVANE_EMU_PERTURB"},
        {"trailing comma", "3:1,", "KELVANE_EMU_PERTURB"},
        {"bytes with a unit", "16G", "KELVANE_EMU_DEVICE_BYTES"},
        {"bytes past the default capacity", "17179869185", "KELVANE_EMU_DEVICE_BYTES"},
        {"two sizes", "1000,2000", "KELVANE_EMU_DEVICE_BYTES"},
        {"elements without a factor", "8", "KELVANE_EMU_SLOW"},
        {"factor below 1", "8:0.5", "KELVANE_EMU_SLOW"},
        {"factor not a number", "8:x", "KELVANE_EMU_SLOW"},
        {"infinite factor", "8:inf", "KELVANE_EMU_SLOW"},
        {"two slowdowns", "8:2,16:2", "KELVANE_EMU_SLOW"},
    };
    for (const auto& [why, setting, variable] : rows) {
        // Each setting runs the caller program in its own process with only that variable set, so
        // one malformed setting cannot affect another row.
        const auto result = kelvane::test_support::run_program(
            {KELVANE_DEVICE_CALLER, "c2c_1d", "8"}, {std::string(variable) + "=" + setting});
        EXPECT_EQ(result.exit_status, 2) << why << ": " << setting;
        // stderr must name the variable, followed by ": cannot read".
        EXPECT_NE(result.err.find(std::string(variable) + ": cannot read"), std::string::npos)
            << why;
    }
}

TEST(EmulatedFaults, SeveralEntriesEachInjectTheirFault) {
    // Two calls of one operation and an empty setting, all within the grammar.
    struct row {
        const char* setting;
        int exit_status;
        const char* err;
    };
    // The empty setting injects nothing: exit 0 and empty stderr. Entries need not be in call
    // order (call 3 before call 2), and operations can be mixed. Each faulted run exits 255 with
    // exactly one error line.
    const row rows[] = {
        {"", 0, ""},
        {"cudaMalloc:3:2,cudaMalloc:2:2", 255,
         "ostrel(18) : cudaSafeCall() Runtime API error : out of memory.\n"},
        {"cufftExecC2C:2:6,cudaMallocHost:1:2", 255,
         "c2c_1d(11) : cudaSafeCall() Runtime API error : out of memory.\n"},
    };
    for (const auto& [setting, exit_status, err] : rows) {
        const auto result = kelvane::test_support::run_program(
            {KELVANE_DEVICE_CALLER, "c2c_1d", "8"}, {std::string("KELVANE_EMU_FAIL=") + setting});
        EXPECT_EQ(result.exit_status, exit_status) << setting;
        EXPECT_EQ(result.err, err) << setting;
    }
}

TEST(EmulatedCufft, PlanReservesItsWorkAreaOnTheDevice) {
    // As with the real library, a plan whose work area does not fit fails when it is made,
    // not when it runs; the area is given back when the plan is destroyed.
    constexpr int length = 1 << 20;
    // 4 << 20 = 4194304 bytes are left free, while a plan of 1 << 20 complex elements reserves at
    // least 1048576 * 8 = 8388608 bytes, so the plan cannot fit.
    const std::size_t free_bytes = std::size_t{4} << 20;
    {
        device_buffer nearly_all(std::size_t{KELVANE_EMU_DEVICE_CAPACITY} - free_bytes);
        cufftHandle plan = 0;
        EXPECT_EQ(cufftPlan1d(&plan, length, CUFFT_C2C, 1), CUFFT_ALLOC_FAILED);
        // A plan that fails to reserve its area leaves no plan behind in the census.
        EXPECT_EQ(kelvane_emu_take_census().plans, 0U);
        // 1000 elements need about 8000 bytes, well within the 4 MiB left.
        EXPECT_EQ(cufftPlan1d(&plan, 1000, CUFFT_C2C, 1), CUFFT_SUCCESS) << "a small one fits";
        EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    }
    cufftHandle plan = 0;
    ASSERT_EQ(cufftPlan1d(&plan, length, CUFFT_C2C, 1), CUFFT_SUCCESS);
    // While the plan lives, the device holds at least its 8388608-byte work area.
    EXPECT_GE(kelvane_emu_take_census().device_bytes, std::size_t{length} * sizeof(cufftComplex));
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    EXPECT_EQ(kelvane_emu_take_census().device_bytes, 0U);
}

} // namespace
