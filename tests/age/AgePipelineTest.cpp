// The chunk pipeline on its own, with a work that stands in for the cipher: a pool's threads
// work chunks at once, the output stays in order and stops at the first chunk that fails even
// when later ones were done first, and a held pipeline works nothing before its start.
#include "age/AgePipeline.h"
#include "stream/Exceptions.h"
#include "stream/MemoryStream.h"
#include "support/Pattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace fe::age {
namespace {

using test::Pattern;

constexpr std::size_t ChunkSize = 1000;
constexpr std::size_t PerSlot = 4;
// No wait of a test's work lasts longer than this, whatever the pipeline does wrong: a pool
// that is not there fails the test instead of hanging it.
constexpr auto Bound = std::chrono::seconds(20);

// Each chunk's bytes XOR its counter's low byte, so that a chunk written in another's place
// shows. Chunks wait at a barrier until Together of them are in the work at once (or Bound
// passes); the chunk FailAt, if any, fails after the chunk behind it has been done, so that
// the writer meets a failure with later work complete.
class TWorkBench {
public:
    TWorkBench(std::size_t Together, std::optional<std::uint64_t> FailAt, std::uint64_t Chunks)
        : FTogether(Together), FFailAt(FailAt), FChunks(Chunks) {}

    TChunkResult Work(std::uint64_t Counter, const std::uint8_t* In, std::size_t Size,
                      std::uint8_t* Out) {
        std::unique_lock<std::mutex> Guard(FLock);
        ++FCalls;
        if (++FInWork > FMostInWork)
            FMostInWork = FInWork;
        FChanged.notify_all();
        FChanged.wait_for(Guard, Bound, [this] { return FMostInWork >= FTogether; });
        if (FFailAt && Counter == *FFailAt && Counter + 1 < FChunks)
            FChanged.wait_for(Guard, Bound, [this, Counter] { return Finished(Counter + 1); });
        --FInWork;
        Guard.unlock();
        for (std::size_t I = 0; I < Size; ++I)
            Out[I] = static_cast<std::uint8_t>(In[I] ^ Counter);
        Guard.lock();
        FDone.push_back(Counter);
        FChanged.notify_all();
        if (FFailAt && Counter == *FFailAt)
            return {Size / 2, false}; // released, then refused, as a chunk of the wrong flag
        return {Size, true};
    }
    std::size_t MostInWork() {
        const std::lock_guard<std::mutex> Guard(FLock);
        return FMostInWork;
    }
    std::size_t Calls() {
        const std::lock_guard<std::mutex> Guard(FLock);
        return FCalls;
    }

private:
    bool Finished(std::uint64_t Counter) const {
        for (const std::uint64_t Done : FDone)
            if (Done == Counter)
                return true;
        return false;
    }
    std::mutex FLock;
    std::condition_variable FChanged;
    std::size_t FTogether;
    std::optional<std::uint64_t> FFailAt;
    std::uint64_t FChunks;
    std::size_t FInWork = 0;
    std::size_t FMostInWork = 0;
    std::size_t FCalls = 0;
    std::vector<std::uint64_t> FDone;
};

std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& In, std::size_t Bytes) {
    std::vector<std::uint8_t> Out(In.begin(), In.begin() + Bytes);
    for (std::size_t I = 0; I < Bytes; ++I)
        Out[I] = static_cast<std::uint8_t>(Out[I] ^ (I / ChunkSize));
    return Out;
}

// Feeds In through Pipeline as the age routines do, slot by slot; returns what Finish raised.
std::optional<std::string> Feed(TChunkPipeline& Pipeline, const std::vector<std::uint8_t>& In) {
    try {
        const std::size_t SlotBytes = PerSlot * ChunkSize;
        for (std::size_t At = 0, Counter = 0;; At += SlotBytes, Counter += PerSlot) {
            std::uint8_t* const Slot = Pipeline.Acquire();
            const std::size_t Bytes = std::min(SlotBytes, In.size() - At);
            std::copy_n(In.begin() + At, Bytes, Slot);
            const bool End = At + Bytes == In.size();
            Pipeline.Submit(Bytes, Counter, End);
            if (End)
                break;
        }
        Pipeline.Finish();
    } catch (const std::exception& E) {
        return E.what();
    }
    return std::nullopt;
}

