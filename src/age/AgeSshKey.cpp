// SSH public keys: the wire form, checked strictly, the tag, and the Edwards-to-Montgomery map
// of an Ed25519 key (libgcrypt's integers modulo 2^255 - 19).
#include "age/AgeCrypto.h"
#include "age/AgeHeader.h"
#include "age/AgeSsh.h"
#include "platform/Translate.h"

#include <gcrypt.h>

#include <algorithm>

namespace fe::age {

namespace {

[[noreturn]] void Invalid(const std::string& Why) {
    throw EAgeKeyError(Filled(FE_TR("invalid SSH key: %1"), {Why}));
}

std::string_view Trimmed(std::string_view Text) {
    const std::size_t Start = Text.find_first_not_of(" \t");
    if (Start == std::string_view::npos)
        return {};
    const std::size_t End = Text.find_last_not_of(" \t");
    return Text.substr(Start, End - Start + 1);
}

// libgcrypt's integers, released on every path. Public values only: nothing here is secret.
struct TMpi {
    gcry_mpi_t M = gcry_mpi_new(0);
    TMpi() = default;
    explicit TMpi(unsigned long Value) { gcry_mpi_set_ui(M, Value); }
    // From unsigned big-endian bytes (zero where libgcrypt has no memory for them).
    TMpi(const std::uint8_t* BigEndian, std::size_t Size) {
        gcry_mpi_t Scanned = nullptr;
        if (gcry_mpi_scan(&Scanned, GCRYMPI_FMT_USG, BigEndian, Size, nullptr) == 0) {
            gcry_mpi_release(M);
            M = Scanned;
        }
    }
    ~TMpi() { gcry_mpi_release(M); }
    TMpi(const TMpi&) = delete;
    TMpi& operator=(const TMpi&) = delete;
};

// The Montgomery u of the Edwards point that Ed (RFC 8032's encoding: y little-endian, the
// top bit x's sign) encodes, u = (1 + y) / (1 - y); false when Ed is no point of the curve
// (y not below p, x^2 = (y^2 - 1) / (d y^2 + 1) without a square root, or x = 0 with its sign
// set) or is the point whose u is undefined (y = 1).
bool EdwardsToMontgomery(const std::uint8_t* Ed, TAgeKey32& U) {
    InitGcrypt();
    std::uint8_t Be[32];
    std::reverse_copy(Ed, Ed + 32, Be);
    const bool Sign = (Be[0] & 0x80) != 0;
    Be[0] &= 0x7f;
    TMpi P(1);
    gcry_mpi_mul_2exp(P.M, P.M, 255);
    gcry_mpi_sub_ui(P.M, P.M, 19);
    const TMpi Y(Be, sizeof Be);
    if (gcry_mpi_cmp(Y.M, P.M) >= 0)
        return false; // not canonical
    const TMpi One(1);
    TMpi Y2, Num, D, Den, Inv, X2;
    gcry_mpi_mulm(Y2.M, Y.M, Y.M, P.M);
    gcry_mpi_subm(Num.M, Y2.M, One.M, P.M);
    // d = -121665 / 121666
    const TMpi DNum(121665), DDen(121666);
    gcry_mpi_sub(D.M, P.M, DNum.M);
    if (!gcry_mpi_invm(Inv.M, DDen.M, P.M))
        return false;
    gcry_mpi_mulm(D.M, D.M, Inv.M, P.M);
    gcry_mpi_mulm(Den.M, D.M, Y2.M, P.M);
    gcry_mpi_addm(Den.M, Den.M, One.M, P.M);
    if (!gcry_mpi_invm(Inv.M, Den.M, P.M))
        return false;
    gcry_mpi_mulm(X2.M, Num.M, Inv.M, P.M);
    if (gcry_mpi_cmp_ui(X2.M, 0) == 0) {
        if (Sign)
            return false;
    } else {
        // Euler's criterion: a square has x2^((p - 1) / 2) = 1.
        TMpi Half, Legendre;
        gcry_mpi_sub_ui(Half.M, P.M, 1);
        gcry_mpi_rshift(Half.M, Half.M, 1);
        gcry_mpi_powm(Legendre.M, X2.M, Half.M, P.M);
        if (gcry_mpi_cmp_ui(Legendre.M, 1) != 0)
            return false;
    }
    TMpi OneMinusY, OnePlusY, Out;
    gcry_mpi_subm(OneMinusY.M, One.M, Y.M, P.M);
    if (!gcry_mpi_invm(Inv.M, OneMinusY.M, P.M))
        return false;
    gcry_mpi_addm(OnePlusY.M, One.M, Y.M, P.M);
    gcry_mpi_mulm(Out.M, OnePlusY.M, Inv.M, P.M);
    std::uint8_t OutBe[32] = {};
    std::size_t Written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, OutBe, sizeof OutBe, &Written, Out.M) != 0)
        return false;
    // Right-aligned, then little-endian.
    std::copy_backward(OutBe, OutBe + Written, OutBe + sizeof OutBe);
    std::fill(OutBe, OutBe + (sizeof OutBe - Written), 0);
    std::reverse_copy(OutBe, OutBe + sizeof OutBe, U.begin());
    return true;
}

