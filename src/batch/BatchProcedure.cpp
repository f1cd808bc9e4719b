// The encrypt and decrypt runs over the file list.
//
// How a file is replaced: the result is written to a scratch file created new (O_EXCL) in
// the destination's own folder, so that the final step is a rename() within one file system,
// which POSIX makes atomic. Whatever happens before the rename (an error, a cancel, a kill)
// the destination still holds its former content; after it, the complete new one.
#include "BatchProcedure.h"

#include "FileStream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fe {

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

// A scratch file beside Dest. Until Replace() has renamed it over Dest, the destructor closes
// and removes it, so an error or a cancel leaves nothing behind.
class TScratchFile {
public:
    explicit TScratchFile(const std::string& Dest) : FDest(Dest) {
        FPath = FolderPart(Dest) + SScratchTemplate;
        // mkostemp creates the file with O_EXCL and mode 0600: nobody else can have it open,
        // and decrypted text in it is never readable by other users.
        int Fd = mkostemp(FPath.data(), O_CLOEXEC);
        if (Fd < 0)
            throw EFCreateError(Dest, errno);
        try {
            FStream = std::make_unique<TFileStream>(Fd, FPath);
        } catch (...) {
            close(Fd);
            unlink(FPath.c_str());
            throw;
        }
    }

    ~TScratchFile() {
        if (!FPlaced) {
            FStream.reset();
            unlink(FPath.c_str());
        }
    }

    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    TFileStream& Stream() { return *FStream; }

    // Flushes the scratch when asked and closes it with the close checked (a late write error
    // of a network file system shows only there), all before the rename, so that a write that
    // failed never replaces Dest. Then it renames the scratch over Dest and gives it the
    // listed file's permission bits (and, when it replaces that file, its owner where we
    // may) through a second descriptor kept for that. The bits come after the rename so that
    // a scratch left by a kill at any moment is still owner-only; a kill between the rename
    // and fchmod leaves the new file owner-only too, which is stricter than wanted, never
    // looser.
    void Replace(const struct stat& Like, bool KeepOwner, bool Durable) {
        if (Durable)
            FStream->Flush();
        const int Fd = fcntl(FStream->Handle(), F_DUPFD_CLOEXEC, 0);
        if (Fd < 0)
            throw EOSError(errno, "Cannot keep the file \"" + FPath + "\" open");
        try {
            FStream->Close();
        } catch (...) {
            close(Fd);
            throw;
        }
        if (rename(FPath.c_str(), FDest.c_str()) != 0) {
            const int Error = errno;
            close(Fd);
            throw EFCreateError(FDest, Error);
        }
        FPlaced = true;
        // Before fchmod: a change of owner clears the set-user-ID and set-group-ID bits.
        if (KeepOwner && (Like.st_uid != geteuid() || Like.st_gid != getegid())) {
            // Only root (or a member of the group) may do this; otherwise the file is ours,
            // as any file we write is, and its content is what matters.
            (void)!fchown(Fd, Like.st_uid, Like.st_gid);
        }
        const int ChmodResult = fchmod(Fd, Like.st_mode & 07777);
        const int ChmodError = errno;
        close(Fd); // nothing was written through this descriptor
        if (ChmodResult != 0)
            throw EOSError(ChmodError, "Cannot set the permissions of \"" + FDest + "\"");
        if (Durable)
            SyncFolder(FolderPart(FDest));
    }

private:
    // Makes the rename itself durable: until the folder is on disk, a power failure may bring
    // back the former name (the user's only copy) pointing nowhere.
    static void SyncFolder(const std::string& Folder) {
        const char* Path = Folder.empty() ? "." : Folder.c_str();
        int Fd = open(Path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0)
            throw EOSError(errno, "Cannot open the folder \"" + Folder + "\"");
        int Result = fsync(Fd);
        int Error = errno;
        close(Fd);
        // Some file systems cannot sync a folder at all (EINVAL); there is nothing to wait for.
        if (Result != 0 && Error != EINVAL)
            throw EOSError(Error, "Cannot flush the folder \"" + Folder + "\"");
    }

