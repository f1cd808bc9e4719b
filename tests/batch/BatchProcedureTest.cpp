// The encrypt and decrypt runs, driven through a recording fake of the window, on files in a
// private temporary folder.
#include "BatchProcedure.h"
#include "MemoryStream.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Network file systems may report a failed write only when the file is closed. While this
// holds a folder, the first close of a descriptor open for writing on a file in it fails
// with EIO (the descriptor is still released, as close(2) does).
std::atomic<const char*> FailCloseIn{nullptr};

extern "C" int close(int Fd) {
    if (const char* Folder = FailCloseIn.load()) {
        char Link[64], Target[PATH_MAX];
        std::snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
        const ssize_t N = readlink(Link, Target, sizeof Target - 1);
        const int Flags = fcntl(Fd, F_GETFL);
        if (N > 0 && Flags >= 0 && (Flags & O_ACCMODE) != O_RDONLY) {
            Target[N] = 0;
            if (std::strncmp(Target, Folder, std::strlen(Folder)) == 0 &&
                FailCloseIn.compare_exchange_strong(Folder, nullptr)) {
                syscall(SYS_close, Fd);
                errno = EIO;
                return -1;
            }
        }
    }
    return static_cast<int>(syscall(SYS_close, Fd));
}

// While set, flushing a folder fails with EIO (a file system that refuses it), after the
// rename that the flush was to make durable.
std::atomic<bool> FailFolderFlush{false};

extern "C" int fsync(int Fd) {
    struct stat Info;
    if (FailFolderFlush.load() && fstat(Fd, &Info) == 0 && S_ISDIR(Info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, Fd));
}

extern "C" int syncfs(int Fd) {
    if (FailFolderFlush.load()) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_syncfs, Fd));
}

namespace {

using fe::TBatchDirection;
using fe::TBatchOutcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr TBatchDirection Encrypt = TBatchDirection::Encrypt;
constexpr TBatchDirection Decrypt = TBatchDirection::Decrypt;

// Records every call the run makes on its surroundings.
class TFakeUi : public fe::TBatchSurroundings {
public:
    std::vector<std::string> Files;
    std::u16string Password = u"secret";
    bool Overwrite = false;
    std::vector<std::string> Log; // notices, errors and list clears, in call order
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::pair<std::string, std::string>> Warnings;
    std::vector<fe::TBatchProgress> Progress;
    std::function<bool(const TFakeUi&)> CancelWhen;

    int FileCount() override { return static_cast<int>(Files.size()); }
    std::string FileAt(int Index) override { return Files.at(Index); }
    void AppendFile(const std::string& Path) override { Files.push_back(Path); }
    void ClearFiles() override {
        Log.push_back("clear");
        Files.clear();
    }
    void RemoveDoneFiles(int Count) override {
        Log.push_back("remove " + std::to_string(Count));
        Files.erase(Files.begin(), Files.begin() + Count);
    }
    std::u16string PasswordText() override { return Password; }
    bool OverwriteChecked() override { return Overwrite; }
    void ShowNotice(const std::string& Text) override { Log.push_back("notice " + Text); }
    void ShowError(const std::string& File, const std::string& Message) override {
        Log.push_back("error " + File);
        Errors.emplace_back(File, Message);
    }
    void ShowWarning(const std::string& File, const std::string& Message) override {
        Log.push_back("warning " + File);
        Warnings.emplace_back(File, Message);
    }
    void ReportProgress(const fe::TBatchProgress& P) override { Progress.push_back(P); }
    bool CancelRequested() override { return CancelWhen && CancelWhen(*this); }
};

std::string Notice(const char* Text) {
    return std::string("notice ") + Text;
}

Bytes Pattern(std::size_t Size, unsigned Seed = 1) {
    Bytes Data(Size);
    for (std::size_t I = 0; I < Size; ++I)
        Data[I] = static_cast<std::uint8_t>((I * 131 + Seed * 7 + (I >> 9)) & 0xff);
    return Data;
}

// The cipher layer's own encryption, in memory: what a batch output must hold byte for byte.
Bytes Encrypted(const Bytes& Plain, const std::u16string& Password,
                fe::TAesKeySize KeySize = fe::AesKeySize128) {
    fe::TMemoryStream Source(Plain), Dest;
    fe::AesEncryptStream(Source, Dest, Password, KeySize);
    return Dest.Data();
}

class BatchTest : public ::testing::Test {
public:
    void SetUp() override {
        Dir = fe::test::MakeTempFolder().string();
        ASSERT_FALSE(Dir.empty());
    }
    void TearDown() override {
        for (const auto& Entry : fs::recursive_directory_iterator(Dir))
            if (Entry.is_directory() && !Entry.is_symlink())
                fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(Dir);
    }

    std::string At(const std::string& Name) const { return Dir + "/" + Name; }

