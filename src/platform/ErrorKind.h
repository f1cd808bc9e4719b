// What went wrong, as callers tell it apart: the hint a user is given, whether a run may go
// on. Every exception of the program carries one beside its text, and every system error
// code maps to one (PlatformError.h).
#pragma once

namespace fe {

enum class TErrorKind {
    Other,           // none of the below
    NotFound,        // the file or a folder on its path does not exist
    AccessDenied,    // no permission, a read-only file or medium
    NoSpace,         // the disk or a quota is full
    Exists,          // a file of that name exists already
    Busy,            // held by another program (sharing), or the very file being read
    NotAFile,        // a folder, a device or a pipe where a regular file was wanted
    TooLarge,        // beyond a size the system or the file system allows
    NameTooLong,     // a name longer than the file system takes (not a matter of room)
    OriginalKept,    // a replacement done, but the file system kept the replaced file as well
    Io,              // the device failed, or a stream came short
    InvalidArgument, // a request the system or the program cannot carry out as given
    Damaged,         // not an encrypted file of this program, or one cut short
    WrongPassword,   // the check of the password that the file format allows failed
    Cancelled,       // the user cancelled
    OutOfMemory,     // the system refused memory (none left, or a limit such as ulimit -v)
    NoMatchingKey,   // none of the keys given opens the file (it is for other keys)
    // An encryption of a file that is an encrypted one already (either format).
    AlreadyEncrypted,
};

} // namespace fe
