// The one state the program keeps between runs: the user's own key and the recipients they
// chose to save, in a settings folder of their own. A key must outlive a run; nothing else is
// remembered. One implementation per system (posix/SettingsPosix.cpp, win32/SettingsWin32.cpp).
// Paths are UTF-8 and end in the system's separator; functions return 0 or the system's code.
#pragma once

#include <string>

namespace fe::platform {

// "$XDG_CONFIG_HOME/FileEncryptor/" (an absolute XDG_CONFIG_HOME only, as the base directory
// rules say; else "$HOME/.config/FileEncryptor/"); on Windows "%APPDATA%\FileEncryptor\".
// Empty when the system names no home for it. Not created here.
std::string SettingsFolder();

// The folder of the user's SSH keys: "$HOME/.ssh/", "%USERPROFILE%\.ssh\"; empty when unknown.
std::string SshFolder();

// Creates Folder (and the one above it where missing) for its owner alone: POSIX mode 0700; on
// Windows a protected access list of this user and the system that the files made inside
// inherit. An existing folder is kept, its POSIX mode narrowed to 0700 when it is wider.
int MakeOwnerOnlyFolder(const std::string& Folder);

} // namespace fe::platform
