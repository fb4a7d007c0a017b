// SPDX-License-Identifier: GPL-3.0-or-later
// What -o does to what it names: regular files replaced whole, with their mode and owner; links
// followed; FIFOs, devices and standard output written straight through; any name the file system
// takes; and the system's reason, with the file's name, when a write fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/wait_until.h"

namespace feldorin::test {
namespace {

// A command that writes -o, and its arguments before it.
struct Writer {
    const char* name;
    std::vector<std::string> args;
};

const Writer kWriters[] = {
    {"render", {"render", "--size", "9x7", "--p", "0.6", "--seed", "2", "--ops", "path"}},
    {"sweep",
     {"sweep", "--size", "6x6", "--p", "0.5:0.6:0.05", "--samples", "3", "--seed", "1",
      "--no-timing"}},
};
const Writer kDump = {"dump",
                      {"dump", "--size", "5x4", "--p", "0.7", "--seed", "1", "--ops", "path,disp"}};

std::vector<std::string> WithOutput(const Writer& w, const std::string& output) {
    std::vector<std::string> args = w.args;
    if (std::string(w.name) != "dump") {  // dump writes to standard output only
        args.insert(args.end(), {"-o", output});
    }
    return args;
}

// What the command writes to a new regular file: the bytes every other kind of target must get.
std::string Expected(const Writer& w) {
    TempDir dir;
    const std::string out = dir.File("expected");
    const CliResult run =
        std::string(w.name) == "dump" ? RunCli(w.args) : RunCli(WithOutput(w, out));
    EXPECT_EQ(run.status, 0) << run.err;
    return std::string(w.name) == "dump" ? run.out : ReadFile(out);
}

mode_t Kind(const std::string& path, bool follow = false) {
    struct stat info {};
    EXPECT_EQ((follow ? stat : lstat)(path.c_str(), &info), 0) << path;
    return info.st_mode & S_IFMT;
}

class WrittenThrough : public ::testing::TestWithParam<Writer> {};

TEST_P(WrittenThrough, AFifoGetsTheBytesAndStaysAFifo) {
    const Writer& w = GetParam();
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The test holds a writer of its own until the run has ended, so that the reader sees the
    // end of the data then, whether or not the run wrote to the FIFO at all.
    const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int ownWriter = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    ASSERT_GE(ownWriter, 0);
    fcntl(readEnd, F_SETFL, 0);
    std::string read;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) {
            read.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const CliResult run = RunCli(WithOutput(w, fifo));
    close(ownWriter);
    reader.join();
    close(readEnd);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read, Expected(w));
    EXPECT_EQ(Kind(fifo), S_IFIFO);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"fifo"});
}

// A device node made in the test's own directory, standing for /dev/null: never a real device.
TEST_P(WrittenThrough, ADeviceStaysADevice) {
    const Writer& w = GetParam();
    TempDir dir;
    const std::string device = dir.File("null");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here (not root)";
    }
    const CliResult run = RunCli(WithOutput(w, device));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Kind(device), S_IFCHR);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"null"});
}

// "-" and /dev/stdout are standard output, wherever it leads; /dev/null takes anything.
TEST_P(WrittenThrough, StandardOutputAndDevNull) {
    const Writer& w = GetParam();
    const std::string expected = Expected(w);
    for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        const CliResult toPipeOrFile = RunCli(WithOutput(w, name));
        ASSERT_EQ(toPipeOrFile.status, 0) << toPipeOrFile.err;
        EXPECT_EQ(toPipeOrFile.out, expected);
    }
    const CliResult toNull = RunCli(WithOutput(w, "/dev/null"));
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    EXPECT_EQ(Kind("/dev/null"), S_IFCHR);
}

// A disk that is full: the system's words and the file's name, for every command.
TEST(Output, AFullDeviceSaysWhatTheSystemSaid) {
    for (const Writer& w : {kWriters[0], kWriters[1], kDump}) {
        SCOPED_TRACE(w.name);
        const bool dump = std::string(w.name) == "dump";
        const CliResult run =
            dump ? RunCli(w.args, "/dev/full") : RunCli(WithOutput(w, "/dev/full"));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("feldorin-cli: error: cannot write ") +
                               (dump ? "to standard output" : "'/dev/full'") +
                               ": No space left on device\n");
        EXPECT_EQ(Kind("/dev/full"), S_IFCHR);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, WrittenThrough, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& p) {
                             return std::string(p.param.name);
                         });

class Replaced : public ::testing::TestWithParam<Writer> {};

