// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/run_cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

TempDir::TempDir() {
    std::string pattern = TempRoot() + "/feldorin-cli-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
}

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

CliResult RunCli(const std::vector<std::string>& args, const std::string& stdoutPath,
                 std::uint64_t memoryLimitKb, int stderrFd) {
    TempDir capture;
    const std::string outPath = stdoutPath.empty() ? capture.File("out") : stdoutPath;
    const std::string errPath = capture.File("err");

    std::vector<std::string> command;
    if (memoryLimitKb != 0) {
        command = {"/bin/sh", "-c",
                   "ulimit -v " + std::to_string(memoryLimitKb) + " && exec \"$0\" \"$@\""};
    }
    command.push_back(FELDORIN_CLI);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : command) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);

    CliResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (stdoutPath.empty()) {
        result.out = ReadFile(outPath);
    }
    if (stderrFd < 0) {
        result.err = ReadFile(errPath);
    }
    return result;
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
