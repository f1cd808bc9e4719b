#include "age/AgePipeline.h"

#include "aes/AesEngine.h"
#include "platform/SecureWipe.h"
#include "stream/Exceptions.h"

#include <algorithm>

namespace fe::age {

namespace {
// Three slots: one being read, one being worked or written, one queued between them.
constexpr std::size_t SlotCount = 3;
} // namespace

TChunkPipeline::TChunkPipeline(TStream& Dest, std::size_t InChunk, std::size_t OutChunk,
                               std::size_t ChunksPerSlot, std::size_t ExtraIn, TWork Work,
                               std::exception_ptr Damaged)
    : FDest(Dest), FInChunk(InChunk), FOutChunk(OutChunk), FChunksPerSlot(ChunksPerSlot),
      FInSize(ChunksPerSlot * InChunk + ExtraIn), FWork(std::move(Work)),
      FDamaged(std::move(Damaged)) {
    for (std::size_t I = 0; I < SlotCount; ++I) {
        auto Slot = std::make_unique<TSlot>();
        Slot->In.reset(new std::uint8_t[FInSize]);
        Slot->Out.reset(new std::uint8_t[ChunksPerSlot * OutChunk]);
        Slot->Results.resize(ChunksPerSlot);
        FSlots.push_back(std::move(Slot));
    }
}

TChunkPipeline::~TChunkPipeline() {
    if (FWriter.joinable()) {
        {
            const std::lock_guard<std::mutex> Guard(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FWriter.join();
    }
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

std::uint8_t* TChunkPipeline::Acquire() {
    std::unique_lock<std::mutex> Guard(FLock);
    FChanged.wait(Guard, [this] { return FFailure || FNextFill - FWritten < FSlots.size(); });
    if (FFailure)
        std::rethrow_exception(FFailure);
    return FSlots[FNextFill++ % FSlots.size()]->In.get();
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
        { const std::lock_guard<std::mutex> Guard(FLock); }
        FChanged.notify_all();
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

void TChunkPipeline::Submit(std::size_t Bytes, std::uint64_t FirstCounter, bool EndsData) {
    const std::uint64_t Index = FSubmitted;
    TSlot& Slot = *FSlots[Index % FSlots.size()];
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
        // The whole (rest of the) stream on this thread: no writer was needed.
        for (std::size_t I = 0; I < Slot.Chunks; ++I)
            RunChunk(Slot, I, 0);
        WriteSlot(Slot);
        ++FSubmitted;
        ++FWritten;
        if (FFailure)
            std::rethrow_exception(FFailure);
        return;
    }
    {
        const std::lock_guard<std::mutex> Guard(FLock);
        ++FSubmitted;
    }
    FChanged.notify_all();
    if (!FThreaded) {
        FThreaded = true;
        FWriterAt.store(FWritten, std::memory_order_release);
        FWriter = std::thread([this] { WriterLoop(); });
    }
    Help(Slot, 0, Index);
}

void TChunkPipeline::Finish() {
    std::unique_lock<std::mutex> Guard(FLock);
    FChanged.wait(Guard, [this] { return FWritten == FSubmitted; });
    if (FFailure)
        std::rethrow_exception(FFailure);
}

void TChunkPipeline::WriterLoop() {
    TBurnStackOnExit Burn; // the ciphers' frames, on this thread's stack
    std::unique_lock<std::mutex> Guard(FLock);
    for (;;) {
        FWriterAt.store(FWritten, std::memory_order_release);
        FChanged.wait(Guard, [this] { return FStop || FWritten < FSubmitted; });
        if (FStop)
            return;
        TSlot& Slot = *FSlots[FWritten % FSlots.size()];
        if (!FFailure) {
            // A queued slot is no longer the caller's to change, apart from the chunks it has
            // claimed: the slot is worked and written unlocked.
            Guard.unlock();
            Help(Slot, 1, FWritten);
            Guard.lock();
            FChanged.wait(Guard, [&Slot] {
                return Slot.Done.load(std::memory_order_acquire) == Slot.Chunks;
            });
            if (!FFailure) {
                Guard.unlock();
                WriteSlot(Slot);
                Guard.lock();
            }
        }
        ++FWritten;
        FChanged.notify_all();
    }
}

} // namespace fe::age
