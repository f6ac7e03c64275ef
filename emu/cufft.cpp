// The cuFFT operations of the emulation.
#include "cufft.h"

#include "emulator.hpp"
#include "kelvane_emu.h"
#include "library_faults.hpp"

#include <memory>

namespace {

using kelvane::emu::emulator;
using kelvane::emu::fft_plan;
using kelvane::emu::operation;
using kelvane::emu::plan_description;
using kelvane::emu::plan_slot;

// cufftPlanMany's arguments for the basic layout of rank 1 to 3.
cufftResult describe_basic(int rank, int nx, int ny, int nz, int type, int batch,
                           plan_description& description) {
    int n[3] = {nx, ny, nz};
    return kelvane::emu::describe_plan<int>(rank, n, nullptr, 1, 0, nullptr, 1, 0, type, batch,
                                            description);
}

// A description for the plan of `slot`: its work area, like the real library's, is taken on the
// device now unless the caller manages it, and one that does not fit beside the device's
// buffers is CUFFT_ALLOC_FAILED.
cufftResult describe_slot(emulator& device, plan_slot& slot, cufftResult described,
                          const plan_description& description) {
    if (described != CUFFT_SUCCESS) return described;
    const std::size_t work = slot.auto_allocation ? fft_plan::work_bytes(description) : 0;
    if (work > device.device_capacity - device.device_bytes) return CUFFT_ALLOC_FAILED;
    slot.plan = std::make_unique<fft_plan>(description);
    device.device_bytes += work;
    return CUFFT_SUCCESS;
}

// A new handle, described at once by cufftPlan1d, 2d, 3d or Many.
cufftResult make_plan(emulator& device, cufftHandle* plan, cufftResult described,
                      const plan_description& description) {
    if (plan == nullptr) return CUFFT_INVALID_VALUE;
    plan_slot slot;
    if (const cufftResult made = describe_slot(device, slot, described, description);
        made != CUFFT_SUCCESS)
        return made;
    *plan = device.next_plan++;
    device.plans.emplace(*plan, std::move(slot));
    return CUFFT_SUCCESS;
}

// A handle from cufftCreate, not yet described: cufftMakePlan* describes each handle once.
plan_slot* undescribed(emulator& device, cufftHandle handle) {
    const auto found = device.plans.find(handle);
    if (found == device.plans.end() || found->second.plan) return nullptr;
    return &found->second;
}

cufftResult make_described(emulator& device, cufftHandle handle, size_t* work_size,
                           cufftResult described, const plan_description& description) {
    plan_slot* slot = undescribed(device, handle);
    if (slot == nullptr) return CUFFT_INVALID_PLAN;
    if (work_size == nullptr) return CUFFT_INVALID_VALUE;
    if (const cufftResult made = describe_slot(device, *slot, described, description);
        made != CUFFT_SUCCESS)
        return made;
    *work_size = slot->plan->work_bytes();
    return CUFFT_SUCCESS;
}

cufftResult estimate(size_t* work_size, cufftResult described,
                     const plan_description& description) {
    if (work_size == nullptr) return CUFFT_INVALID_VALUE;
    if (described != CUFFT_SUCCESS) return described;
    *work_size = fft_plan::work_bytes(description);
    return CUFFT_SUCCESS;
}

// Adds each offset to the real part of its element of `data`, where `data` has that element.
template <class Element>
void perturb(Element* data, std::size_t elements,
             const std::vector<kelvane::emu::perturbation>& offsets) {
    for (const auto& [bin, added] : offsets) {
        if (bin >= elements) continue;
        if constexpr (requires { data[bin].x; }) {
            data[bin].x += added;
        } else {
            data[bin] += added;
        }
    }
}

// One execution, checked now and queued on the plan's stream: the plan must be of `type`, the
// direction one cuFFT knows, and each buffer must hold what the plan reads or writes within one
// device allocation. When it runs, the output takes every KELVANE_EMU_PERTURB offset at its flat
// index, in elements of the output's type, and an out-of-place input every
// KELVANE_EMU_PERTURB_INPUT one.
template <class Input, class Output>
cufftResult execute(emulator& device, cufftHandle handle, Input* idata, Output* odata,
                    cufftType type, int direction) {
    const auto found = device.plans.find(handle);
    if (found == device.plans.end() || !found->second.plan) return CUFFT_INVALID_PLAN;
    const plan_slot& slot = found->second;
    fft_plan& plan = *slot.plan;
    if (plan.type() != type) return CUFFT_INVALID_VALUE;
    if (direction != CUFFT_FORWARD && direction != CUFFT_INVERSE) return CUFFT_INVALID_VALUE;
    const bool in_place = static_cast<const void*>(idata) == static_cast<const void*>(odata);
    const std::size_t in_bytes = plan.input_bytes(in_place);
    const std::size_t out_bytes = plan.output_bytes(in_place);
    if (!kelvane::emu::within_one_allocation(device.device_buffers, idata, in_bytes) ||
        !kelvane::emu::within_one_allocation(device.device_buffers, odata, out_bytes))
        return CUFFT_INVALID_VALUE;
    // A plan without a work area of its own needs the caller's, whole, where a GPU would fault.
    const bool needs_callers_area = !slot.auto_allocation && plan.work_bytes() > 0;
    void* work_area = needs_callers_area ? slot.work_area : nullptr;
    if (needs_callers_area &&
        (work_area == nullptr ||
         !kelvane::emu::within_one_allocation(device.device_buffers, work_area, plan.work_bytes())))
        return CUFFT_EXEC_FAILED;
    kelvane::emu::work_queue* queue = kelvane::emu::ordered_queue(device, slot.stream);
    if (queue == nullptr) return CUFFT_EXEC_FAILED;
    const kelvane::emu::allocation_span input = kelvane::emu::prepared_allocation(device, idata);
    const kelvane::emu::allocation_span output = kelvane::emu::prepared_allocation(device, odata);
    const std::optional<kelvane::emu::allocation_span> work =
        work_area ? std::optional(kelvane::emu::prepared_allocation(device, work_area))
                  : std::nullopt;
    queue->enqueue([&device, &plan, input, output, work, work_area, idata, odata, in_place,
                    in_bytes, out_bytes, direction] {
        const kelvane::emu::device_access open_input(device, input);
        const kelvane::emu::device_access open_output(device, output);
        std::optional<kelvane::emu::device_access> open_work;
        if (work) open_work.emplace(device, *work);
        kelvane::emu::execute_with_faults(plan, idata, odata, direction);
        kelvane::emu::read_work_area(plan, work_area, odata);
        perturb(odata, out_bytes / sizeof(Output), kelvane::emu::perturbations());
        if (!in_place)
            perturb(idata, in_bytes / sizeof(Input), kelvane::emu::input_perturbations());
        kelvane::emu::write_past_end(plan, odata, in_place, output);
    });
    return CUFFT_SUCCESS;
}

template <class Input, class Output>
cufftResult emulate_execution(operation op, cufftHandle plan, Input* idata, Output* odata,
                              cufftType type, int direction) {
    return kelvane::emu::emulate<cufftResult>(
        op, [&](emulator& device) { return execute(device, plan, idata, odata, type, direction); });
}

} // namespace

