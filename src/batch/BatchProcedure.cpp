// The encrypt and decrypt runs over the file list.
//
// How a file is replaced: the result is written to a scratch file created new (O_EXCL) in
// the destination's own folder, so that the final step is a rename() within one file system,
// which POSIX makes atomic. Whatever happens before the rename (an error, a cancel, a kill)
// the destination still holds its former content; after it, the complete new one.
#include "BatchProcedure.h"

#include "FileStream.h"
#include "PlatformError.h"
#include "PlatformFile.h"

#include <algorithm>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <cerrno>
#include <climits>
#include <compare>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace fe {

std::function<void(const std::string& Dest)> GBeforeReplaceHook;

namespace {

constexpr const char* SUnknownError = "Unknown error";
constexpr const char* SFolderNotWritable1 = "文件夹“";
constexpr const char* SFolderNotWritable2 =
    "”不可写：为了安全地替换文件，文件所在的文件夹必须可写。";
// Hidden, so a scratch file left by a killed run does not clutter the user's view of the
// folder; mkostemp replaces the X's.
constexpr const char* SScratchTemplate = ".fe-XXXXXX";

// Progress over the whole run, kept in one object so that a chunk costs no allocation: only
// BytesDone changes between the reports of one entry.
class TRunProgress {
public:
    TRunProgress(TBatchSurroundings& Ui, std::vector<std::uint64_t> Sizes, int Count)
        : FUi(Ui), FSizes(std::move(Sizes)) {
        FProgress.Count = Count;
        for (std::uint64_t Size : FSizes)
            FProgress.BytesTotal += Size;
    }

    void StartEntry(int Index, const std::string& File) {
        FProgress.Index = Index;
        FProgress.File = File;
        FEntryRead = 0;
        FProgress.BytesDone = FBase;
        FUi.ReportProgress(FProgress);
    }

    // Bytes taken from the listed file so far. The count is held to the size seen at the
    // start of the run, so the bar never runs past its total when a file grew meanwhile or
    // the cipher reads a block twice (decryption checks the last block first).
    void Read(std::int64_t Count) {
        if (Count > 0)
            FEntryRead += static_cast<std::uint64_t>(Count);
        FProgress.BytesDone = FBase + std::min(FEntryRead, FSizes[FProgress.Index]);
        FUi.ReportProgress(FProgress);
    }

    void FinishEntry() {
        FBase += FSizes[FProgress.Index];
        FProgress.BytesDone = FBase;
        FUi.ReportProgress(FProgress);
    }

    void CheckCancel() {
        if (FUi.CancelRequested())
            throw ECancelled();
    }

private:
    TBatchSurroundings& FUi;
    std::vector<std::uint64_t> FSizes;
    TBatchProgress FProgress;
    std::uint64_t FBase = 0;
    std::uint64_t FEntryRead = 0;
};

// The listed file as the cipher sees it: every read is counted and reported, and a cancel
// request is honoured before the next chunk is read.
class TProgressStream : public TStream {
public:
    TProgressStream(TStream& Source, TRunProgress& Progress)
        : FSource(Source), FProgress(Progress) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        FProgress.CheckCancel();
        std::int64_t Done = FSource.Read(Buffer, Count);
        FProgress.Read(Done);
        return Done;
    }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        return FSource.Write(Buffer, Count);
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        return FSource.Seek(Offset, Origin);
    }
    void SetSize(std::int64_t NewSize) override { FSource.SetSize(NewSize); }
    std::int64_t Size() override { return FSource.Size(); }

private:
    TStream& FSource;
    TRunProgress& FProgress;
};

// Identity of a file: device and inode. Two paths name the same file when these agree.
struct TFileId {
    dev_t Device;
    ino_t Inode;
    bool operator==(const TFileId&) const = default;
    auto operator<=>(const TFileId&) const = default;
};

TFileId IdOf(const struct stat& Info) {
    return {Info.st_dev, Info.st_ino};
}

