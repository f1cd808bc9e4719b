// The process's memory kept from crash dumps and from the other processes of its user: an
// access list on the process object, and no error report on a crash.
#include "platform/PlatformProcess.h"

#include <windows.h>

#include <aclapi.h>

#include <vector>

namespace fe::platform {

namespace {

// A crash goes no further than this: Windows Error Reporting, which would show a dialog and
// may keep a dump of the whole memory, is never started. The exit code is the exception's,
// as after any crash.
LONG WINAPI EndWithoutReport(EXCEPTION_POINTERS* Exception) {
    TerminateProcess(GetCurrentProcess(), Exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

// What the user's processes may still do: see that the program runs and who runs it (the
// hand-over of a second window start checks the user of the first), wait for it, end it
// (Task Manager), read the access list.
constexpr DWORD UserRights =
    PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE | READ_CONTROL;

} // namespace

int KeepMemoryFromOthers() {
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndWithoutReport);

    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token))
        return static_cast<int>(GetLastError());
    DWORD Size = 0;
    GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
    std::vector<unsigned char> UserInfo(Size ? Size : 1);
    const bool HaveUser = GetTokenInformation(Token, TokenUser, UserInfo.data(), Size, &Size);
    const DWORD TokenError = GetLastError();
    CloseHandle(Token);
    if (!HaveUser)
        return static_cast<int>(TokenError);
    PSID User = reinterpret_cast<TOKEN_USER*>(UserInfo.data())->User.Sid;

    // OWNER RIGHTS (S-1-3-4) takes the place of the rights an owner has without asking
    // (READ_CONTROL, WRITE_DAC): without it any process of the user could rewrite this list.
    SID_IDENTIFIER_AUTHORITY Creator = SECURITY_CREATOR_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY Nt = SECURITY_NT_AUTHORITY;
    PSID OwnerRights = nullptr, System = nullptr;
    int Error = 0;
    if (!AllocateAndInitializeSid(&Creator, 1, SECURITY_CREATOR_OWNER_RIGHTS_RID, 0, 0, 0, 0, 0, 0,
                                  0, &OwnerRights) ||
        !AllocateAndInitializeSid(&Nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &System)) {
        Error = static_cast<int>(GetLastError());
    } else {
        const DWORD AceSize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
        const DWORD AclSize = sizeof(ACL) + 3 * AceSize + GetLengthSid(User) +
                              GetLengthSid(OwnerRights) + GetLengthSid(System);
        std::vector<unsigned char> AclBytes(AclSize);
        PACL Acl = reinterpret_cast<PACL>(AclBytes.data());
        if (!InitializeAcl(Acl, AclSize, ACL_REVISION) ||
            !AddAccessAllowedAce(Acl, ACL_REVISION, UserRights, User) ||
            !AddAccessAllowedAce(Acl, ACL_REVISION, UserRights, OwnerRights) ||
            !AddAccessAllowedAce(Acl, ACL_REVISION, PROCESS_ALL_ACCESS, System))
            Error = static_cast<int>(GetLastError());
        else
            Error = static_cast<int>(
                SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, Acl, nullptr));
    }
    if (OwnerRights)
        FreeSid(OwnerRights);
    if (System)
        FreeSid(System);
    return Error;
}

} // namespace fe::platform
