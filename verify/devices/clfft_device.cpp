// clFFT behind the device seam. clFFT takes cuFFT's advanced layout whole: a stride for each
// axis, a distance for each side, in each side's own elements.
#include "failure.hpp"
#include "opencl_libraries.hpp"

#include <clFFT.h>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kelvane::verify {
namespace {

// Names the clFFT-specific statuses itself and hands every other value to the OpenCL text as a
// cl_int.
std::string status_text(const char* call, clfftStatus status) {
    const char* name = nullptr;
    switch (status) {
    case CLFFT_NOTIMPLEMENTED:
        name = "CLFFT_NOTIMPLEMENTED";
        break;
    case CLFFT_TRANSPOSED_NOTIMPLEMENTED:
        name = "CLFFT_TRANSPOSED_NOTIMPLEMENTED";
        break;
    case CLFFT_DEVICE_NO_DOUBLE:
        name = "CLFFT_DEVICE_NO_DOUBLE";
        break;
    case CLFFT_INVALID_ARG_VALUE:
        name = "CLFFT_INVALID_ARG_VALUE";
        break;
    case CLFFT_BUGCHECK:
        name = "CLFFT_BUGCHECK";
        break;
    case CLFFT_INVALID_PLAN:
        name = "CLFFT_INVALID_PLAN";
        break;
    default:
        break;
    }
    if (!name) return opencl_status_text(call, static_cast<cl_int>(status));
    return std::string(call) + ": " + name + " (" + std::to_string(static_cast<int>(status)) + ")";
}

// The statuses by which clFFT says it cannot express a transform, as against failing to run it.
bool cannot_express(clfftStatus status) {
    // CLFFT_BUGCHECK and CLFFT_INVALID_PLAN are not among these, so they end up as device-call
    // failures.
    return status == CLFFT_NOTIMPLEMENTED || status == CLFFT_TRANSPOSED_NOTIMPLEMENTED ||
           status == CLFFT_DEVICE_NO_DOUBLE || status == CLFFT_INVALID_ARG_VALUE;
}

// Thrown while planning so that plan() can tell a case clFFT cannot express, reported as text,
// from one it failed to plan, which ends the run.
struct plan_failed {
    std::string why;
    bool inexpressible;
};

void check_clfft(clfftStatus status, const char* call) {
    if (status != CLFFT_SUCCESS)
        throw plan_failed{status_text(call, status), cannot_express(status)};
}

// A side's strides, fastest axis first, in its own elements.
std::array<std::size_t, 3> strides_of(const side_layout& side, int rank) {
    // The fastest axis steps by side.stride and each slower one by the padded extents above it:
    // stride 1, embed {x, 4, 6} gives {1, 6, 24}; axes at or past rank are zeroed, so rank 2 gives
    // {1, 6, 0}.
    std::array<std::size_t, 3> strides{side.stride, side.stride * side.embed[2],
                                       side.stride * side.embed[1] * side.embed[2]};
    for (int axis = rank; axis < 3; ++axis)
        strides[static_cast<std::size_t>(axis)] = 0;
    return strides;
}

// Owns one clFFT handle, destroyed once; `made` keeps a handle whose creation threw from being
// destroyed, and copying is deleted so no two objects destroy one handle.
struct baked_plan {
    clfftPlanHandle handle = 0;
    bool made = false;
    baked_plan() = default;
    baked_plan(const baked_plan&) = delete;
    baked_plan& operator=(const baked_plan&) = delete;
    ~baked_plan() {
        if (made) clfftDestroyPlan(&handle);
    }
};

// The plan from the `from` side's layout to the `to` side's, baked for `queue`.
void bake(baked_plan& plan, const opencl_context& cx, const transform_case& c,
          const case_geometry& g, const side_layout& from, const side_layout& to) {
    // g.n has the fastest axis at index rank - 1 while clFFT wants it first, so the order is
    // reversed: rank 2 with n {8, 16} gives lengths {16, 8, 1}.
    std::array<std::size_t, 3> lengths{1, 1, 1};
    for (int axis = 0; axis < g.rank; ++axis)
        lengths[static_cast<std::size_t>(axis)] =
            static_cast<std::size_t>(g.n[static_cast<std::size_t>(g.rank - 1 - axis)]);
    const auto dimension = static_cast<clfftDim>(g.rank);
    check_clfft(clfftCreateDefaultPlan(&plan.handle, cx.context, dimension, lengths.data()),
                "clfftCreateDefaultPlan");
    // Set at once, so that a later setter's failure still lets the destructor release the handle.
    plan.made = true;
    check_clfft(
        clfftSetPlanPrecision(plan.handle, double_precision(c.type) ? CLFFT_DOUBLE : CLFFT_SINGLE),
        "clfftSetPlanPrecision");
    // A real side is CLFFT_REAL; a complex side is plain interleaved for complex-only types and
    // Hermitian interleaved as the half spectrum of a real transform.
    auto layout_of = [&](const side_layout& side) {
        if (!side.complex) return CLFFT_REAL;
        return complex_only(c.type) ? CLFFT_COMPLEX_INTERLEAVED : CLFFT_HERMITIAN_INTERLEAVED;
    };
    check_clfft(clfftSetLayout(plan.handle, layout_of(from), layout_of(to)), "clfftSetLayout");
    check_clfft(clfftSetResultLocation(plan.handle, c.in_place ? CLFFT_INPLACE : CLFFT_OUTOFPLACE),
                "clfftSetResultLocation");
    std::array<std::size_t, 3> in_strides = strides_of(from, g.rank);
    std::array<std::size_t, 3> out_strides = strides_of(to, g.rank);
    check_clfft(clfftSetPlanInStride(plan.handle, dimension, in_strides.data()),
                "clfftSetPlanInStride");
    check_clfft(clfftSetPlanOutStride(plan.handle, dimension, out_strides.data()),
                "clfftSetPlanOutStride");
    auto distance = [&](const side_layout& side) {
        // A batch of one uses the side's extent(1) as its distance rather than the layout's
        // distance field.
        return g.batch > 1 ? side.distance : side.extent(1);
    };
    check_clfft(clfftSetPlanDistance(plan.handle, distance(from), distance(to)),
                "clfftSetPlanDistance");
    check_clfft(clfftSetPlanBatchSize(plan.handle, g.batch), "clfftSetPlanBatchSize");
    // clFFT scales its backward transform by 1/N unless told: cuFFT does not.
    check_clfft(clfftSetPlanScale(plan.handle, CLFFT_BACKWARD, 1.0f), "clfftSetPlanScale");
    cl_command_queue queue = cx.queue;
    check_clfft(clfftBakePlan(plan.handle, 1, &queue, nullptr, nullptr), "clfftBakePlan");
}

class clfft_plan final : public opencl_fft {
  public:
    // Only the forward plan is baked here; the scratch buffer is sized from it and made only where
    // clFFT asks for one, and a throw before that leaves nothing to release.
    clfft_plan(const opencl_context& cx, const transform_case& c, cl_mem in, cl_mem out)
        : cx_(cx), case_(c), geometry_(geometry_of(c)), in_(in), out_(out) {
        bake(forward_, cx, c, geometry_, geometry_.in, geometry_.out);
        std::size_t bytes = 0;
        check_clfft(clfftGetTmpBufSize(forward_.handle, &bytes), "clfftGetTmpBufSize");
        if (bytes > 0) {
            cl_int status = CL_SUCCESS;
            scratch_ = clCreateBuffer(cx.context, CL_MEM_READ_WRITE, bytes, nullptr, &status);
            check_cl(status, "clCreateBuffer");
            scratch_bytes_ = bytes;
        }
    }
    ~clfft_plan() override {
        if (scratch_) clReleaseMemObject(scratch_);
    }
    clfft_plan(const clfft_plan&) = delete;
    clfft_plan& operator=(const clfft_plan&) = delete;

