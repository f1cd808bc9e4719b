/*
 * Checks the stream exceptions' fixed texts, the base classes that catch them and the error kind
 * each one reports. System codes are not written as numbers here: they are derived from a kind
 * through the platform layer, so the same expectations hold whatever numbers a system uses.
 */
#include "stream/Exceptions.h"
#include "platform/PlatformError.h"

#include <gtest/gtest.h>

namespace fe {
namespace {

TEST(Exceptions, StreamErrorTextsAndHierarchy) {
    EXPECT_STREQ(EReadError().what(), "Stream read error");
    EXPECT_STREQ(EWriteError().what(), "Stream write error");
    // Callers catch by the base classes.
    EXPECT_THROW(throw EReadError(), EStreamError);
    EXPECT_THROW(throw EFCreateError("x", platform::SystemErrorCode(TErrorKind::NotFound)),
                 EStreamError);
    EXPECT_THROW(throw EAESError("x"), Exception);
    EXPECT_THROW(throw EOSError(platform::SystemErrorCode(TErrorKind::Io)), Exception);
}

// Every kind a system code stands for comes back from that code, in the exceptions too.
TEST(Exceptions, KindsTravelWithTheSystemCodes) {
    // Damaged, WrongPassword and Other are left out; the checks after the loop get them from
    // exceptions built without a system code.
    const TErrorKind Kinds[] = {
        TErrorKind::NotFound, TErrorKind::AccessDenied, TErrorKind::NoSpace,
        TErrorKind::Exists,   TErrorKind::Busy,         TErrorKind::NotAFile,
        TErrorKind::TooLarge, TErrorKind::Io,           TErrorKind::InvalidArgument,
        TErrorKind::Cancelled};
    for (TErrorKind Kind : Kinds) {
        const int Code = platform::SystemErrorCode(Kind);
        // Two kinds sharing one code would fail here, since a code maps back to a single kind.
        EXPECT_EQ(platform::ErrorKindOf(Code), Kind) << Code;
        EXPECT_EQ(EFOpenError("f", Code).Kind(), Kind);
        EXPECT_EQ(EFCreateError("f", Code).Kind(), Kind);
        const EOSError Os(Code);
        EXPECT_EQ(Os.Kind(), Kind);
        EXPECT_EQ(Os.ErrorCode(), Code);
        EXPECT_EQ(Os.Message(),
                  "System Error.  Code: " + std::to_string(Code) + ".\n" + SysErrorMessage(Code));
    }
    EXPECT_EQ(EReadError().Kind(), TErrorKind::Io);
    // Damaged is the default; a wrong password must be passed explicitly.
    EXPECT_EQ(EAESError("x").Kind(), TErrorKind::Damaged);
    EXPECT_EQ(EAESError("x", TErrorKind::WrongPassword).Kind(), TErrorKind::WrongPassword);
    EXPECT_EQ(Exception("x").Kind(), TErrorKind::Other);
}

} // namespace
} // namespace fe
