// The cores the process may run on: its affinity mask (start /affinity, a job object narrow
// it), within the processor group it runs in, as threads it starts stay there.
#include "age/AgePipeline.h"

#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

namespace fe::age {

unsigned UsableCores() {
    DWORD_PTR Process = 0, System = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &Process, &System) && Process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(Process)));
    const unsigned All = std::thread::hardware_concurrency();
    return All > 0 ? All : 1;
}

} // namespace fe::age
