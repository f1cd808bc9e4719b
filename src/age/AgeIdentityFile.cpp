// Encrypted identity files: opened in memory with their passphrase, written as `age -p` would.
#include "age/AgeIdentityFile.h"

#include "stream/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace fe {

namespace {

// A read-only stream over text in memory, not copied: the ciphertext of a key file, or its
// plain text on its way to the identities parser.
class TTextSource : public TStream {
public:
    // The stream keeps only a view, so the text must outlive it and stay unmodified while it is
    // read.
    explicit TTextSource(std::string_view Text) : FText(Text) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        const std::size_t Left = FText.size() - FPosition;
        // A negative Count becomes zero first: cast directly to std::size_t, -1 would turn into a
        // huge number and the whole rest would be copied.
        const std::size_t Got =
            std::min(Left, static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)));
        std::memcpy(Buffer, FText.data() + FPosition, Got);
        FPosition += Got;
        return static_cast<std::int64_t>(Got);
    }
    std::int64_t Write(const void*, std::int64_t) override { throw EWriteError(); }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                                  : Origin == TSeekOrigin::Current
                                      ? static_cast<std::int64_t>(FPosition)
                                      : static_cast<std::int64_t>(FText.size());
        // Clamping keeps FPosition within the text, so the subtraction in Read cannot wrap. With
        // 10 bytes, Seek(-3) from the end gives 7 and Seek(5) from the end gives 10.
        FPosition = static_cast<std::size_t>(
            std::clamp<std::int64_t>(Base + Offset, 0, static_cast<std::int64_t>(FText.size())));
        return static_cast<std::int64_t>(FPosition);
    }
    void SetSize(std::int64_t) override { throw EWriteError(); }
    std::int64_t Size() override { return static_cast<std::int64_t>(FText.size()); }

private:
    std::string_view FText;
    std::size_t FPosition = 0;
};

// The decrypted identities file, into wiped memory, bounded as a key file is: a hostile
// encrypted file must not fill the memory.
class TSecretSink : public TStream {
public:
    // Name is held by reference and must outlive the sink.
    explicit TSecretSink(const std::string& Name) : FName(Name) {}
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        // Tested before the append, so exactly AgeKeyFileMaxBytes is accepted and one byte more is
        // refused. The error is an EAgeKeyError naming the file, which OpenEncrypted rethrows as
        // it is.
        if (static_cast<std::int64_t>(FText.size()) + Count > AgeKeyFileMaxBytes)
            throw EAgeKeyError(Filled(FE_TR("%1: its plain text is larger than 16 MiB, too "
                                            "large for an identities file"),
                                      {FName}));
        FText.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
        return Count;
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        // The sink can only grow at its end, so only seeks that stay there are answered. After 5
        // bytes, Seek(0) from the current position and Seek(5) from the beginning return 5, while
        // Seek(0) from the beginning throws.
        if ((Origin == TSeekOrigin::Current && Offset == 0) ||
            (Origin == TSeekOrigin::Beginning && Offset == static_cast<std::int64_t>(FText.size())))
            return static_cast<std::int64_t>(FText.size());
        throw EWriteError();
    }
    void SetSize(std::int64_t) override {}
    std::int64_t Size() override { return static_cast<std::int64_t>(FText.size()); }
    TSecretString<char>& Text() { return FText; }

private:
    const std::string& FName;
    TSecretString<char> FText;
};

// The identities of an encrypted identity file's text (ciphertext), with Passphrase.
std::vector<TAgeIdentity> OpenEncrypted(std::string_view Ciphertext, const std::string& Name,
                                        const TAgeKeyPassphrase& Passphrase) {
    // Calling an empty std::function would throw std::bad_function_call; an empty passphrase
    // instead leads to the same refusal as an empty answer.
    TSecretString<char> Typed = Passphrase ? Passphrase(Name) : TSecretString<char>();
    if (Typed.empty())
        throw EAgeKeyError(Filled(
            FE_TR("%1: an encrypted identity file, and no passphrase was given for it"), {Name}));
    TTextSource Source(Ciphertext);
    TSecretSink Plain(Name);
    try {
        AgeDecryptStream(Source, Plain, Typed);
    } catch (const EAgeKeyError&) {
        // This handler must stand before the one for Exception, its base class, or a message that
        // already names the file would be wrapped a second time.
        SecureClear(Typed);
        throw;
    } catch (const Exception& E) {
        SecureClear(Typed);
        if (E.Kind() == TErrorKind::WrongPassword)
            throw EAgeKeyError(Filled(FE_TR("%1: %2"), {Name, FE_TR(SAgeKeyFileWrongPassphrase)}),
                               PartsOf(TErrorTemplate::KeyFileWrongPassphrase, {Name}));
        // The kind alone is too broad, so the message is compared too, by content. Rewording it at
        // the throwing side without using this constant would send the error to the general case
        // below.
        if (E.Kind() == TErrorKind::InvalidArgument &&
            std::strcmp(E.what(), SAgeNotPassphraseFile) == 0)
            throw EAgeKeyError(Filled(FE_TR("%1: an age file encrypted to public keys, not with a "
                                            "passphrase: not an encrypted identity file"),
                                      {Name}));
        // The library's damage is Chinese for the windows: the same text as fecrypt's.
        const bool Damaged = ExceptionParts(E).Template == TErrorTemplate::Damaged;
        throw EAgeKeyError(Filled(
            FE_TR("%1: an encrypted identity file that cannot be opened: %2"),
            {Name, Damaged ? FE_TR("the file is damaged or not an encrypted file") : E.what()}));
    }
    SecureClear(Typed);
    // Caught here because AgeReadIdentitiesFile would refuse such text as needing its passphrase,
    // which would puzzle a user who has just typed one.
    if (AgeIsEncryptedIdentityFile(Plain.Text()))
        throw EAgeKeyError(Filled(
            FE_TR("%1: an encrypted identity file whose plain text is encrypted again"), {Name}));
    // Text only views Plain's buffer, so Plain has to live until the parser returns.
    TTextSource Text(Plain.Text());
    return AgeReadIdentitiesFile(Text, Name);
}

} // namespace

