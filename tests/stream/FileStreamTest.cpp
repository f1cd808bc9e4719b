// File streams on every system. What only one system has (fifos, file size limits, sharing,
// hidden files) is in FileStreamPosixTest.cpp and FileStreamWin32Test.cpp.
#include "stream/FileStream.h"
#include "platform/PlatformError.h"
#include "stream/Exceptions.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace fe {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class FileStreamTest : public test::TempDirTest {};

template <class E> E Raised(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& Error) {
        return Error;
    }
    ADD_FAILURE() << "nothing raised";
    return E("", 0);
}

// The absolute, folded form the messages show.
std::string Normal(const std::string& Path) {
    return test::Utf8Of(test::PathFromUtf8(Path).lexically_normal());
}

std::string ReasonOf(TErrorKind Kind) {
    return SysErrorMessage(platform::SystemErrorCode(Kind));
}

TEST_F(FileStreamTest, OpenReadOfAMissingFileNamesItAndTheReason) {
    const EFOpenError Error =
        Raised<EFOpenError>([&] { TFileStream S(PathOf("missing"), TFileMode::OpenRead); });
    EXPECT_EQ(Error.Kind(), TErrorKind::NotFound);
    EXPECT_EQ(Error.Message(), "Cannot open file \"" + Normal(PathOf("missing")) + "\". " +
                                   ReasonOf(TErrorKind::NotFound));
    // A folder is refused, whichever way the system words it.
    fs::create_directory(Dir / "folder");
    const EFOpenError Folder =
        Raised<EFOpenError>([&] { TFileStream S(PathOf("folder"), TFileMode::OpenRead); });
    EXPECT_TRUE(Folder.Message().starts_with("Cannot open file \"" + PathOf("folder") + "\". "))
        << Folder.Message();
    EXPECT_THROW(TFileStream S(PathOf("folder"), TFileMode::Create), EFCreateError);
}

TEST_F(FileStreamTest, ReadWriteSeekSizeAndSetSize) {
    WriteFile(PathOf("f"), test::Pattern(100));
    {
        TFileStream S(PathOf("f"), TFileMode::Create); // truncates
        EXPECT_EQ(S.Size(), 0);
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
    EXPECT_THROW(R.SetSize(1), EOSError); // opened for reading only
    EXPECT_THROW(R.Seek(-1, TSeekOrigin::Beginning), EOSError);
}

// The stream keeps its position and size itself: after any mix of moves they must still be
// what the file says, and every byte must land where a plain file would put it.
TEST_F(FileStreamTest, PositionAndSizeFollowEveryMove) {
    Bytes Model; // what the file must hold
    std::int64_t At = 0;
    auto Put = [&](TFileStream& S, std::size_t Count, std::uint8_t Seed) {
        const Bytes Data = test::Pattern(Count, Seed);
        S.WriteBuffer(Data.data(), static_cast<std::int64_t>(Count));
        if (Model.size() < At + Count)
            Model.resize(At + Count, 0);
        std::copy(Data.begin(), Data.end(), Model.begin() + At);
        At += static_cast<std::int64_t>(Count);
    };
    auto Check = [&](TFileStream& S, const char* Step) {
        SCOPED_TRACE(Step);
        EXPECT_EQ(S.Position(), At);
        EXPECT_EQ(S.Size(), static_cast<std::int64_t>(Model.size()));
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(test::PathFromUtf8(PathOf("f")))),
                  static_cast<std::int64_t>(Model.size()));
    };
    WriteFile(PathOf("f"), test::Pattern(300)); // truncated by Create
    {
        TFileStream S(PathOf("f"), TFileMode::Create);
        Put(S, 100, 1);
        Check(S, "written");
        At = S.Seek(-60, TSeekOrigin::Current);
        Put(S, 20, 2); // over bytes already there
        Check(S, "overwritten inside");
        At = S.Seek(10, TSeekOrigin::End);
        Put(S, 5, 3); // behind a hole of 10 zero bytes
        Check(S, "behind a hole");
        S.SetSize(50); // cut below the position, which stays
        Model.resize(50);
        Check(S, "cut");
        Put(S, 7, 4);
        Check(S, "written behind the cut");
        EXPECT_EQ(S.Seek(0, TSeekOrigin::Current), At); // a seek that does not move
        S.SetPosition(0);
        At = 0;
        Bytes Back(Model.size() + 9);
        EXPECT_EQ(S.Read(Back.data(), static_cast<std::int64_t>(Back.size())),
                  static_cast<std::int64_t>(Model.size()));
        At = static_cast<std::int64_t>(Model.size());
        Check(S, "read to the end");
        S.Close();
    }
    EXPECT_EQ(ReadFile(PathOf("f")), Model);
    // A handle handed over writes from the file's start as well.
    platform::TFileHandle Handle = platform::NoFile;
    ASSERT_EQ(platform::OpenFile(PathOf("g"), platform::TOpenHow::ReadWriteNew, Handle), 0);
    TFileStream G(Handle, PathOf("g"));
    G.WriteBuffer("abcd", 4);
    EXPECT_EQ(G.Position(), 4);
    EXPECT_EQ(G.Size(), 4);
    G.SetSize(2);
    EXPECT_EQ(G.Size(), 2);
    G.Close();
    EXPECT_EQ(ReadFile(PathOf("g")), (Bytes{'a', 'b'}));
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

