// A build without libgcrypt (FE_WITH_AGE=OFF: the 32-bit Linux test build, for which Debian has
// no 32-bit libgcrypt): age files are still told apart from the program's own by their first
// bytes (AgeDetect.cpp), but writing or reading one is refused with a message saying why.
#include "age/AgeFormat.h"
#include "age/AgeIdentityFile.h"
#include "age/AgeKeys.h"

#include "stream/Exceptions.h"

namespace fe {

namespace {

constexpr const char* SNoAgeInThisBuild =
    "this build of the program cannot read or write age files";

[[noreturn]] void Refuse() {
    throw EAESError(SNoAgeInThisBuild, TErrorKind::InvalidArgument,
                    {TErrorTemplate::NoAgeInThisBuild, {}, 0});
}

} // namespace

void AgeEncryptStream(TStream&, TStream&, std::string_view, const TAgeWriteOptions&) {
    Refuse();
}

void AgeDecryptStream(TStream&, TStream&, std::string_view) {
    Refuse();
}

TSecretString<char> AgePassphraseUtf8(const std::u16string&) {
    Refuse();
}

// Recipients are parsed (AgeRecipient.cpp needs no libgcrypt); nothing is done with them.
void AgeEncryptStream(TStream&, TStream&, const std::vector<TAgeRecipient>&,
                      const TAgeWriteOptions&) {
    Refuse();
}

void AgeDecryptStream(TStream&, TStream&, const std::vector<TAgeIdentity>&) {
    Refuse();
}

void AgeDecryptStream(TStream&, TStream&, std::string_view, const std::vector<TAgeIdentity>&,
                      TAgeLockedIdentities*) {
    Refuse();
}

void AgeDecryptStream(TStream&, TStream&, const std::vector<TAgeIdentity>&, TAgeLockedIdentities*) {
    Refuse();
}

TAgeIdentity TAgeIdentity::Parse(std::string_view) {
    Refuse();
}

TAgeRecipient TAgeRecipient::ParseSsh(std::string_view) {
    Refuse();
}

TAgeIdentity TAgeIdentity::ParseSshKey(std::string_view) {
    Refuse();
}

TAgeIdentity TAgeIdentity::Generate() {
    Refuse();
}

TSecretString<char> TAgeIdentity::Text() const {
    Refuse();
}

} // namespace fe
