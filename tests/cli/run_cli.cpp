// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/run_cli.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

// Runs feldorin-cli as a child process for the tests and hands back its exit status, output,
// errors and peak memory, and reads the files it writes. A CliProcess starts the child in its
// constructor with output sent to files in a fresh capture directory, Finish waits and reads those
// files, and the destructor kills a child still running and removes the directory. Both platform
// branches implement the same class, and RunCli wraps start and Finish in one call. The CSV and
// PNG readers turn captured text and image files into values that tests can compare.
extern char** environ;
#endif

namespace feldorin::test {

namespace {

// A path of the tests (UTF-8) as the file system's calls take it.
std::filesystem::path FsPath(const std::string& path) {
    // Going through u8string makes the bytes count as UTF-8 whatever the platform's narrow
    // encoding is.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string FromFsPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32

// create_directory returns false when the name is taken, so another random name is tried; other
// failures throw from the call itself.
std::string MakeTempDirectory() {
    const std::filesystem::path root = std::filesystem::temp_directory_path();
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = root / ("feldorin-cli-test-" + std::to_string(seed()));
        if (std::filesystem::create_directory(dir)) {
            return FromFsPath(dir);
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

#else

std::string TempRoot() {
    const char* root = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would be made at the root of the
    // file system.
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

std::string MakeTempDirectory() {
    std::string pattern = TempRoot() + "/feldorin-cli-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    return pattern;
}

#endif

}  // namespace

TempDir::TempDir() : path_(MakeTempDirectory()) {}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(path_), ignored);
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(path_))) {
        names.push_back(FromFsPath(entry.path().filename()));
    }
    // Directory iteration has no fixed order, so sorting is what lets tests compare the list
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Splits at each comma with no regard to quotes: "a,,b" gives "a", "" and "b", and an empty line
// gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        // At the last field comma is npos, so the length is huge and substr cuts it to the end of
        // the line.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// Mismatches are recorded as non-fatal test failures and parsing goes on. The keys come from the
// expected header, not from the line that was read.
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
        // Stopping at the shorter of the two keeps a malformed line in range: surplus fields are
        // dropped, and missing columns are absent from the row, so at() on them throws.
        for (std::size_t k = 0; k < std::min(fields.size(), columns.size()); ++k) {
            row[columns[k]] = fields[k];
        }
        rows.push_back(row);
    }
    return rows;
}

// Binary mode keeps line endings as they are, so outputs can be compared byte for byte. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so a read that follows sees all the
    // bytes. Existing content is replaced.
    std::ofstream(FsPath(path), std::ios::binary) << text;
}

#ifdef _WIN32

namespace {

// Also used for arguments and environment entries: the path type serves only as the UTF-8 to
// UTF-16 converter.
std::wstring Wide(const std::string& text) {
    const std::filesystem::path path = FsPath(text);
    return path.wstring();
}

// One argument as CommandLineToArgvW reads it back: quoted, with the backslashes before a quote
// doubled.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there n of them become 2n + 1, the last
        // escaping the quote itself, so one backslash and a quote turn into three and the quote.
        // Before another character the count is unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Trailing backslashes stand before the closing quote, so they are doubled to keep them from
    // escaping it.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// feldorin-cli is built beside the tests (FELDORIN_CLI is its name there).
std::wstring CliPath() {
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    return (std::filesystem::path(std::wstring(self, n)).parent_path() / FELDORIN_CLI).wstring();
}

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    // The TRUE marks the handle as inheritable, without which the child could not use it as a
    // standard stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE handle =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open a file for feldorin-cli");
    }
    return handle;
}

// The test's environment with `added` in front, each name once.
std::wstring Environment(const std::vector<std::string>& added) {
    std::vector<std::wstring> entries;
    for (const std::string& e : added) {
        entries.push_back(Wide(e));
    }
    const auto overridden = [&](const std::wstring& entry) {
        // The search for '=' starts at index 1 because Windows keeps entries whose names begin
        // with '=', such as "=C:=C:\dir". The name keeps its '=', so "PATH=" does not match
        // "PATHEXT=".
        const std::wstring name = entry.substr(0, entry.find(L'=', 1) + 1);
        // Only the first added.size() entries are compared; those after them are inherited ones
        // appended by the loop below.
        return std::any_of(
            entries.begin(), entries.begin() + added.size(),
            [&](const std::wstring& e) { return e.compare(0, name.size(), name) == 0; });
    };
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of null-terminated strings closed by an empty one, so each step skips a
    // string and its terminator.
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
        if (!overridden(e)) {
            entries.emplace_back(e);
        }
    }
    FreeEnvironmentStringsW(block);
    std::wstring joined;
    for (const std::wstring& e : entries) {
        joined += e;
        joined.push_back(L'\0');
    }
    // This second null in a row ends the block for CreateProcessW.
    joined.push_back(L'\0');
    return joined;
}

}  // namespace