    void Write(const std::string& Name, const Bytes& Data) const {
        fs::create_directories(fs::path(At(Name)).parent_path());
        std::ofstream(At(Name), std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()),
                   static_cast<std::streamsize>(Data.size()));
    }
    Bytes Read(const std::string& Name) const {
        std::ifstream In(At(Name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(In), {});
    }
    bool Exists(const std::string& Name) const { return fs::exists(fs::symlink_status(At(Name))); }
    unsigned Mode(const std::string& Name) const {
        struct stat Info {};
        stat(At(Name).c_str(), &Info);
        return Info.st_mode & 07777;
    }
    // Hidden files anywhere below the folder: a scratch file left behind would show here.
    std::vector<std::string> Hidden() const {
        std::vector<std::string> Found;
        for (const auto& Entry : fs::recursive_directory_iterator(Dir))
            if (Entry.path().filename().string().front() == '.')
                Found.push_back(Entry.path().string());
        return Found;
    }
    std::size_t EntryCount() const {
        return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(Dir), {}));
    }

    struct stat Stat(const std::string& Name) const {
        struct stat Info {};
        lstat(At(Name).c_str(), &Info);
        return Info;
    }

    std::string Dir;
};

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Sets the batch code's seam between the last read and the replacement for one scope.
class THook {
public:
    explicit THook(std::function<void(const std::string&)> Hook) {
        fe::GBeforeReplaceHook = std::move(Hook);
    }
    ~THook() { fe::GBeforeReplaceHook = nullptr; }
};

// Runs Body in a child process, as the user nobody when this process is root (permission
// bits do not bind root), and returns what Body returned (or 99 when the child failed).
int InChildAsUser(const std::function<int()>& Body) {
    const pid_t Pid = fork();
    if (Pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0))
            _exit(99);
        _exit(Body());
    }
    int Status = 0;
    if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status))
        return 99;
    return WEXITSTATUS(Status);
}

// The password is checked before anything else; an empty one changes nothing at all.
TEST_F(BatchTest, EmptyPasswordShowsOnlyTheNotice) {
    Write("a.txt", Pattern(40));
    for (TBatchDirection Direction : {Encrypt, Decrypt}) {
        for (bool WithFile : {false, true}) {
            TFakeUi Ui;
            Ui.Password.clear();
            Ui.Overwrite = true;
            if (WithFile)
                Ui.Files = {At("a.txt"), At("missing")};
            const auto Listed = Ui.Files;

            EXPECT_EQ(fe::RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::NoPassword);
            EXPECT_THAT(Ui.Log, ElementsAre(Notice(fe::SEnterPassword)));
            EXPECT_EQ(Ui.Files, Listed);
            EXPECT_TRUE(Ui.Progress.empty());
            EXPECT_EQ(Read("a.txt"), Pattern(40));
            EXPECT_EQ(EntryCount(), 1u);
        }
    }
}

