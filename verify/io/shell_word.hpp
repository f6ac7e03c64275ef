// One word as a POSIX shell reads it back: as it is where every character is plain, else in
// single quotes with each quote written '\''. Every command line this program prints, the
// provenance's and the rerun line of a case, quotes its words so.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::verify {

inline std::string shell_word(std::string_view text) {
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789-_./=:,+@%";
    if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos)
        return std::string(text);
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace kelvane::verify
