// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The operating system's calls that feldorin-cli makes, in plain C++ types, so that another
// system needs another platform.cpp and nothing else. Files are named by descriptors, the C
// runtime's ints, which every system has. A call that fails returns false (or -1, or none) and
// leaves the system's reason in errno, which ErrorText puts in words.
namespace feldorin::cli::platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Opens the null device onto each of standard input, output and error that is closed, so that no
// file the program opens later takes its number (and gets a progress bar or a message written
// into it); using it fails as using the closed descriptor did. Called first thing, before any
// other file is opened.
void MakeStandardDescriptorsValid();
// Whether `fd` (0 to 2) was closed when MakeStandardDescriptorsValid found it.
bool WasClosedAtStart(int fd);

std::string ErrorText(int error);

// The program's arguments in UTF-8, where main's are in another encoding (Windows gives them in
// the code page of the moment, which cannot hold every name): false where main's will do.
bool ArgumentsInUtf8(std::vector<std::string>& args);

// Paths: the directory a name is in ("." for a bare name) and the last part of it.
std::string DirectoryOf(const std::string& path);
std::string BaseName(const std::string& path);
// `path` from the root, its directory's links followed (and the name's own, when it exists);
// none when its directory cannot be found.
std::optional<std::string> Resolved(const std::string& path);
// The names in `directory`, hidden ones included; no names when it cannot be read.
std::vector<std::string> NamesIn(const std::string& directory);

enum class Kind { Missing, Regular, Directory, Link, Other };

// Which file a name or a descriptor leads to: equal for two names of one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
    Kind kind = Kind::Missing;  // also when the name cannot be looked at
    FileIdentity identity;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // the permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// What `path` is; with `followLinks` false a symbolic link is itself a Link.
FileStatus StatusOf(const std::string& path, bool followLinks = true);
// What the open file is; none when the system cannot say.
std::optional<FileStatus> StatusOf(int fd);

// What the symbolic link `path` holds.
std::optional<std::string> ReadLink(const std::string& path);

// The longest name a file in `directory` may have.
std::size_t LongestName(const std::string& directory);

// Opens an existing file to write into, not as a controlling terminal.
int OpenForWriting(const std::string& path);
// Opens `path` to read and append to, made (empty) when it does not exist, which `created`
// then says.
int OpenForUpdate(const std::string& path, bool& created);
int OpenForReading(const std::string& path);
// Whether `error` says that the file or its file system may not be written.
bool IsWriteRefused(int error);
// A new private file made from `pattern`, whose last six characters (XXXXXX) become its name.
int MakeTemporary(std::string& pattern);
// A new file in `directory` without a name, to write into and give one later (LinkAsTemporary);
// -1 where the file system cannot make one.
int MakeUnnamed(const std::string& directory);
// Gives the unnamed file open on `fd` a new name made from `pattern`, as MakeTemporary does.
bool LinkAsTemporary(int fd, std::string& pattern);
// Another descriptor of the file `fd` is open on.
int Duplicate(int fd);
// A binary stream to write through `fd`, which it then owns.
std::FILE* WriteStream(int fd);
void Close(int fd);

// Gives the file open on `fd` the mode and owner of `old` (the owner where permitted), or the
// usual permissions of a new file when there is none.
void TakeOverAttributes(int fd, const FileStatus* old);

enum class Lock { Taken, InUse, Failed };
// An exclusive lock of the whole file (or, `shared`, one that only keeps exclusive ones out),
// held while the descriptor (or a duplicate of it) is open and released when the process ends
// however it ends; taken without waiting.
Lock TryLock(int fd, bool shared = false);
// Removes the regular file `path` when no process holds its lock (TryLock): its writer is gone.
// False when it is kept.
bool RemoveIfUnlocked(const std::string& path);
// Whether another open file holds the lock of `path` (exclusive: a checkpoint being written).
bool IsLockedByAnother(const std::string& path);

bool WriteAll(int fd, std::string_view bytes);
// Appends what is left of the file to `bytes`.
bool ReadToEnd(int fd, std::string& bytes);
// Puts the file on the disk; with `dates` false, leaves out what reading it back does not need.
bool Sync(int fd, bool dates = true);
// Makes the names in `directory` last, as far as the system lets it. Allocates nothing.
void SyncDirectory(const std::string& directory);
bool Truncate(int fd, std::uint64_t size);
bool SeekToEnd(int fd);
bool SeekToStart(int fd);

// Replaces `to` by `from` in one step.
bool Rename(const std::string& from, const std::string& to);
bool Remove(const std::string& path);

bool IsTerminal(int fd);

// Whether the system's locale `name` writes decimals with a comma; nullopt where the system does
// not have that locale.
std::optional<bool> LocaleWritesDecimalComma(const std::string& name);
// strtod of `text` under the "C" locale, whatever the process's locale is.
double StrtodInCLocale(const std::string& text);

// The CPUs this process may run on, or 0 when the system does not say.
unsigned AllowedCpus();

// The signals that end the program, and of those, the ones that wait while a record is written.
std::span<const int> EndingSignals();
bool IsDeferrable(int signal);
// Calls `handler` when `signal` comes, unless the signal was ignored when the program started
// (under nohup a hang-up must not end the run): false then.
bool CatchUnlessIgnored(int signal, void (*handler)(int));
// The calls a handler may make: removes `path`; gives `signal` back its default action and
// raises it, which ends the program once the handler returns.
void RemoveFromHandler(const char* path);
void RaiseWithDefault(int signal);

}  // namespace feldorin::cli::platform
