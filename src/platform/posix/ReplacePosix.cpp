// Replacing files on POSIX systems (Linux): every step of an entry goes through the
// descriptor of the destination's folder (openat, fstatat, renameat), and rename(2) within
// one file system is atomic.
#include "PlatformReplace.h"
#include "PosixInfo.h"

#include <atomic>
#if FE_HAVE_LIBATTR
#include <attr/error_context.h>
#include <attr/libattr.h>
#endif
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <type_traits>
#include <unistd.h>

namespace fe::platform {

namespace {

int Fd(std::intptr_t Handle) {
    return static_cast<int>(Handle);
}

#if FE_HAVE_LIBATTR
// Collects the first error that libattr reports while it copies attributes.
struct TAttrErrors {
    error_context Context{&TAttrErrors::Report, nullptr, nullptr};
    int Errno = 0;

    static void Report(error_context* Context, const char*, ...) {
        auto* Self = reinterpret_cast<TAttrErrors*>(Context);
        if (Self->Errno == 0)
            Self->Errno = errno;
    }
};
static_assert(std::is_standard_layout_v<TAttrErrors>, "libattr sees only the first member");

bool IsAccessList(const char* Name) {
    return std::strcmp(Name, "system.posix_acl_access") == 0 ||
           std::strcmp(Name, "system.nfs4_acl") == 0 || std::strcmp(Name, "system.nfs4acl") == 0;
}

// A replacement keeps every extended attribute of the file it replaces, its access list
// included, except those the system's list (/etc/xattr.conf) says to skip, file capabilities
// (the kernel itself drops them from a file whose content is written, as it does set-ID
// bits) and, for a user other than root, the trusted namespace that only root may write.
extern "C" int KeepOnReplace(const char* Name, error_context* Context) {
    if (attr_copy_action(Name, Context) == ATTR_ACTION_SKIP)
        return 0;
    if (std::strcmp(Name, "security.capability") == 0)
        return 0;
    return geteuid() == 0 || std::strncmp(Name, "trusted.", 8) != 0;
}

// A new file beside the listed one takes its access list, as it takes its permission bits,
// and nothing else: other attributes (labels, user data) belong to the file, not to who may
// read it.
extern "C" int KeepOnCopy(const char* Name, error_context*) {
    return IsAccessList(Name);
}
#endif

// An unnamed file is named through its own descriptor only on kernels that allow it (Place);
// everywhere else through its /proc/self/fd entry. So it is made only where that entry
// exists: with no /proc, a run could have complete files it could not name.
bool CanNameUnnamedFiles() {
#ifdef O_TMPFILE
    static const bool Can = ::access("/proc/self/fd", X_OK) == 0;
    return Can;
#else
    return false;
#endif
}

// Set once linkat has refused AT_EMPTY_PATH (or a test asked for the other way).
std::atomic<bool> GEmptyPathRefused{false};

// The process's umask, from /proc/self/status (umask(2) can only be read by changing it,
// which another thread creating a file at that moment would feel); -1 when not known.
int ProcessUmask() {
    static const int Umask = [] {
        int Found = -1;
        if (std::FILE* Status = std::fopen("/proc/self/status", "re")) {
            char Line[256];
            while (std::fgets(Line, sizeof Line, Status) != nullptr) {
                unsigned Value = 0;
                if (std::sscanf(Line, "Umask: %o", &Value) == 1) {
                    Found = static_cast<int>(Value & 0777);
                    break;
                }
            }
            std::fclose(Status);
        }
        return Found;
    }();
    return Umask;
}

} // namespace

int PathInfoOf(const std::string& Path, bool FollowLink, TFileInfo& Info) {
    struct stat St;
    if ((FollowLink ? ::stat(Path.c_str(), &St) : ::lstat(Path.c_str(), &St)) != 0)
        return errno;
    FillFileInfo(St, Info);
    return 0;
}

int ResolveLink(const std::string& Path, std::string& Target) {
    // readlink() answers EINVAL at once for anything that is not a link, so a plain file
    // costs one system call.
    char Buffer[1];
    if (::readlink(Path.c_str(), Buffer, sizeof Buffer) < 0) {
        Target = Path;
        return 0;
    }
    char* Resolved = ::realpath(Path.c_str(), nullptr);
    if (Resolved == nullptr)
        return errno;
    Target = Resolved;
    std::free(Resolved);
    return 0;
}

bool FolderRefusesNewFiles(const std::string& Folder) {
    return ::access(Folder.empty() ? "." : Folder.c_str(), W_OK) != 0 &&
           (errno == EACCES || errno == EROFS);
}

TReplaceFolder::~TReplaceFolder() {
    if (FAnyFile >= 0)
        ::close(Fd(FAnyFile));
    if (FHandle >= 0)
        ::close(Fd(FHandle));
}

// A folder that may be written but not read (mode 0300) can still be worked in through an
// O_PATH descriptor; only its flush then takes another way (Flush).
int TReplaceFolder::Open(const std::string& Folder) {
    FPath = Folder.empty() ? std::string(".") : Folder;
    int Handle = ::open(FPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FReadable = Handle >= 0;
    if (Handle < 0 && errno == EACCES)
        Handle = ::open(FPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0)
        return errno;
    FHandle = Handle;
    return 0;
}

int TReplaceFolder::OpenRegular(const std::string& Name, TFileHandle& Handle, TFileInfo& Info) {
    Handle = NoFile;
    int File;
    do
        File = ::openat(Fd(FHandle), Name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (File < 0 && errno == EINTR);
    if (File < 0)
        return errno;
    struct stat St;
    int Error = 0;
    if (::fstat(File, &St) != 0) // O_NONBLOCK stays, as for any regular file we read (ReadFile)
        Error = errno;
    else if (!S_ISREG(St.st_mode))
        Error = S_ISDIR(St.st_mode) ? EISDIR : ENODEV;
    if (Error != 0) {
        ::close(File);
        return Error;
    }
    FillFileInfo(St, Info);
    Handle = File;
    return 0;
}

int TReplaceFolder::InfoOf(const std::string& Name, TFileInfo& Info) {
    struct stat St;
    if (::fstatat(Fd(FHandle), Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    FillFileInfo(St, Info);
    return 0;
}

int TReplaceFolder::NextScratchName(std::string& Name) {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t NameLetters = 6;
    // Random bytes are taken from the system for many names at once: a run over thousands
    // of small files would otherwise pay a getrandom call for each.
    if (FRandomUsed + NameLetters > sizeof FRandom) {
        if (::getrandom(FRandom, sizeof FRandom, 0) != static_cast<ssize_t>(sizeof FRandom))
            return errno;
        FRandomUsed = 0;
    }
    Name = ".fe-";
    for (std::size_t I = 0; I < NameLetters; ++I)
        Name += Letters[FRandom[FRandomUsed++] % (sizeof Letters - 1)];
    return 0;
}

// A named scratch: O_EXCL and mode 0600, so nobody else can have the file open, and decrypted
// text in it is never readable by other users while it is written. An unnamed one cannot be
// opened by anybody else at all (only its owner may reach our descriptors through /proc).
int TReplaceFolder::CreateScratch(std::string& Name, TFileHandle& Handle, bool Unnamed,
                                  const TFileInfo* Like) {
    Handle = NoFile;
    FExactScratch = NoFile;
    int File = -1;
    Name.clear();
#ifdef O_TMPFILE
    if (Unnamed && !FNoUnnamed && CanNameUnnamedFiles()) {
        // A copy never carries set-ID bits (CarryAttributes), and a sticky bit is left to
        // fchmod: the plain permission bits only.
        const mode_t Mode = Like != nullptr ? Like->Permissions & 0777 : 0600;
        // Not linkable would be O_EXCL; without it, Place can give the file a name.
        File = ::openat(Fd(FHandle), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, Mode);
        // A file system without unnamed files says so in one of several ways (EOPNOTSUPP,
        // EISDIR from kernels before the flag); the named scratch then reports real trouble.
        FNoUnnamed = File < 0;
        if (File >= 0 && Like != nullptr && Mode == Like->Permissions && CreatedExactly(Mode)) {
            FExactScratch = File;
            FExactPermissions = Mode;
        }
    }
#else
    (void)Unnamed, (void)Like;
#endif
    for (int Try = 0; File < 0 && Try < 100; ++Try) {
        if (const int Error = NextScratchName(Name))
            return Error;
        File = ::openat(Fd(FHandle), Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (File < 0 && errno != EEXIST)
            return errno;
    }
    if (File < 0)
        return EEXIST;
    // A folder that cannot be read cannot take fsync(); its file system is flushed instead,
    // through a descriptor of a file on it.
    if (!FReadable && FAnyFile < 0)
        FAnyFile = ::fcntl(File, F_DUPFD_CLOEXEC, 0);
    Handle = File;
    return 0;
}

// A new file gets the mode it is created with less the umask, or, in a folder with a default
// access list, that list with the mode's bits as its limit. Only without either is the mode
// exactly what was asked for.
bool TReplaceFolder::CreatedExactly(std::uint32_t Mode) {
    const int Umask = ProcessUmask();
    if (Umask < 0 || (Mode & static_cast<std::uint32_t>(Umask)) != 0)
        return false;
    if (FDefaultAcl < 0) {
        // A descriptor of a folder that cannot be read (O_PATH) cannot tell: taken as a yes.
        const ssize_t Size = ::fgetxattr(Fd(FHandle), "system.posix_acl_default", nullptr, 0);
        FDefaultAcl = Size < 0 && (errno == ENODATA || errno == ENOTSUP) ? 0 : 1;
    }
    return FDefaultAcl == 0;
}

int TReplaceFolder::Remove(const std::string& Name) {
    return ::unlinkat(Fd(FHandle), Name.c_str(), 0) == 0 ? 0 : errno;
}

// Changing the owner needs root (or, for the group alone, a member of it); otherwise the file
// stays ours, as any file we write is. The set-user-ID and set-group-ID bits come along only
// when the owner and the group both came along: a program of one user must never become a
// set-ID program of another (root decrypting a user's 6755 file).
int TReplaceFolder::CarryAttributes(TFileHandle Like, TFileHandle Scratch, bool Replacing,
                                    TAttributeStep& Step, TFileInfo* LikeNow) {
    const int From = Fd(Like), To = Fd(Scratch);
    Step = TAttributeStep::Read;
    struct stat Mine {
    }, Theirs;
    // The scratch's own owner matters only to a replacement, which may hand it over.
    if ((Replacing && ::fstat(To, &Mine) != 0) || ::fstat(From, &Theirs) != 0)
        return errno;
    if (LikeNow != nullptr)
        FillFileInfo(Theirs, *LikeNow);
    if (Replacing && (Mine.st_uid != Theirs.st_uid || Mine.st_gid != Theirs.st_gid)) {
        if (::fchown(To, Theirs.st_uid, Theirs.st_gid) == 0) {
            Mine.st_uid = Theirs.st_uid;
            Mine.st_gid = Theirs.st_gid;
        } else if (Mine.st_gid != Theirs.st_gid &&
                   ::fchown(To, static_cast<uid_t>(-1), Theirs.st_gid) == 0) {
            Mine.st_gid = Theirs.st_gid;
        }
    }
    mode_t Bits = Theirs.st_mode & 07777;
    if (!Replacing || Mine.st_uid != Theirs.st_uid || Mine.st_gid != Theirs.st_gid)
        Bits &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    Step = TAttributeStep::Permissions;
    const bool Exact = Scratch == FExactScratch && Bits == FExactPermissions;
    FExactScratch = NoFile;
    if (!Exact && ::fchmod(To, Bits) != 0)
        return errno;
    // After fchmod: setting an access list also sets the group bits to its mask. A file
    // system without extended attributes has none to copy.
    Step = TAttributeStep::AccessList;
    // Most files have no extended attribute at all; one question tells, where libattr would
    // ask twice before finding the list empty.
    const ssize_t Listed = ::flistxattr(From, nullptr, 0);
    if (Listed == 0 || (Listed < 0 && (errno == ENOTSUP || errno == ENOSYS)))
        return 0;
#if FE_HAVE_LIBATTR
    TAttrErrors Errors;
    if (attr_copy_fd(nullptr, From, nullptr, To, Replacing ? KeepOnReplace : KeepOnCopy,
                     &Errors.Context) != 0)
        return Errors.Errno != 0 ? Errors.Errno : errno;
    return 0;
#else
    // A build without libattr (FE_WITH_LIBATTR=OFF: the 32-bit test build, for which Debian
    // has no library) cannot copy attributes, and says so rather than drop an access list.
    return ENOTSUP;
#endif
}

// rename(2) needs the folder writable, not the file: nothing to tell before the rename.
int TReplaceFolder::CheckReplaceable(const std::string&) {
    return 0;
}

int TReplaceFolder::Replace(const std::string& Scratch, const std::string& Name) {
    return ::renameat(Fd(FHandle), Scratch.c_str(), Fd(FHandle), Name.c_str()) == 0 ? 0 : errno;
}

// linkat never replaces a name that is taken. It names the descriptor itself (AT_EMPTY_PATH)
// where the kernel lets the process that opened the file do that (Linux 6.10 on; before, only
// with a privilege, and ENOENT otherwise), else through the descriptor's /proc entry, whose
// path costs a walk through /proc for every file.
int TReplaceFolder::Place(TFileHandle Scratch, const std::string& Name) {
    int Error = 0;
    if (!GEmptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(Fd(Scratch), "", Fd(FHandle), Name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        Error = errno;
        if (Error == ENOENT)
            GEmptyPathRefused.store(true, std::memory_order_relaxed);
    }
    if (GEmptyPathRefused.load(std::memory_order_relaxed)) {
        const std::string Self = "/proc/self/fd/" + std::to_string(Scratch);
        Error = ::linkat(AT_FDCWD, Self.c_str(), Fd(FHandle), Name.c_str(), AT_SYMLINK_FOLLOW) == 0
                    ? 0
                    : errno;
    }
    if (Error != 0 && Error != EEXIST)
        FNoUnnamed = true; // whatever stood in the way will stand in the next file's too
    return Error;
}

void NameUnnamedFilesThroughProc() {
    GEmptyPathRefused.store(true, std::memory_order_relaxed);
}

int TReplaceFolder::NameScratch(TFileHandle Scratch, std::string& Name) {
    for (int Try = 0; Try < 100; ++Try) {
        if (const int Error = NextScratchName(Name))
            return Error;
        const int Error = Place(Scratch, Name);
        if (Error != EEXIST) {
            if (Error != 0)
                Name.clear();
            return Error;
        }
    }
    Name.clear();
    return EEXIST;
}

// Until the folder is on disk, a power failure may bring back the former name (the user's
// only copy) pointing nowhere. Some file systems cannot sync a folder at all (EINVAL): there
// is nothing to wait for.
int TReplaceFolder::Flush() {
    const int Result = FReadable ? ::fsync(Fd(FHandle)) : ::syncfs(Fd(FAnyFile));
    return Result == 0 || errno == EINVAL ? 0 : errno;
}

} // namespace fe::platform
