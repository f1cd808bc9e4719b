/*
 * Holds one folder open and opens another only when the path changes.
 */
#include "batch/FolderKeeper.h"

namespace fe::batch {

int TFolderKeeper::Open(const std::string& Folder, platform::TReplaceFolder*& Opened) {
    if (!FFolder || FPath != Folder) {
        // Pointers handed out earlier end here. If the open fails, FFolder stays empty, so the
        // next call tries again.
        FFolder.reset();
        auto Next = std::make_unique<platform::TReplaceFolder>();
        if (const int Error = Next->Open(Folder))
            return Error;
        FFolder = std::move(Next);
        FPath = Folder;
    }
    Opened = FFolder.get();
    return 0;
}

} // namespace fe::batch
