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
// as its target. A name counts as what it names, not as it is spelled: the folder that holds
// it, by identity, and the name in it, so that a listed "L/x" is "x" when the link L leads to
// the folder, also while no file has that name yet.
class TListedFiles {
public:
    // One look at a file (two for a link), which also gives the sizes for the progress total:
    // on a virtual machine every system call costs microseconds, and a run over many small
    // files pays them thousands of times. Without a progress total (WithSizes false) the
    // look waits until a file found holding a copy's name must be checked against the list,
    // which a usual run never needs.
    TListedFiles(const std::vector<std::string>& Files, bool WithSizes);

    // Whether Path is a listed name (in its folder, however the folder is spelled) or, when
    // Identity is given, a listed file has it.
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
    // A listed name by what holds it: the identity of its folder, the name in that folder.
    struct TInFolder {
        TFileIdentity Folder;
        std::string Name;
    };
    static bool InFolderBefore(const TInFolder& A, const TInFolder& B);

    void LookAtFiles();
    // Whether a listed file has Path's name (IgnoringCase: another spelling of it, by the
    // case rule) in the folder that holds Path, reached through a spelling of that folder
    // that is not Path's own (a link to it, "..", another case).
    bool ContainsInFolder(const std::string& Path, bool IgnoringCase);
    // The identity of the folder a path prefix (as FolderPart gives it) leads to, looked at
    // once per run; zero when the system cannot tell.
    TFileIdentity FolderIdentity(const std::string& Folder);

    const std::vector<std::string>& FFiles;
    bool FLooked = false;
    std::vector<TFileIdentity> FIds;
    std::vector<std::string> FNames;
    std::vector<std::uint64_t> FSizes;
    std::string FCwd;
    std::multimap<std::string, std::string> FUpper; // upper case -> listed absolute name
    // The listed files' folder as listed, when they all share it (FInOneFolder): a folder
    // spelled one way only needs no identities, the names tell.
    std::string FOneFolder;
    bool FInOneFolder = true;
    bool FFoldersLooked = false;
    std::map<std::string, TFileIdentity> FFolders; // folder as spelled -> identity
    std::vector<TInFolder> FInFolders;             // sorted
    // The same with the names in upper case, and each one's name as listed; made at the
    // first question, which only a file found holding a copy's name raises.
    std::vector<std::pair<TInFolder, std::string>> FUpperInFolders;
};

} // namespace fe::batch
