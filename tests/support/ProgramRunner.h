// Starting a program as a user or a script would, for end-to-end tests: arguments, bytes on
// its standard input, and its standard output, standard error and exit code collected.
// posix_spawn on POSIX, CreateProcessW on Windows; arguments and paths are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace fe::test {

struct TProgramResult {
    bool Started = false;
    int Exit = -1; // the exit code; 128 + the signal's number for a program killed by one
    std::string Out;
    std::string Err;
};

// Runs Program with Args and Stdin as its whole standard input, and waits for it. The
// program runs without a terminal: in a session of its own on POSIX, with no console on
// Windows (so it cannot ask anything of a user). Its output goes through files of a private
// temporary folder, so any amount is collected. A program still running after TimeoutSeconds
// is killed (the result then says Exit = -1).
TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                          const std::string& Stdin = {}, int TimeoutSeconds = 300);

// The Windows command line that hands Args to a program unchanged, as its C runtime and
// CommandLineToArgvW split it: each argument quoted where it needs it, the backslashes
// before a quote doubled.
std::wstring WindowsCommandLine(const std::vector<std::wstring>& Args);

} // namespace fe::test
