// The path forms the wide Win32 calls take (their UTF-16 is TextUtf.h's). Internal to the
// platform layer on Windows, and to fecrypt's password file.
#pragma once

#include <string>
#include <string_view>

namespace fe::platform {

// GetFullPathNameW: absolute, "." and ".." folded, "/" turned into "\"; empty on failure.
std::wstring FullPathName(const std::wstring& Path);

// The form of Path to hand to CreateFileW and its kin: as it is while it is short, and the
// "\\?\" (or "\\?\UNC\") form of its full path when it is as long as MAX_PATH or longer,
// which lifts the limit of 260 characters.
std::wstring SystemPathForm(const std::wstring& Path);

// True when the last part of Path is a device name that Windows keeps for itself in every
// folder (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9), in any case, also with an extension or
// trailing spaces ("nul.txt", "COM1 "): opening it reaches the device, not a file.
bool IsReservedDeviceName(std::wstring_view Path);

// The code for a failed open of the file Name (the system's form of its path): the system's
// Error, or the program's own code for a folder, which Windows reports as access denied.
int OpenRefusal(const std::wstring& Name, unsigned long Error);

} // namespace fe::platform
