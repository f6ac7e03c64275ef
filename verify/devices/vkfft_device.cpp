// VkFFT's OpenCL backend behind the device seam. vkFFT.h is a whole library in one header that
// takes long to compile: this is the one unit that includes it.
#include "failure.hpp"
#include "opencl_libraries.hpp"

// vkFFT.h reads this macro, so it has to be defined before the include.
#define VKFFT_BACKEND 3
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vkFFT.h>

namespace kelvane::verify {
namespace {

// Only the statuses listed get a name; any other prints as its number alone, as "VkFFT status N",
// while a listed one prints as "VkFFT status N (VKFFT_ERROR_UNSUPPORTED_RADIX)".
std::string status_text(VkFFTResult status) {
    const char* name = nullptr;
    switch (status) {
    case VKFFT_ERROR_UNSUPPORTED_RADIX:
        name = "VKFFT_ERROR_UNSUPPORTED_RADIX";
        break;
    case VKFFT_ERROR_UNSUPPORTED_FFT_LENGTH:
        name = "VKFFT_ERROR_UNSUPPORTED_FFT_LENGTH";
        break;
    case VKFFT_ERROR_UNSUPPORTED_FFT_LENGTH_R2C:
        name = "VKFFT_ERROR_UNSUPPORTED_FFT_LENGTH_R2C";
        break;
    case VKFFT_ERROR_UNSUPPORTED_FFT_OMIT:
        name = "VKFFT_ERROR_UNSUPPORTED_FFT_OMIT";
        break;
    case VKFFT_ERROR_FAILED_TO_ALLOCATE:
        name = "VKFFT_ERROR_FAILED_TO_ALLOCATE";
        break;
    case VKFFT_ERROR_FAILED_TO_COMPILE_PROGRAM:
        name = "VKFFT_ERROR_FAILED_TO_COMPILE_PROGRAM";
        break;
    case VKFFT_ERROR_FAILED_TO_LAUNCH_KERNEL:
        name = "VKFFT_ERROR_FAILED_TO_LAUNCH_KERNEL";
        break;
    default:
        break;
    }
    return "VkFFT status " + std::to_string(static_cast<int>(status)) +
           (name ? std::string(" (") + name + ")" : std::string());
}

// The statuses by which VkFFT says it cannot express a transform, as against failing to run it.
bool cannot_express(VkFFTResult status) {
    return status == VKFFT_ERROR_UNSUPPORTED_RADIX ||
           status == VKFFT_ERROR_UNSUPPORTED_FFT_LENGTH ||
           status == VKFFT_ERROR_UNSUPPORTED_FFT_LENGTH_R2C ||
           status == VKFFT_ERROR_UNSUPPORTED_FFT_OMIT;
}

// A side's layout as VkFFT takes it: the fastest axis contiguous, then the strides of the
// second and third axes and of the batch, in the side's elements.
std::array<std::uint64_t, 3> strides_of(const side_layout& side, std::size_t batch) {
    // With embed {4, 6, 10}: row 10, plane 60, and for one batch member 240. The batch's distance
    // is used only when there is more than one member.
    const std::size_t row = side.embed[2];
    const std::size_t plane = side.embed[1] * row;
    const std::size_t member = batch > 1 ? side.distance : side.embed[0] * plane;
    return {row, plane, member};
}

// One VkFFT application: the case in one direction, from one buffer into another (or in one
// buffer), each side with its own strides.
class vkfft_app {
  public:
    vkfft_app() = default;
    vkfft_app(const vkfft_app&) = delete;
    vkfft_app& operator=(const vkfft_app&) = delete;
    ~vkfft_app() {
        if (initialised_) deleteVkFFT(&app_);
    }

