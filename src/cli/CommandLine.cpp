#include "cli/CommandLine.h"

#include "cli/CliError.h"

#include <algorithm>

namespace fe::cli {

const char* const HelpText =
    R"help(Usage: fecrypt encrypt [OPTIONS] FILE...
       fecrypt decrypt [OPTIONS] FILE...
       fecrypt verify [--key-size N] [--password-file FILE] [-r] [-q] FILE...
       fecrypt --help | --version

Encrypts or decrypts each FILE in turn, in FileEncryptor's format (AES, ECB mode) or, when
asked, in the age v1 format (age-encryption.org, a passphrase file the age command opens).
Decryption tells the two formats apart by each file's first bytes. The result is written
beside FILE as "已加密-NAME" or "已解密-NAME" (an age file as "已加密-NAME.age", whose
decryption drops the ".age"), replacing a file of that name, or with --overwrite over FILE
itself. A file is replaced only once its new content is complete (for
age, once its last chunk has been authenticated), so an interrupted or refused run never
leaves a half-written file.

verify opens each FILE with the password as decrypt would and writes nothing at all, not
even a scratch file: an age file is decrypted completely (its header's MAC, every chunk
and its end) and its plain text dropped. Each FILE gets one line on standard error,
"fecrypt: ok: FILE (age, intact)" or the error decrypt would give, and the check goes on
with the next FILE. In FileEncryptor's own format only the layout (the size against the
length in the header) and, when the length is not a multiple of 16, the password (by the
zero fill of the last block) can be checked, and the line says so: damage inside the
blocks cannot be seen in that format. Exit status 0 when no FILE failed, else 1.

Options:
  --overwrite             replace each FILE instead of writing a prefixed copy
  --format legacy|age     encrypt: FileEncryptor's own format (the default; older versions
                          read only this one) or age v1 with a passphrase (scrypt, work
                          factor 18; ChaCha20-Poly1305, authenticated)
  --armor                 encrypt with --format age: write the armoured text form
  --force                 encrypt: also a FILE that is encrypted already (an age file, or
                          one in FileEncryptor's format), which is otherwise refused, or,
                          inside a folder (-r), skipped with a note
  --key-size 128|192|256  AES key size in bits of the legacy format (default 128, as the
                          window uses); verify needs it for files made with 192 or 256
  --password-file FILE    read the password from the first line of FILE (UTF-8, at most
                          4096 bytes; "-" reads standard input, unless the data comes from
                          it); without it the password is asked on the terminal, twice when
                          encrypting
  -o, --output FILE       write the result of the one FILE to FILE ("-": standard output)
                          instead of a prefixed copy; not with several FILEs, a folder (-r)
                          or --overwrite
  -r, --recursive         a FILE that is a folder stands for every regular file inside it
                          and in its subfolders, in the order of their paths (symbolic links
                          inside it are not followed); without it a folder is a usage error.
                          Its files are skipped with a note where they are encrypted already
                          (encrypt) or plainly not encrypted (decrypt), so that a folder
                          encrypted into copies can be decrypted back
  -q, --quiet             no progress line and no completion notice (verify: no line for
                          a FILE that passed)
  -h, --help              show this text
  --version               show the version

Pipes: "-" as the only FILE reads the data from standard input, and its result goes to
standard output unless -o names a file; standard output carries nothing but data (every
notice goes to standard error). age streams both ways; FileEncryptor's own format needs
the data's length before its blocks and is refused from standard input (use --format age),
and is decrypted to standard output cut at the length in its header. Decryption to
standard output writes each age chunk as soon as it has been authenticated, as the age
command does: a later failure still ends with an error and exit status 1, but what was
already written cannot be recalled. A result written to a file (-o FILE) appears only once
complete, and a file made from standard input is readable by its owner only.

The password is never taken from the command line, and is asked only once every FILE has
been found readable (a regular file, or a folder with -r): a FILE that is not says so at
once, and nothing is done. The files are processed in the order given and the run stops at
the first one that fails (verify checks them all).

Exit codes:
  0    every file was processed
  1    the run stopped at an error, named with its file; the files before it are done,
       that file and the ones after it are left as they were (verify: a FILE failed)
  2    usage error, unreadable or invalid password file (a first line longer than
       4096 bytes, a NUL byte, another control or an invisible format character
       included), or no password
  130  cancelled by Ctrl-C or SIGTERM; the file being processed is left as it was
)help";

