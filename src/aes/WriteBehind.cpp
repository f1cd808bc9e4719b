#include "WriteBehind.h"

#include "SecureWipe.h"

#include "AesEngine.h"
#include "Exceptions.h"

#include <algorithm>
#include <cstring>

namespace fe {

namespace {

constexpr std::size_t PageSize = 4096; // the page of the page cache on the systems we run on

} // namespace

TWriteBehind::TWriteBehind(TStream& Dest, std::size_t BufferSize, bool Threaded,
                           TTransform Transform, int BufferCount)
    : FDest(Dest), FBufferSize(BufferSize), FThreaded(Threaded), FTransform(std::move(Transform)) {
    FSlots.resize(Threaded ? static_cast<std::size_t>(BufferCount < 2 ? 2 : BufferCount) : 1);
    for (TSlot& Slot : FSlots) {
        Slot.Memory.reset(new std::uint8_t[PageSize + BufferSize]);
        Slot.Data = Slot.Memory.get() + PageSize;
    }
    if (FThreaded) {
        FWritePosition = Dest.Position() % static_cast<std::int64_t>(PageSize);
        FCarry.reset(new std::uint8_t[PageSize]);
        FWriter = std::thread([this] { WriterLoop(); });
    }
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
        SecureWipe(Slot.Memory.get(), PageSize + FBufferSize);
    if (FCarry)
        SecureWipe(FCarry.get(), PageSize);
}

std::uint8_t* TWriteBehind::Acquire() {
    if (!FThreaded) {
        if (FFailure)
            std::rethrow_exception(FFailure);
        return FSlots[0].Data;
    }
    std::unique_lock<std::mutex> Guard(FLock);
    FChanged.wait(Guard, [this] { return FFailure || FNextFill - FWritten < FSlots.size(); });
    if (FFailure)
        std::rethrow_exception(FFailure);
    return FSlots[FNextFill++ % FSlots.size()].Data;
}

void TWriteBehind::Submit(std::size_t Bytes) {
    if (!FThreaded) {
        FSlots[0].Bytes = Bytes;
        WriteSlot(FSlots[0]);
        if (FFailure)
            std::rethrow_exception(FFailure);
        return;
    }
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FSlots[FSubmitted++ % FSlots.size()].Bytes = Bytes;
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
    WriteCarry();
}

void TWriteBehind::WriteCarry() {
    if (FCarryBytes == 0)
        return;
    const auto Bytes = static_cast<std::int64_t>(FCarryBytes);
    FCarryBytes = 0;
    if (FDest.Write(FCarry.get(), Bytes) != Bytes) {
        FFailure = std::make_exception_ptr(EWriteError());
        std::rethrow_exception(FFailure);
    }
    FWritePosition = (FWritePosition + Bytes) % static_cast<std::int64_t>(PageSize);
}

void TWriteBehind::WriteSlot(TSlot& Slot) {
    try {
        if (FTransform && Slot.Bytes > 0)
            FTransform(Slot.Data, Slot.Bytes);
        std::uint8_t* Begin = Slot.Data;
        std::size_t Total = Slot.Bytes;
        std::size_t Hold = 0;
        if (FThreaded) {
            // The held-back bytes go in front, and what lies past the last page boundary
            // stays behind for the next slot.
            Begin -= FCarryBytes;
            std::memcpy(Begin, FCarry.get(), FCarryBytes);
            Total += FCarryBytes;
            const std::size_t Past = (static_cast<std::size_t>(FWritePosition) + Total) % PageSize;
            Hold = std::min(Past, Total);
            FCarryBytes = 0;
        }
        const auto Bytes = static_cast<std::int64_t>(Total - Hold);
        if (Bytes > 0 && FDest.Write(Begin, Bytes) != Bytes)
            throw EWriteError();
        if (FThreaded) {
            std::memcpy(FCarry.get(), Begin + (Total - Hold), Hold);
            FCarryBytes = Hold;
            FWritePosition = (FWritePosition + Bytes) % static_cast<std::int64_t>(PageSize);
        }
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
