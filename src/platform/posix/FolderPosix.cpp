// The folder walk on POSIX: each folder is opened relative to its parent's descriptor with
// O_NOFOLLOW, and must then be the very folder its parent listed (device and inode), so a
// subfolder swapped for a link, or for another folder, during the walk cannot lead it outside.
//
// Descriptors are few whatever the tree: the subfolders found wait as names, not as open
// folders, and only the deepest levels of the path being walked stay open (a window of them,
// besides the root). A level that fell out of the window is opened again when the walk comes
// back to it: through ".." of the level below, or else down from the nearest open level by
// names, each step checked as above.
#include "platform/PlatformFolder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fe::platform {

namespace {

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Open levels below the root: enough that going back up rarely opens one again, few enough
// for any soft limit of descriptors (the walk holds at most this many plus three).
constexpr std::size_t OpenLevels = 16;

// What openat sets, besides ENOENT, ELOOP (a link) and ENOTDIR (a file), when the folder
// found under a name is not the one listed there.
constexpr int NotTheFolderListed = ESTALE;

// A folder changed under the walk: its part is left out as the listing left out what was
// gone before it was read; anything else is a part that cannot be read.
bool ChangedMeanwhile(int Error) {
    return Error == ENOENT || Error == ELOOP || Error == ENOTDIR || Error == NotTheFolderListed;
}

struct TIdentity {
    dev_t Dev = 0;
    ino_t Ino = 0;
    bool operator==(const TIdentity&) const = default;
};

// Opens Name in the open folder Parent as a folder, not through a link, and only when it is
// Expected. Returns the descriptor, or -1 with errno set.
int OpenListed(int Parent, const char* Name, const TIdentity& Expected) {
    const int Fd = ::openat(Parent, Name, FolderOpenFlags);
    if (Fd < 0)
        return -1;
    struct stat Info;
    const int Error = ::fstat(Fd, &Info) != 0                           ? errno
                      : TIdentity{Info.st_dev, Info.st_ino} != Expected ? NotTheFolderListed
                                                                        : 0;
    if (Error == 0)
        return Fd;
    ::close(Fd);
    errno = Error;
    return -1;
}

class TWalk {
public:
    TWalk(int RootFd, const std::string& RootPath, std::vector<std::string>& Files)
        : FFiles(Files), FPath(RootPath) {
        struct stat Info;
        TLevel Root;
        Root.PathSize = FPath.size();
        Root.Fd = RootFd;
        if (::fstat(RootFd, &Info) == 0)
            Root.Identity = {Info.st_dev, Info.st_ino};
        FLevels.push_back(std::move(Root));
    }
    ~TWalk() {
        for (TLevel& Level : FLevels)
            CloseFd(Level);
    }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    // Walks the whole tree; returns the first error of a part that could not be read.
    int Run() {
        List(FLevels.back());
        while (!FLevels.empty()) {
            TLevel& Top = FLevels.back();
            if (Top.Left.empty()) {
                Leave();
                continue;
            }
            TSubfolder Sub = std::move(Top.Left.back());
            Top.Left.pop_back();
            const int ParentFd = Top.Fd;
            FPath.resize(Top.PathSize);
            FLevels.emplace_back(); // before anything is opened for it: Top is gone now
            TLevel& Level = FLevels.back();
            Level.Fd = OpenListed(ParentFd, Sub.Name.c_str(), Sub.Identity);
            if (Level.Fd < 0) {
                Note(errno);
                FLevels.pop_back();
                continue;
            }
            Level.Identity = Sub.Identity;
            Level.Name = std::move(Sub.Name);
            if (!FPath.ends_with('/'))
                FPath += '/';
            FPath += Level.Name;
            Level.PathSize = FPath.size();
            // The level that leaves the window now is the shallowest open one below the root.
            if (FLevels.size() > OpenLevels + 1)
                CloseFd(FLevels[FLevels.size() - 1 - OpenLevels]);
            List(FLevels.back());
        }
        return FFirstError;
    }

private:
    struct TSubfolder {
        std::string Name;
        TIdentity Identity; // as listed
    };
    // A folder of the path from the root to the one being walked.
    struct TLevel {
        std::string Name; // in its parent; empty for the root
        std::size_t PathSize = 0;
        TIdentity Identity;
        int Fd = -1;                  // -1 while out of the window
        std::vector<TSubfolder> Left; // its subfolders not walked yet
    };

