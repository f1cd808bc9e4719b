// The check of encrypted files without writing anything. The decryption itself does the
// work (DecryptStreamAs for age, AesCheckEncryptedStream for the legacy format): only where the
// plain text goes differs, a sink that counts it and keeps none of it.
#include "batch/BatchVerify.h"

#include "batch/ListedFiles.h"
#include "batch/RunProgress.h"
#include "cipher/FileHeader.h"
#include "platform/PlatformError.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace fe {

namespace {

using namespace batch;

constexpr const char* SUnknownError = "Unknown error";

// Where a decryption's plain text goes when only its checks count: it follows the position
// and size a writer gives it, so that the decryption runs as it does into a file, and holds
// no byte of what it is given.
class TDiscardStream final : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t Count) override {
        FPosition += Count;
        FSize = std::max(FSize, FPosition);
        return Count;
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const std::int64_t Base = Origin == TSeekOrigin::Beginning ? 0
                                  : Origin == TSeekOrigin::Current ? FPosition
                                                                   : FSize;
        FPosition = Base + Offset;
        return FPosition;
    }
    void SetSize(std::int64_t NewSize) override { FSize = NewSize; }
    std::int64_t Size() override { return FSize; }

private:
    std::int64_t FPosition = 0;
    std::int64_t FSize = 0;
};

// A failed read told with the system's reason, as a decryption's entry tells it.
[[noreturn]] void ReadFailed(const TFileStream& File) {
    if (const int Error = File.LastError(); Error != 0)
        throw EReadError(std::string(SReadError) + ". " + SysErrorMessage(Error),
                         platform::ErrorKindOf(Error));
    throw EReadError();
}

// The blocks behind a legacy file's header, read to the end and dropped: they cannot be
// checked, but a file that cannot be read back (a bad sector, a file cut short since the
// check) is found. Source stands just behind the header.
void ReadBlocks(TStream& Source, std::int64_t PlainLength) {
    std::int64_t Left = EncryptedBlockCount(PlainLength) * 16;
    std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(std::min(Left, StreamChunkSize)));
    while (Left > 0) {
        const std::int64_t Want =
            std::min<std::int64_t>(Left, static_cast<std::int64_t>(Buffer.size()));
        const std::int64_t Got = Source.Read(Buffer.data(), Want);
        if (Got <= 0)
            throw EReadError();
        Left -= Got;
    }
}

// Format is set to the file's once its first bytes are read: the advice on a failure differs
// by it.
TVerifiedFile VerifyOne(const std::string& File, const TVerifyRequest& Request,
                        TRunProgress& Progress, TFileFormat& Format) {
    TFileStream Source(File, TFileMode::OpenRead);
    TProgressStream Counted(Source, Progress);
    TVerifiedFile Found;
    try {
        if (Request.Keys.HasIdentities()) {
            // Format is set before anything else, a legacy file refused before it is read.
            TDiscardStream Sink;
            DecryptStreamAnyFormat(Counted, Sink, Request.Keys, &Format);
            Found.Finding = TVerifyFinding::Intact;
            return Found;
        }
        Format = DetectFileFormat(Counted);
        if (Format != TFileFormat::Legacy) {
            TDiscardStream Sink;
            DecryptStreamAs(Counted, Sink, Request.Password, Request.KeySize, TFileFormat::Age);
            Found.Finding = TVerifyFinding::Intact;
            return Found;
        }
        const std::int64_t Length =
            AesCheckEncryptedStream(Counted, Request.Password, Request.KeySize);
        ReadBlocks(Counted, Length);
        const auto Used = static_cast<int>(Length % 16);
        Found.Finding = Used == 0 ? TVerifyFinding::LayoutOnly : TVerifyFinding::FillChecked;
        Found.FillBytes = Used == 0 ? 0 : 16 - Used;
        return Found;
    } catch (const EReadError&) {
        ReadFailed(Source);
    }
}

TVerifyResult
Verify(const TVerifyRequest& Request, TBatchObserver& Ui,
       const std::function<void(int, const std::string&, const TVerifiedFile&)>& Verified) {
    TVerifyResult Result;
    if (Request.Password.empty() && !Request.Keys.HasIdentities()) {
        Result.Outcome = TBatchOutcome::NoPassword;
        return Result;
    }
    const std::vector<std::string>& Files = Request.Files;
    const int Count = static_cast<int>(Files.size());
    if (Count == 0) {
        Result.Outcome = TBatchOutcome::NoFiles;
        return Result;
    }
    const TListedFiles Listed(Files, Ui.ShowsProgress());
    TRunProgress Progress(Ui, Listed.Sizes(), Count);
    for (int I = 0; I < Count; ++I) {
        const std::string& File = Files[I];
        TVerifiedFile Found;
        TFileFormat Format = TFileFormat::Legacy;
        try {
            Progress.StartEntry(I, File);
            Progress.CheckCancel();
            Found = VerifyOne(File, Request, Progress, Format);
            Progress.FinishEntry();
        } catch (const ECancelled&) {
            Result.Outcome = TBatchOutcome::Cancelled;
            return Result;
        } catch (const Exception& E) {
            Found.Failure = {File, E.what(), E.Kind(), E.Parts(), {}};
        } catch (const std::exception& E) {
            Found.Failure = {File, ExceptionText(E), ExceptionKind(E), ExceptionParts(E), {}};
        } catch (...) {
            Found.Failure = {
                File, SUnknownError, TErrorKind::Other, {TErrorTemplate::UnknownError, {}, 0}, {}};
        }
        Found.Failure.Format = Format;
        ++Result.Checked;
        if (Found.Finding == TVerifyFinding::Failed)
            ++Result.Failed;
        Verified(I, File, Found);
    }
    Result.Outcome = TBatchOutcome::Completed;
    return Result;
}

} // namespace

TVerifyResult VerifyFiles(const TVerifyRequest& Request, TBatchObserver& Observer,
                          const std::function<void(int Index, const std::string& File,
                                                   const TVerifiedFile& Found)>& Verified) {
    return Verify(Request, Observer, Verified);
}

} // namespace fe
