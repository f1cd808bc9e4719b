// File streams: what only POSIX systems have (fifos, devices, descriptors, file size limits),
// and the exact texts of the C library.
#include "stream/Exceptions.h"
#include "stream/FileStream.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
        // The system's codes for these ("Illegal seek", "No such device") name no cause.
        {PathOf("fifo"), "not a regular file"},
        {"/dev/null", "not a regular file"},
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

// The room of a file that will grow is reserved on a file system with a disk, and not on one
// in memory (tmpfs), where taking every page at once gains nothing and costs the time. The
// test's own folder and /dev/shm, each where it is there; what a reservation gives on the
// folder's file system is told by a reservation made directly.
TEST_F(FileStreamPosixTest, ExpectEndReservesRoomOnlyOnAFileSystemWithADisk) {
    constexpr std::int64_t End = std::int64_t{16} << 20;
    const auto InMemory = [](const std::string& Folder) {
        struct statfs Fs;
        return ::statfs(Folder.c_str(), &Fs) == 0 &&
               static_cast<unsigned long>(Fs.f_type) == 0x01021994UL; // tmpfs
    };
    const auto BytesHeld = [](const TFileStream& S) {
        struct stat St;
        EXPECT_EQ(::fstat(static_cast<int>(S.Handle()), &St), 0);
        return static_cast<std::int64_t>(St.st_blocks) * 512;
    };
    int Tried = 0;
    for (const std::string& Folder : {Dir.string(), std::string("/dev/shm")}) {
        SCOPED_TRACE(Folder);
        const std::string Path = Folder + "/fe-reserve-" + std::to_string(::getpid());
        if (Folder == "/dev/shm" && !InMemory(Folder))
            continue;
        bool Reserves = false;
        if (!InMemory(Folder)) {
            {
                TFileStream Probe(Path + ".probe", TFileMode::Create);
                Reserves = ::fallocate(static_cast<int>(Probe.Handle()), FALLOC_FL_KEEP_SIZE, 0,
                                       End) == 0 &&
                           BytesHeld(Probe) >= End;
            }
            ::unlink((Path + ".probe").c_str());
            if (!Reserves)
                continue; // a file system that reserves nothing either way tells nothing
        }
        ++Tried;
        {
            TFileStream S(Path, TFileMode::Create);
            S.ExpectEnd(End);
            if (Reserves)
                EXPECT_GE(BytesHeld(S), End);
            else
                EXPECT_LT(BytesHeld(S), End / 16);
            EXPECT_EQ(S.Size(), 0);
        }
        ::unlink(Path.c_str());
    }
    if (Tried == 0)
        GTEST_SKIP() << "neither folder's file system reserves room, nor is one in memory";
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

// Which pages of a file are in the page cache, one flag a page.
std::vector<bool> CachedPages(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat St {};
    if (Fd < 0 || ::fstat(Fd, &St) != 0 || St.st_size == 0)
        return {};
    void* Map = ::mmap(nullptr, static_cast<std::size_t>(St.st_size), PROT_READ, MAP_SHARED, Fd, 0);
    ::close(Fd);
    if (Map == MAP_FAILED)
        return {};
    const auto Page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> Flags((static_cast<std::size_t>(St.st_size) + Page - 1) / Page);
    const bool Asked = ::mincore(Map, static_cast<std::size_t>(St.st_size), Flags.data()) == 0;
    ::munmap(Map, static_cast<std::size_t>(St.st_size));
    std::vector<bool> Cached;
    for (unsigned char Flag : Flags)
        Cached.push_back(Asked && (Flag & 1) != 0);
    return Cached;
}

// An overwrite's source is dropped from the cache as it is read, a run of reads at a time; a
// read elsewhere (a decryption's look at the last block first) starts a new run and does not
// drop the pages between. The bytes read are the file's either way.
TEST_F(FileStreamPosixTest, ForgetWhatIsReadDropsWhatASequenceOfReadsPassed) {
    const Bytes Data = test::Pattern((std::size_t{20} << 20) + 100, 8);
    WriteFile(PathOf("f"), Data);
    {
        const int Fd = ::open(PathOf("f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(Fd, 0);
        ::fsync(Fd); // clean pages: only those can be dropped
        ::close(Fd);
    }
    // Some file systems (tmpfs) keep every page whatever they are told.
    {
        TFileStream Probe(PathOf("f"), TFileMode::OpenRead);
        platform::ForgetCachedRange(Probe.Handle(), 0, static_cast<std::int64_t>(Data.size()));
        if (CachedPages(PathOf("f")).at(0))
            GTEST_SKIP() << "this file system keeps its pages in the cache";
    }
    ASSERT_EQ(ReadFile(PathOf("f")), Data); // all of it in the cache again

    TFileStream S(PathOf("f"), TFileMode::OpenRead);
    S.ForgetWhatIsRead();
    Bytes Read(Data.size());
    S.SetPosition(static_cast<std::int64_t>(Data.size() - 16));
    S.ReadBuffer(Read.data() + Data.size() - 16, 16);
    EXPECT_TRUE(CachedPages(PathOf("f")).at(4096)); // the run of one read dropped nothing
    S.SetPosition(0);
    for (std::size_t Done = 0; Done < Data.size(); Done += 300000)
        S.ReadBuffer(Read.data() + Done,
                     static_cast<std::int64_t>(std::min<std::size_t>(300000, Data.size() - Done)));
    EXPECT_EQ(Read, Data);

    const std::vector<bool> Cached = CachedPages(PathOf("f"));
    const std::size_t Page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    ASSERT_EQ(Cached.size(), (Data.size() + Page - 1) / Page);
    // Two whole windows of 8 MiB went; the last, shorter one stays for the replacement.
    EXPECT_EQ(std::count(Cached.begin(), Cached.begin() + (16 << 20) / Page, true), 0);
    EXPECT_TRUE(Cached.back());
}

TEST(PlatformPosix, OnlyTheSlashSeparatesFolders) {
    EXPECT_EQ(platform::LastPathSeparator("/home/u/a.txt"), 7u);
    EXPECT_EQ(platform::LastPathSeparator("C:\\docs\\a.txt"), std::string::npos);
    EXPECT_EQ(platform::LastPathSeparator("d/back\\slash:colon"), 1u);
}

} // namespace
} // namespace fe
