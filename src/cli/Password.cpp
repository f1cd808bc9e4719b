#include "Password.h"

#include "CliError.h"
#include "SecureWipe.h"
#include "Utf8.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fe::cli {

namespace {

// The raw bytes of a password do not stay in freed memory when the buffer grows or dies.
using TSecretBytes = std::vector<char, TWipingAllocator<char>>;

class TFd {
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Holds the cancelling signals back except while waiting in ppoll(), so that one arriving
// just before the wait cannot be missed (it would leave the prompt waiting for a line).
class TSignalsHeld {
public:
    TSignalsHeld() {
        sigset_t Held;
        sigemptyset(&Held);
        for (int Signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&Held, Signal);
        pthread_sigmask(SIG_BLOCK, &Held, &FWaitMask);
    }
    ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FWaitMask, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;
    const sigset_t* WaitMask() const { return &FWaitMask; }

private:
    sigset_t FWaitMask;
};

[[noreturn]] void TooLong(const std::string& Source) {
    throw TCliError(Source + ": the password line is longer than " +
                        std::to_string(MaxPasswordBytes) + " bytes",
                    "the first line of the password file is the password");
}

// Refuses a line that has grown past the bound while it is read (one byte more is allowed
// for the "\r" of a "\r\n" line end, which ToPassword drops and then checks again).
void CheckLength(const TSecretBytes& Line, const std::string& Source) {
    if (Line.size() > MaxPasswordBytes + 1)
        TooLong(Source);
}

// A cancelling signal that arrived while a read found data at once: ppoll() returns the
// ready descriptor without letting a pending signal in, so it must be looked for.
bool CancelPending() {
    sigset_t Pending;
    if (sigpending(&Pending) != 0)
        return false;
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&Pending, Signal) == 1)
            return true;
    return false;
}

std::u16string ToPassword(TSecretBytes& Line, const std::string& Source) {
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    if (Line.size() > MaxPasswordBytes)
        TooLong(Source);
    std::u16string Password;
    if (!Utf8ToUtf16(std::string_view(Line.data(), Line.size()), Password))
        throw TCliError(Source + ": the password is not valid UTF-8",
                        "save the password file as UTF-8");
    return Password;
}

} // namespace

std::u16string ReadPasswordFile(const std::string& Path, const std::atomic<bool>& Cancel) {
    const bool Stdin = Path == "-";
    const std::string Name = Stdin ? std::string("standard input") : Path;
    TFd Owned(Stdin ? -1 : ::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    const int Fd = Stdin ? STDIN_FILENO : Owned.Get();
    if (Fd < 0 && errno == EINTR && Cancel.load())
        throw TCliCancelled(); // a named pipe that nobody writes to yet
    if (Fd < 0)
        throw TCliError("cannot open password file " + Path + ": " + std::strerror(errno));

    TSecretBytes Line;
    Line.reserve(256);
    // Reads a byte at a time from a pipe so that nothing past the first line is consumed;
    // a regular file is read in blocks and cut at the first line end.
    char Block[4096];
    // Standard input may be a pipe or a terminal that sends nothing for a long time: a
    // cancelling signal must end the wait, so the read waits in ppoll() as the prompt does.
    TSignalsHeld Held;
    for (;;) {
        if (Cancel.load() || CancelPending()) {
            SecureWipe(Block, sizeof Block);
            throw TCliCancelled();
        }
        pollfd Ready{Fd, POLLIN, 0};
        if (::ppoll(&Ready, 1, nullptr, Held.WaitMask()) < 0 && errno == EINTR)
            continue;
        const ssize_t Got = ::read(Fd, Block, Stdin ? 1 : sizeof Block);
        if (Got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int Error = errno;
            SecureWipe(Block, sizeof Block);
            throw TCliError("cannot read password from " + Name + ": " + std::strerror(Error));
        }
        if (Got == 0)
            break;
        const char* Begin = Block;
        const char* End = static_cast<const char*>(std::memchr(Block, '\n', Got));
        Line.insert(Line.end(), Begin, End != nullptr ? End : Begin + Got);
        if (Line.size() > MaxPasswordBytes + 1) {
            SecureWipe(Block, sizeof Block);
            CheckLength(Line, Name);
        }
        if (End != nullptr)
            break;
    }
    SecureWipe(Block, sizeof Block);
    // Notepad and other Windows editors start UTF-8 text with a byte-order mark; it is not
    // part of the password.
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    if (Line.size() >= 3 && std::memcmp(Line.data(), Bom, 3) == 0)
        Line.erase(Line.begin(), Line.begin() + 3);
    return ToPassword(Line, Name);
}

namespace {

// Restores the terminal's settings however the prompt is left.
class TEchoOff {
public:
    explicit TEchoOff(int Fd) : FFd(Fd) {
        if (::tcgetattr(FFd, &FSaved) != 0)
            throw TCliError(std::string("cannot set up the terminal: ") + std::strerror(errno));
        termios Quiet = FSaved;
        Quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        Quiet.c_lflag |= ECHONL | ICANON; // line editing stays; the Enter still shows
        if (::tcsetattr(FFd, TCSAFLUSH, &Quiet) != 0)
            throw TCliError(std::string("cannot set up the terminal: ") + std::strerror(errno));
    }
    ~TEchoOff() {
        while (::tcsetattr(FFd, TCSAFLUSH, &FSaved) != 0 && errno == EINTR) {
        }
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    int FFd;
    termios FSaved{};
};

void WriteAll(int Fd, const std::string& Text) {
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return;
        Done += static_cast<std::size_t>(N);
    }
}

std::u16string Ask(int Fd, const std::string& Prompt, const std::atomic<bool>& Cancel) {
    TSignalsHeld Held;
    TEchoOff Guard(Fd);
    WriteAll(Fd, Prompt);
    TSecretBytes Line;
    Line.reserve(256);
    for (;;) {
        if (Cancel.load() || CancelPending()) {
            WriteAll(Fd, "\n"); // with the echo off nothing ended the prompt's line
            throw TCliCancelled();
        }
        pollfd Ready{Fd, POLLIN, 0};
        if (::ppoll(&Ready, 1, nullptr, Held.WaitMask()) < 0) {
            if (errno == EINTR)
                continue;
            throw TCliError(std::string("cannot read the password: ") + std::strerror(errno));
        }
        char Byte;
        const ssize_t Got = ::read(Fd, &Byte, 1);
        if (Got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw TCliError(std::string("cannot read the password: ") + std::strerror(errno));
        }
        if (Got == 0 || Byte == '\n')
            break;
        Line.push_back(Byte);
        Byte = 0;
        CheckLength(Line, "the terminal");
    }
    return ToPassword(Line, "the terminal");
}

} // namespace

std::u16string ReadPasswordFromTerminal(bool Confirm, const std::atomic<bool>& Cancel) {
    TFd Tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (Tty.Get() < 0)
        throw TCliError("no terminal to ask for the password",
                        "give it with --password-file FILE, or --password-file - to read "
                        "standard input");
    std::u16string First = Ask(Tty.Get(), "密码：", Cancel);
    if (!Confirm || First.empty())
        return First;
    std::u16string Second;
    try {
        Second = Ask(Tty.Get(), "再次输入密码：", Cancel);
    } catch (...) {
        SecureClear(First);
        throw;
    }
    const bool Same = First == Second;
    SecureClear(Second);
    if (!Same) {
        SecureClear(First);
        throw TCliError("the two passwords differ", "type the same password twice");
    }
    return First;
}

} // namespace fe::cli
