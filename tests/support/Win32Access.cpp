/*
 * Reads a file's access list as SDDL text, picks out the accounts it allows, and names the current
 * user in SID form, so that a test can compare them.
 */
#include "support/Win32Access.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace fe::test {

std::wstring AccessList(const std::filesystem::path& Path) {
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (GetNamedSecurityInfoW(Path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &Descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t* Text = nullptr;
    std::wstring Result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            Descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &Text, nullptr)) {
        Result = Text;
        LocalFree(Text);
    }
    // Windows allocated the descriptor and the text separately, and each needs its own LocalFree.
    LocalFree(Descriptor);
    return Result;
}

// The account is the last field of an entry: in "(A;;FA;;;SY)" the last semicolon is at 8 and the
// bracket at 11, which leaves the two characters "SY". Deny entries start with "(D;" and are
// passed over. Accounts keep the list's order and spelling, alias or full SID, repeats included.
std::vector<std::wstring> Allowed(const std::wstring& List) {
    std::vector<std::wstring> Who;
    for (std::size_t Open = List.find(L"(A;"); Open != std::wstring::npos;
         Open = List.find(L"(A;", Open + 1)) {
        const std::size_t Close = List.find(L')', Open);
        const std::size_t Last = List.rfind(L';', Close);
        Who.push_back(List.substr(Last + 1, Close - Last - 1));
    }
    return Who;
}

std::wstring ThisUser() {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token))
        return {};
    // Holds the TOKEN_USER and, behind it, the SID it points to, so the SID must be converted
    // while Buffer lives.
    alignas(TOKEN_USER) unsigned char Buffer[256];
    DWORD Size = 0;
    std::wstring Result;
    wchar_t* Text = nullptr;
    if (GetTokenInformation(Token, TokenUser, Buffer, sizeof Buffer, &Size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer)->User.Sid, &Text)) {
        Result = Text;
        LocalFree(Text);
    }
    CloseHandle(Token);
    return Result;
}

} // namespace fe::test
