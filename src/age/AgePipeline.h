// The payload's chunks sealed or opened on a pool of threads while the stream is read and
// written. Internal to fe_age.
//
// The caller reads the input into a slot (a few chunks) and queues it; a writer thread writes
// the slots' results in order. Each chunk is independent (its nonce is its counter), so the
// chunks of the queued slots are claimed one at a time by whichever thread is free: the pool's
// threads, the oldest first, and the writer when it reaches a slot that is not done yet.
// Without a pool (two cores or fewer) the caller takes the chunks of the slot it queued while
// the writer is still busy with the slot before, so that neither copy through the kernel waits
// for the cipher, whichever of the read and the write is the slower (that changes from run to
// run: on a virtual machine fresh pages of the page cache may first have to be backed by the
// host). With a pool the caller only reads: one thread's copy from the page cache is what the
// others wait for.
//
// A slot's results are written only once every chunk of it is done, and only up to the first
// chunk that failed (with what that chunk itself released), so nothing is written out of order
// or past a failure; the run then stops with that failure.
//
// A pipeline made held works no chunk until Start: the caller may read and queue the first
// slots while the key is still being derived (or Abort ends the run with the key's failure).
//
// A stream of one slot is done on the caller's thread alone: the threads start with the first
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

// The cores this process may run on (its affinity, which taskset narrows), at least 1. One
// implementation per system.
unsigned UsableCores();

class TChunkPipeline {
public:
    // Work(Worker, Counter, Last, In, InSize, Out): one chunk, its counter in the stream and
    // whether it ends the data, into Out (room for OutChunk bytes). Runs on several threads at
    // once for different chunks; Worker (below Workers()) tells the thread, so that each keeps
    // cipher state of its own. May throw: the run then fails with that.
    using TWork =
        std::function<TChunkResult(int Worker, std::uint64_t Counter, bool Last,
                                   const std::uint8_t* In, std::size_t InSize, std::uint8_t* Out)>;

    // InChunk, OutChunk: a whole chunk's size on either side; a slot holds ChunksPerSlot of
    // them, plus ExtraIn bytes of input the caller may read ahead (see Submit). Damaged is
    // raised when a chunk's Ok is false. Pool: the threads that only work chunks, beside the
    // caller and the writer.
    TChunkPipeline(TStream& Dest, std::size_t InChunk, std::size_t OutChunk,
                   std::size_t ChunksPerSlot, std::size_t ExtraIn, TWork Work,
                   std::exception_ptr Damaged, unsigned Pool = DefaultPool(), bool Held = false);
    // Stops the threads; what is still queued is dropped (the caller leaves by an exception,
    // the output is incomplete anyway). Every buffer is wiped: plain text was in one or other.
    ~TChunkPipeline();
    TChunkPipeline(const TChunkPipeline&) = delete;
    TChunkPipeline& operator=(const TChunkPipeline&) = delete;

    // The pool for this machine: a thread for each usable core beyond the reader's and the
    // writer's, at most MaxPool.
    static unsigned DefaultPool();
    // A core opens or seals 1.5-1.9 GB/s of ChaCha20-Poly1305, so six of them match about the
    // fastest one thread copies through the page cache (reads 6.7 GB/s, writes 4 GB/s on the
    // development machine): with more, the pool would wait for the reader or the writer, each
    // of its threads holding another slot's buffers (half a MiB).
    static constexpr unsigned MaxPool = 6;
    // The number of Worker values Work is called with: 0 the caller, 1 the writer, then the pool.
    int Workers() const { return static_cast<int>(FPool) + 2; }

    // Lets the work of a held pipeline begin (Work's state is ready). Any thread.
    void Start();
    // Ends a held pipeline's run with Failure (the key could not be had): the caller's next
    // Acquire, Submit or Finish raises it. Any thread.
    void Abort(std::exception_ptr Failure);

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

    TSlot& SlotAt(std::uint64_t Index) { return *FSlots[Index % FSlots.size()]; }
    // Claims and works chunks of Slot until none is left; the caller (Worker 0) stops sooner,
    // once the writer has reached the slot (number Index).
    void Help(TSlot& Slot, int Worker, std::uint64_t Index);
    void RunChunk(TSlot& Slot, std::size_t Chunk, int Worker);
    void WriteSlot(TSlot& Slot); // once every chunk is done
    void WriterLoop();
    void PoolLoop(int Worker);
    void StartThreads();
    void Fail(std::exception_ptr Failure); // the first failure stays

    TStream& FDest;
    std::size_t FInChunk;
    std::size_t FOutChunk;
    std::size_t FChunksPerSlot;
    std::size_t FInSize;
    TWork FWork;
    std::exception_ptr FDamaged;
    unsigned FPool;
    std::vector<std::unique_ptr<TSlot>> FSlots;
    bool FThreaded = false;

    // A ring: the caller fills slot FNextFill, the writer writes slot FWritten (indices modulo
    // the slots), the pool claims chunks from slot FClaimAt on.
    std::mutex FLock;
    // Each waits on its own, and is woken only while it waits: a wake-up is a system call, and
    // there are some per slot.
    std::condition_variable FCallerCv; // a slot written, the start, a failure
    std::condition_variable FWriterCv; // a slot queued or done, the start, a failure, the stop
    std::condition_variable FReady;    // the pool: a slot queued, the start, the stop
    bool FCallerWaiting = false;
    bool FWriterWaiting = false;
    template <class TPredicate>
    void WaitAsCaller(std::unique_lock<std::mutex>& Guard, TPredicate Ready) {
        FCallerWaiting = true;
        FCallerCv.wait(Guard, Ready);
        FCallerWaiting = false;
    }
    template <class TPredicate>
    void WaitAsWriter(std::unique_lock<std::mutex>& Guard, TPredicate Ready) {
        FWriterWaiting = true;
        FWriterCv.wait(Guard, Ready);
        FWriterWaiting = false;
    }
    std::uint64_t FNextFill = 0;
    std::uint64_t FSubmitted = 0;
    std::uint64_t FWritten = 0;
    std::uint64_t FClaimAt = 0;
    // The slot the writer is on (working or waiting for it): the caller stops helping with a
    // slot once the writer has reached it, and goes back to reading.
    std::atomic<std::uint64_t> FWriterAt{0};
    bool FOpen = true; // false while held
    bool FStop = false;
    std::exception_ptr FFailure;
    std::thread FWriter;
    std::vector<std::thread> FPoolThreads;
};

} // namespace fe::age