TEST_F(BatchTest, EmptyListCompletesWithNothingWritten) {
    for (auto [Direction, Done] :
         {std::pair{Encrypt, fe::SEncryptDone}, {Decrypt, fe::SDecryptDone}}) {
        TFakeUi Ui;
        EXPECT_EQ(fe::RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_THAT(Ui.Log, ElementsAre(Notice(Done), "clear"));
        EXPECT_TRUE(Ui.Files.empty());
        EXPECT_EQ(EntryCount(), 0u);
    }
}

TEST(BatchPathParts, SplitAfterTheLastSlashOnly) {
    struct {
        std::string Path, Folder, Name;
    } const Cases[] = {
        {"/home/u/a.txt", "/home/u/", "a.txt"},
        {"/x.bin", "/", "x.bin"},
        {"b.txt", "", "b.txt"},
        {"a//b", "a//", "b"},
        {"dir/", "dir/", ""},
        {"", "", ""},
        {"C:\\docs\\a.txt", "", "C:\\docs\\a.txt"}, // backslash and colon are name characters
        {"d/back\\slash:colon", "d/", "back\\slash:colon"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(fe::FolderPart(C.Path), C.Folder) << C.Path;
        EXPECT_EQ(fe::NamePart(C.Path), C.Name) << C.Path;
    }
    // A file at the root gets its copy at the root.
    EXPECT_EQ(fe::FolderPart("/x.bin") + fe::SEncryptedPrefix + fe::NamePart("/x.bin"),
              "/已加密-x.bin");
}

// Copies are named folder part + prefix + name part, relative names resolving against the
// working folder; each holds exactly the cipher's output and the listed file is untouched.
TEST_F(BatchTest, CopiesAreNamedBesideTheListedFile) {
    struct {
        std::string Listed, Copy;
        std::size_t Size;
    } const Cases[] = {
        {"a/b.txt", "a/已加密-b.txt", 33},
        {"plain.txt", "已加密-plain.txt", 0},
        {"a/back\\slash:colon.txt", "a/已加密-back\\slash:colon.txt", 16},
    };
    const fs::path Cwd = fs::current_path();
    fs::current_path(Dir);
    TFakeUi Ui;
    for (const auto& C : Cases) {
        Write(C.Listed, Pattern(C.Size));
        Ui.Files.push_back(C.Listed);
    }

    const TBatchOutcome Outcome = fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);
    fs::current_path(Cwd);

    EXPECT_EQ(Outcome, TBatchOutcome::Completed);
    EXPECT_THAT(Ui.Log, ElementsAre(Notice(fe::SEncryptDone), "clear"));
    for (const auto& C : Cases) {
        EXPECT_EQ(Read(C.Listed), Pattern(C.Size)) << C.Listed;
        EXPECT_EQ(Read(C.Copy), Encrypted(Pattern(C.Size), Ui.Password)) << C.Copy;
    }
    EXPECT_EQ(EntryCount(), 1 + 2 * std::size(Cases)); // the folder a, listed files, copies
}

TEST_F(BatchTest, EncryptedCopiesDecryptToTheOriginals) {
    const std::size_t Sizes[] = {0, 1, 15, 16, 17, 100'000};
    TFakeUi Ui;
    for (std::size_t Size : Sizes) {
        Write(std::to_string(Size), Pattern(Size, Size));
        Ui.Files.push_back(At(std::to_string(Size)));
    }
    ASSERT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    for (std::size_t Size : Sizes)
        Ui.Files.push_back(At("已加密-" + std::to_string(Size)));
    ASSERT_EQ(fe::RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed);

    EXPECT_THAT(Ui.Log,
                ElementsAre(Notice(fe::SEncryptDone), "clear", Notice(fe::SDecryptDone), "clear"));
    for (std::size_t Size : Sizes)
        EXPECT_EQ(Read("已解密-已加密-" + std::to_string(Size)), Pattern(Size, Size)) << Size;
    EXPECT_TRUE(Hidden().empty());
}

// The key size chosen by the caller (fecrypt's --key-size) reaches the cipher.
TEST_F(BatchTest, KeySizeIsPassedToTheCipher) {
    for (fe::TAesKeySize KeySize : {fe::AesKeySize128, fe::AesKeySize192, fe::AesKeySize256}) {
        Write("k", Pattern(20));
        TFakeUi Ui;
        Ui.Password = u"a long password of many characters";
        Ui.Files = {At("k")};
        ASSERT_EQ(fe::RunBatch(Ui, Encrypt, KeySize), TBatchOutcome::Completed);
        EXPECT_EQ(Read("已加密-k"), Encrypted(Pattern(20), Ui.Password, KeySize)) << int(KeySize);
    }
    EXPECT_NE(Encrypted(Pattern(20), u"a long password of many characters", fe::AesKeySize128),
              Encrypted(Pattern(20), u"a long password of many characters", fe::AesKeySize256));
}

// Overwrite mode with the file listed twice encrypts it twice over; decrypting it twice the
// same way restores it.
TEST_F(BatchTest, FileListedTwiceWithOverwriteIsRestoredByTwoDecryptions) {
    const Bytes Original = Pattern(21);
    Write("f.bin", Original);
    TFakeUi Ui;
    Ui.Overwrite = true;

    Ui.Files = {At("f.bin"), At("f.bin")};
    ASSERT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("f.bin"), Encrypted(Encrypted(Original, Ui.Password), Ui.Password));

    Ui.Files = {At("f.bin"), At("f.bin")};
    ASSERT_EQ(fe::RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("f.bin"), Original);
    EXPECT_EQ(EntryCount(), 1u);
}

// An entry that fails ends the run there: the entries before it are done and leave the list
// once the error has been shown, the failing one and those after it stay untouched and
// listed, no completion notice, and the error names the listed file.
TEST_F(BatchTest, ErrorAtTheSecondOfThreeStopsTheRun) {
    struct {
        const char* What;
        std::function<void(const BatchTest&)> Make; // creates "2"
        const char* Message;
    } const Cases[] = {
        {"missing file", [](const BatchTest&) {}, "Cannot open file"},
        {"folder", [](const BatchTest& T) { fs::create_directory(T.At("2")); }, "Cannot open file"},
        {"folder in the way of the copy",
         [](const BatchTest& T) {
             T.Write("2", Pattern(5));
             T.Write("已加密-2/inside", Pattern(5)); // rename() cannot replace a folder
         },
         "Cannot create file"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const auto& Entry : fs::directory_iterator(Dir))
            fs::remove_all(Entry.path());
        Write("1", Pattern(3));
        Write("3", Pattern(3));
        C.Make(*this);
        TFakeUi Ui;
        Ui.Files = {At("1"), At("2"), At("3")};
        const auto Listed = Ui.Files;

        EXPECT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);

        EXPECT_THAT(Ui.Log, ElementsAre("error " + At("2"), "remove 1"));
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr(C.Message));
        EXPECT_EQ(Ui.Files, std::vector<std::string>(Listed.begin() + 1, Listed.end()));
        EXPECT_EQ(Read("已加密-1"), Encrypted(Pattern(3), Ui.Password));
        EXPECT_FALSE(Exists("已加密-3"));
        EXPECT_TRUE(Hidden().empty());
    }
    EXPECT_EQ(Read("已加密-2/inside"), Pattern(5));
}

