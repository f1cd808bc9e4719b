/*
 * Orders file identities and decides, from what a folder lists and what can be found in it,
 * whether two spellings lead to one file.
 */
#include "batch/SameFile.h"

#include "batch/BatchProcedure.h"
#include "platform/PlatformNames.h"
#include "platform/PlatformReplace.h"

namespace fe::batch {

using platform::TFileInfo;

bool IdentityBefore(const TFileIdentity& A, const TFileIdentity& B) {
    return A.Volume != B.Volume ? A.Volume < B.Volume : A.Index < B.Index;
}

bool SameFileIgnoringCase(const std::string& A, const std::string& B, bool Unknown) {
    std::size_t Differ = 0;
    while (Differ < A.size() && Differ < B.size() && A[Differ] == B[Differ])
        ++Differ;
    // For "/d/Ab/x" and "/d/aB/x" the common start is "/d/", so the components compared are "Ab"
    // and "aB".
    const std::string Folder = FolderPart(A.substr(0, Differ));
    const auto Component = [&](const std::string& Path) {
        std::size_t End = Folder.size();
        while (End < Path.size() && platform::LastPathSeparator(Path.substr(End, 1)) != 0)
            ++End;
        return Path.substr(Folder.size(), End - Folder.size());
    };
    const std::string InA = Component(A), InB = Component(B);
    bool ListedA = false, ListedB = false;
    if (platform::FolderListsExactly(Folder, InA, ListedA) != 0 ||
        platform::FolderListsExactly(Folder, InB, ListedB) != 0)
        return Unknown;
    if (ListedA && ListedB)
        return false;
    // At most one spelling is listed here, so finding both means the folder folds case; if either
    // look-up fails, the answer is false, not Unknown.
    TFileInfo Info;
    return platform::PathInfoOf(Folder + InA, false, Info) == 0 &&
           platform::PathInfoOf(Folder + InB, false, Info) == 0;
}

} // namespace fe::batch
