// The access list of files only this user may open (scratch files, key files): the user and
// the system (as root on Linux), nothing inherited from the folder.
#pragma once

namespace fe::platform {

// A self-relative security descriptor (a PSECURITY_DESCRIPTOR) to free with LocalFree; null,
// with the system's error in Error, when it cannot be made: no file is made then. Inherited
// (for a folder): its entries pass to what is made inside it.
void* OwnerOnlyDescriptor(int& Error, bool Inherited = false);

} // namespace fe::platform
