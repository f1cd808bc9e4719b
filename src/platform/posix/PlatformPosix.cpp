// The platform layer on POSIX systems (Linux).
#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/SecureWipe.h"
#include "platform/posix/PosixInfo.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace fe {

void SecureWipe(void* Data, std::size_t Size) {
    if (Data != nullptr && Size != 0)
        explicit_bzero(Data, Size);
}

namespace platform {

namespace {

// One read(2) or write(2) moves at most this much; Linux caps a call near 2 GiB anyway.
constexpr std::int64_t MaxIoPerCall = std::int64_t{1} << 30;

// strerror_r comes in two shapes: the XSI one returns an int and fills the buffer, the GNU
// one returns a pointer that may or may not be the buffer. Overloads pick whichever the C
// library declared.
[[maybe_unused]] std::string ErrorText(int Result, const char* Buffer, int Code) {
    if (Result != 0)
        return "Unknown error " + std::to_string(Code);
    return Buffer;
}

[[maybe_unused]] std::string ErrorText(const char* Result, const char*, int) {
    return Result;
}

} // namespace

// The reason given for a path that names something other than a regular file: the system's
// own words for a folder; for a FIFO, a socket or a device its codes would say "Illegal
// seek" or "No such device", which name no cause.
int NotRegularFileError(mode_t Mode) {
    return S_ISDIR(Mode) ? EISDIR : ErrorNotRegularFile;
}

namespace {} // namespace

int LastSystemError() {
    return errno;
}

bool IsFolderError(int Code) {
    return Code == EISDIR || Code == ErrorIsFolder;
}

TErrorKind ErrorKindOf(int Code) {
    if (ProgramErrorText(Code) != nullptr)
        return ProgramErrorKind(Code);
    switch (Code) {
    case ENOENT:
    case ENOTDIR:
        return TErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return TErrorKind::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return TErrorKind::NoSpace;
    case EEXIST:
        return TErrorKind::Exists;
    case EBUSY:
    case ETXTBSY:
        return TErrorKind::Busy;
    case EISDIR:
    case ESPIPE:
    case ENODEV:
    case ENXIO:
        return TErrorKind::NotAFile;
    case EFBIG:
    case EOVERFLOW:
        return TErrorKind::TooLarge;
    case ENAMETOOLONG:
        return TErrorKind::NameTooLong;
    case EIO:
        return TErrorKind::Io;
    case EINVAL:
        return TErrorKind::InvalidArgument;
    case ECANCELED:
        return TErrorKind::Cancelled;
    case ENOMEM:
        return TErrorKind::OutOfMemory;
    default:
        return TErrorKind::Other;
    }
}

std::string SystemErrorText(int Code) {
    if (const char* Own = ProgramErrorText(Code))
        return Own;
    char Buffer[256] = {};
    return ErrorText(strerror_r(Code, Buffer, sizeof Buffer), Buffer, Code);
}

int SystemErrorCode(TErrorKind Kind) {
    switch (Kind) {
    case TErrorKind::NotFound:
        return ENOENT;
    case TErrorKind::AccessDenied:
        return EACCES;
    case TErrorKind::NoSpace:
        return ENOSPC;
    case TErrorKind::Exists:
        return EEXIST;
    case TErrorKind::Busy:
        return EBUSY;
    case TErrorKind::NotAFile:
        return ErrorNotRegularFile;
    case TErrorKind::NameTooLong:
        return ENAMETOOLONG;
    case TErrorKind::TooLarge:
        return EFBIG;
    case TErrorKind::InvalidArgument:
        return EINVAL;
    case TErrorKind::Cancelled:
        return ECANCELED;
    default:
        return EIO;
    }
}

namespace {

TFileType TypeOf(mode_t Mode) {
    if (S_ISREG(Mode))
        return TFileType::Regular;
    if (S_ISLNK(Mode))
        return TFileType::Link;
    if (S_ISDIR(Mode))
        return TFileType::Folder;
    return TFileType::Other;
}

} // namespace

void FillFileInfo(const struct stat& St, TFileInfo& Info) {
    Info.Identity.Volume = static_cast<std::uint64_t>(St.st_dev);
    Info.Identity.Index = static_cast<std::uint64_t>(St.st_ino);
    Info.Type = TypeOf(St.st_mode);
    Info.Size = St.st_size;
    Info.Modified =
        static_cast<std::int64_t>(St.st_mtim.tv_sec) * 1'000'000'000 + St.st_mtim.tv_nsec;
    Info.Names = static_cast<std::uint64_t>(St.st_nlink);
    Info.Permissions = static_cast<std::uint32_t>(St.st_mode & 07777);
}

int OpenFile(const std::string& Path, TOpenHow How, TFileHandle& Handle, TFileInfo* Info) {
    Handle = NoFile;
    if (Info != nullptr)
        *Info = TFileInfo{};
    int Flags = O_CLOEXEC | O_NOCTTY;
    mode_t Mode = 0666;
    switch (How) {
    case TOpenHow::ReadShared:
        Flags |= O_RDONLY | O_NONBLOCK; // O_NONBLOCK: a fifo must not hang the open
        break;
    case TOpenHow::ReadWrite:
        Flags |= O_RDWR | O_CREAT | O_NONBLOCK;
        break;
    case TOpenHow::ReadWriteNew:
    case TOpenHow::PrivateNew:
        // O_CREAT | O_EXCL makes a new regular file or fails (a link is not followed, a fifo
        // or device in the way is EEXIST), so there is nothing to check afterwards.
        Flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        Mode = 0600;
        break;
    }
    int Fd;
    do
        Fd = ::open(Path.c_str(), Flags, Mode);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0)
        return errno;
    if (How != TOpenHow::ReadWriteNew && How != TOpenHow::PrivateNew) {
        struct stat St {};
        int Error = 0;
        if (::fstat(Fd, &St) != 0)
            Error = errno;
        else if (!S_ISREG(St.st_mode))
            Error = NotRegularFileError(St.st_mode);
        // O_NONBLOCK stays: a regular file ignores it (ReadFile and WriteFile deal with a file
        // system that does not), and clearing it would cost a system call a file.
        if (Error != 0) {
            ::close(Fd);
            return Error;
        }
        if (Info != nullptr)
            FillFileInfo(St, *Info);
    }
    Handle = Fd;
    return 0;
}

