/*
 * Builds per-user folder paths from the environment, empty when no absolute base is known, and
 * makes a folder closed to group and others, returning 0 or an errno value.
 */
#include "platform/PlatformSettings.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace fe::platform {

namespace {

std::string Home() {
    const char* Value = std::getenv("HOME");
    return Value != nullptr && Value[0] == '/' ? std::string(Value) : std::string();
}

} // namespace

std::string SettingsFolder() {
    if (const char* Config = std::getenv("XDG_CONFIG_HOME"); Config != nullptr && Config[0] == '/')
        return std::string(Config) + "/FileEncryptor/";
    const std::string Base = Home();
    return Base.empty() ? Base : Base + "/.config/FileEncryptor/";
}

std::string SshFolder() {
    const std::string Base = Home();
    return Base.empty() ? Base : Base + "/.ssh/";
}

int MakeOwnerOnlyFolder(const std::string& Folder) {
    std::string Path = Folder;
    // With its trailing slash kept, "/h/.config/App/" would yield itself as the parent instead of
    // "/h/.config".
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    // The folder above ($HOME/.config) is the user's own, made with the usual mode.
    if (const std::size_t Slash = Path.rfind('/'); Slash != std::string::npos && Slash > 0) {
        const std::string Parent = Path.substr(0, Slash);
        if (::mkdir(Parent.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    if (::mkdir(Path.c_str(), 0700) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat Info {};
    // lstat does not follow a link, so a symbolic link here gives ENOTDIR even when it leads to a
    // folder.
    if (::lstat(Path.c_str(), &Info) != 0)
        return errno;
    if (!S_ISDIR(Info.st_mode))
        return ENOTDIR;
    // An existing 0755 folder gives 055 here and is narrowed to 0700; 0700 gives 0 and is left
    // alone.
    if ((Info.st_mode & 077) != 0 && ::chmod(Path.c_str(), 0700) != 0)
        return errno;
    return 0;
}

} // namespace fe::platform
