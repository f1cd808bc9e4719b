#include "cipher/FileCipher.h"

#include "age/AgeIdentityFile.h"

#include "aes/AesBatch.h"
#include "age/AgeFormat.h"
#include "cipher/FileHeader.h"
#include "cipher/PeekedStream.h"
#include "platform/SecureWipe.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace fe {

namespace {

constexpr std::int64_t HeaderSize = FileHeaderSize;
constexpr std::int64_t BlockSize = 16;

// Everything that differs between the key sizes, so that the routines below are written
// once. Each key size keeps its own fixed-size records: no run-time key length reaches the
// engine.
struct TKey128 {
    using TRawKey = TAesRawKey128;
    using TSchedule = TAesSchedule128;
    static void ExpandEnc(const TRawKey& K, TSchedule& S) { AesExpandEncKey128(K, S); }
    static void ExpandDec(const TRawKey& K, TSchedule& S) { AesExpandDecKey128(K, S); }
};
struct TKey192 {
    using TRawKey = TAesRawKey192;
    using TSchedule = TAesSchedule192;
    static void ExpandEnc(const TRawKey& K, TSchedule& S) { AesExpandEncKey192(K, S); }
    static void ExpandDec(const TRawKey& K, TSchedule& S) { AesExpandDecKey192(K, S); }
};
struct TKey256 {
    using TRawKey = TAesRawKey256;
    using TSchedule = TAesSchedule256;
    static void ExpandEnc(const TRawKey& K, TSchedule& S) { AesExpandEncKey256(K, S); }
    static void ExpandDec(const TRawKey& K, TSchedule& S) { AesExpandDecKey256(K, S); }
};

template <class TKey> void MakeKey(const std::u16string& Password, typename TKey::TRawKey& Key) {
    AesPasswordToKey(Password, Key.data(), Key.size());
}

// Calls Action.template operator()<TKeyN>() for the selector's key size. Any other selector
// is refused before anything is opened, created or written.
template <class TAction> void DispatchKeySize(TAesKeySize KeySize, TAction&& Action) {
    switch (KeySize) {
    case AesKeySize128:
        Action.template operator()<TKey128>();
        break;
    case AesKeySize192:
        Action.template operator()<TKey192>();
        break;
    case AesKeySize256:
        Action.template operator()<TKey256>();
        break;
    default:
        throw EAESError(SAesInvalidKeySize, TErrorKind::InvalidArgument);
    }
}

void CheckKeySize(TAesKeySize KeySize) {
    if (KeySize > AesKeySize256)
        throw EAESError(SAesInvalidKeySize, TErrorKind::InvalidArgument);
}

// A file of at most one chunk is done in memory, in one read and one write: on a virtual
// machine each system call costs microseconds, and a run over thousands of small files would
// otherwise spend more on calls (the header's own write, the position and size questions of
// the streamed form) than on the data.
constexpr std::int64_t WholeFileLimit = StreamChunkSize;

// A buffer that held plain text on one side of the transform or the other: wiped when it is
// given back, on any path.
class TWipedBuffer {
public:
    explicit TWipedBuffer(std::size_t Size) : FData(new std::uint8_t[Size]), FSize(Size) {}
    ~TWipedBuffer() { SecureWipe(FData.get(), FSize); }
    TWipedBuffer(const TWipedBuffer&) = delete;
    TWipedBuffer& operator=(const TWipedBuffer&) = delete;
    std::uint8_t* Data() { return FData.get(); }

private:
    std::unique_ptr<std::uint8_t[]> FData;
    std::size_t FSize;
};

// The header and the blocks of a file of Length <= WholeFileLimit bytes, in one write. What
// the streamed form gives on a short read, this gives too: the complete blocks that arrived
// are written, then EReadError.
template <class TKey>
void EncryptWhole(TStream& Source, std::int64_t Length, const typename TKey::TRawKey& Key,
                  TStream& Dest) {
    const std::int64_t Padded = EncryptedBlockCount(Length) * BlockSize;
    TWipedBuffer Buffer(static_cast<std::size_t>(HeaderSize + Padded));
    std::uint8_t* const Blocks = Buffer.Data() + HeaderSize;
    const TFileHeader Header = EncodeFileHeader(Length);
    std::memcpy(Buffer.Data(), Header.data(), HeaderSize);
    Source.SetPosition(0);
    const std::int64_t Got = std::max<std::int64_t>(Source.Read(Blocks, Length), 0);
    std::int64_t Whole = Got / BlockSize * BlockSize;
    if (Got == Length && Whole < Padded) { // the last partial block, zero-filled
        std::memset(Blocks + Got, 0, static_cast<std::size_t>(Padded - Got));
        Whole = Padded;
    }
    {
        TWiped<typename TKey::TSchedule> Schedule;
        TKey::ExpandEnc(Key, Schedule.Value);
        AesEncryptBlocks(Schedule.Value, Blocks, Blocks,
                         static_cast<std::size_t>(Whole / BlockSize));
    }
    Dest.WriteBuffer(Buffer.Data(), HeaderSize + Whole);
    if (Got != Length)
        throw EReadError();
}

template <class TKey>
void EncryptWith(TStream& Source, TStream& Dest, const typename TKey::TRawKey& Key) {
    // The header records the size taken now, and exactly that many bytes are encrypted
    // (count L, not count 0): a file that grows meanwhile still gives a consistent file.
    const std::int64_t Length = Source.Size();
    if (Length >= 0 && Length <= WholeFileLimit)
        return EncryptWhole<TKey>(Source, Length, Key, Dest);
    const TFileHeader Header = EncodeFileHeader(Length);
    // Several chunks: worth a call to set the room aside in one piece. (The bound keeps the
    // sum from overflowing for a stream that claims an absurd size; the read fails later.)
    if (Length > 0 && Length < (std::int64_t{1} << 60))
        Dest.ExpectEnd(Dest.Position() + HeaderSize + EncryptedBlockCount(Length) * BlockSize);
    Dest.WriteBuffer(Header.data(), HeaderSize);
    Source.SetPosition(0);
    AesEncryptStreamEcb(Source, static_cast<std::uint64_t>(Length), Key, Dest);
    // A file that shrank while it was read delivered fewer bytes than its header promises.
    if (Source.Position() != Length)
        throw EReadError();
}

// Checks the whole layout, and the password where the layout allows it, before a single
// byte is written anywhere; returns L. Given Whole, a file of at most one chunk behind its
// header is read into it in one call, for DecryptWith to take from there, and Source is left
// at its end; otherwise Source is left just behind the header.
template <class TKey>
std::int64_t CheckWith(TStream& Source, const typename TKey::TSchedule& Schedule,
                       std::optional<TWipedBuffer>* Whole = nullptr) {
    Source.SetPosition(0);
    const std::int64_t Size = Source.Size();
    // Every way a file can fail to be an encrypted file gets the same message: shorter than
    // the header, a tail that is not whole blocks, or a header that disagrees with the blocks.
    if (Size < HeaderSize)
        throw EAESError(SFileDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));
    const std::int64_t Behind = Size - HeaderSize;
    if (Behind % BlockSize != 0)
        throw EAESError(SFileDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));
    const std::uint8_t* Data = nullptr;
    TFileHeader Header;
    if (Whole != nullptr && Behind <= WholeFileLimit) {
        Whole->emplace(static_cast<std::size_t>(Size));
        Source.ReadBuffer((*Whole)->Data(), Size);
        Data = (*Whole)->Data();
        std::memcpy(Header.data(), Data, HeaderSize);
    } else {
        Source.ReadBuffer(Header.data(), HeaderSize);
    }
    const std::int64_t Length = DecodeFileHeader(Header);

    // The blocks must hold exactly L bytes: 16·ceil(L/16), computed without overflow.
    if (Length < 0 || EncryptedBlockCount(Length) != Behind / BlockSize)
        throw EAESError(SFileDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));

    // Encryption zero-fills the last block. When L is not a multiple of 16 that fill
    // decrypts to zeros under the right key and, under a wrong one, to something else with
    // probability 1 - 2^(-8·(16 - L mod 16)). This is the only check of the password the
    // format allows.
    const std::int64_t Used = Length % BlockSize;
    if (Used != 0) {
        TWiped<TAesBlock> Block;
        if (Data != nullptr) {
            std::memcpy(Block.Value.data(), Data + Size - BlockSize, BlockSize);
        } else {
            Source.SetPosition(Size - BlockSize);
            Source.ReadBuffer(Block.Value.data(), BlockSize);
        }
        // Through the batch transform, like every other block: the AES instructions where
        // the CPU has them, so this block does not go through the cache-timing table code.
        AesDecryptBlocks(Schedule, Block.Value.data(), Block.Value.data(), 1);
        const bool FillIsZero = std::all_of(Block.Value.begin() + Used, Block.Value.end(),
                                            [](std::uint8_t B) { return B == 0; });
        if (!FillIsZero)
            throw EAESError(SWrongPassword, TErrorKind::WrongPassword,
                            PartsOf(TErrorTemplate::WrongPasswordOrDamaged));
    }
    if (Data == nullptr)
        Source.SetPosition(HeaderSize);
    return Length;
}

