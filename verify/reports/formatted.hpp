// printf-style formatting appended to a string, and text made safe inside XML and HTML, for the
// verifier's reports and pictures.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelvane::verify {

template <class... Values>
void append_formatted(std::string& out, const char* format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, values...);
    out.resize(at + static_cast<std::size_t>(length));
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 where there is none.
inline std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xc0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((lead == 0xe0 && byte(1) < 0xa0) || (lead == 0xed && byte(1) > 0x9f) ||
        (lead == 0xf0 && byte(1) < 0x90) || (lead == 0xf4 && byte(1) > 0x8f))
        return 0;
    return length;
}

// `text` with the characters that end or open markup written as entities, and what XML cannot
// hold (control characters but tab, line feed and carriage return, bytes that are not UTF-8)
// replaced by U+FFFD, so that any path or field makes a well-formed document.
inline std::string xml_escaped(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t length = utf8_sequence(text);
        const char c = text[0];
        const bool control =
            static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (length == 0 || control || c == 0x7f) {
            out += "\xef\xbf\xbd";
            text.remove_prefix(1);
            continue;
        }
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

// The opening of a self-contained SVG picture of width x height pixels, on a white ground.
inline std::string svg_start(int width, int height) {
    std::string out;
    append_formatted(out,
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                     "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\">\n",
                     width, height, width, height);
    append_formatted(out, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
    return out;
}

// A picture's title, centred at height y; a title too long for the picture is squeezed to its
// width rather than cut at both edges (a long device name makes one).
inline std::string svg_title(int width, int y, std::string_view title) {
    // Sans-serif at 18 px averages about 10 px a character.
    const int margin = 20;
    const bool too_long = static_cast<int>(title.size()) * 10 > width - 2 * margin;
    std::string out;
    append_formatted(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-size=\"18\"",
                     width / 2, y);
    if (too_long)
        append_formatted(out, " textLength=\"%d\" lengthAdjust=\"spacingAndGlyphs\"",
                         width - 2 * margin);
    out += ">" + xml_escaped(title) + "</text>\n";
    return out;
}

// A figure to three significant digits, as a report's table shows it.
inline std::string three_digits(double value) {
    std::string out;
    append_formatted(out, "%.3g", value);
    return out;
}

} // namespace kelvane::verify
