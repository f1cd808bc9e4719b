// fecrypt speaks one language at a time: Chinese under a Chinese locale (LC_ALL, else
// LC_MESSAGES, else LANG; on Windows the user's UI language where none is set), English
// otherwise, for its notices, errors, hints and --help alike.
#include "FecryptFixture.h"

#include "age/AgeFormat.h"
#include "cipher/FileCipher.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace fe::test::cli;

struct TLocale {
    const char* Name;
    const char* Lang;
    const char* LcAll;
    const char* LcMessages;
    bool Chinese;
};

const TLocale Locales[] = {
    {"LANG zh_CN", "zh_CN.UTF-8", nullptr, nullptr, true},
    {"LANG C", "C.UTF-8", nullptr, nullptr, false},
    {"LC_ALL C over LANG zh_CN", "zh_CN.UTF-8", "C.UTF-8", nullptr, false},
    {"LC_ALL zh_CN over LANG C", "C.UTF-8", "zh_CN.UTF-8", nullptr, true},
    {"LC_MESSAGES zh_TW over LANG C", "C.UTF-8", nullptr, "zh_TW.UTF-8", true},
    {"LC_MESSAGES C over LANG zh_CN", "zh_CN.UTF-8", nullptr, "C", false},
    {"empty LC_ALL leaves LC_MESSAGES", "C.UTF-8", "", "zh_CN.UTF-8", true},
    {"LANG en_US", "en_US.UTF-8", nullptr, nullptr, false},
};

// A line of Chinese output that still holds an English phrase, two words in a row, once the
// names of files (under Root) and the options are taken out; empty when there is none.
std::string EnglishPhrase(std::string Text, const std::string& Root) {
    for (std::size_t At; (At = Text.find(Root)) != std::string::npos;) {
        std::size_t End = Text.find_first_of("”:：\n", At);
        Text.erase(At, (End == std::string::npos ? Text.size() : End) - At);
    }
    std::smatch Found;
    static const std::regex Phrase("[A-Za-z]{2,} [A-Za-z]{2,}");
    return std::regex_search(Text, Found, Phrase) ? Found.str() : std::string();
}

class FecryptLocale : public FecryptTest {
protected:
    void TearDown() override {
        SetFecryptLocale("C.UTF-8");
        FecryptTest::TearDown();
    }
};

