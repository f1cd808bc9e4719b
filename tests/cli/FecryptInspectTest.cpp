// fecrypt inspect: what each FILE is, without a key, in its readable layout and as JSON; a
// file of neither format, one cut short and a damaged header each fail with their reason;
// standard input reads as the file does.
#include "FecryptFixture.h"

#include "age/AgeFormat.h"
#include "age/AgeKeys.h"
#include "stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;

// An age file of Plain under a passphrase at work factor 10, or to a new X25519 key.
std::string AgeFile(const std::string& Plain, bool Passphrase, bool Armor) {
    // The generated identities are dropped at once, so nobody can open the key form; that does not
    // matter here, as inspect works without a key. Two recipients give the header two X25519
    // stanzas, which the layout test counts. The low work factor keeps the passphrase form quick
    // to make.
    fe::TMemoryStream Source(std::vector<std::uint8_t>(Plain.begin(), Plain.end())), Dest;
    if (Passphrase)
        fe::AgeEncryptStream(Source, Dest, "password", {Armor, 10});
    else
        fe::AgeEncryptStream(
            Source, Dest,
            {fe::TAgeIdentity::Generate().Recipient(), fe::TAgeIdentity::Generate().Recipient()},
            {Armor});
    return std::string(Dest.Data().begin(), Dest.Data().end());
}

// The key is arbitrary: what inspect reports of this format comes from the clear 8-byte length and
// the file's size. Legacy("abc") is therefore 8 + 16 = 24 bytes, and Legacy("") is the 8-byte
// header alone.
std::string Legacy(const std::string& Plain) {
    return ExpectedEncryption(Plain, std::vector<std::uint8_t>(16, 0x61));
}

class FecryptInspect : public FecryptTest {};

// The layout, whole: what a reader (or a script that greps it) sees.
TEST_F(FecryptInspect, TellsEachFormatInItsLayout) {
    // 70000 is 4375 whole blocks of 16, so the old format adds no fill, and it passes one age
    // chunk of 65536 bytes, leaving 4464 for a second.
    const std::string Plain = SomeBytes(70000, 3);
    const std::string Age = AgeFile(Plain, true, false);
    WriteText(F("old"), Legacy(Plain));
    WriteText(F("new.age"), Age);
    WriteText(F("keys.age"), AgeFile("", false, true));
    const TRun R = Run({"inspect", F("old"), F("new.age"), F("keys.age")});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    // The header ends with the line of its MAC. The search first finds that line's start, then the
    // newline that closes it; the byte after it is the first of the payload, so its offset is also
    // the header's length.
    const std::size_t Header = Age.find('\n', Age.find("\n--- ") + 1) + 1;
    const std::string Payload = std::to_string(Age.size() - Header);
    // The scrypt file's figures are taken from its bytes, and its payload comes to 16 + 70000 + 2
    // * 16 = 70048. The key file's are fixed: a 22-byte version line, two stanzas of 98 bytes (a
    // 54-byte argument line and a 44-byte body line) and a 48-byte MAC line make 266. Its empty
    // plain text still takes one chunk that is only a tag, so the payload is 16 + 16 = 32.
    EXPECT_EQ(R.Out, F("old") +
                         ": FileEncryptor's own format (AES-ECB)\n"
                         "  plain text: 70000 bytes (the length in its header)\n"
                         "  size: 70008 bytes, as that length takes (an 8-byte header "
                         "and 4375 blocks of 16 bytes)\n"
                         "\n" +
                         F("new.age") +
                         ": age v1, binary\n"
                         "  stanza: scrypt, work factor 10\n"
                         "  header: " +
                         std::to_string(Header) +
                         " bytes (1 stanza)\n"
                         "  payload: " +
                         Payload +
                         " bytes (a 16-byte nonce, then 2 chunks of up to 64 KiB + a 16-byte "
                         "tag)\n"
                         "  plain text: 70000 bytes\n"
                         "\n" +
                         F("keys.age") + ": age v1, armoured (" +
                         std::to_string(ReadText(F("keys.age")).size()) +
                         " bytes of text)\n"
                         "  stanza: X25519\n"
                         "  stanza: X25519\n"
                         "  header: 266 bytes (2 stanzas)\n"
                         "  payload: 32 bytes (a 16-byte nonce, then 1 chunk of up to 64 KiB "
                         "+ a 16-byte tag)\n"
                         "  plain text: 0 bytes\n");
}

