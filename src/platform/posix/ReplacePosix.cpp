// Replacing files on POSIX systems (Linux): every step of an entry goes through the
// descriptor of the destination's folder (openat, fstatat, renameat), and rename(2) within
// one file system is atomic.
#include "platform/PlatformReplace.h"
#include "platform/posix/PosixInfo.h"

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
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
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
// Set by a test that wants the named scratch of file systems without unnamed files.
std::atomic<bool> GNoUnnamedFiles{false};

// A scratch file's name as NextScratchName makes them, exactly: nothing else is ever removed
// as an orphan.
bool IsScratchName(const char* Name) {
    if (std::strncmp(Name, ".fe-", 4) != 0 || std::strlen(Name) != 10)
        return false;
    for (const char* C = Name + 4; *C != 0; ++C)
        if (!((*C >= 'A' && *C <= 'Z') || (*C >= 'a' && *C <= 'z') || (*C >= '0' && *C <= '9')))
            return false;
    return true;
}

// How long an empty scratch file must have been left unchanged before a run takes it for an
// orphan, beside the lock nobody holds: a named scratch is created and then locked, and this
// covers the moment in between, with room for file systems that keep times in seconds. Nothing
// is written to a scratch before it is locked, and one named from an unnamed file is locked
// before it has its name, so a scratch with content that nobody holds is an orphan at once.
constexpr time_t OrphanSeconds = 60;

// File systems that cannot hold permission bits, owners or set-ID bits: the kernel's FAT and
// exfat drivers refuse a change with EPERM, as they refuse a real denial. Their user-space
// drivers (exfat-fuse, ntfs-3g without permissions, fusefat) run under FUSE; which one a FUSE
// mount is shows in /proc/self/mountinfo ("fuseblk" for a block device, "fuse.NAME" else).
constexpr long MsdosMagic = 0x4d44;
constexpr long ExfatMagic = 0x2011BAB0;
constexpr long FuseMagic = 0x65735546;

bool FuseHasNoPermissions(dev_t Device) {
    std::FILE* Mounts = std::fopen("/proc/self/mountinfo", "re");
    if (Mounts == nullptr)
        return false;
    bool Found = false;
    char Line[4096];
    const std::string Id = std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
    while (!Found && std::fgets(Line, sizeof Line, Mounts) != nullptr) {
        // "36 35 0:48 / /mnt rw,relatime shared:1 - fuseblk /dev/sdb1 rw,user_id=0,..."
        char Number[32];
        if (std::sscanf(Line, "%*s %*s %31s", Number) != 1 || Id != Number)
            continue;
        const char* Dash = std::strstr(Line, " - ");
        char Type[64] = {};
        if (Dash == nullptr || std::sscanf(Dash + 3, "%63s", Type) != 1)
            continue;
        const std::string T = Type;
        Found = T == "fuseblk" || T == "fuse.exfat" || T == "fuse.fusefat" || T == "fuse.ntfs-3g" ||
                T == "fuse.ntfs" || T == "fuse.lowntfs-3g" || T == "fuse.vfat";
    }
    std::fclose(Mounts);
    return Found;
}

// A refused change of permissions that cp would pass over too: the file system has no such
// thing (ENOSYS, EOPNOTSUPP), or it is one that cannot hold it and says EPERM.
bool PermissionsNotHeld(int Fd, int Error) {
    if (Error == ENOSYS || Error == EOPNOTSUPP || Error == ENOTSUP)
        return true;
    if (Error != EPERM)
        return false;
    struct statfs Fs;
    if (::fstatfs(Fd, &Fs) != 0)
        return false;
    if (Fs.f_type == MsdosMagic || Fs.f_type == ExfatMagic)
        return true;
    struct stat St;
    return Fs.f_type == FuseMagic && ::fstat(Fd, &St) == 0 && FuseHasNoPermissions(St.st_dev);
}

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

