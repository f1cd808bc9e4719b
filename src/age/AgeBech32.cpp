/*
 * Turns bytes into Bech32 text and back. Decoding validates characters and case, splits at the
 * last '1', then regroups 5-bit values into bytes while running the checksum; encoding regroups
 * the other way and appends six checksum characters. Both directions start the checksum from the
 * prefix and must feed it each group in text order.
 */
#include "age/AgeBech32.h"
#include "platform/Translate.h"

#include <stdexcept>

namespace fe::age {

namespace {

// A character's index is its 5-bit value: 'q' is 0, 'l' is 31. '1' is absent, so the last '1' in a
// text must be the separator.
constexpr std::string_view Charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Advances the 30-bit checksum state by one 5-bit value: the top five bits shifted out choose
// which constants are XORed back in. Value must be below 32.
std::uint32_t Polymod(std::uint32_t Chk, std::uint8_t Value) {
    static constexpr std::uint32_t Gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                             0x2a1462b3};
    const std::uint32_t Top = Chk >> 25;
    Chk = (Chk & 0x1ffffff) << 5 ^ Value;
    for (int I = 0; I < 5; ++I)
        if (Top >> I & 1)
            Chk ^= Gen[I];
    return Chk;
}

// The checksum's state after the expanded prefix (high bits, a zero, low bits).
std::uint32_t HrpPolymod(std::string_view Hrp) {
    // Hrp must already be lowercase, since case changes the high bits: 'A' >> 5 is 2, 'a' >> 5 is
    // 3.
    std::uint32_t Chk = 1;
    for (const char C : Hrp)
        Chk = Polymod(Chk, static_cast<std::uint8_t>(static_cast<unsigned char>(C) >> 5));
    Chk = Polymod(Chk, 0);
    for (const char C : Hrp)
        Chk = Polymod(Chk, static_cast<std::uint8_t>(C & 31));
    return Chk;
}

char ToLower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

char ToUpper(char C) {
    return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

} // namespace

const char* Bech32ErrorText(TBech32Error Error) {
    switch (Error) {
    case TBech32Error::None:
        break;
    case TBech32Error::MixedCase:
        return FE_TR("mixed upper and lower case");
    case TBech32Error::BadCharacter:
        return FE_TR("a character outside Bech32's");
    case TBech32Error::NoSeparator:
        return FE_TR("no separator '1' with a prefix before it and a checksum after it");
    case TBech32Error::BadChecksum:
        return FE_TR("bad checksum");
    case TBech32Error::BadPadding:
        return FE_TR("bad padding of the data");
    }
    return FE_TR("no error");
}

std::optional<TBech32> Bech32Decode(std::string_view Text, TBech32Error* Why) {
    const auto Fail = [Why](TBech32Error E) -> std::optional<TBech32> {
        if (Why != nullptr)
            *Why = E;
        return std::nullopt;
    };
    bool HasLower = false;
    bool HasUpper = false;
    for (const char C : Text) {
        // Bytes from 128 up are refused whether char is signed (negative, below 33) or unsigned
        // (above 126).
        if (C < 33 || C > 126)
            return Fail(TBech32Error::BadCharacter);
        HasLower |= C >= 'a' && C <= 'z';
        HasUpper |= C >= 'A' && C <= 'Z';
    }
    if (HasLower && HasUpper)
        return Fail(TBech32Error::MixedCase);
    const std::size_t Separator = Text.rfind('1');
    // Seven is the separator plus six checksum characters, so "a1" with six more passes with no
    // data, and the subtraction of 6 below cannot wrap.
    if (Separator == std::string_view::npos || Separator == 0 || Text.size() - Separator < 7)
        return Fail(TBech32Error::NoSeparator);
    TBech32 Out;
    Out.Hrp.assign(Text.substr(0, Separator));
    TSecretString<char> LowerHrp;
    for (const char C : Out.Hrp)
        LowerHrp.push_back(ToLower(C));
    std::uint32_t Chk = HrpPolymod(LowerHrp);
    const std::string_view Part = Text.substr(Separator + 1);
    const std::size_t DataGroups = Part.size() - 6;
    std::uint32_t Acc = 0;
    int Bits = 0;
    Out.Data.reserve(DataGroups * 5 / 8);
    for (std::size_t I = 0; I < Part.size(); ++I) {
        const std::size_t Value = Charset.find(ToLower(Part[I]));
        if (Value == std::string_view::npos)
            return Fail(TBech32Error::BadCharacter);
        // The checksum's own six characters are fed in too, but add nothing to Data.
        Chk = Polymod(Chk, static_cast<std::uint8_t>(Value));
        if (I >= DataGroups)
            continue;
        // At most 7 bits wait here, so 12 hold them and the new group. Groups 31 and 28 ("lu")
        // give 0x3fc; shifted right by 2, that is the byte 0xff.
        Acc = (Acc << 5 | static_cast<std::uint32_t>(Value)) & 0xfff;
        Bits += 5;
        if (Bits >= 8) {
            Bits -= 8;
            Out.Data.push_back(static_cast<std::uint8_t>(Acc >> Bits));
        }
    }
    const std::uint32_t Leftover = Acc & ((1U << Bits) - 1);
    Acc = 0;
    // Tested before the padding, so a mistyped character is reported as a bad checksum.
    if (Chk != 1)
        return Fail(TBech32Error::BadChecksum);
    // Converting back to bytes: a whole group of padding, or padding that is not zero, would
    // let one key have several spellings.
    if (Bits >= 5 || Leftover != 0)
        return Fail(TBech32Error::BadPadding);
    if (Why != nullptr)
        *Why = TBech32Error::None;
    return Out;
}

TSecretString<char> Bech32Encode(std::string_view Hrp, const std::uint8_t* Data, std::size_t Size,
                                 bool Upper) {
    if (Hrp.empty() || Hrp.size() > 83)
        throw std::invalid_argument("Bech32: prefix length");
    // Uppercase is refused because the checksum covers the lowercase form.
    for (const char C : Hrp)
        if (C < 33 || C > 126 || (C >= 'A' && C <= 'Z'))
            throw std::invalid_argument("Bech32: prefix character");
    TSecretString<char> Out(Hrp);
    Out.push_back('1');
    std::uint32_t Chk = HrpPolymod(Hrp);
    std::uint32_t Acc = 0;
    int Bits = 0;
    const auto Put = [&](std::uint8_t Group) {
        Chk = Polymod(Chk, Group);
        Out.push_back(Charset[Group]);
    };
    for (std::size_t I = 0; I < Size; ++I) {
        Acc = (Acc << 8 | Data[I]) & 0xfff;
        Bits += 8;
        while (Bits >= 5) {
            Bits -= 5;
            Put(static_cast<std::uint8_t>(Acc >> Bits & 31));
        }
    }
    // The last bits are padded with zeros on the right: 0xff gives 31, then 111 becomes 11100, or
    // 28.
    if (Bits > 0)
        Put(static_cast<std::uint8_t>(Acc << (5 - Bits) & 31));
    Acc = 0;
    // Six zero groups make room for the checksum; the XOR with 1 makes the decoder's state end at
    // 1.
    for (int I = 0; I < 6; ++I)
        Chk = Polymod(Chk, 0);
    Chk ^= 1;
    for (int I = 0; I < 6; ++I)
        Out.push_back(Charset[Chk >> (5 * (5 - I)) & 31]);
    // Done after the checksum, which therefore stays that of the lowercase text.
    if (Upper)
        for (char& C : Out)
            C = ToUpper(C);
    return Out;
}

} // namespace fe::age
