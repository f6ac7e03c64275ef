// What the checker writes into and around a plan's buffers before an execution, and what it
// reads out of them after: elements the library left unwritten, writes outside a buffer,
// writes into the gaps of a layout, and executions whose outputs differ.
//
// Every byte the library should write, and every guard and gap, first holds the poison: a
// quiet NaN whose payload no arithmetic produces, in the case's precision. An output element
// part still holding it was not written; a guard or a gap no longer holding it was.
#pragma once

#include "case_data.hpp"
#include "device.hpp"
#include "transform_case.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::verify {

inline constexpr std::uint32_t poison_single = 0x7fc1ed5a;
inline constexpr std::uint64_t poison_double = 0x7ff81ed5a1ed5a5a;

// An element of one side: its member and its logical index, row-major.
struct element_place {
    std::size_t member = 0;
    std::size_t index = 0;
};

// What the buffers showed after the executions the checker reads: each count the largest of
// one execution's, each place the first found.
struct buffer_findings {
    std::size_t unwritten_elements = 0; // output elements with a part still poisoned
    std::optional<element_place> first_unwritten;
    std::size_t guard_writes = 0; // guard numbers (reals of the case's precision) changed
    std::optional<std::string> first_guard_write; // "the output buffer's end + 0 bytes"
    std::size_t gap_writes = 0;                   // numbers in a layout's gaps changed
    std::optional<std::size_t> first_gap_write;   // its index in the buffer, in numbers
};

// One case's buffers, poisoned and read back.
class buffer_check {
  public:
    explicit buffer_check(const transform_case& c);

    // The guarded input buffer: `input` (make_input's) with every number that is no input
    // element poisoned, between two poisoned guards.
    byte_buffer guarded_input(std::span<const std::byte> input) const;
    // The guarded output buffer of an out-of-place case, poisoned throughout.
    byte_buffer guarded_output() const;
    // A work area of `bytes`, poisoned throughout.
    byte_buffer poisoned_work_area(std::size_t bytes) const { return poisoned_buffer(bytes); }

    // Adds what one execution left: `output` is the guarded output buffer read back (in place,
    // the one buffer) and `input` the guarded input buffer read back out of place.
    void inspect(std::span<const std::byte> output, std::optional<std::span<const std::byte>> input,
                 buffer_findings& found) const;

    // The first output element whose bits differ between two guarded output buffers.
    std::optional<element_place> first_difference(std::span<const std::byte> a,
                                                  std::span<const std::byte> b) const;

    // A guarded buffer's own bytes.
    static std::span<const std::byte> inside(std::span<const std::byte> guarded) {
        return guarded.subspan(guard_bytes, guarded.size() - 2 * guard_bytes);
    }

  private:
    transform_case case_;
    case_geometry geometry_;
    // Per number of the output buffer (in place, the one buffer): whether an element of the
    // output, or in place of the input, holds it. The rest are gaps.
    std::vector<bool> element_numbers_;
    std::vector<bool> input_numbers_; // the same of the input buffer, for its poison

    bool poisoned(std::span<const std::byte> bytes, std::size_t number) const;
    byte_buffer poisoned_buffer(std::size_t bytes) const;
};

} // namespace kelvane::verify