// Decrypts the blocks behind the header to Dest's position; Dest then ends L bytes behind
// where it started. The blocks are the ones the check found (16·ceil(L/16) bytes): a source
// cut short since then raises EReadError rather than leaving zero bytes where blocks were.
// Whole: the file as the check read it, decrypted in memory and written in one call.
template <class TKey>
void DecryptWith(TStream& Source, std::int64_t Length, const typename TKey::TSchedule& Schedule,
                 TStream& Dest, std::optional<TWipedBuffer>* Whole = nullptr) {
    const std::int64_t Start = Dest.Position();
    const std::int64_t Behind = EncryptedBlockCount(Length) * BlockSize; // checked to fit
    if (Whole != nullptr && Whole->has_value()) {
        std::uint8_t* const Blocks = (*Whole)->Data() + HeaderSize;
        AesDecryptBlocks(Schedule, Blocks, Blocks, static_cast<std::size_t>(Behind / BlockSize));
        Dest.WriteBuffer(Blocks, Length);
    } else {
        Source.SetPosition(HeaderSize);
        Dest.ExpectEnd(Start + Behind);
        if (Behind > 0)
            AesDecryptStreamEcb(Source, static_cast<std::uint64_t>(Behind), Schedule, Dest);
        if (Source.Position() != HeaderSize + Behind)
            throw EReadError();
    }
    Dest.SetSize(Start + Length); // drops the zero fill of the last block
}