// A link is followed: the file it names is replaced and the link stays, also when the file does
// not exist yet, also through a chain of relative links.
TEST_P(Replaced, TheTargetOfALinkNotTheLink) {
    const Writer& w = GetParam();
    const std::string expected = Expected(w);
    TempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    WriteFile(dir.File("sub/old"), "old");
    const struct {
        const char* link;
        const char* target;  // as the link holds it
        const char* file;    // what must hold the output
    } cases[] = {
        {"to-old", "sub/old", "sub/old"},
        {"dangling", "sub/new", "sub/new"},
        {"chain", "to-old", "sub/old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::create_symlink(c.target, dir.File(c.link));
        const CliResult run = RunCli(WithOutput(w, dir.File(c.link)));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Kind(dir.File(c.link)), S_IFLNK);
        EXPECT_EQ(std::filesystem::read_symlink(dir.File(c.link)), c.target);
        EXPECT_EQ(ReadFile(dir.File(c.file)), expected);
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"chain", "dangling", "sub", "to-old"}));
}

// The new file has the old one's mode; a hard link keeps the old content (the help says so).
TEST_P(Replaced, KeepingTheModeAndOwner) {
    const Writer& w = GetParam();
    TempDir dir;
    const std::string file = dir.File("out");
    for (const mode_t mode : {0600, 0640, 0604, 0751}) {
        SCOPED_TRACE(mode);
        WriteFile(file, "old");
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        const CliResult run = RunCli(WithOutput(w, file));
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
    if (geteuid() == 0) {  // only root may give a file away
        ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
        ASSERT_EQ(RunCli(WithOutput(w, file)).status, 0);
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4322u);
    }
    WriteFile(file, "old");
    ASSERT_EQ(link(file.c_str(), dir.File("hard").c_str()), 0);
    ASSERT_EQ(RunCli(WithOutput(w, file)).status, 0);
    EXPECT_EQ(ReadFile(dir.File("hard")), "old");
    EXPECT_EQ(ReadFile(file), Expected(w));
}

// Names up to the file system's limit, where a longer temporary name would not fit.
TEST_P(Replaced, AnyNameTheFileSystemTakes) {
    const Writer& w = GetParam();
    const std::string expected = Expected(w);
    TempDir dir;
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{247}, std::size_t{248}, std::size_t{NAME_MAX}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        for (const bool exists : {false, true}) {
            const CliResult run = RunCli(WithOutput(w, dir.File(name)));
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(ReadFile(dir.File(name)), expected) << "exists " << exists;
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
        std::filesystem::remove(dir.File(name));
    }
}

// A file that may not grow beyond a few bytes: the system's reason and the name, the old file kept
// and no temporary file left. The outputs are larger than the stream's buffer, so that a write
// fails before the file is closed.
TEST(Output, AFailedWriteSaysWhy) {
    const std::vector<std::string> jobs[] = {
        {"render", "--size", "200x200", "--p", "0.6", "--seed", "2"},
        {"sweep", "--size", "4x4", "--p", "0:1:0.001", "--samples", "1", "--seed", "1"},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job[0]);
        TempDir dir;
        const std::string file = dir.File("out");
        WriteFile(file, "old");
        CliOptions options;
        options.args = job;
        options.args.insert(options.args.end(), {"-o", file});
        options.fileSizeLimit = 20;
        int error[2];
        ASSERT_EQ(pipe(error), 0);  // the limit holds standard error too, were it a file
        options.stderrFd = error[1];
        const CliResult run = RunCli(options);
        close(error[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(error[0], buffer, sizeof buffer)) > 0;) {
            said.append(buffer, static_cast<std::size_t>(n));
        }
        close(error[0]);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(said, "feldorin-cli: error: cannot write '" + file + "': File too large\n");
        EXPECT_EQ(ReadFile(file), "old");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Replaced, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& p) {
                             return std::string(p.param.name);
                         });

TEST(Output, HelpSaysAReplacedFileIsANewFile) {
    for (const char* command : {"render", "sweep"}) {
        SCOPED_TRACE(command);
        const CliResult help = RunCli({command, "--help"});
        EXPECT_NE(help.out.find("hard links keep the old content"), std::string::npos) << help.out;
    }
}

// Whether process `pid` has a file open in `directory`, named or not.
bool HasFileIn(int pid, const std::string& directory) {
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.compare(0, directory.size() + 1, directory + "/") == 0) {
            return true;
        }
    }
    return false;
}

