// The files of a folder, as the file list takes them from a dropped or named folder.
#include "platform/PlatformFolder.h"

#include "support/TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace fe;
using namespace fe::test;
namespace fs = std::filesystem;

namespace {

class PlatformFolderTest : public TempDirTest {
protected:
    std::string Sep() const {
#ifdef _WIN32
        return "\\";
#else
        return "/";
#endif
    }
    // Root's path joined to a relative one written with "/".
    std::string Listed(const std::string& Root, std::string Relative) const {
        for (char& C : Relative)
            if (C == '/')
                C = Sep()[0];
        return Root + Sep() + Relative;
    }
};

TEST_F(PlatformFolderTest, EveryRegularFileAtAnyDepthInTheOrderOfItsPath) {
    const std::string Root = PathOf("根 folder");
    for (const char* Folder : {"根 folder/b", "根 folder/b/深", "根 folder/a", "根 folder/empty"})
        fs::create_directories(PathFromUtf8(PathOf(Folder)));
    for (const char* File : {"根 folder/z.txt", "根 folder/b/深/3.bin", "根 folder/b/1.txt",
                             "根 folder/a/文件.txt", "根 folder/A.TXT"})
        WriteFile(PathOf(File), Pattern(5));

    EXPECT_TRUE(platform::IsFolder(Root));
    EXPECT_FALSE(platform::IsFolder(PathOf("根 folder/z.txt")));
    EXPECT_FALSE(platform::IsFolder(PathOf("missing")));

    std::vector<std::string> Files{"kept"}; // appended to, never replaced
    ASSERT_EQ(platform::ListFilesIn(Root, Files), 0);
    // Byte order of the whole paths; the separator sorts among the other characters.
    std::vector<std::string> Expected{Listed(Root, "A.TXT"), Listed(Root, "a/文件.txt"),
                                      Listed(Root, "b/1.txt"), Listed(Root, "b/深/3.bin"),
                                      Listed(Root, "z.txt")};
    std::sort(Expected.begin(), Expected.end());
    Expected.insert(Expected.begin(), "kept");
    EXPECT_EQ(Files, Expected);

    // A folder named with a final separator gives no doubled one.
    std::vector<std::string> Again;
    ASSERT_EQ(platform::ListFilesIn(Root + Sep(), Again), 0);
    EXPECT_EQ(Again, std::vector<std::string>(Expected.begin() + 1, Expected.end()));

    std::vector<std::string> None;
    ASSERT_EQ(platform::ListFilesIn(PathOf("根 folder/empty"), None), 0);
    EXPECT_TRUE(None.empty());
    EXPECT_NE(platform::ListFilesIn(PathOf("missing"), None), 0);
}

#ifndef _WIN32
// Lowers the soft limit of open descriptors for the test's time (the hard one stays, so the
// old soft limit can come back).
class TDescriptorLimit {
public:
    explicit TDescriptorLimit(rlim_t Soft) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &FSaved), 0);
        rlimit Lower = FSaved;
        Lower.rlim_cur = std::min<rlim_t>(Soft, FSaved.rlim_max);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &Lower), 0);
    }
    ~TDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &FSaved); }
    TDescriptorLimit(const TDescriptorLimit&) = delete;
    TDescriptorLimit& operator=(const TDescriptorLimit&) = delete;

private:
    rlimit FSaved{};
};
#endif

// More subfolders than a process may hold descriptors: each is walked all the same.
TEST_F(PlatformFolderTest, MoreSubfoldersThanDescriptorsAreAllWalked) {
    const std::string Root = PathOf("wide");
    std::vector<std::string> Expected;
    for (int I = 0; I < 1100; ++I) {
        const std::string Sub = "wide/" + std::to_string(I);
        fs::create_directories(PathFromUtf8(PathOf(Sub)));
        WriteFile(PathOf(Sub + "/f"), Pattern(1));
        Expected.push_back(Listed(Root, std::to_string(I) + "/f"));
    }
    std::sort(Expected.begin(), Expected.end());
    std::vector<std::string> Files;
    {
#ifndef _WIN32
        TDescriptorLimit Limit(256);
#endif
        ASSERT_EQ(platform::ListFilesIn(Root, Files), 0);
    }
    EXPECT_EQ(Files, Expected);
}

