#include "batch/ListedFiles.h"

#include "batch/SameFile.h"
#include "platform/PlatformNames.h"
#include "platform/PlatformReplace.h"
#include "stream/Exceptions.h"

#include <algorithm>

namespace fe::batch {

using platform::TFileInfo;

TListedFiles::TListedFiles(const std::vector<std::string>& Files, bool WithSizes)
    : FFiles(Files), FSizes(Files.size(), 0) {
    FCwd = ExpandFileName(".");
    if (!FCwd.empty() && FCwd.back() != '/')
        FCwd += '/';
    FNames.reserve(Files.size());
    for (const std::string& File : Files)
        FNames.push_back(Absolute(File));
    // Sorted, so that each entry's look-up is a binary search: a run over many thousands
    // of files must not cost the square of their number.
    std::sort(FNames.begin(), FNames.end());
    if (WithSizes)
        LookAtFiles();
}

bool TListedFiles::Contains(const std::string& Path, const TFileIdentity* Identity) {
    if (Identity != nullptr) {
        if (!FLooked)
            LookAtFiles();
        if (std::binary_search(FIds.begin(), FIds.end(), *Identity, IdentityBefore))
            return true;
    }
    return std::binary_search(FNames.begin(), FNames.end(), Absolute(Path));
}

bool TListedFiles::ContainsSpelling(const std::string& Path) {
    if (FUpper.empty()) {
        for (const std::string& Name : FNames)
            FUpper.emplace(platform::UpperCaseName(Name), Name);
    }
    const std::string Full = Absolute(Path);
    const auto [First, Last] = FUpper.equal_range(platform::UpperCaseName(Full));
    for (auto It = First; It != Last; ++It)
        if (It->second != Full && SameFileIgnoringCase(Full, It->second, true))
            return true;
    return false;
}

std::string TListedFiles::Absolute(const std::string& Path) const {
    if (Path.empty() || Path[0] == '/' || FCwd.empty() || FCwd[0] != '/')
        return ExpandFileName(Path);
    return ExpandFileName(FCwd + Path);
}

void TListedFiles::LookAtFiles() {
    FLooked = true;
    for (std::size_t I = 0; I < FFiles.size(); ++I) {
        const std::string& File = FFiles[I];
        TFileInfo Info;
        bool Known = platform::PathInfoOf(File, false, Info) == 0;
        if (Known)
            FIds.push_back(Info.Identity);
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

} // namespace fe::batch
