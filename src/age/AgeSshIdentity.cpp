// SSH private keys as identities: OpenSSH's own container ("openssh-key-v1", Ed25519 or RSA)
// and PEM RSA (PKCS#1's DER), both parsed strictly here; the crypto is libgcrypt's. A key
// protected by a passphrase is refused: OpenSSH derives its key with bcrypt_pbkdf, which no
// library here has, and this program writes no KDF of its own. Everything decoded from a key
// is held in wiped memory, and libgcrypt's copies in memory AgeMemory.cpp wipes.
#include "age/AgeCrypto.h"
#include "age/AgeHeader.h"
#include "age/AgeSsh.h"
#include "age/AgeX25519.h"
#include "platform/Translate.h"

#include <gcrypt.h>

#include <algorithm>

namespace fe {

namespace {

using TBytes = TSecretString<char>;

// Translated where it is raised: a catalog is chosen after the statics are made.
constexpr const char* PassphraseAdvice =
    FE_N("this SSH key is protected by a passphrase, which this program cannot open (OpenSSH "
         "derives its key with bcrypt_pbkdf); use an age identity instead (fecrypt keygen), or "
         "remove the passphrase from a copy of the key (cp KEY COPY; ssh-keygen -p -f COPY, with "
         "an empty new passphrase) and give the copy, kept as safe as the key");

[[noreturn]] void Malformed(const std::string& Why) {
    throw EAgeKeyError(Filled(FE_TR("malformed SSH private key: %1"), {Why}));
}

std::string_view View(const TBytes& Bytes) {
    return Bytes;
}

const std::uint8_t* Data(std::string_view Bytes) {
    return reinterpret_cast<const std::uint8_t*>(Bytes.data());
}

// The base64 between "-----BEGIN Label-----" and "-----END Label-----", decoded into wiped
// memory; header lines ("Proc-Type: …") before a blank line go to Headers. Only blank lines
// may follow the end line.
TBytes Armored(std::string_view Text, std::string_view Label, std::vector<std::string>& Headers) {
    const std::string Begin = "-----BEGIN " + std::string(Label) + "-----";
    const std::string End = "-----END " + std::string(Label) + "-----";
    TBytes Base64;
    enum { First, Head, Body, After } State = First;
    while (!Text.empty()) {
        const std::size_t Eol = Text.find('\n');
        std::string_view Line = Text.substr(0, Eol);
        Text.remove_prefix(Eol == std::string_view::npos ? Text.size() : Eol + 1);
        if (Line.ends_with('\r'))
            Line.remove_suffix(1);
        switch (State) {
        case First:
            if (Line != Begin)
                Malformed(Filled(FE_TR("its first line is not %1"), {Begin}));
            State = Head;
            break;
        case Head:
            if (Line.find(':') != std::string_view::npos) {
                Headers.emplace_back(Line.substr(0, 200));
                break;
            }
            State = Body;
            if (Line.empty() && !Headers.empty())
                break; // the blank line that ends the headers
            [[fallthrough]];
        case Body:
            if (Line == End)
                State = After;
            else
                Base64.append(Line);
            break;
        case After:
            if (!Line.empty())
                Malformed(FE_TR("text after its end line"));
            break;
        }
    }
    if (State != After)
        Malformed(Filled(FE_TR("no end line %1"), {End}));
    auto Decoded = age::Base64Decode(Base64, true);
    SecureClear(Base64);
    if (!Decoded)
        Malformed(FE_TR("its body is not base64"));
    TBytes Out(reinterpret_cast<const char*>(Decoded->data()), Decoded->size());
    SecureWipe(Decoded->data(), Decoded->size());
    return Out;
}

// OpenSSH's padding after the private key: 1, 2, 3, … up to the block size (8 without a
// cipher).
void CheckPadding(const age::TSshReader& In, std::string_view Private) {
    const std::string_view Pad = Private.substr(Private.size() - In.Left());
    if (Pad.size() >= 8)
        Malformed(FE_TR("more padding than a block"));
    for (std::size_t I = 0; I < Pad.size(); ++I)
        if (static_cast<std::uint8_t>(Pad[I]) != I + 1)
            Malformed(FE_TR("its padding is not 1, 2, 3, …"));
}

// An integer of libgcrypt's from unsigned big-endian bytes, released (and so wiped,
// AgeMemory.cpp) on every path.
struct TSecretMpi {
    gcry_mpi_t M = nullptr;
    explicit TSecretMpi(std::string_view Unsigned) {
        if (gcry_mpi_scan(&M, GCRYMPI_FMT_USG, Unsigned.data(), Unsigned.size(), nullptr) != 0)
            Malformed(FE_TR("an integer libgcrypt does not take"));
    }
    TSecretMpi() : M(gcry_mpi_new(0)) {}
    ~TSecretMpi() { gcry_mpi_release(M); }
    TSecretMpi(const TSecretMpi&) = delete;
    TSecretMpi& operator=(const TSecretMpi&) = delete;
};

// libgcrypt's RSA private key from the parameters both formats hold. libgcrypt wants p < q and
// u = p^-1 mod q (PKCS#1 and OpenSSH give q^-1 mod p, for either order), so u is computed
// here; gcry_pk_testkey checks that the parts fit together.
std::shared_ptr<const age::TSshPrivateKey> RsaKey(std::string_view N, std::string_view E,
                                                  std::string_view D, std::string_view P,
                                                  std::string_view Q) {
    age::InitGcrypt();
    const TSecretMpi MN(N), ME(E), MD(D);
    TSecretMpi MP(P), MQ(Q);
    if (gcry_mpi_cmp(MP.M, MQ.M) > 0)
        std::swap(MP.M, MQ.M);
    TSecretMpi MU;
    if (!gcry_mpi_invm(MU.M, MP.M, MQ.M))
        Malformed(FE_TR("its RSA primes do not fit together"));
    auto Key = std::make_shared<age::TSshPrivateKey>();
    if (gcry_sexp_build(&Key->Key, nullptr, "(private-key(rsa(n%m)(e%m)(d%m)(p%m)(q%m)(u%m)))",
                        MN.M, ME.M, MD.M, MP.M, MQ.M, MU.M) != 0)
        Malformed(FE_TR("libgcrypt does not take its RSA key"));
    if (gcry_pk_testkey(Key->Key) != 0)
        Malformed(FE_TR("its RSA parameters do not fit together"));
    return Key;
}

std::string_view Positive(std::string_view Mpint) {
    const auto P = age::SshPositiveMpint(Mpint);
    if (!P)
        Malformed(FE_TR("an integer that is not positive or not minimal"));
    return *P;
}

// A strict DER reader (PKCS#1): definite minimal lengths, positive minimal integers.
class TDer {
public:
    explicit TDer(std::string_view Data) : FData(Data) {}
    std::string_view Element(std::uint8_t Tag) {
        if (FData.size() < 2 || static_cast<std::uint8_t>(FData[0]) != Tag)
            Malformed(FE_TR("not PKCS#1's DER"));
        std::size_t Size = static_cast<std::uint8_t>(FData[1]);
        std::size_t Head = 2;
        if (Size & 0x80) {
            const std::size_t Count = Size & 0x7f;
            if (Count == 0 || Count > 3 || FData.size() < 2 + Count || FData[2] == '\0')
                Malformed(FE_TR("not PKCS#1's DER (a length)"));
            Size = 0;
            for (std::size_t I = 0; I < Count; ++I)
                Size = Size << 8 | static_cast<std::uint8_t>(FData[2 + I]);
            if (Size < 0x80)
                Malformed(FE_TR("not PKCS#1's DER (a length)"));
            Head += Count;
        }
        if (FData.size() - Head < Size)
            Malformed(FE_TR("not PKCS#1's DER (cut short)"));
        const std::string_view Content = FData.substr(Head, Size);
        FData.remove_prefix(Head + Size);
        return Content;
    }
    std::string_view Integer() {
        const std::string_view Content = Element(0x02);
        if (Content == std::string_view("\0", 1))
            return Content;
        return Positive(Content);
    }
    bool Done() const { return FData.empty(); }

private:
    std::string_view FData;
};

} // namespace

TAgeIdentity TAgeIdentity::ParseSshKey(std::string_view Text) {
    std::vector<std::string> Headers;
    const auto Identity = [](std::vector<std::uint8_t> Wire, std::string Comment,
                             std::shared_ptr<const TWiped<TAgeKey32>> Scalar,
                             std::shared_ptr<const age::TSshPrivateKey> Rsa) {
        TAgeRecipient Recipient;
        Recipient.FSsh = age::SshPublicKey(std::move(Wire), std::move(Comment), Recipient.FKey);
        if (Scalar) {
            TAgeKey32 Public{};
            age::X25519Base(Scalar->Value, Public);
            if (Public != Recipient.FKey)
                Malformed(FE_TR("its private and public keys do not match"));
        }
        return TAgeIdentity(std::move(Scalar), std::move(Rsa), std::move(Recipient));
    };

    if (Text.starts_with("-----BEGIN RSA PRIVATE KEY-----")) {
        const TBytes Der = Armored(Text, "RSA PRIVATE KEY", Headers);
        for (const std::string& Header : Headers)
            if (Header.starts_with("Proc-Type:") && Header.find("ENCRYPTED") != std::string::npos)
                throw EAgeKeyError(FE_TR(PassphraseAdvice));
        if (!Headers.empty())
            Malformed(FE_TR("a PEM header line it does not need"));
        TDer Outer(View(Der));
        TDer Seq(Outer.Element(0x30));
        if (!Outer.Done())
            Malformed(FE_TR("data after the key"));
        if (Seq.Integer() != std::string_view("\0", 1))
            Malformed(FE_TR("a PKCS#1 version other than 0 (two primes)"));
        const std::string_view N = Seq.Integer(), E = Seq.Integer(), D = Seq.Integer();
        const std::string_view P = Seq.Integer(), Q = Seq.Integer();
        Seq.Integer(); // d mod (p - 1), d mod (q - 1), q^-1 mod p: libgcrypt's own from the rest
        Seq.Integer();
        Seq.Integer();
        if (!Seq.Done())
            Malformed(FE_TR("data after the key's integers"));
        // The public key first: a key below 2048 bits is refused before any private work.
        std::vector<std::uint8_t> Wire = age::SshRsaWire(N, E);
        TAgeKey32 Unused{};
        age::SshPublicKey(Wire, {}, Unused);
        return Identity(std::move(Wire), {}, nullptr, RsaKey(N, E, D, P, Q));
    }
    if (!Text.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----")) {
        const std::string_view Kind = Text.substr(0, std::min<std::size_t>(Text.find('\n'), 60));
        throw EAgeKeyError(Filled(FE_TR("a key of a kind age cannot use (%1); OpenSSH Ed25519 and "
                                        "RSA keys and PEM RSA keys can be identities"),
                                  {std::string(Kind)}));
    }
    const TBytes Blob = Armored(Text, "OPENSSH PRIVATE KEY", Headers);
    if (!Headers.empty())
        Malformed(FE_TR("a header line in an OpenSSH key"));
    constexpr std::string_view Magic("openssh-key-v1\0", 15);
    if (!View(Blob).starts_with(Magic))
        Malformed(FE_TR("not OpenSSH's key format (openssh-key-v1)"));
    age::TSshReader In(Data(View(Blob)) + Magic.size(), Blob.size() - Magic.size());
    std::string_view Cipher, Kdf, KdfOptions, Public, Private;
    std::uint32_t Count = 0;
    if (!In.String(Cipher) || !In.String(Kdf) || !In.String(KdfOptions) || !In.Uint32(Count))
        Malformed(FE_TR("its header is cut short"));
    if (Cipher != "none" || Kdf != "none")
        throw EAgeKeyError(FE_TR(PassphraseAdvice));
    if (!KdfOptions.empty())
        Malformed(FE_TR("KDF options without a KDF"));
    if (Count != 1)
        Malformed(Filled(FE_TR("it holds %1 keys, not one"), {std::to_string(Count)}));
    if (!In.String(Public) || !In.String(Private) || In.Left() != 0)
        Malformed(FE_TR("its keys are cut short, or followed by more"));
    if (Private.size() % 8 != 0)
        Malformed(FE_TR("its private part is not a whole number of blocks"));
    age::TSshReader Priv(Data(Private), Private.size());
    std::uint32_t Check1 = 0, Check2 = 0;
    std::string_view Type;
    if (!Priv.Uint32(Check1) || !Priv.Uint32(Check2) || !Priv.String(Type))
        Malformed(FE_TR("its private part is cut short"));
    if (Check1 != Check2)
        Malformed(FE_TR("its check numbers differ (a damaged key)"));
    const std::vector<std::uint8_t> PublicWire(Data(Public), Data(Public) + Public.size());
    std::string_view Comment;
    if (Type == age::SshEd25519Type) {
        std::string_view Point, Secret;
        if (!Priv.String(Point) || !Priv.String(Secret) || !Priv.String(Comment))
            Malformed(FE_TR("its Ed25519 key is cut short"));
        // The secret is the seed and then the public key again.
        if (Point.size() != 32 || Secret.size() != 64 || Secret.substr(32) != Point)
            Malformed(FE_TR("its Ed25519 key is not of 32 and 64 bytes"));
        CheckPadding(Priv, Private);
        // X25519's scalar: the first half of SHA-512 of the seed (X25519 clamps it).
        age::InitGcrypt();
        TWiped<std::array<std::uint8_t, 64>> Hash;
        gcry_md_hash_buffer(GCRY_MD_SHA512, Hash.Value.data(), Secret.data(), 32);
        auto Scalar = std::make_shared<TWiped<TAgeKey32>>();
        std::copy_n(Hash.Value.begin(), 32, Scalar->Value.begin());
        age::TSshReader Pub(PublicWire.data(), PublicWire.size());
        std::string_view PubType, PubPoint;
        if (!Pub.String(PubType) || !Pub.String(PubPoint) || PubType != Type || PubPoint != Point)
            Malformed(FE_TR("its public and private parts are of different keys"));
        return Identity(PublicWire, std::string(Comment), std::move(Scalar), nullptr);
    }
    if (Type == age::SshRsaType) {
        std::string_view N, E, D, Iqmp, P, Q;
        if (!Priv.String(N) || !Priv.String(E) || !Priv.String(D) || !Priv.String(Iqmp) ||
            !Priv.String(P) || !Priv.String(Q) || !Priv.String(Comment))
            Malformed(FE_TR("its RSA key is cut short"));
        CheckPadding(Priv, Private);
        N = Positive(N);
        E = Positive(E);
        if (age::SshRsaWire(N, E) != PublicWire)
            Malformed(FE_TR("its public and private parts are of different keys"));
        TAgeKey32 Unused{};
        age::SshPublicKey(PublicWire, {}, Unused); // the size refused before any private work
        return Identity(PublicWire, std::string(Comment), nullptr,
                        RsaKey(N, E, Positive(D), Positive(P), Positive(Q)));
    }
    throw EAgeKeyError(Filled(FE_TR("an SSH key of type %1, which age cannot use (ssh-ed25519 "
                                    "and ssh-rsa keys can be identities)"),
                              {std::string(Type.substr(0, 40))}));
}

} // namespace fe

namespace fe::age {

TSshPrivateKey::~TSshPrivateKey() {
    gcry_sexp_release(Key);
}

} // namespace fe::age
