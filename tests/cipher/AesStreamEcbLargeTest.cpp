// More than 2^32 bytes through one ECB call: the counts are 64-bit all the way.
#include "TestStreams.h"
#include "aes/AesBatch.h"
#include "aes/AesEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace fe {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t TotalSize = (std::int64_t{1} << 32) + 20; // ends in a partial block
constexpr std::int64_t Blocks = (TotalSize + 15) / 16;

// Block i of the source holds i as a little-endian 64-bit number followed by zeros; the
// bytes are made on demand, never stored.
void FillBlock(std::uint8_t* Out, std::uint64_t Index) {
    std::memset(Out, 0, 16);
    for (int B = 0; B < 8; ++B)
        Out[B] = static_cast<std::uint8_t>(Index >> (8 * B));
}

class TPatternSource : public TStream {
public:
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        Count = std::min(Count, TotalSize - FPosition);
        EXPECT_EQ(FPosition % 16, 0);
        auto* Out = static_cast<std::uint8_t*>(Buffer);
        std::uint8_t Block[16];
        for (std::int64_t Done = 0; Done < Count; Done += 16) {
            FillBlock(Block, static_cast<std::uint64_t>((FPosition + Done) / 16));
            std::memcpy(Out + Done, Block,
                        static_cast<std::size_t>(std::min<std::int64_t>(16, Count - Done)));
        }
        FPosition += Count;
        return Count;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        FPosition = (Origin == TSeekOrigin::Beginning ? 0
                     : Origin == TSeekOrigin::Current ? FPosition
                                                      : TotalSize) +
                    Offset;
        return FPosition;
    }
    void SetSize(std::int64_t) override {}
    std::int64_t Size() override { return TotalSize; }

private:
    std::int64_t FPosition = 0;
};

// Discards what it is given, keeping the blocks at a few chosen indexes.
class TSamplingSink : public TStream {
public:
    explicit TSamplingSink(std::map<std::int64_t, Bytes>& Samples) : FSamples(Samples) {}
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        EXPECT_EQ(FPosition % 16, 0);
        const auto* In = static_cast<const std::uint8_t*>(Buffer);
        for (auto& [Index, Block] : FSamples)
            if (Index * 16 >= FPosition && Index * 16 + 16 <= FPosition + Count)
                Block.assign(In + (Index * 16 - FPosition), In + (Index * 16 - FPosition) + 16);
        FPosition += Count;
        return Count;
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        FPosition = (Origin == TSeekOrigin::Beginning ? 0 : FPosition) + Offset;
        return FPosition;
    }
    void SetSize(std::int64_t) override {}
    std::int64_t Size() override { return FPosition; }

private:
    std::map<std::int64_t, Bytes>& FSamples;
    std::int64_t FPosition = 0;
};

TEST(AesStreamEcbLarge, MoreThanFourGibibytesInOneCall) {
    TAesRawKey128 Key{};
    for (std::size_t I = 0; I < Key.size(); ++I)
        Key[I] = static_cast<std::uint8_t>(I + 1);
    TAesSchedule128 Schedule{};
    AesExpandEncKey128(Key, Schedule);

    // The first blocks, the blocks on either side of byte 2^32, and the last (partial) block.
    std::map<std::int64_t, Bytes> Samples;
    for (std::int64_t Index : {std::int64_t{0}, std::int64_t{1}, (std::int64_t{1} << 28) - 1,
                               std::int64_t{1} << 28, Blocks - 1})
        Samples[Index];

    TPatternSource Source;
    TSamplingSink Sink(Samples);
    std::cout << "level " << AesLevelName(AesActiveLevel()) << std::endl;
    AesEncryptStreamEcb(Source, 0, Schedule, Sink);

    EXPECT_EQ(Source.Position(), TotalSize);
    EXPECT_EQ(Sink.Position(), Blocks * 16);
    const Bytes KeyBytes(Key.begin(), Key.end());
    for (const auto& [Index, Block] : Samples) {
        Bytes Plain(16);
        FillBlock(Plain.data(), static_cast<std::uint64_t>(Index));
        if (Index == Blocks - 1) // only 4 bytes of it exist; the rest is the zero fill
            std::fill(Plain.begin() + TotalSize % 16, Plain.end(), 0);
        EXPECT_EQ(Block, test::OracleEcb(KeyBytes, Plain, true)) << "block " << Index;
    }
}

} // namespace
} // namespace fe