// The destination's folder, opened once per entry: the scratch file is created in it, the
// destination checked and replaced through it (openat, fstatat, renameat), so a folder or
// link swapped under its name meanwhile cannot redirect any of these steps. A folder that
// may be written but not read (mode 0300) can still be worked in through an O_PATH
// descriptor; only flushing it then takes another way (Flush).
class TFolder {
public:
    // Returns false with errno set when the folder cannot be opened.
    bool Open(const std::string& Folder) {
        FPath = Folder.empty() ? std::string(".") : Folder;
        FFd = open(FPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FReadable = FFd >= 0;
        if (FFd < 0 && errno == EACCES)
            FFd = open(FPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return FFd >= 0;
    }
    ~TFolder() {
        if (FFd >= 0)
            close(FFd);
    }
    int Fd() const { return FFd; }
    const std::string& Path() const { return FPath; }

    // Makes a rename in the folder durable: until the folder is on disk, a power failure may
    // bring back the former name (the user's only copy) pointing nowhere. A folder we could
    // not open for reading cannot take fsync(); its whole file system is flushed instead,
    // through AnyFile, a descriptor of a file on it. Returns 0 or the errno of the failure;
    // some file systems cannot sync a folder at all (EINVAL): there is nothing to wait for.
    int Flush(int AnyFile) const {
        const int Result = FReadable ? fsync(FFd) : syncfs(AnyFile);
        return Result == 0 || errno == EINVAL ? 0 : errno;
    }

    TFolder() = default;
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

private:
    int FFd = -1;
    bool FReadable = false;
    std::string FPath;
};

// Opens Name in Folder for reading without following a link in its last component, and
// refuses anything but a regular file. Returns the descriptor, or -1 with Error set.
int OpenRegularAt(const TFolder& Folder, const std::string& Name, int& Error) {
    int Fd;
    do
        Fd = openat(Folder.Fd(), Name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        Error = errno;
        return -1;
    }
    struct stat Info;
    int Flags;
    if (fstat(Fd, &Info) != 0 || (Flags = fcntl(Fd, F_GETFL)) < 0 ||
        fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) != 0) {
        Error = errno;
        close(Fd);
        return -1;
    }
    if (!S_ISREG(Info.st_mode)) {
        Error = S_ISDIR(Info.st_mode) ? EISDIR : ENODEV;
        close(Fd);
        return -1;
    }
    posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint only; failure is harmless
    return Fd;
}

// Creates a new file ".fe-XXXXXX" (six random characters) in Folder with O_EXCL and mode
// 0600: nobody else can have it open, and decrypted text in it is never readable by other
// users while it is written. Returns the descriptor, or -1 with errno set.
int CreateScratchAt(const TFolder& Folder, std::string& Name) {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int Try = 0; Try < 100; ++Try) {
        unsigned char Random[6];
        if (getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random))
            return -1;
        Name = SScratchTemplate;
        Name.resize(Name.size() - sizeof Random);
        for (unsigned char R : Random)
            Name += Letters[R % (sizeof Letters - 1)];
        const int Fd =
            openat(Folder.Fd(), Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (Fd >= 0 || errno != EEXIST)
            return Fd;
    }
    errno = EEXIST;
    return -1;
}

// Collects the first error that libattr reports while it copies attributes.
struct TAttrErrors {
    error_context Context{&TAttrErrors::Report, nullptr, nullptr};
    std::string First;
    int Errno = 0;

    static void Report(error_context* Context, const char* Format, ...) {
        auto* Self = reinterpret_cast<TAttrErrors*>(Context);
        const int Error = errno;
        if (!Self->First.empty())
            return;
        char Text[512];
        va_list Args;
        va_start(Args, Format);
        std::vsnprintf(Text, sizeof Text, Format, Args);
        va_end(Args);
        Self->First = Text;
        Self->Errno = Error;
    }
};
static_assert(std::is_standard_layout_v<TAttrErrors>, "libattr sees only the first member");

