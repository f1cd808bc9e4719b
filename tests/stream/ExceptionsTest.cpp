#include "Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace fe {
namespace {

TEST(Exceptions, StreamErrorTextsAndHierarchy) {
    EXPECT_STREQ(EReadError().what(), "Stream read error");
    EXPECT_STREQ(EWriteError().what(), "Stream write error");
    // Callers catch by the base classes.
    EXPECT_THROW(throw EReadError(), EStreamError);
    EXPECT_THROW(throw EFCreateError("x", ENOENT), EStreamError);
    EXPECT_THROW(throw EAESError("x"), Exception);
    EXPECT_THROW(throw EOSError(EIO), Exception);
}

TEST(Exceptions, FileErrorsNameTheAbsolutePathAndTheSystemReason) {
    const std::string Cwd = std::filesystem::current_path().string();
    EXPECT_EQ(EFOpenError("/a/b/../c.txt", ENOENT).Message(),
              "Cannot open file \"/a/c.txt\". No such file or directory");
    EXPECT_EQ(EFCreateError("sub/./f.dat", EACCES).Message(),
              "Cannot create file \"" + Cwd + "/sub/f.dat\". Permission denied");
}

TEST(Exceptions, OsErrorCarriesCodeAndText) {
    const EOSError Plain(ENOSPC);
    EXPECT_EQ(Plain.Message(), "System Error.  Code: 28.\nNo space left on device");
    EXPECT_EQ(Plain.ErrorCode(), ENOSPC);
    EXPECT_EQ(EOSError(EFBIG, "Set the size of \"/x\"").Message(),
              "Set the size of \"/x\"\nSystem Error.  Code: 27.\nFile too large");
    EXPECT_EQ(SysErrorMessage(EISDIR), "Is a directory");
}

} // namespace
} // namespace fe