TEST_F(FecryptLocale, OneLanguageForEverythingItPrints) {
    const std::string Pw = PasswordFile("secret\n");
    const std::string Wrong = PasswordFile("wrong\n");
    for (const TLocale& L : Locales) {
        SCOPED_TRACE(L.Name);
        SetFecryptLocale(L.Lang, L.LcAll, L.LcMessages);
        WriteText(F("a.txt"), "hello");
        const TRun Enc = Run({"encrypt", "--password-file", Pw, F("a.txt")});
        const TRun Bad = Run({"decrypt", "--password-file", Wrong, F(Encrypted + "a.txt")});
        const TRun Usage = Run({"frob"});
        const TRun Missing = Run({"decrypt", "--password-file", Pw, F("gone.txt")});
        const TRun Help = Run({"--help"});
        EXPECT_EQ(Enc.Exit, 0) << Enc.Err;
        EXPECT_EQ(Bad.Exit, 1);
        EXPECT_EQ(Usage.Exit, 2);
        EXPECT_EQ(Missing.Exit, 1);
        if (L.Chinese) {
            EXPECT_EQ(Enc.Err.substr(Enc.Err.find('\n') + 1), "加密完成\n");
            EXPECT_NE(Enc.Err.find("fecrypt：警告：密码的 6 个字符中只有前 3 个有效"),
                      std::string::npos)
                << Enc.Err;
            // The library's own Chinese text, which the windows show: the catalog agrees.
            EXPECT_EQ(Bad.Err,
                      "fecrypt：错误：" + F(Encrypted + "a.txt") + "：" + fe::SWrongPassword +
                          "\nfecrypt：提示：密码或 --key-size 与加密这个文件时所用的不同\n");
            EXPECT_EQ(Usage.Err, "fecrypt：错误：未知的命令“frob”（应为 encrypt、decrypt、verify、"
                                 "convert、keygen 或 inspect）\nfecrypt：提示：请试试“fecrypt "
                                 "--help”\n");
            // The reason of a system error said by its kind, as the windows say it.
            EXPECT_NE(Missing.Err.find("：文件或它所在的文件夹不存在\n"), std::string::npos)
                << Missing.Err;
            EXPECT_EQ(Help.Out.rfind("用法：fecrypt encrypt", 0), 0u) << Help.Out;
            EXPECT_NE(Help.Out.find("\n退出状态：\n"), std::string::npos);
            for (const TRun* R : {&Enc, &Bad, &Usage, &Missing})
                EXPECT_EQ(EnglishPhrase(R->Err, FRoot), "") << R->Err;
        } else {
            EXPECT_EQ(PastKeyWarning(Enc.Err), "encryption complete\n");
            EXPECT_EQ(Bad.Err, "fecrypt: error: " + F(Encrypted + "a.txt") +
                                   ": wrong password, or the file is damaged\nfecrypt: hint: the "
                                   "password or the --key-size differs from the one used to "
                                   "encrypt this file\n");
            EXPECT_EQ(Usage.Err, "fecrypt: error: unknown command 'frob' (expected encrypt, "
                                 "decrypt, verify, convert, keygen or inspect)\nfecrypt: hint: "
                                 "try 'fecrypt --help'\n");
            EXPECT_NE(Missing.Err.find(": Cannot open file \""), std::string::npos) << Missing.Err;
            EXPECT_EQ(Help.Out.rfind("Usage: fecrypt encrypt", 0), 0u) << Help.Out;
            // Not a Chinese character anywhere but in the names of files and copies.
            for (const TRun* R : {&Enc, &Bad, &Usage}) {
                std::string Text = R->Err;
                for (std::size_t At; (At = Text.find(FRoot)) != std::string::npos;)
                    Text.erase(At, FRoot.size());
                for (const char* Name : {"已加密-", "a.txt"})
                    for (std::size_t At; (At = Text.find(Name)) != std::string::npos;)
                        Text.erase(At, std::string(Name).size());
                EXPECT_TRUE(std::all_of(Text.begin(), Text.end(), [](char C) {
                    return static_cast<unsigned char>(C) < 0x80;
                })) << R->Err;
            }
        }
        std::filesystem::remove(fe::test::PathFromUtf8(F(Encrypted + "a.txt")));
    }
}

#if FE_WITH_AGE // a build without age refuses age files before these texts come up
// The age file's errors and the notes of a folder's files, by template and by the catalog.
TEST_F(FecryptLocale, AgeErrorsAndNotesInChinese) {
    SetFecryptLocale("zh_CN.UTF-8");
    const std::string Pw = PasswordFile("secret\n");
    std::filesystem::create_directory(fe::test::PathFromUtf8(F("dir")));
    const std::string File = F("dir") + Separator + "plain.txt";
    WriteText(File, "plain");
    ASSERT_EQ(Run({"encrypt", "--overwrite", "--format", "age", "--password-file", Pw, File}).Exit,
              0);
    const TRun Twice = Run({"encrypt", "-r", "--format", "age", "--password-file", Pw, F("dir")});
    EXPECT_EQ(Twice.Exit, 0) << Twice.Err;
    EXPECT_NE(Twice.Err.find("：已经是加密文件（age 格式）；按文件夹中文件的规则跳过\n"),
              std::string::npos)
        << Twice.Err;
    const TRun Wrong = Run({"decrypt", "--password-file", PasswordFile("nope\n"), File});
    EXPECT_NE(Wrong.Err.find(std::string("：") + fe::SAgeWrongPassword + "\n"), std::string::npos)
        << Wrong.Err;
    EXPECT_NE(Wrong.Err.find("fecrypt：提示：密码与加密这个文件时所用的不同\n"), std::string::npos)
        << Wrong.Err;
    // inspect's layout and an encrypted identity file's wrong passphrase.
    const TRun Inspected = Run({"inspect", File, F("dir")});
    EXPECT_EQ(Inspected.Exit, 1);
    EXPECT_NE(Inspected.Out.find(File + "：age v1，二进制\n  接收者段：scrypt，工作因子 "),
              std::string::npos)
        << Inspected.Out;
    const std::string Key = F("key.age");
    ASSERT_EQ(Run({"keygen", "--passphrase", "--password-file", Pw, "-o", Key}).Exit, 0);
    const TRun WrongKey = Run({"keygen", "-y", "--password-file", PasswordFile("nope\n"), Key});
    EXPECT_NE(WrongKey.Err.find(Key + "：密钥文件的密码错误（"), std::string::npos) << WrongKey.Err;
    for (const TRun* R : {&Twice, &Wrong, &Inspected, &WrongKey}) {
        EXPECT_EQ(EnglishPhrase(R->Out, FRoot), "") << R->Out;
        EXPECT_EQ(EnglishPhrase(R->Err, FRoot), "") << R->Err;
    }
}