// No address space limits, file size limits, ignored signals or launchers on Windows: the tests
// that need them are not built there.
CliProcess::CliProcess(const CliOptions& options) : options_(options) {
    capture_ = MakeTempDirectory();
    const std::string outPath = options.stdoutPath.empty() ? capture_ + "/out" : options.stdoutPath;
    const std::string errPath = capture_ + "/err";
    if (options.memoryLimitKb != 0 || options.fileSizeLimit != 0 || !options.ignored.empty() ||
        !options.launcher.empty()) {
        throw std::runtime_error("a limit, an ignored signal or a launcher on Windows");
    }
    std::wstring command = Quoted(CliPath());
    for (const std::string& a : options.args) {
        command += L" " + Quoted(Wide(a));
    }
    const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = Inheritable(Wide(outPath), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = INVALID_HANDLE_VALUE;
    if (options.stderrFd >= 0) {
        // The duplicate is inheritable and belongs to this constructor, so closing err below
        // leaves the caller's descriptor open.
        DuplicateHandle(GetCurrentProcess(),
                        reinterpret_cast<HANDLE>(_get_osfhandle(options.stderrFd)),
                        GetCurrentProcess(), &err, 0, TRUE, DUPLICATE_SAME_ACCESS);
    } else {
        err = Inheritable(Wide(errPath), GENERIC_WRITE, CREATE_ALWAYS);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring environment = Environment(options.environment);
    PROCESS_INFORMATION started{};
    // Under wine a start can fail now and then while the machine is loaded (the wine server is
    // shared by every test running at once): a few more tries before the test fails for it.
    BOOL ok = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        if (attempt != 0) {
            // The waits double from 400 ms before the second try to 3200 ms before the fifth, 6
            // seconds in all.
            Sleep(200u << attempt);
        }
        // CreateProcessW may write to the command line, hence the mutable buffer. The TRUE lets
        // the child inherit the three handles.
        ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                            &started);
        // Read at once, since later system calls such as CloseHandle can replace the error code.
        error = ok ? 0 : GetLastError();
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!ok) {
        throw std::runtime_error("cannot start feldorin-cli (error " + std::to_string(error) + ")");
    }
    CloseHandle(started.hThread);
    // The process handle stays open until Finish or the destructor, as the exit code and memory
    // figures are read through it.
    process_ = started.hProcess;
    pid_ = static_cast<int>(started.dwProcessId);
}

CliProcess::~CliProcess() {
    // process_ is null once Finish has run, so only an unfinished child is terminated. The wait
    // lets it end before its capture files are removed.
    if (process_ != nullptr) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(capture_), ignored);
}

bool CliProcess::Stop() {
    throw std::runtime_error("no stopping a process on Windows");
}

CliResult CliProcess::Finish() {
    CliResult result;
    if (process_ != nullptr) {
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        // Codes from 0xC0000000 up are the system's for a crash or a kill.
        result.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
        PROCESS_MEMORY_COUNTERS memory{};
        // The counters can still be read after the process has exited, as long as its handle is
        // open.
        if (GetProcessMemoryInfo(process_, &memory, sizeof memory) != 0) {
            result.peakKb = memory.PeakWorkingSetSize / 1024;
        }
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (options_.stdoutPath.empty()) {
        result.out = ReadFile(capture_ + "/out");
    }
    if (options_.stderrFd < 0) {
        result.err = ReadFile(capture_ + "/err");
    }
    return result;
}

#else

namespace {

// The child's side of the start, between fork and exec: only calls that are safe there.
[[noreturn]] void StartChild(const CliOptions& options, const char* outPath, const char* errPath,
                             char* const* argv, char* const* envp) {
    // Failures end the child with _exit(127), which skips the exit handlers and stream flushing
    // copied from the parent.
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
        // Soft and hard limit are the same, so the program cannot raise its own. A memoryLimitKb
        // of 400000 becomes 409,600,000 bytes. Limits carry over execve, and so reach whatever is
        // started here.
        const rlimit limit{options.memoryLimitKb * 1024, options.memoryLimitKb * 1024};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.fileSizeLimit != 0) {
        // An ignored signal stays ignored across execve, unlike a handler, which would be reset to
        // the default.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const int s : options.ignored) {
        signal(s, SIG_IGN);
    }
    execve(argv[0], argv, envp);
    // Reached only when execve fails. The parent's constructor has returned normally by then, so
    // the failure shows as status 127 from Finish.
    _exit(127);
}

}  // namespace

