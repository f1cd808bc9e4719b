// The batch run on POSIX systems: permission bits, owners, access lists and extended
// attributes, folders without read or write permission, file size limits, and failures of
// close(2), fsync(2) and syncfs(2) injected by interposing them.
#include "BatchTestFixture.h"

#include "age/AgeFormat.h"

#if FE_TEST_ACCESS_LISTS
#include <acl/libacl.h>
#include <sys/acl.h>
#endif
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <sys/file.h>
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

// While non-zero, fchmod fails with this code, as a file system without permission bits
// (FAT through FUSE: ENOSYS) or one that refuses (EPERM) would.
std::atomic<int> FailFchmodWith{0};

extern "C" int fchmod(int Fd, mode_t Mode) {
    if (const int Error = FailFchmodWith.load()) {
        errno = Error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fchmod, Fd, Mode));
}

namespace batch_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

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

// A file's own access list, or a folder's default one for the files made in it.
enum class TListKind { Access, Default };

// Why a test of access lists cannot run here: the 32-bit test build (FE_WITH_LIBATTR=OFF)
// has neither libacl to set them nor libattr to copy them.
#if FE_TEST_ACCESS_LISTS
constexpr const char* NoAccessLists = nullptr;
#else
constexpr const char* NoAccessLists = "built without libacl and libattr (FE_WITH_LIBATTR=OFF)";
#endif

// Sets an access list given in its text form; 0, or the system's error (ENOTSUP where the
// file system has none).
int SetAccessList(const std::string& Path, TListKind Kind, const char* Text) {
#if FE_TEST_ACCESS_LISTS
    acl_t Acl = acl_from_text(Text);
    if (Acl == nullptr)
        return errno;
    const int Error =
        acl_set_file(Path.c_str(), Kind == TListKind::Access ? ACL_TYPE_ACCESS : ACL_TYPE_DEFAULT,
                     Acl) == 0
            ? 0
            : errno;
    acl_free(Acl);
    return Error;
#else
    (void)Path, (void)Kind, (void)Text;
    return ENOTSUP;
#endif
}

// Here names that differ only in case are two files: both are done, neither is skipped, and
// a copy replaces an unlisted file whose name differs from a listed one's only in case (what
// a file system that folds case must refuse is tested on one, tests/batch/casefold_fs.sh).
TEST_F(BatchTest, NamesThatDifferInCaseAreTwoFilesHere) {
    Write("f", Pattern(10, 1));
    Write("F", Pattern(11, 2));
    Write("x.txt", Pattern(12, 3));
    Write("已加密-X.TXT", Pattern(13, 4));
    Write("已加密-x.txt", Pattern(14, 5)); // an older copy, not listed
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("f"), At("F")};
    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("f"), Encrypted(Pattern(10, 1), Ui.Password));
    EXPECT_EQ(Read("F"), Encrypted(Pattern(11, 2), Ui.Password));

    Ui.Overwrite = false;
    Ui.Files = {At("x.txt"), At("已加密-X.TXT")};
    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("已加密-x.txt"), Encrypted(Pattern(12, 3), Ui.Password));
    EXPECT_EQ(Read("已加密-X.TXT"), Pattern(13, 4));
    EXPECT_TRUE(Ui.Skipped.empty());
    EXPECT_TRUE(Ui.Errors.empty());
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
            if (RunBatch(Ui, Encrypt, fe::AesKeySize128) != TBatchOutcome::Failed ||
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
    const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, OldHandler);

    EXPECT_EQ(Outcome, TBatchOutcome::Failed);
    ASSERT_EQ(Ui.Errors.size(), 1u);
    EXPECT_EQ(Ui.Errors[0].second, std::string(fe::SWriteError) + ". " + std::strerror(EFBIG));
    EXPECT_EQ(Read("big"), Original);
    EXPECT_EQ(EntryCount(), 1u);
}

