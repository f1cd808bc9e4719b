#include "gui/common/PasswordAdvice.h"

#include "cipher/FileCipher.h"
#include "gui/common/Texts.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace fe::gui {

namespace {

enum TClass { Lower, Upper, Digit, Symbol, Chinese, Other, ClassCount };
constexpr double ClassSize[ClassCount] = {26, 26, 10, 33, 3500, 100};

TClass ClassOf(char32_t C) {
    if (C >= U'a' && C <= U'z')
        return Lower;
    if (C >= U'A' && C <= U'Z')
        return Upper;
    if (C >= U'0' && C <= U'9')
        return Digit;
    if (C >= 0x20 && C < 0x7F)
        return Symbol;
    // CJK Unified Ideographs with extension A, the compatibility block and the planes of the
    // later extensions.
    if ((C >= 0x3400 && C <= 0x9FFF) || (C >= 0xF900 && C <= 0xFAFF) ||
        (C >= 0x20000 && C <= 0x3FFFF))
        return Chinese;
    return Other;
}

// The "%d" and "%s" of Text replaced in order by Values.
std::string Fill(const char* Text, std::initializer_list<std::string> Values) {
    std::string Result = Text;
    std::size_t From = 0;
    for (const std::string& Value : Values) {
        const std::size_t At = Result.find('%', From);
        if (At == std::string::npos || At + 1 >= Result.size())
            break;
        Result.replace(At, 2, Value);
        From = At + Value.size();
    }
    return Result;
}

} // namespace

TPasswordAdvice AdvisePassword(const std::u16string& Password, bool AgeFormat) {
    TPasswordAdvice Advice;
    if (Password.empty())
        return Advice;
    // The windows always write AES-128 (MainForm.cpp).
    Advice.Counted = AesPasswordKeyCharacters(Password, AesKeySize128, Advice.Total);
    if (AgeFormat)
        Advice.Counted = Advice.Total;

    // Over the characters that count: their classes, then log2 of their pool per character.
    bool Seen[ClassCount] = {};
    int Characters = 0;
    for (std::size_t I = 0; I < Password.size() && Characters < Advice.Counted; ++I) {
        char32_t C = Password[I];
        if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Password.size() && Password[I + 1] >= 0xDC00 &&
            Password[I + 1] <= 0xDFFF) {
            C = 0x10000 + ((C - 0xD800) << 10) + (Password[I + 1] - 0xDC00);
            ++I;
        }
        Seen[ClassOf(C)] = true;
        ++Characters;
    }
    double Pool = 0;
    for (int K = 0; K < ClassCount; ++K)
        if (Seen[K])
            Pool += ClassSize[K];
    // No more than the key holds: the old format's key is the first min(n, 16) bytes of the
    // UTF-16 form, an age file's key 128 bits.
    const double KeyBits = AgeFormat ? 128 : 8.0 * std::min<std::size_t>(Password.size(), 16);
    Advice.Bits = static_cast<int>(std::min(Characters * std::log2(Pool), KeyBits));
    // Steps of 20 bits from 40: the old format's key is tried at billions a second (no key
    // derivation), so below 40 bits it falls within minutes, below 60 within a year of one
    // machine.
    Advice.Level = std::clamp((Advice.Bits - 20) / 20, 0, 4);

    const std::string Counted = std::to_string(Advice.Counted);
    const std::string Total = std::to_string(Advice.Total);
    const std::string Strength =
        Fill(SPasswordStrength, {SPasswordLevels[Advice.Level], std::to_string(Advice.Bits)});
    Advice.Line = Strength;
    if (Advice.Counted < Advice.Total) {
        Advice.Line += Fill(SPasswordLegacyCounts, {Counted, Total});
        Advice.Detail = Fill(SPasswordLegacyDetail, {Counted, Total, Counted}) + "\n";
    }
    Advice.Detail += Strength + "。" + SPasswordStrengthDetail;
    return Advice;
}

} // namespace fe::gui
