// The CUDA runtime operations of the emulation.
#include "cuda_runtime_api.h"
#include "emulator.hpp"
#include "kelvane_emu.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sys/mman.h>

namespace {

// The runtime and driver versions the emulation reports: the API it mirrors.
constexpr int emulated_version = 13000;

using kelvane::emu::allocation_map;
using kelvane::emu::operation;

// Maps whole pages for an allocation: inaccessible ones for the device, usable ones for
// page-locked host memory. Null when the system has none to give.
void* map_pages(std::size_t bytes, int protection) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (protection == PROT_NONE ? MAP_NORESERVE : 0);
    void* pages = mmap(nullptr, kelvane::emu::page_rounded(bytes), protection, flags, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    kelvane::emu::prefer_huge_pages(pages, kelvane::emu::page_rounded(bytes));
    return pages;
}

cudaError_t allocate(allocation_map& allocations, std::size_t& allocated, std::size_t capacity,
                     int protection, void** address, std::size_t bytes) {
    if (address == nullptr) return cudaErrorInvalidValue;
    if (bytes == 0) {
        *address = nullptr;
        return cudaSuccess;
    }
    if (bytes > capacity - allocated) return cudaErrorMemoryAllocation;
    void* pages = map_pages(bytes, protection);
    if (pages == nullptr) return cudaErrorMemoryAllocation;
    allocations.emplace(reinterpret_cast<std::uintptr_t>(pages), bytes);
    allocated += bytes;
    *address = pages;
    return cudaSuccess;
}

// Checks a copy between host and device memory: only the two directions the system uses are
// emulated, and the device side must lie within one buffer, the host side outside all.
cudaError_t check_copy(kelvane::emu::emulator& device, const void* dst, const void* src,
                       std::size_t count, cudaMemcpyKind kind) {
    if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToHost)
        return cudaErrorInvalidMemcpyDirection;
    if (count == 0) return cudaSuccess;
    const void* device_side = kind == cudaMemcpyHostToDevice ? dst : src;
    const void* host_side = kind == cudaMemcpyHostToDevice ? src : dst;
    if (host_side == nullptr ||
        !kelvane::emu::within_one_allocation(device.device_buffers, device_side, count) ||
        kelvane::emu::overlaps_any(device.device_buffers, host_side, count))
        return cudaErrorInvalidValue;
    return cudaSuccess;
}

const void* device_side(const void* dst, const void* src, cudaMemcpyKind kind) {
    return kind == cudaMemcpyHostToDevice ? dst : src;
}

cudaError_t release(allocation_map& allocations, std::size_t& allocated, void* address) {
    if (address == nullptr) return cudaSuccess;
    const auto found = allocations.find(reinterpret_cast<std::uintptr_t>(address));
    if (found == allocations.end()) return cudaErrorInvalidValue;
    munmap(address, kelvane::emu::page_rounded(found->second));
    allocated -= found->second;
    allocations.erase(found);
    return cudaSuccess;
}

// A new stream or event, registered with the device so that calls can tell it from a stray
// pointer.
template <class Handle>
cudaError_t made_handle(std::set<Handle*>& handles, Handle** made) {
    if (made == nullptr) return cudaErrorInvalidValue;
    auto created = std::make_unique<Handle>();
    handles.insert(created.get());
    *made = created.release();
    return cudaSuccess;
}

} // namespace

extern "C" {

cudaError_t cudaMalloc(void** devPtr, size_t size) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaMalloc, [&](kelvane::emu::emulator& device) {
            const cudaError_t status = allocate(device.device_buffers, device.device_bytes,
                                                device.device_capacity, PROT_NONE, devPtr, size);
            if (status == cudaSuccess && size != 0)
                device.fresh_device_buffers.insert(reinterpret_cast<std::uintptr_t>(*devPtr));
            return status;
        });
}

cudaError_t cudaFree(void* devPtr) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaFree, [&](kelvane::emu::emulator& device) {
            // As on a GPU, freeing waits for the work queued before it.
            kelvane::emu::drain_all(device);
            device.fresh_device_buffers.erase(reinterpret_cast<std::uintptr_t>(devPtr));
            return release(device.device_buffers, device.device_bytes, devPtr);
        });
}

cudaError_t cudaMallocHost(void** ptr, size_t size) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaMallocHost, [&](kelvane::emu::emulator& device) {
            return allocate(device.pinned_buffers, device.pinned_bytes, KELVANE_EMU_PINNED_CAPACITY,
                            PROT_READ | PROT_WRITE, ptr, size);
        });
}

