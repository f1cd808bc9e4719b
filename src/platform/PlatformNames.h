// Names as a file system that folds case compares them. FAT, exFAT and NTFS (Windows, and
// Linux's drivers for them, FUSE ones included) take "a.txt" and "A.TXT" for one name, by
// their up-case tables; some of Linux's FUSE drivers even give each spelling an identity of
// its own, so that only the names can tell two spellings of one file. One implementation
// per system (posix/NamesPosix.cpp, win32/NamesWin32.cpp); names are UTF-8.
#pragma once

#include <string>

namespace fe::platform {

// Name with every letter in upper case (Unicode's simple upper-case mapping), as those file
// systems fold names. Bytes that are not UTF-8 stay as they are.
std::string UpperCaseName(const std::string& Name);

// Whether the folder Folder (a path prefix: "" for the current folder, else ending in a
// separator) lists an entry spelled exactly Name. 0 or the system's error code.
int FolderListsExactly(const std::string& Folder, const std::string& Name, bool& Listed);

} // namespace fe::platform
