// Byte streams: a seekable run of bytes with 64-bit size and position.
//
// Read and Write move up to Count bytes and return how many moved; a short count is not an
// error by itself (end of data, a full disk). ReadBuffer and WriteBuffer move exactly Count
// bytes or raise EReadError / EWriteError.
#pragma once

#include <cstdint>

namespace fe {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    // Cuts the stream or extends it with zero bytes. Raises EOSError (files) on failure.
    virtual void SetSize(std::int64_t NewSize) = 0;
    virtual std::int64_t Size();

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::Beginning); }

    void ReadBuffer(void* Buffer, std::int64_t Count);         // exact, else EReadError
    void WriteBuffer(const void* Buffer, std::int64_t Count);  // exact, else EWriteError
};

}  // namespace fe
