// The message catalog: the strict .mo reader against images built here and against the one
// msgfmt built for fecrypt, the placeholders, the locale names taken for Chinese.
#include "platform/Translate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>;

const std::string Header = "Content-Type: text/plain; charset=UTF-8\n";

// A literal with the NULs inside it (a plural entry's forms).
template <std::size_t N> std::string Bytes(const char (&Text)[N]) {
    return std::string(Text, N - 1);
}

void Put(std::vector<std::uint8_t>& Out, std::size_t At, std::uint32_t Value, bool BigEndian) {
    for (int I = 0; I < 4; ++I)
        Out[At + static_cast<std::size_t>(I)] =
            static_cast<std::uint8_t>(Value >> (BigEndian ? 24 - 8 * I : 8 * I));
}

// A .mo image as gettext lays it out: the header entry (msgid "") first, the tables, then the
// strings each ended by a NUL; no hash table.
std::vector<std::uint8_t> MakeMo(TEntries Entries, bool BigEndian = false,
                                 std::uint32_t Revision = 0) {
    const auto N = static_cast<std::uint32_t>(Entries.size());
    std::vector<std::uint8_t> Out(28 + 16 * static_cast<std::size_t>(N));
    Put(Out, 0, 0x950412DEu, BigEndian);
    Put(Out, 4, Revision, BigEndian);
    Put(Out, 8, N, BigEndian);
    Put(Out, 12, 28, BigEndian);
    Put(Out, 16, 28 + 8 * N, BigEndian);
    for (int Side = 0; Side < 2; ++Side)
        for (std::uint32_t I = 0; I < N; ++I) {
            const std::string& Text = Side == 0 ? Entries[I].first : Entries[I].second;
            const std::size_t Row = 28 + 8 * (static_cast<std::size_t>(Side) * N + I);
            Put(Out, Row, static_cast<std::uint32_t>(Text.size()), BigEndian);
            Put(Out, Row + 4, static_cast<std::uint32_t>(Out.size()), BigEndian);
            Out.insert(Out.end(), Text.begin(), Text.end());
            Out.push_back(0);
        }
    return Out;
}

const TEntries Sample = {{"", Header},
                         {"encryption complete", "加密完成"},
                         {Bytes("one file\0%1 files"), Bytes("一个文件\0%1 个文件")},
                         {"untranslated", ""}};

TEST(Catalog, ReadsBothByteOrdersAndTheFirstPluralForm) {
    for (const bool BigEndian : {false, true}) {
        std::vector<std::uint8_t> Mo = MakeMo(Sample, BigEndian);
        fe::TCatalog Catalog;
        ASSERT_TRUE(Catalog.Parse(Mo.data(), Mo.size())) << BigEndian;
        ASSERT_NE(Catalog.Find("encryption complete"), nullptr);
        EXPECT_STREQ(Catalog.Find("encryption complete"), "加密完成");
        EXPECT_STREQ(Catalog.Find("one file"), "一个文件");
        EXPECT_EQ(Catalog.Find("untranslated"), nullptr); // an empty msgstr is no translation
        EXPECT_EQ(Catalog.Find(""), nullptr);             // nor is the header
        EXPECT_EQ(Catalog.Count(), 2u);
    }
}

TEST(Catalog, RefusesWhatIsNotASoundCatalog) {
    const std::vector<std::uint8_t> Good = MakeMo(Sample);
    std::vector<std::vector<std::uint8_t>> Bad;
    std::vector<std::uint8_t> Mo = Good;
    Mo[0] ^= 1; // the magic number
    Bad.push_back(Mo);
    Bad.push_back(MakeMo(Sample, false, 1u << 16)); // major revision 1
    Mo = Good;
    Put(Mo, 28 + 8 * 4 + 8 + 4, static_cast<std::uint32_t>(Good.size()), false); // past the end
    Bad.push_back(Mo);
    Mo = Good;
    Mo.back() = 'x'; // the last string loses its NUL
    Bad.push_back(Mo);
    Mo = Good;
    Put(Mo, 8, 0x10000000u, false); // more entries than the tables hold
    Bad.push_back(Mo);
    TEntries Latin = Sample;
    Latin[0].second = "Content-Type: text/plain; charset=ISO-8859-1\n";
    Bad.push_back(MakeMo(Latin));
    Bad.push_back(MakeMo({{"a b", "c d"}})); // no header, so no charset
    TEntries Broken = Sample;
    Broken[1].second = "\xE5\x8A"; // UTF-8 cut short
    Bad.push_back(MakeMo(Broken));
    for (std::size_t Size = 0; Size < Good.size(); ++Size) // cut short anywhere
        Bad.emplace_back(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(Size));
    for (std::size_t I = 0; I < Bad.size(); ++I) {
        fe::TCatalog Catalog;
        EXPECT_FALSE(Catalog.Parse(Bad[I].data(), Bad[I].size())) << "case " << I;
        EXPECT_EQ(Catalog.Count(), 0u) << "case " << I;
    }
}

// The catalog msgfmt made of po/zh_CN.po for fecrypt, through the reader.
TEST(Catalog, ReadsTheBuildsOwnCatalog) {
    std::ifstream In(FE_FECRYPT_CATALOG, std::ios::binary);
    ASSERT_TRUE(In) << FE_FECRYPT_CATALOG;
    const std::vector<std::uint8_t> Mo((std::istreambuf_iterator<char>(In)),
                                       std::istreambuf_iterator<char>());
    fe::TCatalog Catalog;
    ASSERT_TRUE(Catalog.Parse(Mo.data(), Mo.size()));
    EXPECT_GT(Catalog.Count(), 100u);
    ASSERT_NE(Catalog.Find("fecrypt: error: %1"), nullptr);
    EXPECT_STREQ(Catalog.Find("fecrypt: error: %1"), "fecrypt：错误：%1");

    // FE_TR gives the English until a catalog is in use, then its text, and the English for
    // what the catalog lacks.
    const char* English = "decryption complete";
    EXPECT_EQ(FE_TR(English), English);
    fe::UseCatalog(Catalog);
    EXPECT_STREQ(FE_TR("decryption complete"), "解密完成");
    EXPECT_STREQ(FE_TR("no such text"), "no such text");
    fe::UseCatalog(fe::TCatalog());
    EXPECT_EQ(FE_TR(English), English);
}

TEST(Catalog, FilledPutsValuesWhereTheTextSays) {
    const struct {
        const char* Text;
        std::vector<std::string> Values;
        const char* Expected;
    } Cases[] = {
        {"%1: %2", {"a", "b"}, "a: b"},
        {"%2 before %1", {"one", "two"}, "two before one"},
        {"“%1”", {"%2 stays %1"}, "“%2 stays %1”"}, // a value is not searched again
        {"100%% of %1", {"x"}, "100% of x"},
        {"%3 missing", {"a"}, " missing"},
        {"50% done", {}, "50% done"},
        {"end %", {}, "end %"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(fe::Filled(C.Text, C.Values), C.Expected) << C.Text;
}

TEST(Catalog, ChineseLocaleNames) {
    for (const char* Name : {"zh", "zh_CN.UTF-8", "zh_TW.Big5", "zh-Hans", "zh.UTF-8", "zh@pinyin"})
        EXPECT_TRUE(fe::IsChineseLocaleName(Name)) << Name;
    for (const char* Name :
         {"", "z", "zhx", "zu_ZA.UTF-8", "C.UTF-8", "en_US.UTF-8", "POSIX", "ZH_CN"})
        EXPECT_FALSE(fe::IsChineseLocaleName(Name)) << Name;
}

} // namespace
