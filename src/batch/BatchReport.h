// What every front end of the batch run tells the user the same way: how far a run has come,
// and the advice an error's kind calls for. fecrypt and both windows take it from here.
#pragma once

#include "batch/BatchProcedure.h"

#include <cstdint>
#include <string>

namespace fe {

// The share of the run done, 0 to 100: by bytes when the run knows their total, else by
// entries (a run that skips the sizes, or a list of empty files).
int PercentDone(const TBatchProgress& Progress);

// Who reads the hint: fecrypt's users (naming its options, in its language: English, or Chinese
// through its catalog) or a window's (Chinese).
enum class THintAudience { CommandLine, Window };

// Byte counts in decimal units (B, kB, MB, GB, TB: powers of 1000), as fecrypt's rate in MB/s
// has always been and as disks are sold, so that a size read here matches the rate beside it
// and the label on the disk; "GB" for 1024^3 would be off by 7%. Both figures of a pair take
// the unit of the larger, so the pair reads at a glance and the unit does not change during
// a run: "0.8 GB / 2.0 GB". One decimal from kB on, rounded to the nearest.
std::string BytesOfTotal(std::uint64_t Done, std::uint64_t Total);

// "剩余约 3 秒" for a window, "about 3 s left" for fecrypt; empty while the time cannot be
// told (Seconds < 0) and once nothing is left (0). Shown coarser as it grows, so that it does
// not flicker: whole seconds up to 10, then steps of 5 s, whole minutes from a minute on,
// hours and minutes from an hour on.
std::string TimeLeftText(std::int64_t Seconds, THintAudience Audience);

// The progress dialogs' added line: "1.2 GB / 2.0 GB，剩余约 3 秒", or the sizes alone while
// the time cannot be told; empty when the run has no byte total.
std::string ProgressAmountLine(const TBatchProgress& Progress);

// The advice for an error of this kind in a file of this format (TBatchFailure::Format;
// Legacy for errors outside any file), or nullptr when the message says it all. One table for
// every front end, so that they advise alike.
const char* FailureHint(TErrorKind Kind, THintAudience Audience,
                        TFileFormat Format = TFileFormat::Legacy);

} // namespace fe
