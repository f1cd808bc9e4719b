// Getting the password: never from the command line (other users can read a process's
// arguments), but from the first line of a file or standard input, or from the terminal
// without echo.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace fe::cli {

// The longest password line taken, in bytes without its line end. No key uses more than the
// first 32 bytes of the password's UTF-16 form; the bound keeps an endless line (a password
// file of /dev/zero) from filling the memory.
inline constexpr std::size_t MaxPasswordBytes = 4096;

// The first line of Path ("-" = standard input), without its "\n" or "\r\n", as UTF-16.
// One leading byte-order mark (U+FEFF, which Windows editors put before UTF-8 text) is dropped.
// Throws TCliError when the file cannot be read, the line is longer than MaxPasswordBytes or
// not valid UTF-8, and TCliCancelled when Cancel becomes set while waiting for the line.
std::u16string ReadPasswordFile(const std::string& Path, const std::atomic<bool>& Cancel);

// Asks on the user's terminal (/dev/tty; the console on Windows) with echo off, a second time
// when Confirm is set (skipped for an empty first answer, which the run refuses anyway). The
// terminal's settings are restored on every way out. Throws TCliError when there is no
// terminal or the two answers differ, and TCliCancelled when Cancel becomes set while waiting
// (the handlers of Console.h set it: SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break).
std::u16string ReadPasswordFromTerminal(bool Confirm, const std::atomic<bool>& Cancel);

} // namespace fe::cli
