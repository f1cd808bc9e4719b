// A byte stream over a file of the operating system (PlatformFile.h).
#pragma once

#include "platform/PlatformFile.h"
#include "stream/Stream.h"

#include <string>

namespace fe {

enum class TFileMode {
    OpenRead,  // an existing regular file, read only; others may read it meanwhile, not write
    Create,    // create, or truncate an existing file, for reading and writing; not shared
    CreateNew, // a file that must not exist yet, for reading and writing; not shared, owner
               // only (POSIX) or hidden (Windows): for scratch files
};

class TFileStream : public TStream {
public:
    // OpenRead: raises EFOpenError when the file cannot be opened or is not a regular file
    //   (a folder, a device, a pipe), with the system's reason.
    // Create, CreateNew: raise EFCreateError when the file cannot be created. When
    //   MustDifferFrom is given and the existing file at Path is that same file (through any
    //   spelling or link), Create raises EFCreateError (kind Busy) before anything is
    //   truncated. (On Windows the sharing of MustDifferFrom refuses it first.)
    TFileStream(const std::string& Path, TFileMode Mode,
                const TFileStream* MustDifferFrom = nullptr);
    // Takes ownership of a handle just opened (positioned at the file's start, where an
    // open leaves it); Path is only used in messages. NewEmptyFile: the open created the
    // file, so its size is known to be 0 without asking.
    enum TAdopted { OpenedFile, NewEmptyFile };
    TFileStream(platform::TFileHandle Handle, const std::string& Path, TAdopted What = OpenedFile);
    // Takes ownership of a regular file just opened for reading, with what its open saw of it
    // (its Type Regular), so that nothing of that need be asked again.
    TFileStream(platform::TFileHandle Handle, const std::string& Path,
                const platform::TFileInfo& Opened);
    //
    // The stream keeps its position and the file's size itself, from what the open learnt
    // and what it has read and written since, and asks the system only what it does not
    // know (an adopted handle's size, for one). The size is thus the one seen at the open,
    // followed through this stream's own writes: a file opened for reading that another
    // program changes meanwhile is not followed (the cipher takes the size once anyway, and
    // a file cut short meanwhile still fails its read).

    ~TFileStream() override;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;        // retries short reads
    std::int64_t Write(const void* Buffer, std::int64_t Count) override; // retries short writes
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override; // EOSError on failure
    std::int64_t Size() override;
    void ExpectEnd(std::int64_t End) override; // reserves the room on the disk

    platform::TFileHandle Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }
    platform::TFileIdentity Identity() const; // zero when the system cannot tell
    // What the open saw of the file (identity, size, time of change, names), or null when it
    // did not look (an adopted handle, a file created new).
    const platform::TFileInfo* OpenedInfo() const {
        return FInfo.Type == platform::TFileType::Regular ? &FInfo : nullptr;
    }
    // System error code of the last failed Read or Write (0 when none); lets callers say why
    // a write came short (disk full, file too large).
    int LastError() const { return FLastError; }
    // Flushes the file's data to the disk. Raises EOSError on failure.
    void Flush();
    // For a file that will be flushed when complete: from now on, every few MiB written are
    // handed to the disk at once and, once there, dropped from the page cache. The final
    // Flush then has little left to wait for, and a large file does not push the user's
    // other data out of the cache. Only a hint to the system: failures are ignored, and
    // Flush still decides.
    void WriteBehindToDisk() { FWriteBack = true; }
    // For a file read once from start to end and then replaced: from now on, every few MiB
    // read in one sequence are dropped from the page cache. Its content is gone once it is
    // replaced: keeping it would push the user's other data out of the cache for nothing,
    // and the system would free all those pages within the move that replaces it, on the
    // run's time. A hint to the system, like the one above.
    void ForgetWhatIsRead() { FForgetReads = true; }
    // Closes now; raises EOSError when the system reports a failure (a late write error).
    void Close();

private:
    platform::TFileHandle FHandle = platform::NoFile;
    std::string FFileName;
    platform::TFileInfo FInfo; // Type Regular when the open looked
    // Asked of the system when first needed, unless the open told it.
    mutable platform::TFileIdentity FIdentity;
    mutable bool FIdentityKnown = false;
    std::int64_t FPosition = -1; // -1: not known yet
    std::int64_t FSize = -1;     // -1: not known yet
    int FLastError = 0;
    bool FWriteBack = false;
    std::int64_t FWriteBackQueued = 0; // bytes [0, this) were handed to the disk
    std::int64_t FWriteBackDone = 0;   // bytes [0, this) are on the disk and out of the cache
    bool FForgetReads = false;
    std::int64_t FReadRunStart = 0; // the sequence of reads ending at FReadRunEnd began here,
    std::int64_t FReadRunEnd = -1;  // or where it was last dropped from the cache

    void PushToDisk(std::int64_t End);
    void ForgetRead(std::int64_t Count); // after Count bytes were read
    void HintIfSeveralChunks();          // a file opened for reading
    void Moved(std::int64_t Count);      // after Count bytes were read or written
    std::int64_t KnownPosition();
};

} // namespace fe
