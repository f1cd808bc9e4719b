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
// that per-call costs vanish, small enough to stay in the cache and keep memory constant (the
// overlapped writing holds three). Measured on 1 GiB side by side on a quiet machine: 256 KiB
// decrypted steadily at the speed of a plain copy, while 1 MiB varied two- to fivefold with the
// page cache's large allocations for no gain in encryption; 64 KiB cost more calls.
inline constexpr std::int64_t StreamChunkSize = std::int64_t{256} << 10;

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
    // A hint from a writer that knows where the stream will end: the stream may set the room
    // aside now. It changes neither the size nor the position, and never fails.
    virtual void ExpectEnd(std::int64_t /*End*/) {}

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::Beginning); }

    void ReadBuffer(void* Buffer, std::int64_t Count);        // exact, else EReadError
    void WriteBuffer(const void* Buffer, std::int64_t Count); // exact, else EWriteError
};

} // namespace fe
