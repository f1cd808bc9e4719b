// Buffered reading for the age routines: lines of the header and armour, then the payload's
// chunks in large reads. Internal to fe_age.
#pragma once

#include "stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fe::age {

class TInput {
public:
    TInput(TStream& Source, std::size_t Capacity);
    ~TInput(); // wipes the buffer: it holds plain text after a chunk was opened in place
    TInput(const TInput&) = delete;
    TInput& operator=(const TInput&) = delete;

    // Makes at least Want (<= capacity) bytes available, fewer only at the end of the data;
    // returns how many are.
    std::size_t Ensure(std::size_t Want);
    std::uint8_t* Data() { return FBuffer.get() + FPos; }
    std::size_t Avail() const { return FEnd - FPos; }
    void Consume(std::size_t Count) { FPos += Count; }
    // Up to Want bytes into To, the buffered ones first, the rest straight from the source;
    // fewer only at the end of the data. For the payload, read past the buffer.
    std::size_t Take(std::uint8_t* To, std::size_t Want);
    // The next line with its "\n" (false when the data ends first or the line is longer than
    // MaxLine bytes).
    bool ReadLine(std::string& Line, std::size_t MaxLine);

private:
    TStream& FSource;
    std::unique_ptr<std::uint8_t[]> FBuffer;
    std::size_t FCapacity;
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    bool FAtEnd = false;
};

} // namespace fe::age
