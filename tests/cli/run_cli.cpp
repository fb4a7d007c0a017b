// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/run_cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace feldorin::test {

namespace {

std::string TempRoot() {
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

std::string MakeTempDirectory() {
    std::string pattern = TempRoot() + "/feldorin-cli-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    return pattern;
}

}  // namespace

TempDir::TempDir() : path_(MakeTempDirectory()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

std::vector<CsvRow> ParseCsv(const std::string& text, const std::string& header) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, header);
    const std::vector<std::string> columns = Fields(header);
    std::vector<CsvRow> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = Fields(line);
        EXPECT_EQ(fields.size(), columns.size()) << line;
        CsvRow row;
        for (std::size_t k = 0; k < std::min(fields.size(), columns.size()); ++k) {
            row[columns[k]] = fields[k];
        }
        rows.push_back(row);
    }
    return rows;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

namespace {

// The child's side of the start, between fork and exec: only calls that are safe there.
[[noreturn]] void StartChild(const CliOptions& options, const char* outPath, const char* errPath,
                             char* const* argv, char* const* envp) {
    const auto redirect = [](int fd, const char* path, int flags) {
        const int opened = open(path, flags, 0600);
        if (opened < 0 || dup2(opened, fd) < 0) {
            _exit(127);
        }
        close(opened);
    };
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, outPath, O_WRONLY | O_CREAT | O_TRUNC);
    if (options.stderrFd >= 0) {
        dup2(options.stderrFd, 2);
    } else {
        redirect(2, errPath, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (options.memoryLimitKb != 0) {
        const rlimit limit{options.memoryLimitKb * 1024, options.memoryLimitKb * 1024};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.fileSizeLimit != 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const int s : options.ignored) {
        signal(s, SIG_IGN);
    }
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

CliProcess::CliProcess(const CliOptions& options) : options_(options) {
    capture_ = MakeTempDirectory();
    const std::string outPath = options.stdoutPath.empty() ? capture_ + "/out" : options.stdoutPath;
    const std::string errPath = capture_ + "/err";

    std::vector<std::string> command = options.launcher;
    command.push_back(FELDORIN_CLI);
    command.insert(command.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& a : command) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment(options.environment);
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        StartChild(options, outPath.c_str(), errPath.c_str(), argv.data(), envp.data());
    }
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(capture_, ignored);
}

bool CliProcess::Stop() {
    kill(pid_, SIGSTOP);
    int wstatus = 0;
    waitpid(pid_, &wstatus, WUNTRACED);
    if (WIFSTOPPED(wstatus)) {
        return true;
    }
    wstatus_ = wstatus;
    pid_ = -1;
    return false;
}

CliResult CliProcess::Finish() {
    rusage usage{};
    if (pid_ > 0) {
        wait4(pid_, &wstatus_, 0, &usage);
        pid_ = -1;
    }
    const int wstatus = wstatus_;
    CliResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.peakKb = static_cast<std::uint64_t>(usage.ru_maxrss);
    if (options_.stdoutPath.empty()) {
        result.out = ReadFile(capture_ + "/out");
    }
    if (options_.stderrFd < 0) {
        result.err = ReadFile(capture_ + "/err");
    }
    return result;
}

CliResult RunCli(const CliOptions& options) {
    CliProcess process(options);
    return process.Finish();
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& stdoutPath,
                 std::uint64_t memoryLimitKb, int stderrFd) {
    CliOptions options;
    options.args = args;
    options.stdoutPath = stdoutPath;
    options.memoryLimitKb = memoryLimitKb;
    options.stderrFd = stderrFd;
    return RunCli(options);
}

std::vector<std::string> LatticeArgs::Args() const {
    return {"--size", std::to_string(x) + "x" + std::to_string(y),
            "--p",    p,
            "--seed", std::to_string(seed),
            "--ops",  ops};
}

void PrintTo(const LatticeArgs& args, std::ostream* os) {
    *os << args.x << "x" << args.y << " p " << args.p << " seed " << args.seed << " ops '"
        << args.ops << "'";
}

std::uint32_t RgbImage::Word(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = rgb.data() + (std::size_t{y} * width + x) * 3;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

RgbImage ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("not a PNG file: " + path + ": " + image.message);
    }
    RgbImage result;
    result.width = image.width;
    result.height = image.height;
    result.storedAsRgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
        throw std::runtime_error("cannot decode " + path + ": " + image.message);
    }
    return result;
}

}  // namespace feldorin::test
