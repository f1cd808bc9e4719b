// Access lists the platform layer gives what it creates. Internal to it on Windows.
#pragma once

#include <windows.h>

namespace fe::platform {

// A protected access list of this user and the system alone (LocalFree it), or null with the
// system's error in Error. Inherited: its entries pass to what is made inside a folder.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor(int& Error, bool Inherited);

} // namespace fe::platform
