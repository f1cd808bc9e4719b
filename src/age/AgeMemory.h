// Where libgcrypt takes its memory from. Internal to fe_age; one implementation per system.
#pragma once

namespace fe::age {

// Called once, before libgcrypt is initialised: installs the allocation functions, if the
// system has a reason for its own.
void InstallGcryptAllocator();

} // namespace fe::age
