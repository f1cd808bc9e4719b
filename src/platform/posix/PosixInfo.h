// Inside the POSIX platform layer: a file's information from what stat(2) reports, shared by
// the opens of PlatformPosix.cpp and the look-ups of ReplacePosix.cpp.
#pragma once

#include "platform/PlatformFile.h"

#include <sys/stat.h>

namespace fe::platform {

void FillFileInfo(const struct stat& St, TFileInfo& Info);

// The error for a file of mode Mode where a regular file was wanted.
int NotRegularFileError(mode_t Mode);

} // namespace fe::platform