std::string Tag(const std::vector<std::uint8_t>& Wire) {
    InitGcrypt();
    std::uint8_t Digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, Digest, Wire.data(), Wire.size());
    return Base64Encode(Digest, 4, false);
}

void PutString(std::vector<std::uint8_t>& Out, std::string_view Value) {
    const auto Size = static_cast<std::uint32_t>(Value.size());
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out.push_back(static_cast<std::uint8_t>(Size >> Shift));
    Out.insert(Out.end(), Value.begin(), Value.end());
}

void PutMpint(std::vector<std::uint8_t>& Out, std::string_view Unsigned) {
    while (!Unsigned.empty() && Unsigned.front() == '\0')
        Unsigned.remove_prefix(1);
    if (!Unsigned.empty() && (static_cast<std::uint8_t>(Unsigned.front()) & 0x80) != 0)
        PutString(Out, std::string(1, '\0') + std::string(Unsigned));
    else
        PutString(Out, Unsigned);
}

unsigned BitLength(std::string_view Unsigned) {
    if (Unsigned.empty())
        return 0;
    unsigned Bits = static_cast<unsigned>(Unsigned.size() - 1) * 8;
    for (auto Top = static_cast<std::uint8_t>(Unsigned.front()); Top != 0; Top >>= 1)
        ++Bits;
    return Bits;
}

} // namespace

bool TSshReader::Uint32(std::uint32_t& Value) {
    if (FLeft < 4)
        return false;
    Value = std::uint32_t{FData[0]} << 24 | std::uint32_t{FData[1]} << 16 |
            std::uint32_t{FData[2]} << 8 | FData[3];
    FData += 4;
    FLeft -= 4;
    return true;
}

bool TSshReader::Bytes(std::size_t Size, std::string_view& Value) {
    if (FLeft < Size)
        return false;
    Value = std::string_view(reinterpret_cast<const char*>(FData), Size);
    FData += Size;
    FLeft -= Size;
    return true;
}

bool TSshReader::String(std::string_view& Value) {
    const std::uint8_t* const Start = FData;
    const std::size_t Left = FLeft;
    std::uint32_t Size = 0;
    if (Uint32(Size) && Bytes(Size, Value))
        return true;
    FData = Start;
    FLeft = Left;
    return false;
}

std::optional<std::string_view> SshPositiveMpint(std::string_view Mpint) {
    if (Mpint.empty() || (static_cast<std::uint8_t>(Mpint[0]) & 0x80) != 0)
        return std::nullopt; // zero or negative
    if (Mpint[0] == '\0') {
        if (Mpint.size() < 2 || (static_cast<std::uint8_t>(Mpint[1]) & 0x80) == 0)
            return std::nullopt; // a sign byte that is not needed
        Mpint.remove_prefix(1);
    }
    return Mpint;
}

std::vector<std::uint8_t> SshRsaWire(std::string_view N, std::string_view E) {
    std::vector<std::uint8_t> Wire;
    PutString(Wire, SshRsaType);
    PutMpint(Wire, E);
    PutMpint(Wire, N);
    return Wire;
}