// A destination that cannot be replaced keeps its former content, and the listed file too.
// Permission bits do not stop root, so the run is made as another user (nobody, when the
// tests run as root).
TEST_F(BatchTest, ReadOnlyFolderFailsTheEntryAndKeepsTheFile) {
    for (bool Overwrite : {false, true}) {
        Write("ro/a.txt", Pattern(9));
        if (geteuid() == 0) {
            for (const char* Name : {"", "ro", "ro/a.txt"})
                ASSERT_EQ(chown(At(Name).c_str(), Nobody, NoGroup), 0);
        }
        fs::permissions(At("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        const std::string File = At("ro/a.txt");
        // The file itself is writable: replacing it needs the folder, and the error says so.
        const std::string Folder = "文件夹“" + At("ro/") + "”不可写";
        const int Result = InChildAsUser([&] {
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            Ui.Files = {File};
            if (fe::RunBatch(Ui, Encrypt, fe::AesKeySize128) != TBatchOutcome::Failed ||
                Ui.Errors.size() != 1)
                return 1;
            const std::string& Message = Ui.Errors[0].second;
            if (Message.find("Permission denied") == std::string::npos)
                return 2;
            return (Message.find(Folder) != std::string::npos) == Overwrite ? 0 : 3;
        });
        EXPECT_EQ(Result, 0) << (Overwrite ? "overwrite" : "copy");
        EXPECT_EQ(Read("ro/a.txt"), Pattern(9));
        EXPECT_EQ(EntryCount(), 2u);
        fs::permissions(At("ro"), fs::perms::owner_all);
        fs::remove_all(At("ro"));
    }
}

// A write that comes short (here the file size limit, standing in for a full disk) fails the
// entry with the system's reason; the listed file stays whole and no scratch remains.
TEST_F(BatchTest, ShortWriteFailsTheEntryAndKeepsTheFile) {
    const Bytes Original = Pattern(200'000);
    Write("big", Original);
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("big")};

    struct rlimit Saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    struct rlimit Small = Saved;
    Small.rlim_cur = 100'000;
    auto OldHandler = signal(SIGXFSZ, SIG_IGN); // else the kernel ends the process
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    const TBatchOutcome Outcome = fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, OldHandler);

    EXPECT_EQ(Outcome, TBatchOutcome::Failed);
    ASSERT_EQ(Ui.Errors.size(), 1u);
    EXPECT_EQ(Ui.Errors[0].second, std::string(fe::SWriteError) + ". " + std::strerror(EFBIG));
    EXPECT_EQ(Read("big"), Original);
    EXPECT_EQ(EntryCount(), 1u);
}

// A write error that shows only at the close fails the entry before anything is replaced:
// an existing copy keeps its former content and no scratch remains.
TEST_F(BatchTest, LateWriteErrorAtTheCloseKeepsTheDestination) {
    Write("a", Pattern(30));
    Write("已加密-a", Pattern(7, 2));
    TFakeUi Ui;
    Ui.Files = {At("a")};
    const std::string Folder = Dir + "/";
    FailCloseIn = Folder.c_str();
    const TBatchOutcome Outcome = fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);
    FailCloseIn = nullptr;

    EXPECT_EQ(Outcome, TBatchOutcome::Failed);
    ASSERT_EQ(Ui.Errors.size(), 1u);
    EXPECT_THAT(Ui.Errors[0].second, HasSubstr(std::strerror(EIO)));
    EXPECT_EQ(Read("已加密-a"), Pattern(7, 2));
    EXPECT_EQ(Read("a"), Pattern(30));
    EXPECT_EQ(EntryCount(), 2u);
}

// A cancel noticed in the middle of the second entry: the first is done and leaves the list,
// the second's destination is untouched and its scratch gone, the second and third stay.
TEST_F(BatchTest, CancelInTheSecondEntryLeavesItUntouched) {
    const std::size_t Big = 3 * 1024 * 1024 + 5; // several chunks
    for (bool Overwrite : {false, true}) {
        SCOPED_TRACE(Overwrite ? "overwrite" : "copy");
        for (const auto& Entry : fs::directory_iterator(Dir))
            fs::remove_all(Entry.path());
        Write("1", Pattern(10));
        Write("2", Pattern(Big));
        Write("3", Pattern(10));
        TFakeUi Ui;
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("1"), At("2"), At("3")};
        const auto Listed = Ui.Files;
        // Once a chunk of the second file has been read.
        Ui.CancelWhen = [](const TFakeUi& U) {
            const auto& Last = U.Progress.back();
            return Last.Index == 1 && Last.BytesDone > 10;
        };

        EXPECT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Cancelled);

        EXPECT_THAT(Ui.Log, ElementsAre(Notice(fe::SCancelled), "remove 1"));
        EXPECT_EQ(Ui.Files, std::vector<std::string>(Listed.begin() + 1, Listed.end()));
        const Bytes First = Encrypted(Pattern(10), Ui.Password);
        EXPECT_EQ(Read(Overwrite ? "1" : "已加密-1"), First);
        EXPECT_EQ(Read("2"), Pattern(Big));
        EXPECT_EQ(Read("3"), Pattern(10));
        EXPECT_EQ(EntryCount(), Overwrite ? 3u : 4u);
        EXPECT_TRUE(Hidden().empty());
    }
}

// A stopped run repeated carries on where it stopped: with the overwrite flag no file is
// encrypted a second time by accident, while a file listed twice on purpose was encrypted
// twice; a decryption stopped and repeated ends with every file restored.
TEST_F(BatchTest, StoppedRunRepeatedCarriesOnWhereItStopped) {
    for (TBatchDirection First : {Encrypt, Decrypt}) {
        SCOPED_TRACE(First == Encrypt ? "encrypt" : "decrypt");
        for (const auto& Entry : fs::directory_iterator(Dir))
            fs::remove_all(Entry.path());
        TFakeUi Ui;
        Ui.Overwrite = true;
        const Bytes Twice = Pattern(20, 1), Late = Pattern(21, 2), After = Pattern(22, 3);
        const Bytes LateIn = First == Encrypt ? Late : Encrypted(Late, Ui.Password);
        if (First == Encrypt) {
            Write("twice", Twice);
            Write("after", After);
        } else {
            Write("twice", Encrypted(Encrypted(Twice, Ui.Password), Ui.Password));
            Write("after", Encrypted(After, Ui.Password));
        }
        Ui.Files = {At("twice"), At("twice"), At("late"), At("after")};

        EXPECT_EQ(fe::RunBatch(Ui, First, fe::AesKeySize128), TBatchOutcome::Failed);
        EXPECT_THAT(Ui.Files, ElementsAre(At("late"), At("after")));
        Write("late", LateIn); // the user mends the cause and presses the button again
        EXPECT_EQ(fe::RunBatch(Ui, First, fe::AesKeySize128), TBatchOutcome::Completed);

        if (First == Encrypt) {
            EXPECT_EQ(Read("twice"), Encrypted(Encrypted(Twice, Ui.Password), Ui.Password));
            EXPECT_EQ(Read("late"), Encrypted(Late, Ui.Password));
            EXPECT_EQ(Read("after"), Encrypted(After, Ui.Password));
        } else {
            EXPECT_EQ(Read("twice"), Twice);
            EXPECT_EQ(Read("late"), Late);
            EXPECT_EQ(Read("after"), After);
        }
        EXPECT_THAT(Ui.Log,
                    ElementsAre("error " + At("late"), "remove 2",
                                Notice(First == Encrypt ? fe::SEncryptDone : fe::SDecryptDone),
                                "clear"));
    }
}

