// When two names are one file: the order of file identities for the run's look-ups, and the
// case rule of file systems that fold case.
#pragma once

#include "platform/PlatformFile.h"

#include <string>

namespace fe::batch {

using platform::TFileIdentity;

// A strict order of identities, for sorted vectors and maps of them.
bool IdentityBefore(const TFileIdentity& A, const TFileIdentity& B);

// Whether two absolute paths that differ only in case (the same UpperCaseName) name one file,
// as they do on a file system that folds case, where even the identities of the two
// spellings may differ (Linux's FUSE drivers of exFAT). The first component in which they
// differ is looked for in the folder that holds it: a folder that lists both spellings
// exactly holds two files; one where both can be found but at most one is listed as it is
// spelled folds case. Asked only when a name matches another but for case, which a usual run
// never meets; Unknown is the answer when the system cannot tell.
bool SameFileIgnoringCase(const std::string& A, const std::string& B, bool Unknown);

} // namespace fe::batch
