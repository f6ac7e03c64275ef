// kelvane-verify run once with no warm-up, one round and FFTW untuned, its JSON report parsed:
// what tests of its verdicts read.
#pragma once

#include "child_process.hpp"
#include "files.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvane::test_support {

struct quick_report {
    int status;
    nlohmann::json json; // discarded where no report was written
    std::string out;
    std::string err;
};

// `program` with `arguments` after --rounds 1 --warmups 0 --fftw-plan estimate --json, in
// `environment`: what the tests read is the verdicts, not FFTW's speed.
inline quick_report run_for_report(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment = {}) {
    const scratch_folder folder;
    std::vector<std::string> command = {program,     "--rounds", "1",
                                        "--warmups", "0",        "--fftw-plan",
                                        "estimate",  "--json",   folder / "report.json"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = run_program(command, environment);
    return {result.exit_status,
            nlohmann::json::parse(read_file(folder / "report.json"), nullptr, false), result.out,
            result.err};
}

} // namespace kelvane::test_support