// The destination gets the listed file's permission bits, not the scratch file's 0600 nor
// the umask's choice.
TEST_F(BatchTest, PermissionBitsOfTheListedFileAreKept) {
    for (unsigned Bits : {0640u, 0604u, 0755u}) {
        for (bool Overwrite : {false, true}) {
            Write("m", Pattern(7));
            chmod(At("m").c_str(), Bits);
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            Ui.Files = {At("m")};
            ASSERT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
            EXPECT_EQ(Mode(Overwrite ? "m" : "已加密-m"), Bits) << std::oct << Bits;
            EXPECT_EQ(Mode("m"), Bits);
            EXPECT_TRUE(Hidden().empty());
            fs::remove(At("m"));
            fs::remove(At("已加密-m"));
        }
    }
}

// Overwriting through a symbolic link replaces the file it points to; the link stays.
TEST_F(BatchTest, OverwriteThroughASymlinkReplacesItsTarget) {
    Write("data/target.bin", Pattern(50));
    fs::create_directory(At("links"));
    fs::create_symlink("../data/target.bin", At("links/link.bin"));
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("links/link.bin")};

    ASSERT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);

    EXPECT_TRUE(fs::is_symlink(At("links/link.bin")));
    EXPECT_EQ(fs::read_symlink(At("links/link.bin")), "../data/target.bin");
    EXPECT_EQ(Read("data/target.bin"), Encrypted(Pattern(50), Ui.Password));
    EXPECT_EQ(EntryCount(), 4u);
}

// A wrong password is caught by the cipher's check of the last block's fill; the listed
// file stays as it was, even in overwrite mode, and no output appears.
TEST_F(BatchTest, WrongPasswordOnDecryptLeavesTheFile) {
    const Bytes Sealed = Encrypted(Pattern(5), u"right");
    for (bool Overwrite : {false, true}) {
        Write("s", Sealed);
        TFakeUi Ui;
        Ui.Password = u"wrong";
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("s")};

        EXPECT_EQ(fe::RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Failed);

        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_EQ(Ui.Errors[0], std::pair(At("s"), std::string(fe::SWrongPassword)));
        EXPECT_EQ(Read("s"), Sealed);
        EXPECT_EQ(EntryCount(), 1u);
    }
}

// Progress runs over the whole batch: from 0 up to the sizes of all listed files, never
// backwards, naming each entry as it is processed.
TEST_F(BatchTest, ProgressClimbsToTheTotal) {
    const std::size_t Sizes[] = {5, 0, 2 * 1024 * 1024 + 3, 40};
    TFakeUi Ui;
    std::uint64_t Total = 0;
    for (std::size_t I = 0; I < std::size(Sizes); ++I) {
        Write(std::to_string(I), Pattern(Sizes[I]));
        Ui.Files.push_back(At(std::to_string(I)));
        Total += Sizes[I];
    }
    const auto Listed = Ui.Files;
    ASSERT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);

    ASSERT_FALSE(Ui.Progress.empty());
    std::uint64_t Previous = 0;
    std::vector<int> Seen;
    for (const auto& P : Ui.Progress) {
        EXPECT_EQ(P.BytesTotal, Total);
        EXPECT_EQ(P.Count, 4);
        EXPECT_GE(P.BytesDone, Previous);
        EXPECT_LE(P.BytesDone, Total);
        EXPECT_EQ(P.File, Listed.at(P.Index));
        Previous = P.BytesDone;
        if (Seen.empty() || Seen.back() != P.Index)
            Seen.push_back(P.Index);
    }
    EXPECT_THAT(Seen, ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(Ui.Progress.back().BytesDone, Total);
    // The big file reports along the way, not only at its start and end.
    const std::uint64_t Before = Sizes[0] + Sizes[1];
    EXPECT_TRUE(
        std::any_of(Ui.Progress.begin(), Ui.Progress.end(), [&](const fe::TBatchProgress& P) {
            return P.Index == 2 && P.BytesDone > Before && P.BytesDone < Before + Sizes[2];
        }));
}

