/*
 * Gives each test a temporary root with a files folder inside: SetUp stores the paths that F and
 * PasswordFile build on, and TearDown removes the tree. SetUp also fixes the locale variables in
 * this process's environment, which child runs inherit, so it has to come before a run. The free
 * functions move bytes between strings and files, list a folder and make reproducible contents.
 * ExpectedEncryption builds the old format with a separate AES, so fecrypt's output can be
 * compared with bytes it did not produce itself.
 */
#include "FecryptFixture.h"

#include "support/AesOracle.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fe::test::cli {

namespace fs = std::filesystem;

std::string FecryptPath() {
#ifdef _WIN32
    // The build machine's path of fecrypt.exe means nothing to the Windows side: it is found
    // from this test program's own place in the build tree.
    static const std::string Path = [] {
        // The buffer starts at the longest path Windows allows, then shrinks to the length the
        // call returns, so no trailing nulls reach the path.
        std::wstring Self(32768, L'\0');
        Self.resize(GetModuleFileNameW(nullptr, Self.data(), static_cast<DWORD>(Self.size())));
        return Utf8Of((fs::path(Self).parent_path() / PathFromUtf8(FECRYPT_FROM_TESTS))
                          .lexically_normal()
                          .make_preferred());
    }();
    return Path;
#else
    return FECRYPT_PATH;
#endif
}

std::string ReadText(const std::string& Path) {
    EXPECT_TRUE(Exists(Path)) << Path;
    const Bytes Data = ReadFile(Path);
    return std::string(Data.begin(), Data.end());
}

void WriteText(const std::string& Path, const std::string& Data) {
    WriteFile(Path, Bytes(Data.begin(), Data.end()));
}

std::set<std::string> Listing(const std::string& Dir) {
    std::set<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(PathFromUtf8(Dir)))
        Names.insert(Utf8Of(Entry.path().filename()));
    return Names;
}

std::string SomeBytes(std::size_t Size, unsigned Seed) {
    std::string Data(Size, '\0');
    // A linear congruential generator modulo 2^32: the same size and seed give the same bytes. The
    // top byte is taken because the low bits of such a generator repeat after short periods.
    std::uint32_t X = Seed * 2654435761u + 1;
    for (char& C : Data) {
        X = X * 1664525u + 1013904223u;
        C = static_cast<char>(X >> 24);
    }
    return Data;
}

std::string ExpectedEncryption(const std::string& Plain, const std::vector<std::uint8_t>& Key) {
    std::string Expected(8, '\0');
    const std::uint64_t Length = Plain.size();
    // The length goes first, unencrypted and lowest byte first.
    for (int I = 0; I < 8; ++I)
        Expected[I] = static_cast<char>(Length >> (8 * I));
    std::string Padded = Plain;
    // Rounds up to whole blocks: 17 bytes become 32, while 16 stay 16 and 0 stay 0, so no extra
    // block is added.
    Padded.resize((Plain.size() + 15) / 16 * 16, '\0');
    const std::vector<std::uint8_t> Blocks =
        OracleEcb(Key, std::vector<std::uint8_t>(Padded.begin(), Padded.end()), true);
    Expected.append(Blocks.begin(), Blocks.end());
    return Expected;
}

std::string PastKeyWarning(const std::string& Err) {
    static const std::string Head = "fecrypt: warning: only the first ";
    if (Err.rfind(Head, 0) != 0)
        return Err;
    const std::size_t End = Err.find('\n');
    // A warning with no line end has nothing behind it, hence the empty string.
    return End == std::string::npos ? std::string() : Err.substr(End + 1);
}

void SetLocaleVariable(const char* Name, const char* Value) {
#ifdef _WIN32
    const std::wstring WideName(Name, Name + std::strlen(Name));
    const std::wstring WideValue = Value ? std::wstring(Value, Value + std::strlen(Value)) : L"";
    SetEnvironmentVariableW(WideName.c_str(), Value ? WideValue.c_str() : nullptr);
#else
    if (Value)
        setenv(Name, Value, 1);
    else
        unsetenv(Name);
#endif
}

void SetFecryptLocale(const char* Lang, const char* LcAll, const char* LcMessages) {
    SetLocaleVariable("LANG", Lang);
    SetLocaleVariable("LC_ALL", LcAll);
    SetLocaleVariable("LC_MESSAGES", LcMessages);
}

void FecryptTest::SetUp() {
    // fecrypt speaks the locale's language: the tests read its English unless they ask for
    // another, whatever the machine's locale.
    SetFecryptLocale("C.UTF-8");
    FRootPath = MakeTempFolder();
    ASSERT_FALSE(FRootPath.empty());
    FRoot = Utf8Of(FRootPath.make_preferred());
    FFiles = FRoot + Separator + "files";
    fs::create_directory(PathFromUtf8(FFiles));
}

void FecryptTest::TearDown() {
    // With an error code, a failed removal neither throws nor fails the test.
    std::error_code Ignored;
    fs::remove_all(FRootPath, Ignored);
}

std::string FecryptTest::PasswordFile(const std::string& Content) {
    const std::string Path = FRoot + Separator + "pw" + std::to_string(FPasswordFiles++);
    WriteText(Path, Content);
    return Path;
}

} // namespace fe::test::cli
