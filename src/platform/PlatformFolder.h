// The files inside a folder, for a file list that is given folders (dropped on the window,
// named on a command line, handed over by a file manager). One implementation per system
// (posix/FolderPosix.cpp, win32/FolderWin32.cpp). Paths are UTF-8; every function returns 0 or
// the system's error code (PlatformError.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fe::platform {

// True when Path names a folder, through a symbolic link at Path itself too (a link to a
// folder that a user drops stands for that folder). False for anything else, a missing path
// included.
bool IsFolder(const std::string& Path);

// Appends to Files every regular file inside Folder and in its subfolders at any depth, as
// Folder joined to the names by the system's separator, in the order of their paths (compared
// as UTF-8 bytes, so a run over the same tree always lists them alike). Symbolic links inside
// the folder (on Windows every reparse point, junctions included) are neither followed nor
// listed: the walk never leaves the folder, and a file reached through a link is not listed
// twice. Devices, pipes and sockets are left out. A subfolder that cannot be read is skipped
// and the walk goes on; its code is returned (the first such one), the files found are
// appended all the same; one swapped or gone while the walk is under way is left out without a
// code. The walk holds a few descriptors at a time, however wide or deep the tree.
int ListFilesIn(const std::string& Folder, std::vector<std::string>& Files);

#ifndef _WIN32
// For tests: when set, called by ListFilesIn with the path of each folder it has just read,
// before it walks that folder's subfolders (a test swaps one of them there).
extern std::function<void(const std::string& Folder)> GFolderListedHook;
#endif

} // namespace fe::platform
