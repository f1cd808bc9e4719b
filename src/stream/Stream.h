// Byte streams: a seekable run of bytes with 64-bit size and position.
//
// Read and Write move up to Count bytes and return how many moved; a short count is not an
// error by itself (end of data, a full disk). ReadBuffer and WriteBuffer move exactly Count
// bytes or raise EReadError / EWriteError.
#pragma once

#include <cstdint>

namespace fe {

enum class TSeekOrigin { Beginning, Current, End };

// The unit in which bulk work (the ECB stream routines, file copies) moves data: large enough
// that per-call costs vanish, small enough to keep memory constant (the overlapped writing
// holds three). Measured on 512 MiB with the reading and the writing overlapped, 1 MiB took
// about a fifth less time and processor than 256 KiB (fewer calls, and the page cache hands
// out and looks up its pages in larger batches); 64 KiB cost more again.
inline constexpr std::int64_t StreamChunkSize = std::int64_t{1} << 20;

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    // Cuts the stream or extends it with zero bytes; the position is left as it is. Raises
    // EOSError on failure.
    virtual void SetSize(std::int64_t NewSize) = 0;
    virtual std::int64_t Size();

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::Beginning); }

    void ReadBuffer(void* Buffer, std::int64_t Count);        // exact, else EReadError
    void WriteBuffer(const void* Buffer, std::int64_t Count); // exact, else EWriteError
};

} // namespace fe