extern "C" {

cufftResult cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftPlan1d, [&](emulator& device) {
        plan_description d;
        return make_plan(device, plan, describe_basic(1, nx, 1, 1, type, batch, d), d);
    });
}

cufftResult cufftPlan2d(cufftHandle* plan, int nx, int ny, cufftType type) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftPlan2d, [&](emulator& device) {
        plan_description d;
        return make_plan(device, plan, describe_basic(2, nx, ny, 1, type, 1, d), d);
    });
}

cufftResult cufftPlan3d(cufftHandle* plan, int nx, int ny, int nz, cufftType type) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftPlan3d, [&](emulator& device) {
        plan_description d;
        return make_plan(device, plan, describe_basic(3, nx, ny, nz, type, 1, d), d);
    });
}

cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist,
                          int* onembed, int ostride, int odist, cufftType type, int batch) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftPlanMany, [&](emulator& device) {
        plan_description d;
        return make_plan(device, plan,
                         kelvane::emu::describe_plan(rank, n, inembed, istride, idist, onembed,
                                                     ostride, odist, type, batch, d),
                         d);
    });
}

cufftResult cufftEstimate1d(int nx, cufftType type, int batch, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftEstimate1d, [&](emulator&) {
        plan_description d;
        return estimate(workSize, describe_basic(1, nx, 1, 1, type, batch, d), d);
    });
}

