/*
 * Measures the error that the printed table alone adds. The exact double-precision output of the
 * case's input is rounded to float, printed into a report field and parsed back, and errors_of
 * compares that with the exact output.
 */
#include "printing_floor.hpp"

#include "case_data.hpp"
#include "fields.hpp"

#include <charconv>

namespace kelvane::verify {

case_errors printing_floor(const transform_case& c) {
    const case_geometry g = geometry_of(c);
    using value = std::complex<double>;
    const std::vector<value> exact =
        exact_output_in<double>(c, gather<value>(g, g.in, make_input(c, g)));
    std::vector<value> printed(exact.size());
    char field[report::real_field_width];
    auto as_printed = [&field](double part) {
        report::put_real_field(field, static_cast<float>(part));
        const char* begin = field;
        // from_chars skips no leading spaces, and the field may be padded with them.
        while (*begin == ' ')
            ++begin;
        float parsed = 0.0f;
        std::from_chars(begin, field + sizeof field, parsed);
        return parsed;
    };
    for (std::size_t k = 0; k < exact.size(); ++k)
        printed[k] = {as_printed(exact[k].real()), as_printed(exact[k].imag())};
    return errors_of<value>(printed, exact, exact, exact.size(), case_level(c));
}

} // namespace kelvane::verify
