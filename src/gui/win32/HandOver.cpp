#include "gui/win32/HandOver.h"

#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace fe::win32 {

namespace {

constexpr DWORD MaxMessageBytes = 16 * 1024 * 1024; // some 100,000 long paths
constexpr DWORD ServerReadWaitMs = 2000;            // a start that connects and says nothing

// The calling process's user as a SID string ("S-1-5-21-..."); empty on failure.
std::wstring UserSidString(HANDLE Process = GetCurrentProcess()) {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(Process, TOKEN_QUERY, &Token))
        return {};
    DWORD Size = 0;
    GetTokenInformation(Token, TokenUser, nullptr, 0, &Size);
    std::vector<unsigned char> Buffer(Size ? Size : 1);
    std::wstring Result;
    if (GetTokenInformation(Token, TokenUser, Buffer.data(), Size, &Size)) {
        LPWSTR Text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer.data())->User.Sid, &Text)) {
            Result = Text;
            LocalFree(Text);
        }
    }
    CloseHandle(Token);
    return Result;
}

// Waits for an overlapped call on Handle to end, up to WaitMs; cancels it when it does not.
bool Finish(HANDLE Handle, OVERLAPPED& Overlapped, BOOL Started, DWORD WaitMs, DWORD& Done,
            HANDLE Stop = nullptr) {
    if (!Started && GetLastError() != ERROR_IO_PENDING)
        return false;
    HANDLE Events[2] = {Overlapped.hEvent, Stop};
    const DWORD Waited = WaitForMultipleObjects(Stop ? 2 : 1, Events, FALSE, WaitMs);
    if (Waited != WAIT_OBJECT_0) {
        CancelIoEx(Handle, &Overlapped);
        GetOverlappedResult(Handle, &Overlapped, &Done, TRUE); // the buffer is free again
        return false;
    }
    return GetOverlappedResult(Handle, &Overlapped, &Done, FALSE) != 0;
}

bool Transfer(HANDLE Handle, void* Data, DWORD Count, bool Write, DWORD WaitMs,
              HANDLE Stop = nullptr) {
    auto* Bytes = static_cast<unsigned char*>(Data);
    while (Count > 0) {
        OVERLAPPED Overlapped{};
        Overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD Done = 0;
        const BOOL Started = Write ? WriteFile(Handle, Bytes, Count, nullptr, &Overlapped)
                                   : ReadFile(Handle, Bytes, Count, nullptr, &Overlapped);
        const bool Ok = Finish(Handle, Overlapped, Started, WaitMs, Done, Stop);
        CloseHandle(Overlapped.hEvent);
        if (!Ok || Done == 0)
            return false;
        Bytes += Done;
        Count -= Done;
    }
    return true;
}

} // namespace

std::wstring HandOverMutexName() {
    const std::wstring Sid = UserSidString();
    return Sid.empty() ? std::wstring() : L"Local\\FileEncryptor-" + Sid;
}

std::wstring HandOverPipeName() {
    const std::wstring Sid = UserSidString();
    DWORD Session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &Session);
    return Sid.empty() ? std::wstring()
                       : L"\\\\.\\pipe\\FileEncryptor-" + Sid + L"-" + std::to_wstring(Session);
}

THandOverLock::THandOverLock(const std::wstring& Name, unsigned long WaitMs) {
    if (Name.empty())
        return;
    FMutex = CreateMutexW(nullptr, FALSE, Name.c_str());
    if (!FMutex)
        return;
    const DWORD Waited = WaitForSingleObject(FMutex, WaitMs);
    FHeld = Waited == WAIT_OBJECT_0 || Waited == WAIT_ABANDONED;
}

THandOverLock::~THandOverLock() {
    if (FHeld)
        ReleaseMutex(FMutex);
    if (FMutex)
        CloseHandle(FMutex);
}

bool HandOverFiles(const std::wstring& Pipe, const std::vector<std::wstring>& Files,
                   unsigned long WaitMs) {
    if (Pipe.empty())
        return false;
    HANDLE Handle = INVALID_HANDLE_VALUE;
    const ULONGLONG Deadline = GetTickCount64() + WaitMs;
    for (;;) {
        Handle = CreateFileW(Pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                             nullptr);
        if (Handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY)
            break;
        const ULONGLONG Now = GetTickCount64();
        if (Now >= Deadline || !WaitNamedPipeW(Pipe.c_str(), static_cast<DWORD>(Deadline - Now)))
            return false;
    }
    if (Handle == INVALID_HANDLE_VALUE)
        return false;

    // Only a window of this same user may take the files.
    bool Ours = false;
    ULONG ServerId = 0;
    if (GetNamedPipeServerProcessId(Handle, &ServerId)) {
        if (HANDLE Server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ServerId)) {
            const std::wstring Sid = UserSidString(Server);
            Ours = !Sid.empty() && Sid == UserSidString();
            CloseHandle(Server);
        }
    }

    bool Taken = false;
    if (Ours) {
        std::wstring Body;
        for (const std::wstring& File : Files) {
            Body += File;
            Body += L'\0';
        }
        const auto Size = static_cast<std::uint32_t>(Body.size() * sizeof(wchar_t));
        unsigned char Header[4] = {
            static_cast<unsigned char>(Size), static_cast<unsigned char>(Size >> 8),
            static_cast<unsigned char>(Size >> 16), static_cast<unsigned char>(Size >> 24)};
        unsigned char Answer = 0;
        Taken = Size <= MaxMessageBytes && Transfer(Handle, Header, 4, true, WaitMs) &&
                (Size == 0 || Transfer(Handle, Body.data(), Size, true, WaitMs)) &&
                Transfer(Handle, &Answer, 1, false, WaitMs) && Answer == 1;
    }
    CloseHandle(Handle);
    return Taken;
}

