// Replacing files on Windows: the scratch is created new, hidden and for this user only in the
// destination's folder, held without sharing until it has taken the destination's place, and
// moved there by its own handle (FileRenameInfo, replacing: one rename under Wine too), after
// which it gets the replaced file's security descriptor through that handle. Not ReplaceFileW:
// under Wine it takes two steps with the file missing in between, and it wants absolute names.
// Not MoveFileExW: it opens the file anew, which a scratch held without sharing refuses.
#include "platform/PlatformError.h"
#include "platform/PlatformReplace.h"
#include "platform/TextUtf.h"
#include "platform/win32/OwnerOnly.h"
#include "platform/win32/Win32Text.h"

#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace fe::platform {

namespace {

HANDLE AsHandle(std::intptr_t Handle) {
    return reinterpret_cast<HANDLE>(Handle);
}

int Code(DWORD Error) {
    return static_cast<int>(Error);
}

// The form of a UTF-8 path that the wide calls take; false for a path that is not UTF-8.
bool WidePath(const std::string& Path, std::wstring& Wide) {
    if (!Utf8ToUtf16(Path, Wide))
        return false;
    Wide = SystemPathForm(Wide);
    return true;
}

// Opens a file or folder only to look at it; others keep every kind of access.
HANDLE OpenToLook(const std::wstring& Path, bool FollowLink) {
    return CreateFileW(
        Path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (FollowLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// The attributes a file keeps when a new one takes its place; the rest (compression,
// encryption, sparseness, reparse data) belong to how the content is stored.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Reads into Descriptor what of Like's security descriptor Wanted names (its access list as
// it stands, inherited entries and protection included: the scratch is in the same folder, so
// what Like inherited is what it would inherit; and its owner and group for a file replaced).
int ReadSecurity(HANDLE Like, SECURITY_INFORMATION Wanted, std::vector<unsigned char>& Descriptor) {
    Descriptor.resize(1024);
    DWORD Needed = 0;
    while (!GetKernelObjectSecurity(Like, Wanted, Descriptor.data(),
                                    static_cast<DWORD>(Descriptor.size()), &Needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || Needed <= Descriptor.size()) {
            const int Error = LastSystemError();
            Descriptor.clear();
            return Error;
        }
        Descriptor.resize(Needed);
    }
    return 0;
}

// Gives File the Descriptor that ReadSecurity read: all of Wanted where the system permits
// (setting another owner needs a privilege), else the access list alone, the file then
// keeping our owner, as any file we write does. Not SetSecurityInfo, which works the folder's
// inheritable entries in afresh.
int ApplySecurity(HANDLE File, SECURITY_INFORMATION Wanted,
                  const std::vector<unsigned char>& Descriptor) {
    auto* Data = const_cast<unsigned char*>(Descriptor.data());
    if (SetKernelObjectSecurity(File, Wanted, Data) ||
        (Wanted != DACL_SECURITY_INFORMATION &&
         SetKernelObjectSecurity(File, DACL_SECURITY_INFORMATION, Data)))
        return 0;
    return LastSystemError();
}

// The user this process runs as, in Buffer; false when the system does not say.
struct TUserSid {
    alignas(TOKEN_USER) unsigned char Buffer[256];
    PSID Sid() { return reinterpret_cast<TOKEN_USER*>(Buffer)->User.Sid; }
};

bool CurrentUser(TUserSid& User) {
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token))
        return false;
    DWORD Size = 0;
    const bool Known =
        GetTokenInformation(Token, TokenUser, User.Buffer, sizeof User.Buffer, &Size);
    CloseHandle(Token);
    return Known;
}

} // namespace

// A scratch file has this descriptor until it has its destination's name: the result in it
// (a decryption's plain text) must not be readable by whoever may read the folder or the
// listed file; no scratch is made when it cannot be made.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor(int& Error, bool Inherited) {
    TUserSid Me;
    wchar_t* User = nullptr;
    if (!CurrentUser(Me) || !ConvertSidToStringSidW(Me.Sid(), &User)) {
        Error = LastSystemError();
        return nullptr;
    }
    // A folder's entries are inherited by what is made inside it (OICI).
    const std::wstring Flags = Inherited ? L"OICI" : L"";
    const std::wstring Text =
        L"D:P(A;" + Flags + L";FA;;;SY)(A;" + Flags + L";FA;;;" + std::wstring(User) + L")";
    LocalFree(User);
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Text.c_str(), SDDL_REVISION_1,
                                                              &Descriptor, nullptr)) {
        Error = LastSystemError();
        return nullptr;
    }
    return Descriptor;
}

