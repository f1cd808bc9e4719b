// The files a run has encrypted or decrypted so far, so that each is transformed once.
#pragma once

#include "batch/SameFile.h"

#include <map>
#include <string>
#include <utility>

namespace fe::batch {

// The files this run has encrypted or decrypted, by identity, so that each is transformed
// once: a file listed twice (the same name, "./x" and "x", a link to it, another spelling on
// a file system that folds case) would otherwise be encrypted twice over while the run says
// it is done. A copy's file keeps its identity; a file replaced in place takes that of the
// scratch that replaced it, which is what a later entry finds under its name. Where the file
// system gives each spelling of a name an identity of its own, the names (as absolute paths,
// the link of an overwrite resolved) tell: that costs no system call unless two names match
// but for case.
class TDoneFiles {
public:
    // The entry (from 0) that did the file opened as Identity under the absolute path Name,
    // or -1.
    int Find(const TFileIdentity& Identity, const std::string& Name);
    void Add(const TFileIdentity& Identity, const std::string& Name, int Index);

private:
    // The upper case of Name, kept from the entry's Find for its Add.
    const std::string& Upper(const std::string& Name);

    // A map, not a sorted vector: a run over many thousands of files must not cost the
    // square of their number.
    std::map<TFileIdentity, int, decltype(&IdentityBefore)> FDone{&IdentityBefore};
    std::string FName, FUpper;
    // Upper case -> the name as done, and its entry.
    std::multimap<std::string, std::pair<std::string, int>> FNames;
};

} // namespace fe::batch
