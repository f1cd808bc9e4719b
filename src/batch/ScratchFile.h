// The scratch file an entry's result is written to, beside its destination, and the move that
// puts it in the destination's place (PlatformReplace.h): until the move, the destination
// keeps its former content whatever happens; after it, the complete new one.
#pragma once

#include "batch/BatchProcedure.h"
#include "platform/PlatformError.h"
#include "platform/PlatformReplace.h"
#include "stream/FileStream.h"

#include <functional>
#include <memory>
#include <string>

namespace fe::batch {

using platform::TFileInfo;
using platform::TReplaceFolder;

// Gives the scratch file the listed file's attributes (TReplaceFolder::CarryAttributes), with
// the failing part named in the error.
void CarryAttributes(TReplaceFolder& Folder, TFileStream& Like, TFileStream& Scratch,
                     bool Replacing, const std::string& Dest, TFileInfo& LikeNow);

// After the last read: data written to the listed file meanwhile would be missing from the
// result, which must then not replace anything.
[[noreturn]] void ReportChanged(const std::string& Source);

// What a replacement takes over from the listed file and checks before the move.
struct TLikeness {
    // The listed file, open; closed before the move. Null for data from standard input:
    // nothing to take attributes from, and the result keeps the scratch's owner-only ones.
    std::unique_ptr<TFileStream>& Like;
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
        if (L.Like) {
            TFileInfo LikeNow;
            CarryAttributes(FFolder, *L.Like, *FStream, L.Replacing, FDest, LikeNow);
            L.CheckLike(LikeNow);
        }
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
        if (Replaced.PermissionsError != 0 && Warning.empty())
            Warning = "the file was replaced, but only its owner can read it: its permissions "
                      "could not be set. " +
                      SysErrorMessage(Replaced.PermissionsError);
        if (Replaced.OriginalKept) {
            const std::string KeptAs = Replaced.KeptAs.empty()
                                           ? std::string()
                                           : ExpandFileName(FolderPart(FDest) + Replaced.KeptAs);
            throw Exception(
                "\"" + ExpandFileName(FDest) +
                    "\" has its new content, but the file system kept the file it "
                    "replaced " +
                    (KeptAs.empty() ? std::string("under another name") : "as \"" + KeptAs + "\"") +
                    ": the original still exists",
                TErrorKind::OriginalKept,
                {TErrorTemplate::OriginalKept, {ExpandFileName(FDest), KeptAs}});
        }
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
                                "\" was moved or replaced by another file while it was read; it "
                                "was left as it is",
                            TErrorKind::Other,
                            {TErrorTemplate::MovedOrReplaced, {ExpandFileName(FDest)}});
        if (Now.Size != Read.Size || Now.Modified != Read.Modified)
            ReportChanged(FDest);
    }

    TReplaceFolder& FFolder;
    std::string FDest;
    std::string FDestName;
    std::string FName;
    std::unique_ptr<TFileStream> FStream;
    bool FPlaced = false;
};

} // namespace fe::batch
