// Test doubles and the AES oracle shared by the ECB stream and file cipher tests.
#pragma once

#include "stream/MemoryStream.h"
#include "support/AesOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace fe::test {

// A memory stream that can misbehave on purpose: Size() reports ClaimedSize (when set)
// whatever the data holds, no byte at or behind ReadLimit is ever delivered, and writing
// stops at WriteLimit, as a file on a full disk does.
class TFaultyStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    static constexpr std::int64_t None = std::numeric_limits<std::int64_t>::max();
    std::int64_t ClaimedSize = -1;
    std::int64_t ReadLimit = None;
    std::int64_t WriteLimit = None;

    std::int64_t Size() override { return ClaimedSize >= 0 ? ClaimedSize : TMemoryStream::Size(); }
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        return TMemoryStream::Read(Buffer,
                                   std::clamp<std::int64_t>(ReadLimit - Position(), 0, Count));
    }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        return TMemoryStream::Write(Buffer,
                                    std::clamp<std::int64_t>(WriteLimit - Position(), 0, Count));
    }
};

// Data zero-filled to whole blocks, as encryption treats a last partial block.
inline std::vector<std::uint8_t> ZeroPadded(std::vector<std::uint8_t> Data) {
    Data.resize((Data.size() + 15) / 16 * 16, 0);
    return Data;
}

} // namespace fe::test
