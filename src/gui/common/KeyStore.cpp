/*
 * Keeps key files in one settings folder and turns their text into recipients and identities
 * through the age library. Text comes in by two paths: recipient lines go through ParseOne into a
 * list plus notices, while identity files are read by the library, either straight from disk or
 * from wiped memory through TTextSource. No keys are cached in the store: its methods work from
 * the two folder paths and look at the disk again on each call. Files that hold secrets are
 * created by WritePrivateFile, which refuses an existing path; public keys and recipient lists go
 * through WriteNewFile. Methods that write create the folder first, except RevealPublicKey, which
 * needs a keys.age that is already there.
 */
#include "gui/common/KeyStore.h"

#include "age/AgeFormat.h"
#include "age/AgeIdentityFile.h"
#include "batch/BatchProcedure.h"
#include "gui/common/Texts.h"
#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformFolder.h"
#include "platform/PlatformSettings.h"
#include "platform/TextUtf.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace fe::gui {

namespace {

// Replaces %1 and %2 in one pass over Text, so a value that itself contains "%2", such as a file
// name, is copied as it is and not filled again. With V1 "a.txt" and V2 "3", "%1:%2" becomes
// "a.txt:3". A '%' before any other character, or at the end, stays in the output.
std::string Filled(const char* Text, const std::string& V1, const std::string& V2 = {}) {
    std::string Out;
    for (const char* At = Text; *At != '\0'; ++At) {
        if (At[0] == '%' && (At[1] == '1' || At[1] == '2')) {
            Out += At[1] == '1' ? V1 : V2;
            ++At;
        } else {
            Out += *At;
        }
    }
    return Out;
}

// A read-only stream over text held elsewhere (wiped memory).
class TTextSource final : public TStream {
public:
    // Only a view is kept, so the text must outlive the stream.
    explicit TTextSource(std::string_view Text) : FText(Text) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        const std::size_t Left = FText.size() - std::min(FPosition, FText.size());
        // A negative Count becomes 0 before the cast, which would otherwise make it a huge
        // unsigned number. With 10 characters, position 8 and Count 4, Left is 2, so 2 bytes are
        // copied and the position ends at 10.
        const std::size_t Take =
            std::min(Left, static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)));
        std::memcpy(Buffer, FText.data() + FPosition, Take);
        FPosition += Take;
        return static_cast<std::int64_t>(Take);
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                                  : Origin == TSeekOrigin::Current
                                      ? static_cast<std::int64_t>(FPosition)
                                      : static_cast<std::int64_t>(FText.size());
        // Clamped at the start only. For 10 characters, an offset of -4 from the end gives 6, and
        // -12 gives 0.
        FPosition = static_cast<std::size_t>(std::max<std::int64_t>(Base + Offset, 0));
        return static_cast<std::int64_t>(FPosition);
    }
    void SetSize(std::int64_t) override {}
    std::int64_t Size() override { return static_cast<std::int64_t>(FText.size()); }

private:
    std::string_view FText;
    std::size_t FPosition = 0;
};

// Removing '\r' here is what lets files with Windows line ends parse, since ParseRecipientLines
// splits at '\n' alone.
std::string Trimmed(std::string_view Line) {
    const auto Space = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
    while (!Line.empty() && Space(Line.front()))
        Line.remove_prefix(1);
    while (!Line.empty() && Space(Line.back()))
        Line.remove_suffix(1);
    return std::string(Line);
}

// Why Line is no recipient we take, or empty when Recipient was parsed from it. The library
// parses it (an SSH key's line, options of authorized_keys and comment included); the
// refusals it names in English are said here in Chinese by their kind.
std::string ParseOne(const std::string& Line, TListedRecipient& Recipient) {
    // Tested before parsing so that a pasted secret key gets a notice of its own instead of the
    // general one for an unreadable line.
    if (Line.starts_with("AGE-SECRET-KEY-") || Line.starts_with("age-secret-key-"))
        return SSecretNotPublic;
    if (Line.starts_with("age1pq1"))
        return SPostQuantum;
    try {
        Recipient.Recipient = TAgeRecipient::Parse(Line);
    } catch (const EAgeKeyError& E) {
        const std::string_view Why = E.what();
        // The kind of refusal is recognised by words in the library's message. If that wording
        // changes, the line is still refused, but with the general SNotAPublicKey.
        if (Why.find("too weak") != std::string_view::npos)
            return SRsaTooShort;
        if (Why.find("not supported") != std::string_view::npos ||
            Why.find("cannot be recipients") != std::string_view::npos)
            return SUnsupportedKey;
        return SNotAPublicKey;
    }
    Recipient.Type = Recipient.Recipient.Type();
    Recipient.Comment = Recipient.Recipient.Comment();
    // For a text "ssh-rsa AAAA me@pc" with comment "me@pc", the last 6 characters, the comment and
    // its space, are cut. SaveRecipients joins the two again in the same way.
    Recipient.Text = Recipient.Recipient.Text();
    // The key alone; its comment is shown apart.
    if (!Recipient.Comment.empty() && Recipient.Text.ends_with(" " + Recipient.Comment))
        Recipient.Text.resize(Recipient.Text.size() - Recipient.Comment.size() - 1);
    return {};
}

