#include "gui/common/MainForm.h"

#include "age/AgeIdentityFile.h"
#include "batch/BatchReport.h"
#include "batch/KnownFormat.h"
#include "gui/common/PasswordAdvice.h"
#include "gui/common/Texts.h"
#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformFolder.h"
#include "platform/PlatformSettings.h"
#include "platform/SecureWipe.h"
#include "stream/Exceptions.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <exception>

namespace fe::gui {

namespace {

// One of Texts.h's texts with Values in place of its "%1", "%2", ... (a value itself is not
// searched again, so a path holding "%2" stays as it is).
std::string Filled(const char* Text, const std::vector<std::string>& Values) {
    std::string Result;
    for (const char* At = Text; *At != '\0'; ++At) {
        if (At[0] == '%' && At[1] >= '1' && At[1] <= '9') {
            const std::size_t Index = static_cast<std::size_t>(At[1] - '1');
            if (Index < Values.size())
                Result += Values[Index];
            ++At;
        } else {
            Result += *At;
        }
    }
    return Result;
}

// A system code's reason in words by its kind, the system's own text (in the system's
// language) where the kind has none.
std::string ReasonText(int Code) {
    if (platform::IsFolderError(Code))
        return SReasonFolder;
    if (Code == platform::ErrorReservedName)
        return SReasonReservedName;
    switch (platform::ErrorKindOf(Code)) {
    case TErrorKind::NotFound:
        return SReasonNotFound;
    case TErrorKind::AccessDenied:
        return SReasonAccessDenied;
    case TErrorKind::NoSpace:
        return SReasonNoSpace;
    case TErrorKind::Exists:
        return SReasonExists;
    case TErrorKind::Busy:
        return SReasonBusy;
    case TErrorKind::NotAFile:
        return SReasonNotAFile;
    case TErrorKind::TooLarge:
        return SReasonTooLarge;
    case TErrorKind::NameTooLong:
        return SReasonNameTooLong;
    case TErrorKind::Io:
        return SReasonIo;
    case TErrorKind::InvalidArgument:
        return SReasonInvalidArgument;
    case TErrorKind::Cancelled:
        return SReasonCancelled;
    case TErrorKind::OutOfMemory:
        return SOutOfMemory;
    default:
        return platform::SystemErrorText(Code);
    }
}

// The Chinese text of a template, without its reason.
const char* TemplateText(const TErrorParts& Parts) {
    switch (Parts.Template) {
    case TErrorTemplate::None:
        break;
    case TErrorTemplate::OpenFile:
        return SOpenFileFailed;
    case TErrorTemplate::CreateFile:
        return SCreateFileFailed;
    case TErrorTemplate::ReadError:
        return SReadFailed;
    case TErrorTemplate::WriteError:
        return SWriteFailed;
    case TErrorTemplate::OutOfMemory:
        return SOutOfMemory;
    case TErrorTemplate::UnknownError:
        return SUnknownError;
    case TErrorTemplate::SystemError:
        return SSystemError;
    case TErrorTemplate::Seek:
        return SSeekFailed;
    case TErrorTemplate::SetSize:
        return SSetSizeFailed;
    case TErrorTemplate::Size:
        return SSizeFailed;
    case TErrorTemplate::Flush:
        return SFlushFailed;
    case TErrorTemplate::Close:
        return SCloseFailed;
    case TErrorTemplate::ReadAttributes:
        return SReadAttributesFailed;
    case TErrorTemplate::SetPermissions:
        return SSetPermissionsFailed;
    case TErrorTemplate::CarryAccessList:
        return SCarryAccessListFailed;
    case TErrorTemplate::HardLinks:
        return SHardLinks;
    case TErrorTemplate::ListedCopy:
        return SListedCopy;
    case TErrorTemplate::Changed:
        return SChangedWhileRead;
    case TErrorTemplate::MovedOrReplaced:
        return SMovedWhileRead;
    case TErrorTemplate::OriginalKept:
        return Parts.Values.size() > 1 && !Parts.Values[1].empty() ? SOriginalKeptAs
                                                                   : SOriginalKept;
    case TErrorTemplate::NoAgeInThisBuild:
        return SNoAgeInThisBuild;
    case TErrorTemplate::Library:
        return SLibraryFailed;
    case TErrorTemplate::OldLibrary:
        return SOldLibrary;
    case TErrorTemplate::NoWorker:
        return SNoWorker;
    case TErrorTemplate::NoWindow:
        return SNoWindow;
    case TErrorTemplate::WeakCheckKept:
        return SWeakCheckKept;
    case TErrorTemplate::WeakCheckCopy:
        return SWeakCheckCopy;
    case TErrorTemplate::Damaged:
    case TErrorTemplate::WrongPassword:
    case TErrorTemplate::WrongPasswordOrDamaged:
    case TErrorTemplate::NotPassphraseFile:
    case TErrorTemplate::PassphraseNotKeys:
    case TErrorTemplate::LegacyNeedsPassword:
    case TErrorTemplate::NoMatchingKey:
    case TErrorTemplate::AlreadyEncrypted:
        break; // the message is Chinese already
    case TErrorTemplate::KeyFileWrongPassphrase:
        return SKeyFileWrongPassphrase;
    }
    return nullptr;
}

// Set while a question of the form is open: files handed over meanwhile wait (FConfirming).
struct TConfirming {
    bool& Flag;
    explicit TConfirming(bool& F) : Flag(F) { Flag = true; }
    ~TConfirming() { Flag = false; }
    TConfirming(const TConfirming&) = delete;
    TConfirming& operator=(const TConfirming&) = delete;
};

} // namespace

std::string ErrorText(const TErrorParts& Parts, TErrorKind Kind, const std::string& Message) {
    const char* Template = TemplateText(Parts);
    if (Template == nullptr)
        return Message;
    std::string Text = Filled(Template, Parts.Values);
    if (Parts.Code != 0)
        Text += SReasonSeparator + ReasonText(Parts.Code);
    else if (Parts.Template == TErrorTemplate::Library)
        // The library's own words are English: the last resort, where the kind says nothing.
        Text += SReasonSeparator + (Kind == TErrorKind::OutOfMemory ? std::string(SOutOfMemory)
                                    : Parts.Values.size() > 1       ? Parts.Values[1]
                                                                    : "");
    return Text;
}

std::string ErrorText(const std::exception& Error) {
    return ErrorText(ExceptionParts(Error), ExceptionKind(Error), ExceptionText(Error));
}

TMainForm::TMainForm(TMainView& View, std::chrono::milliseconds ProgressDelay)
    : FView(View), FKeys(platform::SettingsFolder(), platform::SshFolder()),
      FPublicKey(FKeys.PublicKey()), FRecipients(FKeys.SavedRecipients()),
      FRun(
          *this, [this] { FView.Wake(); }, ProgressDelay) {}

TMainForm::~TMainForm() {
    FRun.Shutdown();
}

void TMainForm::AddFiles(const std::vector<std::string>& Paths) {
    if (Running())
        return; // the list a run took stays as it is until the run's end trims it
    if (FConfirming) {
        // A drop that reaches the form while "确认密码" is open waits as a hand-over does.
        FWaiting.insert(FWaiting.end(), Paths.begin(), Paths.end());
        return;
    }
    std::string Notices; // one box for the whole addition, shown once the list has it
    for (const std::string& Path : Paths) {
        std::vector<std::string> Inside;
        int Code = 0;
        const bool Folder = platform::IsFolder(Path);
        if (Folder)
            Code = platform::ListFilesIn(Path, Inside);
        else
            Inside.push_back(Path);
        for (const std::string& File : Inside) {
            FFiles.push_back(File);
            FFromFolder.push_back(Folder);
            FView.ShowAppended(File);
        }
        std::string Notice;
        if (Code != 0)
            Notice = Filled(SFolderPartUnread, {Path}) + ReasonText(Code);
        else if (Inside.empty())
            Notice = Filled(SFolderEmpty, {Path});
        if (!Notice.empty())
            Notices += (Notices.empty() ? "" : "\n") + Notice;
    }
    if (!Notices.empty())
        FView.ShowNotice(Notices);
}

void TMainForm::FilesHandedOver(const std::vector<std::string>& Paths) {
    if (Running() || FConfirming)
        FWaiting.insert(FWaiting.end(), Paths.begin(), Paths.end());
    else
        AddFiles(Paths);
}

// The files kept during a run or a confirmation, in the order they came.
void TMainForm::AddWaitingFiles() {
    std::vector<std::string> Kept;
    Kept.swap(FWaiting);
    if (!Kept.empty())
        AddFiles(Kept);
}

void TMainForm::AddFilesClicked() {
    if (Running())
        return;
    try {
        AddFiles(FView.ChooseFiles(LastListedFolder()));
    } catch (const std::exception& Error) {
        FView.ShowError(std::string(), ErrorText(Error));
    } catch (...) {
        FView.ShowError(std::string(), SUnknownError);
    }
}

std::string TMainForm::LastListedFolder() const {
    if (FFiles.empty())
        return std::string();
    const std::string& Last = FFiles.back();
    const std::size_t Separator = platform::LastPathSeparator(Last);
    if (Separator == std::string::npos)
        return std::string();
    // "/name" and "C:\name" keep their root's separator: the root is the folder.
    std::string Folder = Last.substr(0, Separator == 0 || Last[Separator] == ':' ||
                                                (Separator == 2 && Last[1] == ':')
                                            ? Separator + 1
                                            : Separator);
    return platform::IsFolder(Folder) ? Folder : std::string();
}

void TMainForm::EncryptClicked() {
    if (Running() || FConfirming)
        return;
    if (EncryptsToRecipients()) {
        // No password to mistype, so nothing to confirm; a file of the old format needs its
        // password to be converted, so it is refused as encrypted already.
        FRun.Start(TBatchDirection::Encrypt, AesKeySize128, TFileFormat::Age);
        return;
    }
    if (!ConfirmPassword()) {
        AddWaitingFiles(); // no run follows: what came meanwhile is listed now
        return;
    }
    const TFileFormat Format = FView.AgeFormatChecked() ? TFileFormat::Age : TFileFormat::Legacy;
    const bool Convert = Format != TFileFormat::Legacy && ConvertOldFiles();
    FRun.Start(TBatchDirection::Encrypt, AesKeySize128, Format,
               Convert ? TConversion::LegacyFiles : TConversion::None);
}

void TMainForm::DecryptClicked() {
    FRun.Start(TBatchDirection::Decrypt, AesKeySize128);
}

// Encrypting over the listed files with a mistyped password would lose them: the password is
// asked once more first. Copies and decryption leave the listed file as it is, so they are not
// asked. An empty password is left to the run, which says "请输入密码".
//
// The dialog and the mismatch notice run the window's event loop, so files handed over or
// dropped arrive meanwhile: they wait (FConfirming) until the run that follows has ended, as
// files that come during a run do, or until the confirmation has ended without one. A file
// listed while the dialog is open would otherwise be replaced by its encryption unconfirmed.
bool TMainForm::ConfirmPassword() {
    if (!FView.OverwriteChecked())
        return true;
    std::u16string Password = FView.PasswordText();
    if (Password.empty())
        return true;
    TConfirming Confirming(FConfirming);
    std::optional<std::u16string> Again = FView.AskPasswordAgain();
    const bool Same = Again && *Again == Password;
    SecureClear(Password);
    if (!Again)
        return false;
    SecureClear(*Again);
    if (!Same) {
        FView.ShowNotice(SPasswordsDiffer);
        FView.FocusPassword();
        return false;
    }
    return true;
}

// Files of the old format in an encryption to age: asked once, for all of them, whether they
// are converted (their plain text straight into age files, in place only where the old format
// checks the password well enough: BatchProcedure.h). Not asked without a password (the run
// says "请输入密码") or without such a file; a file that cannot be read counts as none (the run
// says what is wrong with it).
bool TMainForm::ConvertOldFiles() {
    std::u16string Password = FView.PasswordText();
    const bool HasPassword = !Password.empty();
    SecureClear(Password);
    if (!HasPassword)
        return false;
    int Old = 0;
    for (const std::string& File : FFiles)
        if (batch::KnownFormatOfFile(File) == batch::TKnownFormat::Legacy)
            ++Old;
    if (Old == 0)
        return false;
    TConfirming Confirming(FConfirming);
    return FView.AskYesNo(Filled(SConvertOldFiles, {std::to_string(Old)}));
}

// Decided afresh from the box at each change: the form keeps no copy of the password.
void TMainForm::PasswordChanged() {
    if (EncryptsToRecipients()) {
        // Which of the two locks a file gets is shown before the press.
        FView.ShowPasswordAdvice(Filled(SEncryptToRecipients, {std::to_string(FRecipients.size())}),
                                 SRecipientsHint);
        return;
    }
    std::u16string Password = FView.PasswordText();
    const TPasswordAdvice Advice = AdvisePassword(Password, FView.AgeFormatChecked());
    SecureClear(Password);
    FView.ShowPasswordAdvice(Advice.Line, Advice.Detail);
}

// The run's keys, taken with its list and password. An encryption to recipients has no
// password; a decryption keeps it for the files made for a password and for unlocking the
// key, which is opened on the run's thread and only once a file made for keys comes.
void TMainForm::AddKeys(TBatchRequest& Request) {
    if (Request.Direction == TBatchDirection::Encrypt) {
        if (Request.Format != TFileFormat::Legacy && !FRecipients.empty()) {
            for (const TListedRecipient& Recipient : FRecipients)
                Request.Keys.Recipients.push_back(Recipient.Recipient);
            SecureClear(Request.Password);
        }
        return;
    }
    Request.Keys.Identities = FKeys.SshIdentities();
    if (Request.Password.empty())
        return; // the SSH keys alone; a passphrase file then says that it needs the password
    FKeys.AddIdentities(Request.Keys, Request.Password);
    // Even with no key at all the run takes the file made for keys as one, which it says no
    // key here opens, and for what kind of key it is made, rather than as a passphrase file.
    if (!Request.Keys.Locked)
        Request.Keys.Locked = std::make_shared<TAgeLockedIdentities>(nullptr);
}

void TMainForm::KeysClicked() {
    if (Running())
        return;
    if (FPublicKey.empty() && FKeys.HasKey()) {
        // A key made elsewhere (fecrypt keygen --passphrase) carries its public key inside:
        // the password typed in the main window opens it, once.
        std::u16string Password = FView.PasswordText();
        if (!Password.empty()) {
            try {
                FPublicKey = FKeys.RevealPublicKey(Password);
            } catch (const std::exception&) {
                // Shown as not known yet; the dialog says how to show it.
            }
        }
        SecureClear(Password);
    }
    {
        TConfirming Confirming(FConfirming); // files handed over meanwhile wait for it
        FView.ShowKeysDialog();
    }
    AddWaitingFiles();
    PasswordChanged(); // the recipients may have changed what "加密文件" does
}

bool TMainForm::MakeMyKey(const std::u16string& Passphrase, const std::u16string& Again) {
    if (FKeys.HasKey()) {
        FView.ShowNotice(SKeyExists);
        return false;
    }
    if (Passphrase.empty()) {
        FView.ShowNotice(SKeyPasswordEmpty);
        return false;
    }
    if (Passphrase != Again) {
        FView.ShowNotice(SKeyPasswordsDiffer);
        return false;
    }
    try {
        FPublicKey = FKeys.MakeKey(Passphrase);
    } catch (const std::exception& Error) {
        FView.ShowNotice(ErrorText(Error));
        return false;
    }
    FView.ShowNotice(Filled(SKeyMade, {FPublicKey}));
    return true;
}

void TMainForm::CopyMyKey() {
    if (FPublicKey.empty())
        return;
    FView.CopyText(FPublicKey);
    FView.ShowNotice(SKeyCopied);
}

void TMainForm::SaveMyKey() {
    if (FPublicKey.empty())
        return;
    const std::string Path = FView.ChooseSaveFile("我的公钥.txt");
    if (Path.empty())
        return;
    try {
        TFileStream Out(Path, TFileMode::Create);
        const std::string Line = FPublicKey + "\n";
        Out.WriteBuffer(Line.data(), static_cast<std::int64_t>(Line.size()));
        Out.Close();
    } catch (const std::exception& Error) {
        FView.ShowNotice(ErrorText(Error));
    }
}

void TMainForm::ImportKeyFile() {
    const std::string Path = FView.ChooseKeyFile(platform::SshFolder());
    if (Path.empty())
        return;
    try {
        const std::string Copy = FKeys.ImportIdentityFile(Path);
        if (FPublicKey.empty())
            FPublicKey = FKeys.PublicKey();
        FView.ShowNotice(Filled(SKeyImported, {Copy}));
    } catch (const std::exception& Error) {
        FView.ShowNotice(ErrorText(Error));
    }
}

void TMainForm::RecipientNotices(const std::vector<std::string>& Notices) {
    std::string Text;
    for (const std::string& Notice : Notices)
        Text += (Text.empty() ? "" : "\n") + Notice;
    if (!Text.empty())
        FView.ShowNotice(Text);
}

bool TMainForm::AddPastedRecipients(const std::string& Text) {
    const std::vector<std::string> Notices = ParseRecipientLines(Text, {}, FRecipients);
    RecipientNotices(Notices);
    return Notices.empty();
}

void TMainForm::AddRecipientsFromFile() {
    const std::string Path = FView.ChooseKeyFile(platform::SshFolder());
    if (Path.empty())
        return;
    try {
        TFileStream In(Path, TFileMode::OpenRead);
        const TSecretString<char> Text = AgeReadKeyFileText(In, Path); // bounded as age's files
        RecipientNotices(
            ParseRecipientLines(std::string_view(Text.data(), Text.size()), Path, FRecipients));
    } catch (const std::exception& Error) {
        FView.ShowNotice(ErrorText(Error));
    }
}

void TMainForm::AddMyKeyAsRecipient() {
    if (!FPublicKey.empty())
        ParseRecipientLines(FPublicKey, {}, FRecipients);
}

void TMainForm::RemoveRecipient(int Index) {
    if (Index >= 0 && Index < static_cast<int>(FRecipients.size()))
        FRecipients.erase(FRecipients.begin() + Index);
}

void TMainForm::SaveRecipients() {
    try {
        FKeys.SaveRecipients(FRecipients);
        FView.ShowNotice(SRecipientsSaved);
    } catch (const std::exception& Error) {
        FView.ShowNotice(ErrorText(Error));
    }
}

void TMainForm::SetKeyFolders(const std::string& Settings, const std::string& Ssh) {
    FKeys = TKeyStore(Settings, Ssh);
    FPublicKey = FKeys.PublicKey();
    FRecipients = FKeys.SavedRecipients();
}

void TMainForm::DownloadLinkClicked() {
    FView.OpenLink(FE_DOWNLOAD_URL);
}

void TMainForm::ContactLinkClicked() {
    FView.OpenLink(FE_CONTACT_URL);
}

// An entry that can never succeed (a folder, a file that is gone) would otherwise stop every
// run at itself.
bool TMainForm::RemoveEntry(int Index) {
    if (Running() || Index < 0 || Index >= static_cast<int>(FFiles.size()))
        return false;
    FFiles.erase(FFiles.begin() + Index);
    FFromFolder.erase(FFromFolder.begin() + Index);
    FView.ShowRemoved(Index, 1);
    return true;
}

int TMainForm::FileCount() {
    return static_cast<int>(FFiles.size());
}

std::string TMainForm::FileAt(int Index) {
    return FFiles.at(static_cast<std::size_t>(Index));
}

bool TMainForm::FromFolderAt(int Index) {
    return FFromFolder.at(static_cast<std::size_t>(Index));
}

// What a run's end shows: a notice, or the error box with the advice fecrypt gives for the
// same kind of error on a line of its own below the message; then, once the box is closed, the
// list loses the entries the run finished, so that pressing the button again carries on at the
// entry where the run stopped.
void TMainForm::RunFinished(const TBatchRequest& Request, const TBatchResult& Result, TRunEnd End) {
    if (End != TRunEnd::Silent) {
        switch (Result.Outcome) {
        case TBatchOutcome::NoPassword:
            FView.ShowNotice(SEnterPassword);
            break;
        case TBatchOutcome::NoFiles:
            FView.ShowNotice(SNoFiles);
            break;
        case TBatchOutcome::Completed: {
            const bool Encrypt = Request.Direction == TBatchDirection::Encrypt;
            std::string Notice = Encrypt ? SEncryptDone : SDecryptDone;
            if (Result.SkippedByFormat > 0)
                Notice += "\n" + Filled(Encrypt ? SSkippedEncrypted : SSkippedPlain,
                                        {std::to_string(Result.SkippedByFormat)});
            // What a done entry left to know (a converted file kept beside its age copy), where
            // the run gave it in words the window can say in Chinese.
            for (const TBatchWarning& Warning : Result.Warnings)
                if (const char* Template = TemplateText(Warning.Parts))
                    Notice += "\n" + Filled(Template, Warning.Parts.Values);
            FView.ShowNotice(Notice);
            break;
        }
        case TBatchOutcome::Cancelled:
            if (End != TRunEnd::Closing)
                FView.ShowNotice(SCancelled);
            break;
        case TBatchOutcome::Failed: {
            const TBatchFailure& Failure = Result.Failure;
            std::string Message = ErrorText(Failure.Parts, Failure.Kind, Failure.Message);
            if (!Failure.Note.empty() && Failure.Parts.Template != TErrorTemplate::None)
                Message += "\n" + Failure.Note; // Failure.Message has it already
            if (const char* Hint = FailureHint(Failure.Kind, THintAudience::Window, Failure.Format))
                Message += std::string("\n") + Hint;
            FView.ShowError(Failure.File, Message);
            break;
        }
        }
    }
    if (Result.Outcome == TBatchOutcome::Completed) {
        FFiles.clear();
        FFromFolder.clear();
        FView.ShowCleared();
    } else if (Result.Outcome != TBatchOutcome::NoPassword &&
               Result.Outcome != TBatchOutcome::NoFiles) {
        const int Done = std::clamp(Result.Done, 0, static_cast<int>(FFiles.size()));
        FFiles.erase(FFiles.begin(), FFiles.begin() + Done);
        FFromFolder.erase(FFromFolder.begin(), FFromFolder.begin() + Done);
        FView.ShowRemoved(0, Done);
    }
}

void TMainForm::RunEnded(TBatchOutcome Outcome) {
    if (Outcome == TBatchOutcome::NoPassword)
        FView.FocusPassword(); // where the password goes
    // After the end's notice and the trimmed list, so the run's message and its list are the
    // ones the user saw it take.
    AddWaitingFiles();
    FView.RunEnded(Outcome);
}

} // namespace fe::gui