    void enqueue(cl_command_queue queue, bool backwards) override {
        // The exponent's sign flips when running backwards: a case that is not forward, run
        // backwards, gives true and so CLFFT_FORWARD.
        const bool forward_exponent = forward(case_) != backwards;
        const clfftDirection direction = forward_exponent ? CLFFT_FORWARD : CLFFT_BACKWARD;
        baked_plan* plan = &forward_;
        cl_mem from = in_;
        cl_mem to = out_;
        // The backward plan maps the output layout to the input's, so it is baked on first use
        // with the sides exchanged and run with the buffers swapped.
        if (backwards) {
            if (!backward_) {
                backward_.emplace();
                try {
                    bake(*backward_, cx_, case_, geometry_, geometry_.out, geometry_.in);
                } catch (const plan_failed& failed) {
                    // The case already passed plan(), so a backward plan clFFT refuses is a
                    // device-call failure, never reported as inexpressible.
                    throw failure(exit_device_call, failed.why);
                }
            }
            plan = &*backward_;
            std::swap(from, to);
        }
        // In place, no output buffer is passed and clFFT writes over `from`.
        const clfftStatus status =
            clfftEnqueueTransform(plan->handle, direction, 1, &queue, 0, nullptr, nullptr, &from,
                                  case_.in_place ? nullptr : &to, scratch_);
        if (status != CLFFT_SUCCESS)
            throw failure(exit_device_call, status_text("clfftEnqueueTransform", status));
    }
    cl_mem work_area() const override { return scratch_; }
    std::size_t work_area_bytes() const override { return scratch_bytes_; }

