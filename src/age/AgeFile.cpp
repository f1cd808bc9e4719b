// Writing and reading whole age files: the header with its scrypt stanza and MAC, then the
// payload in sealed 64 KiB chunks.
#include "aes/WriteBehind.h"
#include "age/AgeArmor.h"
#include "age/AgeCrypto.h"
#include "age/AgeFormat.h"
#include "age/AgeHeader.h"
#include "age/AgeInput.h"
#include "platform/TextUtf.h"
#include "stream/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace fe {

namespace {

using age::TAead;
using age::TInput;

constexpr std::string_view ScryptLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t SaltSize = 16;
constexpr std::size_t NonceSize = 16;
constexpr std::size_t PlainChunk = 64 << 10;
constexpr std::size_t SealedChunk = PlainChunk + age::TagSize;
// Chunks moved per read and per write: 256 KiB, the program's stream unit (Stream.h).
constexpr std::size_t ChunksPerBatch = 4;

using TKey32 = std::array<std::uint8_t, 32>;

[[noreturn]] void Damaged() {
    throw EAESError(SAgeDamaged);
}

struct TWipeOnExit {
    std::uint8_t* Data;
    std::size_t Size;
    ~TWipeOnExit() { SecureWipe(Data, Size); }
};

bool IsSpace(std::uint8_t C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

void DeriveKey(const TAgeFileKey& FileKey, const void* Salt, std::size_t SaltLength,
               std::string_view Info, TKey32& Key) {
    AgeHkdfSha256(FileKey.data(), FileKey.size(), Salt, SaltLength, Info.data(), Info.size(),
                  Key.data(), Key.size());
}

void HeaderMac(const TAgeFileKey& FileKey, const std::string& MacInput,
               std::array<std::uint8_t, 32>& Mac) {
    TWiped<TKey32> Key;
    DeriveKey(FileKey, nullptr, 0, "header", Key.Value);
    age::HmacSha256(Key.Value.data(), Key.Value.size(), MacInput.data(), MacInput.size(),
                    Mac.data());
}

// The chunk nonce: an 11-byte big-endian counter, then 1 for the last chunk.
void ChunkNonce(std::uint64_t Counter, bool Last, std::uint8_t Nonce[age::AeadNonceSize]) {
    std::memset(Nonce, 0, age::AeadNonceSize);
    for (int I = 10; I >= 3; --I) {
        Nonce[I] = static_cast<std::uint8_t>(Counter);
        Counter >>= 8;
    }
    Nonce[11] = Last ? 1 : 0;
}

void ScryptWrapKey(std::string_view Passphrase, const std::uint8_t* Salt, int LogN, TKey32& Key) {
    std::uint8_t FullSalt[ScryptLabel.size() + SaltSize];
    std::memcpy(FullSalt, ScryptLabel.data(), ScryptLabel.size());
    std::memcpy(FullSalt + ScryptLabel.size(), Salt, SaltSize);
    age::Scrypt(Passphrase, FullSalt, sizeof FullSalt, LogN, Key.data());
}

// The work factor argument: decimal digits without a leading zero, at most AgeMaxWorkFactor.
int ParseWorkFactor(const std::string& Text) {
    if (Text.empty() || Text.size() > 2 || Text[0] < '1' || Text[0] > '9')
        Damaged();
    int Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            Damaged();
        Value = Value * 10 + (C - '0');
    }
    if (Value > AgeMaxWorkFactor)
        Damaged();
    return Value;
}

// The file key from the one scrypt stanza. scrypt may not stand beside other stanzas: a
// passphrase file is authenticated by its passphrase, which another recipient would undo.
void UnwrapScrypt(const age::THeader& Header, std::string_view Passphrase, TAgeFileKey& FileKey) {
    const bool HasScrypt = std::any_of(Header.Stanzas.begin(), Header.Stanzas.end(),
                                       [](const age::TStanza& S) { return S.Args[0] == "scrypt"; });
    if (!HasScrypt)
        throw EAESError(SAgeNotPassphraseFile, TErrorKind::InvalidArgument);
    if (Header.Stanzas.size() != 1)
        Damaged();
    const age::TStanza& Stanza = Header.Stanzas[0];
    if (Stanza.Args.size() != 3)
        Damaged();
    const auto Salt = age::Base64Decode(Stanza.Args[1], false);
    if (!Salt || Salt->size() != SaltSize)
        Damaged();
    const int LogN = ParseWorkFactor(Stanza.Args[2]);
    // Checked before the work: a body of another length must not reach the cipher.
    if (Stanza.Body.size() != AgeFileKeySize + age::TagSize)
        Damaged();
    TWiped<TKey32> WrapKey;
    ScryptWrapKey(Passphrase, Salt->data(), LogN, WrapKey.Value);
    TWiped<std::array<std::uint8_t, AgeFileKeySize + age::TagSize>> Body;
    std::copy(Stanza.Body.begin(), Stanza.Body.end(), Body.Value.begin());
    const std::uint8_t ZeroNonce[age::AeadNonceSize] = {};
    TAead Aead(WrapKey.Value.data());
    if (!Aead.Open(ZeroNonce, Body.Value.data(), Body.Value.size(), FileKey.data()))
        throw EAESError(SAgeWrongPassword, TErrorKind::WrongPassword);
}

void CheckMac(const age::THeader& Header, const TAgeFileKey& FileKey) {
    std::array<std::uint8_t, 32> Mac{};
    HeaderMac(FileKey, Header.MacInput, Mac);
    std::uint8_t Diff = 0;
    for (std::size_t I = 0; I < Mac.size(); ++I)
        Diff |= Mac[I] ^ Header.Mac[I];
    if (Diff != 0)
        Damaged();
}

// The payload behind the header: the nonce, then the chunks, each opened before its plain
// text is written. The last chunk is the one the data ends with; it must carry the last flag
// and may be empty only as the payload's only chunk; nothing may follow it. On a failure the
// chunks opened before it are written first, as the age command releases them: the caller
// drops the output anyway, and the test vectors check what was released.
void DecryptPayload(TInput& In, const TAgeFileKey& FileKey, TStream& Dest) {
    if (In.Ensure(NonceSize) < NonceSize)
        Damaged();
    TWiped<TKey32> Key;
    DeriveKey(FileKey, In.Data(), NonceSize, "payload", Key.Value);
    In.Consume(NonceSize);
    TAead Aead(Key.Value.data());
    // The plain text is written by a second thread while the next chunks are read and opened
    // (for more than one batch: the first read tells), so that the two copies through the
    // kernel run side by side.
    const std::size_t Want = ChunksPerBatch * SealedChunk + 1;
    TWriteBehind Writer(Dest, ChunksPerBatch * PlainChunk, In.Ensure(Want) == Want);
    std::uint64_t Counter = 0;
    std::uint8_t Nonce[age::AeadNonceSize];
    for (;;) {
        // One byte more than a batch tells whether the batch's last chunk ends the data.
        const std::size_t Avail = In.Ensure(Want);
        const bool AtEnd = Avail < Want;
        std::uint8_t* const Out = Writer.Acquire();
        std::size_t Plain = 0;
        std::size_t Used = 0;
        bool Finished = false;
        const auto Fail = [&] {
            Writer.Submit(Plain);
            Writer.Finish();
            Damaged();
        };
        if (Avail == 0)
            Fail(); // no last chunk
        while (Used < Avail && !Finished) {
            const std::size_t Left = Avail - Used;
            if (!AtEnd && Left <= SealedChunk)
                break; // kept for the next read, to tell whether it is the last
            const bool Last = AtEnd && Left <= SealedChunk;
            const std::size_t Size = std::min(Left, SealedChunk);
            if (Size < age::TagSize || (Last && Size == age::TagSize && Counter > 0))
                Fail(); // a cut tag, or an empty last chunk behind others
            const std::uint8_t* const Chunk = In.Data() + Used;
            ChunkNonce(Counter, Last, Nonce);
            if (!Aead.Open(Nonce, Chunk, Size, Out + Plain)) {
                // A whole chunk with the other flag: a last chunk with data behind it, or the
                // data ending without one. Released as the age command does, then refused.
                ChunkNonce(Counter, !Last, Nonce);
                if (Size == SealedChunk && Aead.Open(Nonce, Chunk, Size, Out + Plain))
                    Plain += Size - age::TagSize;
                Fail();
            }
            Plain += Size - age::TagSize;
            Used += Size;
            ++Counter;
            Finished = Last;
        }
        Writer.Submit(Plain);
        In.Consume(Used);
        if (Finished)
            break;
    }
    Writer.Finish();
}

std::unique_ptr<TInput> OpenInput(TStream& Source, std::unique_ptr<age::TArmorReader>& Armor) {
    std::uint8_t First[AgeSniffSize];
    Source.SetPosition(0);
    const std::int64_t Got = Source.Read(First, sizeof First);
    Source.SetPosition(0);
    std::size_t Skip = 0;
    while (Skip < static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)) && IsSpace(First[Skip]))
        ++Skip;
    const std::string_view Begin = age::ArmorBegin;
    const bool Armored = Got > 0 && static_cast<std::size_t>(Got) - Skip >= Begin.size() &&
                         std::memcmp(First + Skip, Begin.data(), Begin.size()) == 0;
    constexpr std::size_t Capacity = ChunksPerBatch * SealedChunk + 1;
    if (Armored) {
        Armor = std::make_unique<age::TArmorReader>(Source);
        return std::make_unique<TInput>(*Armor, Capacity);
    }
    return std::make_unique<TInput>(Source, Capacity);
}

