/*
 * Reads a stream through one fixed buffer whose unread bytes lie between FPos and FEnd. Ensure
 * fills it ahead, ReadLine relies on that to find whole lines, and Take drains it before reading
 * straight into the caller's memory. Once FAtEnd is set, the source is not read again.
 */
#include "age/AgeInput.h"

#include "platform/SecureWipe.h"

#include <algorithm>
#include <cstring>

namespace fe::age {

TInput::TInput(TStream& Source, std::size_t Capacity)
    : FSource(Source), FBuffer(new std::uint8_t[Capacity]), FCapacity(Capacity) {}

TInput::~TInput() {
    SecureWipe(FBuffer.get(), FCapacity);
}

std::size_t TInput::Ensure(std::size_t Want) {
    if (Avail() >= Want || FAtEnd)
        return Avail();
    // Moving the unread bytes to the front frees room for Want, but makes pointers obtained
    // earlier from Data() stale.
    if (FPos > 0) {
        std::memmove(FBuffer.get(), FBuffer.get() + FPos, Avail());
        FEnd -= FPos;
        FPos = 0;
    }
    while (FEnd < Want) {
        const std::int64_t Got =
            FSource.Read(FBuffer.get() + FEnd, static_cast<std::int64_t>(FCapacity - FEnd));
        if (Got <= 0) {
            FAtEnd = true;
            break;
        }
        FEnd += static_cast<std::size_t>(Got);
    }
    return Avail();
}

std::size_t TInput::Take(std::uint8_t* To, std::size_t Want) {
    std::size_t Got = std::min(Want, Avail());
    std::memcpy(To, Data(), Got);
    Consume(Got);
    while (Got < Want && !FAtEnd) {
        const std::int64_t N = FSource.Read(To + Got, static_cast<std::int64_t>(Want - Got));
        if (N <= 0)
            FAtEnd = true;
        else
            Got += static_cast<std::size_t>(N);
    }
    return Got;
}

bool TInput::ReadLine(std::string& Line, std::size_t MaxLine) {
    // An offset rather than a pointer, so it survives that move and no byte is searched twice.
    std::size_t Scanned = 0;
    for (;;) {
        const auto* Start = Data();
        const auto* Found =
            static_cast<const std::uint8_t*>(std::memchr(Start + Scanned, '\n', Avail() - Scanned));
        if (Found != nullptr) {
            const std::size_t Length = static_cast<std::size_t>(Found - Start) + 1;
            if (Length > MaxLine)
                return false;
            Line.assign(reinterpret_cast<const char*>(Start), Length);
            Consume(Length);
            return true;
        }
        Scanned = Avail();
        // A line must also fit the buffer. On failure nothing is consumed, so the bytes stay
        // available.
        if (Scanned >= MaxLine || Scanned >= FCapacity)
            return false;
        if (Ensure(Scanned + 1) == Scanned)
            return false;
    }
}

} // namespace fe::age
