// Files through the operating system: one implementation per system (posix/, win32/). Paths
// are UTF-8; on Windows they become UTF-16 at the call (CreateFileW), with the "\\?\" form
// for long absolute paths, so names outside the BMP, in any script and longer than 260
// characters all work. Every function returns 0 or the system's error code (PlatformError.h)
// and never raises.
#pragma once

#include <cstdint>
#include <string>

namespace fe::platform {

// A descriptor or a HANDLE, whichever the system has, as an integer. NoFile is -1 for both
// (INVALID_HANDLE_VALUE is (HANDLE)-1).
using TFileHandle = std::intptr_t;
inline constexpr TFileHandle NoFile = -1;

// Tells whether two open handles reach the same file, through any name or link.
struct TFileIdentity {
    std::uint64_t Volume = 0; // st_dev; the volume serial number
    std::uint64_t Index = 0;  // st_ino; the file index
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

enum class TOpenHow {
    // An existing regular file, read only. Others may read it meanwhile but not write it
    // (Windows sharing; POSIX has no such thing).
    ReadShared,
    // Opened, or created when missing, for reading and writing, and held without sharing.
    // An existing file is not truncated: the caller decides once it knows what it opened.
    ReadWrite,
    // A file that must not exist yet (else the Exists kind), for reading and writing, held
    // without sharing: readable by its owner only on POSIX, hidden on Windows. For scratch
    // files.
    ReadWriteNew,
    // A file that must not exist yet, for reading and writing, held without sharing, that
    // only its owner may open: POSIX mode 0600, on Windows an access list of the user (and
    // the system) alone, not hidden. For key files, which are kept.
    PrivateNew,
};

enum class TSeekFrom { Beginning, Current, End };

enum class TFileType { Regular, Link, Folder, Other };

// What the batch run compares to notice a file that was swapped or changed under it.
struct TFileInfo {
    TFileIdentity Identity;
    TFileType Type = TFileType::Other;
    std::int64_t Size = 0;
    std::int64_t Modified = 0;     // in the system's own unit; only ever compared for equality
    std::uint64_t Names = 1;       // hard links to the file
    std::uint32_t Permissions = 0; // POSIX: the mode's permission and set-ID bits; Windows: 0
};

// The information of an open file.
int FileInfoOf(TFileHandle Handle, TFileInfo& Info);

// Refuses, with a NotAFile code, whatever is not a regular file (folder, device, pipe): a
// stream needs a size and a position. Never waits for the other end of a pipe. Info, when
// given, receives the file's information where the open looked at the file anyway (its Type
// is then Regular), so that the caller need not ask again: every question is a system call,
// and a run over thousands of small files pays each of them thousands of times. A file the
// open created new (ReadWriteNew) may be left unlooked at (Type Other).
int OpenFile(const std::string& Path, TOpenHow How, TFileHandle& Handle, TFileInfo* Info = nullptr);
int CloseFile(TFileHandle Handle); // the handle is gone even when this reports an error

// One system call at most 1 GiB long; Done is what moved (0 at the end of the file).
// Interrupted calls are repeated.
int ReadFile(TFileHandle Handle, void* Buffer, std::int64_t Count, std::int64_t& Done);
int WriteFile(TFileHandle Handle, const void* Buffer, std::int64_t Count, std::int64_t& Done);

int SeekFile(TFileHandle Handle, std::int64_t Offset, TSeekFrom From, std::int64_t& Position);
int FileSize(TFileHandle Handle, std::int64_t& Size);
// Cuts the file or extends it with zero bytes; the position stays where it is.
int SetFileSize(TFileHandle Handle, std::int64_t Size);
// Writes the file's data through to the disk (fsync, FlushFileBuffers).
int FlushFile(TFileHandle Handle);
// Tells the system that the file will be read from start to end, so it reads ahead
// generously (POSIX_FADV_SEQUENTIAL). Worth a call only for a file of several chunks;
// Windows takes the hint at the open (FILE_FLAG_SEQUENTIAL_SCAN). Failures are ignored.
void HintSequentialRead(TFileHandle Handle);
// Asks the file system for the room of a file that will grow to End bytes, in one piece,
// without changing its size (Linux's fallocate with FALLOC_FL_KEEP_SIZE; the allocation size
// on Windows). Writing into room set aside costs the file system less than finding it a
// page at a time, and the file lies in fewer pieces on the disk. Nothing is asked of a file
// system that keeps its files in memory (tmpfs), where it gains nothing and costs the time
// of taking every page at once. Failures are ignored: the writes decide.
void ReserveFileSpace(TFileHandle Handle, std::int64_t End);

// Hints for a file written once and flushed when complete; failures are ignored, the final
// FlushFile decides. StartWriteBack hands a written range to the disk without waiting;
// FinishWriteBack waits until a range handed over before is on the disk and drops it from
// the cache. (Linux's sync_file_range; nothing on systems without such a call.)
void StartWriteBack(TFileHandle Handle, std::int64_t Offset, std::int64_t Length);
void FinishWriteBack(TFileHandle Handle, std::int64_t Offset, std::int64_t Length);
// Drops a range already read from the cache, where the system keeps no dirty data of it
// (POSIX_FADV_DONTNEED; nothing on Windows). A hint: failures are ignored.
void ForgetCachedRange(TFileHandle Handle, std::int64_t Offset, std::int64_t Length);

// A writer noticed by a means that does not depend on how finely the file system keeps
// modification times (exfat and FAT keep whole or even seconds, where a write of the same
// size in the same second as the last one would not show). Linux: a read lease on a file open
// for reading only, which the kernel breaks when any process opens the file for writing or
// truncates it; the break is answered at once (the writer is not kept waiting) and noted.
// False where no lease can be taken (not the file's owner without CAP_LEASE, some network
// and user-space file systems, the file open for writing somewhere already, another handler
// of SIGIO in the process) and on Windows, where the listed file is read with others allowed
// to read it only: the caller then has the size and modification time alone.
bool WatchForWriters(TFileHandle Handle);
// True when a writer opened the file since WatchForWriters took its lease.
bool WriterCame(TFileHandle Handle);

// Puts the complete file From in the place of To, in one step of the file system: To holds
// its former or its new content at every moment, never neither. From and To must be on the
// same volume (a scratch file is made in its destination's folder). POSIX rename(2);
// Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which refuses
// a read-only To (access denied) and a To that another program holds open (sharing).
int MoveReplacing(const std::string& From, const std::string& To);
// Removes a file (a scratch file left by an error).
int RemoveFile(const std::string& Path);

// Where a path's folder part ends: the position of its last separator, or npos when it has
// none. POSIX: "/". Windows: "\", "/" or the colon of a drive ("C:name"); a colon elsewhere
// belongs to the name (it would name a stream of a file).
std::size_t LastPathSeparator(const std::string& Path);

// The absolute form of Path for messages: relative to the current folder, "." and ".."
// folded, no link resolved. Path as given when there is no current folder.
std::string AbsolutePath(const std::string& Path);

} // namespace fe::platform
