// ECB encryption and decryption of byte streams.
//
// The data moves in chunks of StreamChunkSize bytes and is transformed in place by the batch
// transforms (AES instructions where the CPU has them). A stream of more than one chunk is
// written by a second thread (TWriteBehind) while the next chunk is read; each chunk is
// transformed on whichever of the two threads is idle.
// Callers see what a block-at-a-time loop would give them: the same bytes, the same
// positions afterwards, and on a short read the complete blocks that did arrive are written
// before "Stream read error" is raised. Memory stays at a few chunks whatever the stream size.
#include "aes/AesBatch.h"
#include "aes/AesEngine.h"
#include "aes/WriteBehind.h"
#include "platform/SecureWipe.h"

#include <algorithm>
#include <cstring>

namespace fe {

namespace {

constexpr std::uint64_t BlockSize = 16;
constexpr std::int64_t PageBoundary = 4096;

// A schedule on the stack that is wiped when the call ends, however it ends.
template <class TSchedule> class TScheduleGuard {
public:
    TScheduleGuard() = default;
    ~TScheduleGuard() { SecureWipe(Schedule.data(), sizeof Schedule); }
    TScheduleGuard(const TScheduleGuard&) = delete;
    TScheduleGuard& operator=(const TScheduleGuard&) = delete;
    TSchedule Schedule;
};

// Count 0 rewinds the source and asks for all of it; any other count is cut to what
// remains behind the source's position.
std::uint64_t ResolveCount(TStream& Source, std::uint64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        return static_cast<std::uint64_t>(std::max<std::int64_t>(Source.Size(), 0));
    }
    const std::int64_t Remaining = Source.Size() - Source.Position();
    return std::min(Count, static_cast<std::uint64_t>(std::max<std::int64_t>(Remaining, 0)));
}

enum class TDirection { Encrypt, Decrypt };

template <TDirection Direction, class TSchedule>
void RunEcb(TStream& Source, std::uint64_t Count, const TSchedule& Schedule, TStream& Dest) {
    TBurnStackOnExit Burn;
    Count = ResolveCount(Source, Count);
    if (Count == 0)
        return;
    if (Direction == TDirection::Decrypt && Count % BlockSize != 0)
        throw EAESError(SAesInvalidDecryptSize);

    const std::uint64_t Padded = (Count + BlockSize - 1) / BlockSize * BlockSize;
    const std::size_t ChunkSize =
        static_cast<std::size_t>(std::min(Padded, static_cast<std::uint64_t>(StreamChunkSize)));
    // Source is read on this thread only (its progress and cancel hooks with it); Dest is
    // written by the writer thread only, until Finish() has returned. The transform runs on
    // either, and only reads the schedule.
    // Chunks written on the destination's page boundaries make the Linux page cache hold the
    // file in runs of pages (folios) of a whole chunk each, and after another program had
    // freed a large file those took two to four times longer to come by on a virtual machine
    // that hands free memory back to its host than the mix of smaller runs that writes off
    // the boundaries get. An encryption's writes are off them by the file's 8-byte header;
    // for a destination that starts on one (a decryption's), the first chunk is one block
    // short, and every later write starts a block before a boundary.
    // Each chunk's buffer is placed in memory against the positions it is read from and
    // written to, so that neither kernel copy is a slow one (ChunkBufferOffset). The source
    // is read here in order and the destination written in the same order, so both
    // positions follow from where they start.
    const std::int64_t SourceStart = Source.Position();
    const std::int64_t DestStart = Dest.Position();
    std::size_t FirstChunk = ChunkSize;
    if (Padded > ChunkSize && DestStart % PageBoundary == 0)
        FirstChunk -= BlockSize;
    TWriteBehind Writer(Dest, ChunkSize, Padded > ChunkSize,
                        [&Schedule](std::uint8_t* Data, std::size_t Bytes) {
                            if (Direction == TDirection::Encrypt)
                                AesEncryptBlocks(Schedule, Data, Data, Bytes / BlockSize);
                            else
                                AesDecryptBlocks(Schedule, Data, Data, Bytes / BlockSize);
                        });

    std::uint64_t Remaining = Count;
    while (Remaining > 0) {
        const auto Done = static_cast<std::int64_t>(Count - Remaining);
        std::uint8_t* Data =
            Writer.Acquire(ChunkBufferOffset(SourceStart + Done, DestStart + Done));
        // Only the last chunk can be short of a whole block (encryption only).
        const std::size_t Want = static_cast<std::size_t>(
            std::min<std::uint64_t>(Remaining, Remaining == Count ? FirstChunk : ChunkSize));
        const std::int64_t Got = Source.Read(Data, static_cast<std::int64_t>(Want));
        const std::size_t Arrived = Got > 0 ? static_cast<std::size_t>(Got) : 0;
        const bool Short = Arrived < Want;
        std::size_t Blocks = Arrived / BlockSize;
        if (!Short && Want % BlockSize != 0) {
            // The last partial block: zero fill, then it is a whole block like the others.
            std::memset(Data + Want, 0, BlockSize - Want % BlockSize);
            ++Blocks;
        }
        Writer.Submit(Blocks * BlockSize);
        if (Short) {
            Writer.Finish(); // a write error, if any, comes first
            throw EReadError();
        }
        Remaining -= Want;
    }
    Writer.Finish();
}

template <class TSchedule, class TRawKey>
void WithSchedule(const TRawKey& Key, void (*Expand)(const TRawKey&, TSchedule&),
                  void (*Run)(TStream&, std::uint64_t, const TSchedule&, TStream&), TStream& Source,
                  std::uint64_t Count, TStream& Dest) {
    TBurnStackOnExit Burn; // the expansion's and the transforms' frames
    TScheduleGuard<TSchedule> Guard;
    Expand(Key, Guard.Schedule);
    Run(Source, Count, Guard.Schedule, Dest);
}

} // namespace

