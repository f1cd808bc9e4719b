// Telling an age file by its first bytes: without libgcrypt, so that a build without age
// support (AgeUnavailable.cpp) still recognises such files and says it cannot open them.
#include "age/AgeArmor.h"
#include "age/AgeFormat.h"

#include <string_view>

namespace fe {

namespace {

bool IsSpace(std::uint8_t C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

} // namespace

bool IsAgeStart(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    if (Text.starts_with("age-encryption.org/"))
        return true;
    std::size_t Skip = 0;
    while (Skip < Size && IsSpace(Data[Skip]))
        ++Skip;
    return Text.substr(Skip).starts_with(age::ArmorBegin);
}

bool IsAgeStream(TStream& Source) {
    std::uint8_t First[AgeSniffSize];
    Source.SetPosition(0);
    std::int64_t Got = 0;
    while (Got < static_cast<std::int64_t>(sizeof First)) {
        const std::int64_t N =
            Source.Read(First + Got, static_cast<std::int64_t>(sizeof First) - Got);
        if (N <= 0)
            break;
        Got += N;
    }
    Source.SetPosition(0);
    return IsAgeStart(First, static_cast<std::size_t>(Got));
}

} // namespace fe
