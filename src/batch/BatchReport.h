// What every front end of the batch run tells the user the same way: how far a run has come,
// and the advice an error's kind calls for. fecrypt and both windows take it from here.
#pragma once

#include "batch/BatchProcedure.h"

namespace fe {

// The share of the run done, 0 to 100: by bytes when the run knows their total, else by
// entries (a run that skips the sizes, or a list of empty files).
int PercentDone(const TBatchProgress& Progress);

// Who reads the hint: fecrypt's users (English, naming its options) or a window's (Chinese).
enum class THintAudience { CommandLine, Window };

// The advice for an error of this kind in a file of this format (TBatchFailure::Format;
// Legacy for errors outside any file), or nullptr when the message says it all. One table for
// every front end, so that they advise alike.
const char* FailureHint(TErrorKind Kind, THintAudience Audience,
                        TFileFormat Format = TFileFormat::Legacy);

} // namespace fe
