// FFTW's wisdom as kelvane-verify's users meet it: where it is kept, a second run that measures
// nothing anew, a file that is not wisdom left alone, and wisdom that cannot be kept noted
// without failing the run.
#include "child_process.hpp"
#include "files.hpp"

#include <filesystem>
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

// A small case, its report in `folder`, with `extra` arguments and `environment`.
kelvane::test_support::child_result run_case(const scratch_folder& folder,
                                             const std::vector<std::string>& extra,
                                             const std::vector<std::string>& environment = {}) {
    std::vector<std::string> command = {verify_program, "--type", "c2c",    "--shape",        "600",
                                        "--rounds",     "1",      "--json", folder / "r.json"};
    command.insert(command.end(), extra.begin(), extra.end());
    return run_program(command, environment);
}

TEST(VerifyWisdom, ItIsKeptInTheUsersCacheUnlessToldOtherwise) {
    struct row {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment; // folders relative to the scratch folder
        const char* kept_at;                  // relative to it, or none
    };
    const std::vector<row> rows = {
        {"XDG_CACHE_HOME", {}, {"XDG_CACHE_HOME=@/xdg", "HOME=@/home"}, "xdg/kelvane/fftw-wisdom"},
        {"HOME", {}, {"XDG_CACHE_HOME=", "HOME=@/home"}, "home/.cache/kelvane/fftw-wisdom"},
        {"a relative XDG_CACHE_HOME",
         {},
         {"XDG_CACHE_HOME=xdg", "HOME=@/home"},
         "home/.cache/kelvane/fftw-wisdom"},
        {"a file named", {"--fftw-wisdom", "@/mine"}, {"XDG_CACHE_HOME=@/xdg"}, "mine"},
        {"none", {"--fftw-wisdom", "none"}, {"XDG_CACHE_HOME=@/xdg"}, nullptr},
        {"estimate", {"--fftw-plan", "estimate"}, {"XDG_CACHE_HOME=@/xdg"}, nullptr},
        {"neither variable", {}, {"XDG_CACHE_HOME=", "HOME="}, nullptr},
    };
    for (const row& r : rows) {
        const scratch_folder folder;
        auto placed = [&folder](std::string text) {
            if (const std::size_t at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, folder.path());
            return text;
        };
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        for (const std::string& a : r.arguments)
            arguments.push_back(placed(a));
        for (const std::string& e : r.environment)
            environment.push_back(placed(e));
        const auto run = run_case(folder, arguments, environment);
        ASSERT_EQ(run.exit_status, 0) << r.what << run.err;
        const nlohmann::json report = nlohmann::json::parse(read_file(folder / "r.json"));
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            if (entry.is_regular_file() && entry.path().filename() != "r.json")
                written.push_back(entry.path().string());
        if (r.kept_at == nullptr) {
            EXPECT_TRUE(report["fftw_wisdom"].is_null()) << r.what;
            EXPECT_EQ(written, std::vector<std::string>{}) << r.what;
        } else {
            EXPECT_EQ(report["fftw_wisdom"], folder / r.kept_at) << r.what;
            EXPECT_EQ(written, std::vector<std::string>{folder / r.kept_at}) << r.what;
            EXPECT_NE(read_file(folder / r.kept_at).find("fftwf_wisdom"), std::string::npos);
        }
    }
}

TEST(VerifyWisdom, ASecondRunMeasuresNothingAnew) {
    const scratch_folder folder;
    const std::string wisdom = folder / "fftw-wisdom";
    ASSERT_EQ(run_case(folder, {"--fftw-wisdom", wisdom}).exit_status, 0);
    const std::string learnt = read_file(wisdom);
    ASSERT_NE(learnt, "");
    const auto again = run_case(folder, {"--fftw-wisdom", wisdom});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(read_file(wisdom), learnt);
    EXPECT_NE(again.out.find("FFTW planned with measure, its wisdom kept in " + wisdom),
              std::string::npos)
        << again.out;
}

TEST(VerifyWisdom, AFileThatIsNotWisdomIsLeftAsItIsAndNothingRuns) {
    for (const char* content :
         {"{\"schema\": 3}\n", "(fftw-3.3.10 fftwf_wisdom #x1\n  (truncated", "(gnu)"}) {
        const scratch_folder folder;
        write_text(folder / "mine", content);
        write_text(folder / "cases.jsonl", "kept\n");
        const auto run =
            run_case(folder, {"--fftw-wisdom", folder / "mine", "--jsonl", folder / "cases.jsonl"});
        EXPECT_EQ(run.exit_status, 2) << content;
        EXPECT_EQ(run.err, "kelvane-verify: FFTW's wisdom " + folder / "mine" +
                               ": not FFTW wisdom; it is left as it is (--fftw-wisdom FILE "
                               "names another file, --fftw-wisdom none plans without one)\n");
        EXPECT_EQ(read_file(folder / "mine"), content);
        EXPECT_FALSE(std::filesystem::exists(folder / "r.json"));
        EXPECT_EQ(read_file(folder / "cases.jsonl"), "kept\n") << "refused before it is opened";
    }
    const scratch_folder folder;
    const auto directory = run_case(folder, {"--fftw-wisdom", folder.path()});
    EXPECT_EQ(directory.exit_status, 2);
    EXPECT_NE(directory.err.find("not a regular file"), std::string::npos) << directory.err;
}

TEST(VerifyWisdom, WisdomThatCannotBeKeptIsANoteAndTheRunGoesOn) {
    const scratch_folder folder;
    write_text(folder / "file", "not a folder");
    // Two sizes, two cases: the note comes once.
    const auto run = run_program({verify_program, "--sizes", "9:10", "--rounds", "1",
                                  "--fftw-wisdom", folder / "file/fftw-wisdom"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::string note = "kelvane-verify: note: FFTW's wisdom was not kept, so the next run "
                             "plans anew: ";
    ASSERT_TRUE(run.err.starts_with(note)) << run.err;
    EXPECT_EQ(run.err.find(note, 1), std::string::npos) << run.err;
    EXPECT_EQ(read_file(folder / "file"), "not a folder");
}

} // namespace
