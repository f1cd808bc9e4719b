// The main form driven through a fake view: what both windows do, decided once and tested
// once, on any system without a display. The test's own thread plays the window's thread and
// pumps the run whenever the run wakes it.
#include "gui/common/MainForm.h"

#include "age/AgeIdentityFile.h"
#include "batch/BatchReport.h"
#include "batch/ScratchFile.h"
#include "cipher/FileCipher.h"
#include "gui/common/KeyStore.h"
#include "gui/common/Texts.h"
#include "platform/PlatformError.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "support/CipherFiles.h"
#include "support/ProgramRunner.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using fe::TBatchDirection;
using fe::TBatchOutcome;
using fe::gui::TMainForm;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Records what the form asks of the window; the list control is a vector of texts.
class TFakeView : public fe::gui::TMainView {
public:
    std::vector<std::string> Shown; // the list control
    std::u16string Password = u"secret";
    bool Overwrite = false;
    bool AgeFormat = false; // "age 格式", unchecked as every window starts
    std::vector<std::string> Log;
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::string> Links;
    std::function<std::vector<std::string>()> OnChooseFiles;
    std::vector<std::string> OpenedIn;   // the folder each Open dialog started in
    std::optional<std::u16string> Again; // the "确认密码" answer
    int Asked = 0;
    std::function<void()> OnShowProgress;
    // Called while "确认密码" is open, and while a notice is (its text given): what the
    // window's event loop delivers meanwhile.
    std::function<void()> OnAskAgain;
    std::function<void(const std::string& Text)> OnNotice;

    void ShowAppended(const std::string& Path) override { Shown.push_back(Path); }
    void ShowRemoved(int Index, int Count) override {
        Shown.erase(Shown.begin() + Index, Shown.begin() + Index + Count);
    }
    void ShowCleared() override { Shown.clear(); }
    std::u16string PasswordText() override { return Password; }
    bool OverwriteChecked() override { return Overwrite; }
    bool AgeFormatChecked() override { return AgeFormat; }
    void FocusPassword() override { Log.push_back("focus password"); }
    std::vector<std::string> ChooseFiles(const std::string& Folder) override {
        OpenedIn.push_back(Folder);
        return OnChooseFiles ? OnChooseFiles() : std::vector<std::string>();
    }
    std::optional<std::u16string> AskPasswordAgain() override {
        ++Asked;
        if (OnAskAgain)
            OnAskAgain();
        return Again;
    }
    bool AskYesNo(const std::string& Question) override {
        Log.push_back("question " + Question);
        return Answer;
    }
    bool Answer = false; // to AskYesNo
    void ShowNotice(const std::string& Text) override {
        Log.push_back("notice " + Text);
        if (OnNotice)
            OnNotice(Text);
    }
    void ShowError(const std::string& File, const std::string& Message) override {
        Log.push_back("error");
        Errors.emplace_back(File, Message);
    }
    void OpenLink(const std::string& Url) override { Links.push_back(Url); }
    // The key dialog: what the user does in it, played by the test.
    std::function<void()> OnKeysDialog;
    void ShowKeysDialog() override {
        Log.push_back("keys dialog");
        if (OnKeysDialog)
            OnKeysDialog();
    }
    std::vector<std::string> Copied; // the clipboard's texts
    void CopyText(const std::string& Text) override { Copied.push_back(Text); }
    std::string SaveAs, KeyFile; // the Save and the Open dialog's answers
    std::string ChooseSaveFile(const std::string&) override { return SaveAs; }
    std::string ChooseKeyFile(const std::string&) override { return KeyFile; }
    void ShowPasswordAdvice(const std::string& Line, const std::string& Detail) override {
        AdviceLine = Line;
        AdviceDetail = Detail;
        ++AdviceShown;
    }
    std::string AdviceLine, AdviceDetail;
    int AdviceShown = 0;
    void LockControls() override { Log.push_back("lock"); }
    void UnlockControls() override { Log.push_back("unlock"); }
    void ShowProgress(TBatchDirection, const fe::TBatchProgress&) override {
        Log.push_back("progress shown");
        if (OnShowProgress)
            OnShowProgress();
    }
    void UpdateProgress(const fe::TBatchProgress&) override {}
    void HideProgress() override { Log.push_back("progress hidden"); }
    void RunEnded(TBatchOutcome) override { Log.push_back("end"); }
    void CloseWindow() override { Log.push_back("close"); }
    void Wake() override {
        std::lock_guard<std::mutex> Lock(Mutex);
        Woken = true;
        Changed.notify_all();
    }

    // Plays the window's message loop until no run is going.
    void PumpWhileRunning(TMainForm& Form) {
        while (Form.Running()) {
            std::unique_lock<std::mutex> Lock(Mutex);
            Changed.wait(Lock, [this] { return Woken; });
            Woken = false;
            Lock.unlock();
            Form.Drain();
        }
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Woken = false;
};

class MainFormTest : public fe::test::TempDirTest {
protected:
    void SetUp() override {
        fe::test::TempDirTest::SetUp();
        // Never the user's own settings: the keys live in the test's folder.
        Form.SetKeyFolders(PathOf("settings") + FolderSep(), PathOf("ssh") + FolderSep());
    }
    static std::string FolderSep() {
#ifdef _WIN32
        return "\\";
#else
        return "/";
#endif
    }
    TFakeView View;
    TMainForm Form{View, fe::TBackgroundRun::NoProgressDialog};

