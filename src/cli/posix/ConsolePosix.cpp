// fecrypt's console on POSIX systems: write(2) on descriptors 1 and 2, the password typed on
// /dev/tty with termios' echo off, cancel by signals. Waits for input happen in ppoll() with
// the cancelling signals let through only there, so that a signal cannot slip in between a
// check of the flag and the wait.
#include "cli/Console.h"

#include "cli/CliError.h"
#include "platform/Translate.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace fe::cli {

namespace {

// Ctrl-\ (SIGQUIT) as Ctrl-C: its default action would end the program at the prompt with the
// terminal's echo still off (a shell such as dash does not restore it).
constexpr int CancelSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void WriteAll(int Fd, std::string_view Text) {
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

std::atomic<bool>* GCancel = nullptr;
const std::atomic<bool>* GSecondKills = nullptr;

static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

// Once the password is in, a second signal ends the program at once (a run stuck on a slow
// device can still be left); while the terminal's echo is off the first one must come back
// to the prompt so that the echo is restored.
extern "C" void OnCancelSignal(int Signal) {
    if (GCancel->exchange(true) && GSecondKills->load()) {
        std::signal(Signal, SIG_DFL);
        std::raise(Signal);
    }
}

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
        for (int Signal : CancelSignals)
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

// A cancelling signal that arrived while a read found data at once: ppoll() returns the
// ready descriptor without letting a pending signal in, so it must be looked for.
bool CancelPending() {
    sigset_t Pending;
    if (sigpending(&Pending) != 0)
        return false;
    for (int Signal : CancelSignals)
        if (sigismember(&Pending, Signal) == 1)
            return true;
    return false;
}

// Restores the terminal's settings however the prompt is left.
class TEchoOff {
public:
    explicit TEchoOff(int Fd) : FFd(Fd) {
        if (::tcgetattr(FFd, &FSaved) != 0)
            throw TCliError(
                Filled(FE_TR("cannot set up the terminal: %1"), {std::strerror(errno)}));
        termios Quiet = FSaved;
        Quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        Quiet.c_lflag |= ECHONL | ICANON; // line editing stays; the Enter still shows
        if (::tcsetattr(FFd, TCSAFLUSH, &Quiet) != 0)
            throw TCliError(
                Filled(FE_TR("cannot set up the terminal: %1"), {std::strerror(errno)}));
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

} // namespace

void WriteStdout(std::string_view Text) {
    WriteAll(STDOUT_FILENO, Text);
}

void WriteStderr(std::string_view Text) {
    WriteAll(STDERR_FILENO, Text);
}

// The cancelling signals have no SA_RESTART: a read or write blocked on a pipe returns, and
// the caller looks at its flag.
int ReadStdinBytes(void* Buffer, std::size_t Count, std::size_t& Done,
                   const std::atomic<bool>& Cancel) {
    Done = 0;
    if (Cancel.load())
        return StdInterrupted;
    const ssize_t N = ::read(STDIN_FILENO, Buffer, Count);
    Done = N > 0 ? static_cast<std::size_t>(N) : 0;
    if (N < 0)
        return errno == EINTR ? StdInterrupted : errno;
    return 0;
}

int WriteStdoutBytes(const void* Buffer, std::size_t Count, std::size_t& Done) {
    Done = 0;
    while (Done < Count) {
        const ssize_t N =
            ::write(STDOUT_FILENO, static_cast<const char*>(Buffer) + Done, Count - Done);
        if (N < 0)
            return errno == EINTR ? StdInterrupted : errno;
        if (N == 0)
            return EIO;
        Done += static_cast<std::size_t>(N);
    }
    return 0;
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

int StderrColumns() {
    winsize Size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
        return Size.ws_col;
    return 80;
}

std::string EraseToLineEnd() {
    return "\033[K";
}

void InstallCancelHandlers(std::atomic<bool>& Cancel, const std::atomic<bool>& SecondKills) {
    GCancel = &Cancel;
    GSecondKills = &SecondKills;
    struct sigaction Action {};
    Action.sa_handler = OnCancelSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns with EINTR
    for (int Signal : CancelSignals)
        sigaction(Signal, &Action, nullptr);
    // A file-size limit (ulimit -f) then fails the write with EFBIG, which ends the run at its
    // entry with the file left whole, instead of killing the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed pipe on standard output (fecrypt ... | head -c0) loses the completion notice,
    // which is no reason to report a completed run as killed: writes then fail with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

void ReadFirstLine(const std::string& Path, std::size_t Limit, const std::atomic<bool>& Cancel,
                   TSecretBytes& Line) {
    const bool Stdin = Path == "-";
    const std::string Name = Stdin ? std::string(FE_TR("standard input")) : Path;
    TFd Owned(Stdin ? -1 : ::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    const int Fd = Stdin ? STDIN_FILENO : Owned.Get();
    if (Fd < 0 && errno == EINTR && Cancel.load())
        throw TCliCancelled(); // a named pipe that nobody writes to yet
    if (Fd < 0)
        throw TCliError(
            Filled(FE_TR("cannot open password file %1: %2"), {Path, std::strerror(errno)}));

    // Reads a byte at a time from a pipe so that nothing past the first line is consumed;
    // a regular file is read in blocks and cut at the first line end.
    char Block[4096];
    struct TWipeBlock {
        char* Data;
        ~TWipeBlock() { SecureWipe(Data, sizeof Block); }
    } WipeBlock{Block};
    // Standard input may be a pipe or a terminal that sends nothing for a long time: a
    // cancelling signal must end the wait, so the read waits in ppoll() as the prompt does.
    TSignalsHeld Held;
    for (;;) {
        if (Cancel.load() || CancelPending())
            throw TCliCancelled();
        pollfd Ready{Fd, POLLIN, 0};
        if (::ppoll(&Ready, 1, nullptr, Held.WaitMask()) < 0 && errno == EINTR)
            continue;
        const ssize_t Got = ::read(Fd, Block, Stdin ? 1 : sizeof Block);
        if (Got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw TCliError(
                Filled(FE_TR("cannot read password from %1: %2"), {Name, std::strerror(errno)}));
        }
        if (Got == 0)
            return;
        const char* End = static_cast<const char*>(std::memchr(Block, '\n', Got));
        const char* Begin = Block;
        Line.insert(Line.end(), Begin, End != nullptr ? End : Begin + Got);
        if (End != nullptr || Line.size() > Limit)
            return;
    }
}

struct TPasswordTerminal::TState {
    TFd Tty;
};

TPasswordTerminal::TPasswordTerminal()
    : FState(new TState{TFd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY))}) {
    if (FState->Tty.Get() < 0) {
        delete FState;
        throw NoPasswordTerminal();
    }
}

TPasswordTerminal::~TPasswordTerminal() {
    delete FState;
}

void TPasswordTerminal::Ask(const std::string& Prompt, std::size_t Limit,
                            const std::atomic<bool>& Cancel, TSecretBytes& Line) {
    const int Fd = FState->Tty.Get();
    TSignalsHeld Held;
    TEchoOff Guard(Fd);
    WriteAll(Fd, Prompt);
    for (;;) {
        if (Cancel.load() || CancelPending()) {
            WriteAll(Fd, "\n"); // with the echo off nothing ended the prompt's line
            throw TCliCancelled();
        }
        pollfd Ready{Fd, POLLIN, 0};
        if (::ppoll(&Ready, 1, nullptr, Held.WaitMask()) < 0) {
            if (errno == EINTR)
                continue;
            throw TCliError(Filled(FE_TR("cannot read the password: %1"), {std::strerror(errno)}));
        }
        char Byte;
        const ssize_t Got = ::read(Fd, &Byte, 1);
        if (Got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw TCliError(Filled(FE_TR("cannot read the password: %1"), {std::strerror(errno)}));
        }
        if (Got == 0 || Byte == '\n')
            return;
        Line.push_back(Byte);
        Byte = 0;
        if (Line.size() > Limit)
            return;
    }
}

} // namespace fe::cli
