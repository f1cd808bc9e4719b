// The process kept from crash dumps and from the user's other processes (PlatformProcess.h).
// The check is made from this process itself: on Windows opening it by its id goes through its
// access list as any other process of the user would.
#include "platform/PlatformProcess.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#elif defined(__linux__)
#include <sys/prctl.h>
#else
#include <sys/resource.h>
#endif

namespace {

TEST(PlatformProcess, MemoryIsKeptFromOthers) {
    ASSERT_EQ(fe::platform::KeepMemoryFromOthers(), 0);
#ifdef _WIN32
    const DWORD Self = GetCurrentProcessId();
    struct TRight {
        const char* Name;
        DWORD Access;
    };
    for (const TRight& Right :
         {TRight{"PROCESS_VM_READ", PROCESS_VM_READ}, TRight{"PROCESS_VM_WRITE", PROCESS_VM_WRITE},
          TRight{"PROCESS_VM_OPERATION", PROCESS_VM_OPERATION},
          TRight{"PROCESS_DUP_HANDLE", PROCESS_DUP_HANDLE},
          TRight{"PROCESS_CREATE_THREAD", PROCESS_CREATE_THREAD},
          TRight{"PROCESS_SUSPEND_RESUME", PROCESS_SUSPEND_RESUME},
          TRight{"WRITE_DAC", WRITE_DAC}}) {
        HANDLE Process = OpenProcess(Right.Access, FALSE, Self);
        const DWORD Error = GetLastError();
        if (Process)
            CloseHandle(Process);
        // Wine grants an object's owner WRITE_DAC whatever the list holds: it has no OWNER
        // RIGHTS entry, which takes that right away on Windows.
        if (Process && Right.Access == WRITE_DAC &&
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
            std::printf("note: WRITE_DAC granted to the owner under Wine\n");
            continue;
        }
        EXPECT_EQ(Process, nullptr) << Right.Name << " granted";
        if (!Process) {
            EXPECT_EQ(Error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << Right.Name;
        }
    }
    // What a second window start asks of the first (the user who runs it), and what waiting
    // for the program and ending it take.
    HANDLE Process = OpenProcess(
        PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, Self);
    ASSERT_NE(Process, nullptr) << GetLastError();
    HANDLE Token = nullptr;
    EXPECT_TRUE(OpenProcessToken(Process, TOKEN_QUERY, &Token)) << GetLastError();
    if (Token)
        CloseHandle(Token);
    CloseHandle(Process);
#elif defined(__linux__)
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#else
    rlimit Core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &Core), 0);
    EXPECT_EQ(Core.rlim_cur, 0u);
#endif
}

} // namespace
