#include "cli/StreamRun.h"

#include "age/AgeFormat.h"
#include "age/AgeIdentityFile.h"
#include "batch/KnownFormat.h"
#include "batch/ScratchFile.h"
#include "cipher/PeekedStream.h"
#include "cli/CliError.h"
#include "cli/Console.h"
#include "cli/StdInStream.h"
#include "platform/PlatformError.h"
#include "platform/Translate.h"
#include "stream/Exceptions.h"
#include "stream/FileStream.h"

#include <cstring>
#include <memory>

namespace fe::cli {

namespace {

// Standard output as a stream written forwards only. Limit: the bytes that go out at most;
// what is written past it is dropped (the zero fill of the program's own format, which a file
// loses by SetSize: a pipe is cut at the header's length instead).
class TStdOut : public TStream {
public:
    TStdOut(const std::atomic<bool>& Cancel, bool& Released)
        : FCancel(Cancel), FReleased(Released) {}
    void Limit(std::int64_t Bytes) { FLimit = Bytes; }
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        const std::int64_t Out = std::max<std::int64_t>(0, std::min(Count, FLimit - FPosition));
        std::size_t Done = 0;
        while (Done < static_cast<std::size_t>(Out)) {
            if (FCancel)
                throw ECancelled();
            std::size_t Moved = 0;
            const int Error = WriteStdoutBytes(static_cast<const char*>(Buffer) + Done,
                                               static_cast<std::size_t>(Out) - Done, Moved);
            Done += Moved;
            FReleased = FReleased || Done > 0;
            if (Error != 0 && Error != StdInterrupted)
                throw EWriteError(std::string(SWriteError) + ". " + SysErrorMessage(Error),
                                  platform::ErrorKindOf(Error));
        }
        if (FCancel)
            throw ECancelled();
        FPosition += Count;
        return Count;
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        if ((Origin == TSeekOrigin::Current && Offset == 0) ||
            (Origin == TSeekOrigin::Beginning && Offset == FPosition))
            return FPosition;
        throw Exception(FE_TR("standard output cannot seek (it is a pipe)"));
    }
    void SetSize(std::int64_t NewSize) override {
        if (NewSize != FPosition && NewSize != FLimit)
            throw Exception(FE_TR("standard output cannot be cut (it is a pipe)"));
    }
    std::int64_t Size() override { return FPosition; }

private:
    const std::atomic<bool>& FCancel;
    bool& FReleased;
    std::int64_t FPosition = 0;
    std::int64_t FLimit = INT64_MAX;
};

bool BinaryOut(const TStreamRun& Run) {
    return Run.Direction == TBatchDirection::Encrypt && Run.Format != TFileFormat::AgeArmored;
}

// The transform itself, Source to Dest. ToPipe: Dest cannot seek back.
void Transform(const TStreamRun& Run, TStream& Source, TStream& Dest, TStdOut* Pipe,
               const std::u16string& Password, const TAgeKeyList& Keys) {
    if (Run.Direction == TBatchDirection::Encrypt) {
        // Data encrypted already is refused as a listed file is (BatchEntry.cpp), from its
        // first bytes, which the encryption then reads again from memory. A pipe has no size
        // to check the program's own format against: there only age is told.
        TPeekedStream Start(Source, static_cast<std::size_t>(StreamChunkSize));
        if (!Run.Force)
            if (const batch::TKnownFormat Found =
                    batch::FindKnownFormat(Start.Peeked(), Start.PeekedSize(), Source.Size());
                Found != batch::TKnownFormat::Plain)
                throw Exception(
                    "“" + StreamInputName(Run.Input) + "”已经是加密文件（" +
                        batch::KnownFormatName(Found) + "），没有再次加密，什么也没有写入",
                    TErrorKind::AlreadyEncrypted,
                    PartsOf(TErrorTemplate::AlreadyEncrypted,
                            {StreamInputName(Run.Input), batch::KnownFormatCliName(Found)}));
        if (Run.Format == TFileFormat::Legacy)
            return AesEncryptStream(Start, Dest, Password, Run.KeySize);
        TAgeWriteOptions Options;
        Options.Armor = Run.Format == TFileFormat::AgeArmored;
        Options.Forward = Pipe != nullptr;
        if (!Keys.Recipients.empty())
            return AgeEncryptStream(Start, Dest, Keys.Recipients, Options);
        const TSecretString<char> Passphrase = AgePassphraseUtf8(Password);
        return AgeEncryptStream(Start, Dest, Passphrase, Options);
    }
    // The format from the first bytes, read once: a pipe cannot give them again.
    TPeekedStream Peeked(Source, static_cast<std::size_t>(StreamChunkSize) + 8);
    const bool Age = IsAgeStart(Peeked.Peeked(), std::min(Peeked.PeekedSize(), AgeSniffSize));
    if (!Age && Run.Input == "-")
        throw Exception(FE_TR("not an age file; FileEncryptor's own format cannot be decrypted "
                              "from a pipe (a file of it is checked against its size): name the "
                              "file instead of '-'"),
                        TErrorKind::InvalidArgument);
    if (!Age && Pipe != nullptr && Peeked.PeekedSize() >= 8) {
        std::int64_t Length = 0;
        for (int I = 7; I >= 0; --I)
            Length = static_cast<std::int64_t>(static_cast<std::uint64_t>(Length) << 8 |
                                               Peeked.Peeked()[I]);
        if (Length >= 0)
            Pipe->Limit(Length); // the header's length: the zero fill stays behind
    }
    if (Keys.HasIdentities()) {
        if (!Age)
            throw EAESError(SLegacyNeedsPassword, TErrorKind::InvalidArgument);
        return AgeDecryptStream(Peeked, Dest, Keys.Identities, Keys.Locked.get());
    }
    DecryptStreamAs(Peeked, Dest, Password, Run.KeySize,
                    Age ? TFileFormat::Age : TFileFormat::Legacy);
}

// The result into a file through a scratch beside it, renamed over it once complete: data from
// standard input has no listed file to take attributes from, and keeps the scratch's
// owner-only permissions.
void ToFile(const TStreamRun& Run, TStream& Source, const std::u16string& Password,
            const TAgeKeyList& Keys) {
    platform::TReplaceFolder Folder;
    if (const int Error = Folder.Open(FolderPart(Run.Output)))
        throw EFCreateError(Run.Output, Error);
    const auto CheckTheDestination = [&] {
        if (const int Error = Folder.CheckReplaceable(NamePart(Run.Output)))
            throw EFCreateError(Run.Output, Error);
    };
    platform::TFileInfo Like;
    Like.Permissions = 0600;
    batch::TScratchFile Scratch(Folder, Run.Output, true, Like);
    if (Scratch.Named())
        CheckTheDestination();
    Transform(Run, Source, Scratch.Stream(), nullptr, Password, Keys);
    std::unique_ptr<TFileStream> NoLike;
    const batch::TLikeness Likeness{NoLike, false, nullptr, [](const platform::TFileInfo&) {},
                                    CheckTheDestination};
    Scratch.Replace(Likeness, false);
}

} // namespace

