// Standard input as a stream, for the runs over "-" and for inspect: the bytes as they come,
// never as text.
#pragma once

#include "cli/Console.h"
#include "platform/PlatformError.h"
#include "platform/Translate.h"
#include "stream/Exceptions.h"
#include "stream/Stream.h"

#include <atomic>
#include <string>

namespace fe::cli {

// Standard input as a stream that cannot seek: its size is unknown (-1), which makes the age
// encryption read it to its end. A cancel is noticed at each read.
class TStdIn : public TStream {
public:
    explicit TStdIn(const std::atomic<bool>& Cancel) : FCancel(Cancel) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        std::size_t Got = 0;
        int Error = StdInterrupted;
        while (Error == StdInterrupted) {
            if (FCancel)
                throw ECancelled();
            Error = ReadStdinBytes(Buffer, static_cast<std::size_t>(Count), Got, FCancel);
        }
        if (Error != 0)
            throw EReadError(std::string(SReadError) + ". " + SysErrorMessage(Error),
                             platform::ErrorKindOf(Error));
        FPosition += static_cast<std::int64_t>(Got);
        return static_cast<std::int64_t>(Got);
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        if ((Origin == TSeekOrigin::Current && Offset == 0) ||
            (Origin == TSeekOrigin::Beginning && Offset == FPosition))
            return FPosition;
        throw Exception(FE_TR("standard input cannot be read twice (it is a pipe)"));
    }
    void SetSize(std::int64_t) override { throw EWriteError(); }
    std::int64_t Size() override { return -1; }

private:
    const std::atomic<bool>& FCancel;
    std::int64_t FPosition = 0;
};

} // namespace fe::cli
