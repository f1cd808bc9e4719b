// Conversions of files of the program's own format to age (TBatchRequest::Conversion): into a
// copy and in place, the plain text checked by decrypting the age result, and the cases where a
// wrong password could go unseen, which must leave the old file recoverable.
#include "BatchTestFixture.h"

#if FE_WITH_AGE

#include "age/AgeFormat.h"
#include "age/AgeIdentityFile.h"
#include "age/AgeKeys.h"

namespace batch_test {
namespace {

using ::testing::HasSubstr;

// The plain text of an age file, by the library's age decryption (independent of the
// conversion's reading of the old format); the error's text when it does not open.
std::string AgePlain(const Bytes& Data, const std::u16string& Password) {
    try {
        fe::TMemoryStream Source(Data), Dest;
        fe::DecryptStreamAs(Source, Dest, Password, fe::AesKeySize128, fe::TFileFormat::Age);
        return std::string(Dest.Data().begin(), Dest.Data().end());
    } catch (const std::exception& E) {
        return std::string("error: ") + E.what();
    }
}

std::string Text(const Bytes& Data) {
    return std::string(Data.begin(), Data.end());
}

bool IsAge(const Bytes& Data) {
    return fe::IsAgeStart(Data.data(), std::min(Data.size(), fe::AgeSniffSize)) &&
           Text(Data).starts_with("age-encryption.org/v1\n");
}

class BatchConvert : public BatchTest {
protected:
    fe::TBatchResult Convert(TFakeUi& Ui, fe::TConversion Conversion = fe::TConversion::Only,
                             const std::u16string& NewPassword = {}) {
        fe::TBatchRequest Request;
        Request.Direction = Encrypt;
        Request.Files = Ui.Files;
        Request.Password = Ui.Password;
        Request.Overwrite = Ui.Overwrite;
        Request.Format = fe::TFileFormat::Age;
        Request.FromFolder = Ui.FromFolder;
        Request.Conversion = Conversion;
        Request.NewPassword = NewPassword;
        return fe::RunBatch(Request, Ui);
    }
};

// Both ways of writing, over lengths whose zero fill checks the password by 11, 4, 3 and 0
// bytes, and a file of several age chunks: in place only from 4 bytes of fill on, else a copy
// "NAME.age" beside the old file, which stays byte for byte, with a warning.
TEST_F(BatchConvert, CopyOrInPlaceByThePasswordCheck) {
    struct TCase {
        std::size_t Length;
        bool InPlace; // with --overwrite
    };
    const TCase Cases[] = {{5, true},   {12, true}, {13, false},
                           {32, false}, {0, false}, {3 * 65536 + 1013, true}};
    for (const TCase& C : Cases)
        for (const bool Overwrite : {false, true}) {
            SCOPED_TRACE(std::to_string(C.Length) + (Overwrite ? " bytes, overwrite" : " bytes"));
            Clear();
            const Bytes Plain = Pattern(C.Length, 3);
            TFakeUi Ui;
            const Bytes Old = Encrypted(Plain, Ui.Password);
            Write("已加密-a.txt", Old);
            Ui.Files = {At("已加密-a.txt")};
            Ui.Overwrite = Overwrite;
            const fe::TBatchResult Result = Convert(Ui);
            ASSERT_EQ(Result.Outcome, TBatchOutcome::Completed) << Result.Failure.Message;
            const bool InPlace = Overwrite && C.InPlace;
            const Bytes Written = Read(InPlace ? "已加密-a.txt" : "已加密-a.txt.age");
            EXPECT_TRUE(IsAge(Written));
            EXPECT_EQ(AgePlain(Written, Ui.Password), Text(Plain));
            EXPECT_EQ(EntryCount(), InPlace ? 1u : 2u); // no scratch, nothing else
            if (!InPlace) {
                EXPECT_EQ(Read("已加密-a.txt"), Old);
            }
            const bool Weak = fe::LegacyFillBytes(static_cast<std::int64_t>(C.Length)) <
                              fe::ConvertInPlaceFillBytes;
            ASSERT_EQ(Ui.Warnings.size(), Weak ? 1u : 0u);
            if (Weak && Overwrite) {
                EXPECT_THAT(Ui.Warnings[0].second, HasSubstr("kept as it is"));
                EXPECT_THAT(Ui.Warnings[0].second, HasSubstr("已加密-a.txt.age"));
            }
        }
}

// A wrong password whose zero-fill check passes (found by trying: 2 bytes of fill pass once in
// 2^16), one the length cannot check at all (a multiple of 16), and one a long fill refuses:
// no case replaces the old file, which opens with the right password afterwards.
TEST_F(BatchConvert, WrongPasswordLeavesTheOldFileRecoverable) {
    const std::u16string Right = u"secret";
    struct TCase {
        const char* What;
        std::size_t Length;
    };
    const TCase Cases[] = {{"short fill", 14}, {"no fill", 48}, {"long fill", 3}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Clear();
        const Bytes Plain = Pattern(C.Length, 9);
        const Bytes Old = Encrypted(Plain, Right);
        std::u16string Wrong = u"wrong";
        if (C.Length == 14) { // a wrong password that the two bytes of fill let through
            for (int I = 0;; ++I) {
                ASSERT_LT(I, 1 << 22);
                // The key takes the first 8 of 16 characters: the number goes there.
                std::string Digits = std::to_string(I);
                Digits = std::string(8 - Digits.size(), '0') + Digits + "-wrong!!";
                Wrong.assign(Digits.begin(), Digits.end());
                fe::TMemoryStream Source(Old);
                try {
                    fe::AesCheckEncryptedStream(Source, Wrong, fe::AesKeySize128);
                    break;
                } catch (const fe::EAESError&) {
                }
            }
        }
        Write("f", Old);
        TFakeUi Ui;
        Ui.Files = {At("f")};
        Ui.Overwrite = true;
        Ui.Password = Wrong;
        const fe::TBatchResult Result = Convert(Ui);
        EXPECT_EQ(Read("f"), Old);
        if (C.Length == 3) {
            EXPECT_EQ(Result.Outcome, TBatchOutcome::Failed);
            EXPECT_EQ(Result.Failure.Kind, fe::TErrorKind::WrongPassword);
            EXPECT_EQ(EntryCount(), 1u);
        } else {
            EXPECT_EQ(Result.Outcome, TBatchOutcome::Completed);
            ASSERT_EQ(Ui.Warnings.size(), 1u);
            EXPECT_THAT(Ui.Warnings[0].second, HasSubstr("kept as it is"));
            EXPECT_TRUE(IsAge(Read("f.age")));
        }
        fe::TMemoryStream Source(Read("f")), Dest;
        fe::AesDecryptStream(Source, Dest, Right, fe::AesKeySize128);
        EXPECT_EQ(Dest.Data(), Plain);
    }
}

// What is not of the old format is refused when listed, nothing written, and skipped with a
// note among a folder's files, whose old files are converted; a new password is the age
// files' own.
TEST_F(BatchConvert, OtherFilesRefusedOrSkippedAndANewPassword) {
    const Bytes Plain = Pattern(100, 1);
    Write("dir/old", Encrypted(Plain, u"secret"));
    Write("dir/plain", Plain);
    Write("dir/done.age", Bytes{'a', 'g', 'e', '-', 'e', 'n', 'c', 'r', 'y', 'p', 't',
                                'i', 'o', 'n', '.', 'o', 'r', 'g', '/', 'v', '1', '\n'});
    struct TCase {
        const char* Name;
        const char* Says;
    };
    for (const TCase& C :
         {TCase{"dir/plain", "is not encrypted"}, TCase{"dir/done.age", "is already age"}}) {
        TFakeUi Ui;
        Ui.Files = {At(C.Name)};
        const fe::TBatchResult Result = Convert(Ui);
        EXPECT_EQ(Result.Outcome, TBatchOutcome::Failed);
        EXPECT_THAT(Result.Failure.Message, HasSubstr(C.Says));
        EXPECT_EQ(EntryCount(), 4u); // the folder and its three files
    }
    TFakeUi Ui;
    Ui.Files = {At("dir/done.age"), At("dir/old"), At("dir/plain")};
    Ui.FromFolder = {true, true, true};
    Ui.Overwrite = true;
    const fe::TBatchResult Result = Convert(Ui, fe::TConversion::Only, u"new password");
    ASSERT_EQ(Result.Outcome, TBatchOutcome::Completed) << Result.Failure.Message;
    EXPECT_EQ(Result.SkippedByFormat, 2);
    ASSERT_EQ(Ui.Skipped.size(), 2u);
    EXPECT_THAT(Ui.Skipped[0].second, HasSubstr("already age"));
    EXPECT_THAT(Ui.Skipped[1].second, HasSubstr("not encrypted"));
    EXPECT_EQ(Read("dir/plain"), Plain);
    EXPECT_EQ(AgePlain(Read("dir/old"), u"new password"), Text(Plain)); // 4 bytes of fill
    EXPECT_THAT(AgePlain(Read("dir/old"), u"secret"), HasSubstr("error"));
}

// The windows' encryption with conversion: old files converted, plain ones encrypted to age as
// usual, in one run.
TEST_F(BatchConvert, EncryptionConvertsTheOldFilesAmongOthers) {
    const Bytes Plain = Pattern(40, 2);
    Write("old", Encrypted(Plain, u"secret"));
    Write("plain", Plain);
    TFakeUi Ui;
    Ui.Files = {At("old"), At("plain")};
    const fe::TBatchResult Result = Convert(Ui, fe::TConversion::LegacyFiles);
    ASSERT_EQ(Result.Outcome, TBatchOutcome::Completed) << Result.Failure.Message;
    EXPECT_EQ(AgePlain(Read("old.age"), u"secret"), Text(Plain));
    EXPECT_EQ(AgePlain(Read("已加密-plain.age"), u"secret"), Text(Plain));
}

// A decryption with a password beside identities (a window's run, its own key locked under the
// typed password) opens each file by what it is made for: the old format and passphrase files
// with the password, files made for keys with the key, whose passphrase is asked once, and
// only when such a file comes; a key file that does not open fails that entry.
TEST_F(BatchTest, KeyFilesAreOpenedOnceAndOnlyForFilesMadeForKeys) {
    const fe::TAgeIdentity Mine = fe::TAgeIdentity::Generate();
    const Bytes Plain = Pattern(3000);
    const auto Sealed = [&](const auto& Seal) {
        fe::TMemoryStream Source(Plain), Out;
        Seal(Source, Out);
        return Out.Data();
    };
    Write("old", Encrypted(Plain, u"pw", fe::AesKeySize128));
    Write("pass", Sealed([](fe::TStream& In, fe::TStream& Out) {
              fe::AgeEncryptStream(In, Out, std::string_view("pw"), {false, 10});
          }));
    for (const char* Name : {"key1", "key2"})
        Write(Name, Sealed([&](fe::TStream& In, fe::TStream& Out) {
                  fe::AgeEncryptStream(In, Out, std::vector<fe::TAgeRecipient>{Mine.Recipient()});
              }));
    fe::TMemoryStream KeyFile;
    const std::string Identity = std::string(Mine.Text().c_str()) + "\n";
    fe::AgeWriteEncryptedIdentityFile(KeyFile, Identity, "pw");
    int Asked = 0;
    const auto Run = [&](std::vector<std::string> Names, const char* KeyPassphrase) {
        fe::TBatchRequest Request;
        Request.Direction = Decrypt;
        Request.Password = u"pw";
        for (const std::string& Name : Names)
            Request.Files.push_back(At(Name));
        Request.Keys.Locked = std::make_shared<fe::TAgeLockedIdentities>([&](const std::string&) {
            ++Asked;
            return fe::TSecretString<char>(KeyPassphrase);
        });
        Request.Keys.Locked->Add(
            "keys.age", fe::TSecretString<char>(KeyFile.Data().begin(), KeyFile.Data().end()));
        TFakeUi Ui;
        return fe::RunBatch(Request, Ui);
    };
    EXPECT_EQ(Run({"old", "pass"}, "pw").Outcome, TBatchOutcome::Completed);
    EXPECT_EQ(Asked, 0); // no file made for keys: the key stays locked
    EXPECT_EQ(Read("已解密-old"), Plain);
    EXPECT_EQ(Read("已解密-pass"), Plain);

    const fe::TBatchResult Failed = Run({"key1", "key2"}, "not it");
    EXPECT_EQ(Failed.Outcome, TBatchOutcome::Failed);
    EXPECT_EQ(Failed.Done, 0);
    EXPECT_EQ(Failed.Failure.File, At("key1"));
    EXPECT_THAT(Failed.Failure.Message, HasSubstr(fe::SAgeKeyFileWrongPassphrase));
    EXPECT_FALSE(Exists("已解密-key1"));

    Asked = 0;
    EXPECT_EQ(Run({"key1", "old", "key2"}, "pw").Outcome, TBatchOutcome::Completed);
    EXPECT_EQ(Asked, 1); // once for the run
    EXPECT_EQ(Read("已解密-key1"), Plain);
    EXPECT_EQ(Read("已解密-key2"), Plain);
}

} // namespace
} // namespace batch_test

#endif
