#include "gui/win32/HandOver.h"

#include <windows.h>

#include <sddl.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace fe::win32 {

namespace {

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
bool Finish(HANDLE Handle, OVERLAPPED& Overlapped, BOOL Started, DWORD WaitMs, DWORD& Done) {
    if (!Started && GetLastError() != ERROR_IO_PENDING)
        return false;
    if (WaitForSingleObject(Overlapped.hEvent, WaitMs) != WAIT_OBJECT_0) {
        CancelIoEx(Handle, &Overlapped);
        GetOverlappedResult(Handle, &Overlapped, &Done, TRUE); // the buffer is free again
        return false;
    }
    return GetOverlappedResult(Handle, &Overlapped, &Done, FALSE) != 0;
}

bool Transfer(HANDLE Handle, void* Data, DWORD Count, bool Write, DWORD WaitMs) {
    auto* Bytes = static_cast<unsigned char*>(Data);
    while (Count > 0) {
        OVERLAPPED Overlapped{};
        Overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD Done = 0;
        const BOOL Started = Write ? WriteFile(Handle, Bytes, Count, nullptr, &Overlapped)
                                   : ReadFile(Handle, Bytes, Count, nullptr, &Overlapped);
        const bool Ok = Finish(Handle, Overlapped, Started, WaitMs, Done);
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
        Taken = Size <= HandOverMaxMessageBytes && Transfer(Handle, Header, 4, true, WaitMs) &&
                (Size == 0 || Transfer(Handle, Body.data(), Size, true, WaitMs)) &&
                Transfer(Handle, &Answer, 1, false, WaitMs) && Answer == 1;
    }
    CloseHandle(Handle);
    return Taken;
}

namespace {

// One instance of the pipe and the client it serves: each step of the exchange is one overlapped
// call, whose end sets Event.
struct TInstance {
    enum TPhase { Connecting, ReadingHeader, ReadingBody, Answering, Closing };
    HANDLE Pipe = INVALID_HANDLE_VALUE;
    HANDLE Event = nullptr;
    OVERLAPPED Overlapped{};
    bool Pending = false; // Overlapped is in use
    TPhase Phase = Connecting;
    ULONGLONG Deadline = 0; // when the client is dropped (or the instance listens again); 0: none
    unsigned char Header[4]{};
    std::wstring Body;
    DWORD Got = 0;          // bytes of the header or the body read so far
    unsigned char Byte = 0; // the answer, then what the client sends after it
};

// A step that failed to start is tried again after this, not at once, so that an error that
// persists does not make the thread spin.
constexpr ULONGLONG RetryMs = 100;

} // namespace

// One thread serves every instance, so that Received is called on that thread alone, one start
// after the other.
struct THandOverServer::TState {
    std::wstring Pipe;
    TReceived Received;
    DWORD MessageWaitMs = 0;
    HANDLE Stop = nullptr;
    SECURITY_ATTRIBUTES Security{};
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    std::array<TInstance, HandOverInstances> Instances; // never moved: their calls point into them
    std::thread Thread;