bool IsAccessList(const char* Name) {
    return std::strcmp(Name, "system.posix_acl_access") == 0 ||
           std::strcmp(Name, "system.nfs4_acl") == 0 || std::strcmp(Name, "system.nfs4acl") == 0;
}

// An overwrite keeps every extended attribute of the file it replaces, its access list
// included, except those the system's list (/etc/xattr.conf) says to skip, file capabilities
// (the kernel itself drops them from a file whose content is written, as it does set-ID
// bits) and, for a user other than root, the trusted namespace that only root may write.
extern "C" int KeepOnOverwrite(const char* Name, error_context* Context) {
    if (attr_copy_action(Name, Context) == ATTR_ACTION_SKIP)
        return 0;
    if (std::strcmp(Name, "security.capability") == 0)
        return 0;
    return geteuid() == 0 || std::strncmp(Name, "trusted.", 8) != 0;
}

// A copy takes the listed file's access list, as it takes its permission bits, and nothing
// else: other attributes (labels, user data) belong to the file, not to who may read it.
extern "C" int KeepOnCopy(const char* Name, error_context*) {
    return IsAccessList(Name);
}

// Copies the access list and, for an overwrite, the other extended attributes of the listed
// file (From) to the scratch file (To). A file system without extended attributes has none
// to copy.
void CopyAttributes(int From, int To, bool Overwrite, const std::string& Dest) {
    TAttrErrors Errors;
    if (attr_copy_fd(nullptr, From, nullptr, To, Overwrite ? KeepOnOverwrite : KeepOnCopy,
                     &Errors.Context) != 0) {
        const int Error = Errors.Errno != 0 ? Errors.Errno : errno;
        throw Exception("Cannot give \"" + ExpandFileName(Dest) +
                        "\" the access list and extended attributes of the listed file. " +
                        SysErrorMessage(Error));
    }
}

// Gives the scratch file (Fd) the listed file's owner when it replaces that file, its
// permission bits, and its access list and extended attributes (CopyAttributes); LikeFd is
// the listed file, open. Changing the owner needs root (or, for the group alone, a member of it);
// otherwise the file stays ours, as any file we write is. The set-user-ID and set-group-ID
// bits come along only when the owner and the group both came along: a program of one user
// must never become a set-ID program of another (root decrypting a user's 6755 file).
void TakeAttributes(int Fd, int LikeFd, const struct stat& Like, bool KeepOwner,
                    const std::string& Dest) {
    struct stat Mine;
    if (fstat(Fd, &Mine) != 0)
        throw EOSError(errno, "Cannot read the attributes of \"" + Dest + "\"");
    if (KeepOwner && (Mine.st_uid != Like.st_uid || Mine.st_gid != Like.st_gid)) {
        if (fchown(Fd, Like.st_uid, Like.st_gid) == 0) {
            Mine.st_uid = Like.st_uid;
            Mine.st_gid = Like.st_gid;
        } else if (Mine.st_gid != Like.st_gid &&
                   fchown(Fd, static_cast<uid_t>(-1), Like.st_gid) == 0) {
            Mine.st_gid = Like.st_gid;
        }
    }
    mode_t Bits = Like.st_mode & 07777;
    if (!KeepOwner || Mine.st_uid != Like.st_uid || Mine.st_gid != Like.st_gid)
        Bits &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (fchmod(Fd, Bits) != 0)
        throw EOSError(errno, "Cannot set the permissions of \"" + Dest + "\"");
    // After fchmod: setting an access list also sets the group bits to its mask.
    CopyAttributes(LikeFd, Fd, KeepOwner, Dest);
}

// What a replacement must carry over from the listed file and check before the rename.
struct TLikeness {
    const struct stat* Like;              // the listed file as it was opened
    int LikeFd = -1;                      // and its descriptor
    bool KeepOwner = false;               // the destination is the listed file itself
    const TFileId* MustReplace = nullptr; // the destination must still be this file
};