std::string StreamInputName(const std::string& Input) {
    return Input == "-" ? FE_TR("standard input") : Input;
}

void CheckStreamRun(const TStreamRun& Run) {
    if (Run.Input == "-" && Run.Direction == TBatchDirection::Encrypt &&
        Run.Format == TFileFormat::Legacy)
        throw TCliError(FE_TR("FileEncryptor's own format cannot be written from standard input: "
                              "it needs the data's length before its blocks"),
                        FE_TR("use --format age, which streams (or name a file instead of '-')"));
    if (Run.Output == "-" && BinaryOut(Run) && StdoutIsTerminal())
        throw TCliError(FE_TR("standard output is a terminal, and the encrypted data is binary"),
                        FE_TR("redirect it to a file or a pipe, or add --armor (with --format "
                              "age)"));
}

void RunStream(const TStreamRun& Run, const std::u16string& Password, const TAgeKeyList& Keys,
               const std::atomic<bool>& Cancel, bool& OutputReleased) {
    OutputReleased = false;
    std::unique_ptr<TStream> Source;
    if (Run.Input == "-")
        Source = std::make_unique<TStdIn>(Cancel);
    else
        Source = std::make_unique<TFileStream>(Run.Input, TFileMode::OpenRead);
    if (Run.Output != "-")
        return ToFile(Run, *Source, Password, Keys);
    TStdOut Out(Cancel, OutputReleased);
    Transform(Run, *Source, Out, &Out, Password, Keys);
}

std::unique_ptr<TStream> OpenStdinStream(const std::atomic<bool>& Cancel) {
    return std::make_unique<TStdIn>(Cancel);
}

} // namespace fe::cli
