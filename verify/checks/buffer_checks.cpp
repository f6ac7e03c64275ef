/*
 * Builds a case's poisoned buffers and reads them back. The constructor maps, per real number of
 * each buffer, which numbers hold elements; guarded_input and guarded_output give poisoned buffers
 * between guards, and inspect compares each buffer read back after an execution against those
 * maps, folding unwritten elements, guard writes and gap writes into totals over executions.
 * first_difference compares two executions' outputs bitwise.
 */
#include "buffer_checks.hpp"

#include <algorithm>
#include <cstring>

namespace kelvane::verify {
namespace {

// Marks the numbers each element of the side holds.
void mark_elements(const case_geometry& g, const side_layout& side, std::vector<bool>& numbers) {
    // Layout indices count elements of the side's type and the map counts reals, so complex
    // element 3 marks numbers 6 and 7.
    const std::size_t parts = side.complex ? 2 : 1;
    side.for_each_element(g.batch, [&](std::size_t, std::size_t, std::size_t index) {
        for (std::size_t p = 0; p < parts; ++p)
            numbers[index * parts + p] = true;
    });
}

// "the output buffer's end + 0 bytes", "the input buffer's start - 8 bytes"
std::string guard_place(std::size_t distance, bool after, const char* buffer) {
    return std::string("the ") + buffer + " buffer's " + (after ? "end + " : "start - ") +
           std::to_string(distance) + " bytes";
}

// Keeps the larger count and the first place found.
template <class Place>
void merge(std::size_t count, const std::optional<Place>& place, std::size_t& total,
           std::optional<Place>& first) {
    // Counts keep the largest single execution's, not a sum; the first place, once set, is never
    // replaced.
    total = std::max(total, count);
    if (!first) first = place;
}

} // namespace

buffer_check::buffer_check(const transform_case& c) : case_(c), geometry_(geometry_of(c)) {
    const case_geometry& g = geometry_;
    const std::size_t output_bytes = c.in_place ? g.buffer_bytes(true) : g.output_bytes();
    element_numbers_.assign(output_bytes / g.real_bytes, false);
    mark_elements(g, g.out, element_numbers_);
    input_numbers_.assign(g.buffer_bytes(c.in_place) / g.real_bytes, false);
    mark_elements(g, g.in, input_numbers_);
    // In place the map spans the shared buffer and also marks the input's elements, so writes to
    // numbers only the input uses are not gap writes.
    if (c.in_place) mark_elements(g, g.in, element_numbers_);
}

bool buffer_check::poisoned(std::span<const std::byte> bytes, std::size_t number) const {
    const std::byte* at = bytes.data() + number * geometry_.real_bytes;
    // Compared by bytes because the poison is a NaN, and a floating comparison of a NaN with
    // itself is false.
    if (geometry_.real_bytes == sizeof(double))
        return std::memcmp(at, &poison_double, sizeof poison_double) == 0;
    return std::memcmp(at, &poison_single, sizeof poison_single) == 0;
}

byte_buffer buffer_check::poisoned_buffer(std::size_t bytes) const {
    byte_buffer buffer(bytes);
    // Only whole reals are poisoned; a tail shorter than one real keeps byte_buffer's bytes.
    for (std::size_t at = 0; at + geometry_.real_bytes <= bytes; at += geometry_.real_bytes)
        if (geometry_.real_bytes == sizeof(double))
            std::memcpy(buffer.data() + at, &poison_double, sizeof poison_double);
        else
            std::memcpy(buffer.data() + at, &poison_single, sizeof poison_single);
    return buffer;
}

byte_buffer buffer_check::guarded_input(std::span<const std::byte> input) const {
    byte_buffer guarded = poisoned_buffer(input.size() + 2 * guard_bytes);
    const std::size_t size = geometry_.real_bytes;
    // Only input-element numbers get the given bytes, shifted past the front guard; gaps and both
    // guards stay poisoned.
    for (std::size_t number = 0; number < input_numbers_.size(); ++number)
        if (input_numbers_[number])
            std::memcpy(guarded.data() + guard_bytes + number * size, input.data() + number * size,
                        size);
    return guarded;
}

byte_buffer buffer_check::guarded_output() const {
    return poisoned_buffer(guarded_size(geometry_, case_.in_place, buffer_side::output));
}

void buffer_check::inspect(std::span<const std::byte> output,
                           std::optional<std::span<const std::byte>> input,
                           buffer_findings& all) const {
    const case_geometry& g = geometry_;
    buffer_findings found;
    const std::span<const std::byte> values = inside(output);

    const std::size_t parts = g.out.complex ? 2 : 1;
    g.out.for_each_element(g.batch, [&](std::size_t b, std::size_t k, std::size_t index) {
        const std::size_t first = index * parts;
        // An element counts once if either part is still poisoned.
        if (poisoned(values, first) || (parts == 2 && poisoned(values, first + 1)))
            if (found.unwritten_elements++ == 0) found.first_unwritten = element_place{b, k};
    });

    for (std::size_t number = 0; number < element_numbers_.size(); ++number)
        if (!element_numbers_[number] && !poisoned(values, number))
            if (found.gap_writes++ == 0) found.first_gap_write = number;

    auto check_guards = [&](std::span<const std::byte> guarded, const char* name) {
        const std::size_t numbers = guard_bytes / g.real_bytes;
        const std::span<const std::byte> before = guarded.first(guard_bytes);
        const std::span<const std::byte> after = guarded.last(guard_bytes);
        // The front guard is walked down and the back one up, so the first write named lies
        // nearest the buffer: with 8-byte reals, "start - 8 bytes" and "end + 0 bytes".
        for (std::size_t n = numbers; n-- > 0;)
            if (!poisoned(before, n) && found.guard_writes++ == 0)
                found.first_guard_write = guard_place(guard_bytes - n * g.real_bytes, false, name);
        for (std::size_t n = 0; n < numbers; ++n)
            if (!poisoned(after, n) && found.guard_writes++ == 0)
                found.first_guard_write = guard_place(n * g.real_bytes, true, name);
    };
    check_guards(output, case_.in_place ? "in-place" : "output");
    if (input) check_guards(*input, "input");
    merge(found.unwritten_elements, found.first_unwritten, all.unwritten_elements,
          all.first_unwritten);
    merge(found.guard_writes, found.first_guard_write, all.guard_writes, all.first_guard_write);
    merge(found.gap_writes, found.first_gap_write, all.gap_writes, all.first_gap_write);
}

std::optional<element_place> buffer_check::first_difference(std::span<const std::byte> a,
                                                            std::span<const std::byte> b) const {
    const std::span<const std::byte> first = inside(a);
    const std::span<const std::byte> second = inside(b);
    // Equal inside bytes, gaps included, settle it without a walk; otherwise only element bytes
    // are compared, so differences in gaps alone yield nothing.
    if (std::memcmp(first.data(), second.data(), first.size()) == 0) return std::nullopt;
    const case_geometry& g = geometry_;
    const std::size_t bytes = g.real_bytes * (g.out.complex ? 2 : 1);
    std::optional<element_place> differs;
    g.out.for_each_element(g.batch, [&](std::size_t m, std::size_t k, std::size_t index) {
        const std::size_t at = index * bytes;
        if (!differs && std::memcmp(first.data() + at, second.data() + at, bytes) != 0)
            differs = element_place{m, k};
    });
    return differs;
}

} // namespace kelvane::verify
