/*
 * Reads the comparison table that kelvane prints and turns it into a comparison_table.
 * read_table_text fetches the bytes and refuses a wrong size early; parse_table checks each
 * fixed-width record through parse_records, then the two timing lines, then that nothing follows.
 * A large table whose line feeds all sit where full-length records end is split in two, and
 * parse_records runs on each half. read_table chains the two and rewrites a bad_table as a failure
 * that starts with the path.
 */
#include "table_reader.hpp"

#include "table_format.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelvane::verify {
namespace {

using report::record_length;
using report::timing_unit;
// The widths come from the report layer's format, so the reader follows the writer: the four reals
// of a record start at column index_width and stand real_width apart.
constexpr std::size_t index_width = report::integer_field_width;
constexpr std::size_t real_width = report::real_field_width;
constexpr std::size_t timing_label_width = report::timing_label_width;
constexpr std::size_t timing_value_width = report::timing_value_width;
// In the same order as the seconds pointers in parse_table, four1's line first, then the device's.
constexpr std::string_view timing_labels[] = {report::four1_timing_label,
                                              report::cufft_timing_label};

// A field of blanks around one number, as the report layer pads it; nothing else.
template <class T>
bool parse_field(std::string_view field, T& value) {
    // std::from_chars takes no leading blanks, so they are skipped here; a field of blanks only is
    // no number.
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    const char* const begin = field.data() + first;
    const char* const end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{}) return false;
    // Trailing characters may only be blanks: "  42 " reads 42, while "4 2" fails because " 2" is
    // left after the number.
    return std::string_view(stop, static_cast<std::size_t>(end - stop)).find_first_not_of(' ') ==
           std::string_view::npos;
}

// The seconds of a timing line: a finite time that is not negative, or the mark of a time too
// long for its field.
bool parse_seconds(std::string_view field, float& seconds) {
    // Compared as the whole field before parsing, since from_chars cannot read the overflow mark;
    // infinity stands for it.
    if (field == report::overflowed_seconds) {
        seconds = std::numeric_limits<float>::infinity();
        return true;
    }
    // isfinite is needed because from_chars reads "inf" and "nan"; signbit also refuses "-0",
    // which parses to a zero that still carries its sign.
    return parse_field(field, seconds) && std::isfinite(seconds) && !std::signbit(seconds);
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts)
        text += part;
    return text;
}

// A field as it can be shown on a terminal: printable ASCII as it is, every other byte as \xNN.
std::string quoted(std::string_view field) {
    std::string shown = "\"";
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            shown += c;
        } else {
            constexpr char hex[] = "0123456789abcdef";
            shown += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return shown + "\"";
}

// Reads records [first, last) from the front of `text`, which starts at record `first`, and
// removes them from it. The first error, if any.
std::optional<table_error> parse_records(std::string_view& text, std::size_t first,
                                         std::size_t last, comparison_table& table) {
    for (std::size_t k = first; k < last; ++k) {
        // Record k is line k + 1 of the table, and this holds for the back half too, which starts
        // at k = half, so an error there names its true line.
        const std::size_t line_number = k + 1;
        const std::size_t end = text.find('\n');
        // An empty rest means the table stopped between records; any other rest is a final line
        // with no line feed.
        if (end == std::string_view::npos) {
            const char* what =
                text.empty() ? "the table ends before record " : "no line feed after record ";
            return table_error{line_number, joined({what, std::to_string(k)})};
        }
        const std::string_view line = text.substr(0, end);
        // The line is consumed before it is checked; an error returns at once, so the text left
        // over no longer matters.
        text.remove_prefix(end + 1);
        if (line.size() != record_length)
            return table_error{line_number,
                               joined({"a record of ", std::to_string(line.size()),
                                       " characters, not ", std::to_string(record_length)})};
        std::int64_t index = 0;
        // The number must equal k itself, so a skipped, repeated or reordered record is caught at
        // its line.
        if (!parse_field(line.substr(0, index_width), index) ||
            index != static_cast<std::int64_t>(k))
            return table_error{line_number,
                               joined({"bin number ", quoted(line.substr(0, index_width)),
                                       " where ", std::to_string(k), " belongs"})};
        float values[4];
        for (std::size_t field = 0; field < 4; ++field) {
            const std::string_view text_field =
                line.substr(index_width + field * real_width, real_width);
            // Fields are numbered from 1 with the bin number as field 1, so the reals are fields 2
            // to 5.
            if (!parse_field(text_field, values[field]))
                return table_error{line_number, joined({"field ", std::to_string(field + 2), ", ",
                                                        quoted(text_field), ", is not a number"})};
        }
        // The first two reals fill device[k] and the last two fill four1_mirrored[k]; each k is
        // written only once, so the two halves never touch the same element.
        table.device[k] = {values[0], values[1]};
        table.four1_mirrored[k] = {values[2], values[3]};
    }
    return std::nullopt;
}

// Whether every one of the first `records` lines ends where a record of full length ends.
bool records_in_place(std::string_view text, std::size_t records) {
    // Each record takes record_length bytes plus its line feed, 73 for a 72-character record; only
    // the line feed positions are checked here, and the content is left to parse_records.
    if (text.size() < records * (record_length + 1)) return false;
    for (std::size_t k = 0; k < records; ++k)
        if (text[k * (record_length + 1) + record_length] != '\n') return false;
    return true;
}

} // namespace

