// The exact texts of the C library in the exceptions' messages.
#include "stream/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace fe {
namespace {

TEST(ExceptionsPosix, FileErrorsNameTheAbsolutePathAndTheSystemReason) {
    const std::string Cwd = std::filesystem::current_path().string();
    EXPECT_EQ(EFOpenError("/a/b/../c.txt", ENOENT).Message(),
              "Cannot open file \"/a/c.txt\". No such file or directory");
    EXPECT_EQ(EFCreateError("sub/./f.dat", EACCES).Message(),
              "Cannot create file \"" + Cwd + "/sub/f.dat\". Permission denied");
}

// Paths already absolute and normal are given back without the general folding; both ways
// must agree with it on every shape of path.
TEST(ExceptionsPosix, AbsolutePathsAgreeWithTheGeneralFolding) {
    namespace fs = std::filesystem;
    for (const std::string Path :
         {"/", "/a", "/a/b.txt", "/a/b/", "/.a/..b/...", "/a.", "/长/文件", "//a", "/a//b",
          "/a/./b", "/a/../b", "/a/b/.", "/a/b/..", "/a/b//", "/..", "rel/f", "./f", "f/../g"}) {
        SCOPED_TRACE(Path);
        EXPECT_EQ(ExpandFileName(Path), fs::absolute(Path).lexically_normal().string());
    }
}

TEST(ExceptionsPosix, OsErrorCarriesCodeAndText) {
    const EOSError Plain(ENOSPC);
    EXPECT_EQ(Plain.Message(), "System Error.  Code: 28.\nNo space left on device");
    EXPECT_EQ(Plain.ErrorCode(), ENOSPC);
    EXPECT_EQ(EOSError(EFBIG, "Set the size of \"/x\"").Message(),
              "Set the size of \"/x\"\nSystem Error.  Code: 27.\nFile too large");
    EXPECT_EQ(SysErrorMessage(EISDIR), "Is a directory");
}

} // namespace
} // namespace fe