// The plain text of a file of the program's own format, as a read-only stream of Length
// bytes: each read decrypts the blocks it covers from Source into a wiped buffer and copies
// out its part, so that an encryption reading it (the age conversion) gets the plain text
// through memory only. The zero fill of the last block is not part of it. Source must have
// passed CheckWith.
template <class TKey> class TLegacyPlainStream : public TStream {
public:
    TLegacyPlainStream(TStream& Source, std::int64_t Length,
                       const typename TKey::TSchedule& Schedule)
        : FSource(Source), FLength(Length), FSchedule(Schedule),
          FBuffer(static_cast<std::size_t>(StreamChunkSize)) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        auto* Out = static_cast<std::uint8_t*>(Buffer);
        Count = std::min(Count, FLength - FPosition);
        std::int64_t Done = 0;
        while (Done < Count) {
            const std::int64_t Block = FPosition / BlockSize;
            const std::int64_t Skip = FPosition % BlockSize;
            const std::int64_t Left = EncryptedBlockCount(FLength) * BlockSize - Block * BlockSize;
            const std::int64_t Want =
                std::min({(Count - Done + Skip + BlockSize - 1) / BlockSize * BlockSize,
                          StreamChunkSize, Left});
            const std::int64_t At = HeaderSize + Block * BlockSize;
            if (FUnder != At)
                FSource.SetPosition(At);
            FSource.ReadBuffer(FBuffer.Data(), Want); // a file cut short: EReadError
            FUnder = At + Want;
            AesDecryptBlocks(FSchedule, FBuffer.Data(), FBuffer.Data(),
                             static_cast<std::size_t>(Want / BlockSize));
            const std::int64_t Take = std::min(Want - Skip, Count - Done);
            std::memcpy(Out + Done, FBuffer.Data() + Skip, static_cast<std::size_t>(Take));
            Done += Take;
            FPosition += Take;
        }
        return Done;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                                  : Origin == TSeekOrigin::Current ? FPosition
                                                                   : FLength;
        FPosition = std::clamp<std::int64_t>(Base + Offset, 0, FLength);
        return FPosition;
    }
    void SetSize(std::int64_t) override { throw EWriteError(); }
    std::int64_t Size() override { return FLength; }

private:
    TStream& FSource;
    const std::int64_t FLength;
    const typename TKey::TSchedule& FSchedule;
    TWipedBuffer FBuffer;
    std::int64_t FPosition = 0;
    std::int64_t FUnder = -1; // where Source is, when known
};

template <class TKey>
void MakeDecSchedule(const std::u16string& Password, typename TKey::TSchedule& Schedule) {
    TWiped<typename TKey::TRawKey> Key;
    MakeKey<TKey>(Password, Key.Value);
    TKey::ExpandDec(Key.Value, Schedule);
}

} // namespace

void AesPasswordToKey(const std::u16string& Password, std::uint8_t* Key, std::size_t KeyLength) {
    // The key takes n bytes of the UTF-16LE form, n being the number of code units, not
    // 2n: files written by earlier versions of the program depend on it.
    std::memset(Key, 0, KeyLength);
    const std::size_t Copied = std::min(Password.size(), KeyLength);
    for (std::size_t I = 0; I < Copied; ++I) {
        const char16_t Unit = Password[I / 2];
        Key[I] = static_cast<std::uint8_t>(I % 2 == 0 ? Unit & 0xFF : Unit >> 8);
    }
}