    HANDLE NewInstance(bool IsFirst) {
        return CreateNamedPipeW(Pipe.c_str(),
                                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                    (IsFirst ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                    PIPE_REJECT_REMOTE_CLIENTS,
                                HandOverInstances, 4096, 4096, 0, &Security);
    }

    // Starts the call of Instance's phase; false when it failed at once.
    static bool Begin(TInstance& Instance) {
        ResetEvent(Instance.Event);
        Instance.Overlapped = OVERLAPPED{};
        Instance.Overlapped.hEvent = Instance.Event;
        auto* Body = reinterpret_cast<unsigned char*>(Instance.Body.data());
        const auto BodyBytes = static_cast<DWORD>(Instance.Body.size() * sizeof(wchar_t));
        BOOL Started = FALSE;
        switch (Instance.Phase) {
        case TInstance::Connecting:
            Started = ConnectNamedPipe(Instance.Pipe, &Instance.Overlapped);
            break;
        case TInstance::ReadingHeader:
            Started = ReadFile(Instance.Pipe, Instance.Header + Instance.Got, 4 - Instance.Got,
                               nullptr, &Instance.Overlapped);
            break;
        case TInstance::ReadingBody:
            Started = ReadFile(Instance.Pipe, Body + Instance.Got, BodyBytes - Instance.Got,
                               nullptr, &Instance.Overlapped);
            break;
        case TInstance::Answering:
            Started = WriteFile(Instance.Pipe, &Instance.Byte, 1, nullptr, &Instance.Overlapped);
            break;
        case TInstance::Closing:
            Started = ReadFile(Instance.Pipe, &Instance.Byte, 1, nullptr, &Instance.Overlapped);
            break;
        }
        Instance.Pending = Started || GetLastError() == ERROR_IO_PENDING;
        return Instance.Pending;
    }

    static void Cancel(TInstance& Instance) {
        if (!Instance.Pending)
            return;
        CancelIoEx(Instance.Pipe, &Instance.Overlapped);
        DWORD Done = 0;
        GetOverlappedResult(Instance.Pipe, &Instance.Overlapped, &Done, TRUE); // buffers free
        Instance.Pending = false;
    }

    // A client has connected: its whole exchange must end within MessageWaitMs from now.
    void Connected(TInstance& Instance) {
        Instance.Phase = TInstance::ReadingHeader;
        Instance.Got = 0;
        Instance.Deadline = GetTickCount64() + MessageWaitMs;
        if (!Begin(Instance))
            Instance.Deadline = GetTickCount64(); // gone already: dropped on this round
    }

    // Drops Instance's client and listens for the next.
    void Relisten(TInstance& Instance) {
        Cancel(Instance);
        DisconnectNamedPipe(Instance.Pipe);
        std::wstring().swap(Instance.Body);
        Accept(Instance);
    }

    // Listens for a client; one may have connected already (the instance was free before).
    void Accept(TInstance& Instance) {
        Instance.Phase = TInstance::Connecting;
        Instance.Deadline = 0;
        if (Begin(Instance))
            return;
        if (GetLastError() == ERROR_PIPE_CONNECTED) // before this call
            Connected(Instance);
        else
            Instance.Deadline = GetTickCount64() + RetryMs;
    }

    // Instance's call has ended: on to the next step, or drop a client that failed it.
    void Completed(TInstance& Instance) {
        DWORD Done = 0;
        const bool Ok = GetOverlappedResult(Instance.Pipe, &Instance.Overlapped, &Done, FALSE);
        Instance.Pending = false;
        if (!Ok) { // also the end of a good exchange: the client closes its end after the answer
            Relisten(Instance);
            return;
        }
        switch (Instance.Phase) {
        case TInstance::Connecting:
            Connected(Instance);
            return;
        case TInstance::ReadingHeader: {
            Instance.Got += Done;
            if (Instance.Got < 4)
                break;
            const unsigned char* Header = Instance.Header;
            const DWORD Size =
                Header[0] | Header[1] << 8 | Header[2] << 16 | static_cast<DWORD>(Header[3]) << 24;
            if (Size > HandOverMaxMessageBytes || Size % sizeof(wchar_t) != 0) {
                Relisten(Instance);
                return;
            }
            Instance.Body.assign(Size / sizeof(wchar_t), L'\0');
            Instance.Got = 0;
            Instance.Phase = TInstance::ReadingBody;
            if (Size > 0)
                break;
            Deliver(Instance);
            break;
        }
        case TInstance::ReadingBody:
            Instance.Got += Done;
            if (Instance.Got == Instance.Body.size() * sizeof(wchar_t))
                Deliver(Instance);
            break;
        case TInstance::Answering:
            if (Done == 1)
                Instance.Phase = TInstance::Closing;
            break;
        case TInstance::Closing: // more than its message: dropped
            Relisten(Instance);
            return;
        }
        if (!Begin(Instance))
            Instance.Deadline = GetTickCount64();
    }

    // The whole message is in: its files go to Received, and the answer is next.
    void Deliver(TInstance& Instance) {
        std::vector<std::wstring> Files;
        std::size_t Start = 0;
        for (std::size_t I = 0; I < Instance.Body.size(); ++I)
            if (Instance.Body[I] == L'\0') {
                Files.emplace_back(Instance.Body, Start, I - Start);
                Start = I + 1;
            }
        std::wstring().swap(Instance.Body);
        Received(std::move(Files));
        Instance.Byte = 1;
        Instance.Phase = TInstance::Answering;
    }

    void Run() {
        for (TInstance& Instance : Instances)
            if (Instance.Pipe != INVALID_HANDLE_VALUE)
                Accept(Instance);
        for (;;) {
            HANDLE Events[1 + HandOverInstances] = {Stop};
            TInstance* Owners[1 + HandOverInstances] = {nullptr};
            DWORD Count = 1;
            ULONGLONG Next = 0;
            for (TInstance& Instance : Instances) {
                if (Instance.Pipe == INVALID_HANDLE_VALUE)
                    continue;
                if (Instance.Pending) {
                    Events[Count] = Instance.Event;
                    Owners[Count++] = &Instance;
                }
                if (Instance.Deadline != 0 && (Next == 0 || Instance.Deadline < Next))
                    Next = Instance.Deadline;
            }
            const ULONGLONG Now = GetTickCount64();
            const DWORD Wait = Next == 0    ? INFINITE
                               : Next > Now ? static_cast<DWORD>(Next - Now)
                                            : 0;
            const DWORD Waited = WaitForMultipleObjects(Count, Events, FALSE, Wait);
            if (Waited == WAIT_OBJECT_0 || Waited == WAIT_FAILED)
                break;
            // Every call that has ended, not only the first: no instance waits behind another.
            for (DWORD K = 1; K < Count; ++K)
                if (WaitForSingleObject(Events[K], 0) == WAIT_OBJECT_0)
                    Completed(*Owners[K]);
            const ULONGLONG Then = GetTickCount64();
            for (TInstance& Instance : Instances)
                if (Instance.Pipe != INVALID_HANDLE_VALUE && Instance.Deadline != 0 &&
                    Instance.Deadline <= Then)
                    Relisten(Instance);
        }
        for (TInstance& Instance : Instances)
            Cancel(Instance);
    }
};

THandOverServer::THandOverServer() : FState(std::make_unique<TState>()) {}

THandOverServer::~THandOverServer() {
    if (FState->Stop)
        SetEvent(FState->Stop);
    if (FState->Thread.joinable())
        FState->Thread.join();
    for (TInstance& Instance : FState->Instances) {
        if (Instance.Pipe != INVALID_HANDLE_VALUE)
            CloseHandle(Instance.Pipe);
        if (Instance.Event)
            CloseHandle(Instance.Event);
    }
    if (FState->Stop)
        CloseHandle(FState->Stop);
    if (FState->Descriptor)
        LocalFree(FState->Descriptor);
}

bool THandOverServer::Listen(const std::wstring& Pipe, TReceived Received,
                             unsigned long MessageWaitMs) {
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
    FState->MessageWaitMs = MessageWaitMs;
    // Every instance now: the first one's flag then stands for all of them, and the name never
    // lapses while an instance is between two clients. One that cannot be made is done without.
    for (std::size_t I = 0; I < FState->Instances.size(); ++I) {
        TInstance& Instance = FState->Instances[I];
        Instance.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (Instance.Event)
            Instance.Pipe = FState->NewInstance(I == 0);
        if (I == 0 && Instance.Pipe == INVALID_HANDLE_VALUE)
            return false;
    }
    FState->Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!FState->Stop)
        return false;
    FState->Thread = std::thread([State = FState.get()] { State->Run(); });
    return true;
}

} // namespace fe::win32
