// The encrypt and decrypt runs over the file list.
//
// How a file is replaced: the result is written to a scratch file created new in the
// destination's own folder, so that the final step is a move within one file system, which
// the system makes atomic (PlatformReplace.h). Whatever happens before the move (an error, a
// cancel, a kill) the destination still holds its former content; after it, the complete new
// one.
#include "batch/BatchProcedure.h"

#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformNames.h"
#include "platform/PlatformReplace.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

namespace fe {

std::function<void(const std::string& Dest)> GBeforeReplaceHook;

namespace {

constexpr const char* SUnknownError = "Unknown error";

// Progress over the whole run, kept in one object so that a chunk costs no allocation: only
// BytesDone changes between the reports of one entry.
class TRunProgress {
public:
    TRunProgress(TBatchObserver& Ui, std::vector<std::uint64_t> Sizes, int Count)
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
    TBatchObserver& FUi;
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

using platform::TFileIdentity;
using platform::TFileInfo;
using platform::TReplaceFolder;

bool IdentityBefore(const TFileIdentity& A, const TFileIdentity& B) {
    return A.Volume != B.Volume ? A.Volume < B.Volume : A.Index < B.Index;
}

std::string AttributesError(const std::string& Path) {
    return "Cannot read the attributes of \"" + Path + "\"";
}

// Gives the scratch file the listed file's attributes (TReplaceFolder::CarryAttributes), with
// the failing part named in the error.
void CarryAttributes(TReplaceFolder& Folder, TFileStream& Like, TFileStream& Scratch,
                     bool Replacing, const std::string& Dest, TFileInfo& LikeNow) {
    using TStep = TReplaceFolder::TAttributeStep;
    TStep Step = TStep::Read;
    const int Error =
        Folder.CarryAttributes(Like.Handle(), Scratch.Handle(), Replacing, Step, &LikeNow);
    if (Error == 0)
        return;
    switch (Step) {
    case TStep::Read:
        throw EOSError(Error, AttributesError(Dest));
    case TStep::Permissions:
        throw EOSError(Error, "Cannot set the permissions of \"" + Dest + "\"");
    case TStep::AccessList:
        break;
    }
    throw Exception("Cannot give \"" + ExpandFileName(Dest) +
                        "\" the access list and extended attributes of the listed file. " +
                        SysErrorMessage(Error),
                    platform::ErrorKindOf(Error));
}

// What a replacement takes over from the listed file and checks before the move.
struct TLikeness {
    std::unique_ptr<TFileStream>& Like;     // the listed file, open; closed before the move
    bool Replacing = false;                 // the destination is the listed file itself
    const TFileInfo* MustReplace = nullptr; // the destination must still be this file, as read
    // The last check of the listed file, with what was read of it for its attributes.
    std::function<void(const TFileInfo& Now)> CheckLike;
    // The check of a file found holding the destination's name when an unnamed copy takes it.
    std::function<void()> CheckTaken;
};

// A scratch file beside Dest, in its folder. Until Replace() has moved it over Dest, the
// destructor closes and removes it, so an error or a cancel leaves nothing behind.
class TScratchFile {
public:
    // Unnamed: for a copy, a file without a name where the system has them (FName stays
    // empty), named only when complete; Like is what the open saw of the listed file.
    TScratchFile(TReplaceFolder& Folder, const std::string& Dest, bool Unnamed,
                 const TFileInfo& Like)
        : FFolder(Folder), FDest(Dest), FDestName(NamePart(Dest)) {
        platform::TFileHandle Handle = platform::NoFile;
        if (const int Error = Folder.CreateScratch(FName, Handle, Unnamed, &Like))
            throw EFCreateError(Dest, Error);
        try {
            FStream = std::make_unique<TFileStream>(
                Handle, FName.empty() ? Dest : FolderPart(Dest) + FName, TFileStream::NewEmptyFile);
        } catch (...) {
            platform::CloseFile(Handle);
            if (!FName.empty())
                FFolder.Remove(FName);
            throw;
        }
    }

