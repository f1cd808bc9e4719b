// What a hostile age header may cost fecrypt before it is refused: a few MiB, whatever the
// file holds. Its MAC is checked only once the whole header is read, so until then the header
// is held in memory; 60 MB of tiny stanzas once took 1.2 GB.
#include "FecryptMeasured.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

// A file of pieces, each written a number of times, written as it goes.
struct TPiece {
    std::string Text;
    std::size_t Times = 1;
};

void WritePieces(const std::string& Path, const std::vector<TPiece>& Pieces) {
    std::ofstream Out(fe::test::PathFromUtf8(Path), std::ios::binary);
    for (const TPiece& Piece : Pieces)
        for (std::size_t I = 0; I < Piece.Times; ++I)
            Out.write(Piece.Text.data(), static_cast<std::streamsize>(Piece.Text.size()));
    ASSERT_TRUE(Out.good());
}

std::string Repeated(const std::string& Piece, std::size_t Times) {
    std::string Text;
    for (std::size_t I = 0; I < Times; ++I)
        Text += Piece;
    return Text;
}

// The resident set of a refused file, less that of a refused file of a few bytes: the cost of
// the header alone, under the sanitizer too (both runs pay for its shadow memory). A child's
// peak includes what it had from this process before its exec, so the files are written piece
// by piece: this process stays as small for every run.
TEST_F(FecryptTest, HostileAgeHeadersAreRefusedWithinAFewMiB) {
    const std::string Version = "age-encryption.org/v1\n";
    const std::string Line64 = std::string(64, 'A') + "\n";
    const std::string LongArgs = Repeated(std::string(999, 'a') + " ", 15) + std::string(999, 'a');
    struct {
        const char* What;
        std::vector<TPiece> File;
    } const Cases[] = {
        {"60 MB of tiny stanzas", {{Version}, {"-> a\n\n", 10'000'000}}},
        {"one stanza of an endless body", {{Version + "-> a\n"}, {Line64, 130'000}}},
        {"stanzas of large bodies", {{Version}, {"-> a\n" + Repeated(Line64, 800) + "\n", 160}}},
        {"stanzas of many long arguments", {{Version}, {"-> " + LongArgs + "\n\n", 500}}},
        {"one endless line", {{Version + "-> "}, {std::string(1000, 'a'), 8000}}},
    };
    const std::string Password = PasswordFile("pw\n");
    const std::string Err = FRoot + Separator + "err";
    WriteText(F("small.age"), Version + "-> a\n\n"); // no MAC line
    const TMeasured Small =
        RunMeasured({"decrypt", "--password-file", Password, F("small.age")}, Err);
    ASSERT_EQ(Small.Exit, 1) << Small.Err;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        WritePieces(F("hostile.age"), C.File);
        const TMeasured R =
            RunMeasured({"decrypt", "--password-file", Password, F("hostile.age")}, Err);
        EXPECT_EQ(R.Exit, 1) << R.Err;
        EXPECT_NE(R.Err.find(": the file is damaged or not an encrypted file\n"), std::string::npos)
            << R.Err;
        EXPECT_LT(R.PeakKiB - Small.PeakKiB, 4 << 10)
            << "peak " << R.PeakKiB << " KiB against " << Small.PeakKiB << " KiB";
        EXPECT_FALSE(fe::test::Exists(F("已解密-hostile.age")));
    }
}

} // namespace
