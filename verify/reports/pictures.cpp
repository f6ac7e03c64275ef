/*
 * Draws a run as SVG. run_svg chooses between a picture of one case's kept outputs and four panels
 * that plot every case against its length. In the panel view, each case that ran adds a point to
 * accuracy and worst-element curves for the device, FFTW, four1 and the tolerance, and to time and
 * rate curves for each timed series; render_case_plot then draws the panels. The one-case view
 * draws per-element outputs for a 1D transform, or an error map over the last two axes for 2D and
 * 3D.
 */
#include "case_plot.hpp"
#include "error_map.hpp"
#include "report_words.hpp"
#include "reports.hpp"
#include "series_colours.hpp"
#include "svg_plot.hpp"
#include "timings.hpp"

#include <cmath>

namespace kelvane::verify {
namespace {

// The x value is the total length. The mark is a circle for complex-only types, a square for real
// input and a triangle otherwise, and double_precision sets the fill flag.
plot_point point_of(const case_result& r, double y, bool flagged = false) {
    const fft_type t = r.transform.type;
    const mark_shape shape = complex_only(t) ? mark_shape::circle
                             : real_input(t) ? mark_shape::square
                                             : mark_shape::triangle;
    return {static_cast<double>(total_length(r.transform)), y, shape, double_precision(t), flagged};
}

// Accuracy over its level and the worst element over its tolerance, each with the tolerance,
// then time per execution and GFLOP/s, against the length.
std::string many_cases_svg(const run_result& run, const std::string& title) {
    const bool emulated = run.emulated();
    const std::string device = device_label(run.origin);
    plot_panel l2{"Accuracy: relative L2 error over the level eps sqrt(log2 N)", "L2 / level", {}};
    plot_panel worst{"Worst element error over its tolerance", "worst / tolerance", {}};
    plot_panel time{"Time per execution", "seconds", {}};
    plot_panel rate{"Rate: 5 N log2 N a complex transform, half a real one", "GFLOP/s", {}};
    plot_curve l2_device{device, series_colours::device, {}};
    plot_curve l2_fftw{"FFTW, the case's precision", series_colours::fftw_one, {}};
    plot_curve l2_four1{"four1", series_colours::four1, {}};
    plot_curve l2_limit{"the verdict's tolerance", series_colours::tolerance, {}, true};
    // The worst-element curves reuse the accuracy curves' labels and colours but start with no
    // points.
    plot_curve worst_device = l2_device;
    plot_curve worst_fftw = l2_fftw;
    plot_curve worst_four1 = l2_four1;
    plot_curve worst_limit = l2_limit;
    const std::string suffix = emulated ? " (EMULATED)" : "";
    // The device's execution last, so that no other side's mark hides it.
    const std::array<std::pair<std::string_view, plot_curve>, 5> timed = {{
        {whole_leg_series, {device + ", whole leg" + suffix, series_colours::device_leg, {}}},
        {fftw_series[0], {"FFTW, 1 thread", series_colours::fftw_one, {}}},
        {fftw_series[1], {"FFTW, every core", series_colours::fftw_all, {}}},
        {four1_series, {"four1", series_colours::four1, {}}},
        {execution_series, {device + ", execution", series_colours::device, {}}},
    }};
    std::array<plot_curve, 5> time_curves;
    std::array<plot_curve, 5> rate_curves;
    // Each timed series gets a matching curve in both the time and the rate panel; index i ties
    // the two together and to the series in timed.
    for (std::size_t i = 0; i < timed.size(); ++i)
        time_curves[i] = rate_curves[i] = timed[i].second;
    for (const case_result& r : run.cases) {
        // A skipped case adds no point to any curve.
        if (r.skipped) continue;
        l2_device.points.push_back(point_of(r, r.device.rel_l2 / r.level, !r.pass));
        l2_fftw.points.push_back(point_of(r, r.fftw.rel_l2 / r.level));
        l2_limit.points.push_back(point_of(r, r.limits.rel_l2 / r.level));
        worst_device.points.push_back(point_of(r, element_figure(r, r.device), !r.pass));
        worst_fftw.points.push_back(point_of(r, element_figure(r, r.fftw)));
        // The tolerance line on the worst panel sits at 1, because the worst figures are already
        // divided by their tolerance.
        worst_limit.points.push_back(point_of(r, 1.0));
        if (r.four1) {
            l2_four1.points.push_back(point_of(r, r.four1->rel_l2 / r.level));
            worst_four1.points.push_back(point_of(r, element_figure(r, *r.four1)));
        }
        for (std::size_t i = 0; i < timed.size(); ++i) {
            const double seconds = median_of(r, timed[i].first, emulated);
            // A series with no finite median for this case is left out of both panels, for example
            // FFTW under the self yardstick.
            if (!std::isfinite(seconds)) continue;
            // Only the device's execution marks get the red ring for a failing case.
            const bool ringed = timed[i].first == execution_series && !r.pass;
            time_curves[i].points.push_back(point_of(r, seconds, ringed));
            rate_curves[i].points.push_back(point_of(r, r.flops() / seconds * 1e-9, ringed));
        }
    }
    // Inserting at position 1 places four1 after the tolerance line and before FFTW, keeping the
    // device last in each list.
    l2.curves = {l2_limit, l2_fftw, l2_device};
    worst.curves = {worst_limit, worst_fftw, worst_device};
    if (!l2_four1.points.empty()) {
        l2.curves.insert(l2.curves.begin() + 1, l2_four1);
        worst.curves.insert(worst.curves.begin() + 1, worst_four1);
    }
    // A series with no points anywhere is dropped from both panels together, keeping the time and
    // rate legends alike.
    for (std::size_t i = 0; i < time_curves.size(); ++i) {
        if (time_curves[i].points.empty()) continue;
        time.curves.push_back(std::move(time_curves[i]));
        rate.curves.push_back(std::move(rate_curves[i]));
    }
    std::vector<std::string> notes = {
        "x: the transform's length N (the product of its lengths); one mark a case, input and "
        "series; a red ring: a failing case.",
        "Circles C2C and Z2Z, squares R2C and D2Z, triangles C2R and Z2D; filled single "
        "precision, hollow double."};
    if (emulated)
        notes.push_back("The device is EMULATED on the host: its times are host code's, not a "
                        "GPU's.");
    return render_case_plot(title, notes, {l2, worst, time, rate});
}

// One case from its kept outputs: for one length, the device's and the second side's outputs
// and errors over every element (four1's where it ran, else FFTW's), members one after
// another; for 2D and 3D, a map of the device's errors over the last two axes.
std::string one_case_svg(const case_result& r, const provenance& origin, bool kernel) {
    // Requires r.outputs to be set; run_svg checks this before it calls.
    const kept_outputs& kept = *r.outputs;
    const transform_case& c = r.transform;
    long double largest = 0.0L;
    long double sum_squares = 0.0L;
    for (const exact_complex& e : kept.exact) {
        largest = std::max(largest, std::abs(e));
        sum_squares += std::norm(e);
    }
    // The rms and the largest magnitude of the exact outputs scale the tolerance and the rounding
    // line below.
    const long double rms = std::sqrt(sum_squares / static_cast<long double>(kept.exact.size()));
    // The verdict's element limit in the picture's units, |X - exact| / max |exact|.
    const double tolerance = c.input == input_source::random
                                 ? static_cast<double>(r.limits.bin_units * r.level * rms / largest)
                                 : r.limits.rel_linf;
    const std::string title =
        kernel ? "kelvane-verify: " + std::to_string(kept.exact.size()) + " bins, " +
                     input_label(c) + ", verdict " + verdict_word(r.pass)
               : "kelvane-verify: " + std::string(type_name(c.type)) + " " + shape_text(c.lengths) +
                     ", batch " + std::to_string(c.batch) + ", " + input_label(c) +
                     " input, verdict " + verdict_word(r.pass);
    if (c.lengths.size() == 1) {
        plot_input input;
        input.bins = kept.exact.size();
        // The lambdas capture kept by reference, which holds because render_svg is called before
        // this function returns.
        input.device = {device_label(origin), [&kept](std::size_t k) { return kept.device[k]; }};
        // In kernel mode with four1 outputs kept, four1 is the second side; otherwise FFTW is.
        if (kernel && !kept.four1.empty())
            input.second = {"four1 (reference)", [&kept](std::size_t k) { return kept.four1[k]; }};
        else
            input.second = {"FFTW, the case's precision",
                            [&kept](std::size_t k) { return kept.fftw[k]; }};
        input.exact = [&kept](std::size_t k) { return kept.exact[k]; };
        input.tolerance = tolerance;
        input.title = title;
        input.x_label = kernel ? "bin (the device's numbering; four1's bin N - k is drawn at k)"
                        : c.batch > 1 ? "output element, the batch's members one after another"
                                      : "output element";
        return render_svg(input);
    }
    const case_geometry g = geometry_of(c);
    error_map_input map;
    map.rows = g.out.lengths[1];
    map.columns = g.out.lengths[2];
    map.errors.assign(map.rows * map.columns, 0.0);
    const std::size_t plane = map.rows * map.columns;
    // Every element folds into one plane by k % plane. With 4 rows and 8 columns, elements 5, 37
    // and 69 share cell 5, which keeps the worst of them across the first axis and the batch.
    for (std::size_t k = 0; k < kept.exact.size(); ++k) {
        const double e = static_cast<double>(std::abs(kept.device[k] - kept.exact[k]) / largest);
        double& cell = map.errors[k % plane];
        if (worse(e, cell)) cell = e;
    }
    map.tolerance = tolerance;
    // A sound FFT's element error is about the level: of the rms output on a random input.
    map.rounding =
        c.input == input_source::random ? static_cast<double>(r.level * rms / largest) : r.level;
    map.title = title + ", " + device_label(origin);
    map.axes = "the device's error at each output element, |X - exact| / max |exact|: rows the "
               "second-to-last axis, columns the last" +
               std::string(c.lengths.size() == 3 ? ", the largest over the first axis" : "") +
               (c.batch > 1 ? " and over the batch" : "");
    return render_error_map(map);
}

} // namespace

std::string run_svg(const run_result& run) {
    const bool kernel = checks_kernel(run.mode);
    // kelvane's transform at one size is drawn from its signal's outputs.
    const std::size_t drawn = kernel && run.cases.size() <= 2 ? 1 : run.cases.size();
    if (drawn == 1 && run.cases.front().outputs)
        return one_case_svg(run.cases.front(), run.origin, kernel);
    std::string title = "kelvane-verify: ";
    // The exponent is the count of trailing zero bits, so a length of 1024 reads "2^10"; this
    // names the size exactly only for powers of two.
    if (run.mode == run_mode::sizes)
        title += "2^" + std::to_string(std::countr_zero(run.cases.front().transform.lengths[0])) +
                 " to 2^" + std::to_string(std::countr_zero(run.cases.back().transform.lengths[0]));
    else
        title += (run.mode == run_mode::suite ? "suite " + run.suite
                                              : std::string(mode_name(run.mode))) +
                 ", " + std::to_string(run.cases.size()) + " cases";
    return many_cases_svg(run, title + ", verdict " + verdict_word(run.pass()));
}

} // namespace kelvane::verify
