/*
 * Applies the library faults and the slowdown set in the environment around an fft_plan execution.
 * fault_on reads KELVANE_EMU_FAULT once into a table indexed by library_fault. execute_with_faults
 * wraps plan.execute: it saves bytes before the call, times it for slow_down, and overwrites bytes
 * after it. write_past_end and read_work_area are separate calls because they need the output's
 * allocation or the work area. Output positions come from walking each member's logical indices
 * through element_index.
 */
#include "library_faults.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvane::emu {
namespace {

// The order must match library_fault's, because fault_on indexes the table read from these names
// by the enumerator's value.
constexpr std::array<std::string_view, 6> fault_names = {
    "stale", "dc_imaginary", "gap", "past_end", "odd_last_column", "work_area"};

// A name given twice sets the same flag again. An unknown name goes to reject_setting, which the
// header says ends the process, so the index below is only formed for a found name.
std::array<bool, fault_names.size()> read_faults() {
    std::array<bool, fault_names.size()> on{};
    for (const std::string_view entry : setting_entries("KELVANE_EMU_FAULT")) {
        const auto found = std::find(fault_names.begin(), fault_names.end(), entry);
        if (found == fault_names.end())
            reject_setting("KELVANE_EMU_FAULT", entry,
                           "stale, dc_imaginary, gap, past_end, odd_last_column or work_area");
        on[static_cast<std::size_t>(found - fault_names.begin())] = true;
    }
    return on;
}

bool real_to_complex(cufftType type) {
    return type == CUFFT_R2C || type == CUFFT_D2Z;
}

bool double_precision(cufftType type) {
    return type == CUFFT_Z2Z || type == CUFFT_D2Z || type == CUFFT_Z2D;
}

// The next index after x in row-major order over `lengths`; false after the last.
bool next_index(std::array<std::size_t, 3>& x, const std::array<std::size_t, 3>& lengths,
                int rank) {
    // Counts like an odometer from the last axis. With lengths {2,3}, {0,2} becomes {1,0}; after
    // {1,2} every digit wraps, x is back to {0,0} and the result is false, which ends the do-while
    // loops after one visit per index.
    for (auto t = static_cast<std::size_t>(rank); t-- > 0;) {
        if (++x[t] < lengths[t]) return true;
        x[t] = 0;
    }
    return false;
}

// Bytes of one output element of the plan.
std::size_t output_element_bytes(const fft_plan& plan) {
    const cufftType type = plan.description().type;
    // Only C2R and Z2D output reals: a Z2Z element is 16 bytes, R2C 8 and C2R 4.
    const bool complex = type != CUFFT_C2R && type != CUFFT_Z2D;
    return (double_precision(type) ? sizeof(double) : sizeof(float)) * (complex ? 2 : 1);
}

// The output's first index that holds no element of any member: a gap of its layout.
std::optional<std::size_t> first_gap(const fft_plan& plan, bool in_place) {
    const plan_description& d = plan.description();
    const data_layout layout = plan.output_layout(in_place);
    const std::array<std::size_t, 3> lengths = plan.output_lengths(in_place);
    // The extent counts every element from the buffer's start to the last one touched. A 1D output
    // of length 4 with stride 2, distance 8 and batch 2 touches 0, 2, 4, 6 and 8 to 14, so the
    // extent is 15 and the first gap is 1.
    const std::size_t extent = plan.output_bytes(in_place) / output_element_bytes(plan);
    std::vector<bool> element(extent);
    for (std::size_t b = 0; b < d.batch; ++b) {
        std::array<std::size_t, 3> x{};
        do {
            element[element_index(layout, d.rank, x, b)] = true;
        } while (next_index(x, lengths, d.rank));
    }
    const auto gap = std::find(element.begin(), element.end(), false);
    if (gap == element.end()) return std::nullopt;
    return static_cast<std::size_t>(gap - element.begin());
}

// Every output element whose last index is `column`, in each member.
template <class Visit>
void for_each_in_column(const fft_plan& plan, bool in_place, std::size_t column, Visit visit) {
    const plan_description& d = plan.description();
    const data_layout layout = plan.output_layout(in_place);
    const std::array<std::size_t, 3> lengths = plan.output_lengths(in_place);
    const auto last = static_cast<std::size_t>(d.rank - 1);
    for (std::size_t b = 0; b < d.batch; ++b) {
        std::array<std::size_t, 3> x{};
        do {
            // Walks every index of each member and keeps those on the column. With odd last length
            // 5, the output's last length is 3 and the caller's column 5 / 2 = 2 is the last one.
            if (x[last] == column) visit(element_index(layout, d.rank, x, b));
        } while (next_index(x, lengths, d.rank));
    }
}

// KELVANE_EMU_SLOW="elements:factor": a plan whose members have that many elements takes
// `factor` times as long an execution.
struct slowdown {
    std::size_t elements = 0;
    float factor = 1.0f;
};

std::optional<slowdown> read_slowdown() {
    constexpr const char* variable = "KELVANE_EMU_SLOW";
    constexpr const char* grammar =
        "elements:factor, the elements of a member, the factor from 1 to 100";
    const auto pairs = whole_number_pairs(variable, grammar);
    if (pairs.empty()) return std::nullopt;
    const auto [elements, factor] = pairs.front();
    if (pairs.size() > 1 || factor < 1.0f || factor > 100.0f)
        reject_setting(variable, std::getenv(variable), grammar);
    return slowdown{elements, factor};
}

// Keeps the executing thread busy until `factor` times the execution that began at `started`
// has passed, as a slower kernel would.
void slow_down(const fft_plan& plan, std::chrono::steady_clock::time_point started) {
    // Read once, at the first execution, and kept for the process.
    static const std::optional<slowdown> slow = read_slowdown();
    if (!slow) return;
    const plan_description& d = plan.description();
    // The product of all three entries of n is compared with the setting; batch plays no part.
    if (d.n[0] * d.n[1] * d.n[2] != slow->elements) return;
    const auto took = std::chrono::steady_clock::now() - started;
    // The busy wait ends at started plus factor times the measured time: an execution that took 2
    // ms with factor 3 returns after 6 ms in all.
    const auto until = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     took * slow->factor);
    while (std::chrono::steady_clock::now() < until) {
    }
}

} // namespace