int FileInfoOf(TFileHandle Handle, TFileInfo& Info) {
    BY_HANDLE_FILE_INFORMATION Data;
    if (!GetFileInformationByHandle(AsHandle(Handle), &Data))
        return LastSystemError();
    Info.Identity.Volume = Data.dwVolumeSerialNumber;
    Info.Identity.Index = (std::uint64_t{Data.nFileIndexHigh} << 32) | Data.nFileIndexLow;
    Info.Type = (Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? TFileType::Link
                : (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? TFileType::Folder
                : GetFileType(AsHandle(Handle)) == FILE_TYPE_DISK           ? TFileType::Regular
                                                                            : TFileType::Other;
    Info.Size =
        static_cast<std::int64_t>((std::uint64_t{Data.nFileSizeHigh} << 32) | Data.nFileSizeLow);
    Info.Modified =
        static_cast<std::int64_t>((std::uint64_t{Data.ftLastWriteTime.dwHighDateTime} << 32) |
                                  Data.ftLastWriteTime.dwLowDateTime);
    Info.Names = Data.nNumberOfLinks;
    return 0;
}

int PathInfoOf(const std::string& Path, bool FollowLink, TFileInfo& Info) {
    std::wstring Wide;
    if (!WidePath(Path, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    const HANDLE File = OpenToLook(Wide, FollowLink);
    if (File == INVALID_HANDLE_VALUE)
        return LastSystemError();
    const int Error = FileInfoOf(reinterpret_cast<TFileHandle>(File), Info);
    CloseHandle(File);
    return Error;
}

int ResolveLink(const std::string& Path, std::string& Target) {
    Target = Path;
    std::wstring Wide;
    if (!WidePath(Path, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    const DWORD Attributes = GetFileAttributesW(Wide.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return 0; // no link; a missing file fails with its own error when it is opened
    const HANDLE File = OpenToLook(Wide, true);
    if (File == INVALID_HANDLE_VALUE)
        return LastSystemError();
    std::wstring Final(MAX_PATH, L'\0');
    DWORD Length;
    for (;;) {
        Length = GetFinalPathNameByHandleW(File, Final.data(), static_cast<DWORD>(Final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (Length == 0 || Length < Final.size())
            break;
        Final.resize(Length + 1);
    }
    const int Error = Length == 0 ? LastSystemError() : 0;
    CloseHandle(File);
    if (Error != 0)
        return Error;
    Final.resize(Length);
    // The system answers in the "\\?\" form; the program shows and splits plain paths.
    if (Final.starts_with(L"\\\\?\\UNC\\"))
        Final = L"\\\\" + Final.substr(8);
    else if (Final.starts_with(L"\\\\?\\"))
        Final = Final.substr(4);
    Target = Utf16ToUtf8(Final);
    return 0;
}

bool FolderRefusesNewFiles(const std::string& Folder) {
    std::wstring Wide;
    if (!WidePath(Folder.empty() ? std::string(".") : Folder, Wide))
        return false;
    const HANDLE Handle = CreateFileW(Wide.c_str(), FILE_ADD_FILE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Handle != INVALID_HANDLE_VALUE) {
        CloseHandle(Handle);
        return false;
    }
    const DWORD Error = GetLastError();
    return Error == ERROR_ACCESS_DENIED || Error == ERROR_WRITE_PROTECT;
}

// The folder, held open without delete sharing, and the scratch being made in it.
struct TReplaceFolder::TState {
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    std::string FPath;            // as given to Open
    bool FOrphansRemoved = false; // RemoveOrphanedScratches has run
    // The caller's handle of the last scratch created and its name: KeepScratch holds that one.
    HANDLE FScratch = INVALID_HANDLE_VALUE;
    std::string FScratchName;
    // Our own handle of the scratch, from KeepScratch until Replace has moved it or Remove:
    // it holds the file without sharing through the caller's close and does the move.
    HANDLE FHeld = INVALID_HANDLE_VALUE;
    std::string FHeldName;
    // The listed file's security descriptor (CarryAttributes), for the scratch once it holds
    // the destination's name; until then it has OwnerOnlyDescriptor's.
    SECURITY_INFORMATION FSecurityWanted = 0;
    std::vector<unsigned char> FSecurity;
    // The scratch replaces the listed file itself (CarryAttributes), which must be durable;
    // what its flush after the move answered, for Flush.
    bool FReplacing = false;
    int FFlushError = 0;

    TState() = default;
    ~TState() {
        // A scratch still held was never moved: it goes with our handle.
        if (FHeld != INVALID_HANDLE_VALUE)
            DropHeld();
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    void RemoveOrphanedScratches();
    int MoveHeld(const std::string& Name);
    int DropHeld();
    void Release() {
        CloseHandle(FHeld);
        FHeld = INVALID_HANDLE_VALUE;
        FHeldName.clear();
    }
};

TReplaceFolder::TReplaceFolder() : FState(std::make_unique<TState>()) {}

TReplaceFolder::~TReplaceFolder() = default;

int TReplaceFolder::Open(const std::string& Folder) {
    FState->FPath = Folder;
    std::wstring Wide;
    if (!WidePath(Folder.empty() ? std::string(".") : Folder, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    // Without FILE_SHARE_DELETE: nobody can move or remove the folder while it is held.
    const HANDLE Handle =
        CreateFileW(Wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return LastSystemError();
    FState->FHandle = Handle;
    return 0;
}

int TReplaceFolder::OpenRegular(const std::string& Name, TFileHandle& Handle, TFileInfo& Info) {
    Handle = NoFile;
    std::wstring Wide;
    if (!WidePath(FState->FPath + Name, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    if (IsReservedDeviceName(Wide))
        return ErrorReservedName;
    const HANDLE File =
        CreateFileW(Wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (File == INVALID_HANDLE_VALUE)
        return OpenRefusal(Wide, GetLastError());
    int Error = FileInfoOf(reinterpret_cast<TFileHandle>(File), Info);
    if (Error == 0 && Info.Type == TFileType::Link)
        Error = Code(ERROR_CANT_RESOLVE_FILENAME); // a link put in the place of the file
    else if (Error == 0 && Info.Type == TFileType::Folder)
        Error = ErrorIsFolder;
    else if (Error == 0 && Info.Type != TFileType::Regular)
        Error = ErrorNotRegularFile;
    if (Error != 0) {
        CloseHandle(File);
        return Error;
    }
    Handle = reinterpret_cast<TFileHandle>(File);
    return 0;
}

int TReplaceFolder::InfoOf(const std::string& Name, TFileInfo& Info) {
    return PathInfoOf(FState->FPath + Name, false, Info);
}

namespace {

// Marks an open file for deletion when its last handle is closed (Delete), or no longer.
bool SetDeleteDisposition(HANDLE File, bool Delete) {
    FILE_DISPOSITION_INFO Disposition{};
    Disposition.DeleteFile = Delete ? TRUE : FALSE;
    return SetFileInformationByHandle(File, FileDispositionInfo, &Disposition, sizeof Disposition);
}

// A name as CreateScratch makes them: ".fe-" and six letters or digits.
bool IsScratchName(const std::wstring& Name) {
    if (Name.size() != 10 || Name.compare(0, 4, L".fe-") != 0)
        return false;
    for (std::size_t I = 4; I < Name.size(); ++I) {
        const wchar_t C = Name[I];
        if (!((C >= L'A' && C <= L'Z') || (C >= L'a' && C <= L'z') || (C >= L'0' && C <= L'9')))
            return false;
    }
    return true;
}

} // namespace

// Whether File (open with READ_CONTROL) belongs to User.
bool OwnedBy(HANDLE File, TUserSid& User) {
    std::vector<unsigned char> Descriptor(256);
    DWORD Needed = 0;
    while (!GetKernelObjectSecurity(File, OWNER_SECURITY_INFORMATION, Descriptor.data(),
                                    static_cast<DWORD>(Descriptor.size()), &Needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || Needed <= Descriptor.size())
            return false;
        Descriptor.resize(Needed);
    }
    PSID Owner = nullptr;
    BOOL Defaulted = FALSE;
    return GetSecurityDescriptorOwner(Descriptor.data(), &Owner, &Defaulted) && Owner != nullptr &&
           EqualSid(Owner, User.Sid());
}

// A scratch is marked for deletion right after its creation; a run killed in between leaves
// it empty. One killed in the instant between the clearing of the mark (in Replace) and the
// move leaves it complete: the whole result, a decryption's plain text, readable by this user
// alone. Such a file is removed when it is named as a scratch exactly, is this user's, has one
// name and nobody holds it: a live run holds its scratch without sharing from its creation to
// its move, so the open for deletion below fails on it.
void TReplaceFolder::TState::RemoveOrphanedScratches() {
    FOrphansRemoved = true;
    TUserSid Me;
    if (!CurrentUser(Me))
        return;
    std::wstring Pattern;
    if (!WidePath(FPath + ".fe-*", Pattern))
        return;
    WIN32_FIND_DATAW Found;
    const HANDLE Search = FindFirstFileW(Pattern.c_str(), &Found);
    if (Search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring Name = Found.cFileName;
        if (!IsScratchName(Name) || (Found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY |
                                                               FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        std::wstring Wide;
        if (!WidePath(FPath + Utf16ToUtf8(Name), Wide))
            continue;
        const HANDLE File = CreateFileW(
            Wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL, 0,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (File == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION Data;
        if (GetFileInformationByHandle(File, &Data) && Data.nNumberOfLinks == 1 &&
            (Data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                0 &&
            OwnedBy(File, Me)) {
            // A read-only attribute (taken over from the listed file) refuses the deletion.
            if ((Data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
                FILE_BASIC_INFO Basic{};
                Basic.FileAttributes = Data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
                if (Basic.FileAttributes == 0)
                    Basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
                SetFileInformationByHandle(File, FileBasicInfo, &Basic, sizeof Basic);
            }
            SetDeleteDisposition(File, true);
        }
        CloseHandle(File);
    } while (FindNextFileW(Search, &Found));
    FindClose(Search);
}

// Created new (CREATE_NEW), hidden, for this user only, held without sharing, and open for
// changing its access list and owner (after the move, in Replace) and for its move.
// Windows has no file without a name: every scratch is a named, hidden one. It is marked for
// deletion at once, so that the system removes it with its handle whenever the process ends
// before Replace clears the mark right before the move, killed or not; where the mark cannot
// be set, it is a scratch as before.
int TReplaceFolder::CreateScratch(std::string& Name, TFileHandle& Handle, bool /*Unnamed*/,
                                  const TFileInfo* /*Like*/) {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    Handle = NoFile;
    if (!FState->FOrphansRemoved)
        FState->RemoveOrphanedScratches();
    FState->FScratch = INVALID_HANDLE_VALUE;
    FState->FSecurity.clear();
    FState->FReplacing = false;
    int Error = 0;
    const std::unique_ptr<void, decltype(&LocalFree)> OwnerOnly(OwnerOnlyDescriptor(Error),
                                                                LocalFree);
    if (!OwnerOnly)
        return Error;
    SECURITY_ATTRIBUTES Security{sizeof Security, OwnerOnly.get(), FALSE};
    for (int Try = 0; Try < 100; ++Try) {
        unsigned char Random[6];
        if (!BCRYPT_SUCCESS(
                BCryptGenRandom(nullptr, Random, sizeof Random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return Code(ERROR_GEN_FAILURE);
        Name = ".fe-";
        for (unsigned char R : Random)
            Name += Letters[R % (sizeof Letters - 1)];
        std::wstring Wide;
        if (!WidePath(FState->FPath + Name, Wide))
            return Code(ERROR_NO_UNICODE_TRANSLATION);
        HANDLE File = INVALID_HANDLE_VALUE;
        for (const DWORD Extra :
             {DWORD{DELETE | WRITE_DAC | WRITE_OWNER}, DWORD{DELETE | WRITE_DAC}}) {
            File =
                CreateFileW(Wide.c_str(), GENERIC_READ | GENERIC_WRITE | Extra, 0, &Security,
                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (File != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
                break;
        }
        if (File != INVALID_HANDLE_VALUE) {
            SetDeleteDisposition(File, true);
            FState->FScratch = File;
            FState->FScratchName = Name;
            Handle = reinterpret_cast<TFileHandle>(File);
            return 0;
        }
        const DWORD Failure = GetLastError();
        if (Failure != ERROR_FILE_EXISTS && Failure != ERROR_ALREADY_EXISTS)
            return Code(Failure);
    }
    return Code(ERROR_FILE_EXISTS);
}

// Marks the held scratch for deletion and lets it go: the system removes it with our handle.
int TReplaceFolder::TState::DropHeld() {
    int Error = 0;
    // A scratch that had taken a read-only attribute cannot be deleted with it.
    BY_HANDLE_FILE_INFORMATION Data;
    if (GetFileInformationByHandle(FHeld, &Data) &&
        (Data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        FILE_BASIC_INFO Basic{};
        Basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(FHeld, FileBasicInfo, &Basic, sizeof Basic);
    }
    if (!SetDeleteDisposition(FHeld, true))
        Error = LastSystemError();
    Release();
    return Error;
}

int TReplaceFolder::Remove(const std::string& Name) {
    if (FState->FHeld != INVALID_HANDLE_VALUE && Name == FState->FHeldName)
        return FState->DropHeld();
    std::wstring Wide;
    if (!WidePath(FState->FPath + Name, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    // A scratch that had taken a read-only attribute cannot be deleted with it.
    SetFileAttributesW(Wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(Wide.c_str()) ? 0 : LastSystemError();
}

// The scratch the folder made last is held through a handle of our own from here on, so the
// caller's close lets nobody in; its mark for deletion stays until Replace clears it right
// before the move, so a kill until then still leaves nothing.
int TReplaceFolder::KeepScratch(TFileHandle Scratch) {
    if (AsHandle(Scratch) != FState->FScratch || FState->FHeld != INVALID_HANDLE_VALUE)
        return SetDeleteDisposition(AsHandle(Scratch), false) ? 0 : LastSystemError();
    HANDLE Own = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), AsHandle(Scratch), GetCurrentProcess(), &Own, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return LastSystemError();
    FState->FHeld = Own;
    FState->FHeldName = FState->FScratchName;
    FState->FScratch = INVALID_HANDLE_VALUE;
    return 0;
}

int TReplaceFolder::CarryAttributes(TFileHandle Like, TFileHandle Scratch, bool Replacing,
                                    TAttributeStep& Step, TFileInfo* LikeNow) {
    Step = TAttributeStep::Read;
    BY_HANDLE_FILE_INFORMATION Data;
    if (!GetFileInformationByHandle(AsHandle(Like), &Data))
        return LastSystemError();
    if (LikeNow != nullptr)
        if (const int Error = FileInfoOf(Like, *LikeNow))
            return Error;
    // The attributes now, the access list after the move: Wine keeps access lists as
    // permission bits, which a change of attributes sets afresh.
    Step = TAttributeStep::Permissions;
    FILE_BASIC_INFO Basic{}; // times of zero stay as they are
    Basic.FileAttributes = Data.dwFileAttributes & KeptAttributes;
    if (Basic.FileAttributes == 0)
        Basic.FileAttributes = FILE_ATTRIBUTE_NORMAL; // drops the scratch's hidden attribute
    if (!SetFileInformationByHandle(AsHandle(Scratch), FileBasicInfo, &Basic, sizeof Basic))
        return LastSystemError();
    // Read now, so that a listed file whose descriptor cannot be read fails its entry before
    // anything changes; set by Replace once the scratch has left its scratch name.
    Step = TAttributeStep::AccessList;
    FState->FReplacing = Replacing;
    FState->FSecurityWanted =
        DACL_SECURITY_INFORMATION |
        (Replacing ? OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION : 0);
    return ReadSecurity(AsHandle(Like), FState->FSecurityWanted, FState->FSecurity);
}

int TReplaceFolder::CheckReplaceable(const std::string& Name) {
    std::wstring Wide;
    if (!WidePath(FState->FPath + Name, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    const DWORD Attributes = GetFileAttributesW(Wide.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY) != 0
               ? Code(ERROR_ACCESS_DENIED)
               : 0;
}

void NameUnnamedFilesThroughProc() {}
void MakeNoUnnamedFiles(bool) {}
std::function<void(const std::string& Replaced)> GBeforeMoveHook;

// Never called: CreateScratch names every scratch here.
int TReplaceFolder::Place(TFileHandle, const std::string&) {
    return Code(ERROR_NOT_SUPPORTED);
}
int TReplaceFolder::NameScratch(TFileHandle, std::string&) {
    return Code(ERROR_NOT_SUPPORTED);
}

// Moves the held scratch over Name in the folder through its handle (FileRenameInfo), so that
// it is never unheld. The name given is the "\\?\" form of the full path, which Windows and
// Wine take alike; a bare name Wine takes as relative to the current folder, not to the
// file's (a reading the documentation allows), and a folder handle with it it refuses.
int TReplaceFolder::TState::MoveHeld(const std::string& Name) {
    std::wstring Wide;
    if (!Utf8ToUtf16(FPath + Name, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    std::wstring Full = FullPathName(Wide);
    if (Full.empty())
        return LastSystemError();
    if (!Full.starts_with(L"\\\\?\\"))
        Full = Full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + Full.substr(2) : L"\\\\?\\" + Full;
    // Windows refuses to replace a read-only file; Wine run as root would not (see OpenFile).
    const DWORD Attributes = GetFileAttributesW(Full.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Code(ERROR_ACCESS_DENIED);
    const std::size_t Bytes = Full.size() * sizeof(wchar_t);
    std::vector<unsigned char> Buffer(offsetof(FILE_RENAME_INFO, FileName) + Bytes +
                                      sizeof(wchar_t));
    auto* Rename = reinterpret_cast<FILE_RENAME_INFO*>(Buffer.data());
    Rename->ReplaceIfExists = TRUE;
    Rename->RootDirectory = nullptr;
    Rename->FileNameLength = static_cast<DWORD>(Bytes);
    std::memcpy(Rename->FileName, Full.c_str(), Bytes + sizeof(wchar_t));
    return SetFileInformationByHandle(FHeld, FileRenameInfo, Rename,
                                      static_cast<DWORD>(Buffer.size()))
               ? 0
               : LastSystemError();
}

// The move either replaces the file or fails: nothing to look at afterwards. The held scratch
// has its mark for deletion cleared only now, and the listed file's security descriptor only
// once it holds the destination's name; a refusal there leaves it to this user alone, and is
// told in Replaced (a warning: the file has its content, and the move cannot be undone).
int TReplaceFolder::Replace(const std::string& Scratch, const std::string& Name,
                            TReplaced* Replaced) {
    if (Replaced != nullptr)
        *Replaced = TReplaced{};
    const bool Held = FState->FHeld != INVALID_HANDLE_VALUE && Scratch == FState->FHeldName;
    if (Held && !SetDeleteDisposition(FState->FHeld, false))
        return LastSystemError();
    if (GBeforeMoveHook)
        GBeforeMoveHook(FState->FPath + Name);
    const int Error = Held ? FState->MoveHeld(Name)
                           : MoveReplacing(FState->FPath + Scratch, FState->FPath + Name);
    if (Error == 0) {
        int SecurityError = 0;
        if (!FState->FSecurity.empty()) {
            if (Held) {
                SecurityError =
                    ApplySecurity(FState->FHeld, FState->FSecurityWanted, FState->FSecurity);
            } else {
                std::wstring Wide;
                const HANDLE File =
                    !WidePath(FState->FPath + Name, Wide)
                        ? INVALID_HANDLE_VALUE
                        : CreateFileW(Wide.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
                SecurityError =
                    File == INVALID_HANDLE_VALUE
                        ? LastSystemError()
                        : ApplySecurity(File, FState->FSecurityWanted, FState->FSecurity);
                if (File != INVALID_HANDLE_VALUE)
                    CloseHandle(File);
            }
            FState->FSecurity.clear();
        }
        if (Replaced != nullptr)
            Replaced->PermissionsError = SecurityError;
        if (Held) {
            // The data was flushed before the move; this writes the move itself (and the
            // descriptor) through, which the move by name asked with MOVEFILE_WRITE_THROUGH.
            if (FState->FReplacing && !FlushFileBuffers(FState->FHeld))
                FState->FFlushError = LastSystemError();
            FState->Release();
        }
        return 0;
    }
    if (Held)
        SetDeleteDisposition(FState->FHeld, true); // gone with our handle, unless moved later
    if (Error != Code(ERROR_ACCESS_DENIED))
        return Error;
    // The move answers "access denied" also when another program merely holds the file
    // open; the user is better told that, as opening the file for deletion tells it.
    std::wstring Wide;
    if (!WidePath(FState->FPath + Name, Wide))
        return Error;
    const HANDLE File =
        CreateFileW(Wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (File != INVALID_HANDLE_VALUE) {
        CloseHandle(File);
        return Error;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? Code(ERROR_SHARING_VIOLATION) : Error;
}

// A file replaced in place was flushed through its held handle right after its move
// (Replace), and what that answered is told here; a move by name was written through.
int TReplaceFolder::Flush() {
    const int Error = FState->FFlushError;
    FState->FFlushError = 0;
    return Error;
}

} // namespace fe::platform
