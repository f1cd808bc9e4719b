#include "FileStream.h"

#include "Exceptions.h"
#include "PlatformError.h"

namespace fe {

namespace {

// WriteBehindToDisk: how much is handed to the disk at a time. Large enough for the disk to
// take in long runs, small enough that one window's wait is short and the cache stays small.
constexpr std::int64_t WriteBackWindow = std::int64_t{8} << 20;

void CloseQuietly(platform::TFileHandle Handle) {
    if (Handle != platform::NoFile)
        platform::CloseFile(Handle);
}

} // namespace

TFileStream::TFileStream(const std::string& Path, TFileMode Mode, const TFileStream* MustDifferFrom)
    : FFileName(Path) {
    using platform::TOpenHow;
    if (Mode == TFileMode::OpenRead) {
        if (const int Error = platform::OpenFile(Path, TOpenHow::ReadShared, FHandle))
            throw EFOpenError(Path, Error);
    } else {
        // Create opens without truncating: the file must first be compared with
        // MustDifferFrom, or encrypting a file onto itself (through another spelling of its
        // path, a symlink or a hard link) would destroy it before a single byte was read.
        const TOpenHow How =
            Mode == TFileMode::Create ? TOpenHow::ReadWrite : TOpenHow::ReadWriteNew;
        if (const int Error = platform::OpenFile(Path, How, FHandle))
            throw EFCreateError(Path, Error);
    }
    int Error = platform::FileIdentityOf(FHandle, FIdentity);
    if (Error == 0 && Mode == TFileMode::Create) {
        if (MustDifferFrom && FIdentity == MustDifferFrom->FIdentity)
            Error = platform::SystemErrorCode(TErrorKind::Busy);
        else
            Error = platform::SetFileSize(FHandle, 0);
    }
    if (Error != 0) {
        CloseQuietly(FHandle);
        FHandle = platform::NoFile;
        if (Mode == TFileMode::OpenRead)
            throw EFOpenError(Path, Error);
        throw EFCreateError(Path, Error);
    }
}

TFileStream::TFileStream(platform::TFileHandle Handle, const std::string& Path)
    : FHandle(Handle), FFileName(Path) {
    platform::FileIdentityOf(FHandle, FIdentity); // for comparisons only; zero when unknown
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
    return Done;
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
    if (FWriteBack && Done > 0) {
        // Only whole pages: a page handed to the disk while its end is still to be written
        // would make the next write wait until the disk has taken it (stable pages), and an
        // encrypted file's 8-byte header puts every chunk 8 bytes off the page boundaries.
        std::int64_t End = 0;
        if (platform::SeekFile(FHandle, 0, platform::TSeekFrom::Current, End) == 0) {
            End &= ~std::int64_t{0xFFFF};
            if (End >= FWriteBackQueued + WriteBackWindow)
                PushToDisk(End);
        }
    }
    return Done;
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
    const platform::TSeekFrom From = Origin == TSeekOrigin::Beginning
                                         ? platform::TSeekFrom::Beginning
                                     : Origin == TSeekOrigin::Current ? platform::TSeekFrom::Current
                                                                      : platform::TSeekFrom::End;
    std::int64_t Position = 0;
    if (const int Error = platform::SeekFile(FHandle, Offset, From, Position))
        throw EOSError(Error, "Seek in \"" + ExpandFileName(FFileName) + "\"");
    return Position;
}

void TFileStream::SetSize(std::int64_t NewSize) {
    if (const int Error = platform::SetFileSize(FHandle, NewSize))
        throw EOSError(Error, "Set the size of \"" + ExpandFileName(FFileName) + "\"");
}

std::int64_t TFileStream::Size() {
    std::int64_t Size = 0;
    if (const int Error = platform::FileSize(FHandle, Size))
        throw EOSError(Error, "Size of \"" + ExpandFileName(FFileName) + "\"");
    return Size;
}

void TFileStream::Flush() {
    if (const int Error = platform::FlushFile(FHandle))
        throw EOSError(Error, "Flush \"" + ExpandFileName(FFileName) + "\"");
}

void TFileStream::Close() {
    if (FHandle == platform::NoFile)
        return;
    const platform::TFileHandle Handle = FHandle;
    FHandle = platform::NoFile;
    if (const int Error = platform::CloseFile(Handle))
        throw EOSError(Error, "Close \"" + ExpandFileName(FFileName) + "\"");
}

} // namespace fe