// A scratch file beside Dest, in its folder. Until Replace() has renamed it over Dest, the
// destructor closes and removes it, so an error or a cancel leaves nothing behind.
class TScratchFile {
public:
    TScratchFile(const TFolder& Folder, const std::string& Dest)
        : FFolder(Folder), FDest(Dest), FDestName(NamePart(Dest)) {
        int Fd = CreateScratchAt(Folder, FName);
        if (Fd < 0)
            throw EFCreateError(Dest, errno);
        try {
            FStream = std::make_unique<TFileStream>(Fd, FolderPart(Dest) + FName);
        } catch (...) {
            close(Fd);
            unlinkat(FFolder.Fd(), FName.c_str(), 0);
            throw;
        }
    }

    ~TScratchFile() {
        if (!FPlaced) {
            FStream.reset();
            unlinkat(FFolder.Fd(), FName.c_str(), 0);
        }
    }

    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    TFileStream& Stream() { return *FStream; }

    // Everything that can fail comes before the rename, so that an entry reported failed has
    // changed nothing: the flush when asked, the owner, permission bits and access list of
    // the listed file, the close with its result checked (a late write error of a network
    // file system shows only there) and, for an overwrite, the check that the name still
    // holds the file that was read. The scratch is complete before it takes the listed
    // file's permissions, so a kill at any moment leaves either an owner-only scratch or a
    // complete one. After the rename only the folder's flush remains, when Durable; its
    // failure cannot undo the replacement and comes back as a warning (empty when none).
    std::string Replace(const TLikeness& L, bool Durable, int AnyFileOnTheDisk) {
        if (Durable)
            FStream->Flush();
        TakeAttributes(FStream->Handle(), L.LikeFd, *L.Like, L.KeepOwner, FDest);
        FStream->Close();
        if (L.MustReplace != nullptr)
            CheckStillThere(*L.MustReplace);
        if (renameat(FFolder.Fd(), FName.c_str(), FFolder.Fd(), FDestName.c_str()) != 0)
            throw EFCreateError(FDest, errno);
        FPlaced = true;
        if (!Durable)
            return {};
        if (const int Error = FFolder.Flush(AnyFileOnTheDisk))
            return "the file was replaced, but its folder could not be flushed to the disk, so "
                   "a power failure may bring back the former content. " +
                   SysErrorMessage(Error);
        return {};
    }

private:
    // The name in the folder must still be the file that was opened and read: a link or file
    // swapped in its place meanwhile must not be replaced, nor be given the file's owner.
    void CheckStillThere(const TFileId& Id) const {
        struct stat Now;
        if (fstatat(FFolder.Fd(), FDestName.c_str(), &Now, AT_SYMLINK_NOFOLLOW) != 0 ||
            IdOf(Now) != Id)
            throw Exception("\"" + ExpandFileName(FDest) +
                            "\" was moved or replaced by another file while it was read; it was "
                            "left as it is");
    }

    const TFolder& FFolder;
    std::string FDest;
    std::string FDestName;
    std::string FName;
    std::unique_ptr<TFileStream> FStream;
    bool FPlaced = false;
};

// The file an overwrite replaces: a symbolic link is resolved here, once, so the link stays a
// link and its target gets the new content. The target is then opened, checked and replaced
// only through its folder's descriptor, never by this path again. readlink() answers EINVAL
// at once for anything that is not a link, so a plain file costs one system call.
std::string OverwriteTarget(const std::string& Source) {
    char Buffer[1];
    if (readlink(Source.c_str(), Buffer, sizeof Buffer) < 0)
        return Source;
    char* Resolved = realpath(Source.c_str(), nullptr);
    if (Resolved == nullptr)
        throw EFOpenError(Source, errno);
    std::string Target(Resolved);
    std::free(Resolved);
    return Target;
}

// Raises E with the stream error's text followed by the system's reason, when there is one.
template <class E> void WithReason(const char* Text, int Errno) {
    if (Errno != 0)
        throw E(std::string(Text) + ". " + SysErrorMessage(Errno), platform::ErrorKindOf(Errno));
}