void Decrypt(TStream& Source, TStream& Dest, const TAgeFileKey* KnownKey,
             std::string_view Passphrase) {
    std::unique_ptr<age::TArmorReader> Armor;
    const std::unique_ptr<TInput> In = OpenInput(Source, Armor);
    const age::THeader Header = age::ParseHeader(*In);
    TWiped<TAgeFileKey> FileKey;
    if (KnownKey != nullptr)
        FileKey.Value = *KnownKey;
    else
        UnwrapScrypt(Header, Passphrase, FileKey.Value);
    CheckMac(Header, FileKey.Value);
    // The plain text's size follows from a binary file's: room for it is set aside in one
    // piece (a hint only; a damaged file ends with what was written).
    if (!Armor) {
        const std::int64_t Payload =
            Source.Size() - static_cast<std::int64_t>(Header.MacInput.size() + 45 + NonceSize);
        const std::int64_t Chunks =
            (Payload + static_cast<std::int64_t>(SealedChunk) - 1) / SealedChunk;
        const std::int64_t Plain = Payload - Chunks * static_cast<std::int64_t>(age::TagSize);
        if (Plain > static_cast<std::int64_t>(PlainChunk) && Plain < (std::int64_t{1} << 60))
            Dest.ExpectEnd(Dest.Position() + Plain);
    }
    DecryptPayload(*In, FileKey.Value, Dest);
}

} // namespace