    // Out of place, VkFFT reads its input buffer and writes its output buffer whichever the
    // direction; a scratch buffer of its own keeps it from writing into its input.
    std::optional<std::string> make(const opencl_context& cx, const transform_case& c,
                                    const case_geometry& g, const side_layout& from,
                                    const side_layout& to, cl_mem source, cl_mem destination,
                                    cl_mem scratch, std::uint64_t scratch_bytes) {
        VkFFTConfiguration config{};
        device_ = cx.info.id;
        context_ = cx.context;
        platform_ = cx.info.platform;
        config.device = &device_;
        config.context = &context_;
        config.platform = &platform_;
        // VkFFT's size[0] is the fastest axis, the reverse of g.n's order: for rank 2 with n {8,
        // 16}, size[0] is 16 and size[1] is 8.
        config.FFTdim = static_cast<std::uint64_t>(g.rank);
        for (int axis = 0; axis < g.rank; ++axis)
            config.size[axis] =
                static_cast<std::uint64_t>(g.n[static_cast<std::size_t>(g.rank - 1 - axis)]);
        config.numberBatches = g.batch;
        config.doublePrecision = double_precision(c.type) ? 1 : 0;
        config.performR2C = complex_only(c.type) ? 0 : 1;
        config.normalize = 0; // cuFFT's inverse is unnormalised
        const std::array<std::uint64_t, 3> from_strides = strides_of(from, g.batch);
        const std::array<std::uint64_t, 3> to_strides = strides_of(to, g.batch);
        if (c.in_place) {
            // One buffer, laid out as the complex side; the real side at twice its strides.
            const bool real_from = !from.complex;
            const std::array<std::uint64_t, 3>& complex_side =
                real_from ? to_strides : from_strides;
            const std::array<std::uint64_t, 3>& real_side = real_from ? from_strides : to_strides;
            // For a real-to-complex row of 8, the complex row holds 5 elements, so complex strides
            // {5, 50, 500} need real strides {10, 100, 1000}; any other padding is returned as a
            // reason, not thrown.
            if (!complex_only(c.type) &&
                real_side != std::array<std::uint64_t, 3>{2 * complex_side[0], 2 * complex_side[1],
                                                          2 * complex_side[2]})
                return std::string("VkFFT takes an in-place real side at twice the complex "
                                   "side's strides");
            // In place, the case's one buffer is VkFFT's own working buffer, so no scratch is used
            // and no input or output buffers are configured.
            buffer_ = source;
            buffer_bytes_ = g.buffer_bytes(true);
            for (std::size_t i = 0; i < 3; ++i)
                config.bufferStride[i] = complex_side[i];
        } else {
            // Out of place, VkFFT computes in the scratch buffer and reads and writes the
            // formatted input and output buffers, each with its own strides.
            buffer_ = scratch;
            buffer_bytes_ = scratch_bytes;
            input_ = source;
            output_ = destination;
            auto bytes_of = [&g](const side_layout& side) {
                // Elements times 2 reals for a complex side, times the real size: 100 complex
                // floats give 100 * 2 * 4 = 800 bytes.
                return side.extent(g.batch) * (side.complex ? 2 : 1) * g.real_bytes;
            };
            input_bytes_ = bytes_of(from);
            output_bytes_ = bytes_of(to);
            config.isInputFormatted = 1;
            config.isOutputFormatted = 1;
            config.inputBuffer = &input_;
            config.outputBuffer = &output_;
            config.inputBufferSize = &input_bytes_;
            config.outputBufferSize = &output_bytes_;
            for (std::size_t i = 0; i < 3; ++i) {
                config.inputBufferStride[i] = from_strides[i];
                config.outputBufferStride[i] = to_strides[i];
            }
        }
        config.buffer = &buffer_;
        config.bufferSize = &buffer_bytes_;
        const VkFFTResult made = initializeVkFFT(&app_, config);
        // A failed initialisation has released what it made.
        initialised_ = made == VKFFT_SUCCESS;
        // On success initialised_ is set, so the destructor frees the application; on failure it
        // is not freed a second time.
        if (made == VKFFT_SUCCESS) return std::nullopt;
        if (cannot_express(made)) return "VkFFT cannot express it: " + status_text(made);
        throw failure(exit_device_call, "initializeVkFFT: " + status_text(made));
    }

    // VkFFT's forward is -1, its inverse 1; its forward exponent is cuFFT's.
    void enqueue(cl_command_queue queue, bool forward_exponent) {
        VkFFTLaunchParams launch{};
        launch.commandQueue = &queue;
        launch.buffer = &buffer_;
        // input_ is set only out of place, so it tells the two layouts apart; out of place, each
        // launch passes the input and output buffers again.
        if (input_) {
            launch.inputBuffer = &input_;
            launch.outputBuffer = &output_;
        }
        const VkFFTResult status = VkFFTAppend(&app_, forward_exponent ? -1 : 1, &launch);
        if (status != VKFFT_SUCCESS)
            throw failure(exit_device_call, "VkFFTAppend: " + status_text(status));
    }