    void Run(const std::function<void()>& Click) {
        Click();
        View.PumpWhileRunning(Form);
    }
};

// The list the form owns is the one the window shows, through every change.
TEST_F(MainFormTest, ListAndItsControlStayAlike) {
    View.OnChooseFiles = [] { return std::vector<std::string>{"/b", "/a"}; };
    Form.AddFiles({"/x", "/y", "/x"});
    Form.AddFilesClicked();
    EXPECT_THAT(Form.Files(), ElementsAre("/x", "/y", "/x", "/b", "/a"));
    EXPECT_TRUE(Form.RemoveEntry(1));
    EXPECT_FALSE(Form.RemoveEntry(4)); // no such entry
    EXPECT_FALSE(Form.RemoveEntry(-1));
    EXPECT_THAT(Form.Files(), ElementsAre("/x", "/x", "/b", "/a"));
    EXPECT_EQ(View.Shown, Form.Files());
}

#ifdef _WIN32
const std::string Sep = "\\";
#else
const std::string Sep = "/";
#endif

// The Open dialog starts where the user was: the folder of the last listed file, while it
// exists; else (nothing listed, a name without a folder, a folder gone) the view's default,
// the user's documents.
TEST_F(MainFormTest, OpenDialogStartsInTheLastListedFolder) {
    std::filesystem::create_directories(fe::test::PathFromUtf8(PathOf("夹")));
    const std::string Root = Sep == "/" ? "/" : PathOf("").substr(0, 3); // "C:\"
    const struct {
        std::vector<std::string> Listed;
        std::string Folder;
    } Cases[] = {
        {{}, ""},
        {{PathOf("夹") + Sep + "a.txt"}, PathOf("夹")},
        {{PathOf("夹") + Sep + "a.txt", PathOf("gone") + Sep + "b"}, ""},
        {{"bare-name"}, ""},
        {{Root + "x"}, Root},
    };
    for (const auto& Case : Cases) {
        TFakeView Fresh;
        TMainForm Other{Fresh, fe::TBackgroundRun::NoProgressDialog};
        Other.AddFiles(Case.Listed);
        Other.AddFilesClicked();
        EXPECT_THAT(Fresh.OpenedIn, ElementsAre(Case.Folder))
            << ::testing::PrintToString(Case.Listed);
    }
}

// A folder, however it comes (drop, Open dialog, command line, hand-over: all through
// AddFiles), stands for the regular files inside it at any depth, in the order of their paths,
// in its place among the other entries; duplicates stay. A folder with no file in it, even in
// its subfolders, is said in a notice shown once, after the list has what was found.
TEST_F(MainFormTest, FolderStandsForTheFilesInside) {
    const std::string Folder = PathOf("夹");
    std::filesystem::create_directories(fe::test::PathFromUtf8(PathOf("夹/sub")));
    std::filesystem::create_directories(fe::test::PathFromUtf8(PathOf("empty/deeper")));
    for (const std::string& File :
         {Folder + Sep + "b", Folder + Sep + "sub" + Sep + "c", Folder + Sep + "a"})
        WriteFile(File, fe::test::Pattern(3));
    const std::string Empty = PathOf("empty");
    View.OnChooseFiles = [&] { return std::vector<std::string>{Folder}; };

    Form.AddFiles({"/x", Folder, Empty, Folder + Sep + "a"});
    EXPECT_THAT(Form.Files(), ElementsAre("/x", Folder + Sep + "a", Folder + Sep + "b",
                                          Folder + Sep + "sub" + Sep + "c", Folder + Sep + "a"));
    EXPECT_EQ(View.Shown, Form.Files());
    EXPECT_THAT(View.Log, ElementsAre("notice 文件夹“" + Empty + "”中没有文件"));

    Form.AddFilesClicked(); // the dialog's choice goes the same way
    EXPECT_EQ(Form.Files().size(), 8u);
    EXPECT_EQ(Form.Files().back(), Folder + Sep + "sub" + Sep + "c");
    EXPECT_EQ(View.Shown, Form.Files());
}

#ifndef _WIN32
// A subfolder that cannot be read: the files found are listed all the same, and a notice says
// the folder's list is incomplete and why.
TEST_F(MainFormTest, FolderWithAnUnreadablePartListsWhatWasFound) {
    const std::string Folder = PathOf("f");
    std::filesystem::create_directories(std::filesystem::path(Folder) / "locked");
    WriteFile(Folder + "/locked/hidden", fe::test::Pattern(3));
    WriteFile(Folder + "/seen", fe::test::Pattern(3));
    std::filesystem::permissions(std::filesystem::path(Folder) / "locked",
                                 std::filesystem::perms::none);
    if (access((Folder + "/locked").c_str(), R_OK) == 0) {
        std::filesystem::permissions(std::filesystem::path(Folder) / "locked",
                                     std::filesystem::perms::owner_all);
        GTEST_SKIP() << "permissions do not bind this user (root)";
    }
    Form.AddFiles({Folder});
    std::filesystem::permissions(std::filesystem::path(Folder) / "locked",
                                 std::filesystem::perms::owner_all);
    EXPECT_THAT(Form.Files(), ElementsAre(Folder + "/seen"));
    // The reason in words, not the system's "Permission denied" of the C locale.
    EXPECT_THAT(View.Log, ElementsAre("notice 文件夹“" + Folder +
                                      "”中有无法读取的部分，其中的文件未能列出：没有权限，或文件、"
                                      "磁盘是只读的"));
}
#endif

// The Open dialog failing shows an error box and changes nothing.
TEST_F(MainFormTest, OpenDialogFailureIsShown) {
    View.OnChooseFiles = []() -> std::vector<std::string> {
        throw std::runtime_error("no dialog");
    };
    Form.AddFilesClicked();
    EXPECT_THAT(View.Errors, ElementsAre(std::pair<std::string, std::string>("", "no dialog")));
    EXPECT_THAT(Form.Files(), IsEmpty());
}

// The password is asked once more only before an encryption over the listed files with a
// password typed; a different or cancelled answer starts nothing.
TEST_F(MainFormTest, ConfirmationBeforeAnEncryptionInPlace) {
    struct {
        const char* What;
        bool Overwrite;
        std::u16string Password;
        std::optional<std::u16string> Again;
        bool Decrypt;
        int Asked;
        bool Runs;
        bool Differ;
    } const Cases[] = {
        {"copy", false, u"pw", std::nullopt, false, 0, true, false},
        {"decrypt in place", true, u"pw", std::nullopt, true, 0, true, false},
        {"empty password", true, u"", std::nullopt, false, 0, true, false},
        {"same again", true, u"pw", u"pw", false, 1, true, false},
        {"cancelled", true, u"pw", std::nullopt, false, 1, false, false},
        {"different", true, u"pw", u"pW", false, 1, false, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        View.Log.clear();
        View.Asked = 0;
        View.Overwrite = C.Overwrite;
        View.Password = C.Password;
        View.Again = C.Again;
        Run([&] { C.Decrypt ? Form.DecryptClicked() : Form.EncryptClicked(); });
        EXPECT_EQ(View.Asked, C.Asked);
        if (C.Runs)
            EXPECT_EQ(View.Log.front(), "lock");
        else if (C.Differ)
            EXPECT_THAT(View.Log, ElementsAre(std::string("notice ") + fe::gui::SPasswordsDiffer,
                                              "focus password"));
        else
            EXPECT_THAT(View.Log, IsEmpty());
    }
}

// Encrypt, then decrypt the copies: the notice, then the list emptied.
TEST_F(MainFormTest, EncryptAndDecryptEmptyTheList) {
    const std::string File = PathOf("a.txt");
    WriteFile(File, fe::test::Pattern(100));
    Form.AddFiles({File});
    Run([&] { Form.EncryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre("lock", "notice 加密完成", "unlock", "end"));
    EXPECT_THAT(Form.Files(), IsEmpty());
    EXPECT_THAT(View.Shown, IsEmpty());

    View.Log.clear();
    Form.AddFiles({PathOf("已加密-a.txt")});
    Run([&] { Form.DecryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre("lock", "notice 解密完成", "unlock", "end"));
    EXPECT_EQ(ReadFile(PathOf("已解密-已加密-a.txt")), fe::test::Pattern(100));
}

// "age 格式" decides what "加密文件" writes: age files checked, the program's own format
// unchecked (as every window starts). Decryption asks nothing of the box: one run takes both
// formats, file by file.
TEST_F(MainFormTest, AgeBoxChoosesTheFormatOfAnEncryption) {
#if !FE_WITH_AGE
    GTEST_SKIP() << "this build has no age support (FE_WITH_AGE=OFF)";
#endif
    const fe::test::Bytes Plain = fe::test::Pattern(70000);
    const std::string Magic = "age-encryption.org/v1\n";
    const auto StartsAge = [&](const fe::test::Bytes& File) {
        return File.size() > Magic.size() && std::equal(Magic.begin(), Magic.end(), File.begin());
    };
    WriteFile(PathOf("own"), Plain);
    WriteFile(PathOf("age"), Plain);
    Form.AddFiles({PathOf("own")});
    Run([&] { Form.EncryptClicked(); });
    View.AgeFormat = true;
    Form.AddFiles({PathOf("age")});
    Run([&] { Form.EncryptClicked(); });
    const fe::test::Bytes Own = ReadFile(PathOf("已加密-own"));
    EXPECT_EQ(Own.size(), 8 + (Plain.size() + 15) / 16 * 16);
    EXPECT_FALSE(StartsAge(Own));
    EXPECT_TRUE(StartsAge(ReadFile(PathOf("已加密-age.age")))); // named as an age file

    // Both formats in one run, the box still checked: the old file opens the old way, and the
    // age file's copy drops its ".age".
    View.Log.clear();
    Form.AddFiles({PathOf("已加密-age.age"), PathOf("已加密-own")});
    Run([&] { Form.DecryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre("lock", "notice 解密完成", "unlock", "end"));
    EXPECT_EQ(ReadFile(PathOf("已解密-已加密-own")), Plain);
    EXPECT_EQ(ReadFile(PathOf("已解密-已加密-age")), Plain);
}

// With "age 格式" checked, files of the old format in the list are asked about once, counted;
// a yes converts them (beside them as NAME.age, their plain text straight into age) while the
// plain files are encrypted as ever; a no refuses them as encrypted already. Unchecked, or
// with no old file listed, nothing is asked.
TEST_F(MainFormTest, EncryptionToAgeAsksOnceToConvertTheOldFiles) {
#if !FE_WITH_AGE
    GTEST_SKIP() << "this build has no age support (FE_WITH_AGE=OFF)";
#endif
    const fe::test::Bytes Plain = fe::test::Pattern(100, 4);
    WriteFile(PathOf("plain"), Plain);
    WriteFile(PathOf("old1"), fe::test::Encrypted(Plain, View.Password));
    WriteFile(PathOf("old2"), fe::test::Encrypted(Plain, View.Password));
    const std::string Question =
        "question 列表中有 2 个旧格式的加密文件，用这个密码把它们转换成 age 格式吗？";
    const auto AgePlain = [&](const std::string& Name) {
        fe::TMemoryStream Source(ReadFile(PathOf(Name))), Dest;
        fe::DecryptStreamAs(Source, Dest, View.Password, fe::AesKeySize128, fe::TFileFormat::Age);
        return Dest.Data();
    };

    View.AgeFormat = true;
    View.Answer = false;
    Form.AddFiles({PathOf("old1"), PathOf("plain"), PathOf("old2")});
    Run([&] { Form.EncryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre(Question, "lock", "error", "unlock", "end"));
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_THAT(View.Errors[0].second, HasSubstr("已经是加密文件"));
    EXPECT_FALSE(fe::test::Exists(PathOf("old1.age")));

    View.Log.clear();
    View.Answer = true;
    Run([&] { Form.EncryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre(Question, "lock", "notice 加密完成", "unlock", "end"));
    EXPECT_EQ(AgePlain("old1.age"), Plain);
    EXPECT_EQ(AgePlain("old2.age"), Plain);
    EXPECT_EQ(AgePlain("已加密-plain.age"), Plain);
    EXPECT_EQ(ReadFile(PathOf("old1")), fe::test::Encrypted(Plain, View.Password)); // kept

    // A file whose length is a multiple of 16 lets the old format check no password at all:
    // the end notice says so, in Chinese, with where the age file went.
    const fe::test::Bytes Whole = fe::test::Pattern(64, 5);
    WriteFile(PathOf("old3"), fe::test::Encrypted(Whole, View.Password));
    View.Log.clear();
    Form.AddFiles({PathOf("old3")});
    Run([&] { Form.EncryptClicked(); });
    EXPECT_THAT(View.Log,
                Contains("notice 加密完成\n旧格式只用 0 个字节的填充检查了密码；请先解密“" +
                         PathOf("old3.age") + "”，确认无误后再删除原文件"));
    EXPECT_EQ(AgePlain("old3.age"), Whole);

    // Nothing old listed, or the box unchecked: no question.
    View.Log.clear();
    Form.AddFiles({PathOf("plain")});
    Run([&] { Form.EncryptClicked(); });
    View.AgeFormat = false;
    Form.AddFiles({PathOf("old1")});
    Run([&] { Form.EncryptClicked(); });
    for (const std::string& Line : View.Log)
        EXPECT_THAT(Line, ::testing::Not(::testing::StartsWith("question"))) << Line;
}

// A folder listed in the window is encrypted into copies and decrypted back: its files that
// are encrypted already (eight zero bytes, an empty file's encryption) are skipped by the
// encryption, its plain originals beside the copies by the decryption, and the end notice says
// how many. Only a folder's files are skipped: the same file listed on its own is refused, with
// the advice, as fecrypt refuses it. An entry removed from the list takes its mark along.
TEST_F(MainFormTest, AFolderIsEncryptedIntoCopiesAndDecryptedBackWithTheSkippedCounted) {
    const std::string Folder = PathOf("夹");
    std::filesystem::create_directories(fe::test::PathFromUtf8(Folder));
    const fe::test::Bytes Text{'n', 'o', 't', 'e', 's', '\n'};
    WriteFile(Folder + Sep + "a.txt", Text);
    WriteFile(Folder + Sep + "z", fe::test::Bytes(8, 0));
    WriteFile(PathOf("alone"), Text);

    Form.AddFiles({Folder});
    Run([&] { Form.EncryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre("lock", "notice 加密完成\n已跳过文件夹中 1 个已经加密的文件",
                                      "unlock", "end"));
    EXPECT_TRUE(fe::test::Exists(Folder + Sep + "已加密-a.txt"));
    EXPECT_FALSE(fe::test::Exists(Folder + Sep + "已加密-z"));
    EXPECT_THAT(Form.Files(), IsEmpty());

    View.Log.clear();
    Form.AddFiles({PathOf("alone"), Folder}); // a.txt, z, 已加密-a.txt, by their paths
    ASSERT_TRUE(Form.RemoveEntry(0));
    Run([&] { Form.DecryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre("lock", "notice 解密完成\n已跳过文件夹中 1 个没有加密的文件",
                                      "unlock", "end"));
    EXPECT_EQ(ReadFile(Folder + Sep + "已解密-已加密-a.txt"), Text);
    EXPECT_EQ(ReadFile(Folder + Sep + "已解密-z"), fe::test::Bytes());
    EXPECT_FALSE(fe::test::Exists(Folder + Sep + "已解密-a.txt"));

    View.Log.clear();
    Form.AddFiles({Folder + Sep + "z"});
    Run([&] { Form.EncryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre("lock", "error", "unlock", "end"));
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_EQ(View.Errors[0].first, Folder + Sep + "z");
    EXPECT_THAT(View.Errors[0].second, HasSubstr("已经是加密文件（本程序自己的格式）"));
    EXPECT_THAT(View.Errors[0].second, HasSubstr("\n请先解密它"));
    EXPECT_THAT(Form.Files(), ElementsAre(Folder + Sep + "z"));
    EXPECT_FALSE(fe::test::Exists(Folder + Sep + "已加密-z"));
}

// An error names the listed file and adds the advice for its kind; the entries done before
// it leave the list once the box is closed, the failing one and those after it stay.
TEST_F(MainFormTest, ErrorNamesTheFileWithAdviceAndDoneEntriesLeave) {
    const std::string Good = PathOf("good"), Plain = PathOf("plain"), Later = PathOf("later");
    WriteFile(Good, fe::test::Pattern(17));
    WriteFile(Plain, fe::test::Pattern(21)); // never encrypted: damaged for a decryption
    WriteFile(Later, fe::test::Pattern(5));
    Form.AddFiles({Good});
    Run([&] { Form.EncryptClicked(); });
    View.Log.clear();
    Form.AddFiles({PathOf("已加密-good"), Plain, Later});
    Run([&] { Form.DecryptClicked(); });

    EXPECT_THAT(View.Log, ElementsAre("lock", "error", "unlock", "end"));
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_EQ(View.Errors[0].first, Plain);
    const std::string Hint = fe::FailureHint(fe::TErrorKind::Damaged, fe::THintAudience::Window);
    const std::string& Message = View.Errors[0].second;
    ASSERT_GT(Message.size(), Hint.size() + 1);
    EXPECT_EQ(Message.substr(Message.size() - Hint.size() - 1), "\n" + Hint);
    EXPECT_THAT(Form.Files(), ElementsAre(Plain, Later));
    EXPECT_EQ(View.Shown, Form.Files());
}

// What is left of a window's message once the paths it names are taken out, and the few
// names that are Latin in Chinese too: any ASCII letter left is English that reached the
// window.
bool HasEnglish(std::string Message, const std::vector<std::string>& Paths) {
    for (const std::string& Path : Paths)
        for (std::size_t At; !Path.empty() && (At = Message.find(Path)) != std::string::npos;)
            Message.erase(At, Path.size());
    for (const char* Name : {"Windows", "age", "MiB"})
        for (std::size_t At; (At = Message.find(Name)) != std::string::npos;)
            Message.erase(At, std::string(Name).size());
    return std::any_of(Message.begin(), Message.end(),
                       [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); });
}

// Every error a run can end in is told in Chinese in the error box, whatever the system's
// language: the program's template translated, the system's reason in words by its kind, the
// advice below. One table for both windows, through the form: each case is raised in a real
// run, at the moment before the replacement (GBeforeReplaceHook), where the run's own errors
// come from.
TEST_F(MainFormTest, ErrorsAreToldInChineseByTheirKind) {
    namespace P = fe::platform;
    using fe::TErrorKind;
    const std::string File = PathOf("f.txt");
    const std::string Copy = PathOf("已加密-f.txt");
    const std::string Kept = PathOf(".f.txt~");
    const auto Create = [](TErrorKind Kind) {
        return [Kind](const std::string& Dest) {
            throw fe::EFCreateError(Dest, P::SystemErrorCode(Kind));
        };
    };
    const std::string NoRoom = "没有足够的空间写入结果；文件保持原样";
    struct TCase {
        const char* Name;
        std::function<void(const std::string& Dest)> Raise;
        std::string Expected; // the whole message, advice included
    };
    const TCase Cases[] = {
        {"missing", Create(TErrorKind::NotFound),
         "无法创建文件“" + Copy + "”：文件或它所在的文件夹不存在"},
        {"permission denied", Create(TErrorKind::AccessDenied),
         "无法创建文件“" + Copy + "”：没有权限，或文件、磁盘是只读的"},
        {"no room", Create(TErrorKind::NoSpace),
         "无法创建文件“" + Copy + "”：磁盘空间或配额已满\n" + NoRoom},
        {"too large", Create(TErrorKind::TooLarge),
         "无法创建文件“" + Copy + "”：超出了系统或文件系统允许的文件大小\n" + NoRoom},
        {"name too long", Create(TErrorKind::NameTooLong),
         "无法创建文件“" + Copy + "”：文件名对这个文件系统来说太长\n" +
             "文件名对这个文件系统来说太长（副本的名字还要加上前缀，age 文件还要加上“.age”）；"
             "文件保持原样"},
        {"in use", Create(TErrorKind::Busy), "无法创建文件“" + Copy + "”：文件正被另一个程序使用"},
        {"exists", Create(TErrorKind::Exists), "无法创建文件“" + Copy + "”：已有同名的文件"},
        {"not a file", Create(TErrorKind::NotAFile), "无法创建文件“" + Copy + "”：不是普通文件"},
        {"device failed", Create(TErrorKind::Io), "无法创建文件“" + Copy + "”：设备读写出错"},
        {"invalid", Create(TErrorKind::InvalidArgument), "无法创建文件“" + Copy + "”：无效的参数"},
        {"a folder", [](const std::string& Dest) { throw fe::EFOpenError(Dest, P::ErrorIsFolder); },
         "无法打开文件“" + Copy + "”：这是一个文件夹"},
        {"a device name",
         [](const std::string& Dest) { throw fe::EFOpenError(Dest, P::ErrorReservedName); },
         "无法打开文件“" + Copy + "”：这是 Windows 保留的设备名"},
        {"write with a reason",
         [](const std::string&) {
             throw fe::EWriteError(
                 fe::SWriteError, TErrorKind::NoSpace,
                 {fe::TErrorTemplate::WriteError, {}, P::SystemErrorCode(TErrorKind::NoSpace)});
         },
         "写入文件时出错：磁盘空间或配额已满\n" + NoRoom},
        {"read cut short", [](const std::string&) { throw fe::EReadError(); }, "读取文件时出错"},
        {"flush",
         [](const std::string&) {
             throw fe::EOSError(P::SystemErrorCode(TErrorKind::Io), "Flush",
                                {fe::TErrorTemplate::Flush, {"X"}});
         },
         "无法把文件“X”写入磁盘：设备读写出错"},
        {"out of memory", [](const std::string&) { throw std::bad_alloc(); },
         "内存不足\n系统给出的内存不够（打开或写入 age 文件约需 260 MiB）；请关闭其他程序后再试；"
         "文件保持原样"},
        {"original kept",
         [&](const std::string& Dest) {
             throw fe::Exception("kept", TErrorKind::OriginalKept,
                                 {fe::TErrorTemplate::OriginalKept, {Dest, Kept}});
         },
         "“" + Copy + "”已是新的内容，但文件系统把被替换的文件保留为“" + Kept +
             "”：原文件仍然存在\n文件系统在替换时留下了原文件；请检查新文件，再自己删除原文件"},
        {"changed", [](const std::string& Dest) { fe::batch::ReportChanged(Dest); },
         "“" + Copy + "”在读取时被改动了；没有替换任何文件"},
    };
    WriteFile(File, fe::test::Pattern(19));
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        View.Errors.clear();
        fe::GBeforeReplaceHook = C.Raise;
        Form.AddFiles({File});
        Run([&] { Form.EncryptClicked(); });
        fe::GBeforeReplaceHook = nullptr;
        ASSERT_EQ(View.Errors.size(), 1u);
        EXPECT_EQ(View.Errors[0].first, File);
        EXPECT_EQ(View.Errors[0].second, C.Expected);
        EXPECT_FALSE(HasEnglish(View.Errors[0].second, {Copy, Kept, "X"})) << View.Errors[0].second;
        Form.RemoveEntry(0);
    }
}

// The run's own failures, met as a user meets them: each throw site gives the window its
// parts.
TEST_F(MainFormTest, RunsFailuresReachTheWindowInChinese) {
    const std::string Gone = PathOf("gone.txt"), Folder = PathOf("folder");
    WriteFile(Folder, fe::test::Pattern(3));
    Form.AddFiles({Gone, Folder});
    std::filesystem::remove(fe::test::PathFromUtf8(Folder));
    std::filesystem::create_directory(fe::test::PathFromUtf8(Folder)); // listed, now a folder
    Run([&] { Form.EncryptClicked(); });
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_EQ(View.Errors[0].second, "无法打开文件“" + Gone + "”：文件或它所在的文件夹不存在");
    Form.RemoveEntry(0);
    Run([&] { Form.EncryptClicked(); });
    ASSERT_EQ(View.Errors.size(), 2u);
    EXPECT_EQ(View.Errors[1].second, "无法打开文件“" + Folder + "”：这是一个文件夹");

    // A copy that would replace a file listed in the same run.
    const std::string A = PathOf("a"), CopyOfA = PathOf("已加密-a");
    WriteFile(A, fe::test::Pattern(5));
    WriteFile(CopyOfA, fe::test::Pattern(5));
    Form.RemoveEntry(0);
    Form.AddFiles({CopyOfA, A});
    Run([&] { Form.EncryptClicked(); });
    ASSERT_EQ(View.Errors.size(), 3u);
    EXPECT_EQ(View.Errors[2].first, A);
    EXPECT_EQ(View.Errors[2].second,
              "副本“" + CopyOfA + "”会替换本次列出的一个文件；什么也没有写入");

    // A damaged age file gets the advice for age files (no scrypt: its header does not parse).
    const std::string Age = PathOf("t.age");
    fe::test::Bytes Header;
    for (const char C : std::string("age-encryption.org/v1\n-> scrypt\n"))
        Header.push_back(static_cast<std::uint8_t>(C));
    WriteFile(Age, Header);
    Form.RemoveEntry(0);
    Form.AddFiles({Age});
    Run([&] { Form.DecryptClicked(); });
    ASSERT_EQ(View.Errors.size(), 4u);
    EXPECT_EQ(View.Errors[3].first, Age);
#if FE_WITH_AGE
    EXPECT_EQ(View.Errors[3].second,
              "文件已损坏或不是加密文件\n这是完整的、写入后未被改动过的 age 文件吗？");
#else
    EXPECT_EQ(View.Errors[3].second, "这个版本的程序不能读写 age 文件");
#endif
    Form.RemoveEntry(0);

#ifndef _WIN32
    // A copy's name past the file system's 255 bytes by its prefix.
    const std::string Long = PathOf(std::string(250, 'n'));
    const std::string LongCopy = PathOf("已加密-" + std::string(250, 'n'));
    WriteFile(Long, fe::test::Pattern(3));
    Form.AddFiles({Long});
    Run([&] { Form.EncryptClicked(); });
    ASSERT_EQ(View.Errors.size(), 5u);
    EXPECT_EQ(
        View.Errors[4].second,
        "无法创建文件“" + LongCopy +
            "”：文件名对这个文件系统来说太长\n文件名对这个文件系统来说太长（副本的名字还要加上"
            "前缀，age 文件还要加上“.age”）；文件保持原样");
#else
    const std::string LongCopy;
#endif
    for (const auto& Error : View.Errors)
        EXPECT_FALSE(HasEnglish(Error.second, {Gone, Folder, CopyOfA, LongCopy})) << Error.second;
}

// No password: the notice, then the focus goes where the password is typed.
TEST_F(MainFormTest, NoPasswordFocusesThePasswordBox) {
    View.Password.clear();
    Form.AddFiles({PathOf("a")});
    Run([&] { Form.EncryptClicked(); });
    EXPECT_THAT(View.Log,
                ElementsAre("lock", "notice 请输入密码", "unlock", "focus password", "end"));
    EXPECT_THAT(Form.Files(), ElementsAre(PathOf("a")));
}

// During a run nothing changes the list: no additions, no removal, no second run.
TEST_F(MainFormTest, ListIsLockedDuringARun) {
    const std::string File = PathOf("big");
    WriteFile(File, fe::test::Pattern(1 << 20));
    Form.AddFiles({File});
    View.OnChooseFiles = [] { return std::vector<std::string>{"/chosen"}; };
    Form.EncryptClicked();
    ASSERT_TRUE(Form.Running());
    Form.AddFiles({"/dropped"});
    Form.AddFilesClicked();
    EXPECT_FALSE(Form.RemoveEntry(0));
    View.PumpWhileRunning(Form);
    EXPECT_THAT(Form.Files(), IsEmpty());
    EXPECT_THAT(View.Shown, IsEmpty());
}

// Files another start hands over during a run are not dropped: they wait for the run's end
// and are added after the run has trimmed the list, in the order they came.
TEST_F(MainFormTest, FilesHandedOverDuringARunAreAddedAtItsEnd) {
    const std::string File = PathOf("big");
    WriteFile(File, fe::test::Pattern(1 << 20));
    Form.AddFiles({File});
    Form.EncryptClicked();
    ASSERT_TRUE(Form.Running());
    Form.FilesHandedOver({"/one", "/two"});
    Form.FilesHandedOver({"/three"});
    EXPECT_THAT(Form.Files(), ElementsAre(File)); // the run's list stays as it took it
    View.PumpWhileRunning(Form);
    EXPECT_THAT(Form.Files(), ElementsAre("/one", "/two", "/three"));
    EXPECT_EQ(View.Shown, Form.Files());
}

// "确认密码" runs the window's event loop: a file handed over or dropped while it is open
// waits, as during a run, so that the run encrypts in place only the list the user confirmed.
// What waited is listed after that run has ended, or right after a confirmation that starts
// none; a file handed over during the mismatch notice (or the run's end notice) comes after
// them.
TEST_F(MainFormTest, FilesThatComeDuringTheConfirmationWaitForIt) {
    struct {
        const char* What;
        std::optional<std::u16string> Again;
        bool Runs;
        bool Differ;
    } const Cases[] = {
        {"confirmed", u"secret", true, false},
        {"cancelled", std::nullopt, false, false},
        {"different", u"Secret", false, true},
    };
    const fe::test::Bytes Plain = fe::test::Pattern(40);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Listed = PathOf(std::string(C.What) + "-a"),
                          HandedOver = PathOf(std::string(C.What) + "-c2"),
                          Dropped = PathOf(std::string(C.What) + "-dropped"),
                          Late = PathOf(std::string(C.What) + "-late");
        for (const std::string& File : {Listed, HandedOver, Dropped, Late})
            WriteFile(File, Plain);
        TFakeView View;
        TMainForm Form(View, fe::TBackgroundRun::NoProgressDialog);
        Form.AddFiles({Listed});
        View.Overwrite = true;
        View.Again = C.Again;
        View.OnAskAgain = [&] {
            Form.FilesHandedOver({HandedOver});
            Form.AddFiles({Dropped});
            EXPECT_THAT(Form.Files(), ElementsAre(Listed)); // what the user is confirming
            EXPECT_EQ(View.Shown, Form.Files());
        };
        bool LateSent = false;
        View.OnNotice = [&](const std::string&) {
            if (!std::exchange(LateSent, true))
                Form.FilesHandedOver({Late});
        };
        Form.EncryptClicked();
        View.PumpWhileRunning(Form);

        EXPECT_EQ(View.Asked, 1);
        for (const std::string& File : {HandedOver, Dropped, Late})
            EXPECT_EQ(ReadFile(File), Plain) << File;
        EXPECT_EQ(ReadFile(Listed).size(), C.Runs ? 8 + 48u : Plain.size());
        if (C.Runs) {
            EXPECT_THAT(View.Log, ElementsAre("lock", "notice 加密完成", "unlock", "end"));
            EXPECT_THAT(Form.Files(), ElementsAre(HandedOver, Dropped, Late));
        } else if (C.Differ) {
            EXPECT_THAT(View.Log, ElementsAre(std::string("notice ") + fe::gui::SPasswordsDiffer,
                                              "focus password"));
            EXPECT_THAT(Form.Files(), ElementsAre(Listed, HandedOver, Dropped, Late));
        } else {
            EXPECT_THAT(View.Log, IsEmpty());
            EXPECT_THAT(Form.Files(), ElementsAre(Listed, HandedOver, Dropped));
        }
        EXPECT_EQ(View.Shown, Form.Files());

        // Nothing waits any more: the next hand-over is listed at once.
        Form.FilesHandedOver({"/next"});
        EXPECT_EQ(Form.Files().back(), "/next");
    }
}

// Closing the window during a run cancels it; the window closes once it has ended, with no
// "已取消" to acknowledge, and the list keeps the entry that was not done.
TEST_F(MainFormTest, CloseDuringARunCancelsThenCloses) {
    EXPECT_TRUE(Form.CloseRequested());
    const std::string File = PathOf("big");
    WriteFile(File, fe::test::Pattern(4 << 20));
    Form.AddFiles({File});
    Form.EncryptClicked();
    EXPECT_FALSE(Form.CloseRequested());
    View.PumpWhileRunning(Form);
    EXPECT_THAT(View.Log, ElementsAre("lock", "unlock", "end", "close"));
    EXPECT_THAT(Form.Files(), ElementsAre(File));
    EXPECT_FALSE(Exists(PathOf("已加密-big")));
}

// The progress dialog's Cancel: "已取消", and the entry stays listed.
TEST(MainFormCancel, CancelFromTheProgressDialog) {
    TFakeView View;
    TMainForm Form(View, std::chrono::milliseconds(0));
    const std::filesystem::path Dir = fe::test::MakeTempFolder();
    const std::string File = fe::test::Utf8Of(Dir / "big");
    fe::test::WriteFile(File, fe::test::Pattern(3 << 20));
    Form.AddFiles({File});
    View.OnShowProgress = [&] { Form.RequestCancel(); };
    Form.EncryptClicked();
    View.PumpWhileRunning(Form);
    EXPECT_THAT(View.Log, ElementsAre("lock", "progress shown", "progress hidden", "notice 已取消",
                                      "unlock", "end"));
    EXPECT_THAT(Form.Files(), ElementsAre(File));
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
}

// The two links open the addresses the build was given.
TEST_F(MainFormTest, LinksOpenTheirAddresses) {
    Form.DownloadLinkClicked();
    Form.ContactLinkClicked();
    EXPECT_THAT(View.Links, ElementsAre(FE_DOWNLOAD_URL, FE_CONTACT_URL));
}

// The characters of a password the old format's 16-byte key depends on, found from the key
// itself: a character counts when changing it changes the key.
int CountedByTheKey(const std::u16string& Password) {
    const auto Key = [](const std::u16string& P) {
        std::array<std::uint8_t, 16> K{};
        fe::AesPasswordToKey(P, K.data(), K.size());
        return K;
    };
    int Counted = 0;
    for (std::size_t I = 0; I < Password.size(); ++I) {
        std::u16string Other = Password;
        const bool Pair = Password[I] >= 0xD800 && Password[I] <= 0xDBFF;
        // Both bytes of the unit changed (a surrogate stays one of its kind).
        Other[I] = static_cast<char16_t>(Other[I] ^ 0x0101);
        if (Pair)
            Other[I + 1] = static_cast<char16_t>(Other[I + 1] ^ 0x0101);
        if (Key(Other) != Key(Password))
            ++Counted;
        if (Pair)
            ++I;
    }
    return Counted;
}

// While the password is typed, the window says how strong it is and, with "age 格式"
// unchecked, how many of its characters the old format's key takes: half of a short
// password's (rounded up), never more than 8; "age 格式" takes them all. The counts agree with
// the key the old format makes.
TEST_F(MainFormTest, PasswordAdviceTellsTheCharactersThatCount) {
    struct TCase {
        const char* Name;
        std::u16string Password;
        int Counted, Total;
    };
    const TCase Cases[] = {
        {"ASCII", u"secret12", 4, 8},
        {"odd length", u"abc", 2, 3},
        {"long ASCII", u"correct horse battery staple", 8, 28},
        {"Chinese", u"蓝松晚钟文件", 3, 6},
        {"mixed", u"密码abc123", 4, 8},
        {"outside the BMP", u"\U0001F600\U0001F600ab", 2, 4},
        {"one character", u"x", 1, 1},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ASSERT_EQ(CountedByTheKey(Case.Password), Case.Counted); // the table against the key
        View.Password = Case.Password;
        View.AgeFormat = false;
        Form.PasswordChanged();
        const std::string Counts = "旧格式只用前 " + std::to_string(Case.Counted) + " 个字符（共 " +
                                   std::to_string(Case.Total) + " 个）";
        if (Case.Counted < Case.Total) {
            EXPECT_THAT(View.AdviceLine, ::testing::HasSubstr(Counts + "，“age 格式”用全部字符"));
            EXPECT_THAT(View.AdviceDetail,
                        ::testing::HasSubstr("长度相同且前 " + std::to_string(Case.Counted) +
                                             " 个字符相同的密码能打开同样的文件"));
        } else {
            EXPECT_THAT(View.AdviceLine, ::testing::Not(::testing::HasSubstr("旧格式")));
        }
        // "age 格式" checked: every character counts, and the line says nothing of the old
        // format.
        View.AgeFormat = true;
        const int Before = View.AdviceShown;
        Form.AgeFormatChanged();
        EXPECT_EQ(View.AdviceShown, Before + 1);
        EXPECT_THAT(View.AdviceLine, ::testing::StartsWith("密码强度："));
        EXPECT_THAT(View.AdviceLine, ::testing::Not(::testing::HasSubstr("旧格式")));
        EXPECT_THAT(View.AdviceDetail, ::testing::Not(::testing::HasSubstr("旧格式")));
    }
    // No password, nothing to say: the line and the tooltip are emptied.
    View.Password.clear();
    Form.PasswordChanged();
    EXPECT_EQ(View.AdviceLine, "");
    EXPECT_EQ(View.AdviceDetail, "");
}

// The strength is an estimate from length and character classes over the characters that
// count, capped by the bits the key holds: the old format's few characters make even a long
// password weak.
TEST_F(MainFormTest, PasswordStrengthByLengthAndClasses) {
    struct TCase {
        std::u16string Password;
        bool Age;
        const char* Line; // its start
    };
    const TCase Cases[] = {
        {u"abc", false, "密码强度：很弱（约 9 位）"},               // a, b: 2 x log2(26)
        {u"secret12", false, "密码强度：很弱（约 18 位）"},         // "secr": 4 x log2(26)
        {u"secret12", true, "密码强度：弱（约 41 位）"},            // 8 x log2(36)
        {u"Tr0ub4dor&3xYz!9", false, "密码强度：弱（约 47 位）"},   // 8 x log2(62)
        {u"Tr0ub4dor&3xYz!9", true, "密码强度：很强（约 105 位）"}, // 16 x log2(95)
        {u"蓝松晚钟文件加密", true, "密码强度：强（约 94 位）"},    // 8 x log2(3500)
        {u"蓝松晚钟文件加密", false, "密码强度：弱（约 47 位）"},   // 4 of them
        {u"蓝松", false,
         "密码强度：很弱（约 11 位）"}, // 1 x log2(3500), 2 bytes of key: 16 at most
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, "密码强度：很强（约 128 位）"},
    };
    for (const TCase& Case : Cases) {
        View.Password = Case.Password;
        View.AgeFormat = Case.Age;
        Form.PasswordChanged();
        EXPECT_THAT(View.AdviceLine, ::testing::StartsWith(Case.Line))
            << fe::test::Utf8Of(std::filesystem::path(Case.Password)) << (Case.Age ? " age" : "");
        EXPECT_THAT(View.AdviceDetail, ::testing::HasSubstr("不查字典"));
    }
}

#if FE_WITH_AGE
// What another program makes of a file: the library's own age reader with Identities.
fe::test::Bytes OpenWith(const std::string& Path, const std::vector<fe::TAgeIdentity>& Identities) {
    fe::TFileStream In(Path, fe::TFileMode::OpenRead);
    fe::TMemoryStream Out;
    fe::AgeDecryptStream(In, Out, Identities);
    return Out.Data();
}

fe::test::Bytes Text(const std::string& T) {
    return fe::test::Bytes(T.begin(), T.end());
}

// Without a key the dialog has nothing to show; "生成我的密钥" asks the passphrase twice and
// makes keys.age in an owner-only settings folder, an encrypted identity file that opens with
// that passphrase only; the public key is kept beside it, copied on a click, saved to a file,
// and found again by the next start.
TEST_F(MainFormTest, MyKeyIsMadeUnderAPassphraseKeptAndCopied) {
    EXPECT_FALSE(Form.HasMyKey());
    EXPECT_EQ(Form.MyPublicKey(), "");
    View.OnKeysDialog = [&] {
        EXPECT_FALSE(Form.MakeMyKey(u"one", u"two"));
        EXPECT_FALSE(Form.MakeMyKey(u"", u""));
        EXPECT_FALSE(Form.HasMyKey());
        EXPECT_TRUE(Form.MakeMyKey(u"钥匙 pass", u"钥匙 pass"));
        EXPECT_FALSE(Form.MakeMyKey(u"x", u"x")); // one key, never replaced
        Form.CopyMyKey();
        View.SaveAs = PathOf("mine.txt");
        Form.SaveMyKey();
    };
    Form.KeysClicked();
    EXPECT_THAT(View.Log,
                ElementsAre("keys dialog", "notice " + std::string(fe::gui::SKeyPasswordsDiffer),
                            "notice " + std::string(fe::gui::SKeyPasswordEmpty),
                            "notice 密钥已生成，公钥：" + Form.MyPublicKey(),
                            "notice " + std::string(fe::gui::SKeyExists),
                            "notice " + std::string(fe::gui::SKeyCopied)));
    const std::string Public = Form.MyPublicKey();
    ASSERT_TRUE(Public.starts_with("age1")) << Public;
    EXPECT_THAT(View.Copied, ElementsAre(Public));
    EXPECT_EQ(ReadFile(PathOf("mine.txt")), Text(Public + "\n"));

    const std::string KeyFile = PathOf("settings") + FolderSep() + "keys.age";
    const std::vector<fe::TAgeIdentity> Opened =
        fe::gui::ReadEncryptedIdentityFile(KeyFile, u"钥匙 pass");
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].Recipient().Text(), Public);
    try {
        fe::gui::ReadEncryptedIdentityFile(KeyFile, u"钥匙 Pass");
        ADD_FAILURE() << "a wrong passphrase opened the key";
    } catch (const fe::Exception& E) {
        EXPECT_EQ(fe::ExceptionParts(E).Template, fe::TErrorTemplate::KeyFileWrongPassphrase);
    }
#ifndef _WIN32
    struct stat Info {};
    ASSERT_EQ(::stat(PathOf("settings").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0700u);
#endif
    TFakeView Later;
    TMainForm Again(Later, fe::TBackgroundRun::NoProgressDialog);
    Again.SetKeyFolders(PathOf("settings") + FolderSep(), PathOf("ssh") + FolderSep());
    EXPECT_TRUE(Again.HasMyKey());
    EXPECT_EQ(Again.MyPublicKey(), Public);
}

// Recipients pasted several lines at once or read from a file, each with its type, a line
// that is none refused with a notice that names it and says why, duplicates listed once;
// removed; saved only when asked, and then found by the next start.
TEST_F(MainFormTest, RecipientsArePastedLoadedRemovedRefusedAndSaved) {
    const std::string A = fe::TAgeIdentity::Generate().Recipient().Text();
    const std::string B = fe::TAgeIdentity::Generate().Recipient().Text();
    const std::string C = fe::TAgeIdentity::Generate().Recipient().Text();
    struct TCase {
        std::string Line;
        const char* Why; // nullptr: taken
    };
    const TCase Cases[] = {
        {"  " + A + "\r", nullptr},
        {"age1pq1" + A.substr(4), fe::gui::SPostQuantum},
        {"age1tag1" + A.substr(5), fe::gui::SUnsupportedKey},
        {"AGE-SECRET-KEY-1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ",
         fe::gui::SSecretNotPublic},
        {A.substr(0, A.size() - 1) + (A.back() == 'q' ? "p" : "q"), fe::gui::SNotAPublicKey},
        {"hello", fe::gui::SNotAPublicKey},
        {"ecdsa-sha2-nistp256 AAAAE2VjZHNh me@host", fe::gui::SUnsupportedKey},
        {A, nullptr}, // listed once
    };
    std::string Pasted = "# my friends\n\n";
    std::vector<std::string> Expected;
    for (std::size_t I = 0; I < std::size(Cases); ++I) {
        Pasted += Cases[I].Line + "\n";
        if (Cases[I].Why != nullptr)
            Expected.push_back("第 " + std::to_string(I + 3) + " 行：" + Cases[I].Why);
    }
    View.OnKeysDialog = [&] {
        EXPECT_FALSE(Form.AddPastedRecipients(Pasted));
        EXPECT_TRUE(Form.AddPastedRecipients(B));
        WriteFile(PathOf("friends.txt"), Text("# from a file\n" + C + "\r\n" + B + "\n"));
        View.KeyFile = PathOf("friends.txt");
        Form.AddRecipientsFromFile();
        WriteFile(PathOf("nothing.txt"), Text("# none\n\n"));
        View.KeyFile = PathOf("nothing.txt");
        Form.AddRecipientsFromFile();
    };
    Form.KeysClicked();
    std::string Notice = "notice ";
    for (const std::string& Line : Expected)
        Notice += (Notice.size() > 7 ? "\n" : "") + Line;
    EXPECT_THAT(View.Log, ElementsAre("keys dialog", Notice,
                                      "notice “" + PathOf("nothing.txt") + "”中没有公钥"));
    std::vector<std::string> Listed;
    for (const fe::gui::TListedRecipient& R : Form.Recipients())
        Listed.push_back(R.Type + " " + R.Text);
    EXPECT_THAT(Listed, ElementsAre("X25519 " + A, "X25519 " + B, "X25519 " + C));

    Form.RemoveRecipient(1);
    Form.RemoveRecipient(7); // no such entry
    ASSERT_EQ(Form.Recipients().size(), 2u);
    EXPECT_EQ(Form.Recipients()[1].Text, C);
    {
        TFakeView Later;
        TMainForm Again(Later, fe::TBackgroundRun::NoProgressDialog);
        Again.SetKeyFolders(PathOf("settings") + FolderSep(), PathOf("ssh") + FolderSep());
        EXPECT_THAT(Again.Recipients(), IsEmpty()); // not saved yet
    }
    Form.SaveRecipients();
    TFakeView Later;
    TMainForm Again(Later, fe::TBackgroundRun::NoProgressDialog);
    Again.SetKeyFolders(PathOf("settings") + FolderSep(), PathOf("ssh") + FolderSep());
    ASSERT_EQ(Again.Recipients().size(), 2u);
    EXPECT_EQ(Again.Recipients()[0].Text, A);
    EXPECT_EQ(Again.Recipients()[1].Text, C);
}

// With recipients listed and "age 格式" checked, "加密文件" encrypts to them with no password
// and no confirmation, and the line under the password box says so before the press; the
// files open with each recipient's identity. Unchecked, the password encrypts as ever.
TEST_F(MainFormTest, RecipientsEncryptWithoutAPasswordAndTheWindowSaysSo) {
    const fe::TAgeIdentity Friend = fe::TAgeIdentity::Generate();
    const fe::TAgeIdentity Other = fe::TAgeIdentity::Generate();
    ASSERT_TRUE(
        Form.AddPastedRecipients(Friend.Recipient().Text() + "\n" + Other.Recipient().Text()));
    View.Password = u"";
    Form.PasswordChanged();
    EXPECT_THAT(View.AdviceLine, IsEmpty()); // unchecked: the passphrase, as ever
    View.AgeFormat = true;
    Form.AgeFormatChanged();
    EXPECT_EQ(View.AdviceLine, "“加密文件”将加密给 2 个公钥，不用密码；密码只用于解密");

    const fe::test::Bytes Plain = fe::test::Pattern(200000);
    WriteFile(PathOf("a.txt"), Plain);
    View.Overwrite = true; // no "确认密码": there is no password to mistype
    Form.AddFiles({PathOf("a.txt")});
    Run([&] { Form.EncryptClicked(); });
    EXPECT_EQ(View.Asked, 0);
    EXPECT_THAT(View.Log, ElementsAre("lock", "notice 加密完成", "unlock", "end"));
    EXPECT_EQ(OpenWith(PathOf("a.txt"), {Friend}), Plain);
    EXPECT_EQ(OpenWith(PathOf("a.txt"), {Other}), Plain);
}

// "解密文件" opens file by file: the program's own files and passphrase files with the typed
// password, files made for the own key with the key in the settings folder unlocked by the same
// password; a wrong one is said of the key; a file for nobody we hold names what it is for.
TEST_F(MainFormTest, DecryptionTakesThePasswordAndTheKeyFileByFile) {
    ASSERT_TRUE(Form.MakeMyKey(u"pw", u"pw"));
    Form.AddMyKeyAsRecipient();
    Form.AddMyKeyAsRecipient(); // listed once
    ASSERT_EQ(Form.Recipients().size(), 1u);
    const fe::test::Bytes Plain = fe::test::Pattern(5000);
    for (const char* Name : {"own", "pass", "key"})
        WriteFile(PathOf(Name), Plain);
    View.Password = u"pw";
    Form.AddFiles({PathOf("own")});
    Run([&] { Form.EncryptClicked(); }); // the old format: the password
    View.AgeFormat = true;
    Form.AddFiles({PathOf("key")});
    Run([&] { Form.EncryptClicked(); }); // to the key
    Form.RemoveRecipient(0);
    Form.AddFiles({PathOf("pass")});
    Run([&] { Form.EncryptClicked(); }); // age, the password
    const std::string Files[] = {PathOf("已加密-own"), PathOf("已加密-key.age"),
                                 PathOf("已加密-pass.age")};

    View.Log.clear();
    View.Password = u"wrong";
    Form.AddFiles({Files[0]});
    Form.AddFiles({Files[1]});
    Run([&] { Form.DecryptClicked(); });
    ASSERT_EQ(View.Errors.size(), 1u); // the old file, under a wrong password
    EXPECT_EQ(View.Errors[0].first, Files[0]);
    View.Errors.clear();
    Form.RemoveEntry(0);
    Run([&] { Form.DecryptClicked(); });
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_EQ(View.Errors[0].first, Files[1]);
    EXPECT_THAT(View.Errors[0].second, HasSubstr("密码错误：这个密码打不开密钥文件“" +
                                                 PathOf("settings") + FolderSep() + "keys.age”"));
    EXPECT_THAT(View.Errors[0].second, Not(HasSubstr("加密这个文件时"))); // not of the file

    // One run of the three kinds, and a file made for someone else.
    const fe::TAgeIdentity Stranger = fe::TAgeIdentity::Generate();
    {
        fe::TMemoryStream Source(Plain);
        fe::TFileStream Out(PathOf("for-stranger.age"), fe::TFileMode::Create);
        fe::AgeEncryptStream(Source, Out, {Stranger.Recipient()});
        Out.Close();
    }
    View.Errors.clear();
    View.Password = u"pw";
    Form.AddFiles({Files[0], Files[2], PathOf("for-stranger.age")});
    Run([&] { Form.DecryptClicked(); });
    for (const char* Name : {"已解密-已加密-own", "已解密-已加密-key", "已解密-已加密-pass"})
        EXPECT_EQ(ReadFile(PathOf(Name)), Plain) << Name;
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_EQ(View.Errors[0].first, PathOf("for-stranger.age"));
    EXPECT_THAT(View.Errors[0].second, HasSubstr("没有能打开这个文件的密钥"));
    EXPECT_THAT(View.Errors[0].second, HasSubstr("X25519"));
    EXPECT_THAT(Form.Files(), ElementsAre(PathOf("for-stranger.age")));

    // The user then gives the stranger's identity file, and presses again.
    WriteFile(PathOf("stranger.txt"), Text(std::string(Stranger.Text().c_str()) + "\n"));
    View.KeyFile = PathOf("stranger.txt");
    Form.ImportKeyFile();
    View.Errors.clear();
    Run([&] { Form.DecryptClicked(); });
    EXPECT_THAT(View.Errors, IsEmpty());
    EXPECT_EQ(ReadFile(PathOf("已解密-for-stranger")), Plain);
}

// SSH public keys as recipients, pasted as a .pub file and an authorized_keys line hold them,
// each listed with its type and comment (an RSA key below 2048 bits refused); the unprotected
// keys of ~/.ssh open what was made for them with no password, the age command's files too.
TEST_F(MainFormTest, SshKeysAreRecipientsAndTheirPrivateKeysOpenFiles) {
    const auto Fixture = [](const std::string& Name) {
        const fe::test::Bytes Data = fe::test::ReadFile(std::string(FE_SSH_KEYS) + "/" + Name);
        return std::string(Data.begin(), Data.end());
    };
    std::filesystem::create_directories(fe::test::PathFromUtf8(PathOf("ssh")));
    WriteFile(PathOf("ssh") + FolderSep() + "id_ed25519", Text(Fixture("ed25519")));
    WriteFile(PathOf("ssh") + FolderSep() + "id_rsa", Text(Fixture("rsa2048")));
    EXPECT_FALSE(Form.AddPastedRecipients(Fixture("ed25519.pub") + "command=\"ls\",no-pty " +
                                          Fixture("rsa2048.pub") + Fixture("rsa1024.pub")));
    EXPECT_THAT(View.Log, ElementsAre("notice 第 3 行：RSA 公钥太短，至少要 2048 位"));
    std::vector<std::string> Listed;
    for (const fe::gui::TListedRecipient& R : Form.Recipients())
        Listed.push_back(R.Type + "|" + R.Text.substr(0, R.Text.find(' ')) + "|" + R.Comment);
    EXPECT_THAT(Listed, ElementsAre("ssh-ed25519|ssh-ed25519|alice@example",
                                    "ssh-rsa|ssh-rsa|bob@example"));

    const fe::test::Bytes Plain = fe::test::Pattern(70000);
    WriteFile(PathOf("a.txt"), Plain);
    View.AgeFormat = true;
    View.Password = u"";
    Form.AddFiles({PathOf("a.txt")});
    Run([&] { Form.EncryptClicked(); });
    const std::string Encrypted = PathOf("已加密-a.txt.age");
    // The RSA key alone opens it (its stanza is its own).
    const fe::TAgeIdentity Rsa = fe::TAgeIdentity::ParseSshKey(Fixture("rsa2048"));
    EXPECT_EQ(OpenWith(Encrypted, {Rsa}), Plain);

    // With no password, the SSH keys of ~/.ssh; the age command's file for both keys too.
    Form.RemoveRecipient(0);
    Form.RemoveRecipient(0);
    WriteFile(PathOf("by-age.age"), Text(Fixture("by-age.age")));
    View.Log.clear();
    Form.AddFiles({Encrypted, PathOf("by-age.age")});
    Run([&] { Form.DecryptClicked(); });
    EXPECT_THAT(View.Log, ElementsAre("lock", "notice 解密完成", "unlock", "end"));
    EXPECT_EQ(ReadFile(PathOf("已解密-已加密-a.txt")), Plain);
    EXPECT_EQ(ReadFile(PathOf("已解密-by-age")), Text(Fixture("plain.txt")));
}

#ifndef _WIN32
// The real age command opens the key file the window made (with its passphrase) and the files
// encrypted to it; age-keygen's key, given as a recipient, opens them with age and fecrypt.
TEST_F(MainFormTest, TheAgeCommandOpensTheKeyFileAndTheFilesMadeForIt) {
    const fe::test::TProgramResult Keygen =
        fe::test::RunProgram("/usr/bin/age-keygen", {"-o", PathOf("theirs.txt")}, {}, 60);
    ASSERT_EQ(Keygen.Exit, 0) << Keygen.Err;
    const fe::test::TProgramResult Their =
        fe::test::RunProgram("/usr/bin/age-keygen", {"-y", PathOf("theirs.txt")}, {}, 60);
    ASSERT_EQ(Their.Exit, 0) << Their.Err;
    ASSERT_TRUE(Form.MakeMyKey(u"我的 key", u"我的 key"));
    Form.AddMyKeyAsRecipient();
    ASSERT_TRUE(Form.AddPastedRecipients(Their.Out));
    const fe::test::Bytes Plain = fe::test::Pattern(150000);
    WriteFile(PathOf("a.txt"), Plain);
    View.AgeFormat = true;
    Form.AddFiles({PathOf("a.txt")});
    Run([&] { Form.EncryptClicked(); });
    const std::string Encrypted = PathOf("已加密-a.txt.age");
    const std::string KeyFile = PathOf("settings") + "/keys.age";
    const std::string Passphrase = "我的 key\n";

    // keys.age itself: an age passphrase file holding an identities file of the public key.
    fe::test::TProgramResult R = fe::test::RunProgram(
        AGE_PTY_SCRIPT, {"-d", "-o", PathOf("identities"), KeyFile}, Passphrase, 120);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    const fe::test::Bytes Identities = ReadFile(PathOf("identities"));
    const std::string IdentitiesText(Identities.begin(), Identities.end());
    EXPECT_THAT(IdentitiesText, HasSubstr("AGE-SECRET-KEY-1"));
    EXPECT_THAT(IdentitiesText, HasSubstr(Form.MyPublicKey()));

    R = fe::test::RunProgram(AGE_PTY_SCRIPT, {"-d", "-i", KeyFile, "-o", PathOf("mine"), Encrypted},
                             Passphrase, 120);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(ReadFile(PathOf("mine")), Plain);
    R = fe::test::RunProgram("/usr/bin/age",
                             {"-d", "-i", PathOf("theirs.txt"), "-o", PathOf("theirs"), Encrypted},
                             {}, 120);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(ReadFile(PathOf("theirs")), Plain);
    R = fe::test::RunProgram(
        FECRYPT_PATH,
        {"decrypt", "-i", PathOf("theirs.txt"), "-o", PathOf("by-fecrypt"), Encrypted}, {}, 120);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(ReadFile(PathOf("by-fecrypt")), Plain);
    // fecrypt opens the window's key file too, its passphrase from a file.
    WriteFile(PathOf("passphrase"), Text(Passphrase));
    R = fe::test::RunProgram(FECRYPT_PATH,
                             {"decrypt", "-i", KeyFile, "--password-file", PathOf("passphrase"),
                              "-o", PathOf("by-fecrypt-key"), Encrypted},
                             {}, 120);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(ReadFile(PathOf("by-fecrypt-key")), Plain);
}
#endif
#endif // FE_WITH_AGE

} // namespace