CliProcess::CliProcess(const CliOptions& options) : options_(options) {
    capture_ = MakeTempDirectory();
    const std::string outPath = options.stdoutPath.empty() ? capture_ + "/out" : options.stdoutPath;
    const std::string errPath = capture_ + "/err";

    // With a launcher its path becomes argv[0], which is what execve runs, and feldorin-cli and
    // its arguments follow as the launcher's arguments.
    std::vector<std::string> command = options.launcher;
    command.push_back(FELDORIN_CLI);
    command.insert(command.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // argv and envp point into these strings, so command and environment must not change between
    // here and the fork.
    for (std::string& a : command) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Added entries go ahead of the inherited ones, which stay in the list even under the same
    // name; a lookup that takes the first match finds the added value.
    std::vector<std::string> environment(options.environment);
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // All strings and pointer arrays are built before this point because the child should not
    // allocate memory between fork and exec.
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
        // SIGKILL also ends a child that Stop has left stopped; waitpid then reaps it before its
        // files are removed.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(capture_, ignored);
}

// Needs a child that has not been reaped, so it belongs before Finish. The wait with WUNTRACED
// returns once the child has really stopped, or has ended.
bool CliProcess::Stop() {
    kill(pid_, SIGSTOP);
    int wstatus = 0;
    waitpid(pid_, &wstatus, WUNTRACED);
    if (WIFSTOPPED(wstatus)) {
        return true;
    }
    // The wait has reaped the ended child, so its status is kept for Finish, and pid_ is cleared
    // so that nobody waits for or signals that number again.
    wstatus_ = wstatus;
    pid_ = -1;
    return false;
}

CliResult CliProcess::Finish() {
    // Stays zero when Stop has already reaped the child, and peakKb is then 0.
    rusage usage{};
    if (pid_ > 0) {
        // Waits for the end, not for a stop: a child that Stop has halted must be continued or
        // killed first, or this blocks.
        wait4(pid_, &wstatus_, 0, &usage);
        pid_ = -1;
    }
    const int wstatus = wstatus_;
    CliResult result;
    // Death by a signal gives -1, which keeps it apart from each exit status a program can return.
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

#endif

CliResult RunCli(const CliOptions& options) {
    CliProcess process(options);
    // The result is complete before process is destroyed, and the captured files go with it.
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
    // With x 16 and y 12 the size argument is "16x12".
    return {"--size", std::to_string(x) + "x" + std::to_string(y),
            "--p",    p,
            "--seed", std::to_string(seed),
            "--ops",  ops};
}

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in test
// names and failure messages.
void PrintTo(const LatticeArgs& args, std::ostream* os) {
    *os << args.x << "x" << args.y << " p " << args.p << " seed " << args.seed << " ops '"
        << args.ops << "'";
}

std::uint32_t RgbImage::Word(std::uint32_t x, std::uint32_t y) const {
    // Needs x < width and y < height. The size_t makes the product wide enough for large images;
    // with width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
    const std::uint8_t* p = rgb.data() + (std::size_t{y} * width + x) * 3;
    // Red lands in the low byte: the bytes 0x11, 0x22, 0x33 give 0x00332211.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

RgbImage ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // libpng reads from this buffer until png_image_finish_read, so it must outlive both calls.
    const std::string bytes = ReadFile(path);
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        throw std::runtime_error("not a PNG file: " + path + ": " + image.message);
    }
    RgbImage result;
    result.width = image.width;
    result.height = image.height;
    // Must come before the next assignment: format holds the file's own layout here, and setting
    // it then asks libpng to convert to RGB.
    result.storedAsRgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE depends on format, so the buffer is sized only after RGB has been chosen.
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows from the top down, the layout that Word indexes.
    if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
        throw std::runtime_error("cannot decode " + path + ": " + image.message);
    }
    return result;
}

}  // namespace feldorin::test
