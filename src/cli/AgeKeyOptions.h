// fecrypt's age keys: the recipients and identity files of the command line, read before the
// run starts, so that a bad key fails the run before any file is touched.
#pragma once

#include "age/AgeIdentityFile.h"
#include "age/AgeKeys.h"
#include "cli/CommandLine.h"

#include <atomic>
#include <memory>
#include <string>

namespace fe::cli {

// The keys named by Options (--recipient, --recipients-file, --identity), in order. A
// recipient or a key file that cannot be read or used raises TCliError (exit 2) naming it,
// and for a file its line; warnings (skipped SSH keys of other types) go to standard error.
// An encrypted identity file is kept locked (Keys.Locked) until a file needs it; its
// passphrase then comes from Options.PasswordFile (read now, once, when there is such a
// file) or is asked on the terminal, each time a file is opened. Cancel: the run's.
TAgeKeyList LoadAgeKeys(const TCliOptions& Options, const std::atomic<bool>& Cancel);

// Where fecrypt takes a key file's passphrase from: FromFile when given (a passphrase file's
// first line, for every key file), else the terminal, asked for each file as it is opened.
// Raises ECancelled when Cancel is set while asking, EAgeKeyError naming the file when there
// is no terminal.
TAgeKeyPassphrase KeyFilePassphrase(std::shared_ptr<const TSecretString<char>> FromFile,
                                    const std::atomic<bool>& Cancel);
// The first line of the passphrase file Path as a key file's passphrase (UTF-8); its errors
// are ReadPasswordFile's.
std::shared_ptr<const TSecretString<char>> ReadKeyPassphraseFile(const std::string& Path,
                                                                 const std::atomic<bool>& Cancel);

} // namespace fe::cli
