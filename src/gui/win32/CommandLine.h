// The files named on the program's command line: what the shell passes when files are dropped
// on the program's icon or sent to it ("Send To"), or what a user types after its name.
#pragma once

#include <string>
#include <vector>

namespace fe::win32 {

// The arguments of CommandLine after the program's name, split as the C runtime splits them
// (CommandLineToArgvW: quotes, backslashes), each made a full path against the current
// folder; empty arguments are skipped.
std::vector<std::wstring> CommandLineFiles(const wchar_t* CommandLine);

} // namespace fe::win32