cufftResult cufftEstimate2d(int nx, int ny, cufftType type, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftEstimate2d, [&](emulator&) {
        plan_description d;
        return estimate(workSize, describe_basic(2, nx, ny, 1, type, 1, d), d);
    });
}

cufftResult cufftEstimate3d(int nx, int ny, int nz, cufftType type, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftEstimate3d, [&](emulator&) {
        plan_description d;
        return estimate(workSize, describe_basic(3, nx, ny, nz, type, 1, d), d);
    });
}

cufftResult cufftEstimateMany(int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                              int ostride, int odist, cufftType type, int batch, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftEstimateMany, [&](emulator&) {
        plan_description d;
        return estimate(workSize,
                        kelvane::emu::describe_plan(rank, n, inembed, istride, idist, onembed,
                                                    ostride, odist, type, batch, d),
                        d);
    });
}

cufftResult cufftCreate(cufftHandle* handle) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftCreate, [&](emulator& device) {
        if (handle == nullptr) return CUFFT_INVALID_VALUE;
        *handle = device.next_plan++;
        device.plans.emplace(*handle, plan_slot{});
        return CUFFT_SUCCESS;
    });
}

cufftResult cufftSetAutoAllocation(cufftHandle plan, int autoAllocate) {
    return kelvane::emu::emulate<cufftResult>(
        operation::cufftSetAutoAllocation, [&](emulator& device) {
            const auto found = device.plans.find(plan);
            if (found == device.plans.end()) return CUFFT_INVALID_PLAN;
            // It counts for the description that follows it: a plan described has its work
            // area already.
            if (!found->second.plan) found->second.auto_allocation = autoAllocate != 0;
            return CUFFT_SUCCESS;
        });
}

cufftResult cufftMakePlanMany(cufftHandle plan, int rank, int* n, int* inembed, int istride,
                              int idist, int* onembed, int ostride, int odist, cufftType type,
                              int batch, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftMakePlanMany, [&](emulator& device) {
        plan_description d;
        return make_described(device, plan, workSize,
                              kelvane::emu::describe_plan(rank, n, inembed, istride, idist, onembed,
                                                          ostride, odist, type, batch, d),
                              d);
    });
}

cufftResult cufftMakePlanMany64(cufftHandle plan, int rank, long long int* n,
                                long long int* inembed, long long int istride, long long int idist,
                                long long int* onembed, long long int ostride, long long int odist,
                                cufftType type, long long int batch, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(
        operation::cufftMakePlanMany64, [&](emulator& device) {
            plan_description d;
            return make_described(device, plan, workSize,
                                  kelvane::emu::describe_plan(rank, n, inembed, istride, idist,
                                                              onembed, ostride, odist,
                                                              static_cast<int>(type), batch, d),
                                  d);
        });
}

