// The process's memory kept from core files and from the other processes of its user.
#include "platform/PlatformProcess.h"

#include <cerrno>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace fe::platform {

int KeepMemoryFromOthers() {
#ifdef __linux__
    // Also closes /proc/PID/mem and ptrace to the user's other processes, which RLIMIT_CORE
    // does not; the flag holds until the program exits (it does not start another).
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return errno;
    return 0;
#else
    const rlimit None{0, 0};
    return ::setrlimit(RLIMIT_CORE, &None) == 0 ? 0 : errno;
#endif
}

} // namespace fe::platform
