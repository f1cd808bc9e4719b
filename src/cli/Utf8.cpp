#include "cli/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace fe::cli {

namespace {

// Passwords pass through here: zero what was converted before giving up.
bool Fail(std::u16string& Out) {
    std::fill(Out.begin(), Out.end(), u'\0');
    Out.clear();
    return false;
}

} // namespace

bool Utf8ToUtf16(std::string_view In, std::u16string& Out) {
    Out.clear();
    // One allocation at most (a UTF-8 byte never yields more than one UTF-16 unit), so that no
    // copy of a password is left behind in a buffer the string outgrew.
    Out.reserve(In.size());
    std::size_t I = 0;
    while (I < In.size()) {
        const auto Lead = static_cast<std::uint8_t>(In[I]);
        if (Lead < 0x80) {
            Out.push_back(static_cast<char16_t>(Lead));
            ++I;
            continue;
        }
        // The well-formed sequences of table 3-7: the lead byte fixes the length and the
        // allowed range of the second byte, which is what excludes overlongs, surrogates
        // and values past U+10FFFF.
        int Length;
        std::uint8_t Low = 0x80, High = 0xBF;
        std::uint32_t Code;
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
        } else {
            return Fail(Out);
        }
        if (In.size() - I < static_cast<std::size_t>(Length)) {
            return Fail(Out);
        }
        for (int K = 1; K < Length; ++K) {
            const auto Byte = static_cast<std::uint8_t>(In[I + K]);
            const std::uint8_t Min = K == 1 ? Low : 0x80;
            const std::uint8_t Max = K == 1 ? High : 0xBF;
            if (Byte < Min || Byte > Max) {
                return Fail(Out);
            }
            Code = (Code << 6) | (Byte & 0x3F);
        }
        if (Code >= 0x10000) {
            Code -= 0x10000;
            Out.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
            Out.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
        } else {
            Out.push_back(static_cast<char16_t>(Code));
        }
        I += Length;
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view In) {
    std::string Out;
    Out.reserve(In.size() * 3);
    for (std::size_t I = 0; I < In.size(); ++I) {
        std::uint32_t Code = In[I];
        if (Code >= 0xD800 && Code <= 0xDBFF && I + 1 < In.size() && In[I + 1] >= 0xDC00 &&
            In[I + 1] <= 0xDFFF) {
            Code = 0x10000 + ((Code - 0xD800) << 10) + (In[I + 1] - 0xDC00);
            ++I;
        } else if (Code >= 0xD800 && Code <= 0xDFFF) {
            Code = 0xFFFD;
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
    return Out;
}

} // namespace fe::cli