struct THandOverServer::TState {
    std::wstring Pipe;
    TReceived Received;
    HANDLE Stop = nullptr;
    HANDLE First = INVALID_HANDLE_VALUE; // the first instance, made by Listen
    SECURITY_ATTRIBUTES Security{};
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    std::thread Thread;

    HANDLE NewInstance(bool IsFirst) {
        return CreateNamedPipeW(Pipe.c_str(),
                                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                    (IsFirst ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                    PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &Security);
    }

    // One client: its message, then the answer.
    void Serve(HANDLE Instance) {
        unsigned char Header[4];
        if (!Transfer(Instance, Header, 4, false, ServerReadWaitMs, Stop))
            return;
        const DWORD Size =
            Header[0] | Header[1] << 8 | Header[2] << 16 | static_cast<DWORD>(Header[3]) << 24;
        if (Size > MaxMessageBytes || Size % sizeof(wchar_t) != 0)
            return;
        std::wstring Body(Size / sizeof(wchar_t), L'\0');
        if (Size > 0 && !Transfer(Instance, Body.data(), Size, false, ServerReadWaitMs, Stop))
            return;
        std::vector<std::wstring> Files;
        std::size_t Start = 0;
        for (std::size_t I = 0; I < Body.size(); ++I)
            if (Body[I] == L'\0') {
                Files.emplace_back(Body, Start, I - Start);
                Start = I + 1;
            }
        unsigned char Answer = 1;
        Received(std::move(Files));
        Transfer(Instance, &Answer, 1, true, ServerReadWaitMs, Stop);
        FlushFileBuffers(Instance);
    }

    void Run() {
        HANDLE Instance = First;
        First = INVALID_HANDLE_VALUE;
        while (Instance != INVALID_HANDLE_VALUE) {
            OVERLAPPED Overlapped{};
            Overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD Done = 0;
            const BOOL Started = ConnectNamedPipe(Instance, &Overlapped);
            const bool Connected = (!Started && GetLastError() == ERROR_PIPE_CONNECTED) ||
                                   Finish(Instance, Overlapped, Started, INFINITE, Done, Stop);
            CloseHandle(Overlapped.hEvent);
            if (Connected)
                Serve(Instance);
            DisconnectNamedPipe(Instance);
            if (WaitForSingleObject(Stop, 0) == WAIT_OBJECT_0)
                break;
            // A new instance before the old one goes, so the name never lapses.
            HANDLE Next = NewInstance(false);
            CloseHandle(Instance);
            Instance = Next;
        }
        if (Instance != INVALID_HANDLE_VALUE)
            CloseHandle(Instance);
    }
};

THandOverServer::THandOverServer() : FState(std::make_unique<TState>()) {}

THandOverServer::~THandOverServer() {
    if (FState->Stop)
        SetEvent(FState->Stop);
    if (FState->Thread.joinable())
        FState->Thread.join();
    if (FState->First != INVALID_HANDLE_VALUE)
        CloseHandle(FState->First);
    if (FState->Stop)
        CloseHandle(FState->Stop);
    if (FState->Descriptor)
        LocalFree(FState->Descriptor);
}

bool THandOverServer::Listen(const std::wstring& Pipe, TReceived Received) {
    const std::wstring Sid = UserSidString();
    if (Pipe.empty() || Sid.empty() || FState->Thread.joinable())
        return false;
    // A pipe of that name, free or busy, is another window's. (FILE_FLAG_FIRST_PIPE_INSTANCE
    // below says the same where the system honours it; Wine does not.)
    if (WaitNamedPipeW(Pipe.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    // This user and the system alone, and nobody's inherited rights beside them.
    const std::wstring Sddl = L"D:P(A;;GA;;;" + Sid + L")(A;;GA;;;SY)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl.c_str(), SDDL_REVISION_1,
                                                              &FState->Descriptor, nullptr))
        return false;
    FState->Security.nLength = sizeof FState->Security;
    FState->Security.lpSecurityDescriptor = FState->Descriptor;
    FState->Pipe = Pipe;
    FState->Received = std::move(Received);
    FState->First = FState->NewInstance(true);
    if (FState->First == INVALID_HANDLE_VALUE)
        return false;
    FState->Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FState->Thread = std::thread([State = FState.get()] { State->Run(); });
    return true;
}

} // namespace fe::win32
