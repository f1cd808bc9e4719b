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
    int& SkippedFor;         // set to the entry that already did this one's file, when skipped
    std::string& SkippedAs;  // set to the note of a folder's file passed over for what it holds
    TFileFormat& FileFormat; // a decryption sets it to the listed file's, once read
    TConversion Conversion;  // what an encryption does with a file of the program's own format
    const std::u16string& NewPassword;   // the age files' password when converting; empty: Password
    const TAgeKeyList* Keys = nullptr;   // used instead of Password when it holds keys
    const std::string* Output = nullptr; // the destination instead of the copy's name (-o)
    // A decryption with a password beside Keys' identities (a window): files made for keys
    // open with those, the others with the password.
    bool PasswordToo = false;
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

// The name of a converted copy: the listed name with ".age" behind it, no prefix (the copy
// holds what the old file holds, encrypted as ever: "已加密-a.txt" becomes "已加密-a.txt.age",
// the name an encryption of a.txt to age gives, and decrypts to "已解密-已加密-a.txt" as before).
std::string ConvertedName(const std::string& Name);

} // namespace fe::batch
