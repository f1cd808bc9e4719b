// fecrypt's console on Windows. Text goes to a console as UTF-16 (WriteConsoleW, right
// whatever the console's code page) and to a file or pipe as the UTF-8 bytes; the password
// is typed on the console (CONIN$) with its echo off and read as UTF-16 (ReadConsoleW);
// Ctrl-C, Ctrl-Break and closing the console cancel through SetConsoleCtrlHandler.
//
// The control handler runs on a thread of its own while the main thread may be blocked in a
// read of the password (a pipe that sends nothing, the console): it sets the cancel flag and
// cancels that read (CancelSynchronousIo), again and again until the reading thread has left
// it, since the thread may be just about to enter the read when the flag is set.
#include "cli/Console.h"

#include "cli/CliError.h"
#include "platform/PlatformError.h"
#include "platform/TextUtf.h"
#include "platform/Translate.h"
#include "platform/win32/Win32Text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>

namespace fe::cli {

namespace {

std::atomic<bool>* GCancel = nullptr;
const std::atomic<bool>* GSecondKills = nullptr;

// The reading thread (a real handle, for the handler's thread) and whether it is in a read
// that the handler may cancel. The lock makes "check and cancel" one step against "leave the
// read", so that a cancel can never hit a later call (a write of the notice).
HANDLE GReader = nullptr;
SRWLOCK GReadLock = SRWLOCK_INIT;
bool GInRead = false;

class TInRead {
public:
    TInRead() { Set(true); }
    ~TInRead() { Set(false); }
    TInRead(const TInRead&) = delete;
    TInRead& operator=(const TInRead&) = delete;

private:
    static void Set(bool Value) {
        AcquireSRWLockExclusive(&GReadLock);
        GInRead = Value;
        ReleaseSRWLockExclusive(&GReadLock);
    }
};

void CancelTheRead() {
    for (int Attempt = 0; Attempt < 200; ++Attempt) {
        AcquireSRWLockExclusive(&GReadLock);
        const bool InRead = GInRead;
        if (InRead && GReader != nullptr)
            CancelSynchronousIo(GReader);
        ReleaseSRWLockExclusive(&GReadLock);
        if (!InRead)
            return;
        Sleep(10);
    }
}

BOOL WINAPI OnConsoleControl(DWORD Event) {
    switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    if (GCancel == nullptr)
        return FALSE;
    // Once the password is in, a second one ends the program at once (a run stuck on a slow
    // device can still be left); every file keeps its former or its complete new content.
    if (GCancel->exchange(true) && GSecondKills->load())
        TerminateProcess(GetCurrentProcess(), ExitCancelled);
    CancelTheRead();
    // Returning from these ends the process: leave the run a moment to stop at its entry
    // and remove its scratch file (the system waits 5 s at most).
    if (Event == CTRL_CLOSE_EVENT || Event == CTRL_LOGOFF_EVENT || Event == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

bool IsConsole(HANDLE Handle) {
    DWORD Mode = 0;
    return Handle != nullptr && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &Mode);
}

// UTF-8 to UTF-16 for the console; a stray byte shows as U+FFFD instead of losing the text.
std::wstring ConsoleText(std::string_view Text) {
    std::wstring Wide;
    platform::Utf8ToUtf16Replacing(Text, Wide);
    return Wide;
}

void WriteToConsole(HANDLE Console, std::string_view Text) {
    const std::wstring Wide = ConsoleText(Text);
    std::size_t Done = 0;
    while (Done < Wide.size()) {
        // Pieces of a size every console takes, never splitting a surrogate pair.
        std::size_t Piece = std::min<std::size_t>(Wide.size() - Done, 8192);
        if (Piece > 1 && Done + Piece < Wide.size() && Wide[Done + Piece - 1] >= 0xD800 &&
            Wide[Done + Piece - 1] <= 0xDBFF)
            --Piece;
        DWORD Written = 0;
        if (!WriteConsoleW(Console, Wide.data() + Done, static_cast<DWORD>(Piece), &Written,
                           nullptr) ||
            Written == 0)
            return;
        Done += Written;
    }
}

void WriteBytes(HANDLE Handle, std::string_view Text) {
    std::size_t Done = 0;
    while (Done < Text.size()) {
        DWORD Written = 0;
        const auto Piece = static_cast<DWORD>(std::min<std::size_t>(Text.size() - Done, 1 << 20));
        if (!::WriteFile(Handle, Text.data() + Done, Piece, &Written, nullptr) || Written == 0)
            return;
        Done += Written;
    }
}

void WriteTo(DWORD Which, std::string_view Text) {
    const HANDLE Handle = GetStdHandle(Which);
    if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE || Text.empty())
        return;
    if (IsConsole(Handle))
        WriteToConsole(Handle, Text);
    else
        WriteBytes(Handle, Text);
}

class THandle {
public:
    explicit THandle(HANDLE Handle = INVALID_HANDLE_VALUE) : FHandle(Handle) {}
    ~THandle() { Reset(INVALID_HANDLE_VALUE); }
    void Reset(HANDLE Handle) {
        if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
        FHandle = Handle;
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

// After a read that ended without a line: a Ctrl-C ends a console read at once, and the
// handler that sets the flag runs on its own thread, maybe a moment later.
bool CancelArrives(const std::atomic<bool>& Cancel) {
    for (int Wait = 0; Wait < 50 && !Cancel.load(); ++Wait)
        Sleep(10);
    return Cancel.load();
}

// One line typed on the console In, as UTF-8 into Line: up to Enter or until Line holds
// more than Limit bytes. Ends the prompt's line on Out when the echo is off.
void ReadConsoleLine(HANDLE In, HANDLE Out, bool EchoOff, std::size_t Limit,
                     const std::atomic<bool>& Cancel, TSecretBytes& Line) {
    TSecretString<char16_t> Typed;
    Typed.reserve(Limit + 2); // one allocation: no copy of the password left in a freed one
    wchar_t Buffer[256];
    struct TWipe {
        wchar_t* Data;
        ~TWipe() { SecureWipe(Data, sizeof Buffer); }
    } WipeBuffer{Buffer};
    auto EndPromptLine = [&] {
        if (EchoOff && Out != nullptr)
            WriteToConsole(Out, "\r\n");
    };
    bool LineEnd = false;
    while (!LineEnd && Typed.size() <= Limit) {
        DWORD Got = 0;
        BOOL Ok;
        DWORD Error = 0;
        {
            TInRead Reading;
            if (Cancel.load()) {
                EndPromptLine();
                throw TCliCancelled();
            }
            Ok = ReadConsoleW(In, Buffer, static_cast<DWORD>(std::size(Buffer)), &Got, nullptr);
            Error = Ok ? 0 : GetLastError();
        }
        if (!Ok || Got == 0) {
            if (CancelArrives(Cancel)) {
                EndPromptLine();
                throw TCliCancelled();
            }
            if (!Ok && Error != ERROR_OPERATION_ABORTED)
                throw TCliError(Filled(FE_TR("cannot read the password: %1"),
                                       {platform::SystemErrorText(Error)}));
            if (!Ok)
                continue;
            break; // the end of the input
        }
        for (DWORD I = 0; I < Got && !LineEnd && Typed.size() <= Limit; ++I) {
            if (Buffer[I] == L'\n')
                LineEnd = true;
            else
                Typed.push_back(static_cast<char16_t>(Buffer[I]));
        }
    }
    if (Cancel.load()) {
        EndPromptLine();
        throw TCliCancelled();
    }
    EndPromptLine();
    // The console ends a line with "\r\n"; the "\r" stays, as it would in a file, and is
    // dropped with the line end.
    std::string Utf8 = platform::Utf16ToUtf8(std::u16string_view(Typed.data(), Typed.size()));
    Line.insert(Line.end(), Utf8.begin(), Utf8.end());
    SecureClear(Utf8);
}

// Restores the console's input mode however the prompt is left.
class TEchoOff {
public:
    explicit TEchoOff(HANDLE In) : FIn(In) {
        if (!GetConsoleMode(FIn, &FSaved))
            Fail();
        const DWORD Quiet =
            (FSaved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD{ENABLE_ECHO_INPUT};
        if (!SetConsoleMode(FIn, Quiet))
            Fail();
    }
    ~TEchoOff() { SetConsoleMode(FIn, FSaved); }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    [[noreturn]] static void Fail() {
        throw TCliError(Filled(FE_TR("cannot set up the terminal: %1"),
                               {platform::SystemErrorText(static_cast<int>(GetLastError()))}));
    }
    HANDLE FIn;
    DWORD FSaved = 0;
};

} // namespace

void WriteStdout(std::string_view Text) {
    WriteTo(STD_OUTPUT_HANDLE, Text);
}

void WriteStderr(std::string_view Text) {
    WriteTo(STD_ERROR_HANDLE, Text);
}

// The handles are read and written directly, never as text; the C library's descriptors are
// put in binary mode too, so that nothing of it converts line ends should it touch them.
void StdDataBinary() {
    static const bool Done = [] {
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        return true;
    }();
    (void)Done;
}

int ReadStdinBytes(void* Buffer, std::size_t Count, std::size_t& Done,
                   const std::atomic<bool>& Cancel) {
    StdDataBinary();
    Done = 0;
    const HANDLE Handle = GetStdHandle(STD_INPUT_HANDLE);
    if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    DWORD Got = 0;
    const DWORD Want = static_cast<DWORD>(std::min<std::size_t>(Count, 1u << 30));
    BOOL Ok;
    DWORD Error = 0;
    {
        // On the main thread, as the password's read: a Ctrl-C cancels a read that waits on
        // a silent pipe, and the caller looks at its flag.
        TInRead Reading;
        if (Cancel.load())
            return StdInterrupted;
        Ok = ::ReadFile(Handle, Buffer, Want, &Got, nullptr);
        Error = Ok ? 0 : GetLastError();
    }
    if (!Ok) {
        if (Error == ERROR_OPERATION_ABORTED)
            return StdInterrupted;
        // The writer closed its end: the end of the data, as on POSIX.
        return Error == ERROR_BROKEN_PIPE || Error == ERROR_HANDLE_EOF ? 0
                                                                       : static_cast<int>(Error);
    }
    Done = Got;
    return 0;
}

int WriteStdoutBytes(const void* Buffer, std::size_t Count, std::size_t& Done) {
    StdDataBinary();
    Done = 0;
    const HANDLE Handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    while (Done < Count) {
        DWORD Written = 0;
        const DWORD Want = static_cast<DWORD>(std::min<std::size_t>(Count - Done, 1u << 30));
        if (!::WriteFile(Handle, static_cast<const char*>(Buffer) + Done, Want, &Written, nullptr))
            return static_cast<int>(GetLastError());
        if (Written == 0)
            return ERROR_WRITE_FAULT;
        Done += Written;
    }
    return 0;
}

bool StdoutIsTerminal() {
    return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool StderrIsTerminal() {
    return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO Info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &Info)) {
        const int Columns = Info.srWindow.Right - Info.srWindow.Left + 1;
        if (Columns > 0)
            return Columns;
    }
    return 80;
}

std::string EraseToLineEnd() {
    // Escape sequences need a console switched to them (ENABLE_VIRTUAL_TERMINAL_PROCESSING,
    // Windows 10 and later), a change that would outlive the program in the user's console:
    // the line is overwritten with spaces instead.
    return {};
}

void InstallCancelHandlers(std::atomic<bool>& Cancel, const std::atomic<bool>& SecondKills) {
    GCancel = &Cancel;
    GSecondKills = &SecondKills;
    if (GReader == nullptr)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &GReader, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
    // A program started in a new process group has Ctrl-C switched off; it cancels here.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RequestCancel() {
    OnConsoleControl(CTRL_C_EVENT);
}

void ReadFirstLine(const std::string& Path, std::size_t Limit, const std::atomic<bool>& Cancel,
                   TSecretBytes& Line) {
    const bool Stdin = Path == "-";
    const std::string Name = Stdin ? std::string(FE_TR("standard input")) : Path;
    THandle Owned;
    HANDLE Handle = INVALID_HANDLE_VALUE;
    if (Stdin) {
        Handle = GetStdHandle(STD_INPUT_HANDLE);
        if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE)
            throw TCliError(Filled(FE_TR("cannot read password from %1: %2"),
                                   {Name, platform::SystemErrorText(ERROR_INVALID_HANDLE)}));
    } else {
        std::wstring Wide;
        if (!platform::Utf8ToUtf16(Path, Wide))
            throw TCliError(Filled(FE_TR("cannot open password file %1: %2"),
                                   {Path, platform::SystemErrorText(ERROR_INVALID_NAME)}));
        // Others may go on reading and writing it; a password file is read, nothing more.
        Handle = CreateFileW(platform::SystemPathForm(Wide).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Handle == INVALID_HANDLE_VALUE)
            throw TCliError(
                Filled(FE_TR("cannot open password file %1: %2"),
                       {Path, platform::SystemErrorText(static_cast<int>(GetLastError()))}));
        Owned.Reset(Handle);
    }
    if (Stdin && IsConsole(Handle)) {
        // Typed at the console with the echo on, as a terminal on standard input is read
        // elsewhere; as UTF-16, since ReadFile would give the console's code page.
        ReadConsoleLine(Handle, nullptr, false, Limit, Cancel, Line);
        return;
    }

