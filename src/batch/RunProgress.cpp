#include "batch/RunProgress.h"

#include <algorithm>
#include <cmath>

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

void TTimeLeft::Reset() {
    *this = TTimeLeft();
}

std::int64_t TTimeLeft::Update(TClock::time_point Now, std::uint64_t Done, std::uint64_t Total) {
    if (!FStarted) {
        FStarted = true;
        FStart = Now;
    }
    if (Total == 0)
        return -1;
    if (Done >= Total)
        return 0;
    // A sample every SampleEvery; the window keeps the newest Slots of them.
    if (FCount == 0 || Now - FSamples[(FFirst + FCount - 1) % Slots].At >= SampleEvery) {
        if (FCount == Slots) {
            FFirst = (FFirst + 1) % Slots;
            --FCount;
        }
        FSamples[(FFirst + FCount) % Slots] = {Now, Done};
        ++FCount;
    }
    // The oldest kept is the last one at or before the window's start: reports that come
    // seldom still leave a rate, and one over more than the window is not kept.
    while (FCount > 1 && Now - FSamples[(FFirst + 1) % Slots].At >= Window) {
        FFirst = (FFirst + 1) % Slots;
        --FCount;
    }
    // Without a new figure, the last one counts down with the clock.
    const auto Held = [&]() -> std::int64_t {
        if (!FEstimated)
            return -1;
        const double Passed = std::chrono::duration<double>(Now - FEstimatedAt).count();
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(FSeconds - Passed)));
    };
    if (Now - FStart < MinElapsed || Done < Total / 100 * MinSharePercent || Done == 0)
        return Held();

    // The rate from the window's oldest sample to this report (the run's start while the run
    // is younger than the window).
    const TSample& Oldest = FSamples[FFirst];
    const double Span = std::chrono::duration<double>(Now - Oldest.At).count();
    if (Span <= 0)
        return Held();
    if (Done <= Oldest.Done) { // nothing moved over the whole window: no rate to tell by
        FEstimated = false;
        return -1;
    }
    const double Rate = static_cast<double>(Done - Oldest.Done) / Span;
    const double Raw = static_cast<double>(Total - Done) / Rate;

    if (!FEstimated) {
        FSeconds = Raw;
    } else {
        const double Passed = std::chrono::duration<double>(Now - FEstimatedAt).count();
        const double Counted = std::max(0.0, FSeconds - Passed);
        const double Weight =
            std::min(1.0, Passed / std::chrono::duration<double>(Smoothing).count());
        FSeconds = Counted + (Raw - Counted) * Weight;
    }
    FEstimated = true;
    FEstimatedAt = Now;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(FSeconds)));
}

std::int64_t TProgressStream::Read(void* Buffer, std::int64_t Count) {
    FProgress.CheckCancel();
    std::int64_t Done = FSource.Read(Buffer, Count);
    FProgress.Read(Done);
    return Done;
}

} // namespace fe::batch