int CloseFile(TFileHandle Handle) {
    // After close(2) the descriptor is gone even when it reports an error; EINTR is not a
    // failure of the data (Linux has released the descriptor already).
    if (::close(static_cast<int>(Handle)) != 0 && errno != EINTR)
        return errno;
    return 0;
}

// Regular files are opened with O_NONBLOCK, so that a fifo put in a file's place cannot hang
// the open, and keep it. Local file systems ignore it on regular files; one that does not
// (a network or user-space file system) answers EAGAIN, and the file is then made to wait.
namespace {
bool StopNotWaiting(int Fd) {
    const int Flags = ::fcntl(Fd, F_GETFL);
    return Flags >= 0 && (Flags & O_NONBLOCK) != 0 &&
           ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) == 0;
}
} // namespace

int ReadFile(TFileHandle Handle, void* Buffer, std::int64_t Count, std::int64_t& Done) {
    Done = 0;
    ssize_t N;
    do
        N = ::read(static_cast<int>(Handle), Buffer,
                   static_cast<size_t>(std::clamp<std::int64_t>(Count, 0, MaxIoPerCall)));
    while (N < 0 &&
           (errno == EINTR || (errno == EAGAIN && StopNotWaiting(static_cast<int>(Handle)))));
    if (N < 0)
        return errno;
    Done = N;
    return 0;
}

int WriteFile(TFileHandle Handle, const void* Buffer, std::int64_t Count, std::int64_t& Done) {
    Done = 0;
    ssize_t N;
    do
        N = ::write(static_cast<int>(Handle), Buffer,
                    static_cast<size_t>(std::clamp<std::int64_t>(Count, 0, MaxIoPerCall)));
    while (N < 0 &&
           (errno == EINTR || (errno == EAGAIN && StopNotWaiting(static_cast<int>(Handle)))));
    if (N < 0)
        return errno;
    Done = N;
    return 0;
}

int SeekFile(TFileHandle Handle, std::int64_t Offset, TSeekFrom From, std::int64_t& Position) {
    const int Whence = From == TSeekFrom::Beginning ? SEEK_SET
                       : From == TSeekFrom::Current ? SEEK_CUR
                                                    : SEEK_END;
    const off_t Pos = ::lseek(static_cast<int>(Handle), static_cast<off_t>(Offset), Whence);
    if (Pos < 0)
        return errno;
    Position = Pos;
    return 0;
}

int FileSize(TFileHandle Handle, std::int64_t& Size) {
    struct stat St {};
    if (::fstat(static_cast<int>(Handle), &St) != 0)
        return errno;
    Size = St.st_size;
    return 0;
}

int SetFileSize(TFileHandle Handle, std::int64_t Size) {
    int R;
    do
        R = ::ftruncate(static_cast<int>(Handle), static_cast<off_t>(Size));
    while (R != 0 && errno == EINTR);
    return R == 0 ? 0 : errno;
}

int FlushFile(TFileHandle Handle) {
    return ::fsync(static_cast<int>(Handle)) == 0 ? 0 : errno;
}

int FileInfoOf(TFileHandle Handle, TFileInfo& Info) {
    struct stat St;
    if (::fstat(static_cast<int>(Handle), &St) != 0)
        return errno;
    FillFileInfo(St, Info);
    return 0;
}

void HintSequentialRead(TFileHandle Handle) {
    ::posix_fadvise(static_cast<int>(Handle), 0, 0, POSIX_FADV_SEQUENTIAL);
}

