// Writing and reading whole age files: the header with its scrypt stanza and MAC, then the
// payload in sealed 64 KiB chunks.
#include "aes/AesEngine.h"
#include "age/AgeArmor.h"
#include "age/AgeCrypto.h"
#include "age/AgeFormat.h"
#include "age/AgeHeader.h"
#include "age/AgeIdentityFile.h"
#include "age/AgeInput.h"
#include "age/AgeKeys.h"
#include "age/AgePipeline.h"
#include "age/AgeSsh.h"
#include "age/AgeX25519.h"
#include "platform/TextUtf.h"
#include "stream/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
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
    throw EAESError(SAgeDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged));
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
        throw EAESError(SAgeNotPassphraseFile, TErrorKind::InvalidArgument,
                        PartsOf(TErrorTemplate::NotPassphraseFile));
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
        throw EAESError(SAgeWrongPassword, TErrorKind::WrongPassword,
                        PartsOf(TErrorTemplate::WrongPassword));
}

// The stanzas' types, for the message of a file no identity opens: a user sees what kind of
// key the file wants. A hostile header may hold a thousand long ones; a few short ones are told.
std::string StanzaTypes(const age::THeader& Header) {
    constexpr std::size_t MostTypes = 8;
    constexpr std::size_t MostLength = 40;
    std::vector<std::string> Types;
    for (const age::TStanza& Stanza : Header.Stanzas) {
        std::string Type = Stanza.Args[0].substr(0, MostLength);
        if (std::find(Types.begin(), Types.end(), Type) == Types.end())
            Types.push_back(std::move(Type));
    }
    std::string Text;
    for (std::size_t I = 0; I < Types.size() && I < MostTypes; ++I)
        Text += (I == 0 ? "" : ", ") + Types[I];
    if (Types.size() > MostTypes)
        Text += ", …";
    return Text;
}

