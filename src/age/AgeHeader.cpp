/*
 * Turns the text header of an age file into stanzas and a MAC, and builds the same text back from
 * stanzas. ParseHeader reads line by line, decodes bodies and the MAC with the strict
 * Base64Decode, and collects in MacInput the exact bytes the MAC covers. HeaderMacInput goes the
 * other way and must wrap bodies just as ParseHeader expects them. The MAC is extracted here but
 * not verified, so stanzas stay unauthenticated until a caller checks it.
 */
#include "age/AgeHeader.h"

#include "age/AgeFormat.h"
#include "stream/Exceptions.h"

#include <algorithm>

namespace fe::age {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view VersionLine = "age-encryption.org/v1\n";
constexpr std::size_t ColumnsPerLine = 64;
// Far longer than any stanza argument of the known recipient types (the longest, a post-
// quantum key share, takes some 1500 characters); a bound against a file of one endless line.
constexpr std::size_t MaxHeaderLine = 16 << 10;

// Gives -1 for whatever is outside the alphabet, '=' and newline included; bytes above 0x7F match
// no range whether char is signed or not.
int ValueOf(char C) {
    if (C >= 'A' && C <= 'Z')
        return C - 'A';
    if (C >= 'a' && C <= 'z')
        return C - 'a' + 26;
    if (C >= '0' && C <= '9')
        return C - '0' + 52;
    if (C == '+')
        return 62;
    if (C == '/')
        return 63;
    return -1;
}

[[noreturn]] void Damaged() {
    throw EAESError(SAgeDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));
}

} // namespace

std::string Base64Encode(const std::uint8_t* Data, std::size_t Size, bool Padded) {
    std::string Out;
    Out.reserve((Size + 2) / 3 * 4);
    std::size_t I = 0;
    for (; I + 3 <= Size; I += 3) {
        const std::uint32_t V = Data[I] << 16 | Data[I + 1] << 8 | Data[I + 2];
        Out += Alphabet[V >> 18 & 63];
        Out += Alphabet[V >> 12 & 63];
        Out += Alphabet[V >> 6 & 63];
        Out += Alphabet[V & 63];
    }
    // One byte left over gives two characters, the low 4 bits of the second zero: 0x41 becomes
    // "QQ". Two bytes give three characters, with 2 zero bits at the end.
    if (Size - I == 1) {
        const std::uint32_t V = Data[I] << 16;
        Out += Alphabet[V >> 18 & 63];
        Out += Alphabet[V >> 12 & 63];
        if (Padded)
            Out += "==";
    } else if (Size - I == 2) {
        const std::uint32_t V = Data[I] << 16 | Data[I + 1] << 8;
        Out += Alphabet[V >> 18 & 63];
        Out += Alphabet[V >> 12 & 63];
        Out += Alphabet[V >> 6 & 63];
        if (Padded)
            Out += '=';
    }
    return Out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view Text, bool Padded) {
    std::size_t Pad = 0;
    if (Padded) {
        if (Text.size() % 4 != 0)
            return std::nullopt;
        // At most two '=' are stripped, so a third stays in the text and fails in ValueOf: "Q==="
        // leaves "Q=".
        while (Pad < 2 && Pad < Text.size() && Text[Text.size() - 1 - Pad] == '=')
            ++Pad;
        Text.remove_suffix(Pad);
    }
    if (Text.size() % 4 == 1)
        return std::nullopt;
    if (Padded && Pad != (4 - Text.size() % 4) % 4)
        return std::nullopt;
    std::vector<std::uint8_t> Out;
    Out.reserve(Text.size() * 3 / 4);
    std::uint32_t Acc = 0;
    int Bits = 0;
    // For "QQ" Acc ends at 1040 with 12 bits: the byte 65 goes out and 4 zero bits stay behind.
    // "QR" would give 65 as well but leaves a 1 in those bits, so it is refused after the loop.
    for (const char C : Text) {
        const int V = ValueOf(C);
        if (V < 0)
            return std::nullopt;
        Acc = Acc << 6 | static_cast<std::uint32_t>(V);
        Bits += 6;
        if (Bits >= 8) {
            Bits -= 8;
            Out.push_back(static_cast<std::uint8_t>(Acc >> Bits));
        }
    }
    // Canonical: the bits left over from the last character are zero.
    if ((Acc & ((1U << Bits) - 1)) != 0)
        return std::nullopt;
    return Out;
}

