// Feeds arbitrary bytes to the parsers of SSH keys, the low two bits of byte 0 choosing how:
// 0 the rest as a key file's text; 1 and 2 the rest as the body of an OpenSSH or a PEM RSA key,
// armoured here so that the container's and DER's parsers are reached past the base64; 3 the
// rest as the wire form of a public key on an "ssh-ed25519" or "ssh-rsa" line (byte 0's next
// bit), or with byte 0's bit 3 as a recipient's text (options, types, spaces). Invariant: a refusal
// is EAgeKeyError and nothing else (no crash, no other exception); a key taken gives a recipient of
// an SSH type.
#include "age/AgeHeader.h"
#include "age/AgeKeys.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Armoured(const char* Label, const std::uint8_t* Data, std::size_t Size) {
    const std::string Body = fe::age::Base64Encode(Data, Size, true);
    std::string Text = std::string("-----BEGIN ") + Label + "-----\n";
    for (std::size_t I = 0; I < Body.size(); I += 70)
        Text += Body.substr(I, 70) + "\n";
    return Text + "-----END " + Label + "-----\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 1 || Size > fe::AgeSshKeyMaxBytes)
        return 0;
    const std::uint8_t Mode = Data[0];
    ++Data;
    --Size;
    try {
        if ((Mode & 3) == 3 && (Mode & 8) != 0) {
            fe::TAgeRecipient::Parse(std::string_view(reinterpret_cast<const char*>(Data), Size));
            return 0;
        }
        if ((Mode & 3) == 3) {
            const std::string Line = std::string((Mode & 4) ? "ssh-rsa " : "ssh-ed25519 ") +
                                     fe::age::Base64Encode(Data, Size, true) + " c";
            const fe::TAgeRecipient R = fe::TAgeRecipient::Parse(Line);
            if (R.KeyType() == fe::TAgeKeyType::X25519)
                std::abort();
            return 0;
        }
        const std::string Text = (Mode & 3) == 0
                                     ? std::string(reinterpret_cast<const char*>(Data), Size)
                                 : (Mode & 3) == 1 ? Armoured("OPENSSH PRIVATE KEY", Data, Size)
                                                   : Armoured("RSA PRIVATE KEY", Data, Size);
        const fe::TAgeIdentity Id = fe::TAgeIdentity::ParseSshKey(Text);
        if (Id.KeyType() == fe::TAgeKeyType::X25519)
            std::abort();
    } catch (const fe::EAgeKeyError&) {
    }
    return 0;
}
