// One window per user and desktop session on Windows: a second start of the program (Explorer
// starts one for every file of a right-click entry, Send To one for all) hands its files to the
// window already open, which lists them, and ends.
//
// A named mutex in the session's own namespace ("Local\FileEncryptor-SID") orders the starts:
// each new one holds it while it looks for a window and, finding none, while it becomes the
// window, so two starts at the same moment cannot both become one. The window listens on a
// named pipe "\\.\pipe\FileEncryptor-SID-SESSION", of which it makes every instance (the first
// with FILE_FLAG_FIRST_PIPE_INSTANCE), refusing remote clients, with an access list that lets in
// this user (and the system) alone; a start talks only to a pipe whose server runs as the same
// user. A start sends its files' absolute paths and waits for the window's acknowledgement; a
// window that is gone or hung leaves it to open a window of its own after a short wait.
//
// The window serves HandOverInstances clients at once, each with a bound on the time of its
// whole exchange (from its connection to its taking the answer) and on the size it announces,
// so that a program that connects and trickles bytes, or never reads the answer, holds back
// no other start for longer than that bound, and only the instance it took.
//
// Message: the byte count as 4 bytes little-endian (at most HandOverMaxMessageBytes), then the
// paths in UTF-16LE, each ended by a NUL; the answer is one byte, 1, once the window has taken
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fe::win32 {

// The longest message, 1 MiB: 16 times the longest command line Windows gives a program (32,767
// characters, so Explorer's Send To of as many files as it can pass fits many times over), which
// leaves room for relative names typed in a deep folder and made full. A start with a longer list
// opens a window of its own with it.
constexpr std::uint32_t HandOverMaxMessageBytes = 1024 * 1024;
// The clients served at the same time; one more waits for a free instance (WaitNamedPipe).
constexpr int HandOverInstances = 8;

// The mutex's and the pipe's names for this user and session; empty when the user's SID could
// not be read.
std::wstring HandOverMutexName();
std::wstring HandOverPipeName();

// Holds the named mutex (waits up to Wait for it); released when it goes.
class THandOverLock {
public:
    explicit THandOverLock(const std::wstring& Name, unsigned long WaitMs = 5000);
    ~THandOverLock();
    THandOverLock(const THandOverLock&) = delete;
    THandOverLock& operator=(const THandOverLock&) = delete;

private:
    void* FMutex = nullptr;
    bool FHeld = false;
};

// Sends Files to the window listening at Pipe. True only once that window acknowledged them;
// false when nobody listens, the server is another user's, or no answer came within WaitMs.
bool HandOverFiles(const std::wstring& Pipe, const std::vector<std::wstring>& Files,
                   unsigned long WaitMs = 3000);

// The window's side: a thread that serves the pipe while the object lives and calls Received
// with every start's files, on that thread (the window posts them to its own thread).
class THandOverServer {
public:
    using TReceived = std::function<void(std::vector<std::wstring> Files)>;
    THandOverServer();
    ~THandOverServer();
    THandOverServer(const THandOverServer&) = delete;
    THandOverServer& operator=(const THandOverServer&) = delete;

    // False when the pipe exists already (another window's) or cannot be made. A client that has
    // not sent its whole message and closed its end within MessageWaitMs of connecting is dropped.
    // A real start needs a small part of that; the bound stays below the 3 s a start waits for
    // a free instance, so that one gets in even while every instance is held by a stalled client.
    bool Listen(const std::wstring& Pipe, TReceived Received, unsigned long MessageWaitMs = 2000);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace fe::win32
