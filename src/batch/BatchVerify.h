// The check of encrypted files without writing anything: each listed file opened with the
// password as a decryption would open it, its plain text dropped as it comes. For fecrypt's
// verify (a user testing a backup); the windows do not offer it.
#pragma once

#include "batch/BatchProcedure.h"

#include <functional>
#include <string>
#include <vector>

namespace fe {

struct TVerifyRequest {
    TVerifyRequest() = default;
    TVerifyRequest(const TVerifyRequest&) = delete;
    TVerifyRequest& operator=(const TVerifyRequest&) = delete;
    ~TVerifyRequest() { SecureClear(Password); }

    std::vector<std::string> Files; // as for TBatchRequest
    std::u16string Password;
    TAesKeySize KeySize = AesKeySize128; // of the legacy format's files
    // age identities instead of the password (fecrypt verify -i): with them the password is
    // empty, age files are opened as a decryption with keys opens them, and a file of the
    // program's own format fails with SLegacyNeedsPassword.
    TAgeKeyList Keys;
};

// What the check of one file found.
enum class TVerifyFinding {
    Failed,      // the decryption refused it (TVerifiedFile::Failure)
    Intact,      // age: the header's MAC and every chunk authenticated, nothing behind them
    FillChecked, // legacy: the layout agrees, and the zero fill of the last block decrypts to
                 // zeros (FillBytes of them: a wrong password passes 1 time in 2^(8·FillBytes))
    LayoutOnly,  // legacy: the layout agrees; the length is a multiple of 16, so no fill, and
                 // the format cannot tell a wrong password
};

struct TVerifiedFile {
    TVerifyFinding Finding = TVerifyFinding::Failed;
    int FillBytes = 0;     // FillChecked: 1 to 15
    TBatchFailure Failure; // Failed: the decryption's message and kind
};

struct TVerifyResult {
    // Completed when every file was checked (Failed files included: see Failed), Cancelled
    // when a cancel stopped it, NoPassword (neither a password nor identities) or NoFiles as
    // for RunBatch.
    TBatchOutcome Outcome = TBatchOutcome::Failed;
    int Checked = 0; // files whose check ended, a failed one included
    int Failed = 0;  // of those, the ones the decryption refused
};

// Checks each file in turn and tells each one's finding through Verified (Index from 0 in
// the request's list) as soon as it is known; a file that fails does not stop the others,
// since nothing is written. Age files are decrypted completely (header MAC, every chunk, the
// end) into a sink that keeps nothing, so they fail exactly where a decryption fails. Files
// of the legacy format get the checks of their decryption (layout, and the zero fill where
// there is one) and are read to their end: the format has no integrity check, so damage
// inside the blocks cannot be seen. Nothing is created or written anywhere, no scratch file
// either. Progress and cancel as in RunBatch. A file's error is its finding; the run itself
// throws only what Verified throws, or a lack of memory for its own bookkeeping.
TVerifyResult VerifyFiles(const TVerifyRequest& Request, TBatchObserver& Observer,
                          const std::function<void(int Index, const std::string& File,
                                                   const TVerifiedFile& Found)>& Verified);

} // namespace fe