// Each failing FILE gets its block on standard output and its error on standard error; the
// others are told as ever, and the exit status is 1.
TEST_F(FecryptInspect, DamagedAndUnknownFilesFailWithTheirReason) {
    const std::string Age = AgeFile("some text", true, false);
    std::string BadStanza = Age;
    // Dropping the space spoils the stanza line but leaves the version line whole, so the file is
    // still recognised as age v1 and fails on its header instead.
    BadStanza.replace(BadStanza.find("-> scrypt"), 9, "->scrypt");
    struct TCase {
        std::string Name, Content, Line; // the block's first line (after "NAME: ") and more
        std::string Error;               // the end of the error line
    };
    // The sizes follow from the contents. The 17 characters of cut-old fill two blocks, 8 + 32 =
    // 40 bytes, of which 39 are kept. The payload of cut.age is 16 + 9 + 16 = 41 bytes, and losing
    // 20 leaves 21, less than the 32 that a nonce and one tag need.
    const std::vector<TCase> Cases = {
        {"plain.txt", "just some words\n",
         "neither an age file nor one of FileEncryptor's own format (16 bytes)",
         "neither an age file nor a file of FileEncryptor's own format"},
        {"empty", "", "neither an age file nor one of FileEncryptor's own format (0 bytes)",
         "neither an age file nor a file of FileEncryptor's own format"},
        {"cut-old", Legacy("0123456789abcdefX").substr(0, 39),
         "FileEncryptor's own format (AES-ECB)?\n  plain text: 17 bytes (the length in its "
         "header)\n  size: 39 bytes, where that length takes 40",
         "the size does not agree with the length in the header"},
        {"cut.age", Age.substr(0, Age.size() - 20), "age v1, binary\n  stanza: scrypt",
         "no age payload has 21 bytes"},
        {"header.age", BadStanza, "age v1, binary\n  damaged: the age header is damaged",
         "the age header is damaged"},
        {"v2.age", "age-encryption.org/v2\n-> X 1\n\n--- x\n", "age, a version other than v1",
         "an age file of a version other than v1"},
    };
    // Collects every name while each file is also inspected alone, so the same files can be given
    // again in one run below.
    std::vector<std::string> Args = {"inspect"};
    for (const TCase& Case : Cases) {
        WriteText(F(Case.Name), Case.Content);
        Args.push_back(F(Case.Name));
        const TRun One = Run({"inspect", F(Case.Name)});
        EXPECT_EQ(One.Exit, 1) << Case.Name << One.Out;
        // A search backwards from position 0 can match only at the start, so this checks how the
        // output begins and leaves what follows open.
        EXPECT_EQ(One.Out.rfind(F(Case.Name) + ": " + Case.Line, 0), 0u) << Case.Name << One.Out;
        // A file of neither format has no part to call damaged.
        const bool Neither = Case.Name == "plain.txt" || Case.Name == "empty";
        EXPECT_EQ(One.Out.find("  damaged: ") == std::string::npos, Neither)
            << Case.Name << One.Out;
        EXPECT_EQ(One.Err.rfind("fecrypt: error: " + F(Case.Name) + ": " + Case.Error, 0), 0u)
            << Case.Name << One.Err;
    }
    WriteText(F("good"), Legacy("x"));
    Args.push_back(F("good"));
    Args.push_back(F("missing"));
    // Six damaged or unknown files and the missing one fail, and only the good one passes: 7 of 8.
    // The good file comes after the failing ones, so its block shows that a failure does not end
    // the run.
    const TRun All = Run(Args);
    EXPECT_EQ(All.Exit, 1);
    EXPECT_NE(All.Out.find(F("good") + ": FileEncryptor's own format (AES-ECB)\n"),
              std::string::npos);
    EXPECT_NE(All.Err.find("fecrypt: error: " + F("missing") + ": "), std::string::npos) << All.Err;
    EXPECT_NE(
        All.Err.find("fecrypt: error: 7 of 8 files are damaged, of neither format or unreadable\n"),
        std::string::npos)
        << All.Err;
}

