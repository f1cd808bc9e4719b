#include "age/AgePipeline.h"

#include "aes/AesEngine.h"
#include "platform/SecureWipe.h"
#include "stream/Exceptions.h"

#include <algorithm>

namespace fe::age {

unsigned TChunkPipeline::DefaultPool() {
    const unsigned Cores = UsableCores();
    return Cores <= 2 ? 0 : std::min(Cores - 2, MaxPool);
}

TChunkPipeline::TChunkPipeline(TStream& Dest, std::size_t InChunk, std::size_t OutChunk,
                               std::size_t ChunksPerSlot, std::size_t ExtraIn, TWork Work,
                               std::exception_ptr Damaged, unsigned Pool, bool Held)
    : FDest(Dest), FInChunk(InChunk), FOutChunk(OutChunk), FChunksPerSlot(ChunksPerSlot),
      FInSize(ChunksPerSlot * InChunk + ExtraIn), FWork(std::move(Work)),
      FDamaged(std::move(Damaged)), FPool(Pool), FOpen(!Held) {
    // Three slots: one being read, one being worked or written, one queued between them; and
    // one more for each thread of the pool, so that each has a slot's chunks to claim while
    // the writer waits for the oldest one.
    const std::size_t SlotCount = 3 + Pool;
    for (std::size_t I = 0; I < SlotCount; ++I) {
        auto Slot = std::make_unique<TSlot>();
        Slot->In.reset(new std::uint8_t[FInSize]);
        Slot->Out.reset(new std::uint8_t[ChunksPerSlot * OutChunk]);
        Slot->Results.resize(ChunksPerSlot);
        FSlots.push_back(std::move(Slot));
    }
}

TChunkPipeline::~TChunkPipeline() {
    {
        const std::lock_guard<std::mutex> Guard(FLock);
        FStop = true;
    }
    FCallerCv.notify_all();
    FWriterCv.notify_all();
    FReady.notify_all();
    if (FWriter.joinable())
        FWriter.join();
    for (std::thread& Thread : FPoolThreads)
        Thread.join();
    for (const auto& Slot : FSlots) {
        SecureWipe(Slot->In.get(), FInSize);
        SecureWipe(Slot->Out.get(), FChunksPerSlot * FOutChunk);
    }
}

void TChunkPipeline::Fail(std::exception_ptr Failure) {
    const std::lock_guard<std::mutex> Guard(FLock);
    if (!FFailure)
        FFailure = std::move(Failure);
}

void TChunkPipeline::Start() {
    {
        const std::lock_guard<std::mutex> Guard(FLock);
        FOpen = true;
    }
    FCallerCv.notify_all();
    FWriterCv.notify_all();
    FReady.notify_all();
}

void TChunkPipeline::Abort(std::exception_ptr Failure) {
    Fail(std::move(Failure));
    FCallerCv.notify_all();
    FWriterCv.notify_all();
}

std::uint8_t* TChunkPipeline::Acquire() {
    std::unique_lock<std::mutex> Guard(FLock);
    WaitAsCaller(Guard, [this] { return FFailure || FNextFill - FWritten < FSlots.size(); });
    if (FFailure)
        std::rethrow_exception(FFailure);
    return SlotAt(FNextFill++).In.get();
}

void TChunkPipeline::RunChunk(TSlot& Slot, std::size_t Chunk, int Worker) {
    const std::size_t Offset = Chunk * FInChunk;
    const std::size_t Size = std::min(FInChunk, Slot.Bytes - Offset);
    const bool Last = Slot.EndsData && Chunk + 1 == Slot.Chunks;
    try {
        Slot.Results[Chunk] = FWork(Worker, Slot.FirstCounter + Chunk, Last, Slot.In.get() + Offset,
                                    Size, Slot.Out.get() + Chunk * FOutChunk);
    } catch (...) {
        Slot.Results[Chunk] = {0, false};
        const std::lock_guard<std::mutex> Guard(FLock);
        if (!Slot.Thrown)
            Slot.Thrown = std::current_exception();
    }
    // The release pairs with the acquire of whoever sees the slot complete, so the chunk's
    // output and result are visible to the thread that writes them.
    if (Slot.Done.fetch_add(1, std::memory_order_acq_rel) + 1 == Slot.Chunks) {
        const std::lock_guard<std::mutex> Guard(FLock);
        if (FWriterWaiting)
            FWriterCv.notify_one();
    }
}

void TChunkPipeline::Help(TSlot& Slot, int Worker, std::uint64_t Index) {
    // The caller helps only while the writer is behind this slot.
    while (Worker != 0 || FWriterAt.load(std::memory_order_acquire) < Index) {
        const std::size_t Chunk = Slot.NextClaim.fetch_add(1, std::memory_order_relaxed);
        if (Chunk >= Slot.Chunks)
            return;
        RunChunk(Slot, Chunk, Worker);
    }
}

void TChunkPipeline::WriteSlot(TSlot& Slot) {
    // Every chunk before the first failed one is whole, so the output is one run of bytes.
    std::size_t Bytes = 0;
    bool Ok = true;
    for (std::size_t I = 0; I < Slot.Chunks && Ok; ++I) {
        Bytes = I * FOutChunk + Slot.Results[I].Released;
        Ok = Slot.Results[I].Ok;
    }
    try {
        if (Bytes > 0 && FDest.Write(Slot.Out.get(), static_cast<std::int64_t>(Bytes)) !=
                             static_cast<std::int64_t>(Bytes))
            throw EWriteError();
    } catch (...) {
        Fail(std::current_exception());
        return;
    }
    if (!Ok)
        Fail(Slot.Thrown ? Slot.Thrown : FDamaged);
}

void TChunkPipeline::StartThreads() {
    FThreaded = true;
    FWriterAt.store(FWritten, std::memory_order_release);
    FWriter = std::thread([this] { WriterLoop(); });
    FPoolThreads.reserve(FPool);
    for (unsigned I = 0; I < FPool; ++I)
        FPoolThreads.emplace_back([this, I] { PoolLoop(static_cast<int>(I) + 2); });
}

void TChunkPipeline::Submit(std::size_t Bytes, std::uint64_t FirstCounter, bool EndsData) {
    const std::uint64_t Index = FSubmitted;
    TSlot& Slot = SlotAt(Index);
    Slot.Bytes = Bytes;
    Slot.Chunks = (Bytes + FInChunk - 1) / FInChunk;
    if (EndsData && Slot.Chunks == 0)
        Slot.Chunks = 1; // an empty stream still has its one (empty) last chunk
    Slot.FirstCounter = FirstCounter;
    Slot.EndsData = EndsData;
    Slot.Thrown = nullptr;
    Slot.NextClaim.store(0, std::memory_order_relaxed);
    Slot.Done.store(0, std::memory_order_relaxed);

    if (!FThreaded && EndsData) {
        // The whole (rest of the) stream on this thread: no other thread was needed.
        {
            std::unique_lock<std::mutex> Guard(FLock);
            WaitAsCaller(Guard, [this] { return FOpen || FFailure; });
            if (FFailure)
                std::rethrow_exception(FFailure);
        }
        for (std::size_t I = 0; I < Slot.Chunks; ++I)
            RunChunk(Slot, I, 0);
        WriteSlot(Slot);
        ++FSubmitted;
        ++FWritten;
        if (FFailure)
            std::rethrow_exception(FFailure);
        return;
    }
    bool Open = false;
    {
        const std::lock_guard<std::mutex> Guard(FLock);
        ++FSubmitted;
        Open = FOpen;
        if (FWriterWaiting)
            FWriterCv.notify_one();
    }
    // One thread of the pool; it wakes the next while chunks are left (each wake-up is a
    // system call, better made by the pool than by the reader).
    FReady.notify_one();
    if (!FThreaded)
        StartThreads();
    if (FPool == 0 && Open)
        Help(Slot, 0, Index);
}

void TChunkPipeline::Finish() {
    std::unique_lock<std::mutex> Guard(FLock);
    WaitAsCaller(Guard, [this] { return FWritten == FSubmitted; });
    if (FFailure)
        std::rethrow_exception(FFailure);
}

void TChunkPipeline::WriterLoop() {
    TBurnStackOnExit Burn; // the ciphers' frames, on this thread's stack
    std::unique_lock<std::mutex> Guard(FLock);
    for (;;) {
        FWriterAt.store(FWritten, std::memory_order_release);
        WaitAsWriter(Guard,
                     [this] { return FStop || (FWritten < FSubmitted && (FOpen || FFailure)); });
        if (FStop)
            return;
        TSlot& Slot = SlotAt(FWritten);
        if (!FFailure) {
            // A queued slot is no longer the caller's to change, apart from the chunks it has
            // claimed: the slot is worked and written unlocked.
            Guard.unlock();
            Help(Slot, 1, FWritten);
            Guard.lock();
            WaitAsWriter(Guard, [&Slot] {
                return Slot.Done.load(std::memory_order_acquire) == Slot.Chunks;
            });
            if (!FFailure) {
                Guard.unlock();
                WriteSlot(Slot);
                Guard.lock();
            }
        }
        ++FWritten;
        if (FCallerWaiting)
            FCallerCv.notify_one();
    }
}

void TChunkPipeline::PoolLoop(int Worker) {
    TBurnStackOnExit Burn; // the ciphers' frames, on this thread's stack
    std::unique_lock<std::mutex> Guard(FLock);
    for (;;) {
        // Slots before the writer's are written, whoever worked them: the claims start at the
        // writer's slot at the earliest, never at a slot the caller may be filling again.
        FReady.wait(Guard, [this] {
            return FStop || (FOpen && !FFailure && std::max(FClaimAt, FWritten) < FSubmitted);
        });
        if (FStop)
            return;
        FClaimAt = std::max(FClaimAt, FWritten);
        TSlot& Slot = SlotAt(FClaimAt);
        const std::size_t Chunk = Slot.NextClaim.fetch_add(1, std::memory_order_relaxed);
        if (Chunk >= Slot.Chunks) {
            ++FClaimAt;
            continue;
        }
        if (Chunk + 1 < Slot.Chunks || FClaimAt + 1 < FSubmitted)
            FReady.notify_one();
        Guard.unlock();
        RunChunk(Slot, Chunk, Worker);
        Guard.lock();
    }
}

} // namespace fe::age