    ~TScratchFile() {
        if (!FPlaced) {
            FStream.reset(); // an unnamed scratch is gone with its last descriptor
            if (!FName.empty())
                FFolder.Remove(FName);
        }
    }

    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    TFileStream& Stream() { return *FStream; }
    bool Named() const { return !FName.empty(); }

    // Everything that can fail comes before the move, so that an entry reported failed has
    // changed nothing: the flush when asked, the attributes and access list of the listed
    // file, the check that it did not change while it was read, the close with its result checked
    // (a late write error of a network file system shows only there) and, for an overwrite, the
    // check that the name still holds the file that was read, unchanged. The scratch is complete
    // before it takes the listed file's permissions, so a kill at any moment leaves either an
    // owner-only scratch or a complete one (and where the scratch has no name until the move,
    // nothing). The listed file is closed before that last check: Windows cannot move a file
    // over one that is held open. After the move only the folder's flush remains, when
    // Durable; its failure cannot undo the replacement and comes back as a warning (empty when
    // none). A file system whose move kept the replaced file under another name fails the
    // entry after it, as the user must know that the original is still there.
    std::string Replace(const TLikeness& L, bool Durable) {
        if (Durable)
            FStream->Flush();
        TFileInfo LikeNow;
        CarryAttributes(FFolder, *L.Like, *FStream, L.Replacing, FDest, LikeNow);
        L.CheckLike(LikeNow);
        platform::TReplaced Replaced;
        if (!PlaceUnnamed(L)) {
            L.Like.reset();
            if (L.MustReplace != nullptr)
                CheckStillThere(*L.MustReplace);
            // An unnamed scratch (an overwrite) gets a name only now, for the move: a run
            // killed before leaves nothing behind.
            if (FName.empty())
                if (const int Error = FFolder.NameScratch(FStream->Handle(), FName))
                    throw EFCreateError(FDest, Error);
            if (const int Error = FFolder.KeepScratch(FStream->Handle()))
                throw EFCreateError(FDest, Error);
            FStream->Close();
            if (const int Error = FFolder.Replace(FName, FDestName, &Replaced))
                throw EFCreateError(FDest, Error);
        }
        FPlaced = true;
        std::string Warning;
        if (Durable)
            if (const int Error = FFolder.Flush())
                Warning = "the file was replaced, but its folder could not be flushed to the "
                          "disk, so a power failure may bring back the former content. " +
                          SysErrorMessage(Error);
        if (Replaced.OriginalKept)
            throw Exception(
                "\"" + ExpandFileName(FDest) +
                    "\" has its new content, but the file system kept the file it "
                    "replaced " +
                    (Replaced.KeptAs.empty()
                         ? std::string("under another name")
                         : "as \"" + ExpandFileName(FolderPart(FDest) + Replaced.KeptAs) + "\"") +
                    ": the original still exists",
                TErrorKind::OriginalKept);
        return Warning;
    }

private:
    // A copy without a name is named while still open, its descriptor being the only way to
    // reach it; a late write error at the close takes the name away again, so the entry
    // fails with nothing left behind, as it would before a move. True when placed. When a
    // file holds the name, that file is checked and the copy gets a scratch name instead, to
    // be moved over it as a named scratch is (false): a file replaced must never be lost to
    // a failing close.
    bool PlaceUnnamed(const TLikeness& L) {
        if (!FName.empty() || L.MustReplace != nullptr)
            return false;
        int Error = FFolder.Place(FStream->Handle(), FDestName);
        if (Error != 0 && platform::ErrorKindOf(Error) == TErrorKind::Exists) {
            L.CheckTaken();
            if ((Error = FFolder.NameScratch(FStream->Handle(), FName)) == 0)
                return false;
        }
        if (Error != 0)
            throw EFCreateError(FDest, Error);
        try {
            FStream->Close();
        } catch (...) {
            FFolder.Remove(FDestName);
            throw;
        }
        L.Like.reset();
        return true;
    }

