#include "aes/WriteBehind.h"

#include "platform/SecureWipe.h"

#include "aes/AesEngine.h"
#include "stream/Exceptions.h"

namespace fe {

TWriteBehind::TWriteBehind(TStream& Dest, std::size_t BufferSize, bool Threaded,
                           TTransform Transform, int BufferCount)
    : FDest(Dest), FBufferSize(BufferSize), FThreaded(Threaded), FTransform(std::move(Transform)) {
    FSlots.resize(Threaded ? static_cast<std::size_t>(BufferCount < 2 ? 2 : BufferCount) : 1);
    for (TSlot& Slot : FSlots)
        Slot.Data.reset(new std::uint8_t[BufferSize]);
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
        SecureWipe(Slot.Data.get(), FBufferSize);
}

std::uint8_t* TWriteBehind::Acquire() {
    if (!FThreaded) {
        if (FFailure)
            std::rethrow_exception(FFailure);
        return FSlots[0].Data.get();
    }
    std::unique_lock<std::mutex> Guard(FLock);
    FChanged.wait(Guard, [this] { return FFailure || FNextFill - FWritten < FSlots.size(); });
    if (FFailure)
        std::rethrow_exception(FFailure);
    return FSlots[FNextFill++ % FSlots.size()].Data.get();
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
        FTransform(Slot.Data.get(), Bytes);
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
            FTransform(Slot.Data.get(), Slot.Bytes);
        if (Bytes > 0 && FDest.Write(Slot.Data.get(), Bytes) != Bytes)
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
