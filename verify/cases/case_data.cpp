/*
 * Builds a case's input buffer from its source and reads either side's logical values back out of
 * a buffer laid out as the device holds it. make_input draws values per member: seeded random
 * parts, kelvane's signal, or a file's bytes taken as they stand. For C2R and Z2D it first takes
 * the exact real-to-complex transform of real values, so the stored half spectrum comes from a
 * real signal. Values go into the buffer and come out of it by the buffer indexes that the
 * side_layout's for_each_element walk gives, in double or float as the geometry's real_bytes says.
 * gather copies a packed side in one memcpy instead of walking it.
 */
#include "case_data.hpp"

#include "failure.hpp"
#include "random_input.hpp"
#include "signal.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

namespace kelvane::verify {
namespace {

// Element `index` of a buffer of reals or complex numbers of type Real.
template <class Real>
exact_complex read_element(std::span<const std::byte> buffer, bool complex, std::size_t index) {
    // A real element fills only parts[0], so parts[1] stays zero and comes back as the imaginary
    // part.
    Real parts[2] = {};
    std::memcpy(parts, buffer.data() + index * sizeof(Real) * (complex ? 2 : 1),
                sizeof(Real) * (complex ? 2 : 1));
    return {parts[0], parts[1]};
}

template <class Real, class Value>
void write_element(std::span<std::byte> buffer, bool complex, std::size_t index, Value value) {
    // Each part is narrowed to the buffer's precision; for a real buffer only the first part is
    // copied, so the imaginary part is dropped.
    const Real parts[2] = {static_cast<Real>(value.real()), static_cast<Real>(value.imag())};
    std::memcpy(buffer.data() + index * sizeof(Real) * (complex ? 2 : 1), parts,
                sizeof(Real) * (complex ? 2 : 1));
}

// Each member's values from the source, member after member, row-major: complex numbers, or
// reals as complex numbers with zero imaginary parts. Double precision holds every one exactly.
std::vector<std::complex<double>> source_values(const transform_case& c, std::size_t per_member,
                                                bool complex) {
    std::vector<std::complex<double>> values(per_member * c.batch);
    // One generator runs on across all members, so members differ, while the same seed and type
    // always give the same values.
    if (c.input == input_source::random) {
        std::mt19937_64 generator(c.seed);
        const bool twice = double_precision(c.type);
        auto part = [&] {
            return twice ? uniform_part<double>(generator) : uniform_part<float>(generator);
        };
        for (std::complex<double>& value : values) {
            // A complex element takes two draws, real part first, and a real one takes one draw,
            // so one seed gives different values to real and complex inputs.
            const double re = part();
            value = {re, complex ? part() : 0.0};
        }
        return values;
    }
    // Every member gets the same signal of per_member elements.
    const std::size_t n = per_member;
    std::vector<kelvane_complex> signal(n);
    driver::fill_signal(signal.data(), static_cast<std::int64_t>(n));
    for (std::size_t b = 0; b < c.batch; ++b)
        for (std::size_t k = 0; k < n; ++k)
            values[b * n + k] = {signal[k].re, complex ? signal[k].im : 0.0f};
    return values;
}

void read_file(const std::string& path, std::span<std::byte> buffer) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               std::fclose);
    if (!file)
        throw failure(exit_usage_or_input, "cannot read " + path + ": " + std::strerror(errno));
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // After a full read one more fgetc tells whether the file holds more than the input; a short
    // read and a longer file are both rejected, and the message gives the count read.
    const bool longer = got == buffer.size() && std::fgetc(file.get()) != EOF;
    if (std::ferror(file.get()))
        throw failure(exit_usage_or_input, "cannot read " + path + ": " + std::strerror(errno));
    if (got != buffer.size() || longer)
        throw failure(exit_usage_or_input, path + " holds " + (longer ? "more than " : "") +
                                               std::to_string(got) +
                                               " bytes; the case's input is " +
                                               std::to_string(buffer.size()) + " bytes");
}

} // namespace

