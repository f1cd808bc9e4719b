// fecrypt.exe keygen -o: the key file is its user's alone (an access list of the user and the
// system only, where a new file of the folder lets everyone in), visible, never replacing a
// file; the same for an encrypted identity file, which keygen -y then opens with its
// passphrase.
#include "FecryptFixture.h"
#include "support/Win32Access.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace fe::test::cli;
using fe::test::PathFromUtf8;

TEST_F(FecryptTest, KeygenOutputIsTheUsersAloneAndNeverReplaced) {
    const std::string Pw = PasswordFile("\xEF\xBB\xBF钥匙 pass\r\n");
    ASSERT_FALSE(fe::test::ThisUser().empty());
    for (const bool Sealed : {false, true}) {
        SCOPED_TRACE(Sealed ? "encrypted" : "plain");
        const std::string Path = F(Sealed ? "密钥.age" : "密钥.txt");
        std::vector<std::string> Args{"keygen", "-o", Path};
        if (Sealed)
            Args.insert(Args.end(), {"--passphrase", "--password-file", Pw});
        const TRun Made = Run(Args);
        ASSERT_EQ(Made.Exit, 0) << Made.Err;
        ASSERT_TRUE(Made.Err.starts_with("Public key: age1")) << Made.Err;
        const std::string Recipient = Made.Err.substr(12, Made.Err.find('\n') - 12);
        // Whom the list lets in (Wine, keeping no access lists of its own, maps it onto the
        // owner-only permission bits and drops its protection from inherited entries).
        const std::wstring List = fe::test::AccessList(PathFromUtf8(Path));
        std::vector<std::wstring> Who = fe::test::Allowed(List);
        std::sort(Who.begin(), Who.end());
        std::vector<std::wstring> Want{L"SY", fe::test::ThisUser()};
        std::sort(Want.begin(), Want.end());
        EXPECT_EQ(Who, Want) << fe::test::Utf8Of(std::filesystem::path(List));
        const DWORD Attributes = GetFileAttributesW(PathFromUtf8(Path).wstring().c_str());
        EXPECT_EQ(Attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
        const std::string Text = ReadText(Path);
        EXPECT_EQ(Text.starts_with("# created: "), !Sealed);
        const TRun Again = Run(Args);
        EXPECT_EQ(Again.Exit, 1) << Again.Err;
        EXPECT_EQ(ReadText(Path), Text);
        std::vector<std::string> Public{"keygen", "-y", Path};
        if (Sealed)
            Public.insert(Public.begin() + 2, {"--password-file", Pw});
        const TRun Shown = Run(Public);
        EXPECT_EQ(Shown.Exit, 0) << Shown.Err;
        EXPECT_EQ(Shown.Out, Recipient + "\n");
    }
}

} // namespace
