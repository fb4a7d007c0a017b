// SPDX-License-Identifier: GPL-3.0-or-later
// The platform file's names of paths, on the system it is built for.
#include "cli/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace feldorin::cli::platform {
namespace {

// Checks the platform helpers for splitting paths, telling kinds of file apart and reading numbers
// against fixed expectations. One table drives the split into directory and name, and the
// preprocessor picks its last rows, since a backslash or a drive letter means something only on
// Windows. The tests share no state and can run in any order.
TEST(PlatformPaths, DirectoryAndNameOfAPath) {
    const struct {
        std::string path;
        std::string directory;
        std::string name;
    } cases[] = {
        {"picture.png", ".", "picture.png"},
        {"out/picture.png", "out", "picture.png"},
        {"/picture.png", "/", "picture.png"},
        {"/a/b/picture.png", "/a/b", "picture.png"},
        {"out/", "out", ""},
#ifdef _WIN32
        {"out\\picture.png", "out", "picture.png"},
        {"a/b\\picture.png", "a/b", "picture.png"},
        {"C:\\picture.png", "C:\\", "picture.png"},
        {"C:/picture.png", "C:/", "picture.png"},
        {"C:\\a\\picture.png", "C:\\a", "picture.png"},
        {"C:picture.png", "C:.", "picture.png"},  // the current directory of drive C
        {"\\\\server\\share\\picture.png", "\\\\server\\share", "picture.png"},
        {"Решётка\\файл.png", "Решётка", "файл.png"},
#else
        {"out\\picture.png", ".", "out\\picture.png"},  // a backslash is a letter of a name
        {"C:picture.png", ".", "C:picture.png"},
#endif
    };
    for (const auto& c : cases) {
        // A failed check below shows only the two strings compared, so the trace adds the path
        // they came from.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirectoryOf(c.path), c.directory);
        EXPECT_EQ(BaseName(c.path), c.name);
    }
}

TEST(PlatformPaths, TheNullDeviceIsNoRegularFile) {
#ifdef _WIN32
    const FileStatus status = StatusOf("NUL");
#else
    const FileStatus status = StatusOf("/dev/null");
#endif
    EXPECT_EQ(status.kind, Kind::Other);
}

TEST(PlatformPaths, NumbersAreReadInTheCLocale) {
    // The results are compared exactly. 0.5 is a power of two, but 1e-3 and 0.1 have no exact
    // binary form, so the function must round them as the compiler rounds the literals.
    EXPECT_EQ(StrtodInCLocale("0.5"), 0.5);
    EXPECT_EQ(StrtodInCLocale("1e-3"), 1e-3);
    EXPECT_EQ(StrtodInCLocale("0.1"), 0.1);
}

}  // namespace
}  // namespace feldorin::cli::platform