int AesPasswordKeyCharacters(const std::u16string& Password, TAesKeySize KeySize, int& Total) {
    // The key takes the first min(n, K) bytes of the UTF-16LE form of a password of n code
    // units (FileCipher.h): the units it reaches at all are the first ceil(min(n, K) / 2).
    const std::size_t KeyBytes = KeySize == AesKeySize256 ? 32 : KeySize == AesKeySize192 ? 24 : 16;
    const std::size_t Reached = (std::min(Password.size(), KeyBytes) + 1) / 2;
    int Counted = 0;
    Total = 0;
    for (std::size_t I = 0; I < Password.size(); ++I) {
        if (Password[I] >= 0xDC00 && Password[I] <= 0xDFFF && I > 0 && Password[I - 1] >= 0xD800 &&
            Password[I - 1] <= 0xDBFF)
            continue; // the second half of a character outside the BMP
        ++Total;
        if (I < Reached)
            ++Counted;
    }
    return Counted;
}

void AesEncryptStream(TStream& Source, TStream& Dest, const std::u16string& Password,
                      TAesKeySize KeySize) {
    TBurnStackOnExit Burn; // key derivation and the stream routine's frames
    DispatchKeySize(KeySize, [&]<class TKey>() {
        TWiped<typename TKey::TRawKey> Key;
        MakeKey<TKey>(Password, Key.Value);
        EncryptWith<TKey>(Source, Dest, Key.Value);
    });
}

std::int64_t AesCheckEncryptedStream(TStream& Source, const std::u16string& Password,
                                     TAesKeySize KeySize) {
    std::int64_t Length = 0;
    TBurnStackOnExit Burn; // key derivation, expansion and the last-block check
    DispatchKeySize(KeySize, [&]<class TKey>() {
        TWiped<typename TKey::TSchedule> Schedule;
        MakeDecSchedule<TKey>(Password, Schedule.Value);
        Length = CheckWith<TKey>(Source, Schedule.Value);
    });
    return Length;
}

void AesDecryptStream(TStream& Source, TStream& Dest, const std::u16string& Password,
                      TAesKeySize KeySize) {
    TBurnStackOnExit Burn; // key derivation, expansion and the last-block check
    DispatchKeySize(KeySize, [&]<class TKey>() {
        TWiped<typename TKey::TSchedule> Schedule;
        MakeDecSchedule<TKey>(Password, Schedule.Value);
        std::optional<TWipedBuffer> Whole;
        const std::int64_t Length = CheckWith<TKey>(Source, Schedule.Value, &Whole);
        DecryptWith<TKey>(Source, Length, Schedule.Value, Dest, &Whole);
    });
}

void DecryptStreamAnyFormat(TStream& Source, TStream& Dest, const std::u16string& Password,
                            TAesKeySize KeySize, TFileFormat* Found) {
    TPeekedStream Peeked(Source, WholeFileLimit + HeaderSize);
    const bool Age = IsAgeStart(Peeked.Peeked(), std::min(Peeked.PeekedSize(), AgeSniffSize));
    const TFileFormat Format = Age ? TFileFormat::Age : TFileFormat::Legacy;
    if (Found != nullptr)
        *Found = Format;
    DecryptStreamAs(Peeked, Dest, Password, KeySize, Format);
}

void DecryptStreamAnyFormat(TStream& Source, TStream& Dest, const TAgeKeyList& Keys,
                            TFileFormat* Found) {
    TPeekedStream Peeked(Source, WholeFileLimit + HeaderSize);
    const bool Age = IsAgeStart(Peeked.Peeked(), std::min(Peeked.PeekedSize(), AgeSniffSize));
    if (Found != nullptr)
        *Found = Age ? TFileFormat::Age : TFileFormat::Legacy;
    if (!Age)
        throw EAESError(SLegacyNeedsPassword, TErrorKind::InvalidArgument,
                        PartsOf(TErrorTemplate::LegacyNeedsPassword));
    AgeDecryptStream(Peeked, Dest, Keys.Identities, Keys.Locked.get());
}

