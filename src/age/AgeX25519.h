// The X25519 function and the X25519 stanza. Internal to fe_age.
#pragma once

#include "age/AgeHeader.h"
#include "age/AgeKeys.h"

#include <cstdint>

namespace fe::age {

inline constexpr std::string_view X25519Type = "X25519";

// RFC 7748's X25519(Scalar, Point) through libgcrypt (which clamps the scalar); false when the
// result is all zero, which a point of small order gives whatever the scalar.
bool X25519(const TAgeKey32& Scalar, const TAgeKey32& Point, TAgeKey32& Out);
// X25519(Scalar, 9): the public key of a secret.
void X25519Base(const TAgeKey32& Scalar, TAgeKey32& Out);

// A stanza wrapping FileKey for Recipient, with a fresh ephemeral secret. Raises
// EAgeKeyError when the shared secret is all zero (a recipient of small order).
TStanza WrapX25519(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey);
// The same with the ephemeral secret given, fresh from the random source: a file for many
// recipients draws all of theirs at once (each draw polls the system for entropy, which
// under Wine costs about what an X25519 does).
TStanza WrapX25519(const TAgeRecipient& Recipient, const TAgeFileKey& FileKey,
                   const TAgeKey32& Ephemeral);

// True, with FileKey, when Stanza is an X25519 stanza that Identity opens; false when it is of
// another type or does not open (X25519 stanzas carry nothing that tells whose they are).
// Raises EAESError(SAgeDamaged) for an X25519 stanza that is malformed (not exactly one
// argument after the type, an argument that is not the canonical base64 of 32 bytes, a body
// not of 32 bytes) or whose shared secret is all zero.
bool UnwrapX25519(const TStanza& Stanza, const TAgeIdentity& Identity, TAgeFileKey& FileKey);

} // namespace fe::age