// The file key from the first stanza that one of Identities opens, each identity tried on
// every stanza, then those of Locked's encrypted identity files, each opened (its passphrase
// asked) only when no identity before it opened a stanza. A malformed stanza of an identity's
// type fails the file, whoever it is for, as does an SSH stanza that names an identity's key
// and does not open with it, as in the age command; so does a passphrase stanza, which may
// not stand beside others and needs no key.
void UnwrapIdentities(const age::THeader& Header, const std::vector<TAgeIdentity>& Identities,
                      TAgeLockedIdentities* Locked, TAgeFileKey& FileKey) {
    // Every identity on every stanza: the handles are kept from one try to the next.
    age::THandleReuse Reuse;
    for (const age::TStanza& Stanza : Header.Stanzas)
        if (Stanza.Args[0] == "scrypt") {
            if (Header.Stanzas.size() != 1)
                Damaged();
            throw EAESError(SAgePassphraseNotKeys, TErrorKind::InvalidArgument,
                            PartsOf(TErrorTemplate::PassphraseNotKeys));
        }
    const auto Opens = [&](const std::vector<TAgeIdentity>& Tried) {
        for (const TAgeIdentity& Identity : Tried)
            for (const age::TStanza& Stanza : Header.Stanzas)
                if (age::UnwrapWith(Stanza, Identity, FileKey))
                    return true;
        return false;
    };
    if (Opens(Identities) || (Locked != nullptr && Locked->Try(Opens)))
        return;
    const std::string Types = StanzaTypes(Header);
    throw EAESError(std::string(SAgeNoMatchingKey) + "（文件的接收者类型：" + Types + "）",
                    TErrorKind::NoMatchingKey, PartsOf(TErrorTemplate::NoMatchingKey, {Types}));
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

// A ChaCha20-Poly1305 key for each thread of a pipeline, made from Key on the thread's first
// chunk: a file of one slot opens one handle, not one per thread of the pool (once the random
// source has run, libgcrypt polls the system for entropy on every open, up to milliseconds
// under Wine). Key is read then, so it must be set before the pipeline's work starts.
class TAeads {
public:
    TAeads(std::size_t Workers, const TKey32& Key) : FKey(Key), FAeads(Workers) {}
    TAead& For(int Worker) { // on Worker's thread only
        std::unique_ptr<TAead>& Aead = FAeads[static_cast<std::size_t>(Worker)];
        if (!Aead)
            Aead = std::make_unique<TAead>(FKey.data());
        return *Aead;
    }

private:
    const TKey32& FKey;
    std::vector<std::unique_ptr<TAead>> FAeads;
};

// A piece of work on a thread of its own (the key's derivation, beside the payload's reading
// or sealing). Joined on every way out.
class TBackground {
public:
    explicit TBackground(std::function<void()> Work)
        : FThread([this, Work = std::move(Work)] {
              TBurnStackOnExit Burn; // scrypt's and HKDF's frames
              try {
                  Work();
              } catch (...) {
                  FFailure = std::current_exception();
              }
          }) {}
    ~TBackground() {
        if (FThread.joinable())
            FThread.join();
    }
    TBackground(const TBackground&) = delete;
    TBackground& operator=(const TBackground&) = delete;
    // Waits for the work; raises what it raised.
    void Wait() {
        if (FThread.joinable())
            FThread.join();
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    std::exception_ptr FFailure;
    std::thread FThread;
};

// The payload's chunks from In into Pipeline, up to the data's end. The last chunk is the one
// the data ends with; it must carry the last flag and may be empty only as the payload's only
// chunk; nothing may follow it (the work, Open below, tells).
void ReadPayload(TInput& In, age::TChunkPipeline& Pipeline) {
    // One byte more than a slot's chunks is read, to tell whether the slot's last chunk ends
    // the data; it starts the next slot.
    const std::size_t Want = ChunksPerBatch * SealedChunk + 1;
    std::uint64_t Counter = 0;
    std::size_t Carried = 0;
    std::uint8_t Ahead = 0;
    for (;;) {
        std::uint8_t* const Sealed = Pipeline.Acquire();
        if (Carried > 0)
            Sealed[0] = Ahead;
        const std::size_t Have = Carried + In.Take(Sealed + Carried, Want - Carried);
        if (Have == 0) { // no chunk at all, so no last one
            Pipeline.Finish();
            Damaged();
        }
        const bool AtEnd = Have < Want;
        Carried = AtEnd ? 0 : 1;
        Ahead = Sealed[Want - 1];
        Pipeline.Submit(Have - Carried, Counter, AtEnd);
        if (AtEnd)
            break;
        Counter += ChunksPerBatch;
    }
    Pipeline.Finish();
}

// Opens one chunk into Plain. On a failure the chunks opened before it are written first, as
// the age command releases them: the caller drops the output anyway, and the test vectors
// check what was released.
age::TChunkResult OpenChunk(TAead& Aead, std::uint64_t Counter, bool Last,
                            const std::uint8_t* Chunk, std::size_t Size, std::uint8_t* Plain) {
    if (Size < age::TagSize || (Last && Size == age::TagSize && Counter > 0))
        return {0, false}; // a cut tag, or an empty last chunk behind others
    std::uint8_t Nonce[age::AeadNonceSize];
    ChunkNonce(Counter, Last, Nonce);
    if (Aead.Open(Nonce, Chunk, Size, Plain))
        return {Size - age::TagSize, true};
    // A whole chunk with the other flag: a last chunk with data behind it, or the data
    // ending without one. Released as the age command does, then refused.
    ChunkNonce(Counter, !Last, Nonce);
    if (Size == SealedChunk && Aead.Open(Nonce, Chunk, Size, Plain))
        return {Size - age::TagSize, false};
    return {0, false};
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

// The file key from a stanza of the header, or an exception saying why there is none.
using TUnwrap = std::function<void(const age::THeader&, TAgeFileKey&)>;

// The header is read first; what follows it needs no key: the output's room is set aside and
// the first slots of the payload are read while the key is derived (scrypt: most of a second
// of one core) on a thread of its own. No chunk is opened, so nothing is written, before the
// key is had and the header's MAC checked; a failure of the key comes before any of the
// payload's (a wrong password before a file cut short).
void Decrypt(TStream& Source, TStream& Dest, const TUnwrap& Unwrap) {
    std::unique_ptr<age::TArmorReader> Armor;
    const std::unique_ptr<TInput> In = OpenInput(Source, Armor);
    const age::THeader Header = age::ParseHeader(*In);
    TWiped<TAgeFileKey> FileKey;
    std::uint8_t PayloadNonce[NonceSize];
    if (In->Take(PayloadNonce, NonceSize) < NonceSize) {
        Unwrap(Header, FileKey.Value);
        CheckMac(Header, FileKey.Value);
        Damaged();
    }
    // The plain text's size follows from a binary file's (below 0: a pipe, or the armour).
    std::int64_t Plain = -1;
    if (!Armor) {
        const std::int64_t Payload =
            Source.Size() - static_cast<std::int64_t>(Header.MacInput.size() + 45 + NonceSize);
        const std::int64_t Chunks =
            (Payload + static_cast<std::int64_t>(SealedChunk) - 1) / SealedChunk;
        if (Payload >= 0)
            Plain = Payload - Chunks * static_cast<std::int64_t>(age::TagSize);
    }
    const std::int64_t SlotPlain = static_cast<std::int64_t>(ChunksPerBatch * PlainChunk);
    // A payload of one slot has nothing to do beside the key: no thread for it.
    const bool Overlap = Plain < 0 || Plain > SlotPlain;

    TWiped<TKey32> Key;
    const unsigned Pool = age::TChunkPipeline::DefaultPool();
    TAeads Aeads(Pool + 2, Key.Value);
    const auto Open = [&Aeads](int Worker, std::uint64_t Counter, bool Last,
                               const std::uint8_t* Chunk, std::size_t Size,
                               std::uint8_t* Out) -> age::TChunkResult {
        return OpenChunk(Aeads.For(Worker), Counter, Last, Chunk, Size, Out);
    };
    age::TChunkPipeline Pipeline(
        Dest, SealedChunk, PlainChunk, ChunksPerBatch, 1, Open,
        std::make_exception_ptr(
            EAESError(SAgeDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged))),
        Pool, Overlap);
    const auto MakeKey = [&] {
        Unwrap(Header, FileKey.Value);
        CheckMac(Header, FileKey.Value);
        DeriveKey(FileKey.Value, PayloadNonce, NonceSize, "payload", Key.Value);
    };
    if (!Overlap) {
        MakeKey();
        ReadPayload(*In, Pipeline);
        return;
    }
    // Declared behind the pipeline, so that it is joined before the pipeline goes.
    TBackground KeyWork([&] {
        try {
            MakeKey();
        } catch (...) {
            Pipeline.Abort(std::current_exception());
            throw;
        }
        Pipeline.Start();
    });
    try {
        // Room for the plain text in one piece (a hint only; a damaged file ends with what was
        // written). A file system that allocates as it reserves (tmpfs) spends a while here.
        if (Plain > static_cast<std::int64_t>(PlainChunk) && Plain < (std::int64_t{1} << 60))
            Dest.ExpectEnd(Dest.Position() + Plain);
        ReadPayload(*In, Pipeline);
    } catch (...) {
        KeyWork.Wait(); // the key's failure first
        throw;
    }
    KeyWork.Wait();
}

} // namespace

namespace {

// The header's text for the stanzas of this file; without the file key its MAC is zero (the
// scrypt stanza's body and the MAC are filled in later: the text has the same length whatever
// they hold).
std::string HeaderText(const std::vector<age::TStanza>& Stanzas, const TAgeFileKey* FileKey) {
    const std::string MacInput = age::HeaderMacInput(Stanzas);
    std::array<std::uint8_t, 32> Mac{};
    if (FileKey != nullptr)
        HeaderMac(*FileKey, MacInput, Mac);
    return MacInput + " " + age::Base64Encode(Mac.data(), Mac.size(), false) + "\n";
}

// Writes a whole file to Dest's position: the header, the payload nonce, the sealed payload
// of Source's Length bytes (below 0: unknown, a pipe read to its end, a byte ahead of each
// slot). Provisional is the header's text; FinishHeader, when there is one,
// gives the final text of the same length once the payload is sealed (scrypt's stanza is
// made meanwhile): a binary file gets the provisional text first and the final one over it,
// an armoured one or one with Options.Forward (written forwards only, to a pipe) waits for the
// final text.
void WriteFile(TStream& Source, TStream& Dest, std::int64_t Length, const TAgeFileKey& FileKey,
               const std::uint8_t* Nonce, const TAgeWriteOptions& Options,
               const std::string& Provisional, const std::function<std::string()>& FinishHeader) {
    // The armour is written forwards only: its header waits for scrypt. A binary file gets
    // room for its header (whose length is known now), its payload, then the header.
    std::unique_ptr<age::TArmorWriter> Armor;
    if (Options.Armor)
        Armor = std::make_unique<age::TArmorWriter>(Dest);
    TStream& Out = Armor ? static_cast<TStream&>(*Armor) : Dest;
    const bool Streamed = Length < 0;
    const bool Forward = Armor || Options.Forward;
    const std::int64_t Start = Forward ? 0 : Dest.Position();
    const std::string Header = Forward && FinishHeader ? FinishHeader() : Provisional;
    const std::uint64_t Chunks =
        Length <= 0 ? 1 : (static_cast<std::uint64_t>(Length) + PlainChunk - 1) / PlainChunk;
    if (!Forward && !Streamed && Length < (std::int64_t{1} << 60))
        Dest.ExpectEnd(Start + static_cast<std::int64_t>(Header.size() + NonceSize + Length +
                                                         Chunks * age::TagSize));
    Out.WriteBuffer(Header.data(), static_cast<std::int64_t>(Header.size()));
    Out.WriteBuffer(Nonce, NonceSize);

    {
        TWiped<TKey32> Key;
        DeriveKey(FileKey, Nonce, NonceSize, "payload", Key.Value);
        const unsigned Pool = age::TChunkPipeline::DefaultPool();
        TAeads Aeads(Pool + 2, Key.Value);
        const auto Seal = [&Aeads](int Worker, std::uint64_t Counter, bool Last,
                                   const std::uint8_t* Plain, std::size_t Size,
                                   std::uint8_t* Sealed) -> age::TChunkResult {
            std::uint8_t ChunkNonceBytes[age::AeadNonceSize];
            ChunkNonce(Counter, Last, ChunkNonceBytes);
            Aeads.For(Worker).Seal(ChunkNonceBytes, Plain, Size, Sealed);
            return {Size + age::TagSize, true};
        };
        age::TChunkPipeline Pipeline(
            Out, PlainChunk, SealedChunk, ChunksPerBatch, 0, Seal,
            std::make_exception_ptr(
                EAESError(SAgeDamaged, TErrorKind::Damaged, PartsOf(TErrorTemplate::Damaged))),
            Pool);
        if (!Streamed)
            Source.SetPosition(0);
        const std::size_t SlotBytes = ChunksPerBatch * PlainChunk;
        std::uint64_t Counter = 0;
        std::uint64_t Left = Streamed ? UINT64_MAX : static_cast<std::uint64_t>(Length);
        // Streamed: the byte read behind a full slot, which tells it is not the last one.
        std::uint8_t Ahead = 0;
        bool HaveAhead = false;
        do {
            std::uint8_t* const Plain = Pipeline.Acquire();
            const std::size_t Take =
                static_cast<std::size_t>(std::min<std::uint64_t>(Left, SlotBytes));
            std::size_t Got = 0;
            if (HaveAhead)
                Plain[Got++] = Ahead;
            while (Got < Take) {
                const std::int64_t N =
                    Source.Read(Plain + Got, static_cast<std::int64_t>(Take - Got));
                if (N <= 0)
                    break;
                Got += static_cast<std::size_t>(N);
            }
            if (Streamed) {
                HaveAhead = Got == Take && Source.Read(&Ahead, 1) == 1;
                Left = HaveAhead ? UINT64_MAX : 0;
                Pipeline.Submit(Got, Counter, !HaveAhead);
                Counter += ChunksPerBatch;
                continue;
            }
            if (Got < Take) { // the source shrank while it was read
                Pipeline.Finish();
                throw EReadError();
            }
            Left -= Take;
            Pipeline.Submit(Take, Counter, Left == 0);
            Counter += ChunksPerBatch;
        } while (Left > 0);
        SecureWipe(&Ahead, 1);
        Pipeline.Finish();
    }
    if (Armor) {
        Armor->Finish();
        return;
    }
    if (Forward || !FinishHeader)
        return;
    const std::int64_t End = Dest.Position();
    const std::string Final = FinishHeader();
    Dest.SetPosition(Start);
    Dest.WriteBuffer(Final.data(), static_cast<std::int64_t>(Final.size()));
    Dest.SetPosition(End);
}

} // namespace

void AgeEncryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase,
                      const TAgeWriteOptions& Options) {
    if (Passphrase.empty())
        throw EAESError("empty passphrase", TErrorKind::InvalidArgument);
    if (Options.WorkFactor < 1 || Options.WorkFactor > AgeMaxWorkFactor)
        throw EAESError("work factor out of range", TErrorKind::InvalidArgument);
    // A pipe's length is unknown (below 0): WriteFile reads it to its end.
    const std::int64_t Length = Source.Size();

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
    // scrypt on a thread of its own, while the payload is sealed: the payload needs only the
    // file key, and scrypt's most of a second on one core then hides behind the data's work.
    TBackground Scrypt([&] { ScryptWrapKey(Passphrase, Salt, Options.WorkFactor, WrapKey.Value); });
    // The stanza's body and the header's MAC once scrypt is done.
    const auto FinishHeader = [&] {
        Scrypt.Wait();
        std::array<std::uint8_t, AgeFileKeySize + age::TagSize> Body{};
        std::copy(FileKey.Value.begin(), FileKey.Value.end(), Body.begin());
        const std::uint8_t ZeroNonce[age::AeadNonceSize] = {};
        TAead(WrapKey.Value.data()).Seal(ZeroNonce, Body.data(), AgeFileKeySize);
        Stanza.Body.assign(Body.begin(), Body.end());
        return HeaderText({Stanza}, &FileKey.Value);
    };

    WriteFile(Source, Dest, Length, FileKey.Value, Nonce, Options, HeaderText({Stanza}, nullptr),
              FinishHeader);
}

