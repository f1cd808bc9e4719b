// The platform layer's Windows forms of paths.
#include "platform/PlatformFile.h"

#include <gtest/gtest.h>

#include <string>

namespace fe {
namespace {

TEST(PlatformWin32, FolderPartEndsAtTheLastSeparatorOrTheDrive) {
    struct {
        std::string Path;
        std::size_t Separator;
    } const Cases[] = {
        {"C:\\docs\\a.txt", 7},
        {"C:/docs/a.txt", 7},
        {"C:\\docs/sub\\a.txt", 11},
        {"\\\\server\\share\\a.txt", 14},
        {"C:a.txt", 1}, // the drive's current folder
        {"a.txt", std::string::npos},
        {"a.txt:stream", std::string::npos}, // a stream of a file, not a folder
        {"", std::string::npos},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(platform::LastPathSeparator(C.Path), C.Separator) << C.Path;
}

TEST(PlatformWin32, AbsolutePathsAreFoldedAndUseBackslashes) {
    EXPECT_EQ(platform::AbsolutePath("C:\\a\\b\\..\\c.txt"), "C:\\a\\c.txt");
    EXPECT_EQ(platform::AbsolutePath("C:/a/./c.txt"), "C:\\a\\c.txt");
    const std::string Long = "C:\\" + std::string(300, 'x') + "\\..\\长.txt";
    EXPECT_EQ(platform::AbsolutePath(Long), "C:\\长.txt");
}

} // namespace
} // namespace fe