namespace {

// A file system that keeps its files in memory (tmpfs, ramfs) has no layout to keep in one
// piece: reserving the room there only takes every page of the file at once, on the caller's
// thread before the first write (0.4-0.5 s a GiB on tmpfs here), pages that the writes take
// as they go anyway, beside the reading. Nothing early comes of it either: a reservation's
// failure is ignored, the writes decide.
bool KeptInMemory(TFileHandle Handle) {
#ifdef __linux__
    struct statfs Fs;
    if (::fstatfs(static_cast<int>(Handle), &Fs) != 0)
        return false;
    // The magic numbers are 32 bits; f_type is a signed int on 32-bit systems, where
    // RAMFS_MAGIC reads as negative.
    const auto Type = static_cast<std::uint32_t>(Fs.f_type);
    return Type == TMPFS_MAGIC || Type == RAMFS_MAGIC;
#else
    (void)Handle;
    return false;
#endif
}

} // namespace

void ReserveFileSpace(TFileHandle Handle, std::int64_t End) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (End > 0 && !KeptInMemory(Handle))
        ::fallocate(static_cast<int>(Handle), FALLOC_FL_KEEP_SIZE, 0, End);
#else
    (void)Handle, (void)End; // posix_fallocate would write zeros where it cannot reserve
#endif
}

void StartWriteBack(TFileHandle Handle, std::int64_t Offset, std::int64_t Length) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(static_cast<int>(Handle), Offset, Length, SYNC_FILE_RANGE_WRITE);
#else
    (void)Handle, (void)Offset, (void)Length;
#endif
}

void FinishWriteBack(TFileHandle Handle, std::int64_t Offset, std::int64_t Length) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(static_cast<int>(Handle), Offset, Length,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                          SYNC_FILE_RANGE_WAIT_AFTER);
#endif
    ForgetCachedRange(Handle, Offset, Length);
}

void ForgetCachedRange(TFileHandle Handle, std::int64_t Offset, std::int64_t Length) {
    ::posix_fadvise(static_cast<int>(Handle), Offset, Length, POSIX_FADV_DONTNEED);
}

namespace {

// A lease being broken: the writer waits in its open until the lease is given up (or for
// /proc/sys/fs/lease-break-time, 45 s), so it is given up here at once. F_GETLEASE shows
// F_UNLCK from then on, which WriterCame reads. fcntl is async-signal-safe.
void GiveUpLease(int, siginfo_t* Info, void*) {
    const int Saved = errno;
    if (Info != nullptr && Info->si_code == POLL_MSG)
        ::fcntl(Info->si_fd, F_SETLEASE, F_UNLCK);
    errno = Saved;
}

// SIGIO ends a process by default: leases are taken only where its handler is ours. A
// handler that someone else installed stays, and the program does without leases.
bool HandleLeaseBreaks() {
    static const bool Handled = [] {
        struct sigaction Old {};
        if (::sigaction(SIGIO, nullptr, &Old) != 0 || (Old.sa_flags & SA_SIGINFO) != 0 ||
            (Old.sa_handler != SIG_DFL && Old.sa_handler != SIG_IGN))
            return false;
        struct sigaction Action {};
        Action.sa_sigaction = GiveUpLease;
        Action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&Action.sa_mask);
        return ::sigaction(SIGIO, &Action, nullptr) == 0;
    }();
    return Handled;
}

} // namespace

bool WatchForWriters(TFileHandle Handle) {
    const int Fd = static_cast<int>(Handle);
    // F_SETSIG, even to SIGIO itself, makes the signal carry the descriptor (si_fd).
    return HandleLeaseBreaks() && ::fcntl(Fd, F_SETSIG, SIGIO) == 0 &&
           ::fcntl(Fd, F_SETLEASE, F_RDLCK) == 0;
}

bool WriterCame(TFileHandle Handle) {
    return ::fcntl(static_cast<int>(Handle), F_GETLEASE) != F_RDLCK;
}

int MoveReplacing(const std::string& From, const std::string& To) {
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& Path) {
    return ::unlink(Path.c_str()) == 0 ? 0 : errno;
}

std::size_t LastPathSeparator(const std::string& Path) {
    return Path.rfind('/');
}

namespace {

// True for a path that begins at the root and has no empty, "." or ".." part: one that
// std::filesystem would give back unchanged.
bool IsNormalAbsolute(const std::string& Path) {
    if (Path.empty() || Path[0] != '/')
        return false;
    for (std::size_t Start = 1; Start < Path.size();) {
        std::size_t End = Path.find('/', Start);
        if (End == std::string::npos)
            End = Path.size();
        const std::string_view Part(Path.data() + Start, End - Start);
        if ((Part.empty() && End < Path.size()) || Part == "." || Part == "..")
            return false;
        Start = End + 1;
    }
    return true;
}

} // namespace

std::string AbsolutePath(const std::string& Path) {
    namespace fs = std::filesystem;
    if (Path.empty())
        return Path;
    // The usual case, taken without std::filesystem: its parsing costs microseconds a path,
    // and a run over thousands of small files names each of them more than once.
    if (IsNormalAbsolute(Path))
        return Path;
    std::error_code Ec;
    fs::path Absolute = fs::absolute(fs::path(Path), Ec);
    if (Ec) // no current folder (it was removed): show the path as given
        return Path;
    return Absolute.lexically_normal().string();
}

} // namespace platform
} // namespace fe
