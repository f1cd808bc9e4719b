/*
 * Answers whether a path is one of the run's listed files, however it is spelled, and gathers the
 * files' sizes. The constructor makes sorted absolute names; the costlier indexes, by file
 * identity, by upper case and by folder, are built when a question first needs them and then kept.
 * Contains and ContainsSpelling try the full names first and end in ContainsInFolder, which
 * catches a folder reached by another path. Questions therefore change the object, and the answers
 * reflect the file system as it was when each index was built.
 */
#include "batch/ListedFiles.h"

#include "batch/BatchProcedure.h"
#include "batch/SameFile.h"
#include "platform/PlatformNames.h"
#include "platform/PlatformReplace.h"
#include "stream/Exceptions.h"

#include <algorithm>

namespace fe::batch {

using platform::TFileInfo;

TListedFiles::TListedFiles(const std::vector<std::string>& Files, bool WithSizes)
    : FFiles(Files), FSizes(Files.size(), 0) {
    // Taken once, so that Absolute joins each relative path to the same working folder.
    FCwd = ExpandFileName(".");
    if (!FCwd.empty() && FCwd.back() != '/')
        FCwd += '/';
    FNames.reserve(Files.size());
    for (const std::string& File : Files) {
        FNames.push_back(Absolute(File));
        std::string Folder = FolderPart(File);
        // The first file sets the folder and any other spelling clears the flag, even one that
        // leads to the same folder. That only costs ContainsInFolder its shortcut.
        if (FNames.size() == 1)
            FOneFolder = std::move(Folder);
        else if (Folder != FOneFolder)
            FInOneFolder = false;
    }
    // Sorted, so that each entry's look-up is a binary search: a run over many thousands
    // of files must not cost the square of their number.
    std::sort(FNames.begin(), FNames.end());
    if (WithSizes)
        LookAtFiles();
}

// The identity finds links and other paths to a listed file. Without one, names and folders alone
// decide, and no listed file has to be looked at.
bool TListedFiles::Contains(const std::string& Path, const TFileIdentity* Identity) {
    if (Identity != nullptr) {
        if (!FLooked)
            LookAtFiles();
        if (std::binary_search(FIds.begin(), FIds.end(), *Identity, IdentityBefore))
            return true;
    }
    return std::binary_search(FNames.begin(), FNames.end(), Absolute(Path)) ||
           ContainsInFolder(Path, false);
}

bool TListedFiles::ContainsSpelling(const std::string& Path) {
    if (FUpper.empty()) {
        for (const std::string& Name : FNames)
            FUpper.emplace(platform::UpperCaseName(Name), Name);
    }
    const std::string Full = Absolute(Path);
    const auto [First, Last] = FUpper.equal_range(platform::UpperCaseName(Full));
    // The exact name is passed over because it is not another spelling. Equal upper case is only a
    // hint: the file system may keep "a" and "A" apart, so SameFileIgnoringCase decides.
    for (auto It = First; It != Last; ++It)
        if (It->second != Full && SameFileIgnoringCase(Full, It->second, true))
            return true;
    return ContainsInFolder(Path, true);
}

std::string TListedFiles::Absolute(const std::string& Path) const {
    // Only a working folder that starts with "/" can be put in front; otherwise ExpandFileName
    // resolves the path by itself.
    if (Path.empty() || Path[0] == '/' || FCwd.empty() || FCwd[0] != '/')
        return ExpandFileName(Path);
    return ExpandFileName(FCwd + Path);
}

// FSizes keeps the order of the list, while FIds is sorted and no longer tells which entry an
// identity came from.
void TListedFiles::LookAtFiles() {
    FLooked = true;
    for (std::size_t I = 0; I < FFiles.size(); ++I) {
        const std::string& File = FFiles[I];
        TFileInfo Info;
        bool Known = platform::PathInfoOf(File, false, Info) == 0;
        if (Known)
            FIds.push_back(Info.Identity);
        // A link is entered under its own identity and its target's, so either one matches. If the
        // target cannot be reached, Known turns false and the size stays 0.
        if (Known && Info.Type == platform::TFileType::Link) {
            Known = platform::PathInfoOf(File, true, Info) == 0;
            if (Known)
                FIds.push_back(Info.Identity);
        }
        // Regular files only; anything missing or odd counts 0 here and fails with its
        // proper error when its turn comes.
        if (Known && Info.Type == platform::TFileType::Regular)
            FSizes[I] = static_cast<std::uint64_t>(Info.Size);
    }
    std::sort(FIds.begin(), FIds.end(), IdentityBefore);
}

bool TListedFiles::InFolderBefore(const TInFolder& A, const TInFolder& B) {
    if (A.Folder != B.Folder)
        return IdentityBefore(A.Folder, B.Folder);
    return A.Name < B.Name;
}

// Compares the folder's identity together with the name: with "a/x" listed and "b" a link to "a",
// the path "b/x" is found although the full names differ.
bool TListedFiles::ContainsInFolder(const std::string& Path, bool IgnoringCase) {
    const std::string Folder = FolderPart(Path);
    // One folder, spelled as every listed file spells it: the names compared already tell.
    if (FInOneFolder && Folder == FOneFolder)
        return false;
    // A flag rather than a test for emptiness, since FInFolders stays empty when no folder could
    // be identified. Zero identities are left out because unknown folders would otherwise all seem
    // to be one.
    if (!FFoldersLooked) {
        FFoldersLooked = true;
        for (const std::string& File : FFiles)
            if (const TFileIdentity Id = FolderIdentity(FolderPart(File)); Id != TFileIdentity{})
                FInFolders.push_back({Id, NamePart(File)});
        std::sort(FInFolders.begin(), FInFolders.end(), InFolderBefore);
    }
    const TFileIdentity Id = FolderIdentity(Folder);
    if (Id == TFileIdentity{})
        return false;
    const std::string Name = NamePart(Path);
    if (!IgnoringCase)
        return std::binary_search(FInFolders.begin(), FInFolders.end(), TInFolder{Id, Name},
                                  InFolderBefore);
    // Orders by folder and upper-case name alone, so the search key can leave the original
    // spelling empty and still find each spelling listed.
    const auto ByFirst = [](const auto& A, const auto& B) {
        return InFolderBefore(A.first, B.first);
    };
    if (FUpperInFolders.empty()) {
        for (const TInFolder& In : FInFolders)
            FUpperInFolders.push_back({{In.Folder, platform::UpperCaseName(In.Name)}, In.Name});
        std::sort(FUpperInFolders.begin(), FUpperInFolders.end(), ByFirst);
    }
    const std::pair<TInFolder, std::string> Key{{Id, platform::UpperCaseName(Name)}, {}};
    const auto [First, Last] =
        std::equal_range(FUpperInFolders.begin(), FUpperInFolders.end(), Key, ByFirst);
    // Both spellings asked in the one folder, spelled as Path spells it.
    const std::string Where = FolderPart(Absolute(Path));
    for (auto It = First; It != Last; ++It)
        if (It->second != Name && SameFileIgnoringCase(Where + Name, Where + It->second, true))
            return true;
    return false;
}

// A failed look-up is kept too, as a zero identity, so a folder that appears later in the run
// stays unknown here.
TFileIdentity TListedFiles::FolderIdentity(const std::string& Folder) {
    if (const auto Found = FFolders.find(Folder); Found != FFolders.end())
        return Found->second;
    // "" is the working folder, and a drive's "C:" (Windows) the working folder there.
    std::string Look = Folder;
    if (Look.empty() || Look.back() == ':')
        Look += '.';
    TFileInfo Info;
    TFileIdentity Id;
    if (platform::PathInfoOf(Look, true, Info) == 0 && Info.Type == platform::TFileType::Folder)
        Id = Info.Identity;
    FFolders.emplace(Folder, Id);
    return Id;
}

} // namespace fe::batch