namespace {

// scrypt on a thread of its own, while the payload is sealed: the payload needs only the file
// key, and scrypt's most of a second on one core then hides behind the data's work on the
// other. Joined on every way out.
class TScryptThread {
public:
    TScryptThread(std::string_view Passphrase, const std::uint8_t* Salt, int LogN, TKey32& Key)
        : FThread([this, Passphrase, Salt, LogN, &Key] {
              try {
                  ScryptWrapKey(Passphrase, Salt, LogN, Key);
              } catch (...) {
                  FFailure = std::current_exception();
              }
          }) {}
    ~TScryptThread() {
        if (FThread.joinable())
            FThread.join();
    }
    TScryptThread(const TScryptThread&) = delete;
    TScryptThread& operator=(const TScryptThread&) = delete;
    void Wait() {
        FThread.join();
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    std::exception_ptr FFailure;
    std::thread FThread;
};

// The header's text for the scrypt stanza of this file; Body and Mac are filled in later (the
// text has the same length whatever they hold).
std::string HeaderText(const age::TStanza& Stanza, const TAgeFileKey* FileKey) {
    const std::string MacInput = age::HeaderMacInput({Stanza});
    std::array<std::uint8_t, 32> Mac{};
    if (FileKey != nullptr)
        HeaderMac(*FileKey, MacInput, Mac);
    return MacInput + " " + age::Base64Encode(Mac.data(), Mac.size(), false) + "\n";
}

// The chunks of a payload of Chunks chunks, sealed in buffers of up to ChunksPerBatch chunks
// laid out as they are written (each chunk's plain text with room for its tag behind it), on
// whichever of the two threads of a TWriteBehind is idle. Each thread seals with a handle of
// its own.
class TChunkSealer {
public:
    TChunkSealer(const TKey32& Key, std::uint64_t Chunks)
        : FCaller(Key.data()), FWriter(Key.data()), FCallerId(std::this_thread::get_id()),
          FChunks(Chunks) {}

