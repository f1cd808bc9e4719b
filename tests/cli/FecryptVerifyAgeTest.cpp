// fecrypt verify on age files: the damage table of the age suite (tests/age/AgeTest.cpp) and
// the passphrase vectors of the community test kit, each told as its expected class, in one
// check that goes on past every failure and writes nothing.
#include "FecryptFixture.h"
#include "FecryptVerify.h"

#include "age/AgeFormat.h"
#include "stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

const std::string Intact = "(age, intact)";
const std::string Damaged = ": the file is damaged or not an encrypted file";
const std::string WrongPassword = ": wrong password";
const std::string NotPassphrase =
    std::string(": this age file is encrypted to public keys: open it with an identity "
                "file (fecrypt decrypt -i FILE), not with a password");

// An age file of Plain under Passphrase, at work factor 10 (as the test kit's): what fecrypt
// writes but for the cost of scrypt, which each of the many files here would pay.
std::string AgeFile(const std::string& Plain, const std::string& Passphrase, bool Armor) {
    fe::TMemoryStream Source(std::vector<std::uint8_t>(Plain.begin(), Plain.end())), Dest;
    fe::AgeEncryptStream(Source, Dest, Passphrase, {Armor, 10});
    return std::string(Dest.Data().begin(), Dest.Data().end());
}

struct TCase {
    std::string Name;
    std::string Content;
    std::string Want;                    // the end of the file's line
    std::string Passphrase = "password"; // a vector's own
};

// The test kit's vectors for a passphrase alone, with the class each must be told as.
std::vector<TCase> PassphraseVectors() {
    std::vector<TCase> Cases;
    for (const auto& Entry : std::filesystem::directory_iterator(FE_AGE_TESTKIT)) {
        const std::string All = ReadText(fe::test::Utf8Of(Entry.path()));
        const std::size_t Blank = All.find("\n\n");
        const std::string Head = All.substr(0, Blank + 1);
        if (Blank == std::string::npos || Head.find("\npassphrase: ") == std::string::npos ||
            Head.find("identity: ") != std::string::npos ||
            Head.find("compressed: ") != std::string::npos)
            continue;
        const std::string File = All.substr(Blank + 2);
        const std::size_t Pass = Head.find("\npassphrase: ") + 13;
        const std::string Passphrase = Head.substr(Pass, Head.find('\n', Pass) - Pass);
        std::string Want = Damaged;
        if (Head.find("expect: success\n") != std::string::npos)
            Want = Intact;
        else if (Head.find("expect: no match\n") != std::string::npos)
            Want = File.find("\n-> scrypt ") != std::string::npos ? WrongPassword : NotPassphrase;
        Cases.push_back(
            {"kit-" + fe::test::Utf8Of(Entry.path().filename()), File, Want, Passphrase});
    }
    return Cases;
}

