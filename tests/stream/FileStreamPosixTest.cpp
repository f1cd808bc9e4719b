// File streams: what only POSIX systems have (fifos, devices, descriptors, file size limits),
// and the exact texts of the C library.
#include "Exceptions.h"
#include "FileStream.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fe {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class FileStreamPosixTest : public test::TempDirTest {};

template <class E> std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& Error) {
        return Error.Message();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

TEST_F(FileStreamPosixTest, OpenReadRefusesWhatIsNotARegularFile) {
    fs::create_directory(Dir / "folder");
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0); // opening must not wait for a writer
    struct Case {
        std::string Path;
        std::string Reason;
    } const Cases[] = {
        {PathOf("missing"), "No such file or directory"},
        {PathOf("folder"), "Is a directory"},
        {PathOf("fifo"), "Illegal seek"},
        {"/dev/null", "No such device"},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream S(C.Path, TFileMode::OpenRead); }),
                  "Cannot open file \"" + C.Path + "\". " + C.Reason);
    }
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream S(PathOf("folder"), TFileMode::Create); }),
              "Cannot create file \"" + PathOf("folder") + "\". Is a directory");
}

TEST_F(FileStreamPosixTest, DescriptorsAreNotInheritedAndScratchFilesAreOwnerOnly) {
    TFileStream S(PathOf("f"), TFileMode::Create);
    EXPECT_NE(fcntl(static_cast<int>(S.Handle()), F_GETFD) & FD_CLOEXEC, 0);
    TFileStream New(PathOf("scratch"), TFileMode::CreateNew);
    struct stat St {};
    ASSERT_EQ(stat(PathOf("scratch").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0600u);
    EXPECT_EQ(New.Identity().Index, St.st_ino);
    // A dangling link where the scratch file should go is not followed.
    fs::create_symlink(PathOf("elsewhere"), PathOf("trap"));
    EXPECT_THROW(TFileStream T(PathOf("trap"), TFileMode::CreateNew), EFCreateError);
    EXPECT_FALSE(Exists(PathOf("elsewhere")));
}

TEST_F(FileStreamPosixTest, ShortWriteReportsTheSystemError) {
    // A file size limit makes write(2) stop part-way and then fail with EFBIG.
    struct sigaction Ignore {
    }, Old{};
    Ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &Ignore, &Old), 0);
    rlimit OldLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &OldLimit), 0);
    rlimit Limit = OldLimit;
    Limit.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);

    TFileStream S(PathOf("f"), TFileMode::Create);
    const Bytes Data = test::Pattern(100);
    const std::int64_t Written = S.Write(Data.data(), 100);
    const int Error = S.LastError();
    const bool Raised = [&] {
        try {
            S.WriteBuffer(Data.data(), 1);
        } catch (const EWriteError&) {
            return true;
        }
        return false;
    }();
    setrlimit(RLIMIT_FSIZE, &OldLimit);
    sigaction(SIGXFSZ, &Old, nullptr);

    EXPECT_EQ(Written, 10);
    EXPECT_EQ(Error, EFBIG);
    EXPECT_TRUE(Raised);
}

TEST_F(FileStreamPosixTest, AdoptedDescriptorIsClosedWithTheStream) {
    const int Fd = ::open(PathOf("adopted").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    {
        TFileStream S(Fd, PathOf("adopted"));
        S.WriteBuffer("abc", 3);
        struct stat St {};
        ASSERT_EQ(stat(PathOf("adopted").c_str(), &St), 0);
        EXPECT_EQ(S.Identity().Index, St.st_ino);
        EXPECT_EQ(S.Identity().Volume, St.st_dev);
    }
    EXPECT_EQ(fcntl(Fd, F_GETFD), -1);
    EXPECT_EQ(ReadFile(PathOf("adopted")), (Bytes{'a', 'b', 'c'}));
}

TEST(PlatformPosix, OnlyTheSlashSeparatesFolders) {
    EXPECT_EQ(platform::LastPathSeparator("/home/u/a.txt"), 7u);
    EXPECT_EQ(platform::LastPathSeparator("C:\\docs\\a.txt"), std::string::npos);
    EXPECT_EQ(platform::LastPathSeparator("d/back\\slash:colon"), 1u);
}

} // namespace
} // namespace fe