cufftResult cufftGetSizeMany64(cufftHandle plan, int rank, long long int* n, long long int* inembed,
                               long long int istride, long long int idist, long long int* onembed,
                               long long int ostride, long long int odist, cufftType type,
                               long long int batch, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftGetSizeMany64, [&](emulator& device) {
        if (!device.plans.contains(plan)) return CUFFT_INVALID_PLAN;
        plan_description d;
        return estimate(workSize,
                        kelvane::emu::describe_plan(rank, n, inembed, istride, idist, onembed,
                                                    ostride, odist, static_cast<int>(type), batch,
                                                    d),
                        d);
    });
}

cufftResult cufftSetWorkArea(cufftHandle plan, void* workArea) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftSetWorkArea, [&](emulator& device) {
        const auto found = device.plans.find(plan);
        if (found == device.plans.end() || !found->second.plan) return CUFFT_INVALID_PLAN;
        plan_slot& slot = found->second;
        // The caller's area replaces one the plan took itself, which is freed. It is checked
        // at each execution, as cuFFT trusts it until then.
        kelvane::emu::drain_all(device);
        device.device_bytes -= slot.owned_work_bytes();
        slot.auto_allocation = false;
        slot.work_area = workArea;
        return CUFFT_SUCCESS;
    });
}

cufftResult cufftGetSize(cufftHandle handle, size_t* workSize) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftGetSize, [&](emulator& device) {
        const auto found = device.plans.find(handle);
        if (found == device.plans.end() || !found->second.plan) return CUFFT_INVALID_PLAN;
        if (workSize == nullptr) return CUFFT_INVALID_VALUE;
        *workSize = found->second.plan->work_bytes();
        return CUFFT_SUCCESS;
    });
}

cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata,
                         int direction) {
    return emulate_execution(operation::cufftExecC2C, plan, idata, odata, CUFFT_C2C, direction);
}

cufftResult cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata) {
    return emulate_execution(operation::cufftExecR2C, plan, idata, odata, CUFFT_R2C, CUFFT_FORWARD);
}

cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata) {
    return emulate_execution(operation::cufftExecC2R, plan, idata, odata, CUFFT_C2R, CUFFT_INVERSE);
}

cufftResult cufftExecZ2Z(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleComplex* odata,
                         int direction) {
    return emulate_execution(operation::cufftExecZ2Z, plan, idata, odata, CUFFT_Z2Z, direction);
}

cufftResult cufftExecD2Z(cufftHandle plan, cufftDoubleReal* idata, cufftDoubleComplex* odata) {
    return emulate_execution(operation::cufftExecD2Z, plan, idata, odata, CUFFT_D2Z, CUFFT_FORWARD);
}

cufftResult cufftExecZ2D(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleReal* odata) {
    return emulate_execution(operation::cufftExecZ2D, plan, idata, odata, CUFFT_Z2D, CUFFT_INVERSE);
}

cufftResult cufftSetStream(cufftHandle plan, cudaStream_t stream) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftSetStream, [&](emulator& device) {
        const auto found = device.plans.find(plan);
        if (found == device.plans.end()) return CUFFT_INVALID_PLAN;
        if (stream != nullptr && !device.streams.contains(stream)) return CUFFT_INVALID_VALUE;
        found->second.stream = stream;
        return CUFFT_SUCCESS;
    });
}

cufftResult cufftDestroy(cufftHandle plan) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftDestroy, [&](emulator& device) {
        if (plan == CUFFT_PLAN_NULL) return CUFFT_SUCCESS;
        const auto found = device.plans.find(plan);
        if (found == device.plans.end()) return CUFFT_INVALID_PLAN;
        // Its queued executions run first: they use the plan's work area.
        kelvane::emu::drain_all(device);
        device.device_bytes -= found->second.owned_work_bytes();
        device.plans.erase(found);
        return CUFFT_SUCCESS;
    });
}

cufftResult cufftGetVersion(int* version) {
    return kelvane::emu::emulate<cufftResult>(operation::cufftGetVersion, [&](auto&) {
        if (version == nullptr) return CUFFT_INVALID_VALUE;
        *version = 12000;
        return CUFFT_SUCCESS;
    });
}

} // extern "C"