    // The name in the folder must still be the file that was opened and read, as it was: a
    // link or file swapped in its place meanwhile must not be replaced, nor be given the
    // file's owner, and data written to it since would be lost.
    void CheckStillThere(const TFileInfo& Read) const {
        TFileInfo Now;
        if (FFolder.InfoOf(FDestName, Now) != 0 || Now.Type != platform::TFileType::Regular ||
            Now.Identity != Read.Identity)
            throw Exception("\"" + ExpandFileName(FDest) +
                            "\" was moved or replaced by another file while it was read; it was "
                            "left as it is");
        if (Now.Size != Read.Size || Now.Modified != Read.Modified)
            throw Exception("\"" + ExpandFileName(FDest) +
                            "\" changed while it was read; nothing was replaced");
    }

    TReplaceFolder& FFolder;
    std::string FDest;
    std::string FDestName;
    std::string FName;
    std::unique_ptr<TFileStream> FStream;
    bool FPlaced = false;
};

// The file an overwrite replaces: a symbolic link is resolved here, once, so the link stays a
// link and its target gets the new content. The target is then opened, checked and replaced
// only through its folder, never by this path again.
std::string OverwriteTarget(const std::string& Source) {
    std::string Target;
    if (const int Error = platform::ResolveLink(Source, Target))
        throw EFOpenError(Source, Error);
    return Target;
}

// Raises E with the stream error's text followed by the system's reason, when there is one.
template <class E> void WithReason(const char* Text, int Errno) {
    if (Errno != 0)
        throw E(std::string(Text) + ". " + SysErrorMessage(Errno), platform::ErrorKindOf(Errno));
}

// Whether two absolute paths that differ only in case (the same UpperCaseName) name one file,
// as they do on a file system that folds case, where even the identities of the two
// spellings may differ (Linux's FUSE drivers of exFAT). The first component in which they
// differ is looked for in the folder that holds it: a folder that lists both spellings
// exactly holds two files; one where both can be found but at most one is listed as it is
// spelled folds case. Asked only when a name matches another but for case, which a usual run
// never meets; Unknown is the answer when the system cannot tell.
bool SameFileIgnoringCase(const std::string& A, const std::string& B, bool Unknown) {
    std::size_t Differ = 0;
    while (Differ < A.size() && Differ < B.size() && A[Differ] == B[Differ])
        ++Differ;
    const std::string Folder = FolderPart(A.substr(0, Differ));
    const auto Component = [&](const std::string& Path) {
        std::size_t End = Folder.size();
        while (End < Path.size() && platform::LastPathSeparator(Path.substr(End, 1)) != 0)
            ++End;
        return Path.substr(Folder.size(), End - Folder.size());
    };
    const std::string InA = Component(A), InB = Component(B);
    bool ListedA = false, ListedB = false;
    if (platform::FolderListsExactly(Folder, InA, ListedA) != 0 ||
        platform::FolderListsExactly(Folder, InB, ListedB) != 0)
        return Unknown;
    if (ListedA && ListedB)
        return false;
    TFileInfo Info;
    return platform::PathInfoOf(Folder + InA, false, Info) == 0 &&
           platform::PathInfoOf(Folder + InB, false, Info) == 0;
}

// Identities and names of every listed file, taken at the start of the run, so that a copy
// can be kept from replacing a file that is itself listed. A listed link counts as itself and
// as its target.
class TListedFiles {
public:
    // One look at a file (two for a link), which also gives the sizes for the progress total:
    // on a virtual machine every system call costs microseconds, and a run over many small
    // files pays them thousands of times. Without a progress total (WithSizes false) the
    // look waits until a file found holding a copy's name must be checked against the list,
    // which a usual run never needs.
    TListedFiles(const std::vector<std::string>& Files, bool WithSizes)
        : FFiles(Files), FSizes(Files.size(), 0) {
        FCwd = ExpandFileName(".");
        if (!FCwd.empty() && FCwd.back() != '/')
            FCwd += '/';
        FNames.reserve(Files.size());
        for (const std::string& File : Files)
            FNames.push_back(Absolute(File));
        // Sorted, so that each entry's look-up is a binary search: a run over many thousands
        // of files must not cost the square of their number.
        std::sort(FNames.begin(), FNames.end());
        if (WithSizes)
            LookAtFiles();
    }

