// kelvane-verify under hostile input: every attack ends soundly, with one line and the status
// that belongs to it, nothing lost, nothing replaced that was not the run's, nothing injected.
#include "child_process.hpp"
#include "files.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using kelvane::test_support::child_result;
using kelvane::test_support::read_file;
using kelvane::test_support::run_program;
using kelvane::test_support::scratch_folder;
using kelvane::test_support::write_text;

const std::string verify_program = KELVANE_VERIFY_PROGRAM;
const std::vector<std::string> quick = {"--warmups", "0", "--rounds", "1"};

// Runs `script` in /bin/sh in `folder`, the program as $0.
child_result in_shell(const scratch_folder& folder, const std::string& script) {
    // The words after the -c script become $0 and $1. The script can therefore cd into the folder
    // and call the program as "$0" without either path being spliced into the script text.
    return run_program({"/bin/sh", "-c", "cd \"$1\" && " + script, verify_program, folder.path()});
}

// Whether `text` is UTF-8 with no control character but tab, line feed and carriage return:
// what a well-formed XML document may hold.
bool xml_text(const std::string& text) {
    // Walks the text one UTF-8 sequence at a time; `i` always sits on a lead byte.
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Refuses the C0 control bytes except tab, line feed and carriage return; 0x7f is refused
        // on the next line.
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
        if (byte == 0x7f) return false;
        // The lead byte gives the sequence length: below 0x80 one byte, 0xe0 to 0xef three, 0xf0
        // and up four, and the rest two. For example, 0xe2 starts a three-byte sequence.
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        // 0x80 to 0xbf can only continue a sequence, and 0xc0 and 0xc1 could only begin overlong
        // forms, so none of them may start one.
        if (byte >= 0x80 && byte < 0xc2) return false;
        // Each following byte must lie inside the text and have its top two bits 10. A sequence
        // cut off at the end of the text fails.
        for (std::size_t k = 1; k < length; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

TEST(VerifyHostile, NumbersAreDecimalAndEchoedAsTyped) {
    struct row {
        std::vector<std::string> arguments;
        std::string echoed;
    };
    // None of these is a plain decimal: hexadecimal, a trailing letter, either sign, 2^64 (one
    // past the largest 64-bit unsigned value) and exponent form. Each must be refused and quoted
    // back exactly as given.
    const std::vector<row> rows = {
        {{"--shape", "8", "--batch", "0x10"}, "\"0x10\""},
        {{"--shape", "8", "--batch", "010x"}, "\"010x\""},
        {{"--shape", "8", "--batch", "-1"}, "\"-1\""},
        {{"--shape", "8", "--batch", "+2"}, "\"+2\""},
        {{"--seed", "18446744073709551616"}, "\"18446744073709551616\""},
        {{"--seed", "-1"}, "\"-1\""},
        {{"--rounds", "0x3"}, "\"0x3\""},
        {{"--shape", "8", "--stride", "1e3"}, "\"1e3\""},
    };
    for (const row& r : rows) {
        std::vector<std::string> command = {verify_program};
        command.insert(command.end(), r.arguments.begin(), r.arguments.end());
        const auto result = run_program(command);
        EXPECT_EQ(result.exit_status, 2) << r.echoed << result.err;
        EXPECT_NE(result.err.find(r.echoed), std::string::npos) << result.err;
        // The first newline is the last character, so the message is a single line.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // Leading zeros are still decimal: 010 is ten.
    const scratch_folder f;
    // A leading zero must not switch to octal: "010" has to become a batch of 10, not 8.
    const auto ten = run_program({verify_program, "--shape", "8", "--batch", "010", "--json",
                                  f / "r.json", "--warmups", "0", "--rounds", "1"});
    ASSERT_EQ(ten.exit_status, 0) << ten.err;
    EXPECT_EQ(nlohmann::json::parse(read_file(f / "r.json"))["cases"][0]["batch"], 10);
}

TEST(VerifyHostile, EveryMessageIsOneLineAndEveryRefusalSaysWhy) {
    struct row {
        std::vector<std::string> arguments;
        std::string part; // of the one line
    };
    // An embedded newline and escape sequence must come back written as \n and \x1b, keeping the
    // message on one line and free of terminal codes. Flags given twice are refused with a count.
    const std::vector<row> rows = {
        {{"--type", "c2c\nX"}, "c2c\\nX"},
        {{"--type", "c2c\x1b[2J"}, "c2c\\x1b[2J"},
        {{"--shape", "8", "--input", ""}, "--input needs"},
        {{"--shape", "8", "--inverse", "--inverse"}, "--inverse is given 2 times"},
        {{"--shape", "8", "--in-place", "--in-place"}, "--in-place is given 2 times"},
    };
    for (const row& r : rows) {
        std::vector<std::string> command = {verify_program};
        command.insert(command.end(), r.arguments.begin(), r.arguments.end());
        const auto result = run_program(command);
        EXPECT_EQ(result.exit_status, 2) << r.part << result.err;
        EXPECT_NE(result.err.find(r.part), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
}

TEST(VerifyHostile, TheRerunLineIsQuotedAsAShellReadsIt) {
    const scratch_folder f;
    // The file name holds a space, a semicolon and a single quote. If the rerun line let the
    // semicolon through unquoted, the shell would run touch and create PWNED.
    const std::string name = "a b;touch PWNED;'.bin";
    // 64 zero bytes: for shape 8 this is 8 bytes per complex value, the same ratio as the 8 * 16
    // bytes used for shape 16 below.
    write_text(f / name, std::string(64, '\0'));
    const auto result = run_program({verify_program, "--shape", "8", "--input", f / name, "--json",
                                     f / "r.json", "--warmups", "0", "--rounds", "1"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string rerun =
        nlohmann::json::parse(read_file(f / "r.json"))["cases"][0]["rerun"].get<std::string>();
    // The "kelvane-verify " prefix is dropped because the shell calls the built program through
    // "$0". What remains must also appear in the text output.
    EXPECT_NE(result.out.find(rerun.substr(std::string("kelvane-verify ").size())),
              std::string::npos)
        << "the text gives the same line";
    // Pasted into a shell, it checks the same file and runs nothing else.
    const auto pasted =
        in_shell(f, "\"$0\" " + rerun.substr(std::string("kelvane-verify ").size()) +
                        " --rounds 1 > /dev/null");
    EXPECT_EQ(pasted.exit_status, 0) << rerun << pasted.err;
    EXPECT_FALSE(std::filesystem::exists(f / "PWNED"));
}

TEST(VerifyHostile, OutputsAreWrittenBeforeTheVerdictAndNeverOverStandardOutput) {
    const scratch_folder f;
    // An output that cannot be written: no verdict on standard output, status 2, one line.
    const auto full = run_program(
        {verify_program, "--shape", "8", "--json", "/dev/full", "--warmups", "0", "--rounds", "1"});
    // /dev/full fails every write. Status 2 with empty standard output shows the outputs are
    // written before any verdict is printed.
    EXPECT_EQ(full.exit_status, 2) << full.err;
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err.find('\n'), full.err.size() - 1) << full.err;
    // A target that is standard output's own file gets its content after the summary.
    const auto redirected =
        in_shell(f, "\"$0\" --shape 8 --warmups 0 --rounds 1 --json /dev/stdout > out.txt");
    ASSERT_EQ(redirected.exit_status, 0) << redirected.err;
    const std::string out = read_file(f / "out.txt");
    const std::size_t verdict = out.find("verdict: PASS");
    // With --json /dev/stdout, the JSON has to start on a line of its own after the summary. The
    // parse below, with exceptions off, returns a discarded value if that tail is not valid JSON.
    const std::size_t brace = out.find("\n{");
    ASSERT_NE(verdict, std::string::npos) << out;
    ASSERT_NE(brace, std::string::npos) << out;
    EXPECT_LT(verdict, brace);
    EXPECT_FALSE(nlohmann::json::parse(out.substr(brace), nullptr, false).is_discarded());
    // A file size limit is a resource that ran out: status 4, one line, nothing left behind.
    write_text(f / "keep.json", "keep");
    // ulimit -f 1 caps each file the shell's children write at one block, which a shape 4096
    // report exceeds. The run must then leave keep.json as it was, create no c.csv and strand no
    // temporary file.
    const auto limited = in_shell(f, "ulimit -f 1; \"$0\" --shape 4096 --warmups 0 --rounds 1 "
                                     "--json keep.json --csv c.csv");
    EXPECT_EQ(limited.exit_status, 4) << limited.err;
    EXPECT_EQ(limited.err.find('\n'), limited.err.size() - 1) << limited.err;
    EXPECT_EQ(limited.out, "");
    EXPECT_EQ(read_file(f / "keep.json"), "keep");
    EXPECT_FALSE(std::filesystem::exists(f / "c.csv"));
    EXPECT_EQ(kelvane::test_support::temporaries_in(f.path()), 0U);
}

TEST(VerifyHostile, ASignalBetweenTwoRenamesLeavesEveryOutputNew) {
    // A debugger stops the run at its second rename, the first done, and sends it SIGTERM from
    // there: the signal waits until the last output is in place, then ends the run.
    if (std::system("command -v gdb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no gdb to stop at";
    const scratch_folder f;
    write_text(f / "o.json", "keep");
    write_text(f / "o.csv", "keep");
    // gdb passes SIGTERM on silently and breaks at the first rename. It continues to the second
    // rename and sends the process SIGTERM from there, then deletes the breakpoint and lets the
    // run finish. Both files differing from "keep" shows the signal waited for the last rename.
    const auto result = in_shell(
        f, "gdb -batch -ex 'handle SIGTERM nostop noprint pass' -ex 'set breakpoint pending on' "
           "-ex 'break rename' -ex run -ex continue -ex 'call (int)kill((int)getpid(), 15)' "
           "-ex delete -ex continue --args \"$0\" --warmups 0 --rounds 1 --shape 8 --json o.json "
           "--csv o.csv > /dev/null 2>&1");
    EXPECT_NE(read_file(f / "o.json"), "keep") << result.err;
    EXPECT_NE(read_file(f / "o.csv"), "keep") << "the JSON new beside the old CSV";
    EXPECT_EQ(kelvane::test_support::temporaries_in(f.path()), 0U);
}

TEST(VerifyHostile, AnAllZeroInputPassesWithAbsoluteErrors) {
    const scratch_folder f;
    // 16 complex values at 8 bytes each give 128 zero bytes. The exact transform is all zero, so
    // the error cannot be relative to its norm, and the report must mark it absolute with rel_l2
    // 0.
    write_text(f / "zeros.bin", std::string(8 * 16, '\0'));
    const auto result = run_program({verify_program, "--shape", "16", "--input", f / "zeros.bin",
                                     "--json", f / "r.json", "--warmups", "0", "--rounds", "1"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    const auto device =
        nlohmann::json::parse(read_file(f / "r.json"))["cases"][0]["comparisons"]["gpu_vs_exact"];
    EXPECT_EQ(device["absolute"], true);
    EXPECT_EQ(device["rel_l2"], 0.0);
    // A wrong element of a zero output fails.
    const auto wrong = run_program({verify_program, "--shape", "16", "--input", f / "zeros.bin",
                                    "--warmups", "0", "--rounds", "1"},
                                   {"KELVANE_EMU_PERTURB=3:0.5"});
    // With an all-zero expected output, any perturbed element must still fail with status 1.
    EXPECT_EQ(wrong.exit_status, 1) << wrong.err;
}

TEST(VerifyHostile, ACraftedReportIsRefusedNamingWhatIsWrong) {
    const scratch_folder f;
    ASSERT_EQ(run_program({verify_program, "--shape", "8", "--json", f / "good.json", "--warmups",
                           "0", "--rounds", "1"})
                  .exit_status,
              0);
    const nlohmann::json good = nlohmann::json::parse(read_file(f / "good.json"));
    struct row {
        std::string name;
        std::string text;
        std::string part; // of the one line
    };
    // Each row edits its own copy of the valid report, so exactly one thing is wrong in each.
    auto edited = [&good](auto edit) {
        nlohmann::json copy = good;
        edit(copy);
        return copy.dump();
    };
    const std::vector<row> rows = {
        {"a number for an object",
         edited([](nlohmann::json& j) { j["cases"][0]["comparisons"]["gpu_vs_exact"] = 3; }),
         "cases[0].comparisons.gpu_vs_exact is not an object"},
        {"text for a number", edited([](nlohmann::json& j) {
             j["cases"][0]["comparisons"]["gpu_vs_exact"]["rel_l2"] = "0.1";
         }),
         "cases[0].comparisons.gpu_vs_exact.rel_l2 is not a number"},
        {"text for a sample", edited([](nlohmann::json& j) {
             j["cases"][0]["timings"]["phases"]["execution_back_to_back"]["samples"][0] = "fast";
         }),
         "execution_back_to_back.samples holds \"fast\", not a positive number of seconds"},
        {"a sample of no time", edited([](nlohmann::json& j) {
             j["cases"][0]["timings"]["phases"]["device_leg"]["samples"][0] = 0;
         }),
         "device_leg.samples holds 0, not a positive number of seconds"},
        {"a number for the samples", edited([](nlohmann::json& j) {
             j["cases"][0]["timings"]["phases"]["device_leg"]["samples"] = 3;
         }),
         "device_leg.samples is not a list"},
        {"a missing key", edited([](nlohmann::json& j) { j["cases"][0].erase("type"); }),
         "cases[0].type is missing"},
        {"nested far too deep", std::string(100000, '[') + std::string(100000, ']'),
         "nested deeper than"},
    };
    for (const row& r : rows) {
        write_text(f / "bad.json", r.text);
        const auto result = run_program(
            {verify_program, "--compare", f / "good.json", f / "bad.json", "--svg", f / "c.svg"});
        EXPECT_EQ(result.exit_status, 2) << r.name << result.err;
        EXPECT_NE(result.err.find(r.part), std::string::npos) << r.name << ": " << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << r.name << result.err;
        // --svg is requested in every row, yet a refused report must leave no temporary file
        // behind.
        EXPECT_EQ(kelvane::test_support::temporaries_in(f.path()), 0U) << r.name;
    }
    // A report larger than any is refused from its size.
    write_text(f / "huge.json", std::string((std::size_t{64} << 20) + 1, ' '));
    const auto huge = run_program({verify_program, "--compare", f / "good.json", f / "huge.json"});
    EXPECT_EQ(huge.exit_status, 2);
    EXPECT_NE(huge.err.find("larger than any report"), std::string::npos) << huge.err;
}

TEST(VerifyHostile, PicturesHoldOnlyWhatXmlMay) {
    // A path and a report's fields with control characters and bytes that are not UTF-8.
    const scratch_folder f;
    // The path holds control byte 0x01 and byte 0xff, which never appears in UTF-8. The gpu field
    // below adds a control byte and an escape sequence. Both reach the picture and page, which
    // must still pass xml_text.
    const std::string odd = f / "odd\x01\xff.json";
    ASSERT_EQ(run_program({verify_program, "--shape", "8", "--json", odd, "--warmups", "0",
                           "--rounds", "1"})
                  .exit_status,
              0);
    nlohmann::json report = nlohmann::json::parse(read_file(odd));
    report["provenance"]["gpu"] = "a\x02 device\x1b[0m";
    write_text(f / "edited.json", report.dump());
    const auto result = run_program({verify_program, "--compare", odd, f / "edited.json", "--svg",
                                     f / "c.svg", "--html", f / "c.html"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(xml_text(read_file(f / "c.svg")));
    EXPECT_TRUE(xml_text(read_file(f / "c.html")));
}

} // namespace
