// Errors of fecrypt itself (not of a listed file): a message, an optional hint and an exit code.
#pragma once

#include "platform/Translate.h"

#include <stdexcept>
#include <string>

namespace fe::cli {

inline constexpr int ExitCompleted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitCancelled = 130; // 128 + SIGINT, as shells report a Ctrl-C

class TCliError : public std::runtime_error {
public:
    TCliError(const std::string& Message, std::string Hint = {}, int ExitCode = ExitUsage)
        : std::runtime_error(Message), FHint(std::move(Hint)), FExitCode(ExitCode) {}
    const std::string& Hint() const { return FHint; }
    int ExitCode() const { return FExitCode; }

private:
    std::string FHint;
    int FExitCode;
};

// The password was to be typed, but fecrypt runs without a terminal (a pipe, a service).
inline TCliError NoPasswordTerminal() {
    return TCliError(
        FE_TR("no terminal to ask for the password"),
        FE_TR("give it with --password-file FILE, or --password-file - to read standard input"));
}

// A signal arrived while fecrypt was waiting for the password.
class TCliCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace fe::cli
