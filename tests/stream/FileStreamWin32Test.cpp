// File streams: what only Windows has (sharing modes, hidden and read-only attributes) and its
// own error texts.
#include "platform/PlatformError.h"
#include "stream/Exceptions.h"
#include "stream/FileStream.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <windows.h>

namespace fe {
namespace {

using test::Bytes;

class FileStreamWin32Test : public test::TempDirTest {
protected:
    std::wstring Wide(const std::string& Path) const { return test::PathFromUtf8(Path).wstring(); }
};

template <class E> E Raised(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& Error) {
        return Error;
    }
    ADD_FAILURE() << "nothing raised";
    return E("", 0);
}

TEST_F(FileStreamWin32Test, ReasonsAreTheSystemTexts) {
    const EFOpenError Error =
        Raised<EFOpenError>([&] { TFileStream S(PathOf("missing"), TFileMode::OpenRead); });
    EXPECT_EQ(Error.Kind(), TErrorKind::NotFound);
    const std::string Text = platform::SystemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Text.empty());
    EXPECT_FALSE(Text.starts_with("Unknown error")) << Text;
    EXPECT_NE(Text.back(), '.');
    EXPECT_NE(Text.back(), '\n');
    EXPECT_EQ(Error.Message(), "Cannot open file \"" + PathOf("missing") + "\". " + Text);
    // Devices are not files.
    EXPECT_EQ(Raised<EFOpenError>([&] { TFileStream S("NUL", TFileMode::OpenRead); }).Kind(),
              TErrorKind::NotAFile);
}

// The listed file is read with others allowed to read it too, nothing more; the files written
// are held without any sharing.
TEST_F(FileStreamWin32Test, SharingOfReadAndWrittenFiles) {
    WriteFile(PathOf("src"), test::Pattern(50));
    {
        TFileStream Source(PathOf("src"), TFileMode::OpenRead);
        TFileStream Reader(PathOf("src"), TFileMode::OpenRead); // read beside read: fine
        const EFCreateError Error =
            Raised<EFCreateError>([&] { TFileStream Dest(PathOf("src"), TFileMode::Create); });
        EXPECT_EQ(Error.Kind(), TErrorKind::Busy);
    }
    {
        TFileStream Dest(PathOf("dest"), TFileMode::Create);
        EXPECT_EQ(
            Raised<EFOpenError>([&] { TFileStream R(PathOf("dest"), TFileMode::OpenRead); }).Kind(),
            TErrorKind::Busy);
    }
    // Held without sharing by someone else: nothing can be done with it, and it is unchanged.
    const HANDLE Held = CreateFileW(Wide(PathOf("src")).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(
        Raised<EFOpenError>([&] { TFileStream R(PathOf("src"), TFileMode::OpenRead); }).Kind(),
        TErrorKind::Busy);
    EXPECT_THROW(TFileStream W(PathOf("src"), TFileMode::Create), EFCreateError);
    CloseHandle(Held);
    EXPECT_EQ(ReadFile(PathOf("src")), test::Pattern(50));
}

TEST_F(FileStreamWin32Test, ScratchFilesAreHiddenAndReadOnlyFilesAreRefused) {
    {
        TFileStream S(PathOf("scratch"), TFileMode::CreateNew);
        const DWORD Attributes = GetFileAttributesW(Wide(PathOf("scratch")).c_str());
        ASSERT_NE(Attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(Attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
    WriteFile(PathOf("ro"), {1, 2, 3});
    ASSERT_TRUE(SetFileAttributesW(Wide(PathOf("ro")).c_str(), FILE_ATTRIBUTE_READONLY));
    const EFCreateError Error =
        Raised<EFCreateError>([&] { TFileStream S(PathOf("ro"), TFileMode::Create); });
    EXPECT_EQ(Error.Kind(), TErrorKind::AccessDenied);
    EXPECT_EQ(ReadFile(PathOf("ro")), (Bytes{1, 2, 3}));
    SetFileAttributesW(Wide(PathOf("ro")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The replacement is refused, and changes nothing, where Windows protects the destination: it
// is read-only, or another program holds it open without sharing.
TEST_F(FileStreamWin32Test, ReplacementRefusedForReadOnlyOrHeldDestinations) {
    WriteFile(PathOf("dest"), {1, 2, 3});
    WriteFile(PathOf("scratch"), {9});
    ASSERT_TRUE(SetFileAttributesW(Wide(PathOf("dest")).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(platform::ErrorKindOf(platform::MoveReplacing(PathOf("scratch"), PathOf("dest"))),
              TErrorKind::AccessDenied);
    SetFileAttributesW(Wide(PathOf("dest")).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFile(PathOf("dest")), (Bytes{1, 2, 3}));

    const HANDLE Held = CreateFileW(Wide(PathOf("dest")).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    const int Error = platform::MoveReplacing(PathOf("scratch"), PathOf("dest"));
    CloseHandle(Held);
    EXPECT_NE(Error, 0);
    EXPECT_EQ(ReadFile(PathOf("dest")), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadFile(PathOf("scratch")), (Bytes{9}));
}

} // namespace
} // namespace fe