    bool Contains(const std::string& Path, const TFileIdentity* Identity) {
        if (Identity != nullptr) {
            if (!FLooked)
                LookAtFiles();
            if (std::binary_search(FIds.begin(), FIds.end(), *Identity, IdentityBefore))
                return true;
        }
        return std::binary_search(FNames.begin(), FNames.end(), Absolute(Path));
    }

    // Whether a listed file holds Path under another spelling, on a file system that folds
    // case (SameFileIgnoringCase). The listed names in upper case are made at the first
    // question, which only a file found holding a copy's name raises.
    bool ContainsSpelling(const std::string& Path) {
        if (FUpper.empty()) {
            for (const std::string& Name : FNames)
                FUpper.emplace(platform::UpperCaseName(Name), Name);
        }
        const std::string Full = Absolute(Path);
        const auto [First, Last] = FUpper.equal_range(platform::UpperCaseName(Full));
        for (auto It = First; It != Last; ++It)
            if (It->second != Full && SameFileIgnoringCase(Full, It->second, true))
                return true;
        return false;
    }

    // ExpandFileName, with the working folder taken once for the run rather than per name.
    std::string Absolute(const std::string& Path) const {
        if (Path.empty() || Path[0] == '/' || FCwd.empty() || FCwd[0] != '/')
            return ExpandFileName(Path);
        return ExpandFileName(FCwd + Path);
    }

    // Sizes of the listed files, for the progress total; 0 for those not looked at.
    const std::vector<std::uint64_t>& Sizes() const { return FSizes; }

private:
    void LookAtFiles() {
        FLooked = true;
        for (std::size_t I = 0; I < FFiles.size(); ++I) {
            const std::string& File = FFiles[I];
            TFileInfo Info;
            bool Known = platform::PathInfoOf(File, false, Info) == 0;
            if (Known)
                FIds.push_back(Info.Identity);
            if (Known && Info.Type == platform::TFileType::Link) {
                Known = platform::PathInfoOf(File, true, Info) == 0;
                if (Known)
                    FIds.push_back(Info.Identity);
            }
            // Regular files only; anything missing or odd counts 0 here and fails with its
            // proper error when its turn comes.
            if (Known && Info.Type == platform::TFileType::Regular)
                FSizes[I] = static_cast<std::uint64_t>(Info.Size);
        }
        std::sort(FIds.begin(), FIds.end(), IdentityBefore);
    }

    const std::vector<std::string>& FFiles;
    bool FLooked = false;
    std::vector<TFileIdentity> FIds;
    std::vector<std::string> FNames;
    std::vector<std::uint64_t> FSizes;
    std::string FCwd;
    std::multimap<std::string, std::string> FUpper; // upper case -> listed absolute name
};

// The files this run has encrypted or decrypted, by identity, so that each is transformed
// once: a file listed twice (the same name, "./x" and "x", a link to it, another spelling on
// a file system that folds case) would otherwise be encrypted twice over while the run says
// it is done. A copy's file keeps its identity; a file replaced in place takes that of the
// scratch that replaced it, which is what a later entry finds under its name. Where the file
// system gives each spelling of a name an identity of its own, the names (as absolute paths,
// the link of an overwrite resolved) tell: that costs no system call unless two names match
// but for case.
class TDoneFiles {
public:
    // The entry (from 0) that did the file opened as Identity under the absolute path Name,
    // or -1.
    int Find(const TFileIdentity& Identity, const std::string& Name) {
        if (const auto Found = FDone.find(Identity); Found != FDone.end())
            return Found->second;
        const auto [First, Last] = FNames.equal_range(Upper(Name));
        for (auto It = First; It != Last; ++It)
            if (It->second.first != Name && SameFileIgnoringCase(Name, It->second.first, false))
                return It->second.second;
        return -1;
    }
    void Add(const TFileIdentity& Identity, const std::string& Name, int Index) {
        FNames.emplace(Upper(Name), std::pair{Name, Index});
        if (Identity != TFileIdentity{}) // zero: the system could not tell
            FDone.emplace(Identity, Index);
    }

private:
    // The upper case of Name, kept from the entry's Find for its Add.
    const std::string& Upper(const std::string& Name) {
        if (Name != FName) {
            FName = Name;
            FUpper = platform::UpperCaseName(Name);
        }
        return FUpper;
    }