// A whole key file into wiped memory, refused beyond the key files' limit before it is read.
TSecretString<char> ReadKeyFile(const std::string& Path) {
    TFileStream In(Path, TFileMode::OpenRead);
    return AgeReadKeyFileText(In, Path);
}

// The typed password as an encrypted identity file's passphrase (its UTF-8, as age takes it
// typed), asked when a file needs it; kept in wiped memory until the run's keys go.
TAgeKeyPassphrase PassphraseOf(const std::u16string& Password) {
    // Shared, so that copies of the returned function use one buffer, which lives as long as the
    // last of them. The function does not refer to Password, so the caller's string may go first.
    auto Utf8 = std::make_shared<TSecretString<char>>();
    platform::Utf16ToUtf8(Password, *Utf8);
    return [Utf8](const std::string&) { return *Utf8; };
}

// A new file of its owner alone (mode 0600; on Windows an access list of the user alone) with
// Write's bytes; never one that exists. Removed again when it could not be written whole.
void WritePrivateFile(const std::string& Path, const std::function<void(TStream&)>& Write) {
    platform::TFileHandle Handle = platform::NoFile;
    // Thrown outside the try block below: when the open fails because the path exists, the file
    // already there must not be removed by the cleanup.
    if (const int Error = platform::OpenFile(Path, platform::TOpenHow::PrivateNew, Handle))
        throw EFCreateError(Path, Error);
    try {
        // Out is declared inside the try block so that it is destroyed before the handler removes
        // the file.
        TFileStream Out(Handle, Path, TFileStream::NewEmptyFile);
        Write(Out);
        // Closed explicitly so that an error reported on closing also leads to the removal.
        Out.Close();
    } catch (...) {
        platform::RemoveFile(Path);
        throw;
    }
}

// For text that is no secret: the public key and the recipients list.
void WriteNewFile(const std::string& Path, const void* Data, std::size_t Size) {
    TFileStream Out(Path, TFileMode::Create);
    Out.WriteBuffer(Data, static_cast<std::int64_t>(Size));
    Out.Close();
}

// Answers by opening the file, so one that cannot be opened for reading counts as absent. Where
// that matters for secrets, WritePrivateFile still refuses to replace it.
bool Exists(const std::string& Path) {
    platform::TFileHandle Handle{};
    platform::TFileInfo Info;
    if (platform::OpenFile(Path, platform::TOpenHow::ReadShared, Handle, &Info) != 0)
        return false;
    platform::CloseFile(Handle);
    return true;
}

// Without a Passphrase function nothing can be asked for, which SshIdentities uses to take
// unprotected keys only.
std::vector<TAgeIdentity> IdentitiesOfFile(const std::string& Path,
                                           const TAgeKeyPassphrase& Passphrase = nullptr) {
    TFileStream In(Path, TFileMode::OpenRead);
    return AgeReadIdentityFile(In, Path, Passphrase);
}

} // namespace