#ifndef _WIN32
// 2,000 levels, each with a side folder besides the next level: the walk comes back up
// through levels far above the open ones, under the same limit, and lists every file once.
TEST_F(PlatformFolderTest, TwoThousandLevelsDeepUnderALimitOfDescriptors) {
    constexpr int Levels = 2000;
    const std::string Root = PathOf("deep");
    ASSERT_EQ(::mkdir(Root.c_str(), 0700), 0);
    struct TRemove { // the paths are longer than PATH_MAX: rm walks them by descriptors
        std::string Path;
        ~TRemove() {
            [[maybe_unused]] const int Ignored = std::system(("rm -rf '" + Path + "'").c_str());
        }
    } Remove{Root};
    std::vector<std::string> Expected;
    std::string Path = Root;
    int Fd = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    for (int I = 0; I < Levels; ++I) {
        // Names differ by level, so that the order in which folders list them differs too.
        const std::string Next = "d" + std::to_string(I), Side = "s" + std::to_string(I);
        ASSERT_EQ(::mkdirat(Fd, Next.c_str(), 0700), 0);
        ASSERT_EQ(::mkdirat(Fd, Side.c_str(), 0700), 0);
        const int File = ::openat(Fd, (Side + "/x").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(File, 0);
        ::close(File);
        Expected.push_back(Path + "/" + Side + "/x");
        const int Below = ::openat(Fd, Next.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(Fd);
        ASSERT_GE(Below, 0);
        Fd = Below;
        Path += "/" + Next;
    }
    const int Last = ::openat(Fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Last, 0);
    ::close(Last);
    ::close(Fd);
    Expected.push_back(Path + "/bottom.txt");
    std::sort(Expected.begin(), Expected.end());

    std::vector<std::string> Files;
    {
        TDescriptorLimit Limit(256);
        ASSERT_EQ(platform::ListFilesIn(Root, Files), 0);
    }
    EXPECT_EQ(Files, Expected);
}

// Between the listing of a folder and the walk of its subfolders, one is swapped for a link
// to a folder outside and one for another folder: neither is walked, the others are.
TEST_F(PlatformFolderTest, SubfolderSwappedAfterItWasListedIsNotWalked) {
    for (const char* Folder : {"outside", "tree/linked", "tree/replaced", "tree/kept", "other"})
        fs::create_directories(Dir / Folder);
    WriteFile(PathOf("outside/secret.txt"), Pattern(3));
    WriteFile(PathOf("other/stranger.txt"), Pattern(3));
    WriteFile(PathOf("tree/linked/a.txt"), Pattern(3));
    WriteFile(PathOf("tree/replaced/b.txt"), Pattern(3));
    WriteFile(PathOf("tree/kept/c.txt"), Pattern(3));
    const std::string Tree = PathOf("tree");
    platform::GFolderListedHook = [&](const std::string& Folder) {
        if (Folder != Tree)
            return;
        fs::rename(Dir / "tree" / "linked", Dir / "linked-before");
        fs::create_directory_symlink(Dir / "outside", Dir / "tree" / "linked");
        fs::rename(Dir / "tree" / "replaced", Dir / "replaced-before");
        fs::rename(Dir / "other", Dir / "tree" / "replaced");
    };
    std::vector<std::string> Files;
    const int Code = platform::ListFilesIn(Tree, Files);
    platform::GFolderListedHook = nullptr;
    EXPECT_EQ(Code, 0); // a tree changed under the walk is not one that cannot be read
    EXPECT_EQ(Files, std::vector<std::string>{Tree + "/kept/c.txt"});
}

// A level far above the open ones is found again by its names from the root when ".." of the
// level below is no longer it (that one was moved elsewhere while the walk was inside it),
// and the rest of it is walked.
TEST_F(PlatformFolderTest, LevelLeftBehindIsFoundAgainWhenTheOneBelowMoved) {
    std::vector<std::string> Expected;
    for (const char* Chain : {"p", "q"}) {
        std::string Relative = std::string("tree/top/") + Chain;
        for (int I = 0; I < 20; ++I) {
            Relative += "/" + std::to_string(I);
            fs::create_directories(Dir / Relative);
            WriteFile(PathOf(Relative + "/f"), Pattern(1));
            Expected.push_back(PathOf(Relative + "/f"));
        }
    }
    std::sort(Expected.begin(), Expected.end());
    const std::string Top = PathOf("tree/top");
    bool Moved = false;
    platform::GFolderListedHook = [&](const std::string& Folder) {
        // At the bottom of whichever chain comes first, that chain leaves the folder "top".
        if (Moved || !Folder.ends_with("/19"))
            return;
        Moved = true;
        const std::string Chain = Folder.substr(Top.size() + 1, 1);
        fs::rename(Dir / "tree" / "top" / Chain, Dir / "tree" / "moved");
    };
    std::vector<std::string> Files;
    const int Code = platform::ListFilesIn(PathOf("tree"), Files);
    platform::GFolderListedHook = nullptr;
    EXPECT_TRUE(Moved);
    EXPECT_EQ(Code, 0);
    // The chain moved is listed as it was found, the other one as it is.
    EXPECT_EQ(Files, Expected);
}

TEST_F(PlatformFolderTest, LinksInsideAreNotFollowedNorListedAndOnlyRegularFilesCount) {
    fs::create_directories(Dir / "outside");
    WriteFile(PathOf("outside/secret.txt"), Pattern(3));
    fs::create_directories(Dir / "tree");
    WriteFile(PathOf("tree/plain.txt"), Pattern(3));
    fs::create_directory_symlink(Dir / "outside", Dir / "tree" / "to-outside");
    fs::create_symlink(Dir / "outside" / "secret.txt", Dir / "tree" / "to-secret.txt");
    fs::create_symlink(Dir / "tree" / "plain.txt", Dir / "tree" / "again.txt");
    ASSERT_EQ(::mkfifo(PathOf("tree/pipe").c_str(), 0600), 0);
    const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    const std::string SocketPath = PathOf("tree/socket");
    ASSERT_LT(SocketPath.size(), sizeof Address.sun_path);
    SocketPath.copy(Address.sun_path, SocketPath.size());
    ASSERT_EQ(::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ::close(Socket);

    std::vector<std::string> Files;
    ASSERT_EQ(platform::ListFilesIn(PathOf("tree"), Files), 0);
    EXPECT_EQ(Files, std::vector<std::string>{PathOf("tree") + "/plain.txt"});

    // The folder named may itself be a link to a folder: that one is followed.
    fs::create_directory_symlink(Dir / "tree", Dir / "link-to-tree");
    EXPECT_TRUE(platform::IsFolder(PathOf("link-to-tree")));
    Files.clear();
    ASSERT_EQ(platform::ListFilesIn(PathOf("link-to-tree"), Files), 0);
    EXPECT_EQ(Files, std::vector<std::string>{PathOf("link-to-tree") + "/plain.txt"});
}
#endif

} // namespace
