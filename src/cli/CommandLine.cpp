/*
 * Turns the arguments of the encrypt, decrypt, verify and convert commands into one TCliOptions,
 * and holds the help text. A request for help is looked for first, then the command word sets the
 * direction, and a single pass gathers options and files in whatever order they come. Combinations
 * are judged only after that pass, because an option may stand before or after the one it
 * conflicts with. A refused line leaves as a TCliError built by Usage, so a caller gets either a
 * complete set of options or an exception. File names are handled as text here: nothing is opened
 * or read.
 */
#include "cli/CommandLine.h"

#include "cli/CliError.h"
#include "platform/Translate.h"

#include <algorithm>

namespace fe::cli {

// The raw string needs its own delimiter, help, because the text contains a closing parenthesis
// followed by a quote, as in "(age, intact)", which would end a literal without one. The extern
// declaration in the header gives this constant external linkage; a const at namespace scope would
// otherwise be visible in this file only. An option added to ParseCommandLine has to be described
// here by hand, as nothing ties the two together.
const char* const HelpText = FE_N(
    R"help(Usage: fecrypt encrypt [OPTIONS] FILE...
       fecrypt decrypt [OPTIONS] FILE...
       fecrypt verify [--key-size N] [--password-file FILE | -i FILE] [-r] [-q] FILE...
       fecrypt convert [--overwrite] [--armor] [--key-size N] [--password-file FILE]
                       [--new-password | --new-password-file FILE] [-r] [-q] FILE...
       fecrypt keygen [-o FILE] [--passphrase [--armor] [--password-file FILE]]
       fecrypt keygen -y [--password-file FILE] [FILE]
       fecrypt inspect [--json] FILE...
       fecrypt --help | --version

Encrypts or decrypts each FILE in turn, in FileEncryptor's format (AES, ECB mode) or, when
asked, in the age v1 format (age-encryption.org, a file the age command opens), with a
passphrase or to X25519 or SSH keys. Decryption tells the two formats apart by each file's
first bytes. The result is written beside FILE as "已加密-NAME" or "已解密-NAME" (an age
file as "已加密-NAME.age", whose decryption drops the ".age"), replacing a file of that
name, or with --overwrite over FILE itself. A file is replaced only once its new content
is complete (for age, once its last chunk has been authenticated), so an interrupted or
refused run never leaves a half-written file.

verify opens each FILE with the password (or the identities of -i) as decrypt would and
writes nothing at all, not even a scratch file: an age file is decrypted completely (its
header's MAC, every chunk and its end) and its plain text dropped. Each FILE gets one line
on standard error, "fecrypt: ok: FILE (age, intact)" or the error decrypt would give, and
the check goes on with the next FILE. In FileEncryptor's own format only the layout (the
size against the length in the header) and, when the length is not a multiple of 16, the
password (by the zero fill of the last block) can be checked, and the line says so: damage
inside the blocks cannot be seen in that format. Exit status 0 when no FILE failed, else 1.

convert turns each FILE of FileEncryptor's own format into an age file (as --format age
writes) in one pass: its plain text goes from the old decryption into the age encryption in
memory, never to the disk. The age file has the same password unless --new-password or
--new-password-file gives another. It is written beside FILE as "NAME.age" (the content is
the same and still encrypted: no prefix), or with --overwrite in FILE's place, but only
where the old format could check the password by at least 4 bytes of its zero fill (a wrong
password then passes 1 time in 2^32 or less): otherwise FILE is kept as it is, the age file
is written beside it, and a warning says so. A FILE that is already age, or not encrypted,
is refused (inside a folder with -r, skipped with a note).

Options:
  --overwrite             replace each FILE instead of writing a prefixed copy
  --format legacy|age     encrypt: FileEncryptor's own format (the default; older versions
                          read only this one) or age v1 with a passphrase (scrypt, work
                          factor 18; ChaCha20-Poly1305, authenticated)
  --armor                 encrypt with --format age: write the armoured text form
  --recipient RECIPIENT   encrypt to this age public key (age1...) or SSH public key line
                          ("ssh-ed25519 AAAA...", "ssh-rsa AAAA...") instead of a password;
                          repeatable, implies --format age (no short -r: that is
                          --recursive, as in cp)
  --recipients-file FILE  encrypt to every recipient in FILE (one a line, # comments);
                          repeatable, may be mixed with --recipient (age's -R)
  -i, --identity FILE     decrypt or verify with the age identities (AGE-SECRET-KEY-1...)
                          in FILE, as age-keygen writes them, or the SSH private key FILE
                          (Ed25519 or RSA, without a passphrase), instead of a password;
                          repeatable, every identity is tried on every file. FILE may be
                          an encrypted identity file (an age file of one, as keygen
                          --passphrase or age -p make it): its passphrase is asked on the
                          terminal, or read from --password-file, only when a file needs it
  --force                 encrypt: also a FILE that is encrypted already (an age file, or
                          one in FileEncryptor's format), which is otherwise refused, or,
                          inside a folder (-r), skipped with a note
  --new-password          convert: ask the age files' new password on the terminal, twice
  --new-password-file FILE
                          convert: read the age files' new password from the first line
                          of FILE, as --password-file reads the old one
  --key-size 128|192|256  AES key size in bits of the legacy format (default 128, as the
                          window uses); verify needs it for files made with 192 or 256
  --password-file FILE    read the password from the first line of FILE (UTF-8, at most
                          4096 bytes; "-" reads standard input, unless the data comes from
                          it); without it the password is asked on the terminal, twice when
                          encrypting. With -i, the passphrase of encrypted identity files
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
complete, and a file made from standard input is readable by its owner only. age keys
(--recipient, --recipients-file, -i) work through "-" and "-o -" as a password does; the
passphrase of an encrypted identity file still comes from --password-file FILE or the
terminal. convert takes neither "-" nor keys.

keygen makes a new age X25519 identity, laid out as age-keygen writes it ("# created:",
"# public key:", the secret line), to standard output or a new file:
  -o, --output FILE       create FILE (mode 0600, on Windows an access list of the user
                          alone; an existing file is never replaced) and print the public
                          key to standard error
  --passphrase            write it as an encrypted identity file (an age file with a
                          passphrase, as age -p makes it; age -d -i opens it), the public
                          key to standard error; the passphrase is asked twice on the
                          terminal, or read from --password-file FILE
  -a, --armor             with --passphrase: the age file's armoured text form
keygen -y [FILE] prints the recipient (public key) of each identity in the identities FILE
(standard input when FILE is absent or "-"); an encrypted one asks for its passphrase, or
takes it from --password-file FILE.

inspect tells what each FILE is, without any key or password ("-" reads standard input):
FileEncryptor's own format, with the plain length its header gives and whether the file's
size agrees with it; or an age file, binary or armoured, with each stanza's type (scrypt's
work factor), the header's size, the payload's (a 16-byte nonce, then chunks of 64 KiB of
plain text, each with a 16-byte tag) and the plain text's size that follows from it. It
checks no MAC and decrypts nothing, so a file it finds sound may still fail to open. A
damaged header, a size no file of its format has, or a FILE of neither format is said so
on standard output and as an error, and the exit status is 1.
  --json                  print a JSON array, one object a FILE, in place of the text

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
       included), no password, or an unreadable or invalid recipient, recipients file
       or identity file (named with its line)
  130  cancelled by Ctrl-C or SIGTERM; the file being processed is left as it was
)help");