    // A map, not a sorted vector: a run over many thousands of files must not cost the
    // square of their number.
    std::map<TFileIdentity, int, decltype(&IdentityBefore)> FDone{&IdentityBefore};
    std::string FName, FUpper;
    // Upper case -> the name as done, and its entry.
    std::multimap<std::string, std::pair<std::string, int>> FNames;
};

struct TEntry {
    const std::string& Source;
    TBatchDirection Direction;
    TAesKeySize KeySize;
    const std::u16string& Password;
    bool Overwrite;
    TFileFormat Format; // what an encryption writes
    TListedFiles& Listed;
    TBatchObserver& Ui;
    int Index; // in the list, from 0
    TDoneFiles& Done;
    int& SkippedFor; // set to the entry that already did this one's file, when skipped
};

// The destinations' folder, kept open from one entry to the next while they share it: a run
// over a folder of thousands of files opens it once rather than once a file. Every step of an
// entry still goes through the one folder it started with.
class TFolderKeeper {
public:
    // The folder Folder (as FolderPart gives it), open; 0 or the system's error code.
    int Open(const std::string& Folder, TReplaceFolder*& Opened) {
        if (!FFolder || FPath != Folder) {
            FFolder.reset();
            auto Next = std::make_unique<TReplaceFolder>();
            if (const int Error = Next->Open(Folder))
                return Error;
            FFolder = std::move(Next);
            FPath = Folder;
        }
        Opened = FFolder.get();
        return 0;
    }

private:
    std::unique_ptr<TReplaceFolder> FFolder;
    std::string FPath;
};

// Opens the file an overwrite reads and replaces: the listed path's link resolved once, its
// folder opened, the file opened in that folder without following a link again.
std::unique_ptr<TFileStream> OpenForOverwrite(const std::string& Source, const std::string& Dest,
                                              TFolderKeeper& Folders, TReplaceFolder*& Opened) {
    if (const int Error = Folders.Open(FolderPart(Dest), Opened))
        throw EFOpenError(Source, Error);
    TReplaceFolder& Folder = *Opened;
    platform::TFileHandle Handle = platform::NoFile;
    TFileInfo Info;
    if (const int Error = Folder.OpenRegular(NamePart(Dest), Handle, Info))
        throw EFOpenError(Source, Error);
    try {
        return std::make_unique<TFileStream>(Handle, Source, Info);
    } catch (...) {
        platform::CloseFile(Handle);
        throw;
    }
}

// An overwrite replaces one name of a file; other names (hard links) would keep the former
// content, plain text after an encryption, while the run reports the file done.
void RefuseHardLinks(const std::string& Source, const TFileInfo& Info) {
    if (Info.Names > 1)
        throw Exception("\"" + ExpandFileName(Source) + "\" has " + std::to_string(Info.Names) +
                        " names (hard links), and overwriting it would replace only this one; "
                        "it was left as it is (a copy can still be written)");
}

// After the last read: data written to the listed file meanwhile would be missing from the
// result, which must then not replace anything.
[[noreturn]] void ReportChanged(const std::string& Source) {
    throw Exception("\"" + ExpandFileName(Source) +
                    "\" changed while it was read; nothing was replaced");
}

void CheckUnchanged(const std::string& Source, const TFileInfo& Opened, const TFileInfo& Now) {
    if (Now.Size != Opened.Size || Now.Modified != Opened.Modified)
        ReportChanged(Source);
}

void ProcessEntry(const TEntry& Entry, TRunProgress& Progress, TFolderKeeper& Folders) {
    std::string Dest;
    TReplaceFolder* Opened = nullptr;
    std::unique_ptr<TFileStream> SourceFile;
    if (Entry.Overwrite) {
        Dest = OverwriteTarget(Entry.Source);
        SourceFile = OpenForOverwrite(Entry.Source, Dest, Folders, Opened);
    } else {
        SourceFile = std::make_unique<TFileStream>(Entry.Source, TFileMode::OpenRead);
        const char* Prefix =
            Entry.Direction == TBatchDirection::Encrypt ? SEncryptedPrefix : SDecryptedPrefix;
        Dest = FolderPart(Entry.Source) + Prefix + NamePart(Entry.Source);
        if (const int Error = Folders.Open(FolderPart(Dest), Opened))
            throw EFCreateError(Dest, Error);
    }
    TReplaceFolder& Folder = *Opened;
    TFileStream& Source = *SourceFile;
    // What the open saw (both opens above look at the file): asking again would cost a
    // system call a file.
    const TFileInfo Info = *Source.OpenedInfo();
    // Done already in this run: once is what was asked, and the entry counts as done.
    const std::string DoneName = Entry.Listed.Absolute(Entry.Overwrite ? Dest : Entry.Source);
    if (const int Earlier = Entry.Done.Find(Info.Identity, DoneName); Earlier >= 0) {
        Entry.SkippedFor = Earlier;
        return;
    }
    // A copy must not replace a file listed in this run, whether that file holds the copy's
    // name or is reached through it (a link, another name of the same file).
    const auto RefuseListed = [&] {
        throw Exception("the copy \"" + ExpandFileName(Dest) +
                        "\" would replace a file listed in this run; nothing was written");
    };
    // What holds the destination's name now, if anything, checked before it is replaced:
    // listed in this run, or a file the system will not let us replace.
    const auto CheckDestination = [&] {
        if (!Entry.Overwrite) {
            TFileInfo Existing;
            const bool Exists = Folder.InfoOf(NamePart(Dest), Existing) == 0;
            if (Exists && (Entry.Listed.Contains(Dest, &Existing.Identity) ||
                           Entry.Listed.ContainsSpelling(Dest)))
                RefuseListed();
        }
        if (const int Error = Folder.CheckReplaceable(NamePart(Dest)))
            throw EFCreateError(Dest, Error);
    };
    if (Entry.Overwrite)
        RefuseHardLinks(Entry.Source, Info);
    else if (Entry.Listed.Contains(Dest, nullptr)) // by name: no question to the system
        RefuseListed();

    // A copy is written without a name where the system can: its name is then taken only
    // when the copy is complete, and a file found holding it is checked at that moment (the
    // usual case, a name nobody holds, costs no look-up). A named scratch gets no such sign
    // (the rename replaces whatever it finds), so for it, as for every overwrite, what holds
    // the name is checked now, before anything is written.
    TScratchFile Scratch(Folder, Dest, true, Info);
    if (Scratch.Named() || Entry.Overwrite)
        CheckDestination();
    // A writer that the file's times may not show (whole seconds on exfat and FAT).
    const bool Watched = Entry.Overwrite && platform::WatchForWriters(Source.Handle());
    // An overwrite is flushed before the move: let the disk take the file while it is made.
    // The listed file is read once and then replaced: its cached pages can go as it is read.
    if (Entry.Overwrite) {
        Scratch.Stream().WriteBehindToDisk();
        Source.ForgetWhatIsRead();
    }
    TProgressStream Counted(Source, Progress);
    try {
        if (Entry.Direction == TBatchDirection::Encrypt)
            EncryptStreamAs(Counted, Scratch.Stream(), Entry.Password, Entry.KeySize, Entry.Format);
        else // each file's format from its first bytes
            DecryptStreamAnyFormat(Counted, Scratch.Stream(), Entry.Password, Entry.KeySize);
    } catch (const EWriteError&) {
        // A full disk or a file size limit is the usual cause; say so, the bare stream text
        // leaves the user guessing.
        WithReason<EWriteError>(SWriteError, Scratch.Stream().LastError());
        throw;
    } catch (const EReadError&) {
        WithReason<EReadError>(SReadError, Source.LastError());
        // Cut short while it was read: that is a change of the file, and says so.
        TFileInfo Now;
        if (platform::FileInfoOf(Source.Handle(), Now) == 0)
            CheckUnchanged(Entry.Source, Info, Now);
        throw;
    }
    if (GBeforeReplaceHook)
        GBeforeReplaceHook(Dest);
    // Copies need no flush: the listed file is untouched, and skipping it keeps a batch of
    // many small files close to the speed of a plain copy.
    const TLikeness Like{SourceFile, Entry.Overwrite, Entry.Overwrite ? &Info : nullptr,
                         [&](const TFileInfo& Now) {
                             CheckUnchanged(Entry.Source, Info, Now);
                             if (Watched && platform::WriterCame(Source.Handle()))
                                 ReportChanged(Entry.Source);
                             if (Entry.Overwrite)
                                 RefuseHardLinks(Entry.Source, Now); // a name added meanwhile
                         },
                         CheckDestination};
    // What a later entry will find under the name: the listed file for a copy, the scratch
    // that replaces it for an overwrite (asked before the scratch is closed).
    const TFileIdentity Result = Entry.Overwrite ? Scratch.Stream().Identity() : Info.Identity;
    const std::string Warning = Scratch.Replace(Like, Entry.Overwrite);
    Entry.Done.Add(Result, DoneName, Entry.Index);
    if (!Warning.empty())
        Entry.Ui.ShowWarning(Entry.Source, Warning);
}

// A file is replaced through a scratch file written beside it and moved over it, so its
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
    if (!platform::FolderRefusesNewFiles(Folder))
        return Message;
    return std::string(Message) + "\n" + SFolderNotWritable1 + (Folder.empty() ? "." : Folder) +
           SFolderNotWritable2;
}

std::string SkippedMessage(TBatchDirection Direction, const std::string& Earlier) {
    return std::string("the same file as \"") + ExpandFileName(Earlier) + "\", " +
           (Direction == TBatchDirection::Encrypt ? "encrypted" : "decrypted") +
           " earlier in this run; skipped, so that it is done once";
}

// The result of a run that stopped at entry Index on an error.
TBatchResult FailedAt(int Index, const std::string& File, std::string Message, TErrorKind Kind) {
    TBatchResult Result;
    Result.Outcome = TBatchOutcome::Failed;
    Result.Done = Index;
    Result.Failure = {File, std::move(Message), Kind};
    return Result;
}

// Passes the run's warnings on as they come and keeps them for the result.
class TWarningKeeper final : public TBatchObserver {
public:
    TWarningKeeper(TBatchObserver& Observer, std::vector<TBatchWarning>& Warnings)
        : FObserver(Observer), FWarnings(Warnings) {}

