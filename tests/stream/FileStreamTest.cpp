#include "FileStream.h"
#include "Exceptions.h"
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

class FileStreamTest : public test::TempDirTest {};

template <class E> std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& Error) {
        return Error.Message();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

TEST_F(FileStreamTest, OpenReadRefusesWhatIsNotARegularFile) {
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

TEST_F(FileStreamTest, ReadWriteSeekSizeAndSetSize) {
    WriteFile(PathOf("f"), test::Pattern(100));
    {
        TFileStream S(PathOf("f"), TFileMode::Create); // truncates
        EXPECT_EQ(S.Size(), 0);
        EXPECT_NE(fcntl(S.Handle(), F_GETFD) & FD_CLOEXEC, 0);
        const Bytes Data = test::Pattern(40);
        S.WriteBuffer(Data.data(), 40);
        EXPECT_EQ(S.Position(), 40);
        S.SetSize(50); // extends with zeros, position unchanged
        EXPECT_EQ(S.Position(), 40);
        S.SetSize(30); // cuts
        S.SetPosition(10);
        Bytes Back(30);
        EXPECT_EQ(S.Read(Back.data(), 30), 20); // short at the end
        EXPECT_TRUE(std::equal(Back.begin(), Back.begin() + 20, Data.begin() + 10));
        S.SetSize(34);
        S.Close();
    }
    Bytes Expected = test::Pattern(30);
    Expected.resize(34, 0);
    EXPECT_EQ(ReadFile(PathOf("f")), Expected);

    TFileStream R(PathOf("f"), TFileMode::OpenRead);
    EXPECT_EQ(R.Size(), 34);
    EXPECT_EQ(R.Seek(-4, TSeekOrigin::End), 30);
    Bytes Tail(8);
    EXPECT_THROW(R.ReadBuffer(Tail.data(), 8), EReadError);
    EXPECT_THROW(R.SetSize(1), EOSError); // read-only descriptor
}

// Handing finished windows to the disk and dropping them from the cache changes nothing of
// the content, including a window that a later SetSize cuts (a decryption's last block).
TEST_F(FileStreamTest, WriteBehindToDiskKeepsTheContent) {
    const Bytes Data = test::Pattern((std::size_t{20} << 20) + 100, 5);
    {
        TFileStream S(PathOf("f"), TFileMode::Create);
        S.WriteBehindToDisk();
        for (std::size_t Done = 0; Done < Data.size(); Done += 300000)
            S.WriteBuffer(Data.data() + Done, static_cast<std::int64_t>(std::min<std::size_t>(
                                                  300000, Data.size() - Done)));
        S.SetSize(static_cast<std::int64_t>(Data.size() - 7));
        S.Flush();
        S.Close();
    }
    EXPECT_EQ(ReadFile(PathOf("f")), Bytes(Data.begin(), Data.end() - 7));
}

// The destination is compared with the source before anything is truncated, whichever
// name reaches the source.
TEST_F(FileStreamTest, CreateRefusesTheFileItMustDifferFrom) {
    const Bytes Content = test::Pattern(77);
    WriteFile(PathOf("src"), Content);
    fs::create_directory(Dir / "sub");
    fs::create_symlink(PathOf("src"), PathOf("link"));
    fs::create_hard_link(PathOf("src"), PathOf("hard"));
    const std::string Spellings[] = {PathOf("src"), PathOf("sub/../src"), PathOf("link"),
                                     PathOf("hard")};
    TFileStream Source(PathOf("src"), TFileMode::OpenRead);
    for (const std::string& Path : Spellings) {
        const std::string Message =
            MessageOf<EFCreateError>([&] { TFileStream Dest(Path, TFileMode::Create, &Source); });
        EXPECT_EQ(Message, "Cannot create file \"" + fs::path(Path).lexically_normal().string() +
                               "\". Device or resource busy");
        EXPECT_EQ(ReadFile(PathOf("src")), Content) << Path;
    }
    // Another file is fine.
    TFileStream Other(PathOf("other"), TFileMode::Create, &Source);
    EXPECT_EQ(Other.Size(), 0);
}

TEST_F(FileStreamTest, ShortWriteReportsTheSystemError) {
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

TEST_F(FileStreamTest, AdoptedDescriptorIsClosedWithTheStream) {
    const int Fd = ::open(PathOf("adopted").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    {
        TFileStream S(Fd, PathOf("adopted"));
        S.WriteBuffer("abc", 3);
        struct stat St {};
        ASSERT_EQ(stat(PathOf("adopted").c_str(), &St), 0);
        EXPECT_EQ(S.Inode(), St.st_ino);
    }
    EXPECT_EQ(fcntl(Fd, F_GETFD), -1);
    EXPECT_EQ(ReadFile(PathOf("adopted")), (Bytes{'a', 'b', 'c'}));
}

} // namespace
} // namespace fe