cudaError_t cudaFreeHost(void* ptr) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaFreeHost, [&](kelvane::emu::emulator& device) {
            return release(device.pinned_buffers, device.pinned_bytes, ptr);
        });
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaMemcpy, [&](kelvane::emu::emulator& device) {
            const cudaError_t checked = check_copy(device, dst, src, count, kind);
            if (checked != cudaSuccess || count == 0) return checked;
            // On the legacy default stream, and synchronous: after all work queued before it.
            kelvane::emu::drain_all(device);
            const kelvane::emu::device_access open(
                device, kelvane::emu::prepared_allocation(device, device_side(dst, src, kind)));
            std::memcpy(dst, src, count);
            return cudaSuccess;
        });
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind,
                            cudaStream_t stream) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaMemcpyAsync, [&](kelvane::emu::emulator& device) {
            const cudaError_t checked = check_copy(device, dst, src, count, kind);
            if (checked != cudaSuccess || count == 0) return checked;
            kelvane::emu::work_queue* queue = kelvane::emu::ordered_queue(device, stream);
            if (queue == nullptr) return cudaErrorInvalidResourceHandle;
            const kelvane::emu::allocation_span buffer =
                kelvane::emu::prepared_allocation(device, device_side(dst, src, kind));
            queue->enqueue([&device, buffer, dst, src, count] {
                const kelvane::emu::device_access open(device, buffer);
                std::memcpy(dst, src, count);
            });
            return cudaSuccess;
        });
}

cudaError_t cudaGetDeviceCount(int* count) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaGetDeviceCount, [&](auto&) {
        if (count == nullptr) return cudaErrorInvalidValue;
        *count = 1;
        return cudaSuccess;
    });
}

cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp* prop, int device) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaGetDeviceProperties, [&](auto& emulated) {
            if (prop == nullptr) return cudaErrorInvalidValue;
            if (device != 0) return cudaErrorInvalidDevice;
            *prop = {};
            std::strncpy(prop->name, "kelvane host emulation", sizeof prop->name - 1);
            prop->totalGlobalMem = emulated.device_capacity;
            prop->multiProcessorCount = 1;
            return cudaSuccess;
        });
}

cudaError_t cudaSetDevice(int device) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaSetDevice, [&](auto&) {
        return device == 0 ? cudaSuccess : cudaErrorInvalidDevice;
    });
}

// The host emulation has no memory of its own: its memory clock and bus width are 0.
cudaError_t cudaDeviceGetAttribute(int* value, enum cudaDeviceAttr attr, int device) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaDeviceGetAttribute, [&](auto&) {
        if (value == nullptr ||
            (attr != cudaDevAttrMemoryClockRate && attr != cudaDevAttrGlobalMemoryBusWidth))
            return cudaErrorInvalidValue;
        if (device != 0) return cudaErrorInvalidDevice;
        *value = 0;
        return cudaSuccess;
    });
}

cudaError_t cudaRuntimeGetVersion(int* runtimeVersion) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaRuntimeGetVersion, [&](auto&) {
        if (runtimeVersion == nullptr) return cudaErrorInvalidValue;
        *runtimeVersion = emulated_version;
        return cudaSuccess;
    });
}

cudaError_t cudaDriverGetVersion(int* driverVersion) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaDriverGetVersion, [&](auto&) {
        if (driverVersion == nullptr) return cudaErrorInvalidValue;
        *driverVersion = emulated_version;
        return cudaSuccess;
    });
}

