/*
 * Draws an SVG heat map of per-element errors over a transform's last two axes. Elements fold into
 * at most most_cells cells along each axis, each cell keeping its worst error by worse(). Cells,
 * swatches and the ring are then drawn on square cells. Both the cells and the colour bar get
 * their fill from colour_of, so the legend always matches the map. The worst single element is
 * also named in text and ringed, because a large cell can hide it.
 */
#include "error_map.hpp"

#include "accuracy.hpp"
#include "formatted.hpp"

#include <algorithm>
#include <cmath>

namespace kelvane::verify {
namespace {

using namespace error_map_layout;

// Decades of greys below a sound FFT's rounding, from white to the grey at the rounding.
constexpr double grey_decades = 4.0;

// A sound FFT's rounding and below it in greys, so that a passing case looks calm; above it the
// colour runs from yellow to red at the tolerance (in the logarithm); at or above the tolerance
// dark red.
std::string colour_of(double error, double tolerance, double rounding) {
    // Checked first: a NaN would fail every comparison below and would fall into the grey branch.
    if (!std::isfinite(error)) return not_finite_colour;
    if (error >= tolerance) return above_colour;
    std::string colour;
    // Where the tolerance does not lie above the rounding, the logarithmic scale below would
    // divide by zero or flip, so everything under the tolerance is drawn grey.
    if (error <= rounding || !(tolerance > rounding)) {
        // Grey runs over grey_decades decades below the rounding. At rounding/100, decades is -2,
        // t is 0.5 and grey is lround(232.5) = 233, giving #e9e9e9. An error of exactly 0 gives
        // white, and the rounding itself gives #d2d2d2.
        const double decades = error > 0.0 ? std::log10(error / rounding) : -grey_decades;
        const double t = std::clamp(1.0 + decades / grey_decades, 0.0, 1.0); // 0 white
        const int grey = static_cast<int>(std::lround(255.0 - 45.0 * t));
        append_formatted(colour, "#%02x%02x%02x", grey, grey, grey);
        return colour;
    }
    // t runs from 0 at the rounding to 1 at the tolerance on a log scale. At sqrt(tolerance *
    // rounding), t is 0.5, which gives #eb7b0f. Just under the tolerance the colour nears #dc1e1e.
    const double t = std::log(error / rounding) / std::log(tolerance / rounding); // 0 yellow
    append_formatted(colour, "#%02x%02x%02x", static_cast<int>(std::lround(250.0 - 30.0 * t)),
                     static_cast<int>(std::lround(215.0 * (1.0 - t) + 30.0 * t)),
                     static_cast<int>(std::lround(30.0 * t)));
    return colour;
}

// Round steps of element indices, at most `most` of them over `count` elements.
std::size_t tick_step(std::size_t count, std::size_t most) {
    // The step grows while the count of ticks, rounded up, still exceeds `most`. For 1000 elements
    // and most 8 the step goes 1, 2, 5, 10, 20, 50, 100, 200, then stays at 200 because 5 ticks
    // fit.
    constexpr std::size_t round_steps[] = {2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
    std::size_t step = 1;
    for (const std::size_t next : round_steps)
        if ((count + step - 1) / step > most) step = next;
    return step;
}

} // namespace

std::string render_error_map(const error_map_input& input) {
    // Past most_cells elements on an axis, several elements share one cell; below it, each element
    // has its own cell.
    const std::size_t cell_rows = std::min<std::size_t>(input.rows, most_cells);
    const std::size_t cell_columns = std::min<std::size_t>(input.columns, most_cells);
    // The element's row and column are each scaled into cell coordinates, multiplying before
    // dividing so integer division stays exact. With 256 rows and 128 cell rows, element rows 0
    // and 1 share cell row 0.
    auto cell_of = [&](std::size_t element) {
        return (element / input.columns * cell_rows / input.rows) * cell_columns +
               element % input.columns * cell_columns / input.columns;
    };
    // Each cell holds the largest error of its elements; NaN stays the worst. The worst element
    // is ringed in its cell and named under the map, which a cell of many elements hides.
    std::vector<double> cells(cell_rows * cell_columns, 0.0);
    std::size_t worst_element = 0;
    for (std::size_t i = 0; i < input.errors.size(); ++i) {
        const double e = input.errors[i];
        double& cell = cells[cell_of(i)];
        if (worse(e, cell)) cell = e;
        if (worse(e, input.errors[worst_element])) worst_element = i;
    }
    // The longer cell axis spans map_size pixels and cells stay square. For example, 64 by 128
    // cells give side 5 and a map 640 wide and 320 tall.
    const double side =
        static_cast<double>(map_size) / static_cast<double>(std::max(cell_rows, cell_columns));
    const double map_width = side * static_cast<double>(cell_columns);
    const double map_height = side * static_cast<double>(cell_rows);
    // As tall as the map and the lines under it, or the colour bar, whichever is longer.
    const int fitted_height = std::max(map_top + static_cast<int>(map_height) + 80, map_top + 460);
    std::string out = svg_start(width, fitted_height);
    out += svg_title(width, 32, input.title);
    append_formatted(out,
                     "<text x=\"%d\" y=\"58\" text-anchor=\"middle\" font-size=\"12\">%s</text>\n",
                     width / 2, xml_escaped(input.axes).c_str());
    // Each rectangle is half a pixel larger than its step, so neighbouring cells overlap and no
    // white seams show between them.
    for (std::size_t i = 0; i < cells.size(); ++i)
        append_formatted(out,
                         "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\" "
                         "shape-rendering=\"crispEdges\"/>\n",
                         map_left + static_cast<double>(i % cell_columns) * side,
                         map_top + static_cast<double>(i / cell_columns) * side, side + 0.5,
                         side + 0.5, colour_of(cells[i], input.tolerance, input.rounding).c_str());
    // Ticks at round element indices along both axes.
    const std::size_t column_step = tick_step(input.columns, 8);
    // Ticks mark element indices, not cells: x is the centre of element column c across the map's
    // width.
    for (std::size_t c = 0; c < input.columns; c += column_step) {
        const double x = map_left + (static_cast<double>(c) + 0.5) * map_width /
                                        static_cast<double>(input.columns);
        append_formatted(out,
                         "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                         "stroke=\"#000000\"/>\n<text x=\"%.1f\" y=\"%.1f\" "
                         "text-anchor=\"middle\" font-size=\"11\">%zu</text>\n",
                         x, map_top + map_height, x, map_top + map_height + 5, x,
                         map_top + map_height + 18, c);
    }
    const std::size_t row_step = tick_step(input.rows, 8);
    for (std::size_t r = 0; r < input.rows; r += row_step) {
        const double y =
            map_top + (static_cast<double>(r) + 0.5) * map_height / static_cast<double>(input.rows);
        append_formatted(
            out,
            "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#000000\"/>\n"
            "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\" font-size=\"11\">%zu</text>\n",
            map_left - 5, y, map_left, y, map_left - 8, y + 4, r);
    }
    append_formatted(out,
                     "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"12\">column "
                     "(the last axis)</text>\n<text x=\"%d\" y=\"%.1f\" font-size=\"12\" "
                     "text-anchor=\"middle\" transform=\"rotate(-90 %d %.1f)\">row (the "
                     "second-to-last axis)</text>\n",
                     map_left + map_width / 2, map_top + map_height + 36, map_left - 50,
                     map_top + map_height / 2, map_left - 50, map_top + map_height / 2);
    // With no errors, worst_element stays 0 and does not index an empty vector; the line then
    // reports an error of 0.
    const double worst_error = input.errors.empty() ? 0.0 : input.errors[worst_element];
    append_formatted(out,
                     "<text x=\"%d\" y=\"%.1f\" font-size=\"13\">worst element: row %zu, column "
                     "%zu, error %.3g, %.3g of the tolerance, %.3g of a sound FFT's "
                     "rounding</text>\n",
                     map_left, map_top + map_height + 60, worst_element / input.columns,
                     worst_element % input.columns, worst_error, worst_error / input.tolerance,
                     worst_error / input.rounding);
    // The worst element's cell ringed, so that one wrong element shows however small its cell.
    const std::size_t worst = cell_of(worst_element);
    append_formatted(out,
                     "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke=\"%s\" "
                     "stroke-width=\"2.5\"/>\n",
                     map_left + (static_cast<double>(worst % cell_columns) + 0.5) * side,
                     map_top + (static_cast<double>(worst / cell_columns) + 0.5) * side,
                     std::max(8.0, side), series_colours::device);
    append_formatted(out,
                     "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                     "stroke=\"#000000\"/>\n",
                     map_left, map_top, map_width, map_height);
    // The colour bar, from the failing colour down to exact.
    const int bar_left = map_left + map_size + 60;
    // The geometric mean sits halfway on colour_of's log scale (t = 0.5).
    const double between = std::sqrt(input.tolerance * input.rounding);
    // Each swatch is coloured by colour_of itself. Multiplying by 0.999 and 1.001 lands just
    // inside the colour bands on either side of each threshold. An error of 0 clamps to white, the
    // same as 1e-4 of the rounding.
    const std::pair<double, const char*> swatches[] = {
        {input.tolerance, "\u2265 the tolerance: fails"},
        {input.tolerance * 0.999, "just under the tolerance"},
        {between, "between"},
        {input.rounding * 1.001, "just over a sound FFT's rounding"},
        {input.rounding, "a sound FFT's rounding"},
        {input.rounding * 1e-2, "1e-2 of it"},
        {0.0, "1e-4 of it, or exact"},
    };
    // Seven 50-pixel swatches fill map_top to map_top + 350; the NaN swatch follows at map_top +
    // 370.
    int y = map_top;
    for (const auto& [error, label] : swatches) {
        append_formatted(
            out,
            "<rect x=\"%d\" y=\"%d\" width=\"30\" height=\"50\" fill=\"%s\" "
            "stroke=\"#999999\"/>\n<text x=\"%d\" y=\"%d\" font-size=\"12\">%s</text>\n",
            bar_left, y, colour_of(error, input.tolerance, input.rounding).c_str(), bar_left + 38,
            y + 30, label);
        y += 50;
    }
    append_formatted(out,
                     "<rect x=\"%d\" y=\"%d\" width=\"30\" height=\"30\" fill=\"%s\"/>\n"
                     "<text x=\"%d\" y=\"%d\" font-size=\"12\">NaN or infinite</text>\n",
                     bar_left, map_top + 370, not_finite_colour, bar_left + 38, map_top + 390);
    append_formatted(out,
                     "<text x=\"%d\" y=\"%d\" font-size=\"12\">ringed: the worst cell</text>\n",
                     bar_left, map_top + 430);
    out += "</svg>\n";
    return out;
}

} // namespace kelvane::verify
