// Small helpers for tests that touch the file system: a private temporary folder per test
// and whole-file reads and writes. Paths are UTF-8 strings, as everywhere in the program;
// on Windows they become UTF-16 for the file system, never the ANSI code page.
#pragma once

#include "support/Pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fe::test {

std::filesystem::path PathFromUtf8(const std::string& Utf8);
std::string Utf8Of(const std::filesystem::path& Path);

// A new folder under the system's temporary folder ($TMPDIR, %TEMP%), with a random name,
// for its owner only.
std::filesystem::path MakeTempFolder();

void WriteFile(const std::string& Path, const Bytes& Data);
Bytes ReadFile(const std::string& Path);
bool Exists(const std::string& Path); // without following a final link

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { Dir = MakeTempFolder(); }
    void TearDown() override {
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }

    std::string PathOf(const std::string& Name) const { return Utf8Of(Dir / PathFromUtf8(Name)); }

    static void WriteFile(const std::string& Path, const Bytes& Data) {
        test::WriteFile(Path, Data);
    }
    static Bytes ReadFile(const std::string& Path) { return test::ReadFile(Path); }
    static bool Exists(const std::string& Path) { return test::Exists(Path); }

    std::filesystem::path Dir;
};

} // namespace fe::test
