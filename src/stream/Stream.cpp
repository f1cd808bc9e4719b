/*
 * Gives streams a default size and exact-count transfers, all built on the virtual Seek, Read and
 * Write.
 */
#include "stream/Stream.h"

#include "stream/Exceptions.h"

namespace fe {

std::int64_t TStream::Size() {
    const std::int64_t Pos = Seek(0, TSeekOrigin::Current);
    const std::int64_t End = Seek(0, TSeekOrigin::End);
    // Undoes the seek to the end, so asking moves nothing.
    Seek(Pos, TSeekOrigin::Beginning);
    return End;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
    if (Count > 0 && Read(Buffer, Count) != Count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
    if (Count > 0 && Write(Buffer, Count) != Count)
        throw EWriteError();
}

} // namespace fe
