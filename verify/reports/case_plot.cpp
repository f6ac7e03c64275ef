/*
 * Renders an SVG figure of up to four log-scaled panels that share one length axis.
 * render_case_plot gathers the lengths of every drawable point across the panels to set that axis,
 * sizes the image to the rows and the longest legend, writes the title and notes, then lays the
 * panels out two to a row. draw_panel picks its own value axis, either whole decades or a ratio
 * axis around 1, then draws gridlines, power-of-two length ticks, dashed curves, marks with error
 * bars, the frame and a legend. Points whose logarithm is undefined are left out throughout.
 */
#include "case_plot.hpp"

#include "formatted.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::verify {
namespace {

using namespace case_plot_layout;

// The log10 of zero, of a negative number or of a non-finite value gives no place on a log axis,
// so such a point is neither drawn nor allowed to widen either axis.
bool drawn(const plot_point& p) {
    return std::isfinite(p.y) && p.y > 0.0 && std::isfinite(p.n) && p.n > 0.0;
}

// A bar is drawn only when both of its ends can sit on the log axis.
bool has_bar(const plot_point& p) {
    return std::isfinite(p.low) && p.low > 0.0 && std::isfinite(p.high) && p.high > 0.0;
}

// Whole decades around every value, at least one decade wide.
struct log_range {
    // Both ends are stored as log10; the default 0 to 1, meaning 1 to 10, is what an empty set of
    // values gives.
    double low = 0.0; // log10
    double high = 1.0;
};

log_range range_of(const std::vector<double>& values) {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const double v : values) {
        low = std::min(low, std::log10(v));
        high = std::max(high, std::log10(v));
    }
    // With no values, low stays at +inf and high at -inf, so the test fails and the default range
    // is used.
    if (!(low <= high)) return {};
    // Values of 3 and 250 give logs of 0.48 and 2.40, so the axis runs over decades 0 to 3, from 1
    // to 1000.
    log_range r{std::floor(low), std::ceil(high)};
    // Values all on one power of ten (a ratio of 1 in every case) sit mid-axis, not on its edge.
    if (r.high <= r.low) {
        // All values equal to 100 give 2 to 2, which becomes 1 to 3.
        r.low -= 1.0;
        r.high += 1.0;
    }
    return r;
}

// A ratio's axis around the values and 1, a little beyond the farthest on each side.
log_range ratio_range_of(const std::vector<double>& values) {
    // Starting both ends at 0 keeps the ratio 1 (log 0) on the axis whatever the values are.
    double low = 0.0;
    double high = 0.0;
    for (const double v : values) {
        low = std::min(low, std::log10(v));
        high = std::max(high, std::log10(v));
    }
    const double least_reach = std::log10(1.25);
    const double margin = (high - low) * 0.08;
    // The axis reaches at least 1.25 on each side. Ratios from 0.5 to 4 span 0.903 in log; a
    // margin of 0.072 gives an axis of about -0.373 to 0.674.
    return {std::min(low - margin, -least_reach), std::max(high + margin, least_reach)};
}

// The gridlines of a ratio's axis: 1, then powers of ten, then round ratios, the roundest
// first, each where it is no closer to another than a label's height.
std::vector<double> ratio_ticks(log_range ys, double pixels_a_decade) {
    // The list order is the order of priority: a candidate is kept only if no tick already taken
    // is within 18 pixels.
    constexpr double round_ratios[] = {2.0, 0.5, 1.5, 0.8,  5.0, 0.2, 1.25,
                                       0.9, 1.1, 20,  0.05, 50,  0.02};
    std::vector<double> candidates;
    for (double d = std::ceil(ys.low); d <= ys.high; ++d)
        candidates.push_back(std::pow(10.0, d));
    candidates.insert(candidates.end(), std::begin(round_ratios), std::end(round_ratios));
    std::vector<double> ticks = {1.0};
    for (const double r : candidates) {
        const double at = std::log10(r);
        const bool crowded = std::any_of(ticks.begin(), ticks.end(), [&](double t) {
            // The 1.0 candidate that comes from decade 0 is within 0 pixels of the first tick, so
            // it is never added twice.
            return std::abs(at - std::log10(t)) * pixels_a_decade < 18.0;
        });
        if (at >= ys.low && at <= ys.high && !crowded) ticks.push_back(r);
    }
    return ticks;
}

