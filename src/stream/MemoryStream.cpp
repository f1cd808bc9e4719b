#include "stream/MemoryStream.h"

#include "platform/PlatformError.h"
#include "stream/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace fe {

namespace {

// Size as the buffer's length, or EOSError (TooLarge) where the buffer cannot be that long.
// On a 32-bit build a size of 4 GiB or more would otherwise wrap in the conversion to size_t.
std::size_t BufferLength(const std::vector<std::uint8_t>& Data, std::int64_t Size,
                         const char* Context) {
    if (static_cast<std::uint64_t>(Size) > Data.max_size())
        throw EOSError(platform::SystemErrorCode(TErrorKind::TooLarge), Context);
    return static_cast<std::size_t>(Size);
}

} // namespace

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
    const std::int64_t Available = Size() - FPosition;
    const std::int64_t N =
        std::min(std::max<std::int64_t>(Count, 0), std::max<std::int64_t>(Available, 0));
    if (N > 0) {
        std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
        FPosition += N;
    }
    return N;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0)
        return 0;
    // Writing past the end fills the gap with zero bytes, as a file does.
    if (Count > std::numeric_limits<std::int64_t>::max() - FPosition)
        throw EOSError(platform::SystemErrorCode(TErrorKind::TooLarge), "Write");
    if (FPosition + Count > Size())
        FData.resize(BufferLength(FData, FPosition + Count, "Write"));
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition += Count;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t Base = 0;
    switch (Origin) {
    case TSeekOrigin::Beginning:
        Base = 0;
        break;
    case TSeekOrigin::Current:
        Base = FPosition;
        break;
    case TSeekOrigin::End:
        Base = Size();
        break;
    }
    if (Base + Offset < 0)
        throw EOSError(platform::SystemErrorCode(TErrorKind::InvalidArgument), "Seek");
    FPosition = Base + Offset;
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0)
        throw EOSError(platform::SystemErrorCode(TErrorKind::InvalidArgument), "SetSize");
    FData.resize(BufferLength(FData, NewSize, "SetSize")); // new bytes are zero
}

} // namespace fe