// An SSH key's refusals and an SSH stanza's damage come from the library, in fecrypt's
// language: a key with a passphrase given to -i, an RSA key of 1024 bits to --recipient, and
// the ssh-ed25519 stanza of the age command's file changed in its body (its tag still names
// the key, so the file is damaged rather than for another key).
TEST_F(FecryptLocale, SshKeyRefusalsAndDamageInEachLanguage) {
    const std::string Ssh = FE_AGE_SSH;
    std::string Weak = ReadText(Ssh + "/rsa1024.pub");
    Weak.erase(Weak.find('\n'));
    std::string Changed = ReadText(Ssh + "/by-age.age");
    const std::size_t Body = Changed.find('\n', Changed.find("-> ssh-ed25519 ")) + 1;
    ASSERT_GT(Body, 0u);
    Changed[Body] = Changed[Body] == 'A' ? 'B' : 'A';
    WriteText(F("bad.age"), Changed);
    WriteText(F("a.txt"), "hello");
    for (const bool Chinese : {true, false}) {
        SCOPED_TRACE(Chinese ? "zh_CN" : "C");
        SetFecryptLocale(Chinese ? "zh_CN.UTF-8" : "C.UTF-8");
        const TRun Locked = Run({"decrypt", "-i", Ssh + "/ed25519-passphrase", F("bad.age")});
        const TRun Small = Run({"encrypt", "--recipient", Weak, F("a.txt")});
        const TRun Broken = Run({"decrypt", "-i", Ssh + "/ed25519", F("bad.age")});
        EXPECT_EQ(Locked.Exit, 2) << Locked.Err;
        EXPECT_EQ(Small.Exit, 2) << Small.Err;
        EXPECT_EQ(Broken.Exit, 1) << Broken.Err;
        std::string SmallErr = Small.Err; // without the key's line, as given
        if (const std::size_t At = SmallErr.find(Weak); At != std::string::npos)
            SmallErr.erase(At, Weak.size());
        if (Chinese) {
            EXPECT_NE(Locked.Err.find("：这个 SSH 密钥有密码保护，本程序无法打开"),
                      std::string::npos)
                << Locked.Err;
            EXPECT_NE(
                SmallErr.find("：无效的 SSH 密钥：1024 位的 RSA 密钥太弱；age 至少需要 2048 位\n"),
                std::string::npos)
                << Small.Err;
            EXPECT_NE(Broken.Err.find(F("bad.age") + "：" + fe::SAgeDamaged + "\n"),
                      std::string::npos)
                << Broken.Err;
            EXPECT_EQ(EnglishPhrase(SmallErr, FRoot), "") << Small.Err;
            EXPECT_EQ(EnglishPhrase(Broken.Err, FRoot), "") << Broken.Err;
        } else {
            EXPECT_NE(Locked.Err.find(": this SSH key is protected by a passphrase, which this "
                                      "program cannot open"),
                      std::string::npos)
                << Locked.Err;
            EXPECT_NE(SmallErr.find(": invalid SSH key: an RSA key of 1024 bits is too weak; age "
                                    "needs at least 2048 bits\n"),
                      std::string::npos)
                << Small.Err;
            EXPECT_NE(Broken.Err.find(F("bad.age") + ": the file is damaged or not an encrypted "
                                                     "file\n"),
                      std::string::npos)
                << Broken.Err;
            for (const std::string& Err : {Locked.Err, SmallErr, Broken.Err})
                EXPECT_EQ(Err.find("："), std::string::npos) << Err;
        }
    }
}

#endif // FE_WITH_AGE

#ifdef _WIN32
// With no locale variable set, the user's UI language decides, as the system reports it.
TEST_F(FecryptLocale, WithoutLocaleVariablesTheUiLanguageDecides) {
    SetFecryptLocale(nullptr);
    const bool Chinese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
    const TRun Usage = Run({"frob"});
    EXPECT_EQ(Usage.Err.rfind(Chinese ? "fecrypt：错误：" : "fecrypt: error: ", 0), 0u)
        << Usage.Err;
}
#endif

} // namespace
