// The payload's chunks sealed or opened on two threads while the stream is read and written.
// Internal to fe_age.
//
// The caller reads the input into a slot (a few chunks) and queues it; a writer thread writes
// the slots' results in order. Each chunk is independent (its nonce is its counter), so the
// chunks of a queued slot are claimed one at a time by whichever thread is free: the caller
// takes them while the writer is still busy with the slot before, the writer takes the rest
// when it gets there. On two cores neither copy through the kernel then waits for the cipher,
// whichever of the read and the write is the slower (that changes from run to run: on a
// virtual machine fresh pages of the page cache may first have to be backed by the host).
//
// A slot's results are written only once every chunk of it is done, and only up to the first
// chunk that failed (with what that chunk itself released), so nothing is written out of order
// or past a failure; the run then stops with that failure.
//
// A stream of one slot is done on the caller's thread alone: the thread starts with the first
// slot that is not the last.
#pragma once

#include "stream/Stream.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fe::age {

// What one chunk gave: Released bytes of its output are to be written; Ok false ends the run
// after them (a chunk that does not authenticate).
struct TChunkResult {
    std::size_t Released = 0;
    bool Ok = true;
};

class TChunkPipeline {
public:
    // Work(Worker, Counter, Last, In, InSize, Out): one chunk, its counter in the stream and
    // whether it ends the data, into Out (room for OutChunk bytes). Runs on both threads at
    // once for different chunks; Worker is 0 on the caller's thread and 1 on the writer's, so
    // that each keeps cipher state of its own. May throw: the run then fails with that.
    using TWork =
        std::function<TChunkResult(int Worker, std::uint64_t Counter, bool Last,
                                   const std::uint8_t* In, std::size_t InSize, std::uint8_t* Out)>;

    // InChunk, OutChunk: a whole chunk's size on either side; a slot holds ChunksPerSlot of
    // them, plus ExtraIn bytes of input the caller may read ahead (see Submit). Damaged is
    // raised when a chunk's Ok is false.
    TChunkPipeline(TStream& Dest, std::size_t InChunk, std::size_t OutChunk,
                   std::size_t ChunksPerSlot, std::size_t ExtraIn, TWork Work,
                   std::exception_ptr Damaged);
    // Stops the writer; what is still queued is dropped (the caller leaves by an exception,
    // the output is incomplete anyway). Every buffer is wiped: plain text was in one or other.
    ~TChunkPipeline();
    TChunkPipeline(const TChunkPipeline&) = delete;
    TChunkPipeline& operator=(const TChunkPipeline&) = delete;

    // The input buffer of the next slot (ChunksPerSlot · InChunk + ExtraIn bytes); waits while
    // every slot is queued. Raises the run's failure, if it had one, so that reading stops.
    std::uint8_t* Acquire();
    // Queues the slot last acquired: Bytes of input (at most ChunksPerSlot · InChunk; the
    // bytes behind them are the caller's), cut into chunks of InChunk, the first of them
    // numbered FirstCounter; EndsData when its last chunk is the data's last.
    void Submit(std::size_t Bytes, std::uint64_t FirstCounter, bool EndsData);
    // Waits until everything queued is written; raises the first failure.
    void Finish();

private:
    struct TSlot {
        std::unique_ptr<std::uint8_t[]> In;
        std::unique_ptr<std::uint8_t[]> Out;
        std::size_t Bytes = 0;
        std::size_t Chunks = 0;
        std::uint64_t FirstCounter = 0;
        bool EndsData = false;
        std::vector<TChunkResult> Results;
        std::exception_ptr Thrown; // by a chunk's work
        std::atomic<std::size_t> NextClaim{0};
        std::atomic<std::size_t> Done{0};
    };

    // Claims and works chunks of Slot until none is left; the caller (Worker 0) stops sooner,
    // once the writer has reached the slot (number Index).
    void Help(TSlot& Slot, int Worker, std::uint64_t Index);
    void RunChunk(TSlot& Slot, std::size_t Chunk, int Worker);
    void WriteSlot(TSlot& Slot); // once every chunk is done
    void WriterLoop();
    void Fail(std::exception_ptr Failure); // the first failure stays

    TStream& FDest;
    std::size_t FInChunk;
    std::size_t FOutChunk;
    std::size_t FChunksPerSlot;
    std::size_t FInSize;
    TWork FWork;
    std::exception_ptr FDamaged;
    std::vector<std::unique_ptr<TSlot>> FSlots;
    bool FThreaded = false;

    // A ring: the caller fills slot FNextFill % N, the writer writes slot FWritten % N.
    std::mutex FLock;
    std::condition_variable FChanged;
    std::uint64_t FNextFill = 0;
    std::uint64_t FSubmitted = 0;
    std::uint64_t FWritten = 0;
    // The slot the writer is on (working or waiting for it): the caller stops helping with a
    // slot once the writer has reached it, and goes back to reading.
    std::atomic<std::uint64_t> FWriterAt{0};
    bool FStop = false;
    std::exception_ptr FFailure;
    std::thread FWriter;
};

} // namespace fe::age
