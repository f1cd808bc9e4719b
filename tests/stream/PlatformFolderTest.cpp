// The files of a folder, as the file list takes them from a dropped or named folder.
#include "platform/PlatformFolder.h"

#include "support/TestFiles.h"

#include <algorithm>
#include <filesystem>

#ifndef _WIN32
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
