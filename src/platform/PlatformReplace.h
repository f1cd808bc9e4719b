// Replacing files safely: what the batch run asks of the operating system beyond plain file
// streams. A result is written to a new hidden scratch file in its destination's folder and
// moved over the destination in one step of the file system once complete; before the move
// the scratch takes over the attributes of the file it stands for, and after it whatever of
// its permissions would let another user read the scratch (POSIX: the permission bits beyond
// the owner's; Windows: the access list, owner and group). One
// implementation per system (posix/ReplacePosix.cpp, win32/ReplaceWin32.cpp). Paths and names
// are UTF-8; every function returns 0 or the system's error code (PlatformError.h).
#pragma once

#include "platform/PlatformFile.h"

#include <functional>
#include <memory>
#include <string>

namespace fe::platform {

// The information of the file Path names, of a link itself unless FollowLink.
int PathInfoOf(const std::string& Path, bool FollowLink, TFileInfo& Info);

// The file a symbolic link (at any depth) finally leads to, as an absolute path; Path itself
// when it is no link.
int ResolveLink(const std::string& Path, std::string& Target);

// True only when the system says plainly that no file may be created in Folder (no
// permission, a read-only medium); false when it may be or nobody can tell.
bool FolderRefusesNewFiles(const std::string& Folder);

// For tests: from now on unnamed files are named as on Linux before 6.10, through /proc, for
// the test to run both ways on one machine (POSIX; nothing on Windows).
void NameUnnamedFilesThroughProc();
// For tests: from now on no unnamed file is made, as on a file system without them, or again
// where the file system has them (POSIX).
void MakeNoUnnamedFiles(bool No = true);
// For tests: when set, called by Replace right before the move with the path of the file it
// will replace (a test gives that file another name there, as a file system whose rename
// leaves the replaced file behind would).
extern std::function<void(const std::string& Replaced)> GBeforeMoveHook;

// What Replace found of the file it replaced: on a sound file system it has lost the name it
// had and is gone (or lives on under its other hard links); some file systems' renames keep
// it under another name (ntfs-3g with names of 238 characters and more).
struct TReplaced {
    bool OriginalKept = false; // the replaced file has as many names as before the move
    std::string KeptAs;        // one of them, in the folder, when found there
    // The permission bits (POSIX) or the security descriptor (Windows) a scratch gets once it
    // holds the destination's name could not be set (0 when they were); the file then stays
    // readable by its owner only.
    int PermissionsError = 0;
};

// A folder in which a file is replaced, held open from the first step of an entry to the
// last: names are looked up, created and replaced in the folder that was opened, so a folder
// or link swapped under its path meanwhile cannot redirect any of these steps (POSIX: the
// *at calls on its descriptor; Windows: the folder is held without delete sharing, so it
// cannot be moved or removed meanwhile).
class TReplaceFolder {
public:
    TReplaceFolder();
    ~TReplaceFolder();
    TReplaceFolder(const TReplaceFolder&) = delete;
    TReplaceFolder& operator=(const TReplaceFolder&) = delete;

    // Folder as a path prefix ("" for the current folder, else ending in a separator, as
    // FolderPart gives it).
    int Open(const std::string& Folder);

    // Opens Name for reading, without following a link in its place, others allowed to read
    // it only; anything but a regular file is refused. Info receives what the open saw of it.
    int OpenRegular(const std::string& Name, TFileHandle& Handle, TFileInfo& Info);
    // The information of Name without following a link in its place.
    int InfoOf(const std::string& Name, TFileInfo& Info);

