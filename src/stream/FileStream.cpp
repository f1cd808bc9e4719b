#include "FileStream.h"

#include "Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fe {

namespace {

// One read(2) or write(2) moves at most this much; Linux caps a call near 2 GiB anyway.
constexpr std::int64_t MaxIoPerCall = std::int64_t{1} << 30;

// WriteBehindToDisk: how much is handed to the disk at a time. Large enough for the disk to
// take in long runs, small enough that one window's wait is short and the cache stays small.
constexpr std::int64_t WriteBackWindow = std::int64_t{8} << 20;

// The reason given for a path that names something other than a regular file. A stream
// needs a size and a position, which a folder, a pipe or a device does not offer.
int NotRegularFileError(mode_t Mode) {
    if (S_ISDIR(Mode))
        return EISDIR;
    if (S_ISFIFO(Mode) || S_ISSOCK(Mode))
        return ESPIPE;
    return ENODEV;
}

void CloseQuietly(int Fd) {
    if (Fd >= 0)
        ::close(Fd);
}

// Opens Path with Flags, refuses anything but a regular file, and clears O_NONBLOCK (which
// is only there so that opening a fifo cannot hang). Returns the descriptor and its stat,
// or the errno of the failure.
int OpenRegular(const std::string& Path, int Flags, struct stat& St, int& Error) {
    int Fd;
    do
        Fd = ::open(Path.c_str(), Flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        Error = errno;
        return -1;
    }
    if (::fstat(Fd, &St) != 0) {
        Error = errno;
        CloseQuietly(Fd);
        return -1;
    }
    if (!S_ISREG(St.st_mode)) {
        Error = NotRegularFileError(St.st_mode);
        CloseQuietly(Fd);
        return -1;
    }
    const int FdFlags = ::fcntl(Fd, F_GETFL);
    if (FdFlags < 0 || ::fcntl(Fd, F_SETFL, FdFlags & ~O_NONBLOCK) != 0) {
        Error = errno;
        CloseQuietly(Fd);
        return -1;
    }
    return Fd;
}

} // namespace

TFileStream::TFileStream(const std::string& Path, TFileMode Mode, const TFileStream* MustDifferFrom)
    : FFileName(Path) {
    struct stat St {};
    int Error = 0;
    if (Mode == TFileMode::OpenRead) {
        FHandle = OpenRegular(Path, O_RDONLY, St, Error);
        if (FHandle < 0)
            throw EFOpenError(Path, Error);
    } else {
        // No O_TRUNC: the file must first be compared with MustDifferFrom, or encrypting a
        // file onto itself (through another spelling of its path, a symlink or a hard link)
        // would destroy it before a single byte was read.
        FHandle = OpenRegular(Path, O_RDWR | O_CREAT, St, Error);
        if (FHandle < 0)
            throw EFCreateError(Path, Error);
        if (MustDifferFrom && St.st_dev == MustDifferFrom->FDevice &&
            St.st_ino == MustDifferFrom->FInode) {
            CloseQuietly(FHandle);
            FHandle = -1;
            throw EFCreateError(Path, EBUSY);
        }
        if (::ftruncate(FHandle, 0) != 0) {
            Error = errno;
            CloseQuietly(FHandle);
            FHandle = -1;
            throw EFCreateError(Path, Error);
        }
    }
    FDevice = St.st_dev;
    FInode = St.st_ino;
    ::posix_fadvise(FHandle, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint only; failure is harmless
}

TFileStream::TFileStream(int Fd, const std::string& Path) : FHandle(Fd), FFileName(Path) {
    struct stat St {};
    if (::fstat(FHandle, &St) == 0) {
        FDevice = St.st_dev;
        FInode = St.st_ino;
    }
}

TFileStream::~TFileStream() {
    CloseQuietly(FHandle);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
    auto* P = static_cast<char*>(Buffer);
    std::int64_t Done = 0;
    while (Done < Count) {
        const ssize_t N =
            ::read(FHandle, P + Done, static_cast<size_t>(std::min(Count - Done, MaxIoPerCall)));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            FLastError = errno;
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
        const ssize_t N =
            ::write(FHandle, P + Done, static_cast<size_t>(std::min(Count - Done, MaxIoPerCall)));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            FLastError = errno;
            break;
        }
        if (N == 0) { // a regular file takes nothing only when it has no room
            FLastError = ENOSPC;
            break;
        }
        Done += N;
    }
    if (FWriteBack && Done > 0) {
        // Only whole pages: a page handed to the disk while its end is still to be written
        // would make the next write wait until the disk has taken it (stable pages), and an
        // encrypted file's 8-byte header puts every chunk 8 bytes off the page boundaries.
        const off_t End = ::lseek(FHandle, 0, SEEK_CUR) & ~off_t{0xFFFF};
        if (End >= FWriteBackQueued + WriteBackWindow)
            PushToDisk(End);
    }
    return Done;
}

void TFileStream::PushToDisk(std::int64_t End) {
#ifdef SYNC_FILE_RANGE_WRITE
    // Start the disk on the new window without waiting for it...
    ::sync_file_range(FHandle, FWriteBackQueued, End - FWriteBackQueued, SYNC_FILE_RANGE_WRITE);
    // ...and wait for the window before it, which has had a whole window's time to get
    // there, then drop it from the cache: it is clean now, and nobody will read it soon.
    if (FWriteBackQueued > FWriteBackDone) {
        ::sync_file_range(FHandle, FWriteBackDone, FWriteBackQueued - FWriteBackDone,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(FHandle, FWriteBackDone, FWriteBackQueued - FWriteBackDone,
                        POSIX_FADV_DONTNEED);
        FWriteBackDone = FWriteBackQueued;
    }
    FWriteBackQueued = End;
#else
    (void)End;
#endif
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    int Whence = SEEK_SET;
    switch (Origin) {
    case TSeekOrigin::Beginning:
        Whence = SEEK_SET;
        break;
    case TSeekOrigin::Current:
        Whence = SEEK_CUR;
        break;
    case TSeekOrigin::End:
        Whence = SEEK_END;
        break;
    }
    const off_t Pos = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
    if (Pos < 0)
        throw EOSError(errno, "Seek in \"" + ExpandFileName(FFileName) + "\"");
    return Pos;
}

void TFileStream::SetSize(std::int64_t NewSize) {
    int R;
    do
        R = ::ftruncate(FHandle, static_cast<off_t>(NewSize));
    while (R != 0 && errno == EINTR);
    if (R != 0)
        throw EOSError(errno, "Set the size of \"" + ExpandFileName(FFileName) + "\"");
}

std::int64_t TFileStream::Size() {
    struct stat St {};
    if (::fstat(FHandle, &St) != 0)
        throw EOSError(errno, "Size of \"" + ExpandFileName(FFileName) + "\"");
    return St.st_size;
}

void TFileStream::Flush() {
    if (::fsync(FHandle) != 0)
        throw EOSError(errno, "Flush \"" + ExpandFileName(FFileName) + "\"");
}

void TFileStream::Close() {
    if (FHandle < 0)
        return;
    const int Fd = FHandle;
    FHandle = -1;
    // After close(2) the descriptor is gone even when it reports an error; EINTR is not a
    // failure of the data (Linux has released the descriptor already).
    if (::close(Fd) != 0 && errno != EINTR)
        throw EOSError(errno, "Close \"" + ExpandFileName(FFileName) + "\"");
}

} // namespace fe
