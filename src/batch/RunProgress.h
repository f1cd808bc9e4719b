// A run's progress over all its entries, and the listed file as the cipher reads it: every
// chunk counted and reported, a cancel noticed between chunks.
#pragma once

#include "batch/BatchProcedure.h"
#include "stream/Stream.h"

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
