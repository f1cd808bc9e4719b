#include "TestStreams.h"
#include "aes/AesEngine.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace fe {
namespace {

using test::Bytes;
using test::TFaultyStream;

constexpr auto Chunk = static_cast<std::size_t>(StreamChunkSize);

// One key size: its raw key and schedule types and expansions.
template <class TRaw, class TSched, void (*ExpandEnc)(const TRaw&, TSched&),
          void (*ExpandDec)(const TRaw&, TSched&)>
struct TKeyKind {
    using TRawKey = TRaw;
    using TSchedule = TSched;
    static TRaw Key() {
        TRaw K{};
        for (std::size_t I = 0; I < K.size(); ++I)
            K[I] = static_cast<std::uint8_t>(0xA0 + I * 3);
        return K;
    }
    static Bytes KeyBytes() {
        const TRaw K = Key();
        return Bytes(K.begin(), K.end());
    }
    static TSched EncSchedule() {
        TSched S{};
        ExpandEnc(Key(), S);
        return S;
    }
    static TSched DecSchedule() {
        TSched S{};
        ExpandDec(Key(), S);
        return S;
    }
};
struct Aes128 : TKeyKind<TAesRawKey128, TAesSchedule128, AesExpandEncKey128, AesExpandDecKey128> {};
struct Aes192 : TKeyKind<TAesRawKey192, TAesSchedule192, AesExpandEncKey192, AesExpandDecKey192> {};
struct Aes256 : TKeyKind<TAesRawKey256, TAesSchedule256, AesExpandEncKey256, AesExpandDecKey256> {};

template <class T> class AesStreamEcb : public ::testing::Test {};
using KeyKinds = ::testing::Types<Aes128, Aes192, Aes256>;
struct TKindName {
    template <class T> static std::string GetName(int) {
        return std::to_string(T::Key().size() * 8);
    }
};
TYPED_TEST_SUITE(AesStreamEcb, KeyKinds, TKindName);

struct TCountCase {
    std::size_t SourceSize;
    std::int64_t StartPosition;
    std::uint64_t Count;
    std::size_t From, Length; // the source bytes that must be processed
};

const TCountCase CountCases[] = {
    {0, 0, 0, 0, 0},                 // count 0 on an empty source: nothing at all
    {100, 5, 0, 0, 100},             // count 0 rewinds
    {100, 0, 10, 0, 10},             // a partial block
    {100, 90, 50, 90, 10},           // cut to what remains
    {100, 100, 7, 100, 0},           // nothing remains
    {1, 0, 0, 0, 1},                 // one byte gives one block
    {16, 0, 0, 0, 16},               // no extra block for a whole number of blocks
    {32, 0, 0, 0, 32},               //
    {Chunk - 1, 0, 0, 0, Chunk - 1}, // around the chunk size
    {Chunk + 1, 0, 0, 0, Chunk + 1}, //
    {2 * Chunk + 40, 3, Chunk + 20, 3, Chunk + 20},
};

// Every output block is the AES of its zero-padded input block (an independent library as the
// oracle); the raw-key and schedule forms agree; decryption of the result gives the padded input
// back; positions end behind the last byte read and written.
TYPED_TEST(AesStreamEcb, ResolvesTheCountAndMatchesTheOracle) {
    using K = TypeParam;
    for (const TCountCase& C : CountCases) {
        SCOPED_TRACE(::testing::Message() << "size " << C.SourceSize << " at " << C.StartPosition
                                          << " count " << C.Count);
        const Bytes Plain = test::Pattern(C.SourceSize, 1);
        const Bytes Slice(Plain.begin() + C.From, Plain.begin() + C.From + C.Length);
        const Bytes Expected = test::OracleEcb(K::KeyBytes(), test::ZeroPadded(Slice), true);

        TMemoryStream Source(Plain), Dest;
        Source.SetPosition(C.StartPosition);
        AesEncryptStreamEcb(Source, C.Count, K::Key(), Dest);
        EXPECT_EQ(Dest.Data(), Expected);
        EXPECT_EQ(Source.Position(), static_cast<std::int64_t>(C.From + C.Length));

        TMemoryStream Source2(Plain), Dest2;
        Source2.SetPosition(C.StartPosition);
        AesEncryptStreamEcb(Source2, C.Count, K::EncSchedule(), Dest2);
        EXPECT_EQ(Dest2.Data(), Expected);

        TMemoryStream Cipher(Expected), Back, Back2;
        AesDecryptStreamEcb(Cipher, 0, K::Key(), Back);
        EXPECT_EQ(Back.Data(), test::ZeroPadded(Slice));
        Cipher.SetPosition(0);
        AesDecryptStreamEcb(Cipher, Expected.size(), K::DecSchedule(), Back2);
        EXPECT_EQ(Back2.Data(), Back.Data());
        EXPECT_EQ(Cipher.Position(), static_cast<std::int64_t>(Expected.size()));
    }
}

TYPED_TEST(AesStreamEcb, DecryptionRefusesAPartialBlockBeforeMovingAnything) {
    using K = TypeParam;
    TMemoryStream Source(test::Pattern(40)), Dest(Bytes{7});
    Source.SetPosition(3);
    Dest.SetPosition(1);
    for (std::uint64_t Count : {17u, 0u}) { // 0 resolves to 40, after rewinding
        try {
            AesDecryptStreamEcb(Source, Count, K::Key(), Dest);
            ADD_FAILURE() << "nothing raised for count " << Count;
        } catch (const EAESError& E) {
            EXPECT_STREQ(E.what(), "Invalid buffer size for decryption");
        }
        EXPECT_EQ(Source.Position(), Count == 0 ? 0 : 3);
        EXPECT_EQ(Dest.Data(), Bytes{7});
        EXPECT_EQ(Dest.Position(), 1);
    }
    // The same count from a block boundary is fine.
    Source.SetPosition(8);
    AesDecryptStreamEcb(Source, 32, K::DecSchedule(), Dest);
    EXPECT_EQ(Dest.Size(), 33);
}

// A source that delivers fewer bytes than its size promised: the complete blocks that did
// arrive are transformed and written, then "Stream read error"; also when the shortfall
// falls inside a later chunk or exactly at a chunk boundary.
TYPED_TEST(AesStreamEcb, ShortReadWritesTheCompleteBlocksThenRaises) {
    using K = TypeParam;
    struct Case {
        std::size_t Claimed, Delivered;
    } const Cases[] = {
        {33, 20},
        {33, 32},
        {33, 0},
        {48, 47},
        {2 * Chunk + 16, Chunk - 3},
        {2 * Chunk + 16, Chunk},
        {2 * Chunk + 16, Chunk + 21},
    };
    for (const Case& C : Cases) {
        for (const bool Encrypt : {true, false}) {
            SCOPED_TRACE(::testing::Message() << C.Claimed << " promised, " << C.Delivered
                                              << " delivered, encrypt " << Encrypt);
            const Bytes Data = test::Pattern(Encrypt ? C.Claimed : (C.Claimed + 15) / 16 * 16, 2);
            TFaultyStream Source(Data);
            Source.ReadLimit = static_cast<std::int64_t>(C.Delivered);
            TMemoryStream Dest;
            try {
                if (Encrypt)
                    AesEncryptStreamEcb(Source, 0, K::Key(), Dest);
                else
                    AesDecryptStreamEcb(Source, 0, K::Key(), Dest);
                ADD_FAILURE() << "nothing raised";
            } catch (const EReadError& E) {
                EXPECT_STREQ(E.what(), "Stream read error");
            }
            const Bytes Complete(Data.begin(), Data.begin() + C.Delivered / 16 * 16);
            EXPECT_EQ(Dest.Data(), test::OracleEcb(K::KeyBytes(), Complete, Encrypt));
            EXPECT_EQ(Source.Position(), static_cast<std::int64_t>(C.Delivered));
        }
    }
}

TYPED_TEST(AesStreamEcb, ShortWriteRaises) {
    using K = TypeParam;
    for (const std::size_t Taken : {std::size_t{0}, std::size_t{40}, Chunk + 16}) {
        SCOPED_TRACE(Taken);
        const Bytes Plain = test::Pattern(2 * Chunk + 5, 3);
        TMemoryStream Source(Plain);
        TFaultyStream Dest;
        Dest.WriteLimit = static_cast<std::int64_t>(Taken);
        try {
            AesEncryptStreamEcb(Source, 0, K::EncSchedule(), Dest);
            ADD_FAILURE() << "nothing raised";
        } catch (const EWriteError& E) {
            EXPECT_STREQ(E.what(), "Stream write error");
        }
        Bytes Expected = test::OracleEcb(
            K::KeyBytes(), Bytes(Plain.begin(), Plain.begin() + (Taken + 15) / 16 * 16), true);
        Expected.resize(Taken); // a write may come short in the middle of a block
        EXPECT_EQ(Dest.Data(), Expected);
    }
}

// The writing runs on a second thread for streams of more than one chunk: what either side
// raises must reach the caller, with nothing left running and nothing written out of order.
TEST(AesStreamEcbPipeline, FailuresOnEitherSideReachTheCaller) {
    struct TThrowingStream : TFaultyStream {
        using TFaultyStream::TFaultyStream;
        std::int64_t ThrowReadAt = None, ThrowWriteAt = None;
        std::int64_t FailedReadAt = None; // where the read that failed started
        std::int64_t Read(void* Buffer, std::int64_t Count) override {
            if (Position() >= ThrowReadAt) {
                FailedReadAt = Position();
                throw EAESError("cancelled by the source");
            }
            return TFaultyStream::Read(Buffer, Count);
        }
        std::int64_t Write(const void* Buffer, std::int64_t Count) override {
            if (Position() >= ThrowWriteAt)
                throw EOSError(28, "written by the destination");
            return TFaultyStream::Write(Buffer, Count);
        }
    };
    const Bytes Plain = test::Pattern(6 * Chunk + 7, 9);
    const auto Key = Aes128::Key();
    const Bytes Whole = test::OracleEcb(Aes128::KeyBytes(), test::ZeroPadded(Plain), true);
    for (const std::int64_t At : {std::int64_t{0}, std::int64_t(Chunk), std::int64_t(4 * Chunk)}) {
        SCOPED_TRACE(At);
        {
            TThrowingStream Source(Plain);
            Source.ThrowReadAt = At;
            TMemoryStream Dest;
            EXPECT_THROW(AesEncryptStreamEcb(Source, 0, Key, Dest), EAESError);
            // Whatever was written is a prefix of the right output, in order, and nothing of
            // the read that failed. (The chunks need not end on At: a destination starting on a
            // page boundary gets a shorter first chunk.)
            ASSERT_GE(Source.FailedReadAt, At);
            ASSERT_LT(Source.FailedReadAt, At + static_cast<std::int64_t>(Chunk));
            ASSERT_LE(Dest.Data().size(), static_cast<std::size_t>(Source.FailedReadAt));
            EXPECT_TRUE(std::equal(Dest.Data().begin(), Dest.Data().end(), Whole.begin()));
        }
        {
            TMemoryStream Source(Plain);
            TThrowingStream Dest;
            Dest.ThrowWriteAt = At;
            EXPECT_THROW(AesEncryptStreamEcb(Source, 0, Key, Dest), EOSError);
            // The first write starting at or behind At failed, and nothing came after it.
            EXPECT_GE(Dest.Data().size(), static_cast<std::size_t>(At));
            EXPECT_LT(Dest.Data().size(), static_cast<std::size_t>(At) + Chunk);
            EXPECT_TRUE(std::equal(Dest.Data().begin(), Dest.Data().end(), Whole.begin()));
        }
    }
}

// Many chunks through the ring, odd lengths, both directions: the same bytes as the oracle.
TEST(AesStreamEcbPipeline, ManyChunksMatchTheOracle) {
    for (const std::size_t Size : {Chunk + 1, 3 * Chunk, 7 * Chunk + 15, 10 * Chunk + 16}) {
        SCOPED_TRACE(Size);
        const Bytes Plain = test::Pattern(Size, 4);
        TMemoryStream Source(Plain), Cipher, Back;
        AesEncryptStreamEcb(Source, 0, Aes256::Key(), Cipher);
        EXPECT_EQ(Cipher.Data(),
                  test::OracleEcb(Aes256::KeyBytes(), test::ZeroPadded(Plain), true));
        AesDecryptStreamEcb(Cipher, 0, Aes256::Key(), Back);
        EXPECT_EQ(Back.Data(), test::ZeroPadded(Plain));
    }
}

// Writes of a multi-chunk stream start off the destination's page boundaries, whether the
// destination starts on one or 8 bytes behind it (a file's header), so that the page cache
// does not hold the result in runs of a whole chunk (the reason is in the stream routine).
TEST(AesStreamEcbPipeline, WritesStartOffThePageBoundaries) {
    struct TRecordingStream : TMemoryStream {
        std::vector<std::int64_t> Starts;
        std::int64_t Write(const void* Buffer, std::int64_t Count) override {
            Starts.push_back(Position());
            return TMemoryStream::Write(Buffer, Count);
        }
    };
    const Bytes Plain = test::Pattern(5 * Chunk + 32, 2);
    for (const std::int64_t Start : {0, 8}) {
        SCOPED_TRACE(Start);
        TMemoryStream Source(Plain);
        TRecordingStream Dest;
        Dest.WriteBuffer(Plain.data(), Start);
        Dest.Starts.clear();
        AesDecryptStreamEcb(Source, 0, Aes128::Key(), Dest);
        ASSERT_GT(Dest.Starts.size(), 1u);
        EXPECT_EQ(Dest.Starts.front(), Start);
        for (std::size_t I = 1; I < Dest.Starts.size(); ++I)
            EXPECT_NE(Dest.Starts[I] % 4096, 0) << "write " << I;
    }
}

// Every chunk's buffer sits in memory where neither kernel copy is a slow one: a read's
// buffer (the copy's destination) is not 1 to 63 bytes ahead of the source position modulo
// 4 KiB, a write's file position not 1 to 63 bytes ahead of its buffer, and each buffer starts
// on a cache line. The cases: an encryption behind a file's 8-byte header, a decryption from
// behind it into a file's start, and positions of no particular kind.
TEST(AesStreamEcbPipeline, BuffersKeepTheKernelCopiesOffTheSlowAlignments) {
    struct TCall {
        std::uintptr_t Address;
        std::int64_t Position;
    };
    struct TRecordingStream : TMemoryStream {
        using TMemoryStream::TMemoryStream;
        std::vector<TCall> Reads, Writes;
        std::int64_t Read(void* Buffer, std::int64_t Count) override {
            Reads.push_back({reinterpret_cast<std::uintptr_t>(Buffer), Position()});
            return TMemoryStream::Read(Buffer, Count);
        }
        std::int64_t Write(const void* Buffer, std::int64_t Count) override {
            Writes.push_back({reinterpret_cast<std::uintptr_t>(Buffer), Position()});
            return TMemoryStream::Write(Buffer, Count);
        }
    };
    // How far the copy's destination lies ahead of its source, modulo the page.
    const auto Ahead = [](std::uint64_t From, std::uint64_t To) { return (To - From) % 4096; };
    struct TCase {
        bool Decrypt;
        std::int64_t SourceStart, DestStart;
    };
    const Bytes Data = test::Pattern(4 * Chunk + 48, 9);
    for (const TCase& Case : {TCase{false, 0, 8}, TCase{true, 8, 0}, TCase{false, 0, 0},
                              TCase{true, 8, 8}, TCase{false, 3, 4000}, TCase{true, 40, 24}}) {
        SCOPED_TRACE(testing::Message() << (Case.Decrypt ? "decrypt" : "encrypt") << " from "
                                        << Case.SourceStart << " to " << Case.DestStart);
        TRecordingStream Source(Data), Dest;
        Dest.WriteBuffer(Data.data(), Case.DestStart);
        Dest.Writes.clear();
        Source.SetPosition(Case.SourceStart);
        const auto Count = static_cast<std::uint64_t>(4 * Chunk);
        if (Case.Decrypt)
            AesDecryptStreamEcb(Source, Count, Aes128::Key(), Dest);
        else
            AesEncryptStreamEcb(Source, Count, Aes128::Key(), Dest);
        ASSERT_GE(Source.Reads.size(), 4u);
        ASSERT_EQ(Dest.Writes.size(), Source.Reads.size());
        for (std::size_t I = 0; I < Source.Reads.size(); ++I) {
            SCOPED_TRACE(I);
            const TCall& R = Source.Reads[I];
            const TCall& W = Dest.Writes[I];
            EXPECT_EQ(R.Address, W.Address); // transformed in place
            EXPECT_EQ(R.Address % 64, 0u);
            const std::uint64_t ReadAhead =
                Ahead(static_cast<std::uint64_t>(R.Position), R.Address);
            const std::uint64_t WriteAhead =
                Ahead(W.Address, static_cast<std::uint64_t>(W.Position));
            EXPECT_TRUE(ReadAhead == 0 || ReadAhead >= 64) << ReadAhead;
            EXPECT_TRUE(WriteAhead == 0 || WriteAhead >= 64) << WriteAhead;
        }
    }
}

// The AES work goes to whichever side is idle: with a slow destination the reading thread
// transforms the chunks before it queues them, with a slow source the writer does, and when
// the two alternate each chunk is transformed once either way.
TEST(AesStreamEcbPipeline, EitherSideMayTransformAChunk) {
    using TSlowCalls = std::function<bool(std::int64_t Call)>;
    struct TSlowStream : TMemoryStream {
        TSlowStream(Bytes Data, TSlowCalls SlowRead, TSlowCalls SlowWrite)
            : TMemoryStream(std::move(Data)), FSlowRead(std::move(SlowRead)),
              FSlowWrite(std::move(SlowWrite)) {}
        std::int64_t Read(void* Buffer, std::int64_t Count) override {
            Pause(FSlowRead, FReads++);
            return TMemoryStream::Read(Buffer, Count);
        }
        std::int64_t Write(const void* Buffer, std::int64_t Count) override {
            Pause(FSlowWrite, FWrites++);
            return TMemoryStream::Write(Buffer, Count);
        }
        static void Pause(const TSlowCalls& Slow, std::int64_t Call) {
            if (Slow && Slow(Call))
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        TSlowCalls FSlowRead, FSlowWrite;
        std::int64_t FReads = 0, FWrites = 0;
    };
    const TSlowCalls Always = [](std::int64_t) { return true; };
    const TSlowCalls Odd = [](std::int64_t Call) { return Call % 2 == 1; };
    const TSlowCalls Even = [](std::int64_t Call) { return Call % 2 == 0; };
    struct TCase {
        const char* Name;
        TSlowCalls SlowRead, SlowWrite;
    };
    const Bytes Plain = test::Pattern(8 * Chunk + 5, 6);
    const Bytes Cipher = test::OracleEcb(Aes128::KeyBytes(), test::ZeroPadded(Plain), true);
    for (const TCase& Case :
         {TCase{"slow source", Always, {}}, TCase{"slow destination", {}, Always},
          TCase{"alternating", Odd, Even}}) {
        SCOPED_TRACE(Case.Name);
        TSlowStream PlainSource(Plain, Case.SlowRead, {}), CipherDest({}, {}, Case.SlowWrite);
        AesEncryptStreamEcb(PlainSource, 0, Aes128::Key(), CipherDest);
        EXPECT_EQ(CipherDest.Data(), Cipher);
        TSlowStream CipherSource(Cipher, Case.SlowRead, {}), PlainDest({}, {}, Case.SlowWrite);
        AesDecryptStreamEcb(CipherSource, 0, Aes128::Key(), PlainDest);
        EXPECT_EQ(PlainDest.Data(), test::ZeroPadded(Plain));
    }
}

} // namespace
} // namespace fe
