// On Windows libgcrypt keeps its own allocator: large pages there need a privilege that a
// user's account does not hold.
#include "age/AgeMemory.h"

namespace fe::age {

void InstallGcryptAllocator() {}

} // namespace fe::age