  private:
    VkFFTApplication app_{};
    bool initialised_ = false;
    // VkFFT keeps pointers to these.
    cl_device_id device_ = nullptr;
    cl_context context_ = nullptr;
    cl_platform_id platform_ = nullptr;
    cl_mem buffer_ = nullptr;
    cl_mem input_ = nullptr;
    cl_mem output_ = nullptr;
    std::uint64_t buffer_bytes_ = 0;
    std::uint64_t input_bytes_ = 0;
    std::uint64_t output_bytes_ = 0;
};

class vkfft_plan final : public opencl_fft {
  public:
    // cx_ is kept by reference, so the context must outlive the plan.
    vkfft_plan(const opencl_context& cx, const transform_case& c, cl_mem in, cl_mem out)
        : cx_(cx), case_(c), geometry_(geometry_of(c)), in_(in), out_(out) {}
    ~vkfft_plan() override {
        // The applications are freed before the scratch buffer they were configured with is
        // released.
        forward_.reset();
        backward_.reset();
        if (scratch_) clReleaseMemObject(scratch_);
    }
    vkfft_plan(const vkfft_plan&) = delete;
    vkfft_plan& operator=(const vkfft_plan&) = delete;

    std::optional<std::string> make() {
        const case_geometry& g = geometry_;
        // Checked before any buffer is created, so this reason costs no allocation.
        if (g.in.stride != 1 || g.out.stride != 1)
            return std::string("VkFFT reads and writes each row's elements next to each other: "
                               "a stride other than 1 is beyond it");
        if (!case_.in_place) {
            // As large as the complex side packed.
            std::size_t elements = g.batch;
            for (int axis = 0; axis < g.rank; ++axis)
                elements *= static_cast<std::size_t>(g.n[static_cast<std::size_t>(axis)]);
            if (!complex_only(case_.type))
                elements =
                    elements / static_cast<std::size_t>(g.n[static_cast<std::size_t>(g.rank - 1)]) *
                    (static_cast<std::size_t>(g.n[static_cast<std::size_t>(g.rank - 1)]) / 2 + 1);
            scratch_bytes_ = elements * 2 * g.real_bytes;
            cl_int status = CL_SUCCESS;
            // Created before the application, since the out-of-place configuration points VkFFT at
            // it; check_cl throws if creation failed.
            scratch_ =
                clCreateBuffer(cx_.context, CL_MEM_READ_WRITE, scratch_bytes_, nullptr, &status);
            check_cl(status, "clCreateBuffer");
        }
        // Only the forward application is made here; whether the case can be expressed is decided
        // by it alone.
        forward_ = std::make_unique<vkfft_app>();
        return forward_->make(cx_, case_, g, g.in, g.out, in_, out_, scratch_, scratch_bytes_);
    }

    void enqueue(cl_command_queue queue, bool backwards) override {
        if (!backwards) {
            forward_->enqueue(queue, forward(case_));
            return;
        }
        // In place, one buffer serves both directions, so the forward application runs again with
        // the other exponent.
        if (case_.in_place) {
            forward_->enqueue(queue, !forward(case_));
            return;
        }
        // Out of place, the backward application reads out_ and writes in_ with the sides swapped,
        // so it is made on the first backwards call and then reused. A reason found at that point
        // throws, because plan() has already succeeded.
        if (!backward_) {
            backward_ = std::make_unique<vkfft_app>();
            if (auto why = backward_->make(cx_, case_, geometry_, geometry_.out, geometry_.in, out_,
                                           in_, scratch_, scratch_bytes_))
                throw failure(exit_device_call, "the backward plan: " + *why);
        }
        backward_->enqueue(queue, !forward(case_));
    }
    cl_mem work_area() const override { return scratch_; }
    std::size_t work_area_bytes() const override { return scratch_bytes_; }

  private:
    const opencl_context& cx_;
    transform_case case_;
    case_geometry geometry_;
    cl_mem in_;
    cl_mem out_;
    // Stays null in place; work_area then reports no buffer, and work_area_bytes reports 0.
    cl_mem scratch_ = nullptr;
    std::size_t scratch_bytes_ = 0;
    std::unique_ptr<vkfft_app> forward_;
    std::unique_ptr<vkfft_app> backward_;
};

class vkfft final : public opencl_fft_library {
  public:
    std::string name() const override { return "VkFFT"; }
    std::string version() const override {
        // The version is packed in decimal: 10226 gives 10226 / 10000 = 1, 10226 / 100 % 100 = 2
        // and 10226 % 100 = 26, which reads "1.2.26".
        const int v = VkFFTGetVersion();
        return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
               std::to_string(v % 100);
    }
    opencl_fft_outcome plan(const opencl_context& cx, const transform_case& c, cl_mem in,
                            cl_mem out) override {
        // The plan is constructed first so that make can fill its members; when a reason is
        // returned, the half-made plan is destroyed here, which releases any scratch buffer it
        // created.
        auto made = std::make_unique<vkfft_plan>(cx, c, in, out);
        if (std::optional<std::string> why = made->make()) return *why;
        return made;
    }
};

} // namespace

std::unique_ptr<opencl_fft_library> vkfft_library() {
    return std::make_unique<vkfft>();
}

} // namespace kelvane::verify
