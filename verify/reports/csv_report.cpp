/*
 * Turns a finished run into CSV text: one header row, then one row for each timed series of each
 * case that holds samples, in case order. Each row repeats the case's description, a summary of
 * that series' seconds (median, extremes and the median's interval), its clock, the device's
 * relative L2 error, the verdict, provenance and the buffer checks, so every row stands alone in a
 * spreadsheet. The header and the format string must gain or lose a column together.
 */
#include "formatted.hpp"
#include "report_words.hpp"
#include "reports.hpp"
#include "timings.hpp"

#include <cmath>

namespace kelvane::verify {

std::string csv_text(const run_result& run) {
    const bool emulated = run.emulated();
    std::string out =
        "case,type,shape,batch,in_place,direction,precision,input,seed,phase,"
        "samples,executions,threads,median_s,min_s,max_s,median_low_s,median_high_s,clock,emulated,"
        "gpu_rel_l2,"
        "verdict,device,kelvane," +
        std::string(provenance_columns) +
        ",executions_compared,executions_bitwise,unwritten_elements,guard_writes,gap_writes,"
        "work_area_bytes,yardstick,stream_execution,concurrent_plans,timing_flags\n";
    const provenance& p = run.origin;
    const std::string device = csv_field(device_text(p));
    const std::string build = csv_field(p.kelvane_version + " " + p.commit);
    // The command line, which names every case of a long run, only in the first row: the file
    // grows with the cases, not with their square.
    const std::string origin = csv_field(p.cpu) + "," + csv_field(p.host) + "," + p.started_utc;
    // Cleared after the first row actually written, not after the first case, so a leading case
    // with no timed series does not swallow the command line.
    bool first_row = true;
    for (std::size_t i = 0; i < run.cases.size(); ++i) {
        const case_result& r = run.cases[i];
        const transform_case& c = r.transform;
        // Only random input has a seed; other inputs leave the column empty rather than printing
        // an unused number.
        const std::string seed =
            c.input == input_source::random ? std::to_string(c.seed) : std::string();
        const std::string work_area =
            r.work_area_bytes ? std::to_string(*r.work_area_bytes) : std::string();
        // All of a case's timing flags go into one quoted field, joined by "; ", so the commas
        // between them do not shift later columns.
        std::string flags;
        for (const std::string& flag : timing_flags(r, emulated)) {
            if (!flags.empty()) flags += "; ";
            flags += flag;
        }
        // Empty where the case was judged by the device itself.
        std::string rel_l2;
        if (std::isfinite(r.device.rel_l2)) append_formatted(rel_l2, "%.6e", r.device.rel_l2);
        for (const timed_series& row : timed_series_of(r, emulated)) {
            // A series with no samples was not timed and writes no row; a case with no timed
            // series writes none at all.
            if (row.seconds.empty()) continue;
            const statistics s = summarise(row.seconds);
            const interval median = median_interval(row.seconds);
            const std::string command_line = first_row ? csv_field(p.command_line) : std::string();
            first_row = false;
            // The 1-based case number comes first. The origin argument already holds three
            // comma-separated columns, so the format has fewer specifiers than the header has
            // columns; a new column needs the header, the specifier and the argument changed
            // together.
            append_formatted(
                out,
                "%zu,%s,%s,%zu,%s,%s,%s,%s,%s,%s,%zu,%zu,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%s,%s,%s,"
                "%s,%s,%s,%s,%s,%d,%s,%zu,%zu,%zu,%s,%s,%s,%zu,%s\n",
                i + 1, std::string(type_name(c.type)).c_str(), shape_text(c.lengths).c_str(),
                c.batch, c.in_place ? "true" : "false", direction_word(c), precision_word(c),
                csv_field(input_label(c)).c_str(), seed.c_str(), row.name.c_str(),
                row.seconds.size(), row.executions, row.threads, s.median, s.minimum, s.maximum,
                median.low, median.high, csv_field(row.clock).c_str(), emulated ? "true" : "false",
                rel_l2.c_str(), case_verdict_key(r), device.c_str(), build.c_str(), origin.c_str(),
                command_line.c_str(), r.executions_compared,
                r.executions_bitwise ? "true" : "false", r.buffers.unwritten_elements,
                r.buffers.guard_writes, r.buffers.gap_writes, work_area.c_str(),
                r.yardstick.c_str(), r.stream_execution ? "true" : "false", r.concurrent_plans,
                csv_field(flags).c_str());
        }
    }
    return out;
}

} // namespace kelvane::verify