    void ReportProgress(const TBatchProgress& Progress) override {
        FObserver.ReportProgress(Progress);
    }
    bool ShowsProgress() override { return FObserver.ShowsProgress(); }
    bool CancelRequested() override { return FObserver.CancelRequested(); }
    void ShowWarning(const std::string& File, const std::string& Message) override {
        FWarnings.push_back({File, Message});
        FObserver.ShowWarning(File, Message);
    }
    void EntrySkipped(int Index, const std::string& File, const std::string& Note) override {
        FObserver.EntrySkipped(Index, File, Note);
    }

private:
    TBatchObserver& FObserver;
    std::vector<TBatchWarning>& FWarnings;
};

TBatchResult Run(const TBatchRequest& Request, TBatchObserver& Observer) {
    // Before anything else, even with an empty list.
    if (Request.Password.empty()) {
        TBatchResult Result;
        Result.Outcome = TBatchOutcome::NoPassword;
        return Result;
    }

    std::vector<TBatchWarning> Warnings;
    TWarningKeeper Ui(Observer, Warnings);
    const std::vector<std::string>& Files = Request.Files;
    const int Count = static_cast<int>(Files.size());
    // "Done" for an empty list would tell the user that something was encrypted.
    if (Count == 0) {
        TBatchResult Result;
        Result.Outcome = TBatchOutcome::NoFiles;
        return Result;
    }
    TListedFiles Listed(Files, Ui.ShowsProgress());
    TRunProgress Progress(Ui, Listed.Sizes(), Count);
    TFolderKeeper Folders;
    TDoneFiles Done;

    const auto Stopped = [&](TBatchResult Result) {
        Result.Warnings = std::move(Warnings);
        return Result;
    };
    for (int I = 0; I < Count; ++I) {
        const std::string& File = Files[I];
        const bool Overwrite = Request.Overwrite;
        try {
            Progress.StartEntry(I, File);
            Progress.CheckCancel();
            int SkippedFor = -1;
            TEntry Entry{File,
                         Request.Direction,
                         Request.KeySize,
                         Request.Password,
                         Overwrite,
                         Request.Format,
                         Listed,
                         Ui,
                         I,
                         Done,
                         SkippedFor};
            ProcessEntry(Entry, Progress, Folders);
            if (SkippedFor >= 0)
                Ui.EntrySkipped(I, File, SkippedMessage(Request.Direction, Files[SkippedFor]));
            Progress.FinishEntry();
        } catch (const ECancelled&) {
            TBatchResult Result;
            Result.Outcome = TBatchOutcome::Cancelled;
            Result.Done = I;
            return Stopped(std::move(Result));
        } catch (const Exception& E) {
            // fe::Exception's message is what() itself; a file that could not be created gets
            // the reason a writable file may still not be replaceable.
            const bool Create = dynamic_cast<const EFCreateError*>(&E) != nullptr;
            TBatchResult Result = FailedAt(
                I, File, Create ? ExplainFailure(File, Overwrite, E.what()) : E.what(), E.Kind());
            // A file whose new content is in place, its original kept beside it by the file
            // system, leaves the list with those done: a repeated run must not transform it
            // again.
            if (E.Kind() == TErrorKind::OriginalKept)
                Result.Done = I + 1;
            return Stopped(std::move(Result));
        } catch (const std::exception& E) {
            return Stopped(FailedAt(I, File, ExceptionText(E), ExceptionKind(E)));
        } catch (...) {
            return Stopped(FailedAt(I, File, SUnknownError, TErrorKind::Other));
        }
    }

    TBatchResult Result;
    Result.Outcome = TBatchOutcome::Completed;
    Result.Done = Count;
    return Stopped(std::move(Result));
}

} // namespace

TBatchResult RunBatch(const TBatchRequest& Request, TBatchObserver& Observer) {
    // Only the observer itself or a lack of memory can get here; the caller was promised no
    // exception.
    TBatchResult Result;
    Result.Outcome = TBatchOutcome::Failed;
    try {
        return Run(Request, Observer);
    } catch (const std::exception& E) {
        Result.Failure.Message = ExceptionText(E);
        Result.Failure.Kind = ExceptionKind(E);
    } catch (...) {
        Result.Failure.Message = SUnknownError;
    }
    return Result;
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