std::vector<std::string> ParseRecipientLines(std::string_view Text, const std::string& Source,
                                             std::vector<TListedRecipient>& Out) {
    std::vector<std::string> Notices;
    int Number = 0;
    bool Any = false;
    while (!Text.empty() || Number == 0) {
        ++Number;
        const std::size_t End = Text.find('\n');
        const std::string Line = Trimmed(Text.substr(0, End));
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        if (Line.empty() || Line[0] == '#') {
            if (Text.empty())
                break;
            continue;
        }
        // Set for a refused line too: a file of bad lines gives one notice for each, without the
        // additional one that it holds no recipients.
        Any = true;
        TListedRecipient Recipient;
        const std::string Why = ParseOne(Line, Recipient);
        if (!Why.empty()) {
            // Pasted text has no source name; an empty first value keeps the line number as %2 in
            // both texts.
            const std::string Where =
                Source.empty() ? Filled(SRecipientAt, "", std::to_string(Number))
                               : Filled(SRecipientAtFile, Source, std::to_string(Number));
            Notices.push_back(Where + "：" + Why);
        } else if (std::none_of(Out.begin(), Out.end(), [&](const TListedRecipient& R) {
                       // Compared with everything in Out, including entries from earlier calls. A
                       // duplicate is dropped without a notice and the first entry keeps its
                       // comment.
                       return R.Recipient == Recipient.Recipient;
                   })) {
            Out.push_back(std::move(Recipient));
        }
    }
    if (!Any && !Source.empty())
        Notices.push_back(Filled(SNoRecipientsIn, Source));
    return Notices;
}

void WriteEncryptedIdentityFile(const std::string& Path, std::string_view Text,
                                const std::u16string& Passphrase) {
    // Converted before the file is created, so an exception here leaves nothing on disk.
    const TSecretString<char> Utf8 = AgePassphraseUtf8(Passphrase);
    WritePrivateFile(Path, [&](TStream& Out) { AgeWriteEncryptedIdentityFile(Out, Text, Utf8); });
}

std::vector<TAgeIdentity> ReadEncryptedIdentityFile(const std::string& Path,
                                                    const std::u16string& Passphrase) {
    return IdentitiesOfFile(Path, PassphraseOf(Passphrase));
}

TKeyStore::TKeyStore(std::string Folder, std::string SshFolder)
    : FFolder(std::move(Folder)), FSshFolder(std::move(SshFolder)) {}

bool TKeyStore::HasKey() const {
    return !FFolder.empty() && Exists(KeyPath());
}

std::string TKeyStore::PublicKey() const {
    // A keys.age.pub left without its keys.age is not reported as the user's key.
    if (!HasKey())
        return {};
    try {
        const TSecretString<char> Text = ReadKeyFile(FFolder + PublicKeyFileName);
        // Parsed instead of returned as read, so a damaged file gives an empty result and not a
        // wrong key. RevealPublicKey can then write the file anew.
        return TAgeRecipient::Parse(Trimmed(std::string_view(Text.data(), Text.size()))).Text();
    } catch (const Exception&) {
        return {};
    }
}

void TKeyStore::MakeFolder() const {
    // With an empty folder the joined paths would be bare file names, and keys would land in the
    // current directory.
    if (FFolder.empty())
        throw EKeyStoreError(SNoSettingsFolder);
    if (const int Code = platform::MakeOwnerOnlyFolder(FFolder); Code != 0)
        throw EFCreateError(FFolder, Code);
}

std::string TKeyStore::RevealPublicKey(const std::u16string& Passphrase) {
    // Throws on a wrong passphrase before keys.age.pub is touched.
    const std::vector<TAgeIdentity> Own = ReadEncryptedIdentityFile(KeyPath(), Passphrase);
    const std::string Public = Own.front().Recipient().Text();
    const std::string Line = Public + "\n";
    WriteNewFile(FFolder + PublicKeyFileName, Line.data(), Line.size());
    return Public;
}

std::string TKeyStore::MakeKey(const std::u16string& Passphrase) {
    if (HasKey())
        throw EKeyStoreError(SKeyExists, TErrorKind::Exists);
    MakeFolder();
    const TAgeIdentity Identity = TAgeIdentity::Generate();
    const std::string Public = Identity.Recipient().Text();
    // The secret key is put together in wiped memory. The public key stands on a '#' line, which
    // readers of an identities file skip.
    TSecretString<char> Text = "# public key: ";
    Text += Public;
    Text += "\n";
    Text += Identity.Text();
    Text += "\n";
    // The key is written before its public part: if the second write fails, RevealPublicKey can
    // restore keys.age.pub from keys.age, but never the reverse.
    WriteEncryptedIdentityFile(KeyPath(), Text, Passphrase);
    const std::string Line = Public + "\n";
    WriteNewFile(FFolder + PublicKeyFileName, Line.data(), Line.size());
    return Public;
}