// The folder's descriptor, and what a run learns about the folder as it goes.
struct TReplaceFolder::TState {
    int FHandle = -1;  // the folder's descriptor (O_PATH where it cannot be read)
    int FAnyFile = -1; // a file on the folder's file system, for its flush
    bool FReadable = false;
    bool FNoUnnamed = false;      // the folder's file system refused an unnamed file
    bool FOrphansRemoved = false; // RemoveOrphanedScratches has run
    int FDefaultAcl = -1;         // the folder has a default access list (1), none (0)
    // The named scratch of the entry: a second descriptor of it, so that its lock outlives the
    // close of the caller's one until Replace or Remove; the caller's handle, while open; its
    // name; the permission bits it gets once it holds the destination's name, when they are
    // not those it has.
    int FHeld = -1;
    TFileHandle FHeldFor = NoFile;
    std::string FHeldName;
    bool FHasFinalMode = false;
    mode_t FFinalMode = 0;
    // The last scratch, when it was made with exactly these permission bits.
    TFileHandle FExactScratch = NoFile;
    std::uint32_t FExactPermissions = 0;
    std::string FPath;              // as given to Open
    unsigned char FRandom[48] = {}; // random bytes for scratch names, not yet used up
    std::size_t FRandomUsed = sizeof FRandom;