    // Before a buffer is submitted: the counter of its first chunk.
    void Starts(const std::uint8_t* Data, std::uint64_t Counter) {
        const std::lock_guard<std::mutex> Lock(FLock);
        FFirst[Data] = Counter;
    }

    void Seal(std::uint8_t* Data, std::size_t Bytes) {
        std::uint64_t Counter = 0;
        {
            const std::lock_guard<std::mutex> Lock(FLock);
            Counter = FFirst.at(Data);
        }
        TAead& Aead = std::this_thread::get_id() == FCallerId ? FCaller : FWriter;
        std::uint8_t Nonce[age::AeadNonceSize];
        for (std::size_t Done = 0; Done < Bytes; Done += SealedChunk, ++Counter) {
            const std::size_t Size = std::min(SealedChunk, Bytes - Done);
            ChunkNonce(Counter, Counter + 1 == FChunks, Nonce);
            Aead.Seal(Nonce, Data + Done, Size - age::TagSize);
        }
    }

private:
    TAead FCaller;
    TAead FWriter;
    std::thread::id FCallerId;
    std::uint64_t FChunks;
    std::mutex FLock;
    std::map<const std::uint8_t*, std::uint64_t> FFirst;
};

} // namespace

void AgeEncryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase,
                      const TAgeWriteOptions& Options) {
    if (Passphrase.empty())
        throw EAESError("empty passphrase", TErrorKind::InvalidArgument);
    if (Options.WorkFactor < 1 || Options.WorkFactor > AgeMaxWorkFactor)
        throw EAESError("work factor out of range", TErrorKind::InvalidArgument);
    const std::int64_t Length = Source.Size();
    if (Length < 0)
        throw EReadError();

    TWiped<TAgeFileKey> FileKey;
    age::Randomize(FileKey.Value.data(), FileKey.Value.size());
    std::uint8_t Salt[SaltSize];
    age::Randomize(Salt, sizeof Salt);
    std::uint8_t Nonce[NonceSize];
    age::Randomize(Nonce, sizeof Nonce);

    age::TStanza Stanza;
    Stanza.Args = {"scrypt", age::Base64Encode(Salt, sizeof Salt, false),
                   std::to_string(Options.WorkFactor)};
    Stanza.Body.assign(AgeFileKeySize + age::TagSize, 0);
    TWiped<TKey32> WrapKey;
    TScryptThread Scrypt(Passphrase, Salt, Options.WorkFactor, WrapKey.Value);
    // The stanza's body and the header's MAC once scrypt is done.
    const auto FinishHeader = [&] {
        Scrypt.Wait();
        std::array<std::uint8_t, AgeFileKeySize + age::TagSize> Body{};
        std::copy(FileKey.Value.begin(), FileKey.Value.end(), Body.begin());
        const std::uint8_t ZeroNonce[age::AeadNonceSize] = {};
        TAead(WrapKey.Value.data()).Seal(ZeroNonce, Body.data(), AgeFileKeySize);
        Stanza.Body.assign(Body.begin(), Body.end());
        return HeaderText(Stanza, &FileKey.Value);
    };

    // The armour is written forwards only: its header waits for scrypt. A binary file gets
    // room for its header (whose length is known now), its payload, then the header.
    std::unique_ptr<age::TArmorWriter> Armor;
    if (Options.Armor)
        Armor = std::make_unique<age::TArmorWriter>(Dest);
    TStream& Out = Armor ? static_cast<TStream&>(*Armor) : Dest;
    const std::int64_t Start = Armor ? 0 : Dest.Position();
    const std::string Header = Armor ? FinishHeader() : HeaderText(Stanza, nullptr);
    const std::uint64_t Chunks =
        Length == 0 ? 1 : (static_cast<std::uint64_t>(Length) + PlainChunk - 1) / PlainChunk;
    if (!Armor && Length < (std::int64_t{1} << 60))
        Dest.ExpectEnd(Start + static_cast<std::int64_t>(Header.size() + NonceSize + Length +
                                                         Chunks * age::TagSize));
    Out.WriteBuffer(Header.data(), static_cast<std::int64_t>(Header.size()));
    Out.WriteBuffer(Nonce, sizeof Nonce);

    {
        TWiped<TKey32> Key;
        DeriveKey(FileKey.Value, Nonce, sizeof Nonce, "payload", Key.Value);
        TChunkSealer Sealer(Key.Value, Chunks);
        const std::size_t BufferSize = ChunksPerBatch * SealedChunk;
        TWriteBehind Writer(
            Out, BufferSize, Chunks > ChunksPerBatch,
            [&Sealer](std::uint8_t* Data, std::size_t Bytes) { Sealer.Seal(Data, Bytes); });
        Source.SetPosition(0);
        std::uint64_t Counter = 0;
        std::uint64_t Left = static_cast<std::uint64_t>(Length);
        while (Counter < Chunks) {
            std::uint8_t* const Data = Writer.Acquire();
            Sealer.Starts(Data, Counter);
            std::size_t Filled = 0;
            for (std::size_t I = 0; I < ChunksPerBatch && Counter < Chunks; ++I, ++Counter) {
                const std::size_t Take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(Left, PlainChunk));
                std::size_t Got = 0;
                while (Got < Take) {
                    const std::int64_t N =
                        Source.Read(Data + Filled + Got, static_cast<std::int64_t>(Take - Got));
                    if (N <= 0)
                        break;
                    Got += static_cast<std::size_t>(N);
                }
                if (Got < Take) { // the source shrank while it was read
                    Writer.Finish();
                    throw EReadError();
                }
                Left -= Take;
                Filled += Take + age::TagSize;
            }
            Writer.Submit(Filled);
        }
        Writer.Finish();
    }
    if (Armor) {
        Armor->Finish();
        return;
    }
    const std::int64_t End = Dest.Position();
    const std::string Final = FinishHeader();
    Dest.SetPosition(Start);
    Dest.WriteBuffer(Final.data(), static_cast<std::int64_t>(Final.size()));
    Dest.SetPosition(End);
}

void AgeDecryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase) {
    Decrypt(Source, Dest, nullptr, Passphrase);
}

void AgeDecryptStreamWithFileKey(TStream& Source, TStream& Dest, const TAgeFileKey& FileKey) {
    Decrypt(Source, Dest, &FileKey, {});
}

TSecretString<char> AgePassphraseUtf8(const std::u16string& Password) {
    TSecretString<char> Out;
    platform::Utf16ToUtf8(Password, Out);
    return Out;
}

} // namespace fe
