// kelvane-verify --compare: cases matched across two reports, regressions found and named,
// and anything that is not a report refused.
#include "child_process.hpp"
#include "files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using kelvane::test_support::read_file;
using kelvane::test_support::run_program;
using kelvane::test_support::scratch_folder;
using kelvane::test_support::write_text;

const std::string verify_program = KELVANE_VERIFY_PROGRAM;

// Writes a report of the cases `arguments` give, under `environment`.
void report(const std::string& path, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment = {}) {
    std::vector<std::string> command = {verify_program, "--rounds", "10", "--json", path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = run_program(command, environment);
    ASSERT_LE(result.exit_status, 1) << result.err;
}

// Edits the report at `path`.
template <class Edit>
void edit_report(const std::string& path, Edit edit) {
    nlohmann::json json = nlohmann::json::parse(read_file(path));
    edit(json);
    write_text(path, json.dump());
}

TEST(VerifyCompare, FindsEachKindOfRegressionAndRefusesOtherFiles) {
    const scratch_folder f;
    const std::vector<std::string> cases = {"--shape", "64,1000"};
    report(f / "old.json", cases);
    const nlohmann::json old = nlohmann::json::parse(read_file(f / "old.json"));
    // Every other report differs from the old one in what its row names alone: the times of
    // two runs differ from run to run.
    report(f / "perturbed.json", cases, {"KELVANE_EMU_PERTURB=700:0.5"});
    edit_report(f / "perturbed.json", [&old](nlohmann::json& json) {
        for (std::size_t i = 0; i < json["cases"].size(); ++i)
            json["cases"][i]["timings"] = old["cases"][i]["timings"];
    });
    // One case's execution made 1.5 times slower, every sample of it. Its samples are set to
    // a spread of 1 % first: a run's own samples may scatter widely on a busy machine, and the
    // change must be the edit's, not theirs.
    auto execution_samples = [](double scale) {
        return [scale](nlohmann::json& json) {
            auto& samples =
                json["cases"][1]["timings"]["phases"]["execution_back_to_back"]["samples"];
            samples = nlohmann::json::array();
            for (int k = 0; k < 10; ++k)
                samples.push_back(1e-4 * (1.0 + 0.001 * k) * scale);
        };
    };
    write_text(f / "steady.json", old.dump());
    edit_report(f / "steady.json", execution_samples(1.0));
    write_text(f / "slower.json", old.dump());
    edit_report(f / "slower.json", execution_samples(1.5));
    write_text(f / "other.json", old.dump());
    edit_report(f / "other.json", [](nlohmann::json& json) { json["cases"][0]["shape"] = {4096}; });
    write_text(f / "earlier.json", old.dump());
    edit_report(f / "earlier.json", [](nlohmann::json& json) { json.erase("schema"); });
    write_text(f / "other-clock.json", old.dump());
    edit_report(f / "other-clock.json", [](nlohmann::json& json) {
        for (auto& c : json["cases"]) {
            auto& figures = c["timings"]["phases"]["execution_back_to_back"];
            figures["clock"] = "device events";
            for (auto& sample : figures["samples"])
                sample = sample.get<double>() * 3;
        }
    });
    write_text(f / "not-a-report.json", "{\"verdict\": \"pass\"}");
    write_text(f / "not-json.txt", "verdict: PASS\n");
    struct row {
        std::string name;
        std::string before;
        std::string after;
        int status;
        std::vector<std::string> lines; // each in the output
    };
    const std::vector<row> rows = {
        {"identical runs", "old.json", "old.json", 0, {"no regression: 0 of 2 matched cases"}},
        {"a wrong element",
         "old.json",
         "perturbed.json",
         1,
         {"c2c 1000, batch 1, out of place, forward, single", "REGRESSION: passed, now fails",
          "REGRESSION: 1 of 2 matched cases regressed"}},
        {"one case 1.5 times slower",
         "steady.json",
         "slower.json",
         1,
         {"c2c 1000, batch 1, out of place, forward, single, random input\n    PASS->PASS",
          "REGRESSION: execution 50 % slower: NEW/OLD 1.500 [1.",
          "REGRESSION: 1 of 2 matched cases regressed"}},
        {"partly other cases",
         "old.json",
         "other.json",
         0,
         {"only in OLD: c2c 64, batch 1", "only in NEW: c2c 4096, batch 1",
          "no regression: 0 of 1 matched cases"}},
        {"timed on another clock",
         "old.json",
         "other-clock.json",
         0,
         {"execution not compared: timed on host (emulated device) in OLD, on device events in NEW",
          "no regression: 0 of 2 matched cases"}},
        {"a JSON file of another kind", "old.json", "not-a-report.json", 2, {}},
        {"a report of an earlier schema", "earlier.json", "old.json", 2, {}},
        {"no JSON at all", "not-json.txt", "old.json", 2, {}},
        {"a missing file", "old.json", "missing.json", 2, {}},
    };
    for (const row& r : rows) {
        const auto result = run_program({verify_program, "--compare", f / r.before, f / r.after});
        EXPECT_EQ(result.exit_status, r.status) << r.name << "\n" << result.out << result.err;
        for (const std::string& line : r.lines)
            EXPECT_NE(result.out.find(line), std::string::npos) << r.name << ": " << line;
        if (r.status == 2) {
            EXPECT_EQ(result.out, "") << r.name;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << r.name << result.err;
        }
    }
    EXPECT_NE(run_program({verify_program, "--compare", f / "earlier.json", f / "old.json"})
                  .err.find("is a report of another kelvane-verify (schema 1"),
              std::string::npos);
    // A ring goes on the figure that regressed: the slower case's execution, not its whole leg
    // nor its L2 error.
    const auto pictured =
        run_program({verify_program, "--compare", f / "steady.json", f / "slower.json", "--svg",
                     f / "c.svg", "--json", f / "c.json"});
    EXPECT_EQ(pictured.exit_status, 1);
    const nlohmann::json compared = nlohmann::json::parse(read_file(f / "c.json"));
    EXPECT_EQ(compared["verdict"], "regression");
    const auto& execution = compared["cases"][1]["times"]["execution"];
    EXPECT_EQ(execution["change"], "slower");
    EXPECT_NEAR(execution["ratio"].get<double>(), 1.5, 1e-9);
    EXPECT_LE(execution["interval"][0].get<double>(), 1.5);
    EXPECT_GE(execution["interval"][1].get<double>(), 1.5);
    EXPECT_EQ(compared["cases"][0]["times"]["execution"]["change"], "no significant change");
    // A threshold above the change: significant, but not a regression.
    EXPECT_EQ(run_program({verify_program, "--compare", f / "steady.json", f / "slower.json",
                           "--threshold", "60"})
                  .exit_status,
              0);
    const std::string svg = read_file(f / "c.svg");
    std::size_t rings = 0;
    for (std::size_t at = svg.find("r=\"9\""); at != std::string::npos;
         at = svg.find("r=\"9\"", at + 1))
        ++rings;
    EXPECT_EQ(rings, 1U);
    // A comparison writes its report, picture and page; a run's options are refused.
    const auto refused =
        run_program({verify_program, "--compare", f / "old.json", f / "old.json", "--rounds", "2"});
    EXPECT_EQ(refused.exit_status, 2);
}

TEST(VerifyCompare, ASweepAndACaseRunOfOneTransformCompareLikeWithLike) {
    // kelvane's transform at 4096 from a sweep, and the same transform of the same signal as a
    // case: one case matched, its execution the same measure in both, the random input's case
    // the sweep's alone.
    const scratch_folder f;
    report(f / "sweep.json", {"--sizes", "12:12"});
    report(f / "case.json", {"--type", "c2c", "--shape", "4096", "--input", "signal"});
    // The times of two runs differ from run to run: the case run takes the sweep's.
    const nlohmann::json sweep = nlohmann::json::parse(read_file(f / "sweep.json"));
    edit_report(f / "case.json", [&sweep](nlohmann::json& json) {
        json["cases"][0]["timings"] = sweep["cases"][0]["timings"];
    });
    const auto result =
        run_program({verify_program, "--compare", f / "sweep.json", f / "case.json"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("c2c 4096, batch 1, out of place, forward, single, signal input"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("only in OLD: c2c 4096, batch 1, out of place, forward, single, "
                              "random input"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("no regression: 0 of 1 matched cases"), std::string::npos)
        << result.out;
}

} // namespace
