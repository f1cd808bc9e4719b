// What the end-to-end tests of fecrypt share: the program's path, a private folder of files
// per test, running the program, and the encrypted bytes an independent AES expects. Paths
// are UTF-8 strings with the system's separator, as a user would type them.
#pragma once

#include "support/ProgramRunner.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fe::test::cli {

inline const std::string Encrypted = "已加密-";
inline const std::string Decrypted = "已解密-";

#ifdef _WIN32
inline constexpr char Separator = '\\';
#else
inline constexpr char Separator = '/';
#endif

using TRun = TProgramResult;

// The fecrypt of this build.
std::string FecryptPath();

std::string ReadText(const std::string& Path); // the bytes of a file
void WriteText(const std::string& Path, const std::string& Data);
std::set<std::string> Listing(const std::string& Dir); // the names in a folder
std::string SomeBytes(std::size_t Size, unsigned Seed);

// Err past the one warning line that says how many of the password's characters count,
// which every password of two characters or more gets (the key takes the first n bytes of
// its n-unit UTF-16 form); Err itself when it does not start with that line.
std::string PastKeyWarning(const std::string& Err);

// Header + AES-ECB of the zero-filled plain bytes, built with the independent AES.
std::string ExpectedEncryption(const std::string& Plain, const std::vector<std::uint8_t>& Key);

// The locale variables every fecrypt started from now on inherits (nullptr: not set).
// FecryptTest's SetUp sets LANG=C.UTF-8 alone, for fecrypt's English.
void SetFecryptLocale(const char* Lang, const char* LcAll = nullptr,
                      const char* LcMessages = nullptr);

class FecryptTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A name in the folder of the listed files.
    std::string F(const std::string& Name) const { return FFiles + Separator + Name; }
    TRun Run(const std::vector<std::string>& Args, const std::string& Stdin = {}) {
        return RunProgram(FecryptPath(), Args, Stdin);
    }
    // A new password file, outside the folder of the listed files.
    std::string PasswordFile(const std::string& Content);

    std::filesystem::path FRootPath;
    std::string FRoot;
    std::string FFiles; // the folder of the listed files; holds nothing else
    int FPasswordFiles = 0;
};

} // namespace fe::test::cli
