/*
 * Converts between the armoured text of an age file and the bytes it wraps, as two forward-only
 * streams. On the reading side, Read hands out decoded bytes from a one-line buffer and calls
 * NextLine to refill it, which also checks the begin line, the line lengths and what follows the
 * end line. On the writing side, Write gathers 48-byte groups, encodes each as a line of 64
 * columns and passes the text on in large pieces. Finish must come after the last Write, since the
 * tail and the end line are written only there.
 */
#include "age/AgeArmor.h"

#include "age/AgeFormat.h"
#include "age/AgeHeader.h"
#include "stream/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace fe::age {

namespace {

[[noreturn]] void Damaged() {
    throw EAESError(SAgeDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));
}

bool IsSpace(std::uint8_t C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

constexpr std::size_t LineColumns = 64;
// 64 base64 columns of 6 bits each carry 48 bytes, so a full line needs no padding.
constexpr std::size_t LineBytes = 48;

// The line's text without its "\n" or "\r\n".
std::string_view Text(const std::string& Line) {
    // Line must not be empty, as its last character is dropped unseen. Only one "\r" goes with it,
    // so a marker followed by two does not compare equal.
    std::string_view T(Line);
    T.remove_suffix(1);
    if (T.ends_with('\r'))
        T.remove_suffix(1);
    return T;
}

} // namespace

TArmorReader::TArmorReader(TStream& Source) : FIn(Source, 64 << 10) {}

// Overwrites FDecoded, so it may run only once Read has used up the line before. It returns with
// new bytes, with FDone set, or by an exception.
void TArmorReader::NextLine() {
    std::string Line;
    if (!FStarted) {
        for (;;) {
            if (FIn.Ensure(1) == 0)
                Damaged();
            if (!IsSpace(*FIn.Data()))
                break;
            FIn.Consume(1);
        }
        if (!FIn.ReadLine(Line, 256) || Text(Line) != ArmorBegin)
            Damaged();
        FStarted = true;
    }
    if (!FIn.ReadLine(Line, 256)) {
        // The end line may end the file without a line end.
        const std::size_t Rest = FIn.Ensure(256);
        if (std::string_view(reinterpret_cast<const char*>(FIn.Data()), Rest) != ArmorEnd)
            Damaged();
        FIn.Consume(Rest);
        FDone = true;
        return;
    }
    const std::string_view T = Text(Line);
    if (T == ArmorEnd) {
        // An armour holds at least one line, and only whitespace may follow it.
        if (!FLastLineSeen && FPosition == 0 && FDecodedEnd == 0)
            Damaged();
        for (;;) {
            const std::size_t Rest = FIn.Ensure(64 << 10);
            if (Rest == 0)
                break;
            // The source is read to its very end before FDone is set, so trailing data is refused
            // rather than ignored.
            if (!std::all_of(FIn.Data(), FIn.Data() + Rest, IsSpace))
                Damaged();
            FIn.Consume(Rest);
        }
        FDone = true;
        return;
    }
    // After a short line (or one with padding) only the end line may come.
    if (FLastLineSeen || T.empty() || T.size() > LineColumns)
        Damaged();
    const auto Bytes = Base64Decode(T, true);
    if (!Bytes)
        Damaged();
    // Padding counts as well as length: a 64-column line ending in "=" holds only 46 or 47 bytes
    // and must be the last.
    if (T.size() < LineColumns || T.back() == '=')
        FLastLineSeen = true;
    // Fits the 48-byte buffer, because T was held to 64 columns above.
    std::copy(Bytes->begin(), Bytes->end(), FDecoded.begin());
    FDecodedPos = 0;
    FDecodedEnd = Bytes->size();
}

std::int64_t TArmorReader::Read(void* Buffer, std::int64_t Count) {
    auto* Out = static_cast<std::uint8_t*>(Buffer);
    std::int64_t Done = 0;
    // Goes on across lines, so a result below Count means the end line was reached.
    while (Done < Count) {
        if (FDecodedPos == FDecodedEnd) {
            if (FDone)
                break;
            NextLine();
            continue;
        }
        const std::size_t Take = std::min<std::size_t>(FDecodedEnd - FDecodedPos,
                                                       static_cast<std::size_t>(Count - Done));
        std::memcpy(Out + Done, FDecoded.data() + FDecodedPos, Take);
        FDecodedPos += Take;
        Done += static_cast<std::int64_t>(Take);
    }
    FPosition += Done;
    return Done;
}

std::int64_t TArmorReader::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    // Only asking for the position is allowed; it counts decoded bytes, not armour text.
    if (Offset == 0 && Origin == TSeekOrigin::Current)
        return FPosition;
    throw EStreamError("an armoured age file is read forwards only", TErrorKind::InvalidArgument);
}

void TArmorReader::SetSize(std::int64_t) {
    throw EStreamError("an armoured age file is read only", TErrorKind::InvalidArgument);
}

TArmorWriter::TArmorWriter(TStream& Dest) : FDest(Dest) {
    FOut = std::string(ArmorBegin) + "\n";
}

std::int64_t TArmorWriter::Write(const void* Buffer, std::int64_t Count) {
    const auto* In = static_cast<const std::uint8_t*>(Buffer);
    std::int64_t Left = Count;
    while (Left > 0) {
        // With 10 bytes pending, a Write of 100 takes 38, then 48, and leaves 14 pending for the
        // next call.
        const std::size_t Take =
            std::min<std::size_t>(LineBytes - FPendingSize, static_cast<std::size_t>(Left));
        std::memcpy(FPending.data() + FPendingSize, In, Take);
        FPendingSize += Take;
        In += Take;
        Left -= static_cast<std::int64_t>(Take);
        if (FPendingSize == LineBytes) {
            FOut += Base64Encode(FPending.data(), LineBytes, true);
            FOut += '\n';
            FPendingSize = 0;
        }
        if (FOut.size() >= (256 << 10)) {
            FDest.WriteBuffer(FOut.data(), static_cast<std::int64_t>(FOut.size()));
            FOut.clear();
        }
    }
    FPosition += Count;
    return Count;
}

void TArmorWriter::Finish() {
    // A total that is a multiple of 48 leaves nothing pending, and the end line then follows a
    // full line.
    if (FPendingSize > 0) {
        FOut += Base64Encode(FPending.data(), FPendingSize, true);
        FOut += '\n';
        FPendingSize = 0;
    }
    FOut += ArmorEnd;
    FOut += '\n';
    FDest.WriteBuffer(FOut.data(), static_cast<std::int64_t>(FOut.size()));
    FOut.clear();
}

std::int64_t TArmorWriter::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    if (Offset == 0 && Origin == TSeekOrigin::Current)
        return FPosition;
    throw EStreamError("an armoured age file is written forwards only",
                       TErrorKind::InvalidArgument);
}

void TArmorWriter::SetSize(std::int64_t) {
    throw EStreamError("an armoured age file is written forwards only",
                       TErrorKind::InvalidArgument);
}

} // namespace fe::age