THeader ParseHeader(TInput& In) {
    THeader Header;
    std::string Line;
    // The header's text, as the MAC covers it, grown by doubling up to MaxHeaderBytes and never
    // past it: a header that would pass the bound is refused before it is taken in.
    const auto Take = [&Header](std::string_view Text) {
        std::string& Mac = Header.MacInput;
        // Written as a subtraction, which cannot wrap because the text taken so far never exceeds
        // MaxHeaderBytes.
        if (Text.size() > MaxHeaderBytes - Mac.size())
            Damaged();
        if (Mac.size() + Text.size() > Mac.capacity())
            Mac.reserve(
                std::min(std::max(Mac.capacity() * 2, Mac.size() + Text.size()), MaxHeaderBytes));
        Mac += Text;
    };
    if (!In.ReadLine(Line, MaxHeaderLine) || Line != VersionLine)
        Damaged();
    Take(Line);
    for (;;) {
        if (!In.ReadLine(Line, MaxHeaderLine))
            Damaged();
        if (Line.starts_with("--- ")) {
            if (Header.Stanzas.empty())
                Damaged();
            // The MAC covers the three dashes but not the space, the MAC text or the newline after
            // them.
            Take("---");
            // The count drops the 4-character prefix and the newline; a 32-byte MAC is 43
            // characters without padding.
            const auto Mac = Base64Decode(std::string_view(Line).substr(4, Line.size() - 5), false);
            if (!Mac || Mac->size() != Header.Mac.size())
                Damaged();
            std::copy(Mac->begin(), Mac->end(), Header.Mac.begin());
            return Header;
        }
        if (!Line.starts_with("-> ") || Header.Stanzas.size() == MaxStanzas)
            Damaged();
        Take(Line);
        TStanza Stanza;
        // Arguments: one or more, single spaces between them, each of visible ASCII.
        const std::string_view Args = std::string_view(Line).substr(3, Line.size() - 4);
        std::size_t Start = 0;
        for (;;) {
            // At the last argument Space is npos; the count is then huge and substr cuts it to the
            // end. An empty Arg means a leading, trailing or double space, or no argument at all.
            const std::size_t Space = Args.find(' ', Start);
            const std::string_view Arg = Args.substr(Start, Space - Start);
            if (Arg.empty() || Stanza.Args.size() == MaxStanzaArgs)
                Damaged();
            for (const char C : Arg)
                if (C < 0x21 || C > 0x7E)
                    Damaged();
            Stanza.Args.emplace_back(Arg);
            if (Space == std::string_view::npos)
                break;
            Start = Space + 1;
        }
        // The body: full lines of 64 columns, ended by a shorter one (maybe empty).
        for (;;) {
            // The limit is 64 columns and the newline. Lines can be decoded one at a time because
            // 64 characters make exactly 48 bytes, with no bits carried over.
            if (!In.ReadLine(Line, ColumnsPerLine + 1))
                Damaged();
            Take(Line);
            const std::string_view Text = std::string_view(Line).substr(0, Line.size() - 1);
            const auto Bytes = Base64Decode(Text, false);
            if (!Bytes || Bytes->size() > MaxStanzaBody - Stanza.Body.size())
                Damaged();
            Stanza.Body.insert(Stanza.Body.end(), Bytes->begin(), Bytes->end());
            if (Text.size() < ColumnsPerLine)
                break;
        }
        Header.Stanzas.push_back(std::move(Stanza));
    }
}

std::string HeaderMacInput(const std::vector<TStanza>& Stanzas) {
    std::string Text(VersionLine);
    for (const TStanza& Stanza : Stanzas) {
        Text += "->";
        for (const std::string& Arg : Stanza.Args)
            Text += " " + Arg;
        Text += "\n";
        const std::string Body = Base64Encode(Stanza.Body.data(), Stanza.Body.size(), false);
        // A body whose text fills its last line, such as one of 48 bytes, gets an empty line after
        // it: at I = 64 substr returns an empty piece, which ends the loop.
        for (std::size_t I = 0;; I += ColumnsPerLine) {
            const std::string Piece = Body.substr(I, ColumnsPerLine);
            Text += Piece + "\n";
            if (Piece.size() < ColumnsPerLine)
                break;
        }
    }
    return Text + "---";
}

} // namespace fe::age
