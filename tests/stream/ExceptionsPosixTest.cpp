// The exact texts of the C library in the exceptions' messages.
#include "Exceptions.h"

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