TEST_F(FecryptInspect, StandardInputReadsAsTheFileAndJsonHoldsTheSameFigures) {
    // One byte more than a full chunk of 65536, so the payload has a second chunk holding a single
    // byte.
    const std::string Age = AgeFile(SomeBytes(65537, 5), true, true);
    WriteText(F("a.age"), Age);
    WriteText(F("old"), Legacy("abc"));
    const TRun FromFile = Run({"inspect", F("a.age")});
    const TRun FromStdin = Run({"inspect", "-"}, Age);
    ASSERT_EQ(FromFile.Exit, 0) << FromFile.Err;
    ASSERT_EQ(FromStdin.Exit, 0) << FromStdin.Err;
    // Only the name at the start may differ: the path is cut off the file's output and "-" put in
    // its place.
    EXPECT_EQ(FromStdin.Out, "-" + FromFile.Out.substr(F("a.age").size()));
    const TRun OldStdin = Run({"inspect", "-"}, Legacy("abc"));
    EXPECT_EQ(OldStdin.Exit, 0) << OldStdin.Err;
    EXPECT_NE(OldStdin.Out.find("  size: 24 bytes, as that length takes"), std::string::npos)
        << OldStdin.Out;

    const TRun Json = Run({"inspect", "--json", F("a.age"), F("old")});
    ASSERT_EQ(Json.Exit, 0) << Json.Err;
    // Each field is looked for anywhere in the output, whichever file it belongs to. The opening
    // quote matters: it keeps "size" from matching inside "plain_size" or "armor_size".
    for (const std::string& Field :
         {std::string("\"format\": \"age\""), std::string("\"armored\": true"),
          "\"armor_size\": " + std::to_string(Age.size()), std::string("\"chunks\": 2"),
          std::string("\"plain_size\": 65537"), std::string("\"type\": \"scrypt\""),
          std::string("\"format\": \"legacy\""), std::string("\"plain_size\": 3"),
          std::string("\"size\": 24"), std::string("\"damaged\": false")})
        EXPECT_NE(Json.Out.find(Field), std::string::npos) << Field << "\n" << Json.Out;
    EXPECT_EQ(Json.Out.front(), '[');
    EXPECT_EQ(Json.Out.substr(Json.Out.size() - 2), "]\n");
#ifndef _WIN32
    // A name with what JSON must escape, and a byte that is not UTF-8, read back by a JSON
    // parser of its own (python's), which takes only valid JSON.
    const std::string Odd = F("q\"b\\s\nt\x7f\xff");
    WriteText(Odd, Legacy(""));
    const TRun Named = Run({"inspect", "--json", Odd});
    ASSERT_EQ(Named.Exit, 0) << Named.Err;
    const TRun Parsed = fe::test::RunProgram(
        "/usr/bin/python3",
        {"-c", "import json,sys; f = json.load(sys.stdin)[0]; "
               "print(f['file'].encode('unicode_escape').decode(), f['plain_size'], f['size'])"},
        Named.Out);
    EXPECT_EQ(Parsed.Exit, 0) << Parsed.Err << Named.Out;
    EXPECT_NE(Parsed.Out.find("q\"b\\\\s\\nt\\x7f\\ufffd 0 8\n"), std::string::npos) << Parsed.Out;
#endif
}

TEST_F(FecryptInspect, UsageErrors) {
    // No FILE at all, an option inspect does not take, and standard input named twice. The first
    // list spells out its type because the element type of the whole braced list is deduced from
    // it.
    for (const std::vector<std::string>& Args : {std::vector<std::string>{"inspect"},
                                                 {"inspect", "--armor", "x"},
                                                 {"inspect", "-", "-"}}) {
        const TRun R = Run(Args, "");
        // Status 2 marks a refused command line, as against 1 for a file that fails, and nothing
        // may reach standard output, where a script would read it as a result.
        EXPECT_EQ(R.Exit, 2) << Args.back() << R.Err;
        EXPECT_EQ(R.Out, "");
    }
}

} // namespace
