// Small helpers for tests that touch the file system: a private temporary folder per test
// and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fe::test {

using Bytes = std::vector<std::uint8_t>;

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* Base = std::getenv("TMPDIR");
        std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/fe-test-XXXXXX";
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Dir = Template;
    }
    void TearDown() override {
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }

    std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }

    static void WriteFile(const std::string& Path, const Bytes& Data) {
        std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Data.data()),
                  static_cast<std::streamsize>(Data.size()));
        ASSERT_TRUE(Out.good()) << Path;
    }
    static Bytes ReadFile(const std::string& Path) {
        std::ifstream In(Path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& Path) {
        std::error_code Ec;
        return std::filesystem::exists(std::filesystem::symlink_status(Path, Ec));
    }

    std::filesystem::path Dir;
};

// Bytes 0, 1, 2, ... with a seed, so that no two blocks of a test file are equal.
inline Bytes Pattern(std::size_t Length, std::uint8_t Seed = 0) {
    Bytes Data(Length);
    for (std::size_t I = 0; I < Length; ++I)
        Data[I] = static_cast<std::uint8_t>(I * 7 + Seed + (I >> 8));
    return Data;
}

} // namespace fe::test