void DecryptStreamAnyFormat(TStream& Source, TStream& Dest, const std::u16string& Password,
                            TAesKeySize KeySize, const TAgeKeyList& Keys, TFileFormat* Found) {
    TPeekedStream Peeked(Source, WholeFileLimit + HeaderSize);
    const bool Age = IsAgeStart(Peeked.Peeked(), std::min(Peeked.PeekedSize(), AgeSniffSize));
    if (Found != nullptr)
        *Found = Age ? TFileFormat::Age : TFileFormat::Legacy;
    if (!Age)
        return AesDecryptStream(Peeked, Dest, Password, KeySize);
    const TSecretString<char> Passphrase = AgePassphraseUtf8(Password);
    AgeDecryptStream(Peeked, Dest, Passphrase, Keys.Identities, Keys.Locked.get());
}

void EncryptStreamAs(TStream& Source, TStream& Dest, const TAgeKeyList& Keys, TFileFormat Format) {
    if (Format == TFileFormat::Legacy)
        throw EAESError("the program's own format takes a password, not recipients",
                        TErrorKind::InvalidArgument);
    AgeEncryptStream(Source, Dest, Keys.Recipients, {Format == TFileFormat::AgeArmored});
}

TFileFormat DetectFileFormat(TStream& Source) {
    return IsAgeStream(Source) ? TFileFormat::Age : TFileFormat::Legacy;
}

void EncryptStreamAs(TStream& Source, TStream& Dest, const std::u16string& Password,
                     TAesKeySize KeySize, TFileFormat Format) {
    if (Format == TFileFormat::Legacy)
        return AesEncryptStream(Source, Dest, Password, KeySize);
    const TSecretString<char> Passphrase = AgePassphraseUtf8(Password);
    AgeEncryptStream(Source, Dest, Passphrase, {Format == TFileFormat::AgeArmored, AgeWorkFactor});
}

void DecryptStreamAs(TStream& Source, TStream& Dest, const std::u16string& Password,
                     TAesKeySize KeySize, TFileFormat Format) {
    if (Format == TFileFormat::Legacy)
        return AesDecryptStream(Source, Dest, Password, KeySize);
    const TSecretString<char> Passphrase = AgePassphraseUtf8(Password);
    AgeDecryptStream(Source, Dest, Passphrase);
}

std::int64_t ConvertLegacyToAge(TStream& Source, TStream& Dest, const std::u16string& OldPassword,
                                TAesKeySize KeySize, const std::u16string& NewPassword,
                                TFileFormat Format) {
    if (Format == TFileFormat::Legacy)
        throw EAESError("a conversion writes age", TErrorKind::InvalidArgument);
    std::int64_t Length = 0;
    const TSecretString<char> Passphrase = AgePassphraseUtf8(NewPassword);
    TBurnStackOnExit Burn; // key derivation, expansion and the blocks' frames
    DispatchKeySize(KeySize, [&]<class TKey>() {
        TWiped<typename TKey::TSchedule> Schedule;
        MakeDecSchedule<TKey>(OldPassword, Schedule.Value);
        Length = CheckWith<TKey>(Source, Schedule.Value);
        TLegacyPlainStream<TKey> Plain(Source, Length, Schedule.Value);
        AgeEncryptStream(Plain, Dest, Passphrase,
                         {Format == TFileFormat::AgeArmored, AgeWorkFactor});
    });
    return Length;
}

void AesEncryptFile(const std::string& SourcePath, const std::string& DestPath,
                    const std::u16string& Password, TAesKeySize KeySize) {
    CheckKeySize(KeySize);
    // Declared source first, so that the destination is closed first on every path.
    TFileStream Source(SourcePath, TFileMode::OpenRead);
    TFileStream Dest(DestPath, TFileMode::Create, &Source);
    AesEncryptStream(Source, Dest, Password, KeySize);
    Dest.Close();
    Source.Close();
}

void AesDecryptFile(const std::string& SourcePath, const std::string& DestPath,
                    const std::u16string& Password, TAesKeySize KeySize) {
    CheckKeySize(KeySize);
    TFileStream Source(SourcePath, TFileMode::OpenRead);
    TBurnStackOnExit Burn; // key derivation, expansion and the last-block check
    DispatchKeySize(KeySize, [&]<class TKey>() {
        TWiped<typename TKey::TSchedule> Schedule;
        MakeDecSchedule<TKey>(Password, Schedule.Value);
        // A file refused here leaves no destination behind, and an existing one untouched.
        std::optional<TWipedBuffer> Whole;
        const std::int64_t Length = CheckWith<TKey>(Source, Schedule.Value, &Whole);
        TFileStream Dest(DestPath, TFileMode::Create, &Source);
        DecryptWith<TKey>(Source, Length, Schedule.Value, Dest, &Whole);
        Dest.Close();
    });
    Source.Close();
}

} // namespace fe