void draw_mark(std::string& out, double x, double y, const plot_point& p, const char* colour) {
    // A hollow mark is filled white and outlined in the series colour.
    const std::string fill = p.hollow ? "#ffffff" : colour;
    switch (p.shape) {
    case mark_shape::circle:
        append_formatted(out,
                         "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4.5\" fill=\"%s\" stroke=\"%s\" "
                         "stroke-width=\"1.5\"/>\n",
                         x, y, fill.c_str(), colour);
        break;
    case mark_shape::square:
        append_formatted(out,
                         "<rect x=\"%.1f\" y=\"%.1f\" width=\"8\" height=\"8\" fill=\"%s\" "
                         "stroke=\"%s\" stroke-width=\"1.5\"/>\n",
                         x - 4, y - 4, fill.c_str(), colour);
        break;
    case mark_shape::triangle:
        append_formatted(out,
                         "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" fill=\"%s\" stroke=\"%s\" "
                         "stroke-width=\"1.5\"/>\n",
                         x, y - 5.5, x + 5, y + 4, x - 5, y + 4, fill.c_str(), colour);
        break;
    }
    // A flagged point gets a ring of radius 9 in regression_colour around its mark.
    if (p.flagged)
        append_formatted(out,
                         "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"9\" fill=\"none\" stroke=\"%s\" "
                         "stroke-width=\"2\"/>\n",
                         x, y, regression_colour);
}

// The mark a legend shows for a series: the shape of all its marks where they share one; else
// (shapes that tell kinds of transform apart) a circle, its colour alone telling the series.
mark_shape legend_shape(const plot_curve& curve) {
    if (curve.points.empty()) return mark_shape::circle;
    const mark_shape first = curve.points.front().shape;
    const bool one_shape = std::all_of(curve.points.begin(), curve.points.end(),
                                       [first](const plot_point& p) { return p.shape == first; });
    return one_shape ? first : mark_shape::circle;
}

void draw_panel(std::string& out, const plot_panel& panel, int left, int top, log_range xs) {
    std::vector<double> values;
    for (const plot_curve& curve : panel.curves)
        for (const plot_point& p : curve.points) {
            if (!drawn(p)) continue;
            values.push_back(p.y);
            // The ends of each bar go into the range too, so bars are not drawn past the frame.
            if (has_bar(p)) values.insert(values.end(), {p.low, p.high});
        }
    const log_range ys = panel.ratio_axis ? ratio_range_of(values) : range_of(values);
    auto x_of = [&](double n) {
        // Both mappings keep 8 pixels inside the frame: xs.low maps to left + 8 and xs.high maps
        // to left + panel_width - 8.
        return left + 8 + (panel_width - 16) * (std::log10(n) - xs.low) / (xs.high - xs.low);
    };
    auto y_of = [&](double v) {
        // Higher values sit higher in the panel, because screen y grows downward.
        return top + 8 + (panel_height - 16) * (ys.high - std::log10(v)) / (ys.high - ys.low);
    };
    append_formatted(out, "<text x=\"%d\" y=\"%d\" font-size=\"15\">%s</text>\n", left, top - 10,
                     xml_escaped(panel.title).c_str());
    auto gridline = [&](double value, const std::string& label) {
        const double y = y_of(value);
        append_formatted(out, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"%s\"/>\n",
                         left, y, left + panel_width, y,
                         value == 1.0 && panel.ratio_axis ? "#888888" : "#dddddd");
        append_formatted(
            out, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\" font-size=\"11\">%s</text>\n",
            left - 5, y + 4, label.c_str());
    };
    if (panel.ratio_axis) {
        // The second argument is the pixels per decade, used to keep labels from crowding.
        for (const double r : ratio_ticks(ys, (panel_height - 16) / (ys.high - ys.low))) {
            // Far powers of ten as the decade axes write them.
            const double decade = std::round(std::log10(r));
            std::string label;
            // From the fourth decade outward, an exact power of ten is labelled as the decade axes
            // label it: 1e-4, for example, instead of %g's 0.0001.
            if (std::abs(decade) >= 4 && r == std::pow(10.0, decade))
                label = "1e" + std::to_string(static_cast<int>(decade));
            else
                append_formatted(label, "%g", r);
            gridline(r, label);
        }
    } else {
        // Up to 8 decades get one gridline each; a span of 12 decades gives a step of ceil(1.5) =
        // 2.
        const int decade_step = static_cast<int>(std::ceil((ys.high - ys.low) / 8.0));
        for (double d = ys.low; d <= ys.high; d += decade_step)
            gridline(std::pow(10.0, d), "1e" + std::to_string(static_cast<int>(d)));
    }
    // xs is in log10, so dividing by log10(2) converts it to powers of two. An axis from 0 to 3
    // gives exponents 0 through 10 with a step of 1, and 2^10 = 1024 is then skipped as lying past
    // 1000.
    const int log2_low = static_cast<int>(std::floor(xs.low / std::log10(2.0)));
    const int log2_high = static_cast<int>(std::ceil(xs.high / std::log10(2.0)));
    const int log2_step = std::max(1, (log2_high - log2_low) / 8);
    for (int k = log2_low; k <= log2_high; k += log2_step) {
        const double n = std::ldexp(1.0, k);
        if (std::log10(n) < xs.low || std::log10(n) > xs.high) continue;
        append_formatted(out,
                         "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#eeeeee\"/>\n",
                         x_of(n), top, x_of(n), top + panel_height);
        append_formatted(
            out, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" font-size=\"11\">2^%d</text>\n",
            x_of(n), top + panel_height + 14, k);
    }
    append_formatted(out,
                     "<text x=\"%d\" y=\"%d\" font-size=\"12\" transform=\"rotate(-90 %d %d)\" "
                     "text-anchor=\"middle\">%s</text>\n",
                     left - 55, top + panel_height / 2, left - 55, top + panel_height / 2,
                     xml_escaped(panel.y_label).c_str());
    // Dashed curves are drawn before any mark, so the marks sit on top of them.
    for (const plot_curve& curve : panel.curves) {
        if (!curve.dashed_line) continue;
        std::vector<plot_point> sorted;
        std::copy_if(curve.points.begin(), curve.points.end(), std::back_inserter(sorted), drawn);
        // Sorting by length makes the path run from left to right instead of in the order of the
        // input.
        std::sort(sorted.begin(), sorted.end(),
                  [](const plot_point& a, const plot_point& b) { return a.n < b.n; });
        std::string path;
        for (const plot_point& p : sorted)
            append_formatted(path, "%s%.1f %.1f", path.empty() ? "M" : "L", x_of(p.n), y_of(p.y));
        // A single point is a short level dash.
        if (sorted.size() == 1)
            append_formatted(path, "M%.1f %.1fL%.1f %.1f", x_of(sorted[0].n) - 30,
                             y_of(sorted[0].y), x_of(sorted[0].n) + 30, y_of(sorted[0].y));
        if (!path.empty())
            append_formatted(out,
                             "<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\" "
                             "stroke-dasharray=\"7 4\" shape-rendering=\"crispEdges\"/>\n",
                             path.c_str(), curve.colour);
    }
    for (const plot_curve& curve : panel.curves) {
        if (curve.dashed_line) continue;
        for (const plot_point& p : curve.points) {
            if (!drawn(p)) continue;
            if (has_bar(p))
                append_formatted(out,
                                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                                 "stroke=\"%s\" stroke-width=\"1.5\"/>\n",
                                 x_of(p.n), y_of(p.low), x_of(p.n), y_of(p.high), curve.colour);
            draw_mark(out, x_of(p.n), y_of(p.y), p, curve.colour);
        }
    }
    append_formatted(out,
                     "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" "
                     "stroke=\"#000000\"/>\n",
                     left, top, panel_width, panel_height);
    // The legend under the panel.
    int y = top + panel_height + 34;
    for (const plot_curve& curve : panel.curves) {
        // This keeps the legend lines in step with the count render_case_plot used to fit the
        // image height.
        if (curve.label.empty()) continue; // drawn beside a curve its legend names
        if (curve.dashed_line)
            append_formatted(out,
                             "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" "
                             "stroke-width=\"1.5\" stroke-dasharray=\"7 4\"/>\n",
                             left, y - 4, left + 22, y - 4, curve.colour);
        else
            draw_mark(out, left + 11, y - 4, {0.0, 1.0, legend_shape(curve)}, curve.colour);
        append_formatted(out, "<text x=\"%d\" y=\"%d\" font-size=\"12\">%s</text>\n", left + 30, y,
                         xml_escaped(curve.label).c_str());
        // Each line is 16 pixels apart, which is the same 16 per line that fitted_height sets
        // aside.
        y += 16;
    }
}

} // namespace

