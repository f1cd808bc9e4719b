/*
 * Tells whether a file is encrypted already, and how, from its first bytes and its whole size.
 * KnownFormatOfFile reads those bytes and hands them to FindKnownFormat, which tries the age start
 * first and then the arithmetic of a length header; what fits neither is Plain. The two name
 * functions put the result into words.
 */
#include "batch/KnownFormat.h"

#include "age/AgeFormat.h"
#include "cipher/FileHeader.h"
#include "platform/Translate.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace fe::batch {

std::size_t KnownFormatSniffSize() {
    return std::max<std::size_t>(AgeSniffSize, FileHeaderSize);
}

TKnownFormat FindKnownFormat(const std::uint8_t* Start, std::size_t Got, std::int64_t FileSize) {
    if (IsAgeStart(Start, std::min(Got, AgeSniffSize))) {
        const std::string_view Text(reinterpret_cast<const char*>(Start), Got);
        return Text.starts_with("age-encryption.org/") ? TKnownFormat::Age
                                                       : TKnownFormat::AgeArmored;
    }
    // Got is checked as well as the size, since reading may have ended early and the copy below
    // takes a whole header.
    if (FileSize < FileHeaderSize || Got < static_cast<std::size_t>(FileHeaderSize))
        return TKnownFormat::Plain;
    TFileHeader Header;
    std::copy(Start, Start + FileHeaderSize, Header.begin());
    const std::int64_t Length = DecodeFileHeader(Header);
    // A 40-byte file has 32 bytes behind its 8-byte header, so 2 blocks: a Length of 20 agrees,
    // while 33 needs 3 blocks and makes the file Plain.
    const std::int64_t Behind = FileSize - FileHeaderSize;
    // Compared in blocks: 16 times the block count of the largest lengths would overflow.
    if (Length < 0 || Behind % 16 != 0 || Behind / 16 != EncryptedBlockCount(Length))
        return TKnownFormat::Plain;
    return TKnownFormat::Legacy;
}

TKnownFormat KnownFormatOfFile(const std::string& Path) {
    try {
        TFileStream File(Path, TFileMode::OpenRead);
        const std::int64_t Size = File.Size();
        std::vector<std::uint8_t> Start(std::min<std::size_t>(
            KnownFormatSniffSize(), static_cast<std::size_t>(std::max<std::int64_t>(Size, 0))));
        std::size_t Got = 0;
        // One read may return less than asked, so it repeats until the buffer is full; an early
        // end leaves Got short, and only those bytes are judged.
        while (Got < Start.size()) {
            const std::int64_t N =
                File.Read(Start.data() + Got, static_cast<std::int64_t>(Start.size() - Got));
            if (N <= 0)
                break;
            Got += static_cast<std::size_t>(N);
        }
        return FindKnownFormat(Start.data(), Got, Size);
    } catch (const std::exception&) {
        return TKnownFormat::Plain;
    }
}

const char* KnownFormatName(TKnownFormat Format) {
    switch (Format) {
    case TKnownFormat::Legacy:
        return "本程序自己的格式";
    case TKnownFormat::Age:
        return "age 格式";
    case TKnownFormat::AgeArmored:
        return "age 格式的文本形式";
    case TKnownFormat::Plain:
        break;
    }
    return "未加密";
}

const char* KnownFormatCliName(TKnownFormat Format) {
    switch (Format) {
    case TKnownFormat::Legacy:
        return FE_TR("FileEncryptor's own format");
    case TKnownFormat::Age:
        return FE_TR("age");
    case TKnownFormat::AgeArmored:
        return FE_TR("age, armoured");
    case TKnownFormat::Plain:
        break;
    }
    return FE_TR("not encrypted");
}

} // namespace fe::batch
