// Getting the password: never from the command line (other users can read a process's
// arguments), but from the first line of a file or standard input, or from the terminal
// without echo.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace fe::cli {

// Zeroes a buffer in a way the compiler may not drop as a dead store.
void WipeMemory(void* Data, std::size_t Size);
void WipeString(std::u16string& Text);

// The first line of Path ("-" = standard input), without its "\n" or "\r\n", as UTF-16.
// Throws TCliError when the file cannot be read or the line is not valid UTF-8, and
// TCliCancelled when Cancel becomes set while waiting for the line (as below).
std::u16string ReadPasswordFile(const std::string& Path, const std::atomic<bool>& Cancel);

// Asks on the controlling terminal (/dev/tty) with echo off, a second time when Confirm is set
// (skipped for an empty first answer, which the run refuses anyway). The terminal's settings
// are restored on every way out. Throws TCliError when there is no terminal or the two
// answers differ, and TCliCancelled when Cancel becomes set while waiting (a handler of
// SIGINT, SIGTERM or SIGHUP sets it; those signals are let through only during the wait).
std::u16string ReadPasswordFromTerminal(bool Confirm, const std::atomic<bool>& Cancel);

} // namespace fe::cli
