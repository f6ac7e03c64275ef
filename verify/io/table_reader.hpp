// Reads the comparison table that kelvane writes, strictly: the values as printed, or the
// first line that is not what kelvane writes.
#pragma once

#include "failure.hpp"
#include "kelvane_complex.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::verify {

// A whole table of `records` bins. The reference column is kept as printed: record k holds
// four1's bin N - k, the same frequency as the device's bin k.
struct comparison_table {
    std::vector<kelvane_complex> device;
    std::vector<kelvane_complex> four1_mirrored;
    float four1_seconds = 0.0f;
    float device_seconds = 0.0f;
};

// Why a table cannot be read: its line number (from 1) and what is wrong there.
struct table_error {
    std::size_t line = 0;
    std::string what;
};
class bad_table : public failure {
  public:
    explicit bad_table(table_error e)
        : failure(exit_usage_or_input, std::to_string(e.line) + ": " + e.what),
          error(std::move(e)) {}
    table_error error;
};

// Exactly `records` lines of 72 characters (the bin number 0, 1, ... in 12 columns, then four
// reals in 15 columns each), then the two timing lines of 33 characters with times that are
// neither negative nor NaN ("********", a time too long for its field, reads as infinite), each
// line ended by one line feed, and nothing after them. Bytes of the table quoted in an error
// are printable ASCII, others written as \xNN. Reads on two threads where it can start a
// second, else on one.
// Throws bad_table for anything else.
comparison_table parse_table(std::string_view text, std::size_t records);

// The whole of a file, or of standard input for "-", when it can be a table of `records`
// records: a regular file of any other size is refused from its size alone, and a stream is
// read no further than one byte past that size. Throws a failure otherwise.
std::string read_table_text(const std::string& path, std::size_t records);

// The table in a file, or a failure naming the path and the line ("PATH:LINE: what").
comparison_table read_table(const std::string& path, std::size_t records);

} // namespace kelvane::verify
