#include "MemoryStream.h"

#include "Exceptions.h"
#include "PlatformError.h"

#include <algorithm>
#include <cstring>

namespace fe {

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
    if (FPosition + Count > Size())
        FData.resize(static_cast<std::size_t>(FPosition + Count));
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
    FData.resize(static_cast<std::size_t>(NewSize)); // new bytes are zero
}

} // namespace fe