void AgeEncryptStream(TStream& Source, TStream& Dest, const std::vector<TAgeRecipient>& Recipients,
                      const TAgeWriteOptions& Options) {
    if (Recipients.empty())
        throw EAESError("no recipient", TErrorKind::InvalidArgument);
    // A pipe's length is unknown (below 0): WriteFile reads it to its end.
    const std::int64_t Length = Source.Size();
    TWiped<TAgeFileKey> FileKey;
    age::Randomize(FileKey.Value.data(), FileKey.Value.size());
    std::uint8_t Nonce[NonceSize];
    age::Randomize(Nonce, sizeof Nonce);
    std::vector<age::TStanza> Stanzas;
    Stanzas.reserve(Recipients.size());
    {
        // The ephemeral secrets in one draw of the random source, and the handles kept from
        // one recipient to the next: each draw and each handle opened polls the system for
        // entropy (AgeCrypto.h).
        std::vector<TAgeKey32, TWipingAllocator<TAgeKey32>> Ephemerals(Recipients.size());
        age::Randomize(Ephemerals.data(), Ephemerals.size() * sizeof(TAgeKey32));
        age::THandleReuse Reuse;
        for (std::size_t I = 0; I < Recipients.size(); ++I)
            Stanzas.push_back(age::WrapFor(Recipients[I], FileKey.Value, Ephemerals[I]));
    }
    WriteFile(Source, Dest, Length, FileKey.Value, Nonce, Options,
              HeaderText(Stanzas, &FileKey.Value), nullptr);
}

void AgeDecryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase) {
    Decrypt(Source, Dest, [Passphrase](const age::THeader& Header, TAgeFileKey& FileKey) {
        UnwrapScrypt(Header, Passphrase, FileKey);
    });
}

void AgeDecryptStream(TStream& Source, TStream& Dest, const std::vector<TAgeIdentity>& Identities) {
    AgeDecryptStream(Source, Dest, Identities, nullptr);
}

void AgeDecryptStream(TStream& Source, TStream& Dest, const std::vector<TAgeIdentity>& Identities,
                      TAgeLockedIdentities* Locked) {
    Decrypt(Source, Dest, [&Identities, Locked](const age::THeader& Header, TAgeFileKey& FileKey) {
        UnwrapIdentities(Header, Identities, Locked, FileKey);
    });
}

void AgeDecryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase,
                      const std::vector<TAgeIdentity>& Identities, TAgeLockedIdentities* Locked) {
    Decrypt(Source, Dest, [&](const age::THeader& Header, TAgeFileKey& FileKey) {
        const bool Scrypt =
            std::any_of(Header.Stanzas.begin(), Header.Stanzas.end(),
                        [](const age::TStanza& S) { return S.Args[0] == "scrypt"; });
        if (Scrypt)
            UnwrapScrypt(Header, Passphrase, FileKey);
        else
            UnwrapIdentities(Header, Identities, Locked, FileKey);
    });
}

void AgeDecryptStreamWithFileKey(TStream& Source, TStream& Dest, const TAgeFileKey& FileKey) {
    Decrypt(Source, Dest, [&FileKey](const age::THeader&, TAgeFileKey& Key) { Key = FileKey; });
}

TSecretString<char> AgePassphraseUtf8(const std::u16string& Password) {
    TSecretString<char> Out;
    platform::Utf16ToUtf8(Password, Out);
    return Out;
}

} // namespace fe
