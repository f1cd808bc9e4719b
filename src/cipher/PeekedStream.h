// A source whose first bytes have been read once, to tell what it holds, and are then served
// again from memory.
#pragma once

#include "platform/SecureWipe.h"
#include "stream/Stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace fe {

// The transform that follows the look reads the stream from its start without a seek or a
// second read of the bytes looked at: a file of at most Limit bytes is read in that one call.
// Positions are the source's; the underlying stream is moved only when a read needs bytes
// behind the peeked ones somewhere else than where it is. The peeked bytes (plain text, on
// one side or the other) are wiped when the stream goes.
class TPeekedStream : public TStream {
public:
    TPeekedStream(TStream& Source, std::size_t Limit) : FSource(Source) {
        // Up to the size known now: a read that would only find the end costs a call a file.
        const std::int64_t Size = FSource.Size();
        const std::size_t Want = Size >= 0 && Size < static_cast<std::int64_t>(Limit)
                                     ? static_cast<std::size_t>(Size)
                                     : Limit;
        FPeek.reset(new std::uint8_t[std::max<std::size_t>(Want, 1)]);
        FSource.SetPosition(0);
        while (FPeeked < Want) {
            const std::int64_t Got =
                FSource.Read(FPeek.get() + FPeeked, static_cast<std::int64_t>(Want - FPeeked));
            if (Got <= 0)
                break;
            FPeeked += static_cast<std::size_t>(Got);
        }
        FUnder = static_cast<std::int64_t>(FPeeked);
    }
    ~TPeekedStream() override { SecureWipe(FPeek.get(), FPeeked); }
    TPeekedStream(const TPeekedStream&) = delete;
    TPeekedStream& operator=(const TPeekedStream&) = delete;

    const std::uint8_t* Peeked() const { return FPeek.get(); }
    std::size_t PeekedSize() const { return FPeeked; }

    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        auto* Out = static_cast<std::uint8_t*>(Buffer);
        std::int64_t Done = 0;
        if (Count > 0 && FPosition < static_cast<std::int64_t>(FPeeked)) {
            Done = std::min(Count, static_cast<std::int64_t>(FPeeked) - FPosition);
            std::memcpy(Out, FPeek.get() + FPosition, static_cast<std::size_t>(Done));
            FPosition += Done;
        }
        if (Done < Count) {
            if (FUnder != FPosition)
                FUnder = FSource.Seek(FPosition, TSeekOrigin::Beginning);
            const std::int64_t Got = FSource.Read(Out + Done, Count - Done);
            if (Got > 0) {
                Done += Got;
                FPosition += Got;
                FUnder = FPosition;
            }
        }
        return Done;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                                  : Origin == TSeekOrigin::Current ? FPosition
                                                                   : Size();
        FPosition = Base + Offset;
        return FPosition;
    }
    void SetSize(std::int64_t NewSize) override { FSource.SetSize(NewSize); }
    std::int64_t Size() override { return FSource.Size(); }

private:
    TStream& FSource;
    std::unique_ptr<std::uint8_t[]> FPeek;
    std::size_t FPeeked = 0;
    std::int64_t FPosition = 0;
    std::int64_t FUnder = 0; // the underlying stream's position
};

} // namespace fe
