// batch_overwrite_loop FILE: encrypts FILE in place over and over (password "secret"), until
// it is killed. A test kills it at some moment and looks at what the file holds then.
#include "batch/BatchProcedure.h"
#include "platform/TextUtf.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    fe::TBatchRequest Request;
    Request.Files = {fe::platform::Utf16ToUtf8(argv[1])};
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