TChunkPipeline::TWork WorkOf(TWorkBench& Bench) {
    return [&Bench](int, std::uint64_t Counter, bool, const std::uint8_t* In, std::size_t Size,
                    std::uint8_t* Out) { return Bench.Work(Counter, In, Size, Out); };
}

// A pool of four: four chunks in the work at once (the writer may add one of its slot; two
// threads could only ever have two), the output in order up to the failed chunk and what it
// released, wherever that chunk sits in its slot, and nothing behind it although the chunk
// behind was done first.
TEST(AgePipeline, APoolWorksChunksAtOnceAndTheWriterStopsAtTheFirstFailure) {
    constexpr std::size_t Chunks = 6 * PerSlot + 1;
    const auto In = Pattern(Chunks * ChunkSize - 300);
    const std::optional<std::uint64_t> FailAts[] = {std::nullopt, 0,          3,         4, 9,
                                                    14,           Chunks - 2, Chunks - 1};
    for (const auto FailAt : FailAts) {
        SCOPED_TRACE(FailAt ? "the chunk " + std::to_string(*FailAt) + " fails" : "none fails");
        TWorkBench Bench(4, FailAt, Chunks);
        TMemoryStream Dest;
        std::optional<std::string> Raised;
        {
            TChunkPipeline Pipeline(Dest, ChunkSize, ChunkSize, PerSlot, 0, WorkOf(Bench),
                                    std::make_exception_ptr(std::runtime_error("damaged")), 4);
            EXPECT_EQ(Pipeline.Workers(), 6);
            Raised = Feed(Pipeline, In);
        }
        EXPECT_GE(Bench.MostInWork(), 4u);
        if (!FailAt) {
            EXPECT_FALSE(Raised);
            EXPECT_EQ(Dest.Data(), Expected(In, In.size()));
            continue;
        }
        EXPECT_EQ(Raised, std::optional<std::string>("damaged"));
        // FailAt is a 64-bit counter, wider than a 32-bit size_t.
        const std::size_t Before = static_cast<std::size_t>(*FailAt) * ChunkSize;
        const std::size_t Size = std::min(ChunkSize, In.size() - Before);
        EXPECT_EQ(Dest.Data(), Expected(In, Before + Size / 2));
    }
}

// Held: slots are read and queued, but no chunk is worked and nothing written before Start;
// Abort instead ends the run with its own failure, the work never called.
TEST(AgePipeline, AHeldPipelineWorksNothingBeforeItsStart) {
    const auto In = Pattern(3 * PerSlot * ChunkSize + 10);
    for (const unsigned Pool : {0u, 3u}) {
        SCOPED_TRACE("a pool of " + std::to_string(Pool));
        TWorkBench Bench(1, std::nullopt, 0);
        TMemoryStream Dest;
        {
            TChunkPipeline Pipeline(Dest, ChunkSize, ChunkSize, PerSlot, 0, WorkOf(Bench), nullptr,
                                    Pool, true);
            for (std::size_t Slot = 0; Slot < 3; ++Slot) {
                std::copy_n(In.begin() + Slot * PerSlot * ChunkSize, PerSlot * ChunkSize,
                            Pipeline.Acquire());
                Pipeline.Submit(PerSlot * ChunkSize, Slot * PerSlot, false);
            }
            EXPECT_EQ(Bench.Calls(), 0u);
            EXPECT_TRUE(Dest.Data().empty());
            Pipeline.Start();
            std::copy_n(In.begin() + 3 * PerSlot * ChunkSize, 10, Pipeline.Acquire());
            Pipeline.Submit(10, 3 * PerSlot, true);
            Pipeline.Finish();
        }
        EXPECT_EQ(Dest.Data(), Expected(In, In.size()));

        TWorkBench Never(1, std::nullopt, 0);
        TMemoryStream None;
        TChunkPipeline Pipeline(None, ChunkSize, ChunkSize, PerSlot, 0, WorkOf(Never), nullptr,
                                Pool, true);
        Pipeline.Acquire();
        Pipeline.Submit(PerSlot * ChunkSize, 0, false);
        Pipeline.Abort(std::make_exception_ptr(std::runtime_error("wrong key")));
        EXPECT_EQ(Feed(Pipeline, In), std::optional<std::string>("wrong key"));
        EXPECT_EQ(Never.Calls(), 0u);
        EXPECT_TRUE(None.Data().empty());
    }
}

} // namespace
} // namespace fe::age
