// fecrypt verify on files of the program's own format, on every system: what the format lets
// it check (the layout, the zero fill's password check), what it says it cannot, the options
// it takes, and that it writes nothing. Age files are in FecryptVerifyAgeTest.cpp.
#include "FecryptVerify.h"
#include "FecryptFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fe::test::cli {

std::string VerifyLine(const std::string& Err, const std::string& File) {
    for (const std::string& Head :
         {"fecrypt: ok: " + File + " (", "fecrypt: error: " + File + ": "})
        if (const std::size_t At = Err.find(Head);
            At != std::string::npos && (At == 0 || Err[At - 1] == '\n'))
            return Err.substr(At, Err.find('\n', At) - At);
    return {};
}

TFolderState StateOf(const std::string& Dir) {
    TFolderState State;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(PathFromUtf8(Dir))) {
        const std::string Path = Utf8Of(Entry.path());
        State[Path] = Entry.is_regular_file() ? ReadText(Path) : std::string("<folder>");
    }
    return State;
}

} // namespace fe::test::cli

namespace {

using namespace fe::test::cli;

// The key of the password "abc": its UTF-16LE form's first 3 bytes, then zeros.
std::vector<std::uint8_t> KeyOfAbc(std::size_t Length) {
    std::vector<std::uint8_t> Key(Length, 0);
    Key[0] = 'a';
    Key[2] = 'b';
    return Key;
}

const std::string LayoutOnly = "(legacy format: layout sound; the length is a multiple of 16, so "
                               "the password cannot be checked, and damage inside the blocks "
                               "cannot be seen in this format)";
std::string FillChecked(int Bytes) {
    return "(legacy format: layout sound, password checked by the " + std::to_string(Bytes) +
           " zero byte(s) that fill the last block, which a wrong password matches 1 time in 2^" +
           std::to_string(8 * Bytes) + "; damage inside the blocks cannot be seen in this format)";
}

// Files made by the independent AES, checked under the right and a wrong password: the line
// each file gets, and the exit status of the whole check.
TEST_F(FecryptTest, VerifyChecksWhatTheLegacyFormatAllowsAndSaysWhatItCannot) {
    const std::string Fill = ExpectedEncryption("five!", KeyOfAbc(16));           // 11 fill bytes
    const std::string Whole = ExpectedEncryption(SomeBytes(32, 1), KeyOfAbc(16)); // no fill
    const std::string ShortFill = ExpectedEncryption(SomeBytes(31, 2), KeyOfAbc(16));
    const std::string Empty = ExpectedEncryption("", KeyOfAbc(16));
    std::string BadLength = Fill;
    BadLength[0] = 17; // claims 17 bytes: two blocks, where one follows
    struct TFile {
        const char* Name;
        std::string Content;
        std::string Right; // the line's end under "abc"
        std::string Wrong; // ... under "xyz"
    };
    const std::string Damaged = ": the file is damaged or not an encrypted file";
    const std::string WrongPassword = ": wrong password, or the file is damaged";
    const std::vector<TFile> Files = {
        {"fill", Fill, FillChecked(11), WrongPassword},
        {"whole", Whole, LayoutOnly, LayoutOnly}, // a wrong key cannot be told
        {"short fill", ShortFill, FillChecked(1), WrongPassword},
        {"empty", Empty, LayoutOnly, LayoutOnly},
        {"cut", Whole.substr(0, Whole.size() - 16), Damaged, Damaged},
        {"cut inside a block", Fill.substr(0, Fill.size() - 1), Damaged, Damaged},
        {"bad length", BadLength, Damaged, Damaged},
        {"plain text", "just a text file, never encrypted\n", Damaged, Damaged},
        {"too short", "1234567", Damaged, Damaged},
    };
    for (const TFile& File : Files)
        WriteText(F(File.Name), File.Content);
    const TFolderState Before = StateOf(FFiles);
    for (const bool Right : {true, false}) {
        std::vector<std::string> Args{"verify", "--password-file",
                                      PasswordFile(Right ? "abc\n" : "xyz\n")};
        for (const TFile& File : Files)
            Args.push_back(F(File.Name));
        const TRun R = Run(Args);
        EXPECT_EQ(R.Exit, 1) << R.Err;
        EXPECT_EQ(R.Out, "");
        for (const TFile& File : Files) {
            const std::string& Want = Right ? File.Right : File.Wrong;
            const std::string Line = VerifyLine(R.Err, F(File.Name));
            EXPECT_TRUE(Line.ends_with(Want))
                << File.Name << (Right ? "" : ", wrong password") << ": " << Line << "\n"
                << R.Err;
        }
        const int Failed = Right ? 5 : 7;
        EXPECT_NE(R.Err.find("fecrypt: error: " + std::to_string(Failed) + " of 9 files failed"),
                  std::string::npos)
            << R.Err;
    }
    // The short fill is one byte: about one wrong password in 256 passes it, and the line says
    // so. Nothing was written, no copy, no scratch, no change.
    EXPECT_EQ(StateOf(FFiles), Before);
}

// The key size is not in the file: a file of AES-256 passes its fill check only with
// --key-size 256. -q leaves out the lines of the files that pass, -r checks a folder's files.
TEST_F(FecryptTest, VerifyTakesKeySizeQuietAndRecursive) {
    const std::string Big = ExpectedEncryption("thirty-one bytes of plain text!", KeyOfAbc(32));
    std::filesystem::create_directories(fe::test::PathFromUtf8(F("backup") + Separator + "sub"));
    WriteText(F("backup") + Separator + "sub" + Separator + "big", Big);
    WriteText(F("backup") + Separator + "small", ExpectedEncryption("abc", KeyOfAbc(16)));
    const TFolderState Before = StateOf(FFiles);
    const std::string Pw = PasswordFile("abc\n");
    const std::string BigFile = F("backup") + Separator + "sub" + Separator + "big";
    const std::string SmallFile = F("backup") + Separator + "small";

    const TRun Default = Run({"verify", "-r", "--password-file", Pw, F("backup")});
    EXPECT_EQ(Default.Exit, 1) << Default.Err;
    EXPECT_TRUE(
        VerifyLine(Default.Err, BigFile).ends_with(": wrong password, or the file is damaged"))
        << Default.Err;
    EXPECT_TRUE(VerifyLine(Default.Err, SmallFile).ends_with(FillChecked(13))) << Default.Err;

    const TRun Sized = Run({"verify", "--key-size", "256", "--password-file", Pw, BigFile});
    EXPECT_EQ(Sized.Exit, 0) << Sized.Err;
    EXPECT_EQ(Sized.Err, "fecrypt: ok: " + BigFile + " " + FillChecked(1) + "\n");

    const TRun Quiet = Run({"verify", "-q", "--recursive", "--password-file", Pw, F("backup")});
    EXPECT_EQ(Quiet.Exit, 1);
    EXPECT_EQ(VerifyLine(Quiet.Err, SmallFile), "") << Quiet.Err;
    EXPECT_NE(VerifyLine(Quiet.Err, BigFile), "") << Quiet.Err;
    EXPECT_EQ(Run({"verify", "-q", "--password-file", Pw, SmallFile}).Err, "");

    const TRun Folder = Run({"verify", "--password-file", Pw, F("backup")});
    EXPECT_EQ(Folder.Exit, 2);
    EXPECT_NE(Folder.Err.find("is a folder"), std::string::npos) << Folder.Err;
    EXPECT_EQ(StateOf(FFiles), Before);
}

// verify writes nothing, so the options about what is written are usage errors.
TEST_F(FecryptTest, VerifyRefusesTheOptionsOfWriting) {
    WriteText(F("a"), ExpectedEncryption("abc", KeyOfAbc(16)));
    const std::string Pw = PasswordFile("abc\n");
    for (const std::vector<std::string>& Options :
         {std::vector<std::string>{"--overwrite"}, {"--format", "age"}, {"--armor"}}) {
        std::vector<std::string> Args{"verify", "--password-file", Pw};
        Args.insert(Args.end(), Options.begin(), Options.end());
        Args.push_back(F("a"));
        const TRun R = Run(Args);
        EXPECT_EQ(R.Exit, 2) << Options[0] << ": " << R.Err;
        EXPECT_EQ(R.Err.find("fecrypt: ok:"), std::string::npos) << R.Err;
    }
    EXPECT_EQ(Listing(FFiles), std::set<std::string>{"a"});
}

} // namespace
