// The emulated device's state: its memory, page-locked host memory, plans, call counts and
// injected faults. One instance per process, guarded by one lock.
#pragma once

#include "cuda_runtime_api.h"
#include "cufft.h"
#include "kelvane_emu.h"
#include "plan.hpp"
#include "work_queue.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// A stream: its work, queued.
struct CUstream_st {
    kelvane::emu::work_queue queue;
};

// An event: when the work queued before its record reached it, once it has.
struct CUevent_st {
    std::mutex lock;
    std::optional<std::chrono::steady_clock::time_point> reached;
    bool pending = false;                      // recorded, not yet reached
    kelvane::emu::work_queue* queue = nullptr; // where it was last recorded
};

namespace kelvane::emu {

enum class operation {
    cudaMalloc,
    cudaFree,
    cudaMallocHost,
    cudaFreeHost,
    cudaMemcpy,
    cudaMemcpyAsync,
    cudaGetDeviceCount,
    cudaGetDeviceProperties,
    cudaSetDevice,
    cudaDeviceGetAttribute,
    cudaRuntimeGetVersion,
    cudaDriverGetVersion,
    cudaDeviceSynchronize,
    cudaMemGetInfo,
    cudaStreamCreate,
    cudaStreamDestroy,
    cudaStreamSynchronize,
    cudaStreamQuery,
    cudaEventCreate,
    cudaEventDestroy,
    cudaEventRecord,
    cudaEventSynchronize,
    cudaEventElapsedTime,
    cufftPlan1d,
    cufftPlan2d,
    cufftPlan3d,
    cufftPlanMany,
    cufftCreate,
    cufftSetAutoAllocation,
    cufftMakePlanMany,
    cufftMakePlanMany64,
    cufftGetSizeMany64,
    cufftSetWorkArea,
    cufftEstimate1d,
    cufftEstimate2d,
    cufftEstimate3d,
    cufftEstimateMany,
    cufftGetSize,
    cufftExecC2C,
    cufftExecR2C,
    cufftExecC2R,
    cufftExecZ2Z,
    cufftExecD2Z,
    cufftExecZ2D,
    cufftSetStream,
    cufftDestroy,
    cufftGetVersion,
};

// Which library an operation belongs to: it decides the statuses the operation can return.
enum class library { runtime, cufft };

struct operation_info {
    operation op;
    std::string_view name;
    library family;
};

// Every emulated operation, in the order of the enumeration.
inline constexpr std::array operations = {
    operation_info{operation::cudaMalloc, "cudaMalloc", library::runtime},
    operation_info{operation::cudaFree, "cudaFree", library::runtime},
    operation_info{operation::cudaMallocHost, "cudaMallocHost", library::runtime},
    operation_info{operation::cudaFreeHost, "cudaFreeHost", library::runtime},
    operation_info{operation::cudaMemcpy, "cudaMemcpy", library::runtime},
    operation_info{operation::cudaMemcpyAsync, "cudaMemcpyAsync", library::runtime},
    operation_info{operation::cudaGetDeviceCount, "cudaGetDeviceCount", library::runtime},
    operation_info{operation::cudaGetDeviceProperties, "cudaGetDeviceProperties", library::runtime},
    operation_info{operation::cudaSetDevice, "cudaSetDevice", library::runtime},
    operation_info{operation::cudaDeviceGetAttribute, "cudaDeviceGetAttribute", library::runtime},
    operation_info{operation::cudaRuntimeGetVersion, "cudaRuntimeGetVersion", library::runtime},
    operation_info{operation::cudaDriverGetVersion, "cudaDriverGetVersion", library::runtime},
    operation_info{operation::cudaDeviceSynchronize, "cudaDeviceSynchronize", library::runtime},
    operation_info{operation::cudaMemGetInfo, "cudaMemGetInfo", library::runtime},
    operation_info{operation::cudaStreamCreate, "cudaStreamCreate", library::runtime},
    operation_info{operation::cudaStreamDestroy, "cudaStreamDestroy", library::runtime},
    operation_info{operation::cudaStreamSynchronize, "cudaStreamSynchronize", library::runtime},
    operation_info{operation::cudaStreamQuery, "cudaStreamQuery", library::runtime},
    operation_info{operation::cudaEventCreate, "cudaEventCreate", library::runtime},
    operation_info{operation::cudaEventDestroy, "cudaEventDestroy", library::runtime},
    operation_info{operation::cudaEventRecord, "cudaEventRecord", library::runtime},
    operation_info{operation::cudaEventSynchronize, "cudaEventSynchronize", library::runtime},
    operation_info{operation::cudaEventElapsedTime, "cudaEventElapsedTime", library::runtime},
    operation_info{operation::cufftPlan1d, "cufftPlan1d", library::cufft},
    operation_info{operation::cufftPlan2d, "cufftPlan2d", library::cufft},
    operation_info{operation::cufftPlan3d, "cufftPlan3d", library::cufft},
    operation_info{operation::cufftPlanMany, "cufftPlanMany", library::cufft},
    operation_info{operation::cufftCreate, "cufftCreate", library::cufft},
    operation_info{operation::cufftSetAutoAllocation, "cufftSetAutoAllocation", library::cufft},
    operation_info{operation::cufftMakePlanMany, "cufftMakePlanMany", library::cufft},
    operation_info{operation::cufftMakePlanMany64, "cufftMakePlanMany64", library::cufft},
    operation_info{operation::cufftGetSizeMany64, "cufftGetSizeMany64", library::cufft},
    operation_info{operation::cufftSetWorkArea, "cufftSetWorkArea", library::cufft},
    operation_info{operation::cufftEstimate1d, "cufftEstimate1d", library::cufft},
    operation_info{operation::cufftEstimate2d, "cufftEstimate2d", library::cufft},
    operation_info{operation::cufftEstimate3d, "cufftEstimate3d", library::cufft},
    operation_info{operation::cufftEstimateMany, "cufftEstimateMany", library::cufft},
    operation_info{operation::cufftGetSize, "cufftGetSize", library::cufft},
    operation_info{operation::cufftExecC2C, "cufftExecC2C", library::cufft},
    operation_info{operation::cufftExecR2C, "cufftExecR2C", library::cufft},
    operation_info{operation::cufftExecC2R, "cufftExecC2R", library::cufft},
    operation_info{operation::cufftExecZ2Z, "cufftExecZ2Z", library::cufft},
    operation_info{operation::cufftExecD2Z, "cufftExecD2Z", library::cufft},
    operation_info{operation::cufftExecZ2D, "cufftExecZ2D", library::cufft},
    operation_info{operation::cufftSetStream, "cufftSetStream", library::cufft},
    operation_info{operation::cufftDestroy, "cufftDestroy", library::cufft},
    operation_info{operation::cufftGetVersion, "cufftGetVersion", library::cufft},
};
static_assert([] {
    for (std::size_t i = 0; i < operations.size(); ++i)
        if (static_cast<std::size_t>(operations[i].op) != i) return false;
    return true;
}());

// A plan handle: made and described at once by cufftPlan1d, 2d, 3d and Many, or made by
// cufftCreate and described by a cufftMakePlan* call.
struct plan_slot {
    std::unique_ptr<fft_plan> plan; // none until it is described
    bool auto_allocation = true;    // the plan takes its work area when it is described
    void* work_area = nullptr;      // the caller's, from cufftSetWorkArea
    cudaStream_t stream = nullptr;  // where its executions are queued, cufftSetStream's
    // The work area the plan holds on the device itself.
    std::size_t owned_work_bytes() const {
        return plan && auto_allocation ? plan->work_bytes() : 0;
    }
};

// Allocations by address: where each begins and how many bytes were asked for.
using allocation_map = std::map<std::uintptr_t, std::size_t>;

struct emulator {
    std::mutex lock;
    allocation_map device_buffers;
    // Device buffers no operation has opened yet: they take the fresh-memory pattern when one
    // first does, so that a buffer nobody touches costs nothing.
    std::set<std::uintptr_t> fresh_device_buffers;
    std::size_t device_bytes = 0; // device buffers and the plans' work areas
    std::size_t device_capacity = KELVANE_EMU_DEVICE_CAPACITY;
    allocation_map pinned_buffers;
    std::size_t pinned_bytes = 0;
    std::map<int, plan_slot> plans;
    int next_plan = 1;
    std::set<CUevent_st*> events;
    std::set<CUstream_st*> streams;
    std::unique_ptr<work_queue> legacy_stream; // made at its first use
    // How many queued operations have each device buffer open: the first opens its pages, the
    // last closes them.
    std::mutex access_lock;
    std::map<std::uintptr_t, int> open_counts;
    std::array<std::size_t, operations.size()> calls{};
};

// The entries of a comma-separated setting, or none when it is absent or empty. An empty
// entry (a stray comma) is kept, so that the caller refuses it.
std::vector<std::string_view> setting_entries(const char* variable);

// Ends the process with exit status 2 and a line quoting the entry it cannot read.
[[noreturn]] void reject_setting(const char* variable, std::string_view entry, const char* grammar);

// The entries of a setting of "whole:number" entries (a whole number from 0, a finite decimal
// number); any other entry is refused as reject_setting does, with `grammar`.
std::vector<std::pair<std::size_t, float>> whole_number_pairs(const char* variable,
                                                              const char* grammar);

// The process's emulator, alive until the process ends (exit handlers included).
emulator& the_emulator();

// Counts one call of `op` (the caller holds the lock) and returns the status injected for it
// through KELVANE_EMU_FAIL, if any.
std::optional<int> count_call(emulator& device, operation op);

// A deliberate error in the emulated transform's output, from KELVANE_EMU_PERTURB.
struct perturbation {
    std::size_t bin;
    float offset; // added to the real part
};

// The perturbations of every transform's output (the caller holds the lock), and those of
// every out-of-place transform's input, from KELVANE_EMU_PERTURB_INPUT, as a library that wrote
// into its input would leave it.
const std::vector<perturbation>& perturbations();
const std::vector<perturbation>& input_perturbations();

// What each library returns when host memory runs out: no exception leaves an operation.
inline cudaError_t out_of_memory(cudaError_t) {
    return cudaErrorMemoryAllocation;
}
inline cufftResult out_of_memory(cufftResult) {
    return CUFFT_ALLOC_FAILED;
}

// One emulated operation: counts the call under the device's lock, and returns the fault
// injected for it if there is one, else what `body(device)` returns.
template <class Status, class Body>
Status emulate(operation op, Body body) {
    emulator& device = the_emulator();
    const std::lock_guard guard(device.lock);
    try {
        if (const auto fault = count_call(device, op)) return static_cast<Status>(*fault);
        return body(device);
    } catch (const std::bad_alloc&) {
        return out_of_memory(Status{});
    } catch (const std::system_error&) {
        // A stream's thread that the system cannot start.
        return out_of_memory(Status{});
    }
}

// Whether [address, address + bytes) lies within one allocation.
bool within_one_allocation(const allocation_map& allocations, const void* address,
                           std::size_t bytes);

// Whether [address, address + bytes) overlaps any allocation.
bool overlaps_any(const allocation_map& allocations, const void* address, std::size_t bytes);

// What a device buffer holds before anything writes it: not zeros, as on a GPU, whose fresh
// memory holds whatever was there before.
inline constexpr unsigned char fresh_memory_byte = 0xa5;

// The queue that work for `stream` (null: the legacy default stream) goes on, once the legacy
// stream's ordering holds: its work waits for every other stream's work queued before, and
// theirs for its. Null for a stream that does not exist. The caller holds the lock.
work_queue* ordered_queue(emulator& device, cudaStream_t stream);

// Waits until every stream's queued work has run. The caller holds the lock.
void drain_all(emulator& device);

// One device buffer: where it begins and its bytes.
struct allocation_span {
    std::uintptr_t base;
    std::size_t bytes;
};

// The device buffer that holds `address`, with the fresh-memory pattern written where no
// operation has opened it before. The caller holds the lock; `address` lies in a buffer.
allocation_span prepared_allocation(emulator& device, const void* address);

// Device memory is kept inaccessible; an operation opens the buffers it works on while it
// runs, from whichever thread runs it.
class device_access {
  public:
    device_access(emulator& device, allocation_span buffer);
    ~device_access();
    device_access(const device_access&) = delete;
    device_access& operator=(const device_access&) = delete;

  private:
    emulator& device_;
    allocation_span buffer_;
};

// Whole pages covering `bytes`.
std::size_t page_rounded(std::size_t bytes);

// Asks for transparent huge pages over a large mapping, where the kernel offers them on
// request: fewer page faults and TLB misses. Elsewhere nothing changes.
void prefer_huge_pages(void* pages, std::size_t bytes);

} // namespace kelvane::emu
