/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions. A table of named inputs
 * drives one parameterized test of Utf8ToUtf16, which must report whether the bytes are well
 * formed and leave either the full result or an empty string. A separate test sends valid text
 * through Utf8ToUtf16 and back through Utf16ToUtf8, then feeds the latter lone surrogates
 * directly. The round trip relies on the first conversion, so it stops if that one refuses its
 * input.
 */
#include "cli/Utf8.h"

#include <gtest/gtest.h>

namespace {

struct TUtf8Case {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char* Name;
    // A std::string, not a char pointer, so that the "Nul" case keeps its length of 3 past the
    // zero byte.
    std::string In;
    bool Valid;
    // Compared only when Valid is true; refused cases leave it empty.
    std::u16string Out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TUtf8Case; without it a failure would dump the struct's raw bytes.
void PrintTo(const TUtf8Case& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Utf8ToUtf16Test : public testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8ToUtf16Test, ConvertsWellFormedAndRefusesIllFormed) {
    const TUtf8Case& Case = GetParam();
    // Starts non-empty so that appending to the old text, or leaving it in place on a refusal,
    // fails the comparison below.
    std::u16string Out = u"left over";
    EXPECT_EQ(fe::cli::Utf8ToUtf16(Case.In, Out), Case.Valid);
    // A refusal must also discard what was converted before the bad byte: "a\x80" yields an empty
    // string, not "a".
    EXPECT_EQ(Out, Case.Valid ? Case.Out : std::u16string());
}

// Boundaries of each sequence length (Unicode table 3-7) and the forms it excludes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Test,
    testing::Values(TUtf8Case{"Empty", "", true, u""},
                    TUtf8Case{"Ascii", "pass word", true, u"pass word"},
                    TUtf8Case{"Nul", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
                    TUtf8Case{"TwoByteEnds", "\xC2\x80\xDF\xBF", true, u"\u0080\u07FF"},
                    TUtf8Case{"Chinese", "密码", true, u"密码"},
                    TUtf8Case{"ThreeByteEnds", "\xE0\xA0\x80\xEF\xBF\xBF", true, u"\u0800\uFFFF"},
                    TUtf8Case{"AroundSurrogates", "\xED\x9F\xBF\xEE\x80\x80", true,
                              u"\uD7FF\uE000"},
                    TUtf8Case{"SurrogatePair", "a\xF0\x9F\x98\x80", true, u"a\U0001F600"},
                    TUtf8Case{"Largest", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
                    TUtf8Case{"StrayContinuation", "a\x80", false, u""},
                    TUtf8Case{"OverlongTwoByte", "\xC0\xAF", false, u""},
                    TUtf8Case{"OverlongC1", "\xC1\xBF", false, u""},
                    TUtf8Case{"OverlongThreeByte", "\xE0\x9F\xBF", false, u""},
                    TUtf8Case{"OverlongFourByte", "\xF0\x8F\xBF\xBF", false, u""},
                    TUtf8Case{"EncodedSurrogate", "\xED\xA0\x80", false, u""},
                    TUtf8Case{"AboveMaximum", "\xF4\x90\x80\x80", false, u""},
                    TUtf8Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", false, u""},
                    TUtf8Case{"TruncatedAtEnd", "ab\xE5\xAF", false, u""},
                    TUtf8Case{"ContinuationMissing",
                              "\xE5"
                              "a\x86",
                              false, u""},
                    TUtf8Case{"ByteFE", "\xFE", false, u""}),
    [](const testing::TestParamInfo<TUtf8Case>& Info) { return std::string(Info.param.Name); });

} // namespace

namespace {

// The way back: every valid case above returns to its bytes, and an unpaired surrogate (a
// Windows name may hold one) becomes U+FFFD instead of an ill-formed sequence.
TEST(Utf16ToUtf8, RoundTripsAndReplacesUnpairedSurrogates) {
    for (const std::string& Text : {std::string(""), std::string("a\0b", 3), std::string("密码"),
                                    std::string("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"),
                                    std::string("a\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF")}) {
        std::u16string Wide;
        ASSERT_TRUE(fe::cli::Utf8ToUtf16(Text, Wide));
        EXPECT_EQ(fe::cli::Utf16ToUtf8(Wide), Text);
    }
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. The high surrogate is replaced alone; the "b" after it must survive.
    EXPECT_EQ(fe::cli::Utf16ToUtf8(std::u16string(u"a\xD800"
                                                  u"b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(fe::cli::Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
    // A high surrogate with nothing after it: the search for its partner meets the end of the
    // text.
    EXPECT_EQ(fe::cli::Utf16ToUtf8(std::u16string(u"\xD83D")), "\xEF\xBF\xBD");
    // The halves of U+1F600 (D83D DE00) in the wrong order form no pair, so each gets its own
    // U+FFFD.
    EXPECT_EQ(fe::cli::Utf16ToUtf8(std::u16string(u"\xDE00\xD83D")), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