    // A byte at a time from standard input so that nothing past the first line is consumed;
    // a file is read in blocks and cut at the first line end.
    char Block[4096];
    struct TWipe {
        char* Data;
        ~TWipe() { SecureWipe(Data, sizeof Block); }
    } WipeBlock{Block};
    for (;;) {
        DWORD Got = 0;
        BOOL Ok;
        DWORD Error = 0;
        {
            TInRead Reading;
            if (Cancel.load())
                throw TCliCancelled();
            Ok = ::ReadFile(Handle, Block, Stdin ? 1 : sizeof Block, &Got, nullptr);
            Error = Ok ? 0 : GetLastError();
        }
        if (Cancel.load())
            throw TCliCancelled();
        if (!Ok) {
            if (Error == ERROR_BROKEN_PIPE || Error == ERROR_HANDLE_EOF)
                return; // the writer closed the pipe: the end of the input
            if (Error == ERROR_OPERATION_ABORTED)
                continue;
            throw TCliError(Filled(FE_TR("cannot read password from %1: %2"),
                                   {Name, platform::SystemErrorText(static_cast<int>(Error))}));
        }
        if (Got == 0)
            return;
        const char* Begin = Block;
        const char* End = static_cast<const char*>(std::memchr(Block, '\n', Got));
        Line.insert(Line.end(), Begin, End != nullptr ? End : Begin + Got);
        if (End != nullptr || Line.size() > Limit)
            return;
    }
}

struct TPasswordTerminal::TState {
    THandle In;
    THandle Out;
};

TPasswordTerminal::TPasswordTerminal()
    : FState(new TState{THandle(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr)),
                        THandle(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr))}) {
    if (!IsConsole(FState->In.Get()) || !IsConsole(FState->Out.Get())) {
        delete FState;
        throw NoPasswordTerminal();
    }
}

TPasswordTerminal::~TPasswordTerminal() {
    delete FState;
}

void TPasswordTerminal::Ask(const std::string& Prompt, std::size_t Limit,
                            const std::atomic<bool>& Cancel, TSecretBytes& Line) {
    TEchoOff Guard(FState->In.Get());
    WriteToConsole(FState->Out.Get(), Prompt);
    ReadConsoleLine(FState->In.Get(), FState->Out.Get(), true, Limit, Cancel, Line);
}

} // namespace fe::cli
