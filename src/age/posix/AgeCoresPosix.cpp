// The cores the process may run on: its affinity mask, which taskset and cgroup cpusets narrow
// (hardware_concurrency counts every core of the machine, which would oversubscribe a process
// pinned to two of them).
#include "age/AgePipeline.h"

#include <sched.h>

#include <thread>

namespace fe::age {

unsigned UsableCores() {
#ifdef __linux__
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0 && CPU_COUNT(&Set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&Set));
#endif
    const unsigned All = std::thread::hardware_concurrency();
    return All > 0 ? All : 1;
}

} // namespace fe::age
