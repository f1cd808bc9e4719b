// Writing a stream on a thread of its own, so that the next chunk can be read and
// transformed while the one before it is being written.
//
// On two cores a plain read-transform-write loop leaves one core idle and pays the kernel's
// two copies (page cache to buffer, buffer to page cache) one after the other. With the
// writing moved to a second thread the copies run side by side and the AES time hides behind
// them. Memory stays at BufferCount buffers whatever the stream size.
//
// Which thread transforms a buffer is decided as it is submitted: the writer when it is idle
// (nothing queued: reading is the slower side), else the caller. Which copy is the slower one
// changes from run to run: the copy into the page cache lands on fresh pages, and on a virtual
// machine fresh memory may first have to be backed by the host, which can make it several
// times slower than the copy out; a fixed side for the AES work would lengthen the slower
// side in one case or the other.
#pragma once

#include "stream/Stream.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fe {

// The page the kernel's copies are measured against; also the buffers' alignment unit.
inline constexpr std::size_t BufferPageSize = 4096;

// Where in a page of memory the buffer of a chunk read from stream position ReadAt and written
// at WriteAt should start: a multiple of 64 (whole cache lines for the AES loads) at which
// neither kernel copy has its destination 1 to 63 bytes ahead of its source, counted modulo
// the page size (the read copies page cache to buffer, the write buffer to page cache).
// With the destination just ahead, the copy's loads keep hitting the addresses of its own
// recent stores modulo 4 KiB, and the CPU's fast string copy (rep movsb, which Linux uses
// for both copies on current x86) slows down: measured on the development machine (AMD
// EPYC, tmpfs), 0.47 s a GiB with the destination 8, 16 or 24 bytes ahead against 0.12-0.17 s
// for every other offset from -64 to +2048, mere misalignment costing nothing. The file's
// 8-byte header puts the read and the write 8 bytes apart, so no single buffer can be
// co-aligned with both; this one is a safe distance from both. Positions are those of the
// streams (a file's offsets); for streams in memory the choice is harmless.
std::size_t ChunkBufferOffset(std::int64_t ReadAt, std::int64_t WriteAt);

class TWriteBehind {
public:
    // What is done to a buffer's bytes before they are written, on one thread or the other
    // (see above); it must be safe to run on either.
    using TTransform = std::function<void(std::uint8_t* Data, std::size_t Bytes)>;

    // Threaded false writes each buffer at once on the caller's thread, through the same
    // calls; for short streams, where starting a thread costs more than it saves.
    TWriteBehind(TStream& Dest, std::size_t BufferSize, bool Threaded, TTransform Transform = {},
                 int BufferCount = 3);
    // Stops the writer; buffers still queued are dropped (the caller is leaving by an
    // exception, so the output is incomplete anyway). Every buffer is wiped: they held the
    // plain text on one side of the transform or the other.
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // The next buffer to fill, BufferSize bytes, starting PageOffset (below BufferPageSize) bytes
    // into a page of memory (see ChunkBufferOffset); waits while every buffer is queued.
    // Raises the writer's failure, if it had one, so that the caller stops reading.
    std::uint8_t* Acquire(std::size_t PageOffset = 0);
    // Queues the buffer last acquired, its first Bytes bytes, to be transformed and
    // written; transforms it first when the writer is busy. Writes happen in order.
    void Submit(std::size_t Bytes);
    // Waits until everything queued has been written; raises the first failure: EWriteError
    // when the stream took fewer bytes than given, or whatever its Write raised.
    void Finish();

private:
    struct TSlot {
        std::unique_ptr<std::uint8_t[]> Memory; // a buffer's size and two pages
        std::uint8_t* Data = nullptr;           // where the buffer last acquired starts
        std::size_t Bytes = 0;
        bool Transformed = false; // by the caller, before it was queued
    };

    void WriterLoop();
    void WriteSlot(TSlot& Slot); // on the writer thread, or the caller's when not threaded
    void RaiseFailure();         // with FLock held or unthreaded

    std::uint8_t* PlaceInSlot(TSlot& Slot, std::size_t PageOffset) const;

    TStream& FDest;
    std::size_t FBufferSize;
    std::vector<TSlot> FSlots;
    bool FThreaded;
    TTransform FTransform;

    // A ring: the caller fills FSlots[FNextFill % N], the writer writes FSlots[FNextWrite % N].
    std::mutex FLock;
    std::condition_variable FChanged;
    std::uint64_t FNextFill = 0;  // slots handed to the caller so far
    std::uint64_t FSubmitted = 0; // slots queued so far
    std::uint64_t FWritten = 0;   // slots written (or dropped after a failure) so far
    bool FStop = false;
    std::exception_ptr FFailure;
    std::thread FWriter;
};

} // namespace fe