// The longer "-----BEGIN AGE" keeps SSH private keys, which also start with "-----BEGIN", out of
// this test. Matching is case-sensitive, so an "AGE-SECRET-KEY-1" line does not count as
// encrypted, nor does an empty text.
bool AgeIsEncryptedIdentityFile(std::string_view Text) {
    return Text.starts_with("age-encryption") || Text.starts_with("-----BEGIN AGE");
}

std::vector<TAgeIdentity> AgeReadIdentityFile(TStream& Source, const std::string& Name,
                                              const TAgeKeyPassphrase& Passphrase) {
    // The source is consumed whole to look at its first bytes and is never rewound; either branch
    // therefore works from this copy, through a TTextSource that starts at zero.
    const TSecretString<char> Text = AgeReadKeyFileText(Source, Name);
    if (AgeIsEncryptedIdentityFile(Text))
        return OpenEncrypted(Text, Name, Passphrase);
    TTextSource Plain(Text);
    return AgeReadIdentitiesFile(Plain, Name);
}

// IdentitiesText is encrypted as given, without being parsed: a mistake in it shows only when the
// file is read back.
void AgeWriteEncryptedIdentityFile(TStream& Dest, std::string_view IdentitiesText,
                                   std::string_view Passphrase, bool Armor) {
    TTextSource Source(IdentitiesText);
    TAgeWriteOptions Options;
    Options.Armor = Armor;
    AgeEncryptStream(Source, Dest, Passphrase, Options);
}

TAgeLockedIdentities::TAgeLockedIdentities(TAgeKeyPassphrase Passphrase)
    : FPassphrase(std::move(Passphrase)) {}

// Nothing is decrypted or checked here, so a damaged file is reported by the Try that reaches it.
// The lock keeps FFiles from reallocating under the reference Try holds.
void TAgeLockedIdentities::Add(const std::string& Name, TSecretString<char> Text) {
    const std::lock_guard<std::mutex> Hold(FLock);
    FFiles.push_back(TFile{Name, std::move(Text), false, {}});
}

bool TAgeLockedIdentities::Empty() const {
    const std::lock_guard<std::mutex> Hold(FLock);
    return FFiles.empty();
}

// The mutex is not recursive and stays held during both callbacks, so neither Opens nor the
// passphrase callback may call back into this object. For files A and B where only B's identities
// fit, the first call asks for both passphrases; a later one asks for none.
bool TAgeLockedIdentities::Try(const std::function<bool(const std::vector<TAgeIdentity>&)>& Opens) {
    // Held while a passphrase is asked: a second thread needing the same file waits for it
    // rather than asking again.
    const std::lock_guard<std::mutex> Hold(FLock);
    for (TFile& File : FFiles) {
        if (!File.Open) {
            // This may throw, so Open is set and the ciphertext wiped only afterwards: a failed
            // file keeps its text and is tried again by the next call.
            File.Identities = OpenEncrypted(File.Text, File.Name, FPassphrase);
            File.Open = true;
            SecureClear(File.Text);
        }
        // Stopping at the first success leaves later files locked and their passphrases unasked.
        if (Opens(File.Identities))
            return true;
    }
    return false;
}

void AgeAddIdentityFile(TStream& Source, const std::string& Name, TAgeKeyList& Keys,
                        const TAgeKeyPassphrase& Passphrase) {
    TSecretString<char> Text = AgeReadKeyFileText(Source, Name);
    if (AgeIsEncryptedIdentityFile(Text)) {
        // The first encrypted file fixes the callback for the whole list; Passphrase is ignored
        // when Locked already exists.
        if (!Keys.Locked)
            Keys.Locked = std::make_shared<TAgeLockedIdentities>(Passphrase);
        Keys.Locked->Add(Name, std::move(Text));
        return;
    }
    TTextSource Plain(Text);
    // Parsed completely before Keys is touched, so a file with a bad line adds none of its
    // identities.
    const std::vector<TAgeIdentity> Read = AgeReadIdentitiesFile(Plain, Name);
    Keys.Identities.insert(Keys.Identities.end(), Read.begin(), Read.end());
}

} // namespace fe
