// fecrypt keygen: new X25519 identities laid out as age-keygen writes them, and the
// recipients of an identities file (keygen -y).
#pragma once

#include "age/AgeKeys.h"

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

namespace fe::cli {

// Args: what follows "keygen". Returns the exit code; usage errors raise TCliError. Cancel
// and SecondKills: the flags of the cancel handlers (Console.h), installed for the
// passphrase's prompt.
int RunKeygen(const std::vector<std::string>& Args, std::atomic<bool>& Cancel,
              std::atomic<bool>& SecondKills);

// The text age-keygen writes for Identity, created at Now (local time, RFC 3339, "Z" where
// the local time is UTC): "# created: …", "# public key: …", the secret line.
TSecretString<char> IdentityFileText(const TAgeIdentity& Identity, std::time_t Now);

} // namespace fe::cli