// Overwriting through a link: the file read, the file replaced and the file whose owner and
// mode the result takes are one and the same, whatever is swapped between the open and the
// replacement. Swapping the link itself cannot redirect the run (the link was resolved once);
// swapping the file or its folder either leaves the run on the file it read or fails the
// entry with nothing changed. As root the listed file belongs to nobody and the file the
// swap points at to root, the setting in which a redirected replacement hands root's file
// over.
TEST_F(BatchTest, SwapsBetweenTheReadAndTheReplacementCannotRedirectIt) {
    const bool Root = geteuid() == 0;
    struct {
        const char* What;
        std::function<void(const BatchTest&)> Swap;
        bool Completes;
        const char* TargetNow; // where the listed file (now encrypted, or as it was) is found
    } const Cases[] = {
        {"link retargeted",
         [](const BatchTest& T) {
             fs::remove(T.At("user/link"));
             fs::create_symlink(T.At("root/secret"), T.At("user/link"));
         },
         true, "user/data/file"},
        {"file replaced by a link",
         [](const BatchTest& T) {
             fs::rename(T.At("user/data/file"), T.At("user/data/moved"));
             fs::create_symlink(T.At("root/secret"), T.At("user/data/file"));
         },
         false, "user/data/moved"},
        {"file replaced by another file",
         [](const BatchTest& T) {
             fs::rename(T.At("user/data/file"), T.At("user/data/moved"));
             T.Write("user/data/file", Pattern(3, 9));
         },
         false, "user/data/moved"},
        {"folder replaced by a link",
         [](const BatchTest& T) {
             fs::rename(T.At("user/data"), T.At("user/data2"));
             fs::create_symlink(T.At("root"), T.At("user/data"));
             fs::copy_file(T.At("root/secret"), T.At("root/file"));
         },
         true, "user/data2/file"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const auto& Entry : fs::directory_iterator(Dir))
            fs::remove_all(Entry.path());
        Write("root/secret", Pattern(40, 5));
        chmod(At("root/secret").c_str(), 0600);
        Write("user/data/file", Pattern(30));
        chmod(At("user/data/file").c_str(), 0644);
        fs::create_symlink(At("user/data/file"), At("user/link"));
        if (Root) {
            for (const char* Name : {"user", "user/data", "user/data/file", "user/link"})
                ASSERT_EQ(lchown(At(Name).c_str(), Nobody, NoGroup), 0);
        }
        const struct stat Secret = Stat("root/secret");
        THook Hook([&](const std::string&) { C.Swap(*this); });
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {At("user/link")};

        const TBatchOutcome Outcome = fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);

        EXPECT_EQ(Outcome, C.Completes ? TBatchOutcome::Completed : TBatchOutcome::Failed);
        if (!C.Completes) {
            ASSERT_EQ(Ui.Errors.size(), 1u);
            EXPECT_THAT(Ui.Errors[0].second, HasSubstr("was moved or replaced"));
        }
        EXPECT_EQ(Read("root/secret"), Pattern(40, 5));
        const struct stat SecretNow = Stat("root/secret");
        EXPECT_EQ(SecretNow.st_ino, Secret.st_ino);
        EXPECT_EQ(SecretNow.st_uid, Secret.st_uid);
        EXPECT_EQ(SecretNow.st_mode, Secret.st_mode);
        EXPECT_EQ(Read(C.TargetNow),
                  C.Completes ? Encrypted(Pattern(30), Ui.Password) : Pattern(30));
        const struct stat Target = Stat(C.TargetNow);
        EXPECT_EQ(Target.st_mode & 07777, 0644u);
        if (Root) {
            EXPECT_EQ(Target.st_uid, Nobody);
        }
        if (std::string(C.What) == "folder replaced by a link") {
            EXPECT_EQ(Read("root/file"), Pattern(40, 5));
        }
        EXPECT_TRUE(Hidden().empty());
    }
}

// Set-user-ID and set-group-ID bits stay only on a file that keeps its owner and group: an
// overwrite by its owner or by root. A copy never has them, least of all root's copy of
// another user's program.
TEST_F(BatchTest, SetIdBitsStayOnlyWithTheirOwner) {
    const bool Root = geteuid() == 0;
    for (bool Overwrite : {false, true}) {
        for (bool Foreign : {false, true}) {
            if (Foreign && !Root)
                continue;
            SCOPED_TRACE(std::string(Overwrite ? "overwrite" : "copy") +
                         (Foreign ? ", file of nobody" : ""));
            Write("p", Pattern(12));
            if (Foreign) {
                ASSERT_EQ(chown(At("p").c_str(), Nobody, NoGroup), 0);
            }
            ASSERT_EQ(chmod(At("p").c_str(), 06755), 0);
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            Ui.Files = {At("p")};
            ASSERT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
            const struct stat Out = Stat(Overwrite ? "p" : "已加密-p");
            EXPECT_EQ(Out.st_mode & 07777, Overwrite ? 06755u : 0755u);
            EXPECT_EQ(Out.st_uid, Overwrite && Foreign ? Nobody : geteuid());
            fs::remove(At("p"));
            fs::remove(At("已加密-p"));
        }
    }
}

// In a folder its user may write but not read (0300) an overwrite works all the same and is
// reported done: nothing that can fail comes after the rename.
TEST_F(BatchTest, OverwriteInAWriteOnlyFolderIsReportedDone) {
    Write("wo/f", Pattern(33));
    if (geteuid() == 0) {
        for (const char* Name : {"", "wo", "wo/f"})
            ASSERT_EQ(chown(At(Name).c_str(), Nobody, NoGroup), 0);
    }
    chmod(At("wo").c_str(), 0300);
    const std::string File = At("wo/f");
    const int Result = InChildAsUser([&] {
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {File};
        const TBatchOutcome Outcome = fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);
        if (!Ui.Errors.empty())
            std::fprintf(stderr, "%s\n", Ui.Errors[0].second.c_str());
        return Outcome == TBatchOutcome::Completed && Ui.Warnings.empty() ? 0 : 1;
    });
    EXPECT_EQ(Result, 0);
    chmod(At("wo").c_str(), 0700);
    EXPECT_EQ(Read("wo/f"), Encrypted(Pattern(33), u"secret"));
    EXPECT_TRUE(Hidden().empty());
}

