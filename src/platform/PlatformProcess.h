// What a program that holds passwords and keys asks of the system for its own process. One
// implementation per system (posix/ProcessPosix.cpp, win32/ProcessWin32.cpp).
#pragma once

namespace fe::platform {

// Keeps the process's memory, and the passwords and keys in it, from crash dumps and from the
// other processes of the same user. Both programs call it first in main.
// - Linux: the process is made non-dumpable (PR_SET_DUMPABLE): no core file is written, and
//   ptrace, /proc/PID/mem and the other /proc entries that show its memory or descriptors are
//   closed to processes of its user (root keeps them). Elsewhere on POSIX, no core file
//   (RLIMIT_CORE 0).
// - Windows: the process's access list lets the user's processes (the user as its owner
//   included) see that it runs, wait for it and end it, nothing more: not read or write its
//   memory, take its handles, start threads in it or change that list; SYSTEM keeps all. A
//   crash ends it at once, without the error report's dialog or dump. Other ways in that
//   Windows gives every program of a desktop (window messages, hooks) stay open.
// Returns 0 or the system's error code; the program goes on either way, only less protected.
int KeepMemoryFromOthers();

} // namespace fe::platform
