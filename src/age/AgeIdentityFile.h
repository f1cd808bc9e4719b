// Encrypted identity files: an age file (binary or armoured, passphrase-encrypted as `age -p`
// writes it) whose plain text is an identities file. Reading one needs its passphrase, which
// is asked only when a file's stanzas need it: a run keeps such files locked (their
// ciphertext in memory) and opens each, in order, once no identity opened so far opens a file.
// The plain text exists in wiped memory only, never on disk, and is wiped once its identities
// are parsed.
//
// For fecrypt and the windows alike: the passphrase comes from a callback, called on the
// thread that decrypts (a window's worker thread), at most once a file.
#pragma once

#include "platform/Translate.h"

#include "age/AgeKeys.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fe {

// The passphrase of the encrypted identity file Name (as given: a path), UTF-8 as typed.
// Empty refuses (the file stays locked and the call that needed it fails). It may throw:
// ECancelled when the user cancels, which ends the run as a cancel.
using TAgeKeyPassphrase = std::function<TSecretString<char>(const std::string& Name)>;

// The passphrase does not open the encrypted identity file (kind InvalidArgument, not
// WrongPassword: the advice for a wrong password of a data file would mislead). The error's
// text is "NAME: " followed by this, through FE_TR (only fecrypt reads identity files).
inline constexpr const char* SAgeKeyFileWrongPassphrase =
    FE_N("wrong passphrase for the key file (an encrypted identity file: type the passphrase "
         "it was encrypted with)");

// True when Text (a key file's first bytes) is an encrypted identity file: an age file.
bool AgeIsEncryptedIdentityFile(std::string_view Text);

// The text of a key file (Source from its position), in wiped memory, refused as
// AgeReadIdentitiesFile refuses a file beyond AgeKeyFileMaxBytes.
TSecretString<char> AgeReadKeyFileText(TStream& Source, const std::string& Name);

// The identities of an identities file, plain or encrypted. An encrypted one is opened at
// once with Passphrase (called once; none given refuses it, as does an empty answer). Errors
// are EAgeKeyError naming the file: SAgeKeyFileWrongPassphrase, a damaged file, an age file
// that is not passphrase-encrypted, and the plain text's own errors (its line numbers those
// of the decrypted text).
std::vector<TAgeIdentity> AgeReadIdentityFile(TStream& Source, const std::string& Name,
                                              const TAgeKeyPassphrase& Passphrase);

// Writes IdentitiesText (an identities file, as IdentityFileText or age-keygen lay it out) to
// Dest as an encrypted identity file: scrypt with the work factor `age -p` uses, binary or
// armoured. Passphrase must not be empty.
void AgeWriteEncryptedIdentityFile(TStream& Dest, std::string_view IdentitiesText,
                                   std::string_view Passphrase, bool Armor = false);

// The encrypted identity files of a run, opened when needed. Thread-safe: decryptions on
// several threads open each file once, one at a time.
class TAgeLockedIdentities {
public:
    explicit TAgeLockedIdentities(TAgeKeyPassphrase Passphrase);
    // Keeps an encrypted identity file's text (ciphertext, as read) until it is needed.
    void Add(const std::string& Name, TSecretString<char> Text);
    bool Empty() const;

    // Calls Opens with the identities of each file in order, opening the files not opened yet
    // (their passphrase asked) as it comes to them, until Opens returns true; false when no
    // file's identities did. A file that fails to open raises its error (EAgeKeyError, or the
    // callback's ECancelled) and stays locked.
    bool Try(const std::function<bool(const std::vector<TAgeIdentity>&)>& Opens);

private:
    struct TFile {
        std::string Name;
        TSecretString<char> Text; // until opened
        bool Open = false;
        std::vector<TAgeIdentity> Identities;
    };
    TAgeKeyPassphrase FPassphrase;
    mutable std::mutex FLock;
    std::vector<TFile> FFiles;
};

// Adds the identities file Source to Keys for a run: a plain one's identities to
// Keys.Identities now, an encrypted one to Keys.Locked (made with Passphrase when it has none
// yet), to be opened when a file needs it.
void AgeAddIdentityFile(TStream& Source, const std::string& Name, TAgeKeyList& Keys,
                        const TAgeKeyPassphrase& Passphrase);

// Decrypts as AgeDecryptStream with identities (AgeKeys.h), then, where none of Identities
// opens a stanza, with the identities of Locked's files, opening them in order as needed.
void AgeDecryptStream(TStream& Source, TStream& Dest, const std::vector<TAgeIdentity>& Identities,
                      TAgeLockedIdentities* Locked);

// A decryption of either kind, told by the file's stanzas: a passphrase file opens with
// Passphrase, as the passphrase AgeDecryptStream (AgeFormat.h) does (SAgeWrongPassword for a
// wrong one); any other as the one above, with Identities and then Locked's files. For a
// window's run, whose one typed password opens both its passphrase files and its own key.
void AgeDecryptStream(TStream& Source, TStream& Dest, std::string_view Passphrase,
                      const std::vector<TAgeIdentity>& Identities, TAgeLockedIdentities* Locked);

} // namespace fe