// Identities and names of every listed file, taken at the start of the run, so that a copy
// can be kept from replacing a file that is itself listed. A listed link counts as itself and
// as its target.
class TListedFiles {
public:
    // One lstat a file (and a stat for a link), which also gives the sizes for the progress
    // total: on a virtual machine every system call costs microseconds, and a run over many
    // small files pays them thousands of times.
    explicit TListedFiles(const std::vector<std::string>& Files) : FSizes(Files.size(), 0) {
        FCwd = ExpandFileName(".");
        if (!FCwd.empty() && FCwd.back() != '/')
            FCwd += '/';
        for (std::size_t I = 0; I < Files.size(); ++I) {
            const std::string& File = Files[I];
            struct stat Info;
            bool Known = lstat(File.c_str(), &Info) == 0;
            if (Known)
                FIds.push_back(IdOf(Info));
            if (Known && S_ISLNK(Info.st_mode)) {
                Known = stat(File.c_str(), &Info) == 0;
                if (Known)
                    FIds.push_back(IdOf(Info));
            }
            // Regular files only; anything missing or odd counts 0 here and fails with its
            // proper error when its turn comes.
            if (Known && S_ISREG(Info.st_mode))
                FSizes[I] = static_cast<std::uint64_t>(Info.st_size);
            FNames.push_back(Absolute(File));
        }
        // Sorted, so that each entry's look-up is a binary search: a run over many thousands
        // of files must not cost the square of their number.
        std::sort(FIds.begin(), FIds.end());
        std::sort(FNames.begin(), FNames.end());
    }

    bool Contains(const std::string& Path, const struct stat* Info) const {
        if (Info != nullptr && std::binary_search(FIds.begin(), FIds.end(), IdOf(*Info)))
            return true;
        return std::binary_search(FNames.begin(), FNames.end(), Absolute(Path));
    }

    // Sizes of the listed files, for the progress total.
    const std::vector<std::uint64_t>& Sizes() const { return FSizes; }

private:
    // ExpandFileName, with the working folder taken once for the run rather than per name.
    std::string Absolute(const std::string& Path) const {
        if (Path.empty() || Path[0] == '/' || FCwd.empty() || FCwd[0] != '/')
            return ExpandFileName(Path);
        return ExpandFileName(FCwd + Path);
    }

    std::vector<TFileId> FIds;
    std::vector<std::string> FNames;
    std::vector<std::uint64_t> FSizes;
    std::string FCwd;
};

struct TEntry {
    const std::string& Source;
    TBatchDirection Direction;
    TAesKeySize KeySize;
    std::u16string Password;
    bool Overwrite;
    const TListedFiles& Listed;
    TBatchSurroundings& Ui;
};

// Opens the file an overwrite reads and replaces: the listed path's link resolved once, its
// folder opened, the file opened in that folder without following a link again.
std::unique_ptr<TFileStream> OpenForOverwrite(const std::string& Source, const std::string& Dest,
                                              TFolder& Folder) {
    if (!Folder.Open(FolderPart(Dest)))
        throw EFOpenError(Source, errno);
    int Error = 0;
    const int Fd = OpenRegularAt(Folder, NamePart(Dest), Error);
    if (Fd < 0)
        throw EFOpenError(Source, Error);
    try {
        return std::make_unique<TFileStream>(Fd, Source);
    } catch (...) {
        close(Fd);
        throw;
    }
}

// An overwrite replaces one name of a file; other names (hard links) would keep the former
// content, plain text after an encryption, while the run reports the file done.
void RefuseHardLinks(const std::string& Source, const struct stat& Info) {
    if (Info.st_nlink > 1)
        throw Exception("\"" + ExpandFileName(Source) + "\" has " + std::to_string(Info.st_nlink) +
                        " names (hard links), and overwriting it would replace only this one; "
                        "it was left as it is (a copy can still be written)");
}

