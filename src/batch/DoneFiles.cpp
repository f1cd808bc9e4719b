/*
 * Remembers finished files by identity and by upper-case name; an entry asks Find before its work
 * and calls Add after it.
 */
#include "batch/DoneFiles.h"

#include "platform/PlatformNames.h"

namespace fe::batch {

int TDoneFiles::Find(const TFileIdentity& Identity, const std::string& Name) {
    if (const auto Found = FDone.find(Identity); Found != FDone.end())
        return Found->second;
    const auto [First, Last] = FNames.equal_range(Upper(Name));
    // An identical name is no other spelling, so only names that differ in case are put to the
    // file system.
    for (auto It = First; It != Last; ++It)
        if (It->second.first != Name && SameFileIgnoringCase(Name, It->second.first, false))
            return It->second.second;
    return -1;
}

void TDoneFiles::Add(const TFileIdentity& Identity, const std::string& Name, int Index) {
    FNames.emplace(Upper(Name), std::pair{Name, Index});
    if (Identity != TFileIdentity{}) // zero: the system could not tell
        FDone.emplace(Identity, Index);
}

// The reference holds only until a call with another name.
const std::string& TDoneFiles::Upper(const std::string& Name) {
    if (Name != FName) {
        FName = Name;
        FUpper = platform::UpperCaseName(Name);
    }
    return FUpper;
}

} // namespace fe::batch