bool fault_on(library_fault fault) {
    // Read once, at the first query, through the one-time initialisation of a function-local
    // static.
    static const std::array<bool, fault_names.size()> on = read_faults();
    return on[static_cast<std::size_t>(fault)];
}

void execute_with_faults(fft_plan& plan, const void* in, void* out, int sign) {
    const bool in_place = in == out;
    // The count rises on every call, even one the stale fault skips, so the first execution is
    // never stale.
    const bool later = plan.executions++ > 0;
    if (later && fault_on(library_fault::stale)) return;
    const cufftType type = plan.description().type;
    const std::size_t part = double_precision(type) ? sizeof(double) : sizeof(float);
    const std::size_t element = output_element_bytes(plan);
    auto* bytes = static_cast<std::byte*>(out);

    // What the first element of each member held before: its imaginary part stays unwritten.
    const bool keep_dc = real_to_complex(type) && fault_on(library_fault::dc_imaginary);
    const data_layout layout = plan.output_layout(in_place);
    // Member b's first element lies at the zero index; one real past its start is its imaginary
    // part.
    auto dc_imaginary = [&](std::size_t b) {
        return bytes + element_index(layout, plan.description().rank, {}, b) * element + part;
    };
    // These parts must be saved before plan.execute writes the output and restored after it. In
    // place they are bytes of the input.
    std::vector<std::byte> kept(keep_dc ? plan.description().batch * part : 0);
    for (std::size_t b = 0; keep_dc && b < plan.description().batch; ++b)
        std::memcpy(kept.data() + b * part, dc_imaginary(b), part);
    // Only plan.execute is timed, so saving and restoring do not count toward the slowdown.
    const auto started = std::chrono::steady_clock::now();
    plan.execute(in, out, sign);
    slow_down(plan, started);
    for (std::size_t b = 0; keep_dc && b < plan.description().batch; ++b)
        std::memcpy(dc_imaginary(b), kept.data() + b * part, part);

    if (fault_on(library_fault::gap))
        if (const auto gap = first_gap(plan, in_place))
            std::memset(bytes + *gap * element, 0, element);
    const std::size_t last_length =
        plan.description().n[static_cast<std::size_t>(plan.description().rank - 1)];
    if (fault_on(library_fault::odd_last_column) && in_place && real_to_complex(type) &&
        last_length % 2 == 1)
        for_each_in_column(plan, in_place, last_length / 2, [&](std::size_t index) {
            std::memset(bytes + index * element, 0, element);
        });
}

void write_past_end(const fft_plan& plan, void* out, bool in_place, allocation_span output) {
    if (!fault_on(library_fault::past_end)) return;
    const std::size_t element = output_element_bytes(plan);
    // end is the first byte after the output's extent, and from_start measures it from the
    // allocation's base. With a 64-byte allocation at out and a 56-byte extent of 8-byte elements,
    // 56 + 8 fits and zeros go at byte 56; a 60-byte allocation gets nothing.
    auto* end = static_cast<std::byte*>(out) + plan.output_bytes(in_place);
    const auto from_start =
        static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(end) - output.base);
    if (from_start + element <= output.bytes) std::memset(end, 0, element);
}

void read_work_area(const fft_plan& plan, const void* work, void* out) {
    if (work == nullptr || !fault_on(library_fault::work_area)) return;
    // Each first real is copied through memcpy, so neither pointer needs the real type's
    // alignment; the lambda's argument only selects float or double.
    auto add_first = [&](auto real) {
        using Real = decltype(real);
        Real scratch;
        Real first;
        std::memcpy(&scratch, work, sizeof(Real));
        std::memcpy(&first, out, sizeof(Real));
        first += scratch;
        std::memcpy(out, &first, sizeof(Real));
    };
    if (double_precision(plan.description().type))
        add_first(0.0);
    else
        add_first(0.0f);
}

} // namespace kelvane::emu
