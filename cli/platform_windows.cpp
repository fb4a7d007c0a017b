// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of feldorin-cli. Names arrive in UTF-8 and reach the system as UTF-16; files
// are opened by CreateFileW, sharing deletion so that a file may be renamed or removed while open
// (as POSIX allows), and become the C runtime's descriptors, in binary mode.
#include <fcntl.h>
#include <io.h>
#include <locale.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

#include "cli/platform.h"

namespace feldorin::cli::platform {

namespace {

bool closedAtStart[3] = {};

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), n, nullptr,
                        nullptr);
    return narrow;
}

// The system's reasons in errno's words, for the few that a user meets.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EIO;
    }
}

bool Failed() {
    errno = ErrnoOf(GetLastError());
    return false;
}

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor of `path` opened as CreateFileW's `disposition` says; -1 with errno set on failure.
int Open(const std::string& path, DWORD access, DWORD disposition, int flags) {
    const HANDLE handle = CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Where the name after the directory starts: after the last separator, or after a drive's colon.
std::size_t NameStart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) {
        return separator + 1;
    }
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

FileStatus FromHandle(HANDLE handle) {
    FileStatus status;
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &info) == 0) {
        status.kind = Kind::Other;  // a device (NUL, CON), a pipe
        return status;
    }
    status.kind =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory : Kind::Regular;
    status.identity = {info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    status.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    return status;
}

}  // namespace

void MakeStandardDescriptorsValid() {
    for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
        if (_get_osfhandle(fd) >= 0) {
            // Binary, so that a line ends in "\n" as on every other system.
            _setmode(fd, _O_BINARY);
            continue;
        }
        closedAtStart[fd] = true;
        // Opened the wrong way round, as on POSIX: using it fails as the closed one did.
        const int opened = _open("NUL", fd == kStandardInput ? _O_WRONLY : _O_RDONLY);
        if (opened >= 0 && opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
}

bool WasClosedAtStart(int fd) {
    return fd >= kStandardInput && fd <= kStandardError && closedAtStart[fd];
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool ArgumentsInUtf8(std::vector<std::string>& args) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return false;
    }
    args.clear();
    for (int k = 0; k < count; ++k) {
        args.push_back(Narrow(wide[k], std::wcslen(wide[k])));
    }
    LocalFree(wide);
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t start = NameStart(path);
    if (start == 0) {
        return ".";
    }
    if (!IsSeparator(path[start - 1])) {
        return path.substr(0, start) + ".";  // "C:name": the current directory of drive C
    }
    // The root keeps its separator ("/", "C:\"), any other directory loses it.
    const bool root = start == 1 || (start == 3 && path[1] == ':');
    return path.substr(0, root ? start : start - 1);
}

std::string BaseName(const std::string& path) {
    return path.substr(NameStart(path));
}

std::optional<std::string> Resolved(const std::string& path) {
    const FileStatus directory = StatusOf(DirectoryOf(path));
    if (directory.kind != Kind::Directory) {
        return std::nullopt;
    }
    const std::wstring wide = Wide(path);
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || written == 0 || written >= n) {
        return std::nullopt;
    }
    // Names differ in case alone only where the file system says so, which it seldom does.
    CharLowerBuffW(full.data(), written);
    return Narrow(full.data(), written);
}

std::vector<std::string> NamesIn(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(Narrow(found.cFileName, std::wcslen(found.cFileName)));
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return names;
}

// Windows links (reparse points) are followed by every call here, so no name is a Link.
FileStatus StatusOf(const std::string& path, bool) {
    const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    const FileStatus status = FromHandle(handle);
    CloseHandle(handle);
    return status;
}

std::optional<FileStatus> StatusOf(int fd) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return FromHandle(handle);
}

std::optional<std::string> ReadLink(const std::string&) {
    errno = EINVAL;
    return std::nullopt;
}

std::size_t LongestName(const std::string&) {
    return 255;
}

int OpenForWriting(const std::string& path) {
    return Open(path, GENERIC_WRITE, OPEN_EXISTING, _O_WRONLY | _O_NOINHERIT);
}

int OpenForUpdate(const std::string& path, bool& created) {
    for (;;) {
        if (const int fd =
                Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, _O_RDWR | _O_NOINHERIT);
            fd >= 0 || errno != ENOENT) {
            created = false;
            return fd;
        }
        // Made here, unless another made it since: then it is opened as theirs.
        if (const int fd =
                Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, _O_RDWR | _O_NOINHERIT);
            fd >= 0 || errno != EEXIST) {
            created = fd >= 0;
            return fd;
        }
    }
}

int OpenForReading(const std::string& path) {
    return Open(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_NOINHERIT);
}

bool IsWriteRefused(int error) {
    return error == EROFS || error == EACCES || error == EPERM;
}