// Reserving the room changes neither size nor position, also when the writing then stops
// short of the expected end or the file is cut back (a decryption's zero fill).
TEST_F(FileStreamTest, ExpectEndChangesNothingVisible) {
    const Bytes Data = test::Pattern(3 << 20, 6);
    {
        TFileStream S(PathOf("f"), TFileMode::Create);
        S.ExpectEnd(std::int64_t{8} << 20);
        EXPECT_EQ(S.Size(), 0);
        EXPECT_EQ(S.Position(), 0);
        S.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
        S.ExpectEnd(5); // behind the end already: nothing to do
        S.SetSize(static_cast<std::int64_t>(Data.size() - 9));
        EXPECT_EQ(S.Size(), static_cast<std::int64_t>(Data.size() - 9));
        S.Close();
    }
    EXPECT_EQ(ReadFile(PathOf("f")), Bytes(Data.begin(), Data.end() - 9));
}

// The destination is compared with the source before anything is truncated, whichever
// name reaches the source.
TEST_F(FileStreamTest, CreateRefusesTheFileItMustDifferFrom) {
    const Bytes Content = test::Pattern(77);
    WriteFile(PathOf("src"), Content);
    fs::create_directory(Dir / "sub");
    std::vector<std::string> Spellings = {PathOf("src"), PathOf("sub/../src")};
    std::error_code Ec;
    fs::create_hard_link(Dir / "src", Dir / "hard", Ec);
    if (!Ec)
        Spellings.push_back(PathOf("hard"));
    fs::create_symlink(Dir / "src", Dir / "link", Ec);
    if (!Ec) // Windows allows symbolic links to administrators only
        Spellings.push_back(PathOf("link"));
    TFileStream Source(PathOf("src"), TFileMode::OpenRead);
    for (const std::string& Path : Spellings) {
        const EFCreateError Error =
            Raised<EFCreateError>([&] { TFileStream Dest(Path, TFileMode::Create, &Source); });
        EXPECT_EQ(Error.Kind(), TErrorKind::Busy) << Path;
        EXPECT_EQ(Error.Message(),
                  "Cannot create file \"" + Normal(Path) + "\". " + ReasonOf(TErrorKind::Busy));
        EXPECT_EQ(ReadFile(PathOf("src")), Content) << Path;
    }
    // Another file is fine.
    TFileStream Other(PathOf("other"), TFileMode::Create, &Source);
    EXPECT_EQ(Other.Size(), 0);
    EXPECT_NE(Other.Identity(), Source.Identity());
}

TEST_F(FileStreamTest, CreateNewRefusesAnExistingFile) {
    WriteFile(PathOf("taken"), {1, 2, 3});
    const EFCreateError Error =
        Raised<EFCreateError>([&] { TFileStream S(PathOf("taken"), TFileMode::CreateNew); });
    EXPECT_EQ(Error.Kind(), TErrorKind::Exists);
    EXPECT_EQ(ReadFile(PathOf("taken")), (Bytes{1, 2, 3}));
    {
        TFileStream S(PathOf("new"), TFileMode::CreateNew);
        S.WriteBuffer("abc", 3);
        S.Flush();
    }
    EXPECT_EQ(ReadFile(PathOf("new")), (Bytes{'a', 'b', 'c'}));
}