    TState() = default;
    ~TState() {
        Release();
        if (FAnyFile >= 0)
            ::close(FAnyFile);
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    int NextScratchName(std::string& Name);
    int Hold(int File, const std::string& Name);
    void Release();
    bool CreatedExactly(std::uint32_t Mode);
    void RemoveOrphanedScratches();
    std::string NameOf(std::uint64_t Volume, std::uint64_t Index);
};

TReplaceFolder::TReplaceFolder() : FState(std::make_unique<TState>()) {}

TReplaceFolder::~TReplaceFolder() = default;

// A folder that may be written but not read (mode 0300) can still be worked in through an
// O_PATH descriptor; only its flush then takes another way (Flush).
int TReplaceFolder::Open(const std::string& Folder) {
    FState->FPath = Folder.empty() ? std::string(".") : Folder;
    int Handle = ::open(FState->FPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FState->FReadable = Handle >= 0;
    if (Handle < 0 && errno == EACCES)
        Handle = ::open(FState->FPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0)
        return errno;
    FState->FHandle = Handle;
    return 0;
}

int TReplaceFolder::OpenRegular(const std::string& Name, TFileHandle& Handle, TFileInfo& Info) {
    Handle = NoFile;
    int File;
    do
        File = ::openat(Fd(FState->FHandle), Name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (File < 0 && errno == EINTR);
    if (File < 0)
        return errno;
    struct stat St;
    int Error = 0;
    if (::fstat(File, &St) != 0) // O_NONBLOCK stays, as for any regular file we read (ReadFile)
        Error = errno;
    else if (!S_ISREG(St.st_mode))
        Error = NotRegularFileError(St.st_mode);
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
    if (::fstatat(Fd(FState->FHandle), Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    FillFileInfo(St, Info);
    return 0;
}

// A scratch is an orphan when nobody holds its lock: its run was killed (the system drops a
// lock with the last descriptor), or it was left by a file system that lost the run's lock.
// Only this user's regular files with one name, named exactly as scratch files are, and, when
// empty, not changed for a while (OrphanSeconds); each is looked at again once locked, so that
// a file put in its place meanwhile is not the one removed. A scratch is complete and named
// only for the instant before its move, and a kill there leaves the whole result (the plain
// text of a decryption): every run sweeps the folder before its first scratch there, on every
// file system, so that no such file outlives the next run in its folder.
void TReplaceFolder::TState::RemoveOrphanedScratches() {
    FOrphansRemoved = true;
    if (!FReadable)
        return;
    const int Listing = ::openat(Fd(FHandle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* Folder = Listing >= 0 ? ::fdopendir(Listing) : nullptr;
    if (Folder == nullptr) {
        if (Listing >= 0)
            ::close(Listing);
        return;
    }
    const time_t Before = std::time(nullptr) - OrphanSeconds;
    const auto Same = [](const struct stat& A, const struct stat& B) {
        return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
    };
    while (const dirent* Entry = ::readdir(Folder)) {
        if (!IsScratchName(Entry->d_name))
            continue;
        struct stat Seen, Held, Again;
        if (::fstatat(Fd(FHandle), Entry->d_name, &Seen, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(Seen.st_mode) || Seen.st_uid != ::geteuid() || Seen.st_nlink != 1 ||
            (Seen.st_size == 0 && Seen.st_mtime > Before))
            continue;
        const int File = ::openat(Fd(FHandle), Entry->d_name,
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (File < 0)
            continue;
        if (::flock(File, LOCK_EX | LOCK_NB) == 0 && ::fstat(File, &Held) == 0 &&
            Same(Held, Seen) &&
            ::fstatat(Fd(FHandle), Entry->d_name, &Again, AT_SYMLINK_NOFOLLOW) == 0 &&
            Same(Again, Held))
            ::unlinkat(Fd(FHandle), Entry->d_name, 0);
        ::close(File);
    }
    ::closedir(Folder);
}

int TReplaceFolder::TState::NextScratchName(std::string& Name) {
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

// The lock of a scratch about to be named (or just named, where no unnamed file can be made)
// is held by a descriptor of our own: the caller closes its stream before the move, which
// would drop the lock at the moment the file is complete. A file system without locks
// leaves it unlocked, and its scratch files alone (RemoveOrphanedScratches cannot lock them).
int TReplaceFolder::TState::Hold(int File, const std::string& Name) {
    Release();
    ::flock(File, LOCK_EX | LOCK_NB);
    FHeld = ::fcntl(File, F_DUPFD_CLOEXEC, 0);
    if (FHeld < 0)
        return errno;
    FHeldFor = File;
    FHeldName = Name;
    FHasFinalMode = false;
    return 0;
}

void TReplaceFolder::TState::Release() {
    if (FHeld >= 0)
        ::close(FHeld);
    FHeld = -1;
    FHeldFor = NoFile;
    FHeldName.clear();
    FHasFinalMode = false;
}

// A named scratch: O_EXCL and mode 0600, so nobody else can have the file open, and decrypted
// text in it is never readable by other users while it is written. An unnamed one cannot be
// opened by anybody else at all (only its owner may reach our descriptors through /proc).
int TReplaceFolder::CreateScratch(std::string& Name, TFileHandle& Handle, bool Unnamed,
                                  const TFileInfo* Like) {
    Handle = NoFile;
    FState->FExactScratch = NoFile;
    FState->Release();
    int File = -1;
    Name.clear();
    if (!FState->FOrphansRemoved)
        FState->RemoveOrphanedScratches();
#ifdef O_TMPFILE
    if (Unnamed && !FState->FNoUnnamed && CanNameUnnamedFiles() && !GNoUnnamedFiles.load()) {
        // A copy never carries set-ID bits (CarryAttributes), and a sticky bit is left to
        // fchmod: the plain permission bits only.
        const mode_t Mode = Like != nullptr ? Like->Permissions & 0777 : 0600;
        // Not linkable would be O_EXCL; without it, Place can give the file a name.
        File = ::openat(Fd(FState->FHandle), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, Mode);
        // A file system without unnamed files says so in one of several ways (EOPNOTSUPP,
        // EISDIR from kernels before the flag); the named scratch then reports real trouble.
        FState->FNoUnnamed = File < 0;
        if (File >= 0 && Like != nullptr && Mode == Like->Permissions &&
            FState->CreatedExactly(Mode)) {
            FState->FExactScratch = File;
            FState->FExactPermissions = Mode;
        }
    }
#else
    (void)Unnamed, (void)Like;
#endif
    for (int Try = 0; File < 0 && Try < 100; ++Try) {
        if (const int Error = FState->NextScratchName(Name))
            return Error;
        File = ::openat(Fd(FState->FHandle), Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                        0600);
        if (File < 0 && errno != EEXIST)
            return errno;
        // Locked until the move, which a killed process's is not (above).
        if (File >= 0)
            if (const int Error = FState->Hold(File, Name)) {
                ::unlinkat(Fd(FState->FHandle), Name.c_str(), 0);
                ::close(File);
                Name.clear();
                return Error;
            }
    }
    if (File < 0)
        return EEXIST;
    // A folder that cannot be read cannot take fsync(); its file system is flushed instead,
    // through a descriptor of a file on it.
    if (!FState->FReadable && FState->FAnyFile < 0)
        FState->FAnyFile = ::fcntl(File, F_DUPFD_CLOEXEC, 0);
    Handle = File;
    return 0;
}

// A new file gets the mode it is created with less the umask, or, in a folder with a default
// access list, that list with the mode's bits as its limit. Only without either is the mode
// exactly what was asked for.
bool TReplaceFolder::TState::CreatedExactly(std::uint32_t Mode) {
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

// A scratch held for its move is unlocked only once its name is gone.
int TReplaceFolder::Remove(const std::string& Name) {
    const int Error = ::unlinkat(Fd(FState->FHandle), Name.c_str(), 0) == 0 ? 0 : errno;
    if (!Name.empty() && Name == FState->FHeldName)
        FState->Release();
    return Error;
}

int TReplaceFolder::KeepScratch(TFileHandle) {
    return 0;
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
    const bool Exact = Scratch == FState->FExactScratch && Bits == FState->FExactPermissions;
    FState->FExactScratch = NoFile;
    // A scratch that has its name already (where no unnamed file can be made) keeps only the
    // owner's bits until the move: nobody else may open it while it is complete under a name
    // that no one looks at. Replace gives it the rest, through its descriptor, once it holds
    // the destination's name.
    const bool Named = Scratch == FState->FHeldFor;
    const mode_t Now = Named ? Bits & 0700 : Bits;
    if (Named) {
        FState->FFinalMode = Bits;
        FState->FHasFinalMode = Now != Bits;
    }
    // cp passes over a file system that cannot hold permission bits, and so does a run; a
    // refusal by one that can hold them is an error.
    if (!Exact && ::fchmod(To, Now) != 0 && !PermissionsNotHeld(To, errno))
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
                     &Errors.Context) != 0) {
        const int Error = Errors.Errno != 0 ? Errors.Errno : errno;
        // The destination's file system holds no such attributes (cp passes over them too).
        if (Error == ENOTSUP || Error == EOPNOTSUPP || Error == ENOSYS)
            return 0;
        return Error;
    }
    // An access list sets the group bits (its mask) and the others' bits afresh: a named
    // scratch is narrowed to its owner again, the list's mask with it, until the move. The
    // list's entries are in force for the instant in between (caveat: only where no unnamed
    // file can be made, and only for those the list names).
    Step = TAttributeStep::Permissions;
    if (Named && ::fchmod(To, Now) != 0 && !PermissionsNotHeld(To, errno))
        return errno;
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

std::function<void(const std::string& Replaced)> GBeforeMoveHook;

// The file that held Name is kept through a descriptor that opens nothing (O_PATH, no
// permission needed, no lease broken): after a sound rename it has one name fewer. Some file
// systems' renames keep the replaced file under another name (ntfs-3g truncates a long one),
// and a user would find the plain text beside its encryption.
int TReplaceFolder::Replace(const std::string& Scratch, const std::string& Name,
                            TReplaced* Replaced) {
    TReplaced Ignored;
    if (Replaced == nullptr)
        Replaced = &Ignored;
    const bool Keep = Replaced != &Ignored;
    struct stat Before {};
    int Old = -1;
    *Replaced = TReplaced{};
    if (Keep) {
        Old = ::openat(Fd(FState->FHandle), Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (Old >= 0 && (::fstat(Old, &Before) != 0 || !S_ISREG(Before.st_mode))) {
            ::close(Old);
            Old = -1;
        }
    }
    if (GBeforeMoveHook)
        GBeforeMoveHook(FState->FPath + Name);
    if (::renameat(Fd(FState->FHandle), Scratch.c_str(), Fd(FState->FHandle), Name.c_str()) != 0) {
        const int Error = errno;
        if (Old >= 0)
            ::close(Old);
        return Error;
    }
    // The scratch has the destination's name now: its own bits, and the others may open it.
    // The bits were set on this file already (or its owner's part of them), so a failure
    // here means a file system gone wrong, and leaves the file to its owner alone.
    if (FState->FHeld >= 0 && Scratch == FState->FHeldName) {
        if (FState->FHasFinalMode && ::fchmod(FState->FHeld, FState->FFinalMode) != 0) {
            const int Error = errno;
            if (!PermissionsNotHeld(FState->FHeld, Error))
                Replaced->PermissionsError = Error;
        }
        FState->Release();
    }
    if (Old >= 0) {
        const auto Volume = static_cast<std::uint64_t>(Before.st_dev);
        const auto Index = static_cast<std::uint64_t>(Before.st_ino);
        struct stat After;
        if (::fstat(Old, &After) == 0) {
            Replaced->OriginalKept = After.st_nlink > 0 && After.st_nlink >= Before.st_nlink;
            if (Replaced->OriginalKept)
                Replaced->KeptAs = FState->NameOf(Volume, Index);
        } else {
            // User-space file systems forget a replaced file at once, kept or not (ntfs-3g
            // answers ENOENT, and keeps it under a shortened name when its name was long):
            // the folder tells.
            Replaced->KeptAs = FState->NameOf(Volume, Index);
            Replaced->OriginalKept = !Replaced->KeptAs.empty();
        }
        ::close(Old);
    }
    return 0;
}

// The name in the folder of the file with this identity; empty when none is found there (or
// the file system numbers its entries otherwise than its files, as overlayfs may).
std::string TReplaceFolder::TState::NameOf(std::uint64_t Volume, std::uint64_t Index) {
    std::string Found;
    const int Listing = ::openat(Fd(FHandle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* Folder = Listing >= 0 ? ::fdopendir(Listing) : nullptr;
    if (Folder == nullptr) {
        if (Listing >= 0)
            ::close(Listing);
        return Found;
    }
    while (const dirent* Entry = ::readdir(Folder)) {
        // The entry's own number first: a look at each file would cost a call apiece.
        if (static_cast<std::uint64_t>(Entry->d_ino) != Index)
            continue;
        struct stat St;
        if (::fstatat(Fd(FHandle), Entry->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0 &&
            static_cast<std::uint64_t>(St.st_dev) == Volume &&
            static_cast<std::uint64_t>(St.st_ino) == Index) {
            Found = Entry->d_name;
            break;
        }
    }
    ::closedir(Folder);
    return Found;
}

// linkat never replaces a name that is taken. It names the descriptor itself (AT_EMPTY_PATH)
// where the kernel lets the process that opened the file do that (Linux 6.10 on; before, only
// with a privilege, and ENOENT otherwise), else through the descriptor's /proc entry, whose
// path costs a walk through /proc for every file.
int TReplaceFolder::Place(TFileHandle Scratch, const std::string& Name) {
    int Error = 0;
    if (!GEmptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(Fd(Scratch), "", Fd(FState->FHandle), Name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        Error = errno;
        if (Error == ENOENT)
            GEmptyPathRefused.store(true, std::memory_order_relaxed);
    }
    if (GEmptyPathRefused.load(std::memory_order_relaxed)) {
        const std::string Self = "/proc/self/fd/" + std::to_string(Scratch);
        Error = ::linkat(AT_FDCWD, Self.c_str(), Fd(FState->FHandle), Name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0
                    ? 0
                    : errno;
    }
    if (Error != 0 && Error != EEXIST)
        FState->FNoUnnamed = true; // whatever stood in the way will stand in the next file's too
    return Error;
}

void NameUnnamedFilesThroughProc() {
    GEmptyPathRefused.store(true, std::memory_order_relaxed);
}

void MakeNoUnnamedFiles(bool No) {
    GNoUnnamedFiles.store(No);
}

// Before the name: the file is narrowed to its owner's bits (an access list's mask with them)
// and locked, so that a kill in the instant before the move leaves a file that only its owner
// can read and that the next run in the folder removes (RemoveOrphanedScratches). Replace
// gives it its bits back once it holds the destination's name.
int TReplaceFolder::NameScratch(TFileHandle Scratch, std::string& Name) {
    Name.clear();
    const int File = Fd(Scratch);
    struct stat St;
    if (::fstat(File, &St) != 0)
        return errno;
    const mode_t Final = St.st_mode & 07777;
    const mode_t Own = Final & 0700;
    if (Own != Final && ::fchmod(File, Own) != 0 && !PermissionsNotHeld(File, errno))
        return errno;
    if (const int Error = FState->Hold(File, std::string()))
        return Error;
    FState->FFinalMode = Final;
    FState->FHasFinalMode = Own != Final;
    for (int Try = 0; Try < 100; ++Try) {
        if (const int Error = FState->NextScratchName(Name)) {
            Name.clear();
            FState->Release();
            return Error;
        }
        const int Error = Place(Scratch, Name);
        if (Error != EEXIST) {
            if (Error != 0) {
                Name.clear();
                FState->Release();
            } else {
                FState->FHeldName = Name;
            }
            return Error;
        }
    }
    Name.clear();
    FState->Release();
    return EEXIST;
}

// Until the folder is on disk, a power failure may bring back the former name (the user's
// only copy) pointing nowhere. Some file systems cannot sync a folder at all (EINVAL): there
// is nothing to wait for.
int TReplaceFolder::Flush() {
    const int Result =
        FState->FReadable ? ::fsync(Fd(FState->FHandle)) : ::syncfs(Fd(FState->FAnyFile));
    return Result == 0 || errno == EINVAL ? 0 : errno;
}

} // namespace fe::platform