std::string TKeyStore::ImportIdentityFile(const std::string& Path) {
    const TSecretString<char> Text = ReadKeyFile(Path);
    const bool Encrypted = AgeIsEncryptedIdentityFile(Text);
    // An encrypted file cannot be tried here, as no passphrase is given; its contents are first
    // read when it is opened.
    if (!Encrypted) {
        try {
            TTextSource Source(Text);
            AgeReadIdentityFile(Source, Path, nullptr); // as a run will read it
        } catch (const Exception&) {
            throw EKeyStoreError(Filled(SNotAnIdentityFile, Path));
        }
    }
    MakeFolder();
    std::string Name = NamePart(Path);
    // The three fixed names are reserved, since OtherIdentityFiles leaves them out and a copy
    // under one would not be found. With no key yet, an encrypted "backup.age" becomes keys.age; a
    // plain file called keys.age becomes "imported-keys.age", because keys.age must be encrypted.
    if (Encrypted && !HasKey())
        Name = KeyFileName;
    else if (Name == KeyFileName || Name == PublicKeyFileName || Name == RecipientsFileName)
        Name = "imported-" + Name;
    const std::string Copy = FFolder + Name;
    if (Exists(Copy))
        throw EKeyStoreError("“" + Copy + "”" + SReasonSeparator + SReasonExists,
                             TErrorKind::Exists);
    // Writes the bytes examined above instead of reading Path again, so what was checked is what
    // is stored.
    WritePrivateFile(Copy, [&](TStream& Out) {
        Out.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    });
    return Copy;
}

std::vector<std::string> TKeyStore::OtherIdentityFiles() const {
    std::vector<std::string> Files, Others;
    if (FFolder.empty() || !platform::IsFolder(FFolder))
        return Others;
    std::string Folder = FFolder;
    Folder.pop_back(); // ListFilesIn joins with a separator of its own
    platform::ListFilesIn(Folder, Files);
    for (const std::string& File : Files) {
        const std::string Name = NamePart(File);
        if (Name != KeyFileName && Name != PublicKeyFileName && Name != RecipientsFileName)
            Others.push_back(File);
    }
    return Others;
}

void TKeyStore::AddIdentities(TAgeKeyList& Keys, const std::u16string& Passphrase) const {
    std::vector<std::string> Files = OtherIdentityFiles();
    // The own key goes first in the list, ahead of the imported files.
    if (HasKey())
        Files.insert(Files.begin(), KeyPath());
    const TAgeKeyPassphrase Typed = PassphraseOf(Passphrase);
    for (const std::string& File : Files) {
        // One try for each file, so a bad one does not keep the rest from being added.
        try {
            TFileStream In(File, TFileMode::OpenRead);
            AgeAddIdentityFile(In, File, Keys, Typed);
        } catch (const Exception&) {
            // Passed over: a file that went bad since it was given.
        }
    }
}

std::vector<TAgeIdentity> TKeyStore::SshIdentities() const {
    std::vector<TAgeIdentity> All;
    if (FSshFolder.empty())
        return All;
    for (const char* Name : {"id_ed25519", "id_rsa"}) {
        const std::string Path = FSshFolder + Name;
        if (!Exists(Path))
            continue;
        try {
            std::vector<TAgeIdentity> Read = IdentitiesOfFile(Path);
            All.insert(All.end(), Read.begin(), Read.end());
        } catch (const Exception&) {
            // A key under a passphrase, or of a type not built: not ours to use.
        }
    }
    return All;
}

void TKeyStore::SaveRecipients(const std::vector<TListedRecipient>& List) {
    MakeFolder();
    // The heading starts with '#', so ParseRecipientLines passes over it when the list is read
    // back.
    std::string Text = "# 蓝松晚钟文件加密器: the recipients of an encryption\n";
    for (const TListedRecipient& Recipient : List)
        Text += Recipient.Text + (Recipient.Comment.empty() ? "" : " " + Recipient.Comment) + "\n";
    WriteNewFile(FFolder + RecipientsFileName, Text.data(), Text.size());
}

std::vector<TListedRecipient> TKeyStore::SavedRecipients() const {
    std::vector<TListedRecipient> List;
    if (FFolder.empty())
        return List;
    try {
        const TSecretString<char> Text = ReadKeyFile(FFolder + RecipientsFileName);
        // The notices are dropped: a saved line that no longer parses is left out silently, and
        // the others are still listed.
        ParseRecipientLines(std::string_view(Text.data(), Text.size()), RecipientsFileName, List);
    } catch (const Exception&) {
    }
    return List;
}

} // namespace fe::gui