comparison_table parse_table(std::string_view text, std::size_t records) {
    comparison_table table;
    // Both vectors are sized before any thread starts, so concurrent writes to separate indices
    // never reallocate.
    table.device.resize(records);
    table.four1_mirrored.resize(records);
    // Where every record stands in its place, the halves are read on two threads; otherwise,
    // or for a short table, in one pass that finds the first fault.
    constexpr std::size_t fewest_records_to_split = 1 << 14;
    // The split applies from 16384 records up, and only when every line feed is in place.
    if (records >= fewest_records_to_split && records_in_place(text, records)) {
        // For 16385 records, the front half holds 8192 records and the back half 8193.
        const std::size_t half = records / 2;
        std::string_view front = text.substr(0, half * (record_length + 1));
        std::string_view back = text.substr(front.size(), (records - half) * (record_length + 1));
        std::optional<table_error> back_error;
        std::optional<std::thread> reader;
        // A std::thread that cannot start throws std::system_error.
        try {
            reader.emplace([&] { back_error = parse_records(back, half, records, table); });
        } catch (const std::system_error&) {
            // No second thread to be had: this one reads both halves.
            back_error = parse_records(back, half, records, table);
        }
        // The front half is read on this thread while the other thread reads the back half.
        const std::optional<table_error> front_error = parse_records(front, 0, half, table);
        // The join comes before any throw, because the lambda refers to back_error and table, and
        // destroying a joinable std::thread ends the program.
        if (reader) reader->join();
        // The front half's error is reported first, so the earliest bad line is the one named.
        if (front_error) throw bad_table(*front_error);
        if (back_error) throw bad_table(*back_error);
        // front and back were copies, so the original view must still be advanced past the
        // records.
        text.remove_prefix(records * (record_length + 1));
    } else if (auto error = parse_records(text, 0, records, table)) {
        throw bad_table(*error);
    }
    // next_line counts before it looks, so the first timing line is reported as line records + 1.
    std::size_t line_number = records;
    std::string_view line;
    auto next_line = [&](std::string_view& found) {
        ++line_number;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;
        found = text.substr(0, end);
        text.remove_prefix(end + 1);
        return true;
    };
    float* const seconds[] = {&table.four1_seconds, &table.device_seconds};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!next_line(line))
            throw bad_table({line_number,
                             joined({"the timing line \"", timing_labels[i], "...\" is missing"})});
        // The line must have the right length, start with its label, end with the unit, and hold
        // seconds in the value columns; any of these missing gives the same message, which quotes
        // the line.
        if (line.size() != report::timing_line_length || !line.starts_with(timing_labels[i]) ||
            !line.ends_with(timing_unit) ||
            !parse_seconds(line.substr(timing_label_width, timing_value_width), *seconds[i]))
            throw bad_table({line_number, joined({"not the timing line \"", timing_labels[i],
                                                  "<seconds> s\" with a time that is neither "
                                                  "negative nor NaN: ",
                                                  quoted(line)})});
    }
    // A final line with no line feed also lands here, as does any extra line.
    if (!text.empty()) throw bad_table({line_number + 1, "more after the two timing lines"});
    return table;
}

std::string read_table_text(const std::string& path, std::size_t records) {
    std::string error;
    const std::size_t expected = report::table_length(records);
    const bool standard_input = path == "-";
    // Standard input is read but never opened here, and for the same reason it is not closed at
    // the end.
    const int descriptor = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw failure(exit_usage_or_input, "cannot read " + path + ": " + std::strerror(errno));
    struct stat status {};
    // Only a regular file reports a size that can be trusted; pipes and other streams fall through
    // to reading.
    const bool sized = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    std::string content;
    // For example, 100 records make report::table_length(100) bytes, and a regular file of any
    // other size is refused without being read.
    if (sized && static_cast<std::uint64_t>(status.st_size) != expected) {
        error = std::to_string(status.st_size) + " bytes, where a table of " +
                std::to_string(records) + " records has " + std::to_string(expected);
    } else {
        // One byte more than a table has tells a stream that is too long.
        content.resize(expected + 1);
        std::size_t used = 0;
        while (used < content.size()) {
            const ssize_t got = read(descriptor, content.data() + used, content.size() - used);
            // A read of zero bytes is end of file; the loop also stops once expected + 1 bytes are
            // in.
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                error = std::strerror(errno);
                break;
            }
            used += static_cast<std::size_t>(got);
        }
        if (error.empty() && used > expected)
            error = "more than the " + std::to_string(expected) + " bytes of a table of " +
                    std::to_string(records) + " records";
        // On error the content is emptied, since only the message is used.
        content.resize(error.empty() ? used : 0);
    }
    if (!standard_input) close(descriptor);
    if (!error.empty()) throw failure(exit_usage_or_input, "cannot read " + path + ": " + error);
    return content;
}

comparison_table read_table(const std::string& path, std::size_t records) {
    try {
        // bad_table is caught so that its plain "LINE: what" becomes "PATH:LINE: what" under the
        // same exit status.
        return parse_table(read_table_text(path, records), records);
    } catch (const bad_table& bad) {
        throw failure(exit_usage_or_input,
                      path + ":" + std::to_string(bad.error.line) + ": " + bad.error.what);
    }
}

} // namespace kelvane::verify
