// fecrypt's age keys: the recipients and identity files of the command line, read before the
// run starts, so that a bad key fails the run before any file is touched.
#pragma once

#include "age/AgeKeys.h"
#include "cli/CommandLine.h"

namespace fe::cli {

// The keys named by Options (--recipient, --recipients-file, --identity), in order. A
// recipient or a key file that cannot be read or used raises TCliError (exit 2) naming it,
// and for a file its line; warnings (skipped SSH keys of other types) go to standard error.
TAgeKeyList LoadAgeKeys(const TCliOptions& Options);

} // namespace fe::cli
