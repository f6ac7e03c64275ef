// The cuFFT device behind the seam, on the emulated device: its planned leg computes what c2c_1d
// computes, times every phase, and its phases fit within the leg they belong to; the bridge
// device is c2c_1d itself, and refuses what c2c_1d does not express.
#include "c2c_1d.h"
#include "cufft_device.hpp"
#include "kelvane_emu.h"

#include <cstring>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

namespace {

using kelvane::verify::byte_buffer;
using kelvane::verify::device_plan;
using kelvane::verify::transform_case;

// A buffer between two guards, as a plan's buffers are written.
byte_buffer guarded(std::span<const std::byte> bytes) {
    // The payload is copied in after the leading guard, so the whole buffer is the payload plus
    // one guard_bytes region on each side.
    byte_buffer whole(bytes.size() + 2 * kelvane::verify::guard_bytes);
    std::memcpy(whole.data() + kelvane::verify::guard_bytes, bytes.data(), bytes.size());
    return whole;
}

// The output a plan's execution left, without its guards.
const std::byte* output_of(device_plan& plan, byte_buffer& read) {
    // `read` belongs to the caller so that the returned pointer, which points into it, stays valid
    // after this returns.
    read = plan.read(kelvane::verify::buffer_side::output);
    return read.data() + kelvane::verify::guard_bytes;
}

std::unique_ptr<device_plan> planned(kelvane::verify::device& d, const transform_case& c) {
    auto outcome = d.plan(c);
    // A refusal is recorded as a failure but does not return early. std::get then throws
    // std::bad_variant_access, which ends the test instead of handing back an empty plan.
    if (auto* reason = std::get_if<std::string>(&outcome)) ADD_FAILURE() << *reason;
    return std::move(std::get<std::unique_ptr<device_plan>>(outcome));
}

TEST(DeviceLeg, PhasesFitWithinTheLegAndTheSpectrumIsTheBridges) {
    // 4096 points. The real parts cycle through 0..6 and the imaginary parts through 0..2, so the
    // input is not constant.
    constexpr std::int32_t n = 1 << 12;
    std::vector<kelvane_complex> signal(n);
    for (std::int32_t i = 0; i < n; ++i)
        signal[static_cast<std::size_t>(i)] = {static_cast<float>(i % 7),
                                               static_cast<float>(i % 3)};
    std::vector<kelvane_complex> bridge(n);
    // c2c_1d_ takes its length by pointer. Its output is the reference the device plan must
    // reproduce.
    c2c_1d_(&n, signal.data(), bridge.data());
    const auto* bytes = reinterpret_cast<const std::byte*>(signal.data());
    // The unguarded bytes are kept for time_leg, which takes the raw input, while write gets the
    // guarded copy.
    const byte_buffer input(bytes, bytes + n * sizeof(kelvane_complex));

    transform_case c;
    c.lengths = {static_cast<std::size_t>(n)};
    const auto device = kelvane::verify::open_cufft_device(0);
    const auto plan = planned(*device, c);
    plan->write(kelvane::verify::buffer_side::input, guarded(input));
    plan->execute(false);
    byte_buffer read;
    // memcmp demands bitwise equality, not closeness within a tolerance.
    EXPECT_EQ(std::memcmp(output_of(*plan, read), bridge.data(), n * sizeof(kelvane_complex)), 0);

    // The census is taken after the first execute, so the differences below count only the three
    // timed legs.
    const kelvane_emu_census before = kelvane_emu_take_census();
    for (int round = 0; round < 3; ++round) {
        const auto times = plan->time_leg(input);
        double sum = 0.0;
        for (std::size_t p = 0; p < times.seconds.size(); ++p) {
            EXPECT_GE(times.seconds[p], 0.0) << kelvane::verify::phase_names[p];
            sum += times.seconds[p];
        }
        EXPECT_GT(times.seconds[static_cast<std::size_t>(kelvane::verify::phase::leg_execution)],
                  0.0);
        // The phases are timed inside the leg, so together they cannot exceed its wall time.
        EXPECT_LE(sum, times.wall_seconds) << "leg " << round;
    }
    // Each leg makes and releases exactly what the bridge does, and holds nothing after.
    const kelvane_emu_census after = kelvane_emu_take_census();
    // Three rounds at two pinned host allocations per leg give 6. Likewise there are two device
    // allocations per leg, giving 6, and one plan per leg, giving 3.
    EXPECT_EQ(after.calls_cudaMallocHost - before.calls_cudaMallocHost, 6U);
    EXPECT_EQ(after.calls_cudaMalloc - before.calls_cudaMalloc, 6U);
    EXPECT_EQ(after.calls_cufftPlan1d - before.calls_cufftPlan1d, 3U);
    // Pinned buffers must return to zero outright. Device buffers and plans are compared with the
    // earlier count, which may include what the still-open plan holds.
    EXPECT_EQ(after.pinned_buffers, 0U);
    EXPECT_EQ(after.device_buffers, before.device_buffers);
    EXPECT_EQ(after.plans, before.plans);
}

TEST(DeviceLeg, TheBridgeIsC2C1DAndRefusesWhatItCannotExpress) {
    const auto bridge = kelvane::verify::open_bridge_device(0);
    transform_case c;
    c.lengths = {64};
    std::vector<kelvane_complex> signal(64, {1.0f, -2.0f});
    signal[5] = {3.0f, 0.5f};
    std::vector<kelvane_complex> expected(64);
    std::int32_t n = 64;
    c2c_1d_(&n, signal.data(), expected.data());
    const auto* bytes = reinterpret_cast<const std::byte*>(signal.data());
    const auto plan = planned(*bridge, c);
    plan->write(kelvane::verify::buffer_side::input,
                guarded(byte_buffer(bytes, bytes + sizeof(kelvane_complex) * 64)));
    plan->execute(false);
    byte_buffer read;
    EXPECT_EQ(std::memcmp(output_of(*plan, read), expected.data(), sizeof(kelvane_complex) * 64),
              0);
    EXPECT_FALSE(plan->executes_backwards());
    // Each lambda changes one property of the forward, batch 1, one-dimensional, out-of-place
    // case. Each change alone must make plan return a reason instead of a plan.
    for (const auto& change : std::vector<void (*)(transform_case&)>{
             [](transform_case& t) { t.inverse = true; }, [](transform_case& t) { t.batch = 2; },
             [](transform_case& t) {
                 t.lengths = {8, 8};
             },
             [](transform_case& t) { t.type = kelvane::verify::fft_type::z2z; },
             [](transform_case& t) { t.in_place = true; }}) {
        transform_case other = c;
        change(other);
        EXPECT_TRUE(std::holds_alternative<std::string>(bridge->plan(other)));
    }
}

TEST(DeviceLeg, TheEmulationDescribesItselfAsSuch) {
    const auto device = kelvane::verify::open_cufft_device(0);
    EXPECT_TRUE(device->description().emulated);
    EXPECT_EQ(device->description().name, "kelvane host emulation");
    // ASSERT stops here if context_seconds is empty, before the next line dereferences it.
    ASSERT_TRUE(device->context_seconds());
    EXPECT_GE(*device->context_seconds(), 0.0);
}

} // namespace
