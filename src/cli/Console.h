// What fecrypt asks of the operating system beyond the files of a run: its standard streams,
// the terminal the password is typed on, the first line of a password file, and cancel by
// Ctrl-C. One implementation per system: posix/ConsolePosix.cpp (termios, signals, ppoll) and
// win32/ConsoleWin32.cpp (the console API, SetConsoleCtrlHandler). Text is UTF-8 on this side.
#pragma once

#include "platform/SecureWipe.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fe::cli {

// Raw bytes of a password line; no copy stays in freed memory when the buffer grows or dies.
using TSecretBytes = std::vector<char, TWipingAllocator<char>>;

// Writes all of Text to standard output or standard error: to a console as text (UTF-16 on
// Windows, whatever its code page), elsewhere as the UTF-8 bytes. A failed write (a closed
// pipe) loses the text and nothing more.
void WriteStdout(std::string_view Text);
void WriteStderr(std::string_view Text);

// The data of "-" (standard input) and "-o -" (standard output), as bytes, never as text
// (Windows: binary mode, no conversion for a console). ReadStdinBytes gives 0 and Done 0 at
// the end of the input; both give the system's error code on failure, 0 otherwise, and
// WriteStdoutBytes writes all of Count or fails (a closed pipe: EPIPE, ERROR_NO_DATA), Done
// saying how much went out. StdInterrupted: a signal came meanwhile (POSIX), Done bytes moved;
// the caller looks at its cancel flag and calls again for the rest.
inline constexpr int StdInterrupted = -1;
// Cancel set before or during the read ends it with StdInterrupted (on POSIX a signal that
// comes just before the read blocks is missed until the next one).
int ReadStdinBytes(void* Buffer, std::size_t Count, std::size_t& Done,
                   const std::atomic<bool>& Cancel);
int WriteStdoutBytes(const void* Buffer, std::size_t Count, std::size_t& Done);
// Whether standard output is a terminal (a console), which binary data is not written to.
bool StdoutIsTerminal();

// Whether standard error is a terminal, where the progress line is drawn.
bool StderrIsTerminal();
// The width of standard error's terminal in columns; 80 when unknown.
int StderrColumns();
// The control sequence that erases from the cursor to the end of the line ("\033[K"), or
// empty where the terminal takes none (an old Windows console): the caller then overwrites
// the rest of the line with spaces.
std::string EraseToLineEnd();

// Cancel from outside: a handler of SIGINT, SIGQUIT, SIGTERM and SIGHUP (Windows: Ctrl-C,
// Ctrl-Break and the console being closed) sets Cancel, and ends a wait for the password at once.
// Once SecondKills is set, a second one ends the program at once (exit 130 on Windows). Also makes
// a closed standard output and a file-size limit into write errors (SIGPIPE, SIGXFSZ
// ignored). Both flags must outlive the program's run.
void InstallCancelHandlers(std::atomic<bool>& Cancel, const std::atomic<bool>& SecondKills);

#ifdef _WIN32
// Does what a Ctrl-C does once the handlers are installed, from any thread: sets the flag and
// ends a read of the password the main thread is blocked in. (Tests use it where no console
// can deliver a Ctrl-C.)
void RequestCancel();
#endif

// Reads the first line of Path ("-" = standard input) into Line, without its "\n" (a "\r"
// before it stays), up to the end of the input or until Line holds more than Limit bytes.
// Nothing past the line is taken from standard input. Throws TCliError when the file cannot
// be opened or read, TCliCancelled when Cancel becomes set meanwhile.
void ReadFirstLine(const std::string& Path, std::size_t Limit, const std::atomic<bool>& Cancel,
                   TSecretBytes& Line);

// The terminal the user sits at (/dev/tty; the console's CONIN$ and CONOUT$ on Windows),
// whatever standard input and output are.
class TPasswordTerminal {
public:
    // Throws TCliError when the program has no terminal.
    TPasswordTerminal();
    ~TPasswordTerminal();
    TPasswordTerminal(const TPasswordTerminal&) = delete;
    TPasswordTerminal& operator=(const TPasswordTerminal&) = delete;

    // Shows Prompt and reads one line with the echo off into Line (UTF-8, without its line
    // end), up to Enter or until Line holds more than Limit bytes. The terminal's settings
    // are restored on every way out. Throws TCliError when the terminal fails, TCliCancelled
    // when Cancel becomes set while waiting (the prompt's line is ended first).
    void Ask(const std::string& Prompt, std::size_t Limit, const std::atomic<bool>& Cancel,
             TSecretBytes& Line);

private:
    struct TState;
    TState* FState;
};

} // namespace fe::cli
