#include "stream/FileStream.h"

#include "platform/PlatformError.h"
#include "stream/Exceptions.h"

#include <cstdint>

namespace fe {

namespace {

// WriteBehindToDisk: how much is handed to the disk at a time. Large enough for the disk to
// take in long runs, small enough that one window's wait is short and the cache stays small.
// ForgetWhatIsRead drops what was read in steps of the same size.
constexpr std::int64_t CacheWindow = std::int64_t{8} << 20;
// Ranges handed to the disk or dropped from the cache end on a multiple of 2 MiB. The cache
// holds a file in pages and runs of pages (folios) of up to 2 MiB, each on a multiple of its
// own size, and only those wholly inside a range can be dropped with it: a range ending
// anywhere else would leave the run of pages it cuts behind for good. On the writing side, a
// page handed to the disk while its end is still to be written would make the next write
// wait until the disk has taken it (stable pages).
constexpr std::int64_t FolioRounding = (std::int64_t{2} << 20) - 1;

void CloseQuietly(platform::TFileHandle Handle) {
    if (Handle != platform::NoFile)
        platform::CloseFile(Handle);
}

} // namespace

TFileStream::TFileStream(const std::string& Path, TFileMode Mode, const TFileStream* MustDifferFrom)
    : FFileName(Path) {
    using platform::TOpenHow;
    if (Mode == TFileMode::OpenRead) {
        if (const int Error = platform::OpenFile(Path, TOpenHow::ReadShared, FHandle, &FInfo))
            throw EFOpenError(Path, Error);
    } else {
        // Create opens without truncating: the file must first be compared with
        // MustDifferFrom, or encrypting a file onto itself (through another spelling of its
        // path, a symlink or a hard link) would destroy it before a single byte was read.
        const TOpenHow How =
            Mode == TFileMode::Create ? TOpenHow::ReadWrite : TOpenHow::ReadWriteNew;
        if (const int Error = platform::OpenFile(Path, How, FHandle, &FInfo))
            throw EFCreateError(Path, Error);
    }
    FPosition = 0;
    int Error = 0;
    // A file created new is empty; its identity is asked only if someone wants it.
    if (FInfo.Type != platform::TFileType::Regular && Mode != TFileMode::CreateNew)
        Error = platform::FileInfoOf(FHandle, FInfo);
    if (FInfo.Type == platform::TFileType::Regular) {
        FIdentity = FInfo.Identity;
        FIdentityKnown = true;
    }
    FSize = Mode == TFileMode::CreateNew ? 0 : FInfo.Size;
    if (Error == 0 && Mode == TFileMode::Create) {
        if (MustDifferFrom && FIdentity == MustDifferFrom->Identity())
            Error = platform::SystemErrorCode(TErrorKind::Busy);
        else if (FSize != 0 && (Error = platform::SetFileSize(FHandle, 0)) == 0)
            FSize = 0;
    }
    if (Error != 0) {
        CloseQuietly(FHandle);
        FHandle = platform::NoFile;
        if (Mode == TFileMode::OpenRead)
            throw EFOpenError(Path, Error);
        throw EFCreateError(Path, Error);
    }
    if (Mode == TFileMode::OpenRead)
        HintIfSeveralChunks();
}

TFileStream::TFileStream(platform::TFileHandle Handle, const std::string& Path, TAdopted What)
    : FHandle(Handle), FFileName(Path), FPosition(0), FSize(What == NewEmptyFile ? 0 : -1) {}

TFileStream::TFileStream(platform::TFileHandle Handle, const std::string& Path,
                         const platform::TFileInfo& Opened)
    : FHandle(Handle), FFileName(Path), FInfo(Opened), FIdentity(Opened.Identity),
      FIdentityKnown(true), FPosition(0), FSize(Opened.Size) {
    HintIfSeveralChunks();
}

// A file of one chunk is read in one call: read-ahead has nothing to add.
void TFileStream::HintIfSeveralChunks() {
    if (FSize > StreamChunkSize)
        platform::HintSequentialRead(FHandle);
}

platform::TFileIdentity TFileStream::Identity() const {
    // For comparisons only; zero when the system cannot tell.
    platform::TFileInfo Info;
    if (!FIdentityKnown && FHandle != platform::NoFile &&
        platform::FileInfoOf(FHandle, Info) == 0) {
        FIdentity = Info.Identity;
        FIdentityKnown = true;
    }
    return FIdentity;
}

TFileStream::~TFileStream() {
    CloseQuietly(FHandle);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
    auto* P = static_cast<char*>(Buffer);
    std::int64_t Done = 0;
    while (Done < Count) {
        std::int64_t N = 0;
        if (const int Error = platform::ReadFile(FHandle, P + Done, Count - Done, N)) {
            FLastError = Error;
            break;
        }
        if (N == 0) // end of file
            break;
        Done += N;
    }
    Moved(Done);
    if (FForgetReads && Done > 0)
        ForgetRead(Done);
    return Done;
}

void TFileStream::ForgetRead(std::int64_t Count) {
    if (FPosition < 0)
        return;
    // Only a run of reads, each starting where the one before ended, is dropped as it goes:
    // a decryption reads its last block first, then everything from the start, and that
    // first read must not take the file's whole cache with it.
    const std::int64_t Start = FPosition - Count;
    if (Start != FReadRunEnd)
        FReadRunStart = Start;
    FReadRunEnd = FPosition;
    const std::int64_t End = FReadRunEnd & ~FolioRounding;
    if (End >= FReadRunStart + CacheWindow) {
        platform::ForgetCachedRange(FHandle, FReadRunStart, End - FReadRunStart);
        FReadRunStart = End;
    }
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
    const auto* P = static_cast<const char*>(Buffer);
    std::int64_t Done = 0;
    while (Done < Count) {
        std::int64_t N = 0;
        if (const int Error = platform::WriteFile(FHandle, P + Done, Count - Done, N)) {
            FLastError = Error;
            break;
        }
        if (N == 0) { // a regular file takes nothing only when it has no room
            FLastError = platform::SystemErrorCode(TErrorKind::NoSpace);
            break;
        }
        Done += N;
    }
    Moved(Done);
    if (FWriteBack && Done > 0) {
        // Only whole runs of pages (an encrypted file's 8-byte header puts every chunk 8
        // bytes off the page boundaries).
        std::int64_t End = KnownPosition();
        if (End >= 0) {
            End &= ~FolioRounding;
            if (End >= FWriteBackQueued + CacheWindow)
                PushToDisk(End);
        }
    }
    return Done;
}

void TFileStream::Moved(std::int64_t Count) {
    if (Count <= 0)
        return;
    if (FPosition < 0) { // where it ended is not known, so neither is the size any more
        FSize = -1;
        return;
    }
    FPosition += Count;
    if (FSize >= 0 && FPosition > FSize)
        FSize = FPosition;
}

std::int64_t TFileStream::KnownPosition() {
    std::int64_t Position = 0;
    if (FPosition < 0 &&
        platform::SeekFile(FHandle, 0, platform::TSeekFrom::Current, Position) == 0)
        FPosition = Position;
    return FPosition;
}

void TFileStream::PushToDisk(std::int64_t End) {
    // Start the disk on the new window without waiting for it...
    platform::StartWriteBack(FHandle, FWriteBackQueued, End - FWriteBackQueued);
    // ...and wait for the window before it, which has had a whole window's time to get
    // there, then drop it from the cache: it is clean now, and nobody will read it soon.
    if (FWriteBackQueued > FWriteBackDone) {
        platform::FinishWriteBack(FHandle, FWriteBackDone, FWriteBackQueued - FWriteBackDone);
        FWriteBackDone = FWriteBackQueued;
    }
    FWriteBackQueued = End;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    // Where the stream knows the place, a seek that does not move costs nothing, and one that
    // does is a single call from the beginning.
    const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                              : Origin == TSeekOrigin::Current ? FPosition
                                                               : FSize;
    platform::TSeekFrom From = Origin == TSeekOrigin::Beginning ? platform::TSeekFrom::Beginning
                               : Origin == TSeekOrigin::Current ? platform::TSeekFrom::Current
                                                                : platform::TSeekFrom::End;
    if (Base >= 0 && (Offset <= 0 || Base <= INT64_MAX - Offset) && Base + Offset >= 0) {
        if (Base + Offset == FPosition)
            return FPosition;
        Offset += Base;
        From = platform::TSeekFrom::Beginning;
    }
    std::int64_t Position = 0;
    if (const int Error = platform::SeekFile(FHandle, Offset, From, Position))
        throw EOSError(Error, "Seek in \"" + ExpandFileName(FFileName) + "\"",
                       {TErrorTemplate::Seek, {ExpandFileName(FFileName)}});
    FPosition = Position;
    return Position;
}

void TFileStream::SetSize(std::int64_t NewSize) {
    if (NewSize == FSize) // nothing to cut or extend
        return;
    if (const int Error = platform::SetFileSize(FHandle, NewSize))
        throw EOSError(Error, "Set the size of \"" + ExpandFileName(FFileName) + "\"",
                       {TErrorTemplate::SetSize, {ExpandFileName(FFileName)}});
    FSize = NewSize;
}

void TFileStream::ExpectEnd(std::int64_t End) {
    if (End > (FSize >= 0 ? FSize : 0))
        platform::ReserveFileSpace(FHandle, End);
}

std::int64_t TFileStream::Size() {
    if (FSize >= 0)
        return FSize;
    std::int64_t Size = 0;
    if (const int Error = platform::FileSize(FHandle, Size))
        throw EOSError(Error, "Size of \"" + ExpandFileName(FFileName) + "\"",
                       {TErrorTemplate::Size, {ExpandFileName(FFileName)}});
    FSize = Size;
    return Size;
}

void TFileStream::Flush() {
    if (const int Error = platform::FlushFile(FHandle))
        throw EOSError(Error, "Flush \"" + ExpandFileName(FFileName) + "\"",
                       {TErrorTemplate::Flush, {ExpandFileName(FFileName)}});
}

void TFileStream::Close() {
    if (FHandle == platform::NoFile)
        return;
    const platform::TFileHandle Handle = FHandle;
    FHandle = platform::NoFile;
    if (const int Error = platform::CloseFile(Handle))
        throw EOSError(Error, "Close \"" + ExpandFileName(FFileName) + "\"",
                       {TErrorTemplate::Close, {ExpandFileName(FFileName)}});
}

} // namespace fe