TEST_F(FecryptTest, VerifyTellsEveryDamagedAgeFileAndGoesOn) {
    constexpr std::size_t Chunk = 64 << 10, Sealed = Chunk + 16;
    const std::string Plain = SomeBytes(3 * Chunk + 100, 5);
    const std::string Good = AgeFile(Plain, "password", false);
    const std::size_t Payload = Good.find("\n--- ") + 1 + 4 + 43 + 1; // the nonce
    const std::size_t FirstChunk = Payload + 16;
    const auto Flip = [&](std::size_t At) {
        std::string Copy = Good;
        Copy[At] = static_cast<char>(Copy[At] ^ 0x01);
        return Copy;
    };
    std::string WorkFactor = Good;
    WorkFactor[WorkFactor.find(" 10\n") + 1] = '9'; // covered by the MAC
    const std::string Swapped =
        Good.substr(0, FirstChunk) + Good.substr(FirstChunk + Sealed, Sealed) +
        Good.substr(FirstChunk, Sealed) + Good.substr(FirstChunk + 2 * Sealed);
    // The table of AgeTest's DamageIsToldApartFromAWrongPassphrase, and the intact files
    // between the damaged ones: a failure does not stop the check.
    std::vector<TCase> Cases = {
        {"intact", Good, Intact},
        {"armoured", AgeFile(Plain, "password", true), Intact},
        {"empty", AgeFile("", "password", false), Intact},
        {"other passphrase", AgeFile("x", "other", false), WrongPassword},
        {"version line", Flip(3), Damaged},
        {"work factor", WorkFactor, Damaged},
        {"header MAC", Flip(Payload - 3), Damaged},
        {"nonce", Flip(Payload + 2), Damaged},
        {"first chunk", Flip(FirstChunk + 5), Damaged},
        {"intact again", Good, Intact},
        {"last chunk", Flip(Good.size() - 20), Damaged},
        {"last tag", Flip(Good.size() - 1), Damaged},
        {"cut in the last chunk", Good.substr(0, Good.size() - 1), Damaged},
        {"cut at a chunk edge", Good.substr(0, FirstChunk + 3 * Sealed), Damaged},
        {"cut in the header", Good.substr(0, Payload - 10), Damaged},
        {"cut behind the nonce", Good.substr(0, FirstChunk), Damaged},
        {"a byte appended", Good + "x", Damaged},
        {"chunks exchanged", Swapped, Damaged},
    };
    // Each vector is told under its own passphrase: those of "password" in the same check,
    // the others (a wrong one, for "no match") each in one of its own.
    std::vector<TCase> Others;
    const std::vector<TCase> Kit = PassphraseVectors();
    ASSERT_GE(Kit.size(), 25u);
    for (const TCase& C : Kit)
        (C.Passphrase == "password" ? Cases : Others).push_back(C);
    ASSERT_FALSE(Others.empty());
    for (const TCase& C : Others) {
        WriteText(F(C.Name), C.Content);
        const TRun R =
            Run({"verify", "--password-file", PasswordFile(C.Passphrase + "\n"), F(C.Name)});
        EXPECT_EQ(R.Exit, C.Want == Intact ? 0 : 1) << C.Name << ": " << R.Err;
        EXPECT_TRUE(VerifyLine(R.Err, F(C.Name)).ends_with(C.Want)) << C.Name << ": " << R.Err;
    }

    std::vector<std::string> Args{"verify", "--password-file", PasswordFile("password\n")};
    int Failing = 0;
    for (const TCase& C : Cases) {
        WriteText(F(C.Name), C.Content);
        Args.push_back(F(C.Name));
        Failing += C.Want != Intact;
    }
    const TFolderState Before = StateOf(FFiles);
    const TRun R = Run(Args);
    EXPECT_EQ(R.Exit, 1) << R.Err;
    EXPECT_EQ(R.Out, "");
    // The advice is that of age files, which have no key size.
    EXPECT_EQ(R.Err.find("--key-size"), std::string::npos) << R.Err;
    for (const TCase& C : Cases) {
        const std::string Line = VerifyLine(R.Err, F(C.Name));
        EXPECT_TRUE(Line.ends_with(C.Want)) << C.Name << ": " << Line;
    }
    EXPECT_NE(R.Err.find("fecrypt: error: " + std::to_string(Failing) + " of " +
                         std::to_string(Cases.size()) + " files failed the check\n"),
              std::string::npos)
        << R.Err;
    EXPECT_EQ(StateOf(FFiles), Before) << "verify wrote something";

    // Intact files alone: exit 0, one line each and nothing else.
    const TRun Ok =
        Run({"verify", "--password-file", PasswordFile("password\n"), F("intact"), F("armoured")});
    EXPECT_EQ(Ok.Exit, 0) << Ok.Err;
    EXPECT_EQ(Ok.Err, "fecrypt: ok: " + F("intact") + " " + Intact +
                          "\nfecrypt: ok: " + F("armoured") + " " + Intact + "\n");
}

} // namespace
