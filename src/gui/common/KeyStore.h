// The user's keys as both windows keep them: their own key and the identity files they gave,
// in the settings folder (platform/PlatformSettings.h, owner-only), the unprotected SSH keys
// of ~/.ssh, and the recipients of an encryption as the key dialog lists them. No toolkit.
//
// The settings folder holds
//   keys.age        the user's own X25519 identity, always an encrypted identity file (an age
//                   passphrase file holding an identities file): `age -d -i keys.age` opens it,
//                   and `fecrypt keygen --passphrase -o` makes the same kind of file
//   keys.age.pub    its public key, so that the dialog shows it without the passphrase
//   recipients.txt  the recipients saved from the dialog, a recipients file as age reads one
//   anything else   identity files the user gave (copied as they were)
// and nothing else is remembered between runs.
#pragma once

#include "age/AgeKeys.h"

#include <string>
#include <string_view>
#include <vector>

namespace fe::gui {

inline constexpr const char* KeyFileName = "keys.age";
inline constexpr const char* PublicKeyFileName = "keys.age.pub";
inline constexpr const char* RecipientsFileName = "recipients.txt";

// A recipient as the key dialog lists it: its type ("X25519", "ssh-ed25519", "ssh-rsa"), the
// key's text and the comment its line had.
struct TListedRecipient {
    TAgeRecipient Recipient;
    std::string Type;
    std::string Text;
    std::string Comment;
};

// A key file that cannot be used, or a key's wrong passphrase: Chinese text for a notice.
class EKeyStoreError : public Exception {
public:
    explicit EKeyStoreError(const std::string& Message,
                            TErrorKind Kind = TErrorKind::InvalidArgument)
        : Exception(Message, Kind) {}
};

// The recipients of Text (pasted lines, or a recipients file, a .pub file, authorized_keys),
// appended to Out unless listed already; empty lines and '#' lines are passed over. A line
// that is no recipient we build gives a notice (Chinese, naming Source and the line) and is
// left out; the notices come back in order.
std::vector<std::string> ParseRecipientLines(std::string_view Text, const std::string& Source,
                                             std::vector<TListedRecipient>& Out);

// The encrypted identity file's two ends (the library's, AgeIdentityFile.h): Text (an identities
// file) sealed under Passphrase into a new owner-only file at Path (never replacing one), and the
// identities of the file at Path opened with Passphrase (SAgeKeyFileWrongPassphrase for a wrong
// one). The plain text stays in wiped memory.
void WriteEncryptedIdentityFile(const std::string& Path, std::string_view Text,
                                const std::u16string& Passphrase);
std::vector<TAgeIdentity> ReadEncryptedIdentityFile(const std::string& Path,
                                                    const std::u16string& Passphrase);

class TKeyStore {
public:
    // Folder: the settings folder (ends in a separator; empty: none, nothing is kept);
    // SshFolder: where id_ed25519 and id_rsa are looked for (empty: nowhere).
    TKeyStore(std::string Folder, std::string SshFolder);

    const std::string& Folder() const { return FFolder; }
    std::string KeyPath() const { return FFolder + KeyFileName; }
    bool HasKey() const;
    // The own key's public key ("age1…") as keys.age.pub holds it; empty when unknown.
    std::string PublicKey() const;
    // Opens keys.age with Passphrase, writes keys.age.pub and returns the public key. A wrong
    // passphrase: the library's error, said of the key file.
    std::string RevealPublicKey(const std::u16string& Passphrase);
    // A new X25519 identity as keys.age under Passphrase (not empty), the settings folder made
    // owner-only first; returns its public key. Refused when there is a key already.
    std::string MakeKey(const std::u16string& Passphrase);
    // Copies the identity file at Path into the settings folder: an encrypted identity file
    // becomes keys.age while there is no key yet, any other one (an identities file, an SSH
    // private key) is read first and copied under its own name. Returns the copy's path.
    std::string ImportIdentityFile(const std::string& Path);

    // Adds to Keys what a decryption tries besides the SSH keys: keys.age and the other
    // identity files of the folder, the encrypted ones locked until a file needs them and
    // then opened with Passphrase (a wrong one: the library's error, said of the key file);
    // a file that cannot be read is passed over.
    void AddIdentities(TAgeKeyList& Keys, const std::u16string& Passphrase) const;
    // The unprotected SSH keys id_ed25519 and id_rsa of SshFolder that the library reads;
    // those it cannot (a passphrase on them, a type not built) are passed over.
    std::vector<TAgeIdentity> SshIdentities() const;

    // recipients.txt: written whole from List (the settings folder made first); read back,
    // empty when there is none or it cannot be read.
    void SaveRecipients(const std::vector<TListedRecipient>& List);
    std::vector<TListedRecipient> SavedRecipients() const;

private:
    std::vector<std::string> OtherIdentityFiles() const;
    void MakeFolder() const;

    std::string FFolder;
    std::string FSshFolder;
};

} // namespace fe::gui
