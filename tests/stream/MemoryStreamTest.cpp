#include "MemoryStream.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <array>

namespace fe {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemoryStream, ReadsWritesAndSeeksLikeAFile) {
    TMemoryStream S(Bytes{1, 2, 3, 4, 5});
    std::array<std::uint8_t, 8> Buf{};
    S.SetPosition(3);
    EXPECT_EQ(S.Read(Buf.data(), 8), 2); // short at the end, not an error
    EXPECT_EQ(Buf[0], 4);
    EXPECT_EQ(S.Read(Buf.data(), 8), 0);
    EXPECT_THROW(S.ReadBuffer(Buf.data(), 1), EReadError);

    // Writing behind the end leaves a zero-filled gap.
    S.Seek(2, TSeekOrigin::End);
    const std::uint8_t Nine = 9;
    S.WriteBuffer(&Nine, 1);
    EXPECT_EQ(S.Data(), (Bytes{1, 2, 3, 4, 5, 0, 0, 9}));
    EXPECT_EQ(S.Position(), 8);

    S.SetSize(3);
    EXPECT_EQ(S.Data(), (Bytes{1, 2, 3}));
    S.SetSize(5);
    EXPECT_EQ(S.Data(), (Bytes{1, 2, 3, 0, 0}));
    EXPECT_EQ(S.Size(), 5);
    EXPECT_THROW(S.Seek(-1, TSeekOrigin::Beginning), EOSError);
}

} // namespace
} // namespace fe
