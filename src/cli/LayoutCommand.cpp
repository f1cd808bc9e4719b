/*
 * Tells what each named file is from its layout alone, without decrypting. RunInspect opens the
 * files one by one, and Inspect fills a TFound for each, looking for age first and then for the
 * program's own format, which needs the file's size. Text or JsonObject then turns the TFound into
 * a report for standard output, while problems are gathered for standard error. An empty Problem
 * means a sound file, and a negative size means one that is not known; both printers and the exit
 * code rest on that.
 */
#include "cli/LayoutCommand.h"

#include "age/AgeLayout.h"
#include "batch/KnownFormat.h"
#include "cipher/FileHeader.h"
#include "cipher/PeekedStream.h"
#include "cli/CliError.h"
#include "cli/CliObserver.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "cli/StdInStream.h"
#include "platform/TextUtf.h"
#include "platform/Translate.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

namespace fe::cli {

namespace {

// A length in the header beyond this is no file's: the first 8 bytes of text, or of an age
// file, read so claim more than 10^17 bytes. Below it a size that disagrees is told as a
// damaged file of the program's own format rather than as a file of no format.
constexpr std::int64_t PlausibleLegacyLength = 100'000'000'000'000'000;

TCliError Usage(const std::string& Message) {
    return TCliError(Message, FE_TR("try 'fecrypt --help'"), ExitUsage);
}

// What one FILE turned out to be.
struct TFound {
    std::string File;
    // The order matters: JsonObject uses the value as an index into its Formats array, so a change
    // here needs the same change there.
    enum class TFormat { Unreadable, Neither, Legacy, Age } Format = TFormat::Neither;
    std::string Problem; // empty when the file is sound
    // Stays -1 for an age file, whose sizes are in Age instead.
    std::int64_t Size = -1;
    // The program's own format.
    std::int64_t LegacyLength = -1;
    // The size the file should have for LegacyLength; set only when Format is Legacy. LegacyLength
    // itself may hold a decoded number for a file of neither format.
    std::int64_t LegacyExpected = -1;
    // age.
    TAgeInspection Age;
};

std::string Bytes(std::int64_t Count) {
    return Filled(Count == 1 ? FE_TR("%1 byte") : FE_TR("%1 bytes"), {std::to_string(Count)});
}

// Any other type, or a scrypt stanza with another number of arguments, shows its type alone, so
// Args[1] is read only where it exists.
std::string StanzaLine(const TAgeStanzaInfo& Stanza) {
    // scrypt's second argument is its work factor, which tells what opening it costs.
    if (Stanza.Type == "scrypt" && Stanza.Args.size() == 2)
        return Filled(FE_TR("  stanza: %1, work factor %2"), {Stanza.Type, Stanza.Args[1]}) + "\n";
    return Filled(FE_TR("  stanza: %1"), {Stanza.Type}) + "\n";
}

// The empty string for Sound is what marks the file as undamaged in TFound::Problem.
std::string AgeProblem(const TAgeInspection& Age) {
    switch (Age.Result) {
    case TAgeInspectResult::Sound:
        return {};
    case TAgeInspectResult::UnknownVersion:
        return FE_TR("an age file of a version other than v1, which this program does not read");
    case TAgeInspectResult::DamagedHeader:
        return FE_TR("the age header is damaged (it does not parse, or holds more than any real "
                     "file's)");
    case TAgeInspectResult::DamagedArmor:
        return FE_TR("the armour is damaged (not strict PEM, or not base64 of 64 columns)");
    case TAgeInspectResult::BadPayloadSize:
        return Filled(
            FE_TR("no age payload has %1 (cut short, extended, or not an age file behind its "
                  "header)"),
            {Bytes(Age.PayloadSize)});
    }
    // Reached only by a value outside the enumerators. With no default above, a compiler can warn
    // when a new result is not handled.
    return {};
}

// Reads Source (at its start) and tells what it holds.
void Inspect(TStream& Source, TFound& Found) {
    // The start is held in a buffer, so it can be examined and then read again as part of the
    // stream, even from a pipe.
    TPeekedStream Peeked(Source, batch::KnownFormatSniffSize());
    // The size is passed as -1 because it is not known yet; only an age answer is acted on here.
    // The program's own format is decided by the second call, once the size is there.
    const batch::TKnownFormat Start =
        batch::FindKnownFormat(Peeked.Peeked(), Peeked.PeekedSize(), -1);
    if (Start == batch::TKnownFormat::Age || Start == batch::TKnownFormat::AgeArmored) {
        Found.Format = TFound::TFormat::Age;
        Found.Age = InspectAge(Peeked, Start == batch::TKnownFormat::AgeArmored);
        Found.Problem = AgeProblem(Found.Age);
        return;
    }
    Found.Size = Source.Size();
    if (Found.Size < 0) { // a pipe: its bytes counted to its end
        // Back to the start, so that the bytes already peeked are counted too.
        Peeked.SetPosition(0);
        std::int64_t Count = 0;
        std::uint8_t Buffer[64 << 10];
        for (std::int64_t Got; (Got = Peeked.Read(Buffer, sizeof Buffer)) > 0;)
            Count += Got;
        Found.Size = Count;
    }
    // The program's own format has no marker: a file whose size agrees with its header's
    // length is one, and so, damaged, is one whose length is a plausible one.
    if (Found.Size >= FileHeaderSize) {
        // The header is copied from the peeked bytes, so KnownFormatSniffSize must be at least
        // FileHeaderSize. A file shorter than a header skips this and keeps LegacyLength at -1.
        TFileHeader Header;
        std::copy(Peeked.Peeked(), Peeked.Peeked() + FileHeaderSize, Header.begin());
        Found.LegacyLength = DecodeFileHeader(Header);
    }
    const bool Agrees = batch::FindKnownFormat(Peeked.Peeked(), Peeked.PeekedSize(), Found.Size) ==
                        batch::TKnownFormat::Legacy;
    // Agreement settles it whatever the length is. Without it, a length from 0 to
    // PlausibleLegacyLength still counts as the program's own format, reported below as damaged.
    if (!Agrees && (Found.LegacyLength < 0 || Found.LegacyLength > PlausibleLegacyLength)) {
        Found.Problem = FE_TR("neither an age file nor a file of FileEncryptor's own format");
        return;
    }
    Found.Format = TFound::TFormat::Legacy;
    // A length that takes 7 blocks expects 8 + 16 * 7 = 120 bytes; a file of 100 bytes with that
    // header is then reported as damaged. For sizes that disagree, the bound checked above also
    // keeps this sum far from overflowing.
    Found.LegacyExpected = FileHeaderSize + 16 * EncryptedBlockCount(Found.LegacyLength);
    if (Found.LegacyExpected != Found.Size)
        Found.Problem = FE_TR("the size does not agree with the length in the header (cut short, "
                              "extended, or not an encrypted file)");
}

std::string Text(const TFound& Found) {
    // The text report passes the name through OneLine; JsonObject takes it unchanged, as Json does
    // its own escaping.
    const std::string Name = OneLine(Found.File);
    std::string Out;
    switch (Found.Format) {
    case TFound::TFormat::Unreadable:
        // Nothing for standard output: RunInspect reports the failure on standard error. It relies
        // on this being empty when it places blank lines.
        return {};
    case TFound::TFormat::Neither:
        // Returns at once, so the "damaged" line at the end is not added to a heading that already
        // says what is wrong.
        return Filled(FE_TR("%1: neither an age file nor one of FileEncryptor's own format (%2)"),
                      {Name, Bytes(Found.Size)}) +
               "\n";
    case TFound::TFormat::Legacy: {
        const std::int64_t Blocks = EncryptedBlockCount(Found.LegacyLength);
        // The question mark shows that the format is only a guess, made from a plausible length
        // that the size does not bear out.
        Out = Filled(Found.Problem.empty() ? FE_TR("%1: FileEncryptor's own format (AES-ECB)")
                                           : FE_TR("%1: FileEncryptor's own format (AES-ECB)?"),
                     {Name}) +
              "\n";
        Out += Filled(FE_TR("  plain text: %1 (the length in its header)"),
                      {Bytes(Found.LegacyLength)}) +
               "\n";
        const std::string Size = Bytes(Found.Size);
        const std::string Count = std::to_string(Blocks);
        // Whole sentences are chosen by the block count, so a translation can word each one
        // freely. The second pair has an extra value, the expected size, which moves the count
        // from %2 to %3.
        if (Found.Problem.empty())
            Out += Filled(Blocks == 1 ? FE_TR("  size: %1, as that length takes (an 8-byte "
                                              "header and %2 block of 16 bytes)")
                                      : FE_TR("  size: %1, as that length takes (an 8-byte "
                                              "header and %2 blocks of 16 bytes)"),
                          {Size, Count});
        else
            Out += Filled(Blocks == 1 ? FE_TR("  size: %1, where that length takes %2 (an 8-byte "
                                              "header and %3 block of 16 bytes)")
                                      : FE_TR("  size: %1, where that length takes %2 (an 8-byte "
                                              "header and %3 blocks of 16 bytes)"),
                          {Size, std::to_string(Found.LegacyExpected), Count});
        Out += "\n";
        break;
    }
    case TFound::TFormat::Age: {
        const TAgeInspection& Age = Found.Age;
        // Of a version this program does not read, only the heading and the problem are shown,
        // with no sizes or stanzas.
        if (Age.Result == TAgeInspectResult::UnknownVersion)
            return Filled(FE_TR("%1: age, a version other than v1"), {Name}) + "\n" +
                   Filled(FE_TR("  damaged: %1"), {Found.Problem}) + "\n";
        // ArmorSize can be unknown for an armoured file, which is why Armored is looked at
        // separately. The sizes below follow the same rule: a negative one leaves its line out.
        if (Age.ArmorSize >= 0)
            Out = Filled(FE_TR("%1: age v1, armoured (%2 of text)"), {Name, Bytes(Age.ArmorSize)});
        else
            Out = Filled(Age.Armored ? FE_TR("%1: age v1, armoured") : FE_TR("%1: age v1, binary"),
                         {Name});
        Out += "\n";
        for (const TAgeStanzaInfo& Stanza : Age.Stanzas)
            Out += StanzaLine(Stanza);
        if (Age.HeaderSize >= 0)
            Out += Filled(Age.Stanzas.size() == 1 ? FE_TR("  header: %1 (%2 stanza)")
                                                  : FE_TR("  header: %1 (%2 stanzas)"),
                          {Bytes(Age.HeaderSize), std::to_string(Age.Stanzas.size())}) +
                   "\n";
        if (Age.PayloadSize >= 0) {
            const std::string Payload = Bytes(Age.PayloadSize);
            // The payload's size can be known without a chunk count; the size is then given alone.
            if (Age.Chunks < 0)
                Out += Filled(FE_TR("  payload: %1"), {Payload});
            else
                Out += Filled(Age.Chunks == 1 ? FE_TR("  payload: %1 (a 16-byte nonce, then %2 "
                                                      "chunk of up to 64 KiB + a 16-byte tag)")
                                              : FE_TR("  payload: %1 (a 16-byte nonce, then %2 "
                                                      "chunks of up to 64 KiB + a 16-byte tag)"),
                              {Payload, std::to_string(Age.Chunks)});
            Out += "\n";
        }
        if (Age.PlainSize >= 0)
            Out += Filled(FE_TR("  plain text: %1"), {Bytes(Age.PlainSize)}) + "\n";
        break;
    }
    }
    // Shared by the two formats that leave the switch with break, Legacy and Age.
    if (!Found.Problem.empty())
        Out += Filled(FE_TR("  damaged: %1"), {Found.Problem}) + "\n";
    return Out;
}

// A JSON string: valid UTF-8 (a name's invalid bytes become U+FFFD), with the escapes JSON
// requires.
std::string Json(const std::string& Value) {
    // Going to UTF-16 and back is what replaces invalid bytes; the loop below then sees only valid
    // UTF-8.
    std::u16string Wide;
    platform::Utf8ToUtf16Replacing(Value, Wide);
    std::string Out = "\"";
    for (const char C : platform::Utf16ToUtf8(Wide)) {
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (static_cast<unsigned char>(C) < 0x20) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", static_cast<unsigned char>(C));
            Out += Escape;
        } else {
            Out += C;
        }
    }
    return Out + "\"";
}

// For sizes and counts where a negative value stands for "not known".
std::string JsonNumber(std::int64_t Value) {
    return Value < 0 ? "null" : std::to_string(Value);
}

std::string JsonObject(const TFound& Found) {
    // In the order of TFound::TFormat, whose value is the index.
    static constexpr const char* Formats[] = {"unreadable", "unknown", "legacy", "age"};
    std::string Out = "  {\"file\": " + Json(Found.File) +
                      ", \"format\": " + Json(Formats[static_cast<int>(Found.Format)]);
    // True for any problem, so also for files that are unreadable or of neither format; "format"
    // tells these apart.
    Out += ", \"damaged\": " + std::string(Found.Problem.empty() ? "false" : "true");
    Out += ", \"problem\": " + (Found.Problem.empty() ? std::string("null") : Json(Found.Problem));
    if (Found.Format == TFound::TFormat::Legacy) {
        Out += ", \"size\": " + JsonNumber(Found.Size) +
               ", \"expected_size\": " + JsonNumber(Found.LegacyExpected) +
               ", \"plain_size\": " + JsonNumber(Found.LegacyLength);
    } else if (Found.Format == TFound::TFormat::Age) {
        const TAgeInspection& Age = Found.Age;
        // The chain starts with a std::string because two character pointers cannot be added.
        Out += std::string(", \"version\": ") +
               (Age.Result == TAgeInspectResult::UnknownVersion ? "null" : "\"v1\"") +
               ", \"armored\": " + (Age.Armored ? "true" : "false") +
               ", \"armor_size\": " + JsonNumber(Age.ArmorSize) + ", \"stanzas\": [";
        for (std::size_t I = 0; I < Age.Stanzas.size(); ++I) {
            const TAgeStanzaInfo& Stanza = Age.Stanzas[I];
            Out += std::string(I == 0 ? "" : ", ") + "{\"type\": " + Json(Stanza.Type) +
                   ", \"args\": [";
            for (std::size_t A = 0; A < Stanza.Args.size(); ++A)
                Out += (A == 0 ? "" : ", ") + Json(Stanza.Args[A]);
            Out += "], \"body_size\": " + std::to_string(Stanza.BodySize) + "}";
        }
        Out += "], \"header_size\": " + JsonNumber(Age.HeaderSize) +
               ", \"payload_size\": " + JsonNumber(Age.PayloadSize) +
               ", \"chunks\": " + JsonNumber(Age.Chunks) +
               ", \"plain_size\": " + JsonNumber(Age.PlainSize);
    } else if (Found.Format == TFound::TFormat::Neither) {
        // A length decoded from such a file's first bytes is left out, since it means nothing
        // there. An unreadable file gets no members beyond the common four.
        Out += ", \"size\": " + JsonNumber(Found.Size);
    }
    return Out + "}";
}

} // namespace