// A folder flush that the file system refuses comes after the rename: the file is replaced,
// so the entry is done, with a warning that says what was not made durable.
TEST_F(BatchTest, RefusedFolderFlushAfterTheRenameIsAWarning) {
    Write("f", Pattern(20));
    Write("g", Pattern(21));
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("f"), At("g")};
    FailFolderFlush = true;
    const TBatchOutcome Outcome = fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);
    FailFolderFlush = false;

    EXPECT_EQ(Outcome, TBatchOutcome::Completed);
    EXPECT_THAT(Ui.Log, ElementsAre("warning " + At("f"), "warning " + At("g"),
                                    Notice(fe::SEncryptDone), "clear"));
    ASSERT_EQ(Ui.Warnings.size(), 2u);
    EXPECT_THAT(Ui.Warnings[0].second, HasSubstr(std::strerror(EIO)));
    EXPECT_EQ(Read("f"), Encrypted(Pattern(20), Ui.Password));
    EXPECT_EQ(Read("g"), Encrypted(Pattern(21), Ui.Password));
}

// A copy whose destination is itself listed in the run (by its name, through a link or
// under another name of the same file) would destroy that file before its turn: the run
// stops at the entry before anything is written. An existing copy that is not listed is
// replaced as always.
TEST_F(BatchTest, CopyOntoAListedFileStopsTheRun) {
    struct {
        const char* What;
        std::function<void(const BatchTest&)> Make; // may create "other"
        std::vector<std::string> Listed;
        bool Completes;
    } const Cases[] = {
        {"listed after by name", [](const BatchTest&) {}, {"a", "已加密-a"}, false},
        {"listed before by name", [](const BatchTest&) {}, {"已加密-a", "a"}, false},
        {"listed through a link",
         [](const BatchTest& T) { fs::create_symlink("已加密-a", T.At("other")); },
         {"a", "other"},
         false},
        {"listed under another name",
         [](const BatchTest& T) { fs::create_hard_link(T.At("已加密-a"), T.At("other")); },
         {"a", "other"},
         false},
        {"not listed", [](const BatchTest&) {}, {"a"}, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const auto& Entry : fs::directory_iterator(Dir))
            fs::remove_all(Entry.path());
        Write("a", Pattern(10));
        Write("已加密-a", Pattern(11, 3));
        C.Make(*this);
        TFakeUi Ui;
        for (const auto& Name : C.Listed)
            Ui.Files.push_back(At(Name));

        const TBatchOutcome Outcome = fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);

        EXPECT_EQ(Read("a"), Pattern(10));
        if (C.Completes) {
            EXPECT_EQ(Outcome, TBatchOutcome::Completed);
            EXPECT_EQ(Read("已加密-a"), Encrypted(Pattern(10), Ui.Password));
            continue;
        }
        EXPECT_EQ(Outcome, TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_EQ(Ui.Errors[0].first, At("a"));
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr("would replace a file listed in this run"));
        EXPECT_EQ(Read("已加密-a"), Pattern(11, 3));
        EXPECT_TRUE(Hidden().empty());
    }
}

// A file with other names (hard links) is refused in overwrite mode before anything changes,
// also when the other name appears while it is read; a copy of it is still written.
TEST_F(BatchTest, HardLinkedFileIsRefusedInOverwriteMode) {
    for (bool LinkedWhileRead : {false, true}) {
        SCOPED_TRACE(LinkedWhileRead ? "linked while read" : "linked before");
        for (const auto& Entry : fs::directory_iterator(Dir))
            fs::remove_all(Entry.path());
        Write("h", Pattern(25));
        if (!LinkedWhileRead)
            fs::create_hard_link(At("h"), At("other-name"));
        THook Hook([&](const std::string&) {
            if (LinkedWhileRead)
                fs::create_hard_link(At("h"), At("other-name"));
        });
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {At("h")};

        EXPECT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr("hard links"));
        EXPECT_EQ(Read("h"), Pattern(25));
        EXPECT_EQ(Read("other-name"), Pattern(25));
        EXPECT_EQ(Stat("h").st_ino, Stat("other-name").st_ino);
        EXPECT_TRUE(Hidden().empty());
    }
    TFakeUi Ui;
    Ui.Files = {At("h")};
    EXPECT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("已加密-h"), Encrypted(Pattern(25), Ui.Password));
}

// Data written to the listed file while it is read would be missing from the result: the
// entry fails and nothing is replaced, in place or as a copy.
TEST_F(BatchTest, FileChangedWhileReadReplacesNothing) {
    const Bytes Tail = Pattern(7, 4);
    for (bool Overwrite : {false, true}) {
        SCOPED_TRACE(Overwrite ? "overwrite" : "copy");
        Write("grow", Pattern(100));
        THook Hook([&](const std::string&) {
            std::ofstream(At("grow"), std::ios::binary | std::ios::app)
                .write(reinterpret_cast<const char*>(Tail.data()), Tail.size());
        });
        TFakeUi Ui;
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("grow")};

        EXPECT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr("changed while it was read"));
        Bytes Expected = Pattern(100);
        Expected.insert(Expected.end(), Tail.begin(), Tail.end());
        EXPECT_EQ(Read("grow"), Expected);
        EXPECT_EQ(EntryCount(), 1u);
        fs::remove(At("grow"));
    }
}