  private:
    const opencl_context& cx_;
    transform_case case_;
    case_geometry geometry_;
    cl_mem in_;
    cl_mem out_;
    baked_plan forward_;
    std::optional<baked_plan> backward_;
    cl_mem scratch_ = nullptr;
    std::size_t scratch_bytes_ = 0;
};

class clfft final : public opencl_fft_library {
  public:
    // Each library object sets clFFT up once and tears it down on destruction; setup failures
    // throw failure directly, not plan_failed, so they never read as inexpressible.
    clfft() {
        clfftSetupData setup;
        check_setup(clfftInitSetupData(&setup), "clfftInitSetupData");
        check_setup(clfftSetup(&setup), "clfftSetup");
    }
    ~clfft() override { clfftTeardown(); }
    clfft(const clfft&) = delete;
    clfft& operator=(const clfft&) = delete;

    std::string name() const override { return "clFFT"; }
    std::string version() const override {
        cl_uint major = 0;
        cl_uint minor = 0;
        cl_uint patch = 0;
        clfftGetVersion(&major, &minor, &patch);
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
    opencl_fft_outcome plan(const opencl_context& cx, const transform_case& c, cl_mem in,
                            cl_mem out) override {
        try {
            // Building the plan bakes the forward transform, so every planning status surfaces
            // here as plan_failed.
            return std::make_unique<clfft_plan>(cx, c, in, out);
        } catch (const plan_failed& failed) {
            // An inexpressible case returns its reason as text instead of a plan; any other
            // planning failure ends as a device-call failure.
            if (failed.inexpressible) return "clFFT cannot express it: " + failed.why;
            throw failure(exit_device_call, failed.why);
        }
    }

  private:
    static void check_setup(clfftStatus status, const char* call) {
        if (status != CLFFT_SUCCESS) throw failure(exit_device_call, status_text(call, status));
    }
};

} // namespace

// Constructing the object runs clfftSetup, so the library is ready once this returns and is torn
// down when the pointer is released.
std::unique_ptr<opencl_fft_library> clfft_library() {
    return std::make_unique<clfft>();
}

} // namespace kelvane::verify