int RunInspect(const std::vector<std::string>& Args) {
    bool AsJson = false;
    bool OptionsEnd = false;
    std::vector<std::string> Files;
    for (const std::string& Arg : Args) {
        if (!OptionsEnd && Arg == "--")
            OptionsEnd = true;
        else if (!OptionsEnd && Arg == "--json")
            AsJson = true;
        else if (!OptionsEnd && Arg.size() > 1 && Arg[0] == '-')
            throw Usage(Filled(FE_TR("unknown option '%1' for inspect"), {Arg}));
        else
            Files.push_back(Arg);
    }
    if (Files.empty())
        throw Usage(FE_TR("inspect needs a FILE"));
    // The first "-" would use up standard input and leave nothing for a second. This holds after
    // "--" too, where "-" still means standard input.
    if (std::count(Files.begin(), Files.end(), "-") > 1)
        throw Usage(FE_TR("'-' (standard input) can be read only once"));

    // TStdIn needs a flag to watch, and this command installs no cancel handlers, so it gets one
    // that stays false.
    static const std::atomic<bool> NoCancel{false};
    std::string Out = AsJson ? "[\n" : "";
    std::string Errors;
    int Failed = 0;
    for (std::size_t I = 0; I < Files.size(); ++I) {
        TFound Found;
        Found.File = Files[I];
        try {
            if (Files[I] == "-") {
                TStdIn Stdin(NoCancel);
                Inspect(Stdin, Found);
            } else {
                TFileStream File(Files[I], TFileMode::OpenRead);
                Inspect(File, Found);
            }
        } catch (const std::exception& Error) {
            // One file's failure does not stop the rest. Inspect may have filled part of Found
            // before throwing, but with this format neither printer looks at those fields.
            Found.Format = TFound::TFormat::Unreadable;
            Found.Problem = ErrorMessage(Error);
        }
        if (!Found.Problem.empty()) {
            ++Failed;
            // Messages say "standard input" where the JSON report keeps the "-" that was given.
            Errors +=
                Line(TLine::Error, OneLine(Files[I] == "-" ? FE_TR("standard input") : Found.File),
                     OneLine(Found.Problem));
        }
        // JSON puts a comma after each object but the last. Text puts a blank line between
        // reports, only when something was printed before and this file prints something: with an
        // unreadable first file, the second starts without one.
        if (AsJson)
            Out += JsonObject(Found) + (I + 1 < Files.size() ? ",\n" : "\n");
        else
            Out +=
                (I > 0 && !Out.empty() && Found.Format != TFound::TFormat::Unreadable ? "\n" : "") +
                Text(Found);
    }
    if (AsJson)
        Out += "]\n";
    // Reports and errors go to separate streams, so the JSON stays parseable when files fail.
    WriteStdout(Out);
    // A summary is added only from two failures on; a single one has its own line already.
    if (Failed > 1)
        Errors += Line(TLine::Error,
                       Filled(FE_TR("%1 of %2 files are damaged, of neither format or unreadable"),
                              {std::to_string(Failed), std::to_string(Files.size())}));
    WriteStderr(Errors);
    return Failed == 0 ? ExitCompleted : ExitFailed;
}

} // namespace fe::cli