namespace {

// Builds the error and leaves the throw to the caller, so that each refusal is visibly the end of
// its path, also for the compiler in functions that must return a value. The hint and the exit
// status are the same for every usage error raised here.
TCliError Usage(const std::string& Message) {
    return TCliError(Message, FE_TR("try 'fecrypt --help'"), ExitUsage);
}

// Compares the whole text instead of converting a number, so "0128", "128 " and the empty value of
// "--key-size=" are all refused. That is why the caller has no separate check for an empty value.
TAesKeySize ParseKeySize(const std::string& Value) {
    if (Value == "128")
        return AesKeySize128;
    if (Value == "192")
        return AesKeySize192;
    if (Value == "256")
        return AesKeySize256;
    // The value is put in after the sentence has gone through FE_TR, so the text handed to FE_TR
    // stays a constant with %1 in it.
    throw Usage(Filled(FE_TR("invalid key size '%1' (expected 128, 192 or 256)"), {Value}));
}

// Yields Legacy or Age and never AgeArmored: the armoured form is chosen by --armor alone, and the
// check of --armor in ParseCommandLine relies on that.
TFileFormat ParseFormat(const std::string& Value) {
    if (Value == "legacy")
        return TFileFormat::Legacy;
    if (Value == "age")
        return TFileFormat::Age;
    throw Usage(Filled(FE_TR("invalid format '%1' (expected legacy or age)"), {Value}));
}

// "-" and -o name one input and one output: each rule below keeps a run from meaning two
// things at once.
void CheckPipes(const TCliOptions& Options) {
    // Looks through all the names, not just the first, so that "a.txt -" is caught by the next
    // rule. A "-" that came after "--" counts as standard input too, since the list no longer
    // tells where a name stood.
    const bool Stdin =
        std::find(Options.Files.begin(), Options.Files.end(), "-") != Options.Files.end();
    // Once this has passed, Stdin means that Files holds "-" and nothing else, which is the
    // condition TCliOptions::Piped tests. Giving "-" twice is refused here as well, the list then
    // having two entries.
    if (Stdin && Options.Files.size() > 1)
        throw Usage(FE_TR("'-' (standard input) must be the only FILE"));
    // One stream cannot serve both: the first line would be taken as the password and be lost to
    // the data.
    if (Stdin && Options.PasswordFile == "-")
        throw Usage(FE_TR("--password-file - reads standard input, which the data comes from: give "
                          "the password in a file, or type it at the terminal"));
    if (Stdin && Options.Verify)
        throw Usage(FE_TR("verify checks files; '-' (standard input) is for encrypt and decrypt"));
    // Standard input has no file to put the result back into and no folder to walk through.
    if (Stdin && (Options.Overwrite || Options.Recursive))
        throw Usage(FE_TR("--overwrite and --recursive do not apply to standard input"));
    // The rules above hold with or without -o; those from here on concern the output name only.
    if (!Options.Output)
        return;
    if (Options.Verify)
        throw Usage(FE_TR("--output does not apply to verify, which writes nothing"));
    // Must come before the comparison with Files[0] below, which stands for the whole list only
    // when there is a single name.
    if (Options.Files.size() > 1)
        throw Usage(Filled(FE_TR("--output names the result of a single FILE; %1 were given"),
                           {std::to_string(Options.Files.size())}));
    if (Options.Overwrite)
        throw Usage(FE_TR("--output and --overwrite both say where the result goes; give one"));
    // A single FILE passes the count above and may still be a folder with many files in it, so -r
    // is refused by itself.
    if (Options.Recursive)
        throw Usage(FE_TR("--output names the result of a single file, not of a folder (-r)"));
    // The names are compared as typed. Without the test of Stdin, "-o -" together with "-" would
    // be taken for one file named twice, although it means from standard input to standard output.
    // Files[0] exists because ParseCommandLine refuses an empty list before it calls CheckPipes.
    if (!Stdin && *Options.Output == Options.Files[0])
        throw Usage(FE_TR("--output must not be the input FILE itself (--overwrite replaces it)"));
}

} // namespace

