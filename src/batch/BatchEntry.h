// One entry of a run: its listed file encrypted or decrypted into a copy beside it or in its
// place, through a scratch file moved over the destination once complete (ScratchFile.h).
#pragma once

#include "batch/BatchProcedure.h"
#include "batch/DoneFiles.h"
#include "batch/FolderKeeper.h"
#include "batch/ListedFiles.h"
#include "batch/RunProgress.h"

#include <string>

namespace fe::batch {

struct TEntry {
    const std::string& Source;
    TBatchDirection Direction;
    TAesKeySize KeySize;
    const std::u16string& Password;
    bool Overwrite;
    TFileFormat Format; // what an encryption writes
    bool Force;         // encrypt a file that is encrypted already
    bool FromFolder;    // one of a folder's files: skipped, not refused, for what it holds
    TListedFiles& Listed;
    TBatchObserver& Ui;
    int Index; // in the list, from 0
    TDoneFiles& Done;
    int& SkippedFor;        // set to the entry that already did this one's file, when skipped
    std::string& SkippedAs; // set to the note of a folder's file passed over for what it holds
    const std::string* Output = nullptr; // the destination instead of the copy's name (-o)
};

// Does the entry, or raises the error that stops the run at it (ECancelled on a cancel);
// whatever it raises, the destination is as it was.
void ProcessEntry(const TEntry& Entry, TRunProgress& Progress, TFolderKeeper& Folders);

// The file an overwrite replaces: a symbolic link is resolved here, once, so the link stays a
// link and its target gets the new content. The target is then opened, checked and replaced
// only through its folder, never by this path again.
std::string OverwriteTarget(const std::string& Source);

// The name of the copy of the file named Name: the direction's prefix, and for the age format
// its extension (added by an encryption that writes it, dropped by a decryption).
std::string CopyName(const std::string& Name, TBatchDirection Direction, TFileFormat Format);

} // namespace fe::batch