// After the last read: data written to the listed file meanwhile would be missing from the
// result, which must then not replace anything.
void CheckUnchanged(const std::string& Source, int Fd, const struct stat& Opened) {
    struct stat Now;
    if (fstat(Fd, &Now) != 0)
        throw EOSError(errno, "Cannot read the attributes of \"" + Source + "\"");
    if (Now.st_size != Opened.st_size || Now.st_mtim.tv_sec != Opened.st_mtim.tv_sec ||
        Now.st_mtim.tv_nsec != Opened.st_mtim.tv_nsec)
        throw Exception("\"" + ExpandFileName(Source) +
                        "\" changed while it was read; nothing was replaced");
}

void ProcessEntry(const TEntry& Entry, TRunProgress& Progress) {
    std::string Dest;
    TFolder Folder;
    std::unique_ptr<TFileStream> SourceFile;
    if (Entry.Overwrite) {
        Dest = OverwriteTarget(Entry.Source);
        SourceFile = OpenForOverwrite(Entry.Source, Dest, Folder);
    } else {
        SourceFile = std::make_unique<TFileStream>(Entry.Source, TFileMode::OpenRead);
        const char* Prefix =
            Entry.Direction == TBatchDirection::Encrypt ? SEncryptedPrefix : SDecryptedPrefix;
        Dest = FolderPart(Entry.Source) + Prefix + NamePart(Entry.Source);
        if (!Folder.Open(FolderPart(Dest)))
            throw EFCreateError(Dest, errno);
    }
    TFileStream& Source = *SourceFile;
    struct stat Info;
    if (fstat(Source.Handle(), &Info) != 0)
        throw EOSError(errno, "Cannot read the attributes of \"" + Entry.Source + "\"");
    const TFileId SourceId = IdOf(Info);
    if (Entry.Overwrite) {
        RefuseHardLinks(Entry.Source, Info);
    } else {
        struct stat Existing;
        const bool Exists =
            fstatat(Folder.Fd(), NamePart(Dest).c_str(), &Existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (Entry.Listed.Contains(Dest, Exists ? &Existing : nullptr))
            throw Exception("the copy \"" + ExpandFileName(Dest) +
                            "\" would replace a file listed in this run; nothing was written");
    }

    TScratchFile Scratch(Folder, Dest);
    // An overwrite is flushed before the rename: let the disk take the file while it is made.
    if (Entry.Overwrite)
        Scratch.Stream().WriteBehindToDisk();
    TProgressStream Counted(Source, Progress);
    try {
        if (Entry.Direction == TBatchDirection::Encrypt)
            AesEncryptStream(Counted, Scratch.Stream(), Entry.Password, Entry.KeySize);
        else
            AesDecryptStream(Counted, Scratch.Stream(), Entry.Password, Entry.KeySize);
    } catch (const EWriteError&) {
        // A full disk or a file size limit is the usual cause; say so, the bare stream text
        // leaves the user guessing.
        WithReason<EWriteError>(SWriteError, Scratch.Stream().LastError());
        throw;
    } catch (const EReadError&) {
        WithReason<EReadError>(SReadError, Source.LastError());
        throw;
    }
    if (GBeforeReplaceHook)
        GBeforeReplaceHook(Dest);
    CheckUnchanged(Entry.Source, Source.Handle(), Info);
    if (Entry.Overwrite) {
        struct stat Now;
        if (fstat(Source.Handle(), &Now) == 0)
            RefuseHardLinks(Entry.Source, Now); // a name added while it was read
    }
    // Copies need no fsync: the listed file is untouched, and skipping it keeps a batch of
    // many small files close to the speed of a plain copy.
    TLikeness Like{&Info, static_cast<int>(Source.Handle()), Entry.Overwrite,
                   Entry.Overwrite ? &SourceId : nullptr};
    const std::string Warning = Scratch.Replace(Like, Entry.Overwrite, Source.Handle());
    if (!Warning.empty())
        Entry.Ui.ShowWarning(Entry.Source, Warning);
}

// A file is replaced through a scratch file written beside it and renamed over it, so its
// folder must be writable even when the file itself is. The bare "Cannot create file ...
// Permission denied" would leave a user who may write the file puzzled; say why.
std::string ExplainFailure(const std::string& Source, bool Overwrite, const char* Message) {
    if (!Overwrite)
        return Message;
    std::string Folder;
    try {
        Folder = FolderPart(OverwriteTarget(Source));
    } catch (const std::exception&) {
        return Message;
    }
    if (access(Folder.empty() ? "." : Folder.c_str(), W_OK) == 0 ||
        (errno != EACCES && errno != EROFS))
        return Message;
    return std::string(Message) + "\n" + SFolderNotWritable1 + (Folder.empty() ? "." : Folder) +
           SFolderNotWritable2;
}

TBatchOutcome Run(TBatchSurroundings& Ui, TBatchDirection Direction, TAesKeySize KeySize) {
    // Before anything else, even with an empty list.
    if (Ui.PasswordText().empty()) {
        Ui.ShowNotice(SEnterPassword);
        return TBatchOutcome::NoPassword;
    }

    // N is taken once; the list cannot change under a run, so its entries are read here.
    const int Count = Ui.FileCount();
    std::vector<std::string> Files;
    Files.reserve(Count > 0 ? Count : 0);
    for (int I = 0; I < Count; ++I)
        Files.push_back(Ui.FileAt(I));
    const TListedFiles Listed(Files);
    TRunProgress Progress(Ui, Listed.Sizes(), Count);

    for (int I = 0; I < Count; ++I) {
        const std::string& File = Files[I];
        bool Overwrite = false;
        try {
            Progress.StartEntry(I, File);
            Progress.CheckCancel();
            Overwrite = Ui.OverwriteChecked();
            TEntry Entry{File, Direction, KeySize, Ui.PasswordText(), Overwrite, Listed, Ui};
            ProcessEntry(Entry, Progress);
            Progress.FinishEntry();
        } catch (const ECancelled&) {
            Ui.ShowNotice(SCancelled);
            Ui.RemoveDoneFiles(I);
            return TBatchOutcome::Cancelled;
        } catch (const Exception& E) {
            // fe::Exception's message is what() itself; a file that could not be created gets
            // the reason a writable file may still not be replaceable.
            const bool Create = dynamic_cast<const EFCreateError*>(&E) != nullptr;
            Ui.ShowFailure(File, Create ? ExplainFailure(File, Overwrite, E.what()) : E.what(),
                           E.Kind());
            Ui.RemoveDoneFiles(I);
            return TBatchOutcome::Failed;
        } catch (const std::exception& E) {
            Ui.ShowError(File, E.what());
            Ui.RemoveDoneFiles(I);
            return TBatchOutcome::Failed;
        } catch (...) {
            Ui.ShowError(File, SUnknownError);
            Ui.RemoveDoneFiles(I);
            return TBatchOutcome::Failed;
        }
    }

    Ui.ShowNotice(Direction == TBatchDirection::Encrypt ? SEncryptDone : SDecryptDone);
    // Only once the notice has been closed.
    Ui.ClearFiles();
    return TBatchOutcome::Completed;
}

} // namespace

TBatchOutcome RunBatch(TBatchSurroundings& Ui, TBatchDirection Direction, TAesKeySize KeySize) {
    try {
        return Run(Ui, Direction, KeySize);
    } catch (...) {
        // Only the surroundings themselves can get here (a failing notice or list); there is
        // nobody left to tell, and the caller was promised no exception.
        return TBatchOutcome::Failed;
    }
}

void AppendFiles(TBatchSurroundings& Ui, const std::vector<std::string>& Paths) {
    for (const std::string& Path : Paths)
        Ui.AppendFile(Path);
}

std::string FolderPart(const std::string& Path) {
    const std::size_t Separator = platform::LastPathSeparator(Path);
    return Separator == std::string::npos ? std::string() : Path.substr(0, Separator + 1);
}

std::string NamePart(const std::string& Path) {
    const std::size_t Separator = platform::LastPathSeparator(Path);
    return Separator == std::string::npos ? Path : Path.substr(Separator + 1);
}

} // namespace fe