std::string render_case_plot(const std::string& title, const std::vector<std::string>& notes,
                             const std::vector<plot_panel>& panels) {
    // The shared length axis is taken from the drawable points of every panel passed in, so all
    // drawn panels line up.
    std::vector<double> lengths;
    for (const plot_panel& panel : panels)
        for (const plot_curve& curve : panel.curves)
            for (const plot_point& p : curve.points)
                if (drawn(p)) lengths.push_back(p.n);
    const log_range xs = range_of(lengths);
    // As tall as the rows of panels drawn and the longest legend under them.
    const std::size_t drawn_panels = std::min<std::size_t>(panels.size(), 4);
    std::size_t legend_lines = 0;
    for (std::size_t i = 0; i < drawn_panels; ++i)
        legend_lines = std::max(legend_lines,
                                static_cast<std::size_t>(std::count_if(
                                    panels[i].curves.begin(), panels[i].curves.end(),
                                    [](const plot_curve& curve) { return !curve.label.empty(); })));
    const int rows = drawn_panels > 2 ? 2 : 1;
    // With 3 legend lines, the height is the last row's top, plus panel_height, plus 34 to the
    // first legend line, plus 48 for the three lines, plus a 16-pixel margin.
    const int fitted_height =
        panel_top[rows - 1] + panel_height + 34 + 16 * static_cast<int>(legend_lines) + 16;
    std::string out = svg_start(width, fitted_height);
    out += svg_title(width, 30, title);
    int y = 54;
    for (const std::string& note : notes) {
        append_formatted(
            out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-size=\"12\">%s</text>\n",
            width / 2, y, xml_escaped(note).c_str());
        y += 16;
    }
    for (std::size_t i = 0; i < drawn_panels; ++i)
        draw_panel(out, panels[i], panel_left[i % 2], panel_top[i / 2], xs);
    out += "</svg>\n";
    return out;
}

} // namespace kelvane::verify