byte_buffer make_input(const transform_case& c, const case_geometry& g) {
    // The vector value-initialises its bytes to zero, so padding, gaps between strided elements
    // and an in-place output's extra room all start zero.
    byte_buffer buffer(g.buffer_bytes(c.in_place));
    if (c.input == input_source::file) {
        // A file supplies the first input_bytes() bytes with their layout as they stand; no
        // element walk applies.
        read_file(c.input_file, std::span(buffer).first(g.input_bytes()));
        return buffer;
    }
    const std::size_t per_member = g.in.elements();
    // Element k of member b goes to the buffer index that for_each_element gives it, written as
    // double or float by real_bytes.
    auto write_all = [&](const auto& values) {
        g.in.for_each_element(c.batch, [&](std::size_t b, std::size_t k, std::size_t index) {
            if (g.real_bytes == sizeof(double))
                write_element<double>(buffer, g.in.complex, index, values[b * per_member + k]);
            else
                write_element<float>(buffer, g.in.complex, index, values[b * per_member + k]);
        });
    };
    if (!real_output(c.type)) {
        write_all(source_values(c, per_member, g.in.complex));
        return buffer;
    }
    // The half spectrum of real values: what a real-to-complex transform of them gives, exactly,
    // then rounded to the case's precision.
    transform_case forward_case = c;
    forward_case.type = double_precision(c.type) ? fft_type::d2z : fft_type::r2c;
    const std::vector<std::complex<double>> reals = source_values(c, total_length(c), false);
    // Double cases take the exact transform in long double and single ones in double;
    // write_element then rounds each value to the buffer's precision.
    if (double_precision(c.type))
        write_all(exact_output_in<long double>(
            forward_case, std::vector<exact_complex>(reals.begin(), reals.end())));
    else
        write_all(exact_output_in<double>(forward_case, reals));
    return buffer;
}

namespace {

// The values of a packed side: every element where its logical index puts it.
template <class Value, class Real>
std::vector<Value> gather_packed(bool complex, std::size_t count,
                                 std::span<const std::byte> buffer) {
    using wide = typename Value::value_type;
    const std::size_t parts = complex ? 2 : 1;
    std::vector<Real> reals(count * parts);
    // Packed, the side is count elements back to back from byte 0, copied in one step and then
    // widened one by one.
    std::memcpy(reals.data(), buffer.data(), reals.size() * sizeof(Real));
    std::vector<Value> values(count);
    for (std::size_t k = 0; k < count; ++k)
        values[k] = {static_cast<wide>(reals[k * parts]),
                     complex ? static_cast<wide>(reals[k * parts + 1]) : wide{0}};
    return values;
}

} // namespace

template <class Value>
std::vector<Value> gather(const case_geometry& g, const side_layout& side,
                          std::span<const std::byte> buffer) {
    const std::size_t per_member = side.elements();
    // Packed means member b's element k lies at index b * per_member + k, the very order gather
    // returns, so no index walk is needed.
    if (side.stride == 1 && side.embed == side.lengths && side.distance == per_member)
        return g.real_bytes == sizeof(double)
                   ? gather_packed<Value, double>(side.complex, per_member * g.batch, buffer)
                   : gather_packed<Value, float>(side.complex, per_member * g.batch, buffer);
    std::vector<Value> values(per_member * g.batch);
    side.for_each_element(g.batch, [&](std::size_t b, std::size_t k, std::size_t index) {
        values[b * per_member + k] = Value(g.real_bytes == sizeof(double)
                                               ? read_element<double>(buffer, side.complex, index)
                                               : read_element<float>(buffer, side.complex, index));
    });
    return values;
}

// Only the double and long double complex forms are instantiated here.
template std::vector<std::complex<double>> gather(const case_geometry&, const side_layout&,
                                                  std::span<const std::byte>);
template std::vector<std::complex<long double>> gather(const case_geometry&, const side_layout&,
                                                       std::span<const std::byte>);

} // namespace kelvane::verify
