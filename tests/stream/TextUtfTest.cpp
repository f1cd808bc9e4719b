#include "platform/TextUtf.h"

#include <gtest/gtest.h>

namespace {

using fe::platform::Utf16ToUtf8;
using fe::platform::Utf8ToUtf16;
using fe::platform::Utf8ToUtf16Replacing;

// Replaced: what the replacing conversion gives (each maximal ill-formed part as one U+FFFD);
// Out: what the strict one gives, for the valid cases.
struct TUtf8Case {
    const char* Name;
    std::string In;
    bool Valid;
    std::u16string Out;
    std::u16string Replaced;
};

void PrintTo(const TUtf8Case& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Utf8ToUtf16Test : public testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8ToUtf16Test, ConvertsWellFormedAndRefusesIllFormed) {
    const TUtf8Case& Case = GetParam();
    std::u16string Out = u"left over";
    EXPECT_EQ(Utf8ToUtf16(Case.In, Out), Case.Valid);
    EXPECT_EQ(Out, Case.Valid ? Case.Out : std::u16string());
}

// Text that is shown (the Windows console) loses no more than its ill-formed parts.
TEST_P(Utf8ToUtf16Test, ReplacesEachIllFormedPartByOneReplacementCharacter) {
    const TUtf8Case& Case = GetParam();
    std::u16string Out = u"left over";
    Utf8ToUtf16Replacing(Case.In, Out);
    EXPECT_EQ(Out, Case.Valid ? Case.Out : Case.Replaced);
}

#if WCHAR_MAX == 0xFFFF
// The wide strings of the Win32 calls get the same units.
TEST_P(Utf8ToUtf16Test, WideStringsGetTheSameUnits) {
    const TUtf8Case& Case = GetParam();
    const std::u16string& Expected = Case.Valid ? Case.Out : Case.Replaced;
    std::wstring Out = L"left over";
    EXPECT_EQ(Utf8ToUtf16(Case.In, Out), Case.Valid);
    EXPECT_EQ(std::u16string(Out.begin(), Out.end()), Case.Valid ? Case.Out : u"");
    Utf8ToUtf16Replacing(Case.In, Out);
    EXPECT_EQ(std::u16string(Out.begin(), Out.end()), Expected);
}
#endif

// Boundaries of each sequence length (Unicode table 3-7) and the forms it excludes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Test,
    testing::Values(
        TUtf8Case{"Empty", "", true, u"", u""},
        TUtf8Case{"Ascii", "pass word", true, u"pass word", u""},
        TUtf8Case{"Nul", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3), u""},
        TUtf8Case{"TwoByteEnds", "\xC2\x80\xDF\xBF", true, u"\u0080\u07FF", u""},
        TUtf8Case{"Chinese", "密码", true, u"密码", u""},
        TUtf8Case{"ThreeByteEnds", "\xE0\xA0\x80\xEF\xBF\xBF", true, u"\u0800\uFFFF", u""},
        TUtf8Case{"AroundSurrogates", "\xED\x9F\xBF\xEE\x80\x80", true, u"\uD7FF\uE000", u""},
        TUtf8Case{"SurrogatePair", "a\xF0\x9F\x98\x80", true, u"a\U0001F600", u""},
        TUtf8Case{"Largest", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF", u""},
        TUtf8Case{"StrayContinuation", "a\x80", false, u"", u"a\uFFFD"},
        TUtf8Case{"OverlongTwoByte", "\xC0\xAF", false, u"", u"\uFFFD\uFFFD"},
        TUtf8Case{"OverlongC1", "\xC1\xBF", false, u"", u"\uFFFD\uFFFD"},
        TUtf8Case{"OverlongThreeByte", "\xE0\x9F\xBF", false, u"", u"\uFFFD\uFFFD\uFFFD"},
        TUtf8Case{"OverlongFourByte", "\xF0\x8F\xBF\xBF", false, u"", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        TUtf8Case{"EncodedSurrogate", "\xED\xA0\x80", false, u"", u"\uFFFD\uFFFD\uFFFD"},
        TUtf8Case{"AboveMaximum", "\xF4\x90\x80\x80", false, u"", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        TUtf8Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", false, u"",
                  u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        TUtf8Case{"TruncatedAtEnd", "ab\xE5\xAF", false, u"", u"ab\uFFFD"},
        TUtf8Case{"ContinuationMissing",
                  "\xE5"
                  "a\x86",
                  false, u"", u"\uFFFDa\uFFFD"},
        TUtf8Case{"TruncatedBeforeChinese", "\xF0\x9F\x98密", false, u"", u"\uFFFD密"},
        TUtf8Case{"ByteFE", "\xFE", false, u"", u"\uFFFD"}),
    [](const testing::TestParamInfo<TUtf8Case>& Info) { return std::string(Info.param.Name); });

// The way back: every valid case above returns to its bytes, and an unpaired surrogate (a
// Windows name may hold one) becomes U+FFFD instead of an ill-formed sequence; alike into a
// plain string, a secret one (a password made into a key) and, on Windows, from a wide one.
TEST(Utf16ToUtf8, RoundTripsAndReplacesUnpairedSurrogates) {
    const auto Check = [](const std::u16string& In, const std::string& Expected) {
        EXPECT_EQ(Utf16ToUtf8(In), Expected);
        fe::TSecretString<char> Secret = "left over";
        Utf16ToUtf8(In, Secret);
        EXPECT_EQ(std::string(Secret.begin(), Secret.end()), Expected);
#if WCHAR_MAX == 0xFFFF
        EXPECT_EQ(Utf16ToUtf8(std::wstring(In.begin(), In.end())), Expected);
#endif
    };
    for (const std::string& Text : {std::string(""), std::string("a\0b", 3), std::string("密码"),
                                    std::string("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"),
                                    std::string("a\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF")}) {
        std::u16string Wide;
        ASSERT_TRUE(Utf8ToUtf16(Text, Wide));
        Check(Wide, Text);
    }
    Check(std::u16string(u"a\xD800"
                         u"b"),
          "a\xEF\xBF\xBD"
          "b");
    Check(std::u16string(1, u'\xDC00'), "\xEF\xBF\xBD");
    Check(std::u16string(u"\xD83D"), "\xEF\xBF\xBD");
    Check(std::u16string(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