namespace {

TCliError Usage(const std::string& Message) {
    return TCliError(Message, "try 'fecrypt --help'", ExitUsage);
}

TAesKeySize ParseKeySize(const std::string& Value) {
    if (Value == "128")
        return AesKeySize128;
    if (Value == "192")
        return AesKeySize192;
    if (Value == "256")
        return AesKeySize256;
    throw Usage("invalid key size '" + Value + "' (expected 128, 192 or 256)");
}

TFileFormat ParseFormat(const std::string& Value) {
    if (Value == "legacy")
        return TFileFormat::Legacy;
    if (Value == "age")
        return TFileFormat::Age;
    throw Usage("invalid format '" + Value + "' (expected legacy or age)");
}

// "-" and -o name one input and one output: each rule below keeps a run from meaning two
// things at once.
void CheckPipes(const TCliOptions& Options) {
    const bool Stdin =
        std::find(Options.Files.begin(), Options.Files.end(), "-") != Options.Files.end();
    if (Stdin && Options.Files.size() > 1)
        throw Usage("'-' (standard input) must be the only FILE");
    if (Stdin && Options.PasswordFile == "-")
        throw Usage("--password-file - reads standard input, which the data comes from: give "
                    "the password in a file, or type it at the terminal");
    if (Stdin && Options.Verify)
        throw Usage("verify checks files; '-' (standard input) is for encrypt and decrypt");
    if (Stdin && (Options.Overwrite || Options.Recursive))
        throw Usage("--overwrite and --recursive do not apply to standard input");
    if (!Options.Output)
        return;
    if (Options.Verify)
        throw Usage("--output does not apply to verify, which writes nothing");
    if (Options.Files.size() > 1)
        throw Usage("--output names the result of a single FILE; " +
                    std::to_string(Options.Files.size()) + " were given");
    if (Options.Overwrite)
        throw Usage("--output and --overwrite both say where the result goes; give one");
    if (Options.Recursive)
        throw Usage("--output names the result of a single file, not of a folder (-r)");
    if (!Stdin && *Options.Output == Options.Files[0])
        throw Usage("--output must not be the input FILE itself (--overwrite replaces it)");
}

} // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
    TCliOptions Options;
    for (const std::string& Arg : Args) {
        if (Arg == "--help" || Arg == "-h") {
            Options.Action = TCliOptions::TAction::Help;
            return Options;
        }
        if (Arg == "--")
            break;
    }
    if (Args.empty())
        throw Usage("no command given (encrypt, decrypt or verify)");
    if (Args[0] == "--version" && Args.size() == 1) {
        Options.Action = TCliOptions::TAction::Version;
        return Options;
    }
    if (Args[0] == "encrypt")
        Options.Direction = TBatchDirection::Encrypt;
    else if (Args[0] == "decrypt" || Args[0] == "verify")
        Options.Direction = TBatchDirection::Decrypt;
    else
        throw Usage("unknown command '" + Args[0] + "' (expected encrypt, decrypt or verify)");
    Options.Verify = Args[0] == "verify";

    bool OptionsEnded = false;
    bool KeySizeSeen = false;
    bool FormatSeen = false;
    bool Armor = false;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-') {
            Options.Files.push_back(Arg); // "-" alone is a file name too
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        // --name VALUE and --name=VALUE for the two options that take a value.
        std::string Name = Arg;
        std::optional<std::string> Value;
        if (const auto Eq = Arg.find('='); Arg.rfind("--", 0) == 0 && Eq != std::string::npos) {
            Name = Arg.substr(0, Eq);
            Value = Arg.substr(Eq + 1);
        }
        if (Name == "-o")
            Name = "--output";
        const bool TakesValue = Name == "--key-size" || Name == "--password-file" ||
                                Name == "--format" || Name == "--output";
        if (!TakesValue && Value)
            throw Usage("option '" + Name + "' takes no value");
        if (TakesValue && !Value) {
            if (I + 1 == Args.size())
                throw Usage("option '" + Name + "' needs a value");
            Value = Args[++I];
        }
        if (Name == "--overwrite") {
            Options.Overwrite = true;
        } else if (Name == "--recursive" || Name == "-r") {
            Options.Recursive = true;
        } else if (Name == "--quiet" || Name == "-q") {
            Options.Quiet = true;
        } else if (Name == "--key-size") {
            if (KeySizeSeen)
                throw Usage("--key-size given twice");
            KeySizeSeen = true;
            Options.KeySize = ParseKeySize(*Value);
        } else if (Name == "--format") {
            if (FormatSeen)
                throw Usage("--format given twice");
            FormatSeen = true;
            Options.Format = ParseFormat(*Value);
        } else if (Name == "--armor") {
            Armor = true;
        } else if (Name == "--force") {
            Options.Force = true;
        } else if (Name == "--password-file") {
            if (Options.PasswordFile)
                throw Usage("--password-file given twice");
            if (Value->empty())
                throw Usage("--password-file needs a file name");
            Options.PasswordFile = *Value;
        } else if (Name == "--output") {
            if (Options.Output)
                throw Usage("--output given twice");
            if (Value->empty())
                throw Usage("--output needs a file name");
            Options.Output = *Value;
        } else if (Name == "--version") {
            throw Usage("--version takes no command");
        } else {
            throw Usage("unknown option '" + Arg + "'");
        }
    }
    if (Options.Files.empty())
        throw Usage("no FILE given");
    // Decryption takes each file's format from its first bytes; the options that choose one
    // belong to encryption, and the key size to the legacy format.
    if (Options.Direction == TBatchDirection::Decrypt && (FormatSeen || Armor))
        throw Usage(std::string("--format and --armor apply to encrypt; ") +
                    (Options.Verify ? "verify" : "decrypt") + " reads each file's format");
    if (Options.Direction == TBatchDirection::Decrypt && Options.Force)
        throw Usage(std::string("--force applies to encrypt"));
    if (Options.Verify && Options.Overwrite)
        throw Usage("--overwrite does not apply to verify, which writes nothing");
    if (Armor && Options.Format != TFileFormat::Age)
        throw Usage("--armor needs --format age");
    if (Options.Format != TFileFormat::Legacy && KeySizeSeen)
        throw Usage("--key-size applies to the legacy format only");
    CheckPipes(Options);
    if (Armor)
        Options.Format = TFileFormat::AgeArmored;
    return Options;
}

} // namespace fe::cli
