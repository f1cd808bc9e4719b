// fecrypt's runs over standard input or standard output ("-" as FILE, "-o -"): one input, one
// output, no copy's name. A result that goes to a file still goes through a scratch file
// renamed over it once complete (ScratchFile.h).
#pragma once

#include "batch/BatchProcedure.h"

#include <atomic>
#include <memory>
#include <string>

namespace fe::cli {

struct TStreamRun {
    TBatchDirection Direction = TBatchDirection::Encrypt;
    TAesKeySize KeySize = AesKeySize128;
    TFileFormat Format = TFileFormat::Legacy;
    std::string Input;  // a file's path, or "-" for standard input
    std::string Output; // a file's path, or "-" for standard output
    bool Force = false; // encrypt data that is encrypted already
};

// What can be told before the password is asked: a TCliError (usage) for the program's own
// format from standard input, which needs the data's length before its blocks, and for
// binary data to a terminal. Files are looked at by the caller (AllFilesOpen).
void CheckStreamRun(const TStreamRun& Run);

// Encrypts or decrypts Run.Input into Run.Output. Raises the error that stopped it (with the
// input's name for the message, as the batch run gives it), ECancelled when Cancel was set.
// A decryption to standard output writes each age chunk as soon as it authenticates: what
// came out before a failure stays out, and the caller says so (OutputReleased).
// Keys, when they hold recipients or identities, are used instead of Password (an encrypted
// identity file's passphrase asked as a file needs it, from the terminal or a passphrase
// file: never from standard input, which the data may come from).
void RunStream(const TStreamRun& Run, const std::u16string& Password, const TAgeKeyList& Keys,
               const std::atomic<bool>& Cancel, bool& OutputReleased);

// Standard input as a stream that cannot seek, of unknown size (-1); a cancel is noticed at
// each read.
std::unique_ptr<TStream> OpenStdinStream(const std::atomic<bool>& Cancel);

// The name of the input in messages: "-" is "standard input".
std::string StreamInputName(const std::string& Input);

} // namespace fe::cli