// The order of the checks after the loop matters: the rules for convert end in a return of their
// own, recipients then change the format, and the rules that depend on the format come last.
// Format becomes AgeArmored only when nothing is left to refuse.
TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
    TCliOptions Options;
    // A separate pass ahead of all parsing, so that help is given even on a line that is otherwise
    // wrong, such as an unknown command followed by -h. It starts at the first argument, where the
    // command normally stands.
    for (const std::string& Arg : Args) {
        if (Arg == "--help" || Arg == "-h") {
            Options.Action = TCliOptions::TAction::Help;
            return Options;
        }
        // What follows "--" is a file name, so "encrypt -- -h" encrypts a file called "-h" and
        // shows no help.
        if (Arg == "--")
            break;
    }
    // Comes after the search for help, which does nothing on an empty list, and before the first
    // use of Args[0].
    if (Args.empty())
        throw Usage(FE_TR("no command given (encrypt, decrypt, verify or convert)"));
    // Counts only when it stands alone; after a command, --version reaches the option loop and is
    // refused there.
    if (Args[0] == "--version" && Args.size() == 1) {
        Options.Action = TCliOptions::TAction::Version;
        return Options;
    }
    // The direction also decides which rules apply further down: verify falls under those for
    // decrypt, and convert escapes them and gets its own block.
    if (Args[0] == "encrypt" || Args[0] == "convert")
        Options.Direction = TBatchDirection::Encrypt;
    else if (Args[0] == "decrypt" || Args[0] == "verify")
        Options.Direction = TBatchDirection::Decrypt;
    else
        throw Usage(Filled(FE_TR("unknown command '%1' (expected encrypt, decrypt, verify, "
                                 "convert, keygen or inspect)"),
                           {Args[0]}));
    // At most one of these two flags is set, both being compared with the same word; with both
    // false the command is plain encrypt or decrypt.
    Options.Verify = Args[0] == "verify";
    Options.Convert = Args[0] == "convert";

    bool OptionsEnded = false;
    // KeySize and Format start with usable defaults, so their values cannot show whether the user
    // gave them. These flags can: "--key-size 128" is then still refused together with age, though
    // it equals the default.
    bool KeySizeSeen = false;
    bool FormatSeen = false;
    // Kept apart from Options.Format until the end, because --armor may come before the --format
    // or --recipient that makes it valid.
    bool Armor = false;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        // The length test lets "-" and an empty argument through as names. After "--" every
        // argument is a name, so a second "--" is one too.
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
        // No value and an empty value differ: "--output=" holds an empty string, so the next
        // argument is not consumed, and the option's own branch refuses it.
        std::optional<std::string> Value;
        // Splits at the first "=", so "--output=a=b" gives the name "--output" and the value
        // "a=b". Short options are not split: "-o=x" stays whole and ends as an unknown option.
        if (const auto Eq = Arg.find('='); Arg.rfind("--", 0) == 0 && Eq != std::string::npos) {
            Name = Arg.substr(0, Eq);
            Value = Arg.substr(Eq + 1);
        }
        // Renamed so that one branch handles both spellings; messages about -o therefore say
        // --output. -i keeps its name and is matched beside --identity.
        if (Name == "-o")
            Name = "--output";
        // An option that takes a value must be listed here as well as in the chain below. The
        // chain dereferences Value, and this list is what guarantees that it is set.
        const bool TakesValue = Name == "--key-size" || Name == "--password-file" ||
                                Name == "--format" || Name == "--output" || Name == "--recipient" ||
                                Name == "--recipients-file" || Name == "--identity" ||
                                Name == "-i" || Name == "--new-password-file";
        // The message carries the name without the value, so text typed after "--new-password=" is
        // not echoed.
        if (!TakesValue && Value)
            throw Usage(Filled(FE_TR("option '%1' takes no value"), {Name}));
        if (TakesValue && !Value) {
            if (I + 1 == Args.size())
                throw Usage(Filled(FE_TR("option '%1' needs a value"), {Name}));
            Value = Args[++I];
        }
        if (Name == "--overwrite") {
            // Repeating a plain switch changes nothing, so it needs no check for a second use,
            // unlike the options that hold one value.
            Options.Overwrite = true;
        } else if (Name == "--recursive" || Name == "-r") {
            Options.Recursive = true;
        } else if (Name == "--quiet" || Name == "-q") {
            Options.Quiet = true;
        } else if (Name == "--key-size") {
            if (KeySizeSeen)
                throw Usage(FE_TR("--key-size given twice"));
            KeySizeSeen = true;
            Options.KeySize = ParseKeySize(*Value);
        } else if (Name == "--format") {
            if (FormatSeen)
                throw Usage(FE_TR("--format given twice"));
            FormatSeen = true;
            Options.Format = ParseFormat(*Value);
        } else if (Name == "--armor") {
            Armor = true;
        } else if (Name == "--force") {
            Options.Force = true;
        } else if (Name == "--password-file") {
            // The optional itself records that the option was given, so no separate flag is
            // needed.
            if (Options.PasswordFile)
                throw Usage(FE_TR("--password-file given twice"));
            if (Value->empty())
                throw Usage(FE_TR("--password-file needs a file name"));
            Options.PasswordFile = *Value;
        } else if (Name == "--output") {
            if (Options.Output)
                throw Usage(FE_TR("--output given twice"));
            if (Value->empty())
                throw Usage(FE_TR("--output needs a file name"));
            Options.Output = *Value;
        } else if (Name == "--recipient" || Name == "--recipients-file" || Name == "--identity" ||
                   Name == "-i") {
            // These options may be repeated, so only an empty value is refused. The conditional
            // below selects the list itself, not a copy, and push_back keeps the order given
            // within each list; the order between --recipient and --recipients-file is not
            // recorded.
            if (Value->empty())
                throw Usage(Filled(FE_TR("%1 needs a value"), {Name}));
            (Name == "--recipient"         ? Options.Recipients
             : Name == "--recipients-file" ? Options.RecipientsFiles
                                           : Options.IdentityFiles)
                .push_back(*Value);
        } else if (Name == "--new-password" && Options.Convert) {
            // The branch requires convert, so with another command the option falls through to the
            // unknown-option error at the end of the chain.
            Options.NewPassword = true;
        } else if (Name == "--new-password-file" && Options.Convert) {
            if (Options.NewPasswordFile)
                throw Usage(FE_TR("--new-password-file given twice"));
            if (Value->empty())
                throw Usage(FE_TR("--new-password-file needs a file name"));
            Options.NewPasswordFile = *Value;
        } else if (Name == "--version") {
            throw Usage(FE_TR("--version takes no command"));
        } else {
            // Shows the argument as it was typed, not the name split from it.
            throw Usage(Filled(FE_TR("unknown option '%1'"), {Arg}));
        }
    }
    // Also covers a line that ends in "--" with no name after it. Later code counts on at least
    // one entry.
    if (Options.Files.empty())
        throw Usage(FE_TR("no FILE given"));
    // Decryption takes each file's format from its first bytes; the options that choose one
    // belong to encryption, and the key size to the legacy format.
    // verify opens files as decrypt does: with a password, or with identities for age files
    // encrypted to keys.
    const char* const Command = Options.Verify ? "verify" : "decrypt";
    // Refuses even "--format legacy", the default value, since it asks whether the option was
    // given and not what it says.
    if (Options.Direction == TBatchDirection::Decrypt && (FormatSeen || Armor))
        throw Usage(Filled(FE_TR("--format and --armor apply to encrypt; %1 reads each file's "
                                 "format"),
                           {Command}));
    if (Options.Direction == TBatchDirection::Decrypt && Options.Force)
        throw Usage(FE_TR("--force applies to encrypt"));
    if (Options.Verify && Options.Overwrite)
        throw Usage(FE_TR("--overwrite does not apply to verify, which writes nothing"));
    // Keys instead of a password: an scrypt stanza must be a file's only one, so a passphrase
    // and recipients cannot share a file.
    const bool ToRecipients = !Options.Recipients.empty() || !Options.RecipientsFiles.empty();
    // This block refuses or returns, so none of the rules below it see a conversion.
    if (Options.Convert) {
        // The old file opens with its password only, and the age file gets a passphrase.
        if (ToRecipients || !Options.IdentityFiles.empty())
            throw Usage(
                FE_TR("convert takes passwords; --recipient, --recipients-file and --identity "
                      "do not apply"));
        // The old files' format is the program's own, which the key size belongs to; what is
        // written is age, always.
        if (FormatSeen)
            throw Usage(FE_TR("convert writes age; --format does not apply"));
        if (Options.Force)
            throw Usage(FE_TR("--force applies to encrypt"));
        if (Options.NewPassword && Options.NewPasswordFile)
            throw Usage(FE_TR("--new-password and --new-password-file both given"));
        // Both passwords would be the first line of the same stream. One of them may still come
        // from "-", as the data of a conversion never does.
        if (Options.PasswordFile && Options.NewPasswordFile && *Options.PasswordFile == "-" &&
            *Options.NewPasswordFile == "-")
            throw Usage(FE_TR("standard input can give one of the two passwords only"));
        // A conversion reads and writes listed files (the old one stays beside its copy):
        // neither a pipe nor a single other name fits it.
        if (Options.Output ||
            std::find(Options.Files.begin(), Options.Files.end(), "-") != Options.Files.end())
            throw Usage(
                FE_TR("convert takes files; '-' and --output apply to encrypt and decrypt"));
        // Format describes what is written, while KeySize still belongs to the files read.
        // "convert --key-size 256" thus returns 256 together with an age format, a pair the
        // key-size rule further down would refuse; returning here keeps it valid.
        Options.Format = Armor ? TFileFormat::AgeArmored : TFileFormat::Age;
        return Options;
    }
    if (Options.Direction == TBatchDirection::Decrypt && ToRecipients)
        throw Usage(Filled(FE_TR("--recipient and --recipients-file apply to encrypt; %1 takes "
                                 "--identity"),
                           {Command}));
    if (Options.Direction == TBatchDirection::Encrypt && !Options.IdentityFiles.empty())
        throw Usage(FE_TR("--identity applies to decrypt and verify; encrypt takes --recipient or "
                          "--recipients-file"));
    // Only encrypt can get here with recipients, as convert and the decrypting commands have
    // refused them above.
    if (ToRecipients && Options.PasswordFile)
        throw Usage(FE_TR("a password and recipients cannot be used together (a passphrase must be "
                          "an age file's only recipient)"));
    if (ToRecipients) {
        // Legacy is also the default, so only an explicit "--format legacy" contradicts the
        // recipients; without --format the next step switches to age.
        if (FormatSeen && Options.Format == TFileFormat::Legacy)
            throw Usage(FE_TR("recipients need --format age (the legacy format takes a password)"));
        Options.Format = TFileFormat::Age;
    }
    // Has to follow the switch above, so that "--recipient KEY --armor" is accepted without
    // --format. Comparing with Age alone is enough, because AgeArmored has not been assigned yet
    // on this path.
    if (Armor && Options.Format != TFileFormat::Age)
        throw Usage(FE_TR("--armor needs --format age"));
    // Also needs the final choice: "--recipient KEY --key-size 256" is refused because the
    // recipient has made the format Age. For decrypt and verify Format is still Legacy here, so
    // their --key-size passes.
    if (Options.Format != TFileFormat::Legacy && KeySizeSeen)
        throw Usage(FE_TR("--key-size applies to the legacy format only"));
    CheckPipes(Options);
    // Left until last because the check of --armor accepts only Age; set any earlier, AgeArmored
    // would be refused by it.
    if (Armor)
        Options.Format = TFileFormat::AgeArmored;
    return Options;
}

} // namespace fe::cli