// A write error that shows only at the close fails the entry with nothing replaced or left
// behind: an existing copy keeps its former content; a copy with no file in its place (named
// while still open, then closed) is taken away again.
TEST_F(BatchTest, LateWriteErrorAtTheCloseKeepsTheDestination) {
    for (const bool CopyExists : {true, false}) {
        SCOPED_TRACE(CopyExists ? "a copy exists" : "no copy yet");
        Clear();
        Write("a", Pattern(30));
        if (CopyExists)
            Write("已加密-a", Pattern(7, 2));
        TFakeUi Ui;
        Ui.Files = {At("a")};
        const std::string Folder = Dir + "/";
        FailCloseIn = Folder.c_str();
        const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
        FailCloseIn = nullptr;

        EXPECT_EQ(Outcome, TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr(std::strerror(EIO)));
        if (CopyExists) {
            EXPECT_EQ(Read("已加密-a"), Pattern(7, 2));
        }
        EXPECT_EQ(Read("a"), Pattern(30));
        EXPECT_EQ(EntryCount(), CopyExists ? 2u : 1u);
    }
}

// A copy is written without a name and named only when complete, so a run killed while it
// writes leaves nothing in the folder; a file that takes the copy's name meanwhile is
// replaced by the copy, as a copy replaces an existing file.
// Both ways of naming it: the file's own descriptor (Linux 6.10 on), then its /proc entry.
TEST_F(BatchTest, CopyHasNoNameUntilCompleteAndReplacesAFileThatTookItsName) {
    for (const bool ThroughProc : {false, true}) {
        SCOPED_TRACE(ThroughProc ? "named through /proc" : "named by its descriptor");
        if (ThroughProc)
            fe::platform::NameUnnamedFilesThroughProc(); // for the rest of this process
        for (const bool Taken : {false, true}) {
            Clear();
            Write("a", Pattern(70'000, 4));
            std::vector<std::string> SeenBeforeReplace;
            THook Hook([&](const std::string&) {
                for (const auto& Entry : fs::directory_iterator(Path("")))
                    SeenBeforeReplace.push_back(fe::test::Utf8Of(Entry.path().filename()));
                if (Taken)
                    Write("已加密-a", Pattern(9, 5)); // someone else's file, just now
            });
            TFakeUi Ui;
            Ui.Files = {At("a")};
            EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
            EXPECT_EQ(SeenBeforeReplace, std::vector<std::string>{"a"});
            EXPECT_EQ(Read("已加密-a"), Encrypted(Pattern(70'000, 4), Ui.Password));
            EXPECT_EQ(EntryCount(), 2u);
        }
    }
}

// The destination gets the listed file's permission bits, not the scratch file's 0600 nor
// the umask's choice.
// A copy is made with the bits at once where that gives them exactly: not where the umask
// would take some away (0666, 0777 under 022), nor in a folder whose default access list
// would stand in for the bits.
TEST_F(BatchTest, PermissionBitsOfTheListedFileAreKept) {
    const mode_t SavedUmask = umask(022);
    for (unsigned Bits : {0640u, 0604u, 0755u, 0666u, 0777u}) {
        for (bool Overwrite : {false, true}) {
            Write("m", Pattern(7));
            chmod(At("m").c_str(), Bits);
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            Ui.Files = {At("m")};
            ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
            EXPECT_EQ(Mode(Overwrite ? "m" : "已加密-m"), Bits) << std::oct << Bits;
            EXPECT_EQ(Mode("m"), Bits);
            EXPECT_TRUE(Hidden().empty());
            fs::remove(At("m"));
            fs::remove(At("已加密-m"));
        }
    }
    umask(SavedUmask);

    if (NoAccessLists != nullptr)
        GTEST_SKIP() << NoAccessLists;
    fs::create_directory(Path("acl"));
    const int Set = SetAccessList(At("acl"), TListKind::Default, "user::rwx,group::---,other::---");
    if (Set == ENOTSUP)
        GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(Set, 0) << std::strerror(Set);
    Write("acl/m", Pattern(7));
    chmod(At("acl/m").c_str(), 0644);
    TFakeUi Ui;
    Ui.Files = {At("acl/m")};
    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Mode("acl/已加密-m"), 0644u);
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
        Clear();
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

        const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);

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
            ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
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
        const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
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
    const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
    FailFolderFlush = false;

    EXPECT_EQ(Outcome, TBatchOutcome::Completed);
    EXPECT_THAT(Ui.Log, ElementsAre("warning " + At("f"), "warning " + At("g"),
                                    Notice(fe::SEncryptDone), "clear"));
    ASSERT_EQ(Ui.Warnings.size(), 2u);
    EXPECT_THAT(Ui.Warnings[0].second, HasSubstr(std::strerror(EIO)));
    EXPECT_EQ(Read("f"), Encrypted(Pattern(20), Ui.Password));
    EXPECT_EQ(Read("g"), Encrypted(Pattern(21), Ui.Password));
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

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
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
#if !FE_TEST_ACCESS_LISTS
    return "(" + std::string(NoAccessLists) + ": " + Path + ")";
#else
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
#endif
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
    if (NoAccessLists != nullptr)
        GTEST_SKIP() << NoAccessLists;
    Write("f", Pattern(19));
    const int Set = SetAccessList(At("f"), TListKind::Access, List.c_str());
    if (Set == ENOTSUP)
        GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(Set, 0) << std::strerror(Set);
    if (setxattr(At("f").c_str(), "user.note", "kept", 4, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_EQ(Attribute(At("f"), "user.note"), "kept");
    ASSERT_EQ(AccessList(At("f")), List);

    TFakeUi Ui;
    Ui.Files = {At("f")};
    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(AccessList(At("已加密-f")), List);
    EXPECT_EQ(Mode("已加密-f"), 0640u);
    EXPECT_EQ(Attribute(At("已加密-f"), "user.note"), "");

    Ui.Overwrite = true;
    for (TBatchDirection Direction : {Encrypt, Decrypt}) {
        Ui.Files = {At("f")};
        ASSERT_EQ(RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_EQ(AccessList(At("f")), List);
        EXPECT_EQ(Mode("f"), 0640u);
        EXPECT_EQ(Attribute(At("f"), "user.note"), "kept");
    }
    EXPECT_EQ(Read("f"), Pattern(19));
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
        RunBatch(Ui, Encrypt, fe::AesKeySize128);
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

// An overwrite, like a copy, writes a file without a name: until the move nothing but the
// listed file is in the folder, so a run killed meanwhile leaves nothing, plain text least
// of all. The file gets its scratch name only for the move.
TEST_F(BatchTest, OverwriteHasNoNameUntilTheMove) {
    for (const TBatchDirection Direction : {Encrypt, Decrypt}) {
        Clear();
        const Bytes Plain = Pattern(300'000, 6);
        Write("f", Direction == Encrypt ? Plain : Encrypted(Plain, u"secret"));
        std::vector<std::string> Seen;
        THook Hook([&](const std::string&) {
            for (const auto& Entry : fs::directory_iterator(Path("")))
                Seen.push_back(fe::test::Utf8Of(Entry.path().filename()));
        });
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {At("f")};
        EXPECT_EQ(RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_EQ(Seen, std::vector<std::string>{"f"});
        EXPECT_EQ(Read("f"), Direction == Encrypt ? Encrypted(Plain, u"secret") : Plain);
        EXPECT_EQ(EntryCount(), 1u);
    }
}

// Where the file system has no unnamed files, the scratch has a name and a lock held until its
// move. The first scratch of a run in a folder removes those that runs killed there left
// (nobody holds their lock; an empty one unchanged for a minute, as a run's may be between its
// creation and its lock), and nothing else: not one a live run holds, not a fresh empty one,
// not another user's, not a link, not a name of another pattern.
TEST_F(BatchTest, ScratchFilesOfKilledRunsAreRemovedAndNothingElse) {
    fe::platform::MakeNoUnnamedFiles();
    struct Case {
        const char* Name;
        bool Removed;
    } const Cases[] = {
        {".fe-Orphan", true},  {".fe-0rphn2", true},  {".fe-Locked", false}, {".fe-Recent", false},
        {".fe-NotMin", false}, {".fe-Linked", false}, {".fe-Short", false},  {".fe-toolong", false},
        {"fe-Plain01", false}, {".fe-Two-nm", false}, {".fe-Fresh1", true},  {".fe-Empty1", true},
    };
    for (const Case& C : Cases)
        if (std::string(C.Name) != ".fe-Linked")
            Write(C.Name, std::string(C.Name) == ".fe-Recent" || std::string(C.Name) == ".fe-Empty1"
                              ? Bytes()
                              : Pattern(100));
    fs::create_symlink(At(".fe-Orphan"), Path(".fe-Linked"));
    ASSERT_EQ(link(At(".fe-Two-nm").c_str(), At("other-name").c_str()), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(At(".fe-NotMin").c_str(), Nobody, NoGroup), 0);
    } else {
        fs::remove(At(".fe-NotMin")); // cannot be made: counts as kept
    }
    const struct timespec Old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    for (const Case& C : Cases)
        if (std::string(C.Name) != ".fe-Recent" && std::string(C.Name) != ".fe-Fresh1")
            utimensat(AT_FDCWD, At(C.Name).c_str(), Old, AT_SYMLINK_NOFOLLOW);
    // A live run's scratch: locked through another open of the file.
    const int Held = open(At(".fe-Locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Held, 0);
    ASSERT_EQ(flock(Held, LOCK_EX), 0);
    Write("f", Pattern(50));

    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("f")};
    const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
    fe::platform::MakeNoUnnamedFiles(false);
    close(Held);

    EXPECT_EQ(Outcome, TBatchOutcome::Completed);
    EXPECT_EQ(Read("f"), Encrypted(Pattern(50), u"secret"));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        struct stat St;
        const bool There = lstat(At(C.Name).c_str(), &St) == 0;
        if (std::string(C.Name) != ".fe-NotMin" || geteuid() == 0) {
            EXPECT_EQ(There, !C.Removed);
        }
    }
    EXPECT_TRUE(Exists("other-name"));
}

// The scratch files in the test folder, by name.
std::vector<std::string> ScratchesIn(const std::string& Folder) {
    std::vector<std::string> Found;
    if (DIR* D = opendir(Folder.c_str())) {
        while (const dirent* E = readdir(D))
            if (std::strncmp(E->d_name, ".fe-", 4) == 0)
                Found.emplace_back(E->d_name);
        closedir(D);
    }
    return Found;
}

// A kill in the instant between the scratch's naming and its move leaves the complete result
// under the scratch name: only its owner may read it, it is locked while its run lives, and
// the next run in the folder removes it; the destination, as it was, gets the listed file's
// bits when it is replaced at last. The seam: the hook right before the move, at which a child
// process ends as a kill would end it. Decryptions (their result is the plain text), of both
// formats, into a copy that exists already and in place, with unnamed files and without.
TEST_F(BatchTest, KillBetweenTheScratchNameAndTheMoveLeavesNothingOthersCanRead) {
    const mode_t SavedUmask = umask(022);
    const Bytes Plain = Pattern(5000, 7);
    fe::TMemoryStream PlainStream(Plain), AgeStream;
    // The age files where the build reads them (not the 32-bit test build, which has no age).
    std::vector<bool> Formats{false};
#if FE_WITH_AGE
    fe::AgeEncryptStream(PlainStream, AgeStream, "secret", {false, 10}); // a fast work factor
    Formats.push_back(true);
#endif
    // What the child finds at the seam, as its exit status.
    enum : int { Found = 0, NoScratch = 10, OthersMayRead, NotLocked, NotComplete, NoSeam = 20 };
    for (const bool Unnamed : {true, false}) {
        for (const bool Age : Formats) {
            for (const bool Overwrite : {false, true}) {
                SCOPED_TRACE(std::string(Unnamed ? "unnamed files" : "no unnamed files") +
                             (Age ? ", age" : ", old format") +
                             (Overwrite ? ", in place" : ", over a copy"));
                Clear();
                fe::platform::MakeNoUnnamedFiles(!Unnamed);
                Write("f", Age ? AgeStream.Data() : Encrypted(Plain, u"secret"));
                const std::string Dest = Overwrite ? "f" : "已解密-f";
                if (!Overwrite)
                    Write(Dest, Pattern(30, 2));
                ASSERT_EQ(chmod(At("f").c_str(), 0644), 0);
                ASSERT_EQ(chmod(At(Dest).c_str(), 0644), 0);
                const Bytes Before = Read(Dest);
                TFakeUi Ui;
                Ui.Overwrite = Overwrite;
                Ui.Files = {At("f")};

                const pid_t Pid = fork();
                if (Pid == 0) {
                    fe::platform::GBeforeMoveHook = [&](const std::string&) {
                        const std::vector<std::string> Names = ScratchesIn(Dir);
                        struct stat St;
                        if (Names.size() != 1 || stat(At(Names[0]).c_str(), &St) != 0)
                            _exit(NoScratch);
                        if ((St.st_mode & 077) != 0)
                            _exit(OthersMayRead);
                        const int Other = open(At(Names[0]).c_str(), O_RDONLY | O_CLOEXEC);
                        if (Other < 0 || flock(Other, LOCK_EX | LOCK_NB) == 0)
                            _exit(NotLocked);
                        if (Read(Names[0]) != Plain)
                            _exit(NotComplete);
                        _exit(Found); // as a kill: no destructor runs, no lock is left held
                    };
                    RunBatch(Ui, Decrypt, fe::AesKeySize128);
                    _exit(NoSeam);
                }
                int Status = -1;
                ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
                ASSERT_TRUE(WIFEXITED(Status));
                EXPECT_EQ(WEXITSTATUS(Status), Found);
                const std::vector<std::string> Left = ScratchesIn(Dir);
                ASSERT_EQ(Left.size(), 1u);
                struct stat St;
                ASSERT_EQ(stat(At(Left[0]).c_str(), &St), 0);
                EXPECT_EQ(St.st_mode & 077, 0u);
                EXPECT_EQ(Read(Left[0]), Plain);
                EXPECT_EQ(Read(Dest), Before);

                // The next run, at once: the orphan goes, the job is done.
                EXPECT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed);
                EXPECT_THAT(ScratchesIn(Dir), ::testing::IsEmpty());
                EXPECT_EQ(Read(Dest), Plain);
                ASSERT_EQ(stat(At(Dest).c_str(), &St), 0);
                EXPECT_EQ(St.st_mode & 07777, 0644u);
                EXPECT_EQ(EntryCount(), Overwrite ? 1u : 2u);
            }
        }
    }
    fe::platform::MakeNoUnnamedFiles(false);
    umask(SavedUmask);
}

// The bits a scratch gets once it holds the destination's name come after the move: a refusal
// then cannot undo the replacement, so the entry is done, with a warning, and the file is its
// owner's alone.
TEST_F(BatchTest, PermissionsRefusedAfterTheMoveAreAWarning) {
    for (const bool Unnamed : {true, false}) {
        SCOPED_TRACE(Unnamed ? "unnamed files" : "no unnamed files");
        Clear();
        fe::platform::MakeNoUnnamedFiles(!Unnamed);
        Write("f", Pattern(40));
        ASSERT_EQ(chmod(At("f").c_str(), 0644), 0);
        fe::platform::GBeforeMoveHook = [](const std::string&) { FailFchmodWith = EIO; };
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {At("f")};
        const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
        fe::platform::GBeforeMoveHook = nullptr;
        FailFchmodWith = 0;
        fe::platform::MakeNoUnnamedFiles(false);

        EXPECT_EQ(Outcome, TBatchOutcome::Completed);
        ASSERT_EQ(Ui.Warnings.size(), 1u);
        EXPECT_THAT(Ui.Warnings[0].second, HasSubstr("only its owner can read it"));
        EXPECT_THAT(Ui.Warnings[0].second, HasSubstr(std::strerror(EIO)));
        EXPECT_EQ(Read("f"), Encrypted(Pattern(40), Ui.Password));
        struct stat St;
        ASSERT_EQ(stat(At("f").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0600u);
        EXPECT_EQ(EntryCount(), 1u);
    }
}

// A file system whose rename keeps the replaced file under another name (ntfs-3g with long
// names) would leave the plain text beside its encryption: the run stops there, saying that the
// original still exists and where.
TEST_F(BatchTest, RenameThatKeepsTheOriginalIsAnError) {
    Write("f", Pattern(64));
    fe::platform::GBeforeMoveHook = [&](const std::string& Replaced) {
        ASSERT_EQ(link(Replaced.c_str(), At("f-kept").c_str()), 0);
    };
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("f")};
    const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
    fe::platform::GBeforeMoveHook = nullptr;

    EXPECT_EQ(Outcome, TBatchOutcome::Failed);
    ASSERT_EQ(Ui.Errors.size(), 1u);
    EXPECT_THAT(Ui.Errors[0].second, HasSubstr("the original still exists"));
    EXPECT_THAT(Ui.Errors[0].second, HasSubstr(At("f-kept")));
    EXPECT_THAT(Ui.Kinds, ElementsAre(fe::TErrorKind::OriginalKept));
    // Its new content is in place: it leaves the list, so that a repeated run does not
    // encrypt it again.
    EXPECT_THAT(Ui.Log, ElementsAre("error " + At("f"), "remove 1"));
    EXPECT_EQ(Read("f"), Encrypted(Pattern(64), u"secret"));
    EXPECT_EQ(Read("f-kept"), Pattern(64));
}

// A write of the same size that leaves the modification time as it was (exfat and FAT keep
// whole or even seconds: a write in the same second as the last change does just that)
// would be lost from an overwrite; the lease taken while the file is read shows the writer.
TEST_F(BatchTest, WriterThatTheTimesDoNotShowIsCaught) {
#if FE_TEST_UNDER_QEMU
    // The writer breaks the run's lease, whose signal (SIGIO) qemu-i386 may return from with
    // another thread's thread-local storage, and the run then aborts; native runs do not.
    GTEST_SKIP()
        << "under qemu-user a lease-break signal can leave a thread with another thread's TLS";
#endif
    Write("f", Pattern(5000));
    THook Hook([&](const std::string&) {
        struct stat Before;
        stat(At("f").c_str(), &Before);
        const int Fd = open(At("f").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(pwrite(Fd, "changed", 7, 100), 7);
        const struct timespec Times[2] = {Before.st_atim, Before.st_mtim};
        futimens(Fd, Times);
        close(Fd);
    });
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("f")};
    EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
    ASSERT_EQ(Ui.Errors.size(), 1u);
    EXPECT_THAT(Ui.Errors[0].second, HasSubstr("changed while it was read"));
    Bytes Expected = Pattern(5000);
    std::memcpy(Expected.data() + 100, "changed", 7);
    EXPECT_EQ(Read("f"), Expected);
    EXPECT_EQ(EntryCount(), 1u);
}

// A file cut short while it is read is a file that changed, and the error says so rather than
// "Stream read error"; nothing is replaced.
TEST_F(BatchTest, FileCutShortWhileReadGetsTheChangeMessage) {
#if FE_TEST_UNDER_QEMU
    // The writer breaks the run's lease, whose signal (SIGIO) qemu-i386 may return from with
    // another thread's thread-local storage, and the run then aborts; native runs do not.
    GTEST_SKIP()
        << "under qemu-user a lease-break signal can leave a thread with another thread's TLS";
#endif
    for (const bool Overwrite : {false, true}) {
        SCOPED_TRACE(Overwrite ? "overwrite" : "copy");
        Clear();
        Write("f", Encrypted(Pattern(3'000'000, 2), u"secret"));
        TFakeUi Ui;
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("f")};
        Ui.CancelWhen = [&](const TFakeUi& Seen) {
            if (Seen.Progress.size() == 3) {
                EXPECT_EQ(truncate(At("f").c_str(), 1000), 0);
            }
            return false;
        };
        EXPECT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr("changed while it was read"));
        EXPECT_EQ(EntryCount(), 1u);
    }
}

// A file system that has no permission bits (ENOSYS from FAT through FUSE, EOPNOTSUPP) is
// passed over as cp passes over it; a refusal by one that has them (EPERM here) fails the
// entry and changes nothing.
TEST_F(BatchTest, PermissionsTheFileSystemCannotHoldAreSkipped) {
    struct Case {
        int Error;
        bool Done;
    } const Cases[] = {{ENOSYS, true}, {EOPNOTSUPP, true}, {EPERM, false}};
    for (const Case& C : Cases) {
        for (const bool Overwrite : {false, true}) {
            SCOPED_TRACE(std::string(std::strerror(C.Error)) + (Overwrite ? ", overwrite" : ""));
            Clear();
            Write("f", Pattern(40));
            // Bits the umask takes away: the copy too must set them once it is made.
            chmod(At("f").c_str(), 0666);
            const mode_t Umask = umask(022);
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            Ui.Files = {At("f")};
            FailFchmodWith = C.Error;
            const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
            FailFchmodWith = 0;
            umask(Umask);
            EXPECT_EQ(Outcome, C.Done ? TBatchOutcome::Completed : TBatchOutcome::Failed);
            if (C.Done) {
                EXPECT_EQ(Read(Overwrite ? "f" : "已加密-f"), Encrypted(Pattern(40), u"secret"));
            } else {
                ASSERT_EQ(Ui.Errors.size(), 1u);
                EXPECT_THAT(Ui.Errors[0].second, HasSubstr("Cannot set the permissions"));
                EXPECT_EQ(Read("f"), Pattern(40));
                EXPECT_EQ(EntryCount(), 1u);
            }
        }
    }
}

// Each cause has a message that names it, and a kind that fits it.
TEST_F(BatchTest, ErrorsNameTheirCause) {
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    fs::create_directory(Path("folder"));
    const std::string Long(250, 'n'); // its copy's name, with the prefix, is over 255 bytes
    Write(Long, Pattern(10));
    // Its copy's name fits with the prefix (10 bytes) but not with an age file's ".age".
    const std::string AgeLong(243, 'm');
    Write(AgeLong, Pattern(10));
    struct Case {
        std::string File;
        bool Overwrite;
        const char* Says;
        fe::TErrorKind Kind;
        fe::TFileFormat Format = fe::TFileFormat::Legacy;
    } const Cases[] = {
#if FE_WITH_AGE
        {At(AgeLong), false, std::strerror(ENAMETOOLONG), fe::TErrorKind::NameTooLong,
         fe::TFileFormat::Age},
#endif
        {At("fifo"), false, "not a regular file", fe::TErrorKind::NotAFile},
        {At("fifo"), true, "not a regular file", fe::TErrorKind::NotAFile},
        {"/dev/null", false, "not a regular file", fe::TErrorKind::NotAFile},
        {At("folder"), true, "Is a directory", fe::TErrorKind::NotAFile},
        {At(Long), false, std::strerror(ENAMETOOLONG), fe::TErrorKind::NameTooLong},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.File + (C.Overwrite ? " overwrite" : ""));
        TFakeUi Ui;
        Ui.Overwrite = C.Overwrite;
        Ui.Format = C.Format;
        Ui.Files = {C.File};
        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr(C.Says));
        EXPECT_THAT(Ui.Kinds, ElementsAre(C.Kind));
    }
    TFakeUi Ui; // the legacy copy of that name, without ".age", fits
    Ui.Files = {At(AgeLong)};
    EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("已加密-" + AgeLong), Encrypted(Pattern(10), Ui.Password));
}

} // namespace
} // namespace batch_test