void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule128& Schedule,
                         TStream& Dest) {
    RunEcb<TDirection::Encrypt>(Source, Count, Schedule, Dest);
}
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule192& Schedule,
                         TStream& Dest) {
    RunEcb<TDirection::Encrypt>(Source, Count, Schedule, Dest);
}
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule256& Schedule,
                         TStream& Dest) {
    RunEcb<TDirection::Encrypt>(Source, Count, Schedule, Dest);
}
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule128& Schedule,
                         TStream& Dest) {
    RunEcb<TDirection::Decrypt>(Source, Count, Schedule, Dest);
}
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule192& Schedule,
                         TStream& Dest) {
    RunEcb<TDirection::Decrypt>(Source, Count, Schedule, Dest);
}
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesSchedule256& Schedule,
                         TStream& Dest) {
    RunEcb<TDirection::Decrypt>(Source, Count, Schedule, Dest);
}

// The raw-key forms expand once and then do exactly what the schedule forms do.
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey128& Key,
                         TStream& Dest) {
    WithSchedule<TAesSchedule128>(Key, AesExpandEncKey128, AesEncryptStreamEcb, Source, Count,
                                  Dest);
}
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey192& Key,
                         TStream& Dest) {
    WithSchedule<TAesSchedule192>(Key, AesExpandEncKey192, AesEncryptStreamEcb, Source, Count,
                                  Dest);
}
void AesEncryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey256& Key,
                         TStream& Dest) {
    WithSchedule<TAesSchedule256>(Key, AesExpandEncKey256, AesEncryptStreamEcb, Source, Count,
                                  Dest);
}
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey128& Key,
                         TStream& Dest) {
    WithSchedule<TAesSchedule128>(Key, AesExpandDecKey128, AesDecryptStreamEcb, Source, Count,
                                  Dest);
}
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey192& Key,
                         TStream& Dest) {
    WithSchedule<TAesSchedule192>(Key, AesExpandDecKey192, AesDecryptStreamEcb, Source, Count,
                                  Dest);
}
void AesDecryptStreamEcb(TStream& Source, std::uint64_t Count, const TAesRawKey256& Key,
                         TStream& Dest) {
    WithSchedule<TAesSchedule256>(Key, AesExpandDecKey256, AesDecryptStreamEcb, Source, Count,
                                  Dest);
}

} // namespace fe