std::shared_ptr<const TSshPublicKey> SshPublicKey(std::vector<std::uint8_t> Wire,
                                                  std::string Comment, TAgeKey32& Montgomery) {
    auto Key = std::make_shared<TSshPublicKey>();
    TSshReader In(Wire.data(), Wire.size());
    std::string_view Type;
    if (!In.String(Type))
        Invalid(FE_TR("its key data is cut short"));
    if (Type == SshEd25519Type) {
        std::string_view Point;
        if (!In.String(Point) || In.Left() != 0 || Point.size() != 32)
            Invalid(FE_TR("malformed ssh-ed25519 key data"));
        if (!EdwardsToMontgomery(reinterpret_cast<const std::uint8_t*>(Point.data()), Montgomery))
            Invalid(FE_TR("the ssh-ed25519 key is not a point of the curve"));
        Key->Type = TAgeKeyType::SshEd25519;
    } else if (Type == SshRsaType) {
        std::string_view E, N;
        if (!In.String(E) || !In.String(N) || In.Left() != 0)
            Invalid(FE_TR("malformed ssh-rsa key data"));
        const auto PE = SshPositiveMpint(E);
        const auto PN = SshPositiveMpint(N);
        if (!PE || !PN)
            Invalid(FE_TR("malformed ssh-rsa key data"));
        const auto LastE = static_cast<std::uint8_t>(PE->back());
        if (PE->size() > 4 || (LastE & 1) == 0 || (PE->size() == 1 && LastE < 3))
            Invalid(FE_TR("the ssh-rsa key's exponent is not an odd number from 3 to 2^32"));
        Key->Bits = BitLength(*PN);
        if (Key->Bits < SshRsaMinBits)
            Invalid(Filled(FE_TR("an RSA key of %1 bits is too weak; age needs at least %2 bits"),
                           {std::to_string(Key->Bits), std::to_string(SshRsaMinBits)}));
        if (Key->Bits > SshRsaMaxBits)
            Invalid(Filled(FE_TR("an RSA key of %1 bits is larger than %2"),
                           {std::to_string(Key->Bits), std::to_string(SshRsaMaxBits)}));
        if ((static_cast<std::uint8_t>(PN->back()) & 1) == 0)
            Invalid(FE_TR("the ssh-rsa key's modulus is even"));
        Key->N.assign(PN->begin(), PN->end());
        Key->E.assign(PE->begin(), PE->end());
        Key->Type = TAgeKeyType::SshRsa;
    } else
        Invalid(Filled(FE_TR("its key data is of type %1, which age cannot use"),
                       {std::string(Type.substr(0, 40))}));
    Key->Base64 = Base64Encode(Wire.data(), Wire.size(), true);
    Key->Tag = Tag(Wire);
    Key->Comment = std::move(Comment);
    Key->Wire = std::move(Wire);
    return Key;
}

} // namespace fe::age

namespace fe {

TAgeRecipient TAgeRecipient::ParseSsh(std::string_view Text) {
    const std::string_view Line = age::SkipSshOptions(age::Trimmed(Text));
    const std::size_t TypeEnd = Line.find_first_of(" \t");
    if (TypeEnd == std::string_view::npos)
        age::Invalid(FE_TR("no key data after its type"));
    const std::string_view Type = Line.substr(0, TypeEnd);
    const std::string_view Rest = age::Trimmed(Line.substr(TypeEnd));
    const std::size_t DataEnd = Rest.find_first_of(" \t");
    const std::string_view Data = Rest.substr(0, DataEnd);
    const auto Wire = age::Base64Decode(Data, true);
    if (Data.empty() || !Wire)
        age::Invalid(FE_TR("its key data is not base64"));
    const std::string Comment(DataEnd == std::string_view::npos
                                  ? std::string_view()
                                  : age::Trimmed(Rest.substr(DataEnd)));
    TAgeRecipient Recipient;
    Recipient.FSsh = age::SshPublicKey(*Wire, Comment, Recipient.FKey);
    if (Recipient.Type() != Type)
        age::Invalid(Filled(FE_TR("the line says %1 but its key data is of type %2"),
                            {std::string(Type.substr(0, 40)), std::string(Recipient.Type())}));
    return Recipient;
}

} // namespace fe
