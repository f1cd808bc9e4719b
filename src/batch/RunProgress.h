// A run's progress over all its entries, and the listed file as the cipher reads it: every
// chunk counted and reported, a cancel noticed between chunks.
#pragma once

#include "batch/BatchProcedure.h"
#include "stream/Stream.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fe::batch {

// Progress over the whole run, kept in one object so that a chunk costs no allocation: only
// BytesDone changes between the reports of one entry.
class TRunProgress {
public:
    TRunProgress(TBatchObserver& Ui, std::vector<std::uint64_t> Sizes, int Count);

    void StartEntry(int Index, const std::string& File);
    // Bytes taken from the listed file so far. The count is held to the size seen at the
    // start of the run, so the bar never runs past its total when a file grew meanwhile or
    // the cipher reads a block twice (decryption checks the last block first).
    void Read(std::int64_t Count);
    void FinishEntry();
    // Raises ECancelled when the observer asks for a cancel.
    void CheckCancel();

private:
    TBatchObserver& FUi;
    std::vector<std::uint64_t> FSizes;
    TBatchProgress FProgress;
    std::uint64_t FBase = 0;
    std::uint64_t FEntryRead = 0;
};

// The time a run has left, from the bytes it has done so far. Given every progress report
// with the moment it came (the caller's clock: the tests drive time by hand), it tells
//   - nothing (-1) before the run has lasted MinElapsed and done MinShare of its bytes: the
//     first chunks come from the page cache or wait for scrypt, and say little of the rest;
//   - then the bytes left over the rate of the last Window (samples every SampleEvery, so
//     that the rate follows a change of disk or file size within seconds, while a single slow
//     or fast chunk moves it little);
//   - smoothed: between two reports the estimate counts down with the clock and moves towards
//     the new figure by the share of Smoothing that has passed, so the number shown neither
//     jumps with each chunk nor lags a real change of speed by more than a few seconds.
// The seconds are rounded up (1 while a byte is left; 0 once every byte is done).
class TTimeLeft {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds MinElapsed{1000};
    static constexpr std::uint64_t MinSharePercent = 1;
    static constexpr std::chrono::milliseconds Window{10000};
    static constexpr std::chrono::milliseconds SampleEvery{500};
    static constexpr std::chrono::milliseconds Smoothing{3000};

    // Forgets the run: the next report starts a new one.
    void Reset();
    // The seconds left after Done of Total bytes at Now, or -1 while they cannot be told.
    std::int64_t Update(TClock::time_point Now, std::uint64_t Done, std::uint64_t Total);

private:
    struct TSample {
        TClock::time_point At;
        std::uint64_t Done;
    };
    // One more than a window's samples: the oldest is the window's start.
    static constexpr std::size_t Slots = Window / SampleEvery + 1;

    bool FStarted = false;
    TClock::time_point FStart{};
    std::array<TSample, Slots> FSamples{};
    std::size_t FFirst = 0, FCount = 0;
    bool FEstimated = false;
    double FSeconds = 0; // the smoothed estimate at FEstimatedAt
    TClock::time_point FEstimatedAt{};
};

// The listed file as the cipher sees it: every read is counted and reported, and a cancel
// request is honoured before the next chunk is read.
class TProgressStream : public TStream {
public:
    TProgressStream(TStream& Source, TRunProgress& Progress)
        : FSource(Source), FProgress(Progress) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        return FSource.Write(Buffer, Count);
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        return FSource.Seek(Offset, Origin);
    }
    void SetSize(std::int64_t NewSize) override { FSource.SetSize(NewSize); }
    std::int64_t Size() override { return FSource.Size(); }

private:
    TStream& FSource;
    TRunProgress& FProgress;
};

} // namespace fe::batch
