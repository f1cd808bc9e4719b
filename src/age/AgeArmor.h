// The armoured (PEM) form of age files, as streams over the bytes they wrap. Internal to fe_age.
#pragma once

#include "age/AgeInput.h"
#include "stream/Stream.h"

#include <array>
#include <cstdint>
#include <string>

namespace fe::age {

inline constexpr const char* ArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr const char* ArmorEnd = "-----END AGE ENCRYPTED FILE-----";

// Reads the binary file out of its armour, strictly (RFC 7468's strict form, as age wants it):
// whitespace only before the first line and after the last; lines of 64 columns but the last
// one, ended by "\n" or "\r\n"; canonical base64 with its padding in the last line only.
// Anything else raises EAESError(SAgeDamaged). Only reading forwards.
class TArmorReader : public TStream {
public:
    explicit TArmorReader(TStream& Source);
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t) override;

private:
    void NextLine();

    TInput FIn;
    std::array<std::uint8_t, 48> FDecoded{};
    std::size_t FDecodedPos = 0;
    std::size_t FDecodedEnd = 0;
    bool FStarted = false;
    bool FLastLineSeen = false;
    bool FDone = false;
    std::int64_t FPosition = 0;
};

// Writes what it is given in armour to Dest's position; Finish writes the last line and the
// end line.
class TArmorWriter : public TStream {
public:
    explicit TArmorWriter(TStream& Dest);
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t) override;
    void Finish();

private:
    TStream& FDest;
    std::array<std::uint8_t, 48> FPending{};
    std::size_t FPendingSize = 0;
    std::string FOut;
    std::int64_t FPosition = 0;
};

} // namespace fe::age
