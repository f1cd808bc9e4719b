// The files listed for a run, by name and by identity, so that a copy can be kept from
// replacing a file that is itself listed.
#pragma once

#include "platform/PlatformFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fe::batch {

using platform::TFileIdentity;

// Identities and names of every listed file, taken at the start of the run, so that a copy
// can be kept from replacing a file that is itself listed. A listed link counts as itself and
// as its target.
class TListedFiles {
public:
    // One look at a file (two for a link), which also gives the sizes for the progress total:
    // on a virtual machine every system call costs microseconds, and a run over many small
    // files pays them thousands of times. Without a progress total (WithSizes false) the
    // look waits until a file found holding a copy's name must be checked against the list,
    // which a usual run never needs.
    TListedFiles(const std::vector<std::string>& Files, bool WithSizes);

    // Whether Path is a listed name, or, when Identity is given, a listed file has it.
    bool Contains(const std::string& Path, const TFileIdentity* Identity);

    // Whether a listed file holds Path under another spelling, on a file system that folds
    // case (SameFileIgnoringCase). The listed names in upper case are made at the first
    // question, which only a file found holding a copy's name raises.
    bool ContainsSpelling(const std::string& Path);

    // ExpandFileName, with the working folder taken once for the run rather than per name.
    std::string Absolute(const std::string& Path) const;

    // Sizes of the listed files, for the progress total; 0 for those not looked at.
    const std::vector<std::uint64_t>& Sizes() const { return FSizes; }

private:
    void LookAtFiles();

    const std::vector<std::string>& FFiles;
    bool FLooked = false;
    std::vector<TFileIdentity> FIds;
    std::vector<std::string> FNames;
    std::vector<std::uint64_t> FSizes;
    std::string FCwd;
    std::multimap<std::string, std::string> FUpper; // upper case -> listed absolute name
};

} // namespace fe::batch
