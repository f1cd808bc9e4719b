// The destinations' folder, kept open from one entry to the next.
#pragma once

#include "platform/PlatformReplace.h"

#include <memory>
#include <string>

namespace fe::batch {

// The destinations' folder, kept open from one entry to the next while they share it: a run
// over a folder of thousands of files opens it once rather than once a file. Every step of an
// entry still goes through the one folder it started with.
class TFolderKeeper {
public:
    // The folder Folder (as FolderPart gives it), open; 0 or the system's error code.
    int Open(const std::string& Folder, platform::TReplaceFolder*& Opened);

private:
    std::unique_ptr<platform::TReplaceFolder> FFolder;
    std::string FPath;
};

} // namespace fe::batch
