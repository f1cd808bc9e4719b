// fecrypt under a memory limit (`ulimit -v`): an allocation the system refuses ends the run at
// its file with the program's words for it and their advice, never a C++ library's class name
// ("std::bad_alloc"). Not under the sanitizer, whose shadow memory needs terabytes of address
// space.
#include "FecryptMeasured.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fe::test::cli;

// scrypt's 256 MiB cannot be had under a limit of 160 MiB; the rest of fecrypt fits easily.
TEST_F(FecryptTest, AllocationRefusedUnderAMemoryLimitIsToldSo) {
    WriteText(F("a"), "plain");
    const std::string Err = FRoot + Separator + "err";
    const TMeasured R =
        RunMeasured({"encrypt", "--format", "age", "--password-file", PasswordFile("pw\n"), F("a")},
                    Err, rlim_t{160} << 20);
    EXPECT_EQ(R.Exit, 1) << R.Err;
    EXPECT_EQ(R.Err.rfind("fecrypt: error: " + F("a") + ": ", 0), 0u) << R.Err;
    EXPECT_NE(R.Err.find("\nfecrypt: hint: the system gave too little memory"), std::string::npos)
        << R.Err;
    EXPECT_EQ(R.Err.find("std::"), std::string::npos) << R.Err;
    EXPECT_EQ(ReadText(F("a")), "plain");
    EXPECT_FALSE(fe::test::Exists(F(Encrypted + "a")));
}

} // namespace
