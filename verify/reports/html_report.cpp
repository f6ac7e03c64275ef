/*
 * Turns an html_report into one HTML document string. The head carries the fixed stylesheet; the
 * body has the title, verdict, provenance, cases, each detail table under its heading, any
 * pictures, then the text report in a pre block. Every text taken from the report passes through
 * xml_escaped. Only the SVG pictures go in unescaped, cut by inline_svg to begin at their svg
 * element.
 */
#include "html_report.hpp"

#include "formatted.hpp"

#include <algorithm>

namespace kelvane::verify {
namespace {

// Rows with the class "flagged" get the red background, and cells of class "long" may wrap. The
// print rules shrink the tables and keep a figure or a heading from splitting across pages.
constexpr const char* style = R"(
body { font-family: sans-serif; margin: 24px auto; max-width: 1240px; color: #222; }
h1 { font-size: 22px; } h2 { font-size: 17px; margin-top: 28px; }
.verdict { font-size: 20px; font-weight: bold; padding: 6px 12px; display: inline-block; }
.good { background: #e3f4e1; color: #1b5e20; } .bad { background: #fbe3e3; color: #b71c1c; }
table { border-collapse: collapse; font-size: 12px; margin: 8px 0; }
th, td { border: 1px solid #ccc; padding: 3px 4px; text-align: left; white-space: nowrap; }
th { background: #f2f2f2; white-space: normal; }
td.long { white-space: normal; overflow-wrap: anywhere; min-width: 12em; }
tr.flagged td { background: #fbe3e3; }
.wide { overflow-x: auto; }
figure { margin: 16px 0; } figure svg { width: 100%; height: auto; }
pre { font-size: 11px; background: #f7f7f7; padding: 8px; overflow-x: auto; }
@media print {
  body { margin: 0; max-width: none; }
  .wide { overflow: visible; } table { font-size: 9px; }
  figure { break-inside: avoid; } h2 { break-after: avoid; }
  pre { white-space: pre-wrap; font-size: 8px; }
}
)";

// Cells longer than this many characters wrap.
constexpr std::size_t long_cell = 40;

// Writes one table. The flagged list may be shorter than the rows; a row with no entry in it
// counts as not flagged.
void table(std::string& out, const html_table& t) {
    out += "<div class=\"wide\"><table>\n";
    // The header row is written only if some header cell has text, which is how the provenance
    // table goes without one.
    const bool headed = std::any_of(t.header.begin(), t.header.end(),
                                    [](const std::string& cell) { return !cell.empty(); });
    if (headed) {
        out += "<tr>";
        for (const std::string& cell : t.header)
            out += "<th>" + xml_escaped(cell) + "</th>";
        out += "</tr>\n";
    }
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        std::string classes = t.row_class;
        if (i < t.flagged.size() && t.flagged[i])
            classes += classes.empty() ? "flagged" : " flagged";
        out += classes.empty() ? "<tr>" : "<tr class=\"" + classes + "\">";
        // Figures stay on one line; a long text (a device, a command) wraps in its column, so
        // that the table fits the page.
        for (const std::string& cell : t.rows[i])
            out += (cell.size() > long_cell ? "<td class=\"long\">" : "<td>") + xml_escaped(cell) +
                   "</td>";
        out += "</tr>\n";
    }
    out += "</table></div>\n";
}

// An SVG document without its XML prolog, to stand inside the page.
std::string inline_svg(const std::string& svg) {
    // Drops everything before the first "<svg", such as an XML prolog. A string with no svg
    // element gives an empty figure.
    const std::size_t start = svg.find("<svg");
    return start == std::string::npos ? std::string() : svg.substr(start);
}

} // namespace

std::string render_html(const html_report& report) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + xml_escaped(report.title) + "</title>\n<style>" + style + "</style>\n";
    out += "</head>\n<body>\n<h1>" + xml_escaped(report.title) + "</h1>\n";
    out += std::string("<p class=\"verdict ") + (report.good ? "good" : "bad") + "\">" +
           xml_escaped(report.verdict) + "</p>\n";
    out += "<h2>Provenance</h2>\n";
    table(out, report.provenance);
    out += "<h2>Cases</h2>\n";
    table(out, report.cases);
    for (const auto& [heading, detail] : report.details) {
        out += "<h2>" + xml_escaped(heading) + "</h2>\n";
        table(out, detail);
    }
    // The Pictures heading appears only when there is at least one picture.
    if (!report.pictures.empty()) out += "<h2>Pictures</h2>\n";
    for (const std::string& svg : report.pictures)
        out += "<figure>\n" + inline_svg(svg) + "</figure>\n";
    // The text report section is always written, even when the text is empty.
    out += "<h2>The text report</h2>\n<pre>" + xml_escaped(report.text) + "</pre>\n";
    out += "</body>\n</html>\n";
    return out;
}

} // namespace kelvane::verify
