// The platform layer on Windows: wide (UTF-16) Win32 calls only, never the ANSI code page nor
// the C runtime's POSIX emulation (narrow names, text mode, st_ino always 0).
#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/SecureWipe.h"
#include "platform/TextUtf.h"
#include "platform/win32/OwnerOnly.h"
#include "platform/win32/Win32Text.h"

#include <algorithm>
#include <memory>
#include <windows.h>

namespace fe {

void SecureWipe(void* Data, std::size_t Size) {
    if (Data != nullptr && Size != 0)
        SecureZeroMemory(Data, Size);
}

namespace platform {

namespace {

// One ReadFile or WriteFile moves at most this much (a DWORD count).
constexpr std::int64_t MaxIoPerCall = std::int64_t{1} << 30;

HANDLE AsHandle(TFileHandle Handle) {
    return reinterpret_cast<HANDLE>(Handle);
}

int Code(DWORD Error) {
    return static_cast<int>(Error);
}

} // namespace

int LastSystemError() {
    return Code(GetLastError());
}

bool IsFolderError(int Code) {
    return Code == ErrorIsFolder;
}

TErrorKind ErrorKindOf(int Code) {
    if (ProgramErrorText(Code) != nullptr)
        return ProgramErrorKind(Code);
    switch (static_cast<DWORD>(Code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return TErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return TErrorKind::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return TErrorKind::NoSpace;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return TErrorKind::Exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return TErrorKind::Busy;
    case ERROR_BAD_FILE_TYPE:
    case ERROR_DIRECTORY:
        return TErrorKind::NotAFile;
    case ERROR_FILE_TOO_LARGE:
        return TErrorKind::TooLarge;
    case ERROR_FILENAME_EXCED_RANGE:
        return TErrorKind::NameTooLong;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
        return TErrorKind::Io;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_NAME:
        return TErrorKind::InvalidArgument;
    case ERROR_CANCELLED:
    case ERROR_OPERATION_ABORTED:
        return TErrorKind::Cancelled;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return TErrorKind::OutOfMemory;
    default:
        return TErrorKind::Other;
    }
}

std::string SystemErrorText(int Code) {
    if (const char* Own = ProgramErrorText(Code))
        return Own;
    wchar_t* Buffer = nullptr;
    const DWORD Length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
    if (Length == 0 || Buffer == nullptr)
        return "Unknown error " + std::to_string(static_cast<DWORD>(Code));
    std::wstring Text(Buffer, Length);
    LocalFree(Buffer);
    // The system's texts end with a full stop and a line end; the messages that quote them
    // ("Cannot open file "X". REASON") read as one line without them.
    while (!Text.empty() && (Text.back() <= L' ' || Text.back() == L'.'))
        Text.pop_back();
    return Utf16ToUtf8(Text);
}

int SystemErrorCode(TErrorKind Kind) {
    switch (Kind) {
    case TErrorKind::NotFound:
        return Code(ERROR_FILE_NOT_FOUND);
    case TErrorKind::AccessDenied:
        return Code(ERROR_ACCESS_DENIED);
    case TErrorKind::NoSpace:
        return Code(ERROR_DISK_FULL);
    case TErrorKind::Exists:
        return Code(ERROR_FILE_EXISTS);
    case TErrorKind::Busy:
        return Code(ERROR_SHARING_VIOLATION);
    case TErrorKind::NotAFile:
        return ErrorNotRegularFile;
    case TErrorKind::NameTooLong:
        return Code(ERROR_FILENAME_EXCED_RANGE);
    case TErrorKind::TooLarge:
        return Code(ERROR_FILE_TOO_LARGE);
    case TErrorKind::InvalidArgument:
        return Code(ERROR_INVALID_PARAMETER);
    case TErrorKind::Cancelled:
        return Code(ERROR_CANCELLED);
    default:
        return Code(ERROR_IO_DEVICE);
    }
}

// Why a file could not be opened, in the words that name the cause: a folder refuses as
// "access denied", a device name reaches a device, whatever the folder holds.
int OpenRefusal(const std::wstring& Name, unsigned long Error) {
    if (Error == ERROR_ACCESS_DENIED) {
        const DWORD Attributes = GetFileAttributesW(Name.c_str());
        if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return ErrorIsFolder;
    }
    return Code(Error);
}

int OpenFile(const std::string& Path, TOpenHow How, TFileHandle& Handle, TFileInfo* Info) {
    Handle = NoFile;
    if (Info != nullptr)
        *Info = TFileInfo{};
    std::wstring Name;
    if (!Utf8ToUtf16(Path, Name))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    if (IsReservedDeviceName(Name))
        return ErrorReservedName;
    Name = SystemPathForm(Name);
    DWORD Access = GENERIC_READ | GENERIC_WRITE, Share = 0, Disposition = OPEN_ALWAYS;
    DWORD Flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    switch (How) {
    case TOpenHow::ReadShared:
        Access = GENERIC_READ;
        Share = FILE_SHARE_READ;
        Disposition = OPEN_EXISTING;
        break;
    case TOpenHow::ReadWrite:
        break;
    case TOpenHow::ReadWriteNew:
        Disposition = CREATE_NEW;
        Flags = FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN;
        break;
    case TOpenHow::PrivateNew:
        Disposition = CREATE_NEW;
        break;
    }
    // A private file gets the scratch files' access list from its creation on: there is no
    // moment in which the folder's inherited entries let others open it.
    std::unique_ptr<void, decltype(&LocalFree)> OwnerOnly(nullptr, LocalFree);
    SECURITY_ATTRIBUTES Security{sizeof Security, nullptr, FALSE};
    if (How == TOpenHow::PrivateNew) {
        int Error = 0;
        OwnerOnly.reset(OwnerOnlyDescriptor(Error));
        if (!OwnerOnly)
            return Error;
        Security.lpSecurityDescriptor = OwnerOnly.get();
    }
    const HANDLE H =
        CreateFileW(Name.c_str(), Access, Share, How == TOpenHow::PrivateNew ? &Security : nullptr,
                    Disposition, Flags, nullptr);
    if (H == INVALID_HANDLE_VALUE)
        return OpenRefusal(Name, GetLastError());
    // A folder fails above (access denied, as the system reports it); a device or a pipe
    // opens, and is refused here.
    if (GetFileType(H) != FILE_TYPE_DISK) {
        CloseHandle(H);
        return ErrorNotRegularFile;
    }
    // Windows refuses to open a read-only file for writing, but Wine run as root does not (it
    // keeps the attribute as a permission bit, which root passes): the attribute decides.
    if (How == TOpenHow::ReadWrite) {
        BY_HANDLE_FILE_INFORMATION Data;
        if (GetFileInformationByHandle(H, &Data) &&
            (Data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            CloseHandle(H);
            return Code(ERROR_ACCESS_DENIED);
        }
    }
    if (Info != nullptr && FileInfoOf(reinterpret_cast<TFileHandle>(H), *Info) != 0)
        *Info = TFileInfo{}; // not known; the caller asks again
    Handle = reinterpret_cast<TFileHandle>(H);
    return 0;
}

int CloseFile(TFileHandle Handle) {
    return CloseHandle(AsHandle(Handle)) ? 0 : LastSystemError();
}

int ReadFile(TFileHandle Handle, void* Buffer, std::int64_t Count, std::int64_t& Done) {
    Done = 0;
    DWORD N = 0;
    const auto Asked = static_cast<DWORD>(std::clamp<std::int64_t>(Count, 0, MaxIoPerCall));
    if (!::ReadFile(AsHandle(Handle), Buffer, Asked, &N, nullptr)) {
        const DWORD Error = GetLastError();
        if (Error != ERROR_HANDLE_EOF && Error != ERROR_BROKEN_PIPE)
            return Code(Error);
    }
    Done = N;
    return 0;
}

int WriteFile(TFileHandle Handle, const void* Buffer, std::int64_t Count, std::int64_t& Done) {
    Done = 0;
    DWORD N = 0;
    const auto Given = static_cast<DWORD>(std::clamp<std::int64_t>(Count, 0, MaxIoPerCall));
    if (!::WriteFile(AsHandle(Handle), Buffer, Given, &N, nullptr))
        return LastSystemError();
    Done = N;
    return 0;
}

int SeekFile(TFileHandle Handle, std::int64_t Offset, TSeekFrom From, std::int64_t& Position) {
    const DWORD Method = From == TSeekFrom::Beginning ? FILE_BEGIN
                         : From == TSeekFrom::Current ? FILE_CURRENT
                                                      : FILE_END;
    LARGE_INTEGER Distance, NewPosition;
    Distance.QuadPart = Offset;
    if (!SetFilePointerEx(AsHandle(Handle), Distance, &NewPosition, Method))
        return LastSystemError();
    Position = NewPosition.QuadPart;
    return 0;
}

int FileSize(TFileHandle Handle, std::int64_t& Size) {
    LARGE_INTEGER Value;
    if (!GetFileSizeEx(AsHandle(Handle), &Value))
        return LastSystemError();
    Size = Value.QuadPart;
    return 0;
}

int SetFileSize(TFileHandle Handle, std::int64_t Size) {
    if (Size < 0)
        return Code(ERROR_NEGATIVE_SEEK);
    // Sets the end without moving the position (SetEndOfFile would need it moved there).
    FILE_END_OF_FILE_INFO Info;
    Info.EndOfFile.QuadPart = Size;
    if (!SetFileInformationByHandle(AsHandle(Handle), FileEndOfFileInfo, &Info, sizeof Info))
        return LastSystemError();
    return 0;
}

int FlushFile(TFileHandle Handle) {
    return FlushFileBuffers(AsHandle(Handle)) ? 0 : LastSystemError();
}

// The listed file is read with others allowed to read it only: no writer can come.
bool WatchForWriters(TFileHandle) {
    return false;
}
bool WriterCame(TFileHandle) {
    return false;
}

// FILE_FLAG_SEQUENTIAL_SCAN at the open says it already.
void HintSequentialRead(TFileHandle) {}

void ReserveFileSpace(TFileHandle Handle, std::int64_t End) {
    FILE_ALLOCATION_INFO Info{};
    Info.AllocationSize.QuadPart = End;
    if (End > 0)
        ::SetFileInformationByHandle(AsHandle(Handle), FileAllocationInfo, &Info, sizeof Info);
}

// Windows has no call that writes a range of a file back; FlushFileBuffers at the end does
// the whole file.
void StartWriteBack(TFileHandle, std::int64_t, std::int64_t) {}
void FinishWriteBack(TFileHandle, std::int64_t, std::int64_t) {}
// Nor one that drops a range from its cache.
void ForgetCachedRange(TFileHandle, std::int64_t, std::int64_t) {}

int MoveReplacing(const std::string& From, const std::string& To) {
    std::wstring WideFrom, WideTo;
    if (!Utf8ToUtf16(From, WideFrom) || !Utf8ToUtf16(To, WideTo))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    WideFrom = SystemPathForm(WideFrom);
    WideTo = SystemPathForm(WideTo);
    // Windows refuses to replace a read-only file; Wine run as root would not (see OpenFile).
    const DWORD Attributes = GetFileAttributesW(WideTo.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Code(ERROR_ACCESS_DENIED);
    // Not ReplaceFileW: under Wine it takes two steps, with the file missing in between.
    if (!MoveFileExW(WideFrom.c_str(), WideTo.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return LastSystemError();
    return 0;
}

int RemoveFile(const std::string& Path) {
    std::wstring Wide;
    if (!Utf8ToUtf16(Path, Wide))
        return Code(ERROR_NO_UNICODE_TRANSLATION);
    return DeleteFileW(SystemPathForm(Wide).c_str()) ? 0 : LastSystemError();
}

std::size_t LastPathSeparator(const std::string& Path) {
    const std::size_t Slash = Path.find_last_of("\\/");
    if (Slash != std::string::npos)
        return Slash;
    const bool Drive = Path.size() >= 2 && Path[1] == ':' &&
                       ((Path[0] >= 'A' && Path[0] <= 'Z') || (Path[0] >= 'a' && Path[0] <= 'z'));
    return Drive ? 1 : std::string::npos;
}

std::string AbsolutePath(const std::string& Path) {
    std::wstring Name;
    if (Path.empty() || !Utf8ToUtf16(Path, Name))
        return Path;
    const std::wstring Full = FullPathName(Name);
    return Full.empty() ? Path : Utf16ToUtf8(Full);
}

} // namespace platform
} // namespace fe