    // Creates a new scratch file ".fe-XXXXXX" (six random characters) for reading and
    // writing, held without sharing, for its owner only (POSIX mode 0600; on Windows an
    // access list of this user and the system) and hidden on Windows, so a scratch left by a
    // killed run neither shows its content to others nor clutters the folder.
    // Windows marks it for deletion as it is created, so the system removes it with its
    // handle however the process ends, until Replace clears the mark right before the move;
    // a kill between the creation and the mark leaves it empty, one between the clearing and
    // the move complete (and its owner's alone), and the first scratch of a later run in the
    // folder removes the scratch files of this user with one name that nobody holds open,
    // either kind. POSIX locks a named scratch
    // (flock) from before it has its name until Replace or Remove, through a descriptor of
    // its own that outlives the caller's close: before its first scratch in a folder, on
    // every file system, a run removes the scratch files of this user there that have one
    // name and that nobody holds locked (an empty one only when unchanged for a minute: it
    // may be between its creation and its lock), those of killed runs.
    // With Unnamed, the file gets no name at all where the system can (Linux's O_TMPFILE)
    // and Name comes back empty; once it is complete, Place gives it the name it is for
    // (a copy's name nobody holds: the folder then changes once instead of twice, which is
    // most of what a small file costs), or NameScratch a scratch name for the instant of
    // Replace (a file replaced). A run killed meanwhile leaves nothing behind. Elsewhere, or
    // where the file system cannot, a named scratch as above. While it has a scratch name, a
    // POSIX scratch has only its owner's permission bits (CarryAttributes, NameScratch):
    // whatever a kill before the move leaves, complete or not, nobody else can read.
    // Nobody can open a file without a name, so an unnamed scratch may have the permissions
    // of Like, the file it will be a copy of, from the start, and CarryAttributes need not
    // set them again (POSIX).
    int CreateScratch(std::string& Name, TFileHandle& Handle, bool Unnamed = false,
                      const TFileInfo* Like = nullptr);
    int Remove(const std::string& Name);
    // Right before the complete scratch is closed for Replace: from now on it stays when its
    // handle is closed (nothing on POSIX). Windows: the folder holds the scratch it made last
    // through a handle of its own, without sharing, from here until Replace has moved it or
    // Remove (or the folder's end, which lets an unmoved one go); its delete disposition stays
    // until Replace clears it right before the move.
    int KeepScratch(TFileHandle Scratch);

    // Gives the scratch file Scratch the attributes and the access list of the file Like, so
    // it can take Like's place: POSIX permission bits, owner and group when Replacing (Like
    // is the file to be replaced) and the system permits, set-ID bits only with both; the
    // access list and, when Replacing, the other extended attributes. Windows: the file
    // attributes (the scratch's own hidden one dropped) now, and the access list and, when
    // Replacing, the owner and group where permitted, read now and set by Replace after the
    // move: until then the scratch keeps the access list of this user and the system it was
    // created with. A POSIX scratch that has a name already gets only the owner's part of the
    // bits until Replace. Step tells which part failed.
    // LikeNow, when given, receives Like's information as read for this (FileInfoOf), so that the
    // caller's last check of Like costs no question of its own.
    enum class TAttributeStep { Read, Permissions, AccessList };
    int CarryAttributes(TFileHandle Like, TFileHandle Scratch, bool Replacing, TAttributeStep& Step,
                        TFileInfo* LikeNow = nullptr);

    // 0 when Replace could put a file in the place of Name, as far as can be told before the
    // work is done: Windows refuses to replace a read-only file (access denied); POSIX
    // replaces any. A missing Name is no obstacle.
    int CheckReplaceable(const std::string& Name);

    // Puts the closed, complete scratch file in the place of Name in one step: Name holds
    // its former or its new content at every moment. A read-only Name is refused (access
    // denied) on Windows, as that system refuses to replace it. Replaced, when given,
    // receives what became of the file that held Name (POSIX: its link count through a
    // descriptor kept across the move; Windows, where the move is sound: nothing). POSIX then
    // gives the file, through the descriptor that held its lock, the permission bits kept
    // from it while it had the scratch name; Windows moves it through the handle that holds
    // it (KeepScratch) and then gives it, through that handle, the security descriptor
    // CarryAttributes read (TReplaced::PermissionsError when refused, either system).
    int Replace(const std::string& Scratch, const std::string& Name, TReplaced* Replaced = nullptr);
    // Gives the complete, still open unnamed scratch (CreateScratch with an empty Name) the
    // name Name. A file holding Name fails it with an error of the Exists kind and is left
    // as it is.
    int Place(TFileHandle Scratch, const std::string& Name);
    // Gives the unnamed scratch a scratch name (".fe-XXXXXX") in Name instead; from then on
    // it is a named scratch like any other, for Replace. POSIX first narrows it to its
    // owner's bits and locks it; Replace gives the bits back after the move.
    int NameScratch(TFileHandle Scratch, std::string& Name);

    // Makes the replacements in the folder durable (POSIX: the folder's fsync; where the
    // folder could not be opened for reading, its file system's; Windows: a file replaced in
    // place was flushed through its held handle right after its move, and this tells what
    // that answered). A file system that cannot flush a folder counts as done.
    int Flush();

private:
    // What each system keeps of the open folder, defined beside its implementation
    // (posix/ReplacePosix.cpp, win32/ReplaceWin32.cpp).
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace fe::platform
