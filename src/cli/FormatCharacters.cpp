#include "cli/FormatCharacters.h"

#include <algorithm>
#include <iterator>

namespace fe::cli {

namespace {

struct TRange {
    char32_t First, Last;
};

// The code points of general category Cf, as ranges in ascending order, from Unicode 14.0.0.
// Generated once (the build does not run it) with Python 3.11's unicodedata, whose data is
// Unicode 14.0.0:
//   [c for c in range(0x110000) if unicodedata.category(chr(c)) == "Cf"]
// joined into runs of consecutive code points. Later versions add a few; regenerate the
// table the same way to take them in.
constexpr TRange FormatRanges[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

} // namespace

bool IsFormatCharacter(char32_t CodePoint) {
    const auto After =
        std::upper_bound(std::begin(FormatRanges), std::end(FormatRanges), CodePoint,
                         [](char32_t Point, const TRange& Range) { return Point < Range.First; });
    return After != std::begin(FormatRanges) && CodePoint <= std::prev(After)->Last;
}

} // namespace fe::cli
