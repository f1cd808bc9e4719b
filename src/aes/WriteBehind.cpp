#include "aes/WriteBehind.h"

#include "platform/SecureWipe.h"

#include "aes/AesEngine.h"
#include "stream/Exceptions.h"

namespace fe {

namespace {

// How far ahead of its source a copy's destination may not lie, modulo the page size.
constexpr std::size_t AliasingReach = 64;

std::size_t InPage(std::int64_t Position) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(Position) % BufferPageSize);
}

// The destination of a copy at To, 1 to AliasingReach - 1 bytes ahead of its source at From?
bool DestinationJustAhead(std::size_t From, std::size_t To) {
    const std::size_t Ahead = (To + BufferPageSize - From) % BufferPageSize;
    return Ahead != 0 && Ahead < AliasingReach;
}

} // namespace

std::size_t ChunkBufferOffset(std::int64_t ReadAt, std::int64_t WriteAt) {
    const std::size_t Read = InPage(ReadAt), Write = InPage(WriteAt);
    // Each copy rules out at most one multiple of 64 (a window of 63 offsets), so one of the
    // first three always fits.
    for (std::size_t Offset = 0;; Offset += AliasingReach)
        if (!DestinationJustAhead(Read, Offset) && !DestinationJustAhead(Offset, Write))
            return Offset;
}

TWriteBehind::TWriteBehind(TStream& Dest, std::size_t BufferSize, bool Threaded,
                           TTransform Transform, int BufferCount)
    : FDest(Dest), FBufferSize(BufferSize), FThreaded(Threaded), FTransform(std::move(Transform)) {
    FSlots.resize(Threaded ? static_cast<std::size_t>(BufferCount < 2 ? 2 : BufferCount) : 1);
    for (TSlot& Slot : FSlots) {
        Slot.Memory.reset(new std::uint8_t[BufferSize + 2 * BufferPageSize]);
        Slot.Data = PlaceInSlot(Slot, 0);
    }
    if (FThreaded)
        FWriter = std::thread([this] { WriterLoop(); });
}

TWriteBehind::~TWriteBehind() {
    if (FWriter.joinable()) {
        {
            std::lock_guard<std::mutex> Guard(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FWriter.join();
    }
    for (TSlot& Slot : FSlots)
        SecureWipe(Slot.Memory.get(), FBufferSize + 2 * BufferPageSize);
}

std::uint8_t* TWriteBehind::PlaceInSlot(TSlot& Slot, std::size_t PageOffset) const {
    const auto Base = reinterpret_cast<std::uintptr_t>(Slot.Memory.get());
    const std::uintptr_t PageStart = (Base + BufferPageSize - 1) / BufferPageSize * BufferPageSize;
    return Slot.Memory.get() + (PageStart - Base) + PageOffset % BufferPageSize;
}

std::uint8_t* TWriteBehind::Acquire(std::size_t PageOffset) {
    if (!FThreaded) {
        if (FFailure)
            std::rethrow_exception(FFailure);
        return FSlots[0].Data = PlaceInSlot(FSlots[0], PageOffset);
    }
    std::unique_lock<std::mutex> Guard(FLock);
    FChanged.wait(Guard, [this] { return FFailure || FNextFill - FWritten < FSlots.size(); });
    if (FFailure)
        std::rethrow_exception(FFailure);
    TSlot& Slot = FSlots[FNextFill++ % FSlots.size()];
    // Not queued, so the caller's alone: placed unlocked, like its filling.
    Guard.unlock();
    return Slot.Data = PlaceInSlot(Slot, PageOffset);
}

void TWriteBehind::Submit(std::size_t Bytes) {
    if (!FThreaded) {
        FSlots[0].Bytes = Bytes;
        WriteSlot(FSlots[0]);
        if (FFailure)
            std::rethrow_exception(FFailure);
        return;
    }
    TSlot& Slot = FSlots[FSubmitted % FSlots.size()];
    bool WriterIdle;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        WriterIdle = FWritten == FSubmitted;
    }
    // The slot is still the caller's until it is queued, so it is transformed unlocked.
    Slot.Transformed = !WriterIdle && FTransform && Bytes > 0;
    if (Slot.Transformed)
        FTransform(Slot.Data, Bytes);
    {
        std::lock_guard<std::mutex> Guard(FLock);
        Slot.Bytes = Bytes;
        ++FSubmitted;
    }
    FChanged.notify_all();
}

void TWriteBehind::Finish() {
    if (FThreaded) {
        std::unique_lock<std::mutex> Guard(FLock);
        FChanged.wait(Guard, [this] { return FWritten == FSubmitted; });
    }
    if (FFailure)
        std::rethrow_exception(FFailure);
}

void TWriteBehind::WriteSlot(TSlot& Slot) {
    try {
        const auto Bytes = static_cast<std::int64_t>(Slot.Bytes);
        if (FTransform && Bytes > 0 && !Slot.Transformed)
            FTransform(Slot.Data, Slot.Bytes);
        if (Bytes > 0 && FDest.Write(Slot.Data, Bytes) != Bytes)
            throw EWriteError();
    } catch (...) {
        std::lock_guard<std::mutex> Guard(FLock);
        if (!FFailure)
            FFailure = std::current_exception();
    }
}

void TWriteBehind::WriterLoop() {
    TBurnStackOnExit Burn; // the transforms' frames, on this thread's stack
    std::unique_lock<std::mutex> Guard(FLock);
    for (;;) {
        FChanged.wait(Guard, [this] { return FStop || FWritten < FSubmitted; });
        if (FStop)
            return;
        TSlot& Slot = FSlots[FWritten % FSlots.size()];
        if (!FFailure) {
            // The caller never touches a queued slot, so the write runs unlocked.
            Guard.unlock();
            WriteSlot(Slot);
            Guard.lock();
        }
        ++FWritten;
        FChanged.notify_all();
    }
}

} // namespace fe
