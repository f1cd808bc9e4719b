// The command line of fecrypt.
#pragma once

#include "batch/BatchProcedure.h"

#include <optional>
#include <string>
#include <vector>

namespace fe::cli {

struct TCliOptions {
    enum class TAction { Run, Help, Version } Action = TAction::Run;
    TBatchDirection Direction = TBatchDirection::Encrypt;
    // verify: each file opened as Decrypt would, nothing written (Direction is Decrypt).
    bool Verify = false;
    // convert: files of the program's own format re-encrypted as age (Direction is Encrypt).
    bool Convert = false;
    bool NewPassword = false; // convert --new-password: a new password asked on the terminal
    std::optional<std::string> NewPasswordFile; // convert --new-password-file
    bool Overwrite = false;
    bool Quiet = false;
    bool Recursive = false;              // a FILE that is a folder stands for the files inside it
    bool Force = false;                  // encrypt: also a file that is encrypted already
    TAesKeySize KeySize = AesKeySize128; // the window's choice
    TFileFormat Format = TFileFormat::Legacy; // what encrypt writes (--format, --armor)
    std::optional<std::string> PasswordFile;  // "-" = standard input
    // age keys instead of a password (AgeKeyOptions.h reads them): encrypt's --recipient and
    // --recipients-file, decrypt's --identity, each as given, in order.
    std::vector<std::string> Recipients;
    std::vector<std::string> RecipientsFiles;
    std::vector<std::string> IdentityFiles;
    std::vector<std::string> Files; // "-" (then the only one) = standard input
    // -o / --output: where the one FILE's result goes ("-" = standard output).
    std::optional<std::string> Output;
    // The data comes from standard input or goes to standard output.
    bool Piped() const { return (Files.size() == 1 && Files[0] == "-") || Output == "-"; }
};

// Parses argv[1..]. Options may come before or after the files; "--" ends them. Throws
// TCliError (exit 2) on a usage error.
TCliOptions ParseCommandLine(const std::vector<std::string>& Args);

extern const char* const HelpText;

} // namespace fe::cli