    static void CloseFd(TLevel& Level) {
        if (Level.Fd >= 0)
            ::close(Level.Fd);
        Level.Fd = -1;
    }

    void Note(int Error) {
        if (Error != 0 && !ChangedMeanwhile(Error) && FFirstError == 0)
            FFirstError = Error;
    }

    // Reads the folder at the top (open), its path in FPath: its files go to the list, its
    // subfolders to its Left.
    void List(TLevel& Level) {
        const int ListFd = ::fcntl(Level.Fd, F_DUPFD_CLOEXEC, 0); // the stream closes its own
        std::unique_ptr<DIR, int (*)(DIR*)> Stream(ListFd >= 0 ? ::fdopendir(ListFd) : nullptr,
                                                   ::closedir);
        if (!Stream) {
            Note(errno);
            if (ListFd >= 0)
                ::close(ListFd);
            return;
        }
        FPath.resize(Level.PathSize);
        if (!FPath.ends_with('/'))
            FPath += '/';
        const std::size_t Prefix = FPath.size();
        errno = 0;
        while (const dirent* Entry = ::readdir(Stream.get())) {
            const char* Name = Entry->d_name;
            if (Name[0] == '.' && (Name[1] == 0 || (Name[1] == '.' && Name[2] == 0)))
                continue;
            if (Entry->d_type == DT_REG) {
                FPath.resize(Prefix);
                FFiles.push_back(FPath + Name);
            } else if (Entry->d_type == DT_DIR || Entry->d_type == DT_UNKNOWN) {
                // Some file systems do not tell the type; a folder's identity is asked anyway,
                // to find the same folder when its turn comes.
                struct stat Info;
                if (::fstatat(Level.Fd, Name, &Info, AT_SYMLINK_NOFOLLOW) != 0) {
                    Note(errno);
                } else if (S_ISDIR(Info.st_mode)) {
                    Level.Left.push_back({Name, {Info.st_dev, Info.st_ino}});
                } else if (S_ISREG(Info.st_mode)) {
                    FPath.resize(Prefix);
                    FFiles.push_back(FPath + Name);
                }
            }
            errno = 0;
        }
        Note(errno);
        Stream.reset();
        if (GFolderListedHook) {
            FPath.resize(Level.PathSize);
            GFolderListedHook(FPath);
        }
    }

    // The top level is done: back to its parent, which must be open again if it fell out of
    // the window.
    void Leave() {
        const int Below = FLevels.back().Fd;
        FLevels.back().Fd = -1;
        FLevels.pop_back();
        if (!FLevels.empty() && FLevels.back().Fd < 0)
            Reopen(Below);
        if (Below >= 0)
            ::close(Below);
    }

    // Opens the top level again: ".." of the level that was below it (Below, or -1) must be
    // the same folder; where it is not (moved meanwhile, or a folder its owner may not search),
    // down from the nearest open level. A level that cannot be reached so loses its subfolders
    // not walked yet, as would those of a folder gone meanwhile.
    void Reopen(int Below) {
        TLevel& Top = FLevels.back();
        if (Below >= 0) {
            Top.Fd = OpenListed(Below, "..", Top.Identity);
            if (Top.Fd >= 0)
                return;
        }
        std::size_t Open = FLevels.size() - 1;
        while (FLevels[Open].Fd < 0)
            --Open; // the root stays open
        for (std::size_t At = Open + 1; At < FLevels.size(); ++At) {
            TLevel& Level = FLevels[At];
            Level.Fd = OpenListed(FLevels[At - 1].Fd, Level.Name.c_str(), Level.Identity);
            if (At - 1 > Open)
                CloseFd(FLevels[At - 1]); // only the top is wanted open
            if (Level.Fd < 0) {
                Note(errno);
                for (std::size_t Lost = At; Lost < FLevels.size(); ++Lost)
                    FLevels[Lost].Left.clear();
                return;
            }
        }
    }

    std::vector<std::string>& FFiles;
    std::string FPath; // the path of the level being listed, or the last one
    std::vector<TLevel> FLevels;
    int FFirstError = 0;
};

} // namespace

std::function<void(const std::string& Folder)> GFolderListedHook;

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
    int Error = 0;
    {
        TWalk Walk(Fd, Folder, Files);
        Error = Walk.Run();
    }
    std::sort(Files.begin() + static_cast<std::ptrdiff_t>(First), Files.end());
    return Error;
}

} // namespace fe::platform
