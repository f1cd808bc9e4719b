#include "batch/RunProgress.h"

#include <algorithm>

namespace fe::batch {

TRunProgress::TRunProgress(TBatchObserver& Ui, std::vector<std::uint64_t> Sizes, int Count)
    : FUi(Ui), FSizes(std::move(Sizes)) {
    FProgress.Count = Count;
    for (std::uint64_t Size : FSizes)
        FProgress.BytesTotal += Size;
}

void TRunProgress::StartEntry(int Index, const std::string& File) {
    FProgress.Index = Index;
    FProgress.File = File;
    FEntryRead = 0;
    FProgress.BytesDone = FBase;
    FUi.ReportProgress(FProgress);
}

void TRunProgress::Read(std::int64_t Count) {
    if (Count > 0)
        FEntryRead += static_cast<std::uint64_t>(Count);
    FProgress.BytesDone = FBase + std::min(FEntryRead, FSizes[FProgress.Index]);
    FUi.ReportProgress(FProgress);
}

void TRunProgress::FinishEntry() {
    FBase += FSizes[FProgress.Index];
    FProgress.BytesDone = FBase;
    FUi.ReportProgress(FProgress);
}

void TRunProgress::CheckCancel() {
    if (FUi.CancelRequested())
        throw ECancelled();
}

std::int64_t TProgressStream::Read(void* Buffer, std::int64_t Count) {
    FProgress.CheckCancel();
    std::int64_t Done = FSource.Read(Buffer, Count);
    FProgress.Read(Done);
    return Done;
}

} // namespace fe::batch