cudaError_t cudaDeviceSynchronize(void) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaDeviceSynchronize,
                                              [](kelvane::emu::emulator& device) {
                                                  kelvane::emu::drain_all(device);
                                                  return cudaSuccess;
                                              });
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaMemGetInfo, [&](kelvane::emu::emulator& device) {
            if (free == nullptr || total == nullptr) return cudaErrorInvalidValue;
            *free = device.device_capacity - device.device_bytes;
            *total = device.device_capacity;
            return cudaSuccess;
        });
}

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaStreamCreate,
        [&](kelvane::emu::emulator& device) { return made_handle(device.streams, stream); });
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaStreamDestroy,
                                              [&](kelvane::emu::emulator& device) {
                                                  if (device.streams.erase(stream) != 1)
                                                      return cudaErrorInvalidResourceHandle;
                                                  // Its work still runs, as a GPU's does, before
                                                  // the stream goes.
                                                  stream->queue.drain();
                                                  for (CUevent_st* event : device.events) {
                                                      const std::lock_guard guard(event->lock);
                                                      if (event->queue == &stream->queue)
                                                          event->queue = nullptr;
                                                  }
                                                  delete stream;
                                                  return cudaSuccess;
                                              });
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaStreamSynchronize,
                                              [&](kelvane::emu::emulator& device) {
                                                  if (stream == nullptr) {
                                                      kelvane::emu::drain_all(device);
                                                      return cudaSuccess;
                                                  }
                                                  if (!device.streams.contains(stream))
                                                      return cudaErrorInvalidResourceHandle;
                                                  stream->queue.drain();
                                                  return cudaSuccess;
                                              });
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaStreamQuery, [&](kelvane::emu::emulator& device) {
            if (stream == nullptr)
                return !device.legacy_stream || device.legacy_stream->idle() ? cudaSuccess
                                                                             : cudaErrorNotReady;
            if (!device.streams.contains(stream)) return cudaErrorInvalidResourceHandle;
            return stream->queue.idle() ? cudaSuccess : cudaErrorNotReady;
        });
}

cudaError_t cudaEventCreate(cudaEvent_t* event) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaEventCreate,
        [&](kelvane::emu::emulator& device) { return made_handle(device.events, event); });
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaEventDestroy,
                                              [&](kelvane::emu::emulator& device) {
                                                  if (device.events.erase(event) != 1)
                                                      return cudaErrorInvalidResourceHandle;
                                                  if (event->queue != nullptr)
                                                      event->queue->drain();
                                                  delete event;
                                                  return cudaSuccess;
                                              });
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaEventRecord, [&](kelvane::emu::emulator& device) {
            if (!device.events.contains(event)) return cudaErrorInvalidResourceHandle;
            kelvane::emu::work_queue* queue = kelvane::emu::ordered_queue(device, stream);
            if (queue == nullptr) return cudaErrorInvalidResourceHandle;
            {
                const std::lock_guard guard(event->lock);
                event->pending = true;
                event->queue = queue;
            }
            // The event is reached when the work queued before it has run.
            queue->enqueue([event] {
                const std::lock_guard guard(event->lock);
                event->reached = std::chrono::steady_clock::now();
                event->pending = false;
            });
            return cudaSuccess;
        });
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
    return kelvane::emu::emulate<cudaError_t>(operation::cudaEventSynchronize,
                                              [&](kelvane::emu::emulator& device) {
                                                  if (!device.events.contains(event))
                                                      return cudaErrorInvalidResourceHandle;
                                                  if (event->queue != nullptr)
                                                      event->queue->drain();
                                                  return cudaSuccess;
                                              });
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
    return kelvane::emu::emulate<cudaError_t>(
        operation::cudaEventElapsedTime, [&](kelvane::emu::emulator& device) {
            if (ms == nullptr) return cudaErrorInvalidValue;
            if (!device.events.contains(start) || !device.events.contains(end))
                return cudaErrorInvalidResourceHandle;
            struct state {
                std::optional<std::chrono::steady_clock::time_point> reached;
                bool pending;
            };
            auto read = [](CUevent_st* event) {
                const std::lock_guard guard(event->lock);
                return state{event->reached, event->pending};
            };
            const state first = read(start);
            const state last = read(end);
            // As on a GPU, an event not yet reached has no time to give, and one never recorded
            // none at all.
            if (first.pending || last.pending) return cudaErrorNotReady;
            if (!first.reached || !last.reached) return cudaErrorInvalidResourceHandle;
            *ms = std::chrono::duration<float, std::milli>(*last.reached - *first.reached).count();
            return cudaSuccess;
        });
}

const char* cudaGetErrorString(cudaError_t error) {
    // The runtime's own texts for every status the emulation produces.
    switch (static_cast<int>(error)) {
    case cudaSuccess:
        return "no error";
    case cudaErrorInvalidValue:
        return "invalid argument";
    case cudaErrorMemoryAllocation:
        return "out of memory";
    case cudaErrorInitializationError:
        return "initialization error";
    case cudaErrorInvalidDevicePointer:
        return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection:
        return "invalid copy direction for memcpy";
    case cudaErrorInsufficientDriver:
        return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorNoDevice:
        return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice:
        return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle:
        return "invalid resource handle";
    case cudaErrorNotReady:
        return "device not ready";
    case cudaErrorIllegalAddress:
        return "an illegal memory access was encountered";
    case cudaErrorUnknown:
        return "unknown error";
    default:
        return "unrecognized error code";
    }
}

} // extern "C"