int MakeTemporary(std::string& pattern) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::minstd_rand draw(seed());
    const std::size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t k = at; k < pattern.size(); ++k) {
            pattern[k] = kLetters[draw() % (sizeof kLetters - 1)];
        }
        if (const int fd =
                Open(pattern, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, _O_RDWR | _O_NOINHERIT);
            fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

int MakeUnnamed(const std::string&) {
    return -1;  // Windows names every file it makes
}

bool LinkAsTemporary(int, std::string&) {
    errno = ENOTSUP;
    return false;
}

int Duplicate(int fd) {
    return _dup(fd);
}

std::FILE* WriteStream(int fd) {
    return _fdopen(fd, "wb");
}

void Close(int fd) {
    _close(fd);
}

// A new file takes the permissions of its directory; only the read-only mark is carried over.
void TakeOverAttributes(int fd, const FileStatus* old) {
    if (old != nullptr && (old->mode & 0222) == 0) {
        FILE_BASIC_INFO info{};
        const HANDLE handle = HandleOf(fd);
        if (GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) != 0) {
            info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
            SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
        }
    }
}

// The lock covers every byte a file can have. Windows keeps other processes from reading and
// writing what an exclusive lock holds, which no reader of a file being written should do anyway.
Lock TryLock(int fd, bool shared) {
    OVERLAPPED at{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
    if (LockFileEx(HandleOf(fd), flags, 0, MAXDWORD, MAXDWORD, &at) != 0) {
        return Lock::Taken;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Lock::InUse : Lock::Failed;
}

bool IsLockedByAnother(const std::string& path) {
    const int fd = Open(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_NOINHERIT);
    if (fd < 0) {
        return false;
    }
    const bool locked = TryLock(fd, true) == Lock::InUse;
    _close(fd);
    return locked;
}

bool RemoveIfUnlocked(const std::string& path) {
    const int fd = Open(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_NOINHERIT);
    if (fd < 0) {
        return false;
    }
    const std::optional<FileStatus> status = StatusOf(fd);
    bool removed = false;
    if (status && status->kind == Kind::Regular && TryLock(fd) == Lock::Taken &&
        StatusOf(path).identity == status->identity) {
        removed = DeleteFileW(Wide(path).c_str()) != 0;
    }
    _close(fd);
    return removed;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int n = _write(fd, bytes.data(), chunk);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadToEnd(int fd, std::string& bytes) {
    // A directory opens as any file (as on POSIX), and reading it is what fails.
    if (const std::optional<FileStatus> status = StatusOf(fd);
        status && status->kind == Kind::Directory) {
        errno = EISDIR;
        return false;
    }
    char buffer[1 << 16];
    for (int n; (n = _read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool Sync(int fd, bool) {
    return FlushFileBuffers(HandleOf(fd)) != 0 || Failed();
}

// NTFS journals its names; a directory cannot be flushed by a process that is not an
// administrator.
void SyncDirectory(const std::string&) {}

bool Truncate(int fd, std::uint64_t size) {
    return _chsize_s(fd, static_cast<__int64>(size)) == 0;
}

bool SeekToEnd(int fd) {
    return _lseeki64(fd, 0, SEEK_END) >= 0;
}

bool SeekToStart(int fd) {
    return _lseeki64(fd, 0, SEEK_SET) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
           Failed();
}

bool Remove(const std::string& path) {
    return DeleteFileW(Wide(path).c_str()) != 0 || Failed();
}

// The C runtime's isatty holds every character device a terminal, NUL among them.
bool IsTerminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

std::optional<bool> LocaleWritesDecimalComma(const std::string& name) {
    // Windows names locales "de-DE" where POSIX says "de_DE.UTF-8".
    std::string windowsName = name.substr(0, name.find_first_of(".@"));
    std::replace(windowsName.begin(), windowsName.end(), '_', '-');
    const _locale_t locale = _create_locale(LC_NUMERIC, windowsName.c_str());
    if (locale == nullptr) {
        return std::nullopt;
    }
    char text[8] = {};
    _snprintf_l(text, sizeof text, "%.1f", locale, 0.5);
    _free_locale(locale);
    return text[1] == ',';
}

double StrtodInCLocale(const std::string& text) {
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    return _strtod_l(text.c_str(), nullptr, cLocale);
}

unsigned AllowedCpus() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
        return 0;
    }
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

// Windows has no signals from outside: Ctrl+C and Ctrl+Break come as SIGINT, and closing the
// console, logging off and shutting down as SIGTERM, each on a thread of its own that the system
// starts. No write can raise SIGPIPE: a write to a closed pipe fails instead.
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM};

std::atomic<void (*)(int)> handlers[2] = {};

std::atomic<void (*)(int)>& HandlerOf(int signal) {
    return handlers[signal == SIGINT ? 0 : 1];
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    void (*handler)(int) = HandlerOf(signal).load();
    if (handler == nullptr) {
        return FALSE;
    }
    handler(signal);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process once this returns: a deferred signal's writes finish first
        // (the system waits a few seconds at most).
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

std::span<const int> EndingSignals() {
    return kEndingSignals;
}

bool IsDeferrable(int) {
    return true;
}

bool CatchUnlessIgnored(int signal, void (*handler)(int)) {
    static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    (void)installed;
    HandlerOf(signal).store(handler);
    return true;
}

void RemoveFromHandler(const char* path) {
    // The handler runs on a thread of its own, so it may convert the name as any code does.
    wchar_t wide[MAX_PATH * 4];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(std::size(wide))) > 0) {
        DeleteFileW(wide);
    }
}

// The status a console program ended by Ctrl+C has on Windows.
void RaiseWithDefault(int) {
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
}

}  // namespace feldorin::cli::platform
