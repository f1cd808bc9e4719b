#include "stream/MemoryStream.h"
#include "stream/Exceptions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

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

// A size the buffer cannot have fails with TooLarge and leaves the stream as it was. On a
// 32-bit build 2^32 + 5 bytes would otherwise wrap to 5 in the conversion to size_t: SetSize
// shrinks nothing but lies, and a write there lands at the start of the buffer.
TEST(MemoryStream, SizeBeyondTheAddressSpaceFailsAndChangesNothing) {
    if constexpr (SIZE_MAX >= static_cast<std::uint64_t>(INT64_MAX)) {
        GTEST_SKIP() << "a size_t holds every stream size on this build";
    } else {
        const std::int64_t Beyond = (std::int64_t{1} << 32) + 5;
        const std::uint8_t One = 1;
        const struct {
            const char* Name;
            std::function<void(TMemoryStream&)> Grow;
        } Cases[] = {
            {"SetSize", [&](TMemoryStream& S) { S.SetSize(Beyond); }},
            {"Write",
             [&](TMemoryStream& S) {
                 S.SetPosition(Beyond - 1);
                 S.Write(&One, 1);
             }},
        };
        for (const auto& Case : Cases) {
            SCOPED_TRACE(Case.Name);
            TMemoryStream S(Bytes{9, 8, 7, 6, 5});
            try {
                Case.Grow(S);
                ADD_FAILURE() << "no error";
            } catch (const Exception& E) {
                EXPECT_EQ(E.Kind(), TErrorKind::TooLarge) << E.what();
            }
            EXPECT_EQ(S.Data(), (Bytes{9, 8, 7, 6, 5}));
        }
    }
}

} // namespace
} // namespace fe
