// The folder walk on POSIX: each folder is opened relative to its parent's descriptor with
// O_NOFOLLOW, so a subfolder swapped for a link during the walk cannot lead it outside.
#include "platform/PlatformFolder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fe::platform {

namespace {

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Walks the open folder Fd (taken over and closed here), whose path is Path; an explicit
// stack rather than recursion, so a very deep tree cannot exhaust the thread's stack.
int Walk(int RootFd, const std::string& RootPath, std::vector<std::string>& Files) {
    struct TPending {
        int Fd;
        std::string Path;
    };
    std::vector<TPending> Pending{{RootFd, RootPath}};
    int FirstError = 0;
    while (!Pending.empty()) {
        TPending Folder = std::move(Pending.back());
        Pending.pop_back();
        DIR* Stream = ::fdopendir(Folder.Fd);
        if (!Stream) {
            FirstError = FirstError ? FirstError : errno;
            ::close(Folder.Fd);
            continue;
        }
        const std::string Prefix = Folder.Path.ends_with('/') ? Folder.Path : Folder.Path + '/';
        errno = 0;
        while (const dirent* Entry = ::readdir(Stream)) {
            const std::string Name = Entry->d_name;
            if (Name == "." || Name == "..")
                continue;
            unsigned char Type = Entry->d_type;
            if (Type == DT_UNKNOWN) { // some file systems do not say: ask
                struct stat Info;
                if (::fstatat(::dirfd(Stream), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone meanwhile
                Type = S_ISREG(Info.st_mode) ? DT_REG : S_ISDIR(Info.st_mode) ? DT_DIR : DT_LNK;
            }
            if (Type == DT_REG) {
                Files.push_back(Prefix + Name);
            } else if (Type == DT_DIR) {
                const int Fd = ::openat(::dirfd(Stream), Name.c_str(), FolderOpenFlags);
                if (Fd >= 0)
                    Pending.push_back({Fd, Prefix + Name});
                else if (errno != ENOENT && errno != ELOOP) // gone, or swapped for a link
                    FirstError = FirstError ? FirstError : errno;
            }
            errno = 0;
        }
        if (errno != 0)
            FirstError = FirstError ? FirstError : errno;
        ::closedir(Stream); // closes Folder.Fd
    }
    return FirstError;
}

} // namespace

bool IsFolder(const std::string& Path) {
    struct stat Info;
    return ::stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

int ListFilesIn(const std::string& Folder, std::vector<std::string>& Files) {
    // The folder named may itself be a link to a folder (IsFolder follows it); inside it none
    // is followed.
    const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        return errno;
    const std::size_t First = Files.size();
    const int Error = Walk(Fd, Folder, Files);
    std::sort(Files.begin() + static_cast<std::ptrdiff_t>(First), Files.end());
    return Error;
}

} // namespace fe::platform