TEST_F(FileStreamTest, AdoptedHandleIsClosedWithTheStream) {
    platform::TFileHandle Handle = platform::NoFile;
    ASSERT_EQ(platform::OpenFile(PathOf("adopted"), platform::TOpenHow::ReadWriteNew, Handle), 0);
    {
        TFileStream S(Handle, PathOf("adopted"));
        S.WriteBuffer("abc", 3);
        EXPECT_THROW(TFileStream Again(PathOf("adopted"), TFileMode::Create, &S), EFCreateError);
    }
    EXPECT_EQ(ReadFile(PathOf("adopted")), (Bytes{'a', 'b', 'c'}));
    TFileStream Reopened(PathOf("adopted"), TFileMode::Create); // not held any more
}

// Names in any script, outside the Basic Multilingual Plane, and paths longer than the 260
// characters of Windows' old limit: UTF-8 inside the program, UTF-16 at the system.
TEST_F(FileStreamTest, NamesInAnyScriptAndLongPaths) {
    std::string Folder = "长路径-" + std::string(100, 'x');
    std::string Deep = PathOf(Folder);
    fs::create_directory(test::PathFromUtf8(Deep));
    Deep += "/" + Folder;
    fs::create_directory(test::PathFromUtf8(Deep));
    const std::string Names[] = {
        PathOf("已加密-文件.txt"),
        PathOf("\xF0\x9F\x94\x92-\xF0\xA0\x80\x80.bin"), // U+1F512 and U+20000, outside the BMP
        Deep + "/蓝松晚钟-" + std::string(60, 'y') + ".dat",
    };
    ASSERT_GT(Names[2].size(), 300u);
    for (const std::string& Name : Names) {
        const Bytes Content = test::Pattern(33);
        {
            TFileStream S(Name, TFileMode::Create);
            S.WriteBuffer(Content.data(), 33);
            S.Close();
        }
        EXPECT_EQ(ReadFile(Name), Content) << Name;
        TFileStream R(Name, TFileMode::OpenRead);
        EXPECT_EQ(R.Size(), 33);
        const EFCreateError Error =
            Raised<EFCreateError>([&] { TFileStream S(Name, TFileMode::CreateNew); });
        EXPECT_EQ(Error.Message().substr(0, Error.Message().find("\". ")),
                  "Cannot create file \"" + Normal(Name))
            << "the message keeps the name as it is";
    }
}

// A complete scratch file takes the place of its destination in one step; names in any
// script and long paths too.
TEST_F(FileStreamTest, MoveReplacingPutsTheScratchInPlace) {
    const std::string Folder = PathOf("文件夹-" + std::string(100, 'z'));
    std::filesystem::create_directory(test::PathFromUtf8(Folder));
    const std::string Dest = Folder + "/目标-" + std::string(150, 'y') + ".txt";
    const std::string Scratch = Folder + "/.fe-scratch";
    ASSERT_GT(Dest.size(), 300u);
    WriteFile(Dest, {1, 2, 3});
    {
        TFileStream S(Scratch, TFileMode::CreateNew);
        S.WriteBuffer("new", 3);
        S.Flush();
    }
    ASSERT_EQ(platform::MoveReplacing(Scratch, Dest), 0);
    EXPECT_EQ(ReadFile(Dest), (Bytes{'n', 'e', 'w'}));
    EXPECT_FALSE(Exists(Scratch));
    // Onto a name that is free, as a copy's first run does.
    WriteFile(Scratch, {4});
    ASSERT_EQ(platform::MoveReplacing(Scratch, Folder + "/copy"), 0);
    EXPECT_EQ(ReadFile(Folder + "/copy"), (Bytes{4}));
    // A scratch that is gone: an error of the NotFound kind, the destination unchanged.
    const int Error = platform::MoveReplacing(Scratch, Dest);
    EXPECT_EQ(platform::ErrorKindOf(Error), TErrorKind::NotFound);
    EXPECT_EQ(ReadFile(Dest), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(platform::RemoveFile(Folder + "/copy"), 0);
    EXPECT_FALSE(Exists(Folder + "/copy"));
    EXPECT_EQ(platform::ErrorKindOf(platform::RemoveFile(Folder + "/copy")), TErrorKind::NotFound);
}

} // namespace
} // namespace fe
