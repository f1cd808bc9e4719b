#include "platform/TextUtf.h"

#include <algorithm>
#include <cstdint>

namespace fe::platform {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Out: a string of 16-bit units (std::u16string, or std::wstring on Windows).
template <class TString> bool Decode(std::string_view In, TString& Out, bool Replace) {
    using TUnit = typename TString::value_type;
    static_assert(sizeof(TUnit) == 2);
    Out.clear();
    // One allocation at most (a UTF-8 byte never yields more than one UTF-16 unit).
    Out.reserve(In.size());
    std::size_t I = 0;
    while (I < In.size()) {
        const auto Lead = static_cast<std::uint8_t>(In[I]);
        if (Lead < 0x80) {
            Out.push_back(static_cast<TUnit>(Lead));
            ++I;
            continue;
        }
        // The well-formed sequences of table 3-7: the lead byte fixes the length and the
        // allowed range of the second byte, which is what excludes overlongs, surrogates
        // and values past U+10FFFF.
        std::size_t Length = 0;
        std::uint8_t Low = 0x80, High = 0xBF;
        std::uint32_t Code = 0;
        if (Lead >= 0xC2 && Lead <= 0xDF) {
            Length = 2;
            Code = Lead & 0x1F;
        } else if (Lead >= 0xE0 && Lead <= 0xEF) {
            Length = 3;
            Code = Lead & 0x0F;
            if (Lead == 0xE0)
                Low = 0xA0;
            else if (Lead == 0xED)
                High = 0x9F;
        } else if (Lead >= 0xF0 && Lead <= 0xF4) {
            Length = 4;
            Code = Lead & 0x07;
            if (Lead == 0xF0)
                Low = 0x90;
            else if (Lead == 0xF4)
                High = 0x8F;
        }
        // Taken: the lead byte and the continuation bytes that fit, which is the maximal
        // subpart that one U+FFFD stands for when the sequence breaks off.
        std::size_t Taken = 1;
        for (; Length != 0 && Taken < Length && I + Taken < In.size(); ++Taken) {
            const auto Byte = static_cast<std::uint8_t>(In[I + Taken]);
            if (Byte < (Taken == 1 ? Low : 0x80) || Byte > (Taken == 1 ? High : 0xBF))
                break;
            Code = (Code << 6) | (Byte & 0x3F);
        }
        if (Length == 0 || Taken < Length) {
            if (!Replace) {
                SecureWipe(Out.data(), Out.size() * sizeof(TUnit));
                Out.clear();
                return false;
            }
            Out.push_back(static_cast<TUnit>(Replacement));
        } else if (Code >= 0x10000) {
            Code -= 0x10000;
            Out.push_back(static_cast<TUnit>(0xD800 + (Code >> 10)));
            Out.push_back(static_cast<TUnit>(0xDC00 + (Code & 0x3FF)));
        } else {
            Out.push_back(static_cast<TUnit>(Code));
        }
        I += Taken;
    }
    return true;
}

// In: 16-bit units; Out: std::string or a secret string, reserved once for the longest result.
template <class TUnit, class TString> void Encode(std::basic_string_view<TUnit> In, TString& Out) {
    static_assert(sizeof(TUnit) == 2);
    Out.clear();
    Out.reserve(In.size() * 3);
    for (std::size_t I = 0; I < In.size(); ++I) {
        std::uint32_t Code = static_cast<std::uint16_t>(In[I]);
        const std::uint32_t Next = I + 1 < In.size() ? static_cast<std::uint16_t>(In[I + 1]) : 0;
        if (Code >= 0xD800 && Code <= 0xDBFF && Next >= 0xDC00 && Next <= 0xDFFF) {
            Code = 0x10000 + ((Code - 0xD800) << 10) + (Next - 0xDC00);
            ++I;
        } else if (Code >= 0xD800 && Code <= 0xDFFF) {
            Code = Replacement;
        }
        if (Code < 0x80) {
            Out.push_back(static_cast<char>(Code));
        } else if (Code < 0x800) {
            Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        } else if (Code < 0x10000) {
            Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        } else {
            Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        }
    }
}

} // namespace

bool Utf8ToUtf16(std::string_view In, std::u16string& Out) {
    return Decode(In, Out, false);
}

void Utf8ToUtf16Replacing(std::string_view In, std::u16string& Out) {
    Decode(In, Out, true);
}

std::string Utf16ToUtf8(std::u16string_view In) {
    std::string Out;
    Encode(In, Out);
    return Out;
}

void Utf16ToUtf8(std::u16string_view In, TSecretString<char>& Out) {
    Encode(In, Out);
}

#if WCHAR_MAX == 0xFFFF
bool Utf8ToUtf16(std::string_view In, std::wstring& Out) {
    return Decode(In, Out, false);
}

void Utf8ToUtf16Replacing(std::string_view In, std::wstring& Out) {
    Decode(In, Out, true);
}

std::string Utf16ToUtf8(std::wstring_view In) {
    std::string Out;
    Encode(In, Out);
    return Out;
}
#endif

} // namespace fe::platform
