// kelvane-verify's outputs: what each kind of target receives, what a refused or failed run
// leaves, and that no limit, signal or concurrent run leaves a temporary file or a mixed one.
#include "child_process.hpp"
#include "files.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn below so each started run inherits this process's environment.
extern char** environ;

namespace {

using kelvane::test_support::child_result;
using kelvane::test_support::read_file;
using kelvane::test_support::run_program;
using kelvane::test_support::scratch_folder;
using kelvane::test_support::temporaries_in;
using kelvane::test_support::write_text;

const std::string verify_program = KELVANE_VERIFY_PROGRAM;
// Appended to runs that bring no sizes of their own, keeping each run to one short case with no
// warm-up.
const std::vector<std::string> quick_run = {"--sizes", "1:1", "--rounds", "1", "--warmups", "0"};

// Parsing with exceptions off turns bad text into a discarded value; empty text is rejected before
// parsing.
bool is_json(const std::string& text) {
    return !text.empty() && !nlohmann::json::parse(text, nullptr, false).is_discarded();
}

// lstat reports a symlink as itself rather than its target; a path that does not exist gives 0.
mode_t type_of(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// One output target: what is there before, the arguments (paths inside `folder`), the status
// the run must end with and what must hold afterwards.
struct output_case {
    const char* name;
    // Creates whatever must exist before the run inside the fresh folder and returns the output
    // arguments naming paths in it.
    std::function<std::vector<std::string>(const scratch_folder&)> prepare;
    // The exact exit status the run must end with.
    int status;
    // Runs after the run has ended, on the same folder and the run's captured streams.
    std::function<void(const scratch_folder&, const child_result&)> check;
    // Extra environment entries for the run, such as a forced library failure.
    std::vector<std::string> environment = {};
};

// A reader that drains a FIFO on a thread of its own while the run writes to it.
std::string fifo_received;
// Global because the FIFO row's prepare and check are separate lambdas: prepare starts the thread
// and check joins it, so the two must stay in that order.
std::thread fifo_reader;

TEST(VerifyOutputs, EachKindOfTargetIsWrittenOrRefusedAsItShouldBe) {
    // Only root can make a character device, so the last check depends on this.
    const bool root = geteuid() == 0;
    const std::vector<output_case> cases = {
        {"a new file",
         [](const scratch_folder& f) {
             return std::vector<std::string>{"--json", f / "new.json"};
         },
         0,
         [](const scratch_folder& f, const child_result&) {
             EXPECT_TRUE(is_json(read_file(f / "new.json")));
         }},
        {"a FIFO with a reader",
         [](const scratch_folder& f) {
             EXPECT_EQ(mkfifo((f / "fifo").c_str(), 0600), 0);
             // The reader must be running before the run starts, or the run's open of the FIFO for
             // writing would wait for a reader that never comes.
             fifo_reader = std::thread([path = f / "fifo"] { fifo_received = read_file(path); });
             return std::vector<std::string>{"--json", f / "fifo"};
         },
         0,
         [](const scratch_folder& f, const child_result&) {
             fifo_reader.join();
             EXPECT_TRUE(is_json(fifo_received));
             // The FIFO must still be a FIFO afterwards, not replaced by a regular file.
             EXPECT_EQ(type_of(f / "fifo"), static_cast<mode_t>(S_IFIFO));
         }},
        {"a symlink to a file",
         [](const scratch_folder& f) {
             write_text(f / "target.json", "old");
             // A relative target, resolved against the link's own folder.
             std::filesystem::create_symlink("target.json", f / "link");
             return std::vector<std::string>{"--json", f / "link"};
         },
         0,
         [](const scratch_folder& f, const child_result&) {
             // The link must stay a link, while the file it names receives the report.
             EXPECT_EQ(type_of(f / "link"), static_cast<mode_t>(S_IFLNK));
             EXPECT_TRUE(is_json(read_file(f / "target.json")));
         }},
        {"a dangling symlink",
         [](const scratch_folder& f) {
             std::filesystem::create_symlink("made.json", f / "link");
             return std::vector<std::string>{"--json", f / "link"};
         },
         0,
         [](const scratch_folder& f, const child_result&) {
             EXPECT_EQ(type_of(f / "link"), static_cast<mode_t>(S_IFLNK));
             // A dangling link is followed: the report is created under the name the link points
             // to.
             EXPECT_TRUE(is_json(read_file(f / "made.json")));
         }},
        {"standard output",
         [](const scratch_folder&) {
             return std::vector<std::string>{"--json", "/dev/stdout"};
         },
         0,
         [](const scratch_folder&, const child_result& r) {
             // The JSON document follows the text summary on standard output, so it is taken from
             // the first line opening with a brace.
             const std::size_t brace = r.out.find("\n{");
             ASSERT_NE(brace, std::string::npos) << r.out;
             EXPECT_TRUE(is_json(r.out.substr(brace))) << r.out;
             EXPECT_NE(r.out.find("verdict: PASS"), std::string::npos);
         }},
        {"a name of 255 characters",
         [](const scratch_folder& f) {
             // A name of the full 255 bytes must still be written and read back under that exact
             // name.
             return std::vector<std::string>{"--json", f / std::string(255, 'n')};
         },
         0,
         [](const scratch_folder& f, const child_result&) {
             EXPECT_TRUE(is_json(read_file(f / std::string(255, 'n'))));
         }},
        {"two outputs on one file",
         [](const scratch_folder& f) {
             // The same path given to two outputs is refused with status 2, before anything is
             // created.
             return std::vector<std::string>{"--json", f / "same", "--csv", f / "same"};
         },
         2,
         [](const scratch_folder& f, const child_result& r) {
             EXPECT_NE(r.err.find("same file as the output"), std::string::npos) << r.err;
             EXPECT_FALSE(std::filesystem::exists(f / "same"));
         }},
        {"two names of one file",
         [](const scratch_folder& f) {
             write_text(f / "a.json", "old");
             std::filesystem::create_symlink("a.json", f / "b");
             // Two names reaching one file through a symlink are refused as well, and the existing
             // file is left as it was.
             return std::vector<std::string>{"--json", f / "a.json", "--svg", f / "b"};
         },
         2,
         [](const scratch_folder& f, const child_result& r) {
             EXPECT_NE(r.err.find("same file as the output"), std::string::npos) << r.err;
             EXPECT_EQ(read_file(f / "a.json"), "old");
         }},
        {"the table being read",
         [](const scratch_folder& f) {
             write_text(f / "table", "not read");
             // A path used both as the table input and as an output is refused, and the table is
             // left unread and unchanged.
             return std::vector<std::string>{"--table", f / "table", "--json", f / "table"};
         },
         2,
         [](const scratch_folder& f, const child_result& r) {
             EXPECT_NE(r.err.find("it is an input"), std::string::npos) << r.err;
             EXPECT_EQ(read_file(f / "table"), "not read");
         }},
        {"a directory, before any work",
         [](const scratch_folder& f) {
             std::filesystem::create_directory(f / "folder");
             // The long sweep given here must not start: the directory is refused first.
             return std::vector<std::string>{"--json", f / "folder", "--sizes", "20:26"};
         },
         2,
         [](const scratch_folder&, const child_result& r) {
             EXPECT_NE(r.err.find("it is a directory"), std::string::npos) << r.err;
         }},
        {"a missing folder",
         [](const scratch_folder& f) {
             return std::vector<std::string>{"--json", f / "missing/report.json"};
         },
         2,
         [](const scratch_folder&, const child_result& r) {
             EXPECT_NE(r.err.find("no folder"), std::string::npos) << r.err;
         }},
        {"one good and one bad target",
         [](const scratch_folder& f) {
             write_text(f / "ok.json", "old");
             std::filesystem::create_directory(f / "folder");
             // One bad target refuses the whole run, so the good target's existing content must
             // survive unchanged.
             return std::vector<std::string>{"--json", f / "ok.json", "--csv", f / "folder"};
         },
         2,
         [](const scratch_folder& f, const child_result&) {
             EXPECT_EQ(read_file(f / "ok.json"), "old");
         }},
        {"beside someone's X.partial, failing",
         [](const scratch_folder& f) {
             // A stranger's file carrying the .partial suffix must survive a run that fails on the
             // forced library error with status 255, and no report may appear.
             write_text(f / "x.json.partial", "theirs");
             return std::vector<std::string>{"--json", f / "x.json"};
         },
         255,
         [](const scratch_folder& f, const child_result&) {
             EXPECT_EQ(read_file(f / "x.json.partial"), "theirs");
             EXPECT_FALSE(std::filesystem::exists(f / "x.json"));
         },
         {"KELVANE_EMU_FAIL=cufftExecC2C:1:6"}},
        {"beside someone's X.partial, passing",
         [](const scratch_folder& f) {
             // It must survive a passing run too, while the report is written beside it.
             write_text(f / "x.json.partial", "theirs");
             return std::vector<std::string>{"--json", f / "x.json"};
         },
         0,
         [](const scratch_folder& f, const child_result&) {
             EXPECT_EQ(read_file(f / "x.json.partial"), "theirs");
             EXPECT_TRUE(is_json(read_file(f / "x.json")));
         }},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_folder folder;
        std::vector<std::string> command = {verify_program};
        const std::vector<std::string> arguments = c.prepare(folder);
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Rows that pass --table or --sizes get no quick_run, so sizes are never given twice.
        const bool own_sizes = std::find_if(arguments.begin(), arguments.end(), [](const auto& a) {
                                   return a == "--table" || a == "--sizes";
                               }) != arguments.end();
        if (!own_sizes) command.insert(command.end(), quick_run.begin(), quick_run.end());
        const child_result result = run_program(command, c.environment);
        EXPECT_EQ(result.exit_status, c.status) << result.err;
        if (c.status != 0) {
            // A refused or failed run writes exactly one line to standard error: its first newline
            // is also its last character.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        }
        c.check(folder, result);
        // Whatever the outcome, no temporary file may be left in the folder.
        EXPECT_EQ(temporaries_in(folder.path()), 0U);
    }

    // A character device, made here: it stays one.
    const scratch_folder folder;
    const std::string device = folder / "null";
    // Without root, or if mknod fails, the character device is not checked and the test ends after
    // the rows above.
    if (!root || mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        std::printf("not root: the character device is not checked\n");
        return;
    }
    std::vector<std::string> command = {verify_program, "--json", device};
    command.insert(command.end(), quick_run.begin(), quick_run.end());
    EXPECT_EQ(run_program(command).exit_status, 0);
    // Writing to a character device must keep it one, not replace it with a file.
    EXPECT_EQ(type_of(device), static_cast<mode_t>(S_IFCHR));
    EXPECT_EQ(temporaries_in(folder.path()), 0U);
}

TEST(VerifyOutputs, AFailingStandardOutputCommitsNothing) {
    const scratch_folder folder;
    // The shell passes the program as $0 and the report path as $1, and starts the program with
    // standard output closed.
    const auto result = run_program({"/bin/sh", "-c", "\"$0\" --sizes 4:4 --json \"$1\" >&-",
                                     verify_program, folder / "report.json"});
    // With no standard output the run fails with status 2 and commits no report, so a later
    // failure never leaves a report for a run that did not finish.
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_NE(result.err.find("cannot write standard output"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "report.json"));
    EXPECT_EQ(temporaries_in(folder.path()), 0U);
}

TEST(VerifyOutputs, ATablePathThatIsNotUtf8StaysValidJson) {
    const scratch_folder folder;
    // The 0xff byte is never valid UTF-8, so the path cannot be put into JSON as it stands.
    const std::string table = folder / "table-\xff.txt";
    // The table the next run reads is made by a run of KELVANE_PROGRAM given this path, which must
    // succeed first.
    ASSERT_EQ(run_program({KELVANE_PROGRAM}, {}, table).exit_status, 0);
    const auto result =
        run_program({verify_program, "--table", table, "--json", folder / "report.json"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const auto report = nlohmann::json::parse(read_file(folder / "report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    // The invalid byte comes back as the UTF-8 encoding of the replacement character U+FFFD,
    // keeping the report valid JSON.
    EXPECT_EQ(report["table"]["path"], folder / "table-\xef\xbf\xbd.txt");
}

// Starts a program with its streams on /dev/null; its process id.
pid_t start(const std::vector<std::string>& arguments) {
    // The pointers point into the caller's strings, which outlive the spawn; the list ends with
    // the null entry that posix_spawn requires.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sending both streams to /dev/null keeps many concurrent runs from filling pipes that no one
    // reads.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // If the spawn fails, this stays -1 and the EXPECT records the failure.
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    // Retries only when a signal interrupts the wait; any other error returns the status still at
    // 0.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(VerifyOutputs, ConcurrentRunsToOnePathLeaveOneWholeReport) {
    const scratch_folder folder;
    const std::string target = folder / "shared.json";
    std::vector<pid_t> runs;
    // Fifty runs start at once, all writing the same target, so their commits race.
    for (int i = 0; i < 50; ++i)
        runs.push_back(start({verify_program, "--sizes", "1:4", "--rounds", "1", "--warmups", "0",
                              "--json", target}));
    for (const pid_t run : runs) {
        const int status = wait_for(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The target must end up as one whole report from a single run, never a mixture of several
    // runs' bytes.
    EXPECT_TRUE(is_json(read_file(target)));
    EXPECT_EQ(temporaries_in(folder.path()), 0U);
}

TEST(VerifyEarlyExits, EachEndingSignalLeavesNoTemporary) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const scratch_folder folder;
        const pid_t run = start({verify_program, "--sizes", "1:24", "--rounds", "1", "--json",
                                 folder / "a.json", "--csv", folder / "b.csv"});
        // Both temporaries exist once the outputs are claimed; the sweep then runs for seconds.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 5 ms until both temporaries exist, giving up after 30 seconds; the extra 200
        // ms then lands the signal in the middle of the sweep.
        while (temporaries_in(folder.path()) < 2 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(run, signal_number);
        const int status = wait_for(run);
        // The run must still die by the signal it was sent, not exit normally, and must have
        // removed both temporaries and committed neither report.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(temporaries_in(folder.path()), 0U);
        EXPECT_FALSE(std::filesystem::exists(folder / "a.json"));
    }
}

TEST(VerifyEarlyExits, AClosedPipeLeavesNoTemporaryAndNoOutput) {
    // The reader is gone before the summary, which the perturbed bins make long, is written.
    const scratch_folder folder;
    // true exits without reading, closing the pipe's reading end while the program is still
    // writing its long summary.
    const auto result = run_program(
        {"/bin/sh", "-c", "\"$0\" --sizes 1:8 --rounds 1 --json \"$1\" --csv \"$2\" | true",
         verify_program, folder / "a.json", folder / "b.csv"},
        {"KELVANE_EMU_PERTURB=0:1e6"});
    // The status checked is true's, the last command in the pipeline, so the program's handling of
    // the closed pipe is judged only by the files it leaves.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "b.csv"));
    EXPECT_EQ(temporaries_in(folder.path()), 0U);
}

TEST(VerifyStreaming, ALogGetsALineACaseAndAnInterruptedRunKeepsItsJsonLines) {
    const scratch_folder folder;
    // The perturbation makes the third case fail, so the run ends with status 1 after logging
    // every case.
    const auto logged =
        run_program({verify_program, "--shape", "16,32,64", "--rounds", "1", "--warmups", "0"},
                    {"KELVANE_EMU_PERTURB=40:1"});
    EXPECT_EQ(logged.exit_status, 1);
    EXPECT_TRUE(logged.err.starts_with(
        "kelvane-verify: case 1 of 3: PASS c2c 16, batch 1, random input, L2/lvl "))
        << logged.err;
    EXPECT_NE(logged.err.find("case 3 of 3: FAIL c2c 64"), std::string::npos) << logged.err;
    // Exactly three lines on standard error: one per case and nothing more.
    EXPECT_EQ(std::count(logged.err.begin(), logged.err.end(), '\n'), 3) << logged.err;

    // Stopped part way, the run keeps a whole JSON line for each case it finished.
    const std::string lines = folder / "cases.jsonl";
    std::vector<std::string> command = {verify_program, "--rounds", "1",      "--warmups", "0",
                                        "--jsonl",      lines,      "--shape"};
    std::string shapes;
    // Shapes 2 to 399 make 398 cases, far more than the run finishes before the signal arrives.
    for (int n = 2; n < 400; ++n)
        shapes += (n == 2 ? "" : ",") + std::to_string(n);
    command.push_back(shapes);
    const pid_t run = start(command);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto finished = [&lines] {
        std::ifstream file(lines);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        return std::count(text.begin(), text.end(), '\n');
    };
    // Waits for at least three finished lines, giving up after 60 seconds, before stopping the
    // run.
    while (std::chrono::steady_clock::now() < give_up && finished() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(run, SIGTERM);
    const int status = wait_for(run);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    std::istringstream kept(read_file(lines));
    std::string line;
    std::size_t count = 0;
    while (std::getline(kept, line)) {
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << line;
        // Lines hold cases in order, so line i is the case of shape i + 2, and each one passed.
        EXPECT_EQ(parsed["shape"][0], count + 2) << line;
        EXPECT_EQ(parsed["verdict"], "pass") << line;
        ++count;
    }
    EXPECT_GE(count, 3U);
    // Fewer than 398 lines shows the run really was stopped before it finished.
    EXPECT_LT(count, 398U) << "stopped part way";
}

// Runs `command` under a shell after `limits` (ulimit arguments, or a whole prefix).
child_result limited(const std::string& limits, const std::string& command,
                     const std::vector<std::string>& arguments) {
    // The arguments after the script become $0, $1 and onwards, so the command can refer to them
    // as "$0" "$@" after the limits are set.
    std::vector<std::string> shell = {"/bin/sh", "-c", limits + "; exec " + command};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return run_program(shell);
}

TEST(VerifyResources, EachLimitEndsWithItsLineAndStatus) {
#ifdef KELVANE_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator reserves more address space than these limits "
                    "allow; the unsanitized test tree runs this";
#endif
    const scratch_folder folder;
    const std::string sparse = folder / "sparse";
    { std::ofstream touch(sparse); }
    // A sparse file of 2^40 = 1099511627776 bytes, the size the last row's message quotes, which
    // takes no real disk space.
    std::filesystem::resize_file(sparse, std::uintmax_t{1} << 40);
    struct row {
        const char* name;
        std::string limits;
        std::vector<std::string> arguments;
        std::vector<int> statuses; // any of them, with its line
        std::string message;
    };
    const std::string json = folder / "report.json";
    const std::vector<row> rows = {
        {"the default run in 25 MB", "ulimit -v 25000", {"--json", json}, {4}, "needs about"},
        // FFTW aborts where its own allocation fails, and its thread pool waits for ever on a
        // thread that cannot start: neither may be reached.
        {"a prime too large for 245 MB",
         "ulimit -v 245000",
         {"--shape", "1048573", "--json", json},
         {4},
         "needs about"},
        {"a case whose threads cannot all start",
         "ulimit -v 96022",
         {"--warmups", "0", "--rounds", "1", "--type", "z2z", "--shape", "64x48x40", "--batch", "3",
          "--json", json},
         {4},
         "needs about"},
        {"the default run in 100 MB", "ulimit -v 100000", {"--json", json}, {4, 255}, ""},
        {"a sweep in 400 MB",
         "ulimit -v 400000",
         {"--sizes", "21:22", "--json", json},
         {4, 255},
         ""},
        {"an endless table in 2 GB",
         "ulimit -v 2000000",
         {"--table", "/dev/zero", "--json", json},
         {2},
         "more than the 76546116 bytes"},
        {"a 1 TB sparse table",
         "true",
         {"--table", sparse, "--json", json},
         {2},
         "1099511627776 bytes, where a table"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(json);
        // A run that hangs ends at the time limit, with a status no row accepts.
        const child_result result = limited(r.limits, "timeout 300 \"$0\" \"$@\"", [&] {
            std::vector<std::string> all = {verify_program};
            all.insert(all.end(), r.arguments.begin(), r.arguments.end());
            return all;
        }());
        EXPECT_NE(std::find(r.statuses.begin(), r.statuses.end(), result.exit_status),
                  r.statuses.end())
            << result.exit_status << ": " << result.err;
        // Every limit ends with exactly one line on standard error.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        // Status 4 marks the run's own resource message, which must carry the program's prefix.
        if (result.exit_status == 4) {
            EXPECT_TRUE(result.err.starts_with("kelvane-verify: ")) << result.err;
        }
        if (!r.message.empty()) {
            EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
        }
        // No limit may leave a report or a temporary behind.
        EXPECT_FALSE(std::filesystem::exists(json));
        EXPECT_EQ(temporaries_in(folder.path()), 0U);
    }
}

TEST(VerifyResources, ATableReaderWithoutASecondThreadReadsOnOne) {
#ifdef KELVANE_SANITIZED
    GTEST_SKIP()
        << "the sanitizers start threads of their own; the unsanitized test tree runs this";
#endif
    // Root is not held to RLIMIT_NPROC: where the test runs as root, the program runs as nobody.
    const scratch_folder folder;
    // Opened up so the unprivileged user can reach the table when the test runs as root.
    chmod(folder.path().c_str(), 0755);
    const std::string table = folder / "table.txt";
    ASSERT_EQ(run_program({KELVANE_PROGRAM}, {}, table).exit_status, 0);
    chmod(table.c_str(), 0644);
    // The process itself is the one process allowed: no thread can start beside it.
    std::vector<std::string> command = {
        "/bin/bash", "-c", "ulimit -u 1 && exec \"$0\" \"$@\"", verify_program, "--table", table};
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
        const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534",
                                                    "--regid=65534", "--clear-groups"};
        std::vector<std::string> probe = as_nobody;
        // Checks that the unprivileged user can run the program at all, so a private build folder
        // skips the test instead of failing it.
        probe.insert(probe.end(), {"/usr/bin/test", "-x", verify_program});
        if (run_program(probe).exit_status != 0)
            GTEST_SKIP() << "nobody cannot reach " << verify_program << " (a private folder)";
        command.insert(command.begin(), as_nobody.begin(), as_nobody.end());
    }
    const child_result result = run_program(command);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // A run that could not start its second thread must still read the table and pass.
    EXPECT_NE(result.out.find("verdict: PASS"), std::string::npos) << result.err;
}

} // namespace