    std::string FDest;
    std::string FPath;
    std::unique_ptr<TFileStream> FStream;
    bool FPlaced = false;
};

// The file an overwrite replaces: a symbolic link is followed, so the link stays a link and
// its target gets the new content. readlink() answers EINVAL at once for anything that is
// not a link, so a plain file costs one system call.
std::string OverwriteTarget(const std::string& Source) {
    char Buffer[1];
    if (readlink(Source.c_str(), Buffer, sizeof Buffer) < 0)
        return Source;
    char* Resolved = realpath(Source.c_str(), nullptr);
    if (Resolved == nullptr)
        throw EOSError(errno, "Cannot resolve the link \"" + Source + "\"");
    std::string Target(Resolved);
    std::free(Resolved);
    return Target;
}

// Raises E with the stream error's text followed by the system's reason, when there is one.
template <class E> void WithReason(const char* Text, int Errno) {
    if (Errno != 0)
        throw E(std::string(Text) + ". " + SysErrorMessage(Errno));
}

struct TEntry {
    const std::string& Source;
    TBatchDirection Direction;
    TAesKeySize KeySize;
    std::u16string Password;
    bool Overwrite;
};

void ProcessEntry(const TEntry& Entry, TRunProgress& Progress) {
    TFileStream Source(Entry.Source, TFileMode::OpenRead);
    struct stat Info;
    if (fstat(Source.Handle(), &Info) != 0)
        throw EOSError(errno, "Cannot read the attributes of \"" + Entry.Source + "\"");

    std::string Dest;
    if (Entry.Overwrite) {
        Dest = OverwriteTarget(Entry.Source);
    } else {
        const char* Prefix =
            Entry.Direction == TBatchDirection::Encrypt ? SEncryptedPrefix : SDecryptedPrefix;
        Dest = FolderPart(Entry.Source) + Prefix + NamePart(Entry.Source);
    }

    TScratchFile Scratch(Dest);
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
    // Copies need no fsync: the listed file is untouched, and skipping it keeps a batch of
    // many small files close to the speed of a plain copy.
    Scratch.Replace(Info, Entry.Overwrite, Entry.Overwrite);
}

// Sizes of the listed files for the progress total: regular files only; anything missing or
// odd counts 0 here and fails with its proper error when its turn comes.
std::vector<std::uint64_t> ListedSizes(const std::vector<std::string>& Files) {
    std::vector<std::uint64_t> Sizes(Files.size(), 0);
    for (std::size_t I = 0; I < Files.size(); ++I) {
        struct stat Info;
        if (stat(Files[I].c_str(), &Info) == 0 && S_ISREG(Info.st_mode))
            Sizes[I] = static_cast<std::uint64_t>(Info.st_size);
    }
    return Sizes;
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
    TRunProgress Progress(Ui, ListedSizes(Files), Count);

    for (int I = 0; I < Count; ++I) {
        const std::string& File = Files[I];
        bool Overwrite = false;
        try {
            Progress.StartEntry(I, File);
            Progress.CheckCancel();
            Overwrite = Ui.OverwriteChecked();
            TEntry Entry{File, Direction, KeySize, Ui.PasswordText(), Overwrite};
            ProcessEntry(Entry, Progress);
            Progress.FinishEntry();
        } catch (const ECancelled&) {
            Ui.ShowNotice(SCancelled);
            Ui.RemoveDoneFiles(I);
            return TBatchOutcome::Cancelled;
        } catch (const EFCreateError& E) {
            Ui.ShowError(File, ExplainFailure(File, Overwrite, E.what()));
            Ui.RemoveDoneFiles(I);
            return TBatchOutcome::Failed;
        } catch (const std::exception& E) {
            // fe::Exception included: its message is what() itself.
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
    std::string::size_type Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string NamePart(const std::string& Path) {
    std::string::size_type Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

} // namespace fe