// Under nohup a hang-up must not end a run that writes a file: what was ignored stays ignored.
TEST(Output, IgnoredSignalsStayIgnored) {
    TempDir dir;
    const std::string file = dir.File("table.csv");
    CliOptions options;
    options.args = {"sweep",  "--size", "64x64", "--p", "0.5:0.7:0.01", "--samples", "400",
                    "--seed", "1",      "-o",    file,  "--no-timing",  "--threads", "2"};
    options.ignored = {SIGHUP, SIGINT, SIGTERM};
    CliProcess process(options);
    // Once the output is open (its file may have no name yet), the handlers are in place.
    ASSERT_TRUE(WaitUntil(process, [&] { return HasFileIn(process.Pid(), dir.Path()); }))
        << "the run ended, or opened no file for a minute";
    // Stopped, the process is known to be still running when the signals come.
    if (!process.Stop()) {
        GTEST_SKIP() << "the run ended before the signals could be sent";
    }
    for (const int s : options.ignored) {
        kill(process.Pid(), s);
    }
    kill(process.Pid(), SIGCONT);
    const CliResult run = process.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"table.csv"});
}

// A long run writing a table into `dir`, as CliOptions for CliProcess; with `named`, as on a file
// system where files cannot be made without a name.
CliOptions LongRun(const TempDir& dir, const std::string& name, bool named) {
    CliOptions options;
    options.args = {"sweep",        "--size",      "64x64",     "--p", "0.5:0.7:0.01",
                    "--samples",    "4000",        "--seed",    "1",   "-o",
                    dir.File(name), "--no-timing", "--threads", "1"};
    if (named) {
        options.environment = {"FELDORIN_TEST_NO_UNNAMED_FILES=1"};
    }
    return options;
}

const std::vector<std::string> kQuickRun = {"sweep",     "--size", "6x6",    "--p", "0.5",
                                            "--samples", "3",      "--seed", "1",   "--no-timing"};

// Names that are not this program's temporary files, though they look like them.
const std::vector<std::string> kLookAlikes = {
    ".table.csv.Ab12Cd", ".x.feldorin-tmp-abc", "x.feldorin-tmp-abcdef",
    ".table.csv.feldorin-tmp-Ab12C", ".table.csv.feldorin-tmp-Ab1-Cd"};

// A run killed outright leaves no temporary file: it had no name.
TEST(Output, AKilledRunLeavesNothing) {
    TempDir dir;
    CliProcess run(LongRun(dir, "table.csv", false));
    ASSERT_TRUE(WaitUntil(run, [&] { return HasFileIn(run.Pid(), dir.Path()); }));
    kill(run.Pid(), SIGKILL);
    EXPECT_EQ(run.Finish().status, -1);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// Where the temporary file must have a name, the next run writing into the directory removes
// the one a killed run left, and nothing else: not another's (however alike its name), not one
// whose writer is still at work.
TEST(Output, AKilledRunsNamedFileGoesWithTheNextRun) {
    TempDir dir;
    for (const std::string& name : kLookAlikes) {
        WriteFile(dir.File(name), "theirs");
    }
    CliProcess living(LongRun(dir, "living.csv", true));
    ASSERT_TRUE(WaitUntil(living, [&] { return dir.Names().size() == kLookAlikes.size() + 1; }));
    const std::vector<std::string> withLiving = dir.Names();
    {
        CliProcess killed(LongRun(dir, "table.csv", true));
        ASSERT_TRUE(
            WaitUntil(killed, [&] { return dir.Names().size() == kLookAlikes.size() + 2; }));
        kill(killed.Pid(), SIGKILL);
        EXPECT_EQ(killed.Finish().status, -1);
    }
    const std::vector<std::string> left = dir.Names();
    ASSERT_EQ(left.size(), kLookAlikes.size() + 2) << "the killed run's file is left";

    std::vector<std::string> quick = kQuickRun;
    quick.insert(quick.end(), {"-o", dir.File("next.csv")});
    const CliResult next = RunCli(quick);
    ASSERT_EQ(next.status, 0) << next.err;
    std::vector<std::string> expected = withLiving;
    expected.push_back("next.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);

    kill(living.Pid(), SIGTERM);  // which removes its own file
    living.Finish();
    expected = kLookAlikes;
    expected.push_back("next.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);
}

// Under mpirun the first process writes the output; killed outright, it leaves nothing either.
TEST(Output, AKilledFirstProcessUnderMpiLeavesNothing) {
    if (!CanLaunchMpi()) {
        GTEST_SKIP() << "no mpirun, or feldorin-cli is built without MPI";
    }
    TempDir dir;
    CliOptions options = LongRun(dir, "table.csv", false);
    options.launcher = MpiLauncher(2);
    options.environment = MpiEnvironment();
    CliProcess run(options);
    int first = -1;
    ASSERT_TRUE(WaitUntil(run, [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") == std::string::npos &&
                HasFileIn(std::stoi(name), dir.Path())) {
                first = std::stoi(name);
                return true;
            }
        }
        return false;
    }));
    kill(first, SIGKILL);
    run.Finish();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace feldorin::test
