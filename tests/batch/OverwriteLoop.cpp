// batch_overwrite_loop FILE: encrypts FILE in place over and over (password "secret"), until
// it is killed. A test kills it at some moment and looks at what the file holds then.
// batch_overwrite_loop --stop-at-move FILE: encrypts FILE in place once and ends itself, as a
// kill would, at the instant right before the move (the platform's seam).
#include "batch/BatchProcedure.h"
#include "platform/PlatformReplace.h"
#include "platform/TextUtf.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    const bool StopAtMove = argc == 3 && std::wstring(argv[1]) == L"--stop-at-move";
    if (argc != 2 && !StopAtMove)
        return 2;
    if (StopAtMove)
        fe::platform::GBeforeMoveHook = [](const std::string&) {
            TerminateProcess(GetCurrentProcess(), 9);
        };
    fe::TBatchRequest Request;
    Request.Files = {fe::platform::Utf16ToUtf8(argv[argc - 1])};
    Request.Password = u"secret";
    Request.Overwrite = true;
    fe::TBatchObserver Quiet;
    for (;;) {
        const fe::TBatchResult Result = fe::RunBatch(Request, Quiet);
        if (Result.Outcome != fe::TBatchOutcome::Completed) {
            std::fprintf(stderr, "%s\n", Result.Failure.Message.c_str());
            return 1;
        }
        std::fputs("+", stdout);
        std::fflush(stdout);
    }
}