// The access list (ACL) of a file as text, empty when it has none beyond its mode bits.
std::string AccessList(const std::string& Path) {
    acl_t Acl = acl_get_file(Path.c_str(), ACL_TYPE_ACCESS);
    if (Acl == nullptr)
        return "(none: " + std::string(std::strerror(errno)) + ")";
    std::string Text;
    if (acl_equiv_mode(Acl, nullptr) != 0) {
        char* Raw = acl_to_any_text(Acl, nullptr, ',', 0);
        Text = Raw;
        acl_free(Raw);
    }
    acl_free(Acl);
    return Text;
}

std::string Attribute(const std::string& Path, const char* Name) {
    char Value[64];
    const ssize_t N = getxattr(Path.c_str(), Name, Value, sizeof Value);
    return N < 0 ? std::string() : std::string(Value, static_cast<std::size_t>(N));
}

// Replacing by rename must not drop who may read the file: an overwrite keeps the access
// list and the extended attributes of the file it replaces, after an encryption and a
// decryption in place alike; a copy gets the listed file's access list with its mode bits,
// and none of its other attributes. The list shuts the owning group out and lets one named
// user in, so losing it would open the file to the group.
TEST_F(BatchTest, AccessListAndExtendedAttributesAreKept) {
    const std::string List = "user::rw-,user:nobody:r--,group::---,mask::r--,other::---";
    Write("f", Pattern(19));
    acl_t Acl = acl_from_text(List.c_str());
    ASSERT_NE(Acl, nullptr);
    const int Set = acl_set_file(At("f").c_str(), ACL_TYPE_ACCESS, Acl);
    acl_free(Acl);
    if (Set != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(Set, 0) << std::strerror(errno);
    if (setxattr(At("f").c_str(), "user.note", "kept", 4, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_EQ(Attribute(At("f"), "user.note"), "kept");
    ASSERT_EQ(AccessList(At("f")), List);

    TFakeUi Ui;
    Ui.Files = {At("f")};
    ASSERT_EQ(fe::RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(AccessList(At("已加密-f")), List);
    EXPECT_EQ(Mode("已加密-f"), 0640u);
    EXPECT_EQ(Attribute(At("已加密-f"), "user.note"), "");

    Ui.Overwrite = true;
    for (TBatchDirection Direction : {Encrypt, Decrypt}) {
        Ui.Files = {At("f")};
        ASSERT_EQ(fe::RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_EQ(AccessList(At("f")), List);
        EXPECT_EQ(Mode("f"), 0640u);
        EXPECT_EQ(Attribute(At("f"), "user.note"), "kept");
    }
    EXPECT_EQ(Read("f"), Pattern(19));
}

// Whether Data is Plain encrypted some number of times over (none included) with Password.
bool IsEncryptedOver(Bytes Data, const Bytes& Plain, const std::u16string& Password) {
    for (int Layer = 0; Layer <= 400; ++Layer) {
        if (Data == Plain)
            return true;
        try {
            fe::TMemoryStream Source(Data), Dest;
            fe::AesDecryptStream(Source, Dest, Password, fe::AesKeySize128);
            Data = Dest.Data();
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

// The same without the seam: another process swaps the listed link between a user's file and
// root's while overwrites run through it, a few hundred times. Whichever file a run finds, it
// replaces that file with its own encryption, under its own owner and mode: root's file is
// never handed to the user nor given the user's content, and the reverse.
TEST_F(BatchTest, LinkSwappedByAnotherProcessNeverMixesTwoFiles) {
    Write("secret", Pattern(40, 5));
    chmod(At("secret").c_str(), 0600);
    Write("user/file", Pattern(30));
    chmod(At("user/file").c_str(), 0644);
    fs::create_symlink(At("user/file"), At("user/link"));
    if (geteuid() == 0) {
        for (const char* Name : {"user", "user/file", "user/link"})
            ASSERT_EQ(lchown(At(Name).c_str(), Nobody, NoGroup), 0);
    }
    const struct stat Secret = Stat("secret"), UserFile = Stat("user/file");
    const std::string Link = At("user/link"), Spare = At("user/spare");
    const std::string Targets[] = {At("secret"), At("user/file")};
    const pid_t Swapper = fork();
    ASSERT_GE(Swapper, 0);
    if (Swapper == 0) {
        for (unsigned I = 0;; ++I) {
            unlink(Spare.c_str());
            if (symlink(Targets[I % 2].c_str(), Spare.c_str()) == 0)
                rename(Spare.c_str(), Link.c_str());
        }
    }
    bool Mixed = false;
    for (int Try = 0; Try < 300 && !Mixed; ++Try) {
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {Link};
        fe::RunBatch(Ui, Encrypt, fe::AesKeySize128);
        const struct stat S = Stat("secret"), U = Stat("user/file");
        Mixed = S.st_uid != Secret.st_uid || S.st_mode != Secret.st_mode ||
                U.st_uid != UserFile.st_uid || U.st_mode != UserFile.st_mode;
    }
    kill(Swapper, SIGKILL);
    waitpid(Swapper, nullptr, 0);

    EXPECT_FALSE(Mixed);
    EXPECT_TRUE(IsEncryptedOver(Read("secret"), Pattern(40, 5), u"secret"));
    EXPECT_TRUE(IsEncryptedOver(Read("user/file"), Pattern(30), u"secret"));
}

TEST(BatchAppendFiles, AppendsEveryPathInOrderTestingNothing) {
    TFakeUi Ui;
    Ui.Files = {"/old"};
    fe::AppendFiles(Ui, {"/b", "/a", "/b", "/no/such/file", ""});
    EXPECT_THAT(Ui.Files, ElementsAre("/old", "/b", "/a", "/b", "/no/such/file", ""));
}

} // namespace
