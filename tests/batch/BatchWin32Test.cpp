// The batch run on Windows: sharing, read-only and hidden attributes, access lists, names
// outside the BMP and paths beyond MAX_PATH, and a run killed with TerminateProcess.
#include "BatchTestFixture.h"
#include "age/AgeFormat.h"
#include "platform/PlatformNames.h"
#include "stream/FileStream.h"

#include "support/Win32Access.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace batch_test {
namespace {

using fe::test::AccessList;
using fe::test::Allowed;
using fe::test::ThisUser;
using ::testing::HasSubstr;

std::wstring Wide(const fs::path& Path) {
    return Path.wstring();
}

DWORD Attributes(const fs::path& Path) {
    return GetFileAttributesW(Wide(Path).c_str());
}

// Opens Path as another program would that lets nobody else in (no sharing at all).
HANDLE HoldWithoutSharing(const fs::path& Path) {
    return CreateFileW(Wide(Path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Windows names one file by several spellings: "a.txt", "A.TXT" and "a.txt." (a trailing
// dot dropped). Listed under all three, the file is encrypted once, in place and as a copy,
// and the later entries are noted as skipped.
TEST_F(BatchTest, SpellingsOfOneNameAreDoneOnce) {
    for (bool Overwrite : {true, false}) {
        SCOPED_TRACE(Overwrite ? "overwrite" : "copies");
        Clear();
        Write("a.txt", Pattern(33));
        TFakeUi Ui;
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("a.txt"), At("A.TXT"), At("a.txt.")};

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);

        EXPECT_EQ(Ui.Skipped.size(), 2u);
        EXPECT_EQ(Read(Overwrite ? "a.txt" : "已加密-a.txt"), Encrypted(Pattern(33), Ui.Password));
        EXPECT_EQ(EntryCount(), Overwrite ? 1u : 2u);
    }
}

// A copy whose name is another spelling of a listed file's ("已加密-a.txt" for a listed
// "已加密-A.TXT") would replace that file: the run stops there and the file stays whole. The
// same for a listed name whose folder is spelled in another case, before the copy exists:
// the copy's own name, which the run would encrypt again as the next entry.
TEST_F(BatchTest, CopyNeverReplacesAListedFileUnderAnotherSpelling) {
    const std::string Folder = fe::platform::UpperCaseName(Dir);
    ASSERT_NE(Folder, Dir);
    struct {
        const char* What;
        std::string Listed; // after "a.txt"
        bool CopyThere;     // "已加密-A.TXT" exists before the run
    } const Cases[] = {
        {"the name in another case", At("已加密-A.TXT"), true},
        {"the folder in another case, no copy yet", Folder + "/已加密-a.txt", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        Clear();
        Write("a.txt", Pattern(20, 1));
        if (C.CopyThere)
            Write("已加密-A.TXT", Pattern(3000, 2));
        TFakeUi Ui;
        Ui.Files = {At("a.txt"), C.Listed};

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);

        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_EQ(Ui.Errors[0].first, At("a.txt"));
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr("would replace a file listed in this run"));
        if (C.CopyThere) {
            EXPECT_EQ(Read("已加密-A.TXT"), Pattern(3000, 2));
        }
        EXPECT_EQ(EntryCount(), C.CopyThere ? 2u : 1u);
    }
}

// A file that another program holds open without sharing cannot be read nor replaced: the
// entry fails as busy, and nothing changes, the listed file, an existing copy, the folder.
TEST_F(BatchTest, FileHeldWithoutSharingFailsTheEntryAndChangesNothing) {
    struct {
        const char* What;
        bool Overwrite;
        const char* Held;
        const char* Message;
    } const Cases[] = {
        {"listed file, overwrite", true, "a", "Cannot open file"},
        {"listed file, copy", false, "a", "Cannot open file"},
        {"existing copy", false, "已加密-a", "Cannot create file"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        Clear();
        Write("a", Pattern(70'000));
        Write("已加密-a", Pattern(5, 2));
        const HANDLE Held = HoldWithoutSharing(Path(C.Held));
        ASSERT_NE(Held, INVALID_HANDLE_VALUE);
        TFakeUi Ui;
        Ui.Overwrite = C.Overwrite;
        Ui.Files = {At("a")};

        const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
        CloseHandle(Held);

        EXPECT_EQ(Outcome, TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr(C.Message));
        EXPECT_EQ(Ui.Kinds, std::vector{fe::TErrorKind::Busy}) << Ui.Errors[0].second;
        EXPECT_EQ(Read("a"), Pattern(70'000));
        EXPECT_EQ(Read("已加密-a"), Pattern(5, 2));
        EXPECT_EQ(EntryCount(), 2u); // no scratch left
    }
}

// The listed file is read with others allowed to read it only: a program that wants to write
// it meanwhile is turned away, so what was read is what is replaced.
TEST_F(BatchTest, WritersAreShutOutWhileTheFileIsRead) {
    for (bool Overwrite : {false, true}) {
        SCOPED_TRACE(Overwrite ? "overwrite" : "copy");
        Clear();
        Write("f", Pattern(100));
        DWORD WriteError = 0, ReadError = 0;
        THook Hook([&](const std::string&) {
            const HANDLE W = CreateFileW(Wide(Path("f")).c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
            WriteError = W == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (W != INVALID_HANDLE_VALUE)
                CloseHandle(W);
            const HANDLE R = CreateFileW(Wide(Path("f")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ReadError = R == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (R != INVALID_HANDLE_VALUE)
                CloseHandle(R);
        });
        TFakeUi Ui;
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("f")};
        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_EQ(WriteError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(ReadError, 0u);
        EXPECT_EQ(Read(Overwrite ? "f" : "已加密-f"), Encrypted(Pattern(100), Ui.Password));
    }
}

// Windows does not replace a read-only file: an overwrite of one, or a copy onto one, fails
// with access denied before anything is read and changes nothing; the file stays read-only
// and no scratch remains.
TEST_F(BatchTest, ReadOnlyDestinationIsAnErrorAndNothingChanges) {
    for (bool Overwrite : {false, true}) {
        SCOPED_TRACE(Overwrite ? "overwrite" : "copy");
        Clear();
        Write("r", Pattern(40));
        Write("已加密-r", Pattern(6, 4));
        const char* Protected = Overwrite ? "r" : "已加密-r";
        ASSERT_TRUE(SetFileAttributesW(Wide(Path(Protected)).c_str(), FILE_ATTRIBUTE_READONLY));
        TFakeUi Ui;
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("r")};

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);

        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr("Cannot create file"));
        EXPECT_EQ(Ui.Kinds, std::vector{fe::TErrorKind::AccessDenied});
        // Found before any work: nothing was read.
        EXPECT_TRUE(std::all_of(Ui.Progress.begin(), Ui.Progress.end(),
                                [](const fe::TBatchProgress& P) { return P.BytesDone == 0; }));
        EXPECT_NE(Attributes(Path(Protected)) & FILE_ATTRIBUTE_READONLY, 0u);
        SetFileAttributesW(Wide(Path(Protected)).c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(Read("r"), Pattern(40));
        EXPECT_EQ(Read("已加密-r"), Pattern(6, 4));
        EXPECT_EQ(EntryCount(), 2u);
    }
}

// The replaced file keeps its attributes; the scratch's own hidden attribute is not among
// them.
TEST_F(BatchTest, ReplacedFileKeepsItsAttributes) {
    const DWORD Kept[] = {FILE_ATTRIBUTE_ARCHIVE,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED};
    constexpr DWORD Mask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    for (DWORD Set : Kept) {
        SCOPED_TRACE(Set);
        Clear();
        Write("f", Pattern(30));
        ASSERT_TRUE(SetFileAttributesW(Wide(Path("f")).c_str(), Set));
        const DWORD Before = Attributes(Path("f")) & Mask;
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {At("f")};
        ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_EQ(Attributes(Path("f")) & Mask, Before);
        EXPECT_EQ(Read("f"), Encrypted(Pattern(30), Ui.Password));
        SetFileAttributesW(Wide(Path("f")).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Gives the file at Path the access list of SDDL text List; false when the system refuses.
bool SetAccessList(const fs::path& Path, const std::wstring& List) {
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(List.c_str(), SDDL_REVISION_1,
                                                              &Descriptor, nullptr))
        return false;
    const bool Set = SetFileSecurityW(Wide(Path).c_str(), DACL_SECURITY_INFORMATION, Descriptor);
    LocalFree(Descriptor);
    return Set;
}

// The replaced file keeps its access list, after an encryption and a decryption alike, and a
// copy gets the listed file's. The list here lets only the system and this user in, which
// Wine, keeping no access lists of its own, maps onto the owner-only permission bits: it
// stays different from the list a new file gets either way. While it is written, the scratch
// lets nobody else in, whatever the folder would give a new file.
TEST_F(BatchTest, AccessListsAreKeptAndTheScratchIsForThisUserOnly) {
    Write("f", Pattern(19));
    Write("fresh", Pattern(1));
    ASSERT_TRUE(SetAccessList(Path("f"), L"D:(A;;FA;;;SY)(A;;FA;;;" + ThisUser() + L")"));
    const std::wstring Before = AccessList(Path("f")), Fresh = AccessList(Path("fresh"));
    ASSERT_FALSE(Before.empty());
    ASSERT_NE(Before, Fresh);
    ASSERT_NE(Fresh.find(L";WD)"), std::wstring::npos) << "a new file is not open to everyone";
    std::vector<std::wstring> ScratchLists;
    THook Hook([&](const std::string&) {
        for (const std::string& Scratch : Hidden())
            ScratchLists.push_back(AccessList(fe::test::PathFromUtf8(Scratch)));
    });

    TFakeUi Ui;
    Ui.Files = {At("f")};
    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed)
        << (Ui.Errors.empty() ? "" : Ui.Errors[0].second);
    EXPECT_EQ(AccessList(Path("已加密-f")), Before);
    Ui.Overwrite = true;
    for (TBatchDirection Direction : {Encrypt, Decrypt}) {
        Ui.Files = {At("f")};
        ASSERT_EQ(RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::Completed)
            << (Ui.Errors.empty() ? "" : Ui.Errors[0].second);
        EXPECT_EQ(AccessList(Path("f")), Before);
    }
    EXPECT_EQ(Read("f"), Pattern(19));
    ASSERT_EQ(ScratchLists.size(), 3u);
    for (const std::wstring& Scratch : ScratchLists) {
        EXPECT_FALSE(Scratch.empty());
        EXPECT_EQ(Scratch.find(L";WD)"), std::wstring::npos) << fe::test::Utf8Of(Scratch);
        EXPECT_EQ(Scratch.find(L";BU)"), std::wstring::npos) << fe::test::Utf8Of(Scratch);
    }
}

// Sets the platform's seam right before the move for one scope.
class TMoveHook {
public:
    explicit TMoveHook(std::function<void(const std::string&)> Hook) {
        fe::platform::GBeforeMoveHook = std::move(Hook);
    }
    ~TMoveHook() { fe::platform::GBeforeMoveHook = nullptr; }
};

// What a kill right before the move would leave, at the seam there: the scratch holds the whole
// result (for a decryption, the plain text), so until the move it lets nobody in but this user
// and the system, whatever the listed file's access list (which lets everyone read here), and
// nobody can open it at all: it is held without sharing through the close of its stream. The
// listed file's access list comes once the file has the destination's name. Decryptions of both
// formats, in place and over a copy that exists, and a copy whose name nobody holds.
TEST_F(BatchTest, ScratchIsThisUsersAloneAndHeldUntilTheMove) {
    const Bytes Plain = Pattern(5000, 7);
    fe::TMemoryStream PlainStream(Plain), AgeStream;
    fe::AgeEncryptStream(PlainStream, AgeStream, "secret", {false, 10}); // a fast work factor
    const std::wstring Me = ThisUser();
    ASSERT_FALSE(Me.empty());
    struct Case {
        const char* What;
        bool Age, Overwrite, CopyExists;
    } const Cases[] = {
        {"old format, in place", false, true, false},
        {"old format, over a copy", false, false, true},
        {"old format, a new copy", false, false, false},
        {"age, in place", true, true, false},
        {"age, over a copy", true, false, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        Clear();
        Write("f", C.Age ? AgeStream.Data() : Encrypted(Plain, u"secret"));
        ASSERT_TRUE(SetAccessList(Path("f"), L"D:(A;;FA;;;" + Me + L")(A;;FR;;;WD)"));
        const std::string Dest = C.Overwrite ? "f" : "已解密-f";
        if (C.CopyExists)
            Write(Dest, Pattern(30, 2));
        const std::wstring Listed = AccessList(Path("f"));
        ASSERT_THAT(Allowed(Listed), ::testing::Contains(std::wstring(L"WD")));
        std::vector<std::string> Scratches;
        std::wstring AtTheSeam;
        DWORD OpenError = 0;
        TMoveHook Hook([&](const std::string&) {
            Scratches = Hidden();
            if (Scratches.size() != 1)
                return;
            const fs::path Scratch = fe::test::PathFromUtf8(Scratches[0]);
            AtTheSeam = AccessList(Scratch);
            const HANDLE Other =
                CreateFileW(Wide(Scratch).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            OpenError = Other == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (Other != INVALID_HANDLE_VALUE)
                CloseHandle(Other);
        });
        TFakeUi Ui;
        Ui.Overwrite = C.Overwrite;
        Ui.Files = {At("f")};

        ASSERT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed)
            << (Ui.Errors.empty() ? "" : Ui.Errors[0].second);

        ASSERT_EQ(Scratches.size(), 1u);
        EXPECT_THAT(Allowed(AtTheSeam), ::testing::Contains(Me)) << fe::test::Utf8Of(AtTheSeam);
        EXPECT_THAT(Allowed(AtTheSeam), ::testing::Each(::testing::AnyOf(Me, std::wstring(L"SY"))))
            << fe::test::Utf8Of(AtTheSeam);
        EXPECT_EQ(OpenError, DWORD{ERROR_SHARING_VIOLATION});
        EXPECT_EQ(Read(Dest), Plain);
        EXPECT_EQ(AccessList(Path(Dest)), Listed);
        EXPECT_TRUE(Ui.Warnings.empty());
        EXPECT_TRUE(Hidden().empty());
    }
}

// The "\\?\" form of a UTF-8 path, which the wide calls take beyond MAX_PATH.
std::wstring LongForm(const std::string& Path) {
    std::wstring Wide = fe::test::PathFromUtf8(Path).wstring();
    std::replace(Wide.begin(), Wide.end(), L'/', L'\\');
    return L"\\\\?\\" + Wide;
}

// The names in a folder, by the system's own listing (std::filesystem of mingw-w64 cannot
// walk beyond MAX_PATH).
std::vector<std::string> NamesIn(const std::string& Folder) {
    std::vector<std::string> Names;
    WIN32_FIND_DATAW Found;
    std::wstring Pattern = LongForm(Folder);
    if (Pattern.back() != L'\\')
        Pattern += L'\\';
    const HANDLE Find = FindFirstFileW((Pattern + L"*").c_str(), &Found);
    if (Find == INVALID_HANDLE_VALUE)
        return {"(cannot list: " + std::to_string(GetLastError()) + ")"};
    do {
        const std::wstring Name = Found.cFileName;
        if (Name != L"." && Name != L"..")
            Names.push_back(fe::test::Utf8Of(fs::path(Name)));
    } while (FindNextFileW(Find, &Found));
    FindClose(Find);
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Names outside the BMP and in Chinese, in a path far longer than MAX_PATH (260): copies and
// overwrites work there as anywhere, and nothing is left behind.
TEST_F(BatchTest, NamesOutsideTheBmpAndPathsBeyondMaxPath) {
    std::vector<std::string> Folders;
    std::string Folder;
    for (int I = 0; I < 6; ++I) {
        Folder += "第" + std::to_string(I) + "层-a-long-folder-name-for-the-path-\xF0\x9F\x93\x81/";
        Folders.push_back(Folder);
        ASSERT_TRUE(CreateDirectoryW(LongForm(At(Folder)).c_str(), nullptr)) << GetLastError();
    }
    ASSERT_GT(At(Folder).size(), 300u);
    const std::string Plain = "文件-\xF0\x9F\x94\x92.txt"; // U+1F512, beyond the BMP
    const std::string Sealed = std::string("已加密-") + Plain;
    const HANDLE File = CreateFileW(LongForm(At(Folder + Plain)).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(File, INVALID_HANDLE_VALUE) << GetLastError();
    const Bytes Data = Pattern(5000);
    DWORD Written = 0;
    WriteFile(File, Data.data(), static_cast<DWORD>(Data.size()), &Written, nullptr);
    CloseHandle(File);
    ASSERT_EQ(Written, Data.size());

    TFakeUi Ui;
    Ui.Files = {At(Folder + Plain)};
    EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed)
        << (Ui.Errors.empty() ? "" : Ui.Errors[0].second);
    EXPECT_EQ(NamesIn(At(Folder)), (std::vector<std::string>{Sealed, Plain}));
    Ui.Overwrite = true;
    Ui.Files = {At(Folder + Sealed)};
    EXPECT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed)
        << (Ui.Errors.empty() ? "" : Ui.Errors[0].second);
    // The copy, decrypted in place, is the original again; nothing else is there.
    EXPECT_EQ(NamesIn(At(Folder)), (std::vector<std::string>{Sealed, Plain}));
    fe::TFileStream Copy(At(Folder + Sealed), fe::TFileMode::OpenRead);
    Bytes Back(5000);
    EXPECT_EQ(Copy.Read(Back.data(), 5001), 5000);
    EXPECT_EQ(Back, Data);
    Copy.Close();

    // Removed here by name: std::filesystem of mingw-w64 cannot reach them.
    for (const std::string& Name : {Plain, Sealed})
        EXPECT_TRUE(DeleteFileW(LongForm(At(Folder + Name)).c_str())) << GetLastError();
    for (auto F = Folders.rbegin(); F != Folders.rend(); ++F)
        EXPECT_TRUE(RemoveDirectoryW(LongForm(At(*F)).c_str())) << GetLastError();
}

// The scratch is hidden while it is written, and gone after an error (a damaged file) and
// after a cancel.
TEST_F(BatchTest, HiddenScratchIsGoneAfterAnErrorAndACancel) {
    Write("s", Encrypted(Pattern(3 * 1024 * 1024), u"right"));
    std::vector<DWORD> Seen;
    THook Hook([&](const std::string&) {
        for (const std::string& Scratch : Hidden())
            Seen.push_back(GetFileAttributesW(fe::test::PathFromUtf8(Scratch).c_str()));
    });
    Write("damaged", Pattern(3 * 1024 * 1024 + 5)); // not a whole number of blocks
    for (bool Cancel : {false, true}) {
        SCOPED_TRACE(Cancel ? "cancel" : "damaged file");
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {At(Cancel ? "s" : "damaged")};
        Ui.Password = u"right";
        std::size_t Scratches = 0;
        Ui.CancelWhen = [&](const TFakeUi& U) {
            Scratches = std::max(Scratches, Hidden().size());
            return Cancel && U.Progress.back().BytesDone > 1024 * 1024;
        };
        EXPECT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128),
                  Cancel ? TBatchOutcome::Cancelled : TBatchOutcome::Failed);
        if (Cancel) {
            EXPECT_EQ(Scratches, 1u); // it was there while the file was read
        }
        EXPECT_TRUE(Hidden().empty());
        EXPECT_EQ(Read("s"), Encrypted(Pattern(3 * 1024 * 1024), u"right"));
    }
    // A complete run: the scratch is there, hidden, just before it replaces the file.
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Password = u"right";
    Ui.Files = {At("s")};
    ASSERT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_NE(Seen[0], INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Seen[0] & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(Attributes(Path("s")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_TRUE(Hidden().empty());
}

// A scratch is marked for deletion from its creation: the system removes it when its handle
// goes, as it goes when the process is killed. Once kept for the move, the folder holds it
// through the close of the caller's handle (nobody else may open it) and still lets it go with
// its own handle unless it is moved: a scratch kept and closed but never moved (a kill, a
// failure before the move) is gone with the folder, one moved stays under its new name.
TEST_F(BatchTest, ScratchIsDeletedWithItsHandleUntilMoved) {
    enum TEnd { Closed, KeptAndDropped, KeptAndMoved };
    for (const TEnd End : {Closed, KeptAndDropped, KeptAndMoved}) {
        SCOPED_TRACE(End == Closed ? "not kept" : End == KeptAndDropped ? "not moved" : "moved");
        Clear();
        std::string Name;
        {
            fe::platform::TReplaceFolder Folder;
            ASSERT_EQ(Folder.Open(Dir + "\\"), 0);
            fe::platform::TFileHandle Handle = fe::platform::NoFile;
            ASSERT_EQ(Folder.CreateScratch(Name, Handle), 0);
            std::int64_t Done = 0;
            ASSERT_EQ(fe::platform::WriteFile(Handle, "plain text", 10, Done), 0);
            EXPECT_EQ(Hidden().size(), 1u);
            if (End != Closed) {
                EXPECT_EQ(Folder.KeepScratch(Handle), 0);
            }
            EXPECT_EQ(fe::platform::CloseFile(Handle), 0);
            if (End == Closed) {
                EXPECT_FALSE(Exists(Name));
            } else {
                const HANDLE Other = HoldWithoutSharing(Path(Name));
                EXPECT_EQ(Other, INVALID_HANDLE_VALUE);
                if (Other != INVALID_HANDLE_VALUE)
                    CloseHandle(Other);
            }
            if (End == KeptAndMoved) {
                EXPECT_EQ(Folder.Replace(Name, "moved"), 0);
            }
        }
        EXPECT_FALSE(Exists(Name));
        EXPECT_EQ(Exists("moved"), End == KeptAndMoved);
        if (End == KeptAndMoved) {
            EXPECT_EQ(Read("moved"), Bytes(std::begin("plain text"), std::end("plain text") - 1));
        }
    }
}

// A scratch of this user that nobody holds is what a kill leaves: empty between a scratch's
// creation and its mark for deletion, complete (with the listed file's attributes, read-only
// ones too) between the clearing of the mark and the move. The first scratch of a later run in
// the folder removes it, and nothing else (one held open, one with a second name, another
// name).
TEST_F(BatchTest, ScratchOfAKilledRunIsRemovedAndNothingElse) {
    struct Case {
        const char* Name;
        DWORD Attributes;
        bool Full, Removed;
    } const Cases[] = {
        {".fe-Orphan", FILE_ATTRIBUTE_HIDDEN, false, true},
        {".fe-Heldxx", FILE_ATTRIBUTE_HIDDEN, false, false},
        {".fe-Plainy", FILE_ATTRIBUTE_NORMAL, false, true},
        {".fe-Fullzz", FILE_ATTRIBUTE_HIDDEN, true, true},
        {".fe-Normal", FILE_ATTRIBUTE_NORMAL, true, true},
        {".fe-ReadOn", FILE_ATTRIBUTE_READONLY, true, true},
        {".fe-Linked", FILE_ATTRIBUTE_NORMAL, true, false},
        {".fe-Longer1", FILE_ATTRIBUTE_HIDDEN, false, false},
    };
    for (const Case& C : Cases) {
        Write(C.Name, C.Full ? Pattern(10) : Bytes{});
        SetFileAttributesW(Wide(Path(C.Name)).c_str(), C.Attributes);
    }
    ASSERT_TRUE(CreateHardLinkW(Wide(Path("other-name")).c_str(), Wide(Path(".fe-Linked")).c_str(),
                                nullptr));
    const HANDLE Held = HoldWithoutSharing(Path(".fe-Heldxx"));
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    Write("f", Pattern(20));
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("f")};
    EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    CloseHandle(Held);
    for (const Case& C : Cases)
        EXPECT_EQ(Exists(C.Name), !C.Removed) << C.Name;
    EXPECT_TRUE(Exists("other-name"));
}

// A kill in the instant between the clearing of the scratch's mark for deletion and its move
// (the seam right before the move, where the helper program ends itself) leaves the complete
// result beside the file, which is as it was; that result lets nobody in but this user and
// the system, though the listed file lets everyone read it. The next run in the folder removes
// it, and the file replaced at last has its access list.
TEST_F(BatchTest, KillRightBeforeTheMoveLeavesWhatTheNextRunRemoves) {
    const Bytes Original = Pattern(70'000, 3);
    Write("f", Original);
    const std::wstring Me = ThisUser();
    ASSERT_TRUE(SetAccessList(Path("f"), L"D:(A;;FA;;;" + Me + L")(A;;FR;;;WD)"));
    const std::wstring Listed = AccessList(Path("f"));
    ASSERT_THAT(Allowed(Listed), ::testing::Contains(std::wstring(L"WD")));
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    std::wstring Command = L"\"" + fe::test::PathFromUtf8(FE_OVERWRITE_LOOP).wstring() +
                           L"\" --stop-at-move \"" + Wide(Path("f")) + L"\"";
    PROCESS_INFORMATION Process{};
    ASSERT_TRUE(CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &Startup, &Process))
        << GetLastError();
    ASSERT_EQ(WaitForSingleObject(Process.hProcess, 60'000), WAIT_OBJECT_0);
    DWORD Status = 0;
    GetExitCodeProcess(Process.hProcess, &Status);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    EXPECT_EQ(Status, 9u) << "the helper did not stop at the move";
    EXPECT_EQ(Read("f"), Original);
    ASSERT_EQ(EntryCount(), 2u);
    for (const auto& Entry : fs::directory_iterator(Path(""))) {
        if (Entry.path().filename() == L"f")
            continue;
        EXPECT_EQ(fe::test::ReadFile(fe::test::Utf8Of(Entry.path())),
                  Encrypted(Original, u"secret"));
        const std::wstring Left = AccessList(Entry.path());
        EXPECT_THAT(Allowed(Left), ::testing::Contains(Me)) << fe::test::Utf8Of(Left);
        EXPECT_THAT(Allowed(Left), ::testing::Each(::testing::AnyOf(Me, std::wstring(L"SY"))))
            << fe::test::Utf8Of(Left);
    }

    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("f")};
    EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("f"), Encrypted(Original, u"secret"));
    EXPECT_EQ(AccessList(Path("f")), Listed);
    EXPECT_EQ(EntryCount(), 1u);
}

// Each cause has a message that names it: a device name that Windows keeps for itself (which
// opens a device, "Unknown error 222" or "Invalid handle" before), a folder ("Access
// denied" before). The device names are reserved in every folder, with any extension.
TEST_F(BatchTest, ReservedNamesAndFoldersAreNamedAsSuch) {
    fs::create_directory(Path("folder"));
    struct Case {
        std::string File;
        const char* Says;
        fe::TErrorKind Kind;
    } const Cases[] = {
        {At("NUL"), "a reserved device name on Windows", fe::TErrorKind::NotAFile},
        {At("aux.txt"), "a reserved device name on Windows", fe::TErrorKind::NotAFile},
        {At("COM1"), "a reserved device name on Windows", fe::TErrorKind::NotAFile},
        {At("con"), "a reserved device name on Windows", fe::TErrorKind::NotAFile},
        {At("folder"), "is a folder", fe::TErrorKind::NotAFile},
    };
    for (const Case& C : Cases) {
        for (const bool Overwrite : {false, true}) {
            SCOPED_TRACE(C.File + (Overwrite ? " overwrite" : " copy"));
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            Ui.Files = {C.File};
            EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
            ASSERT_EQ(Ui.Errors.size(), 1u);
            EXPECT_THAT(Ui.Errors[0].second, HasSubstr(C.Says));
            EXPECT_THAT(Ui.Kinds, ::testing::ElementsAre(C.Kind));
        }
    }
}

// How many times over Data is Plain encrypted with Password; -1 when it is not that at all
// (a file cut short or mixed from two).
int LayersOver(Bytes Data, const Bytes& Plain, const std::u16string& Password) {
    for (int Layer = 0; Layer <= 1000; ++Layer) {
        if (Data == Plain)
            return Layer;
        try {
            fe::TMemoryStream Source(Data), Dest;
            fe::AesDecryptStream(Source, Dest, Password, fe::AesKeySize128);
            Data = Dest.Data();
        } catch (const std::exception&) {
            return -1;
        }
    }
    return -1;
}

// A program that overwrites a file again and again, killed with TerminateProcess at various
// moments: the file always holds its former or its complete new content (some number of
// encryptions of the original, nothing torn), and at most the one scratch of the run that was
// killed remains, hidden.
TEST_F(BatchTest, TerminateProcessDuringOverwritesLeavesOldOrNewContent) {
    const Bytes Original = Pattern(2 * 1024 * 1024 + 3);
    int Killed = 0, WithLayers = 0;
    for (DWORD Delay : {0u, 7u, 23u, 61u, 150u, 400u}) {
        SCOPED_TRACE(Delay);
        Clear();
        Write("f", Original);
        SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
        HANDLE ReadEnd = nullptr, WriteEnd = nullptr;
        ASSERT_TRUE(CreatePipe(&ReadEnd, &WriteEnd, &Inherit, 0));
        SetHandleInformation(ReadEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW Startup{};
        Startup.cb = sizeof Startup;
        Startup.dwFlags = STARTF_USESTDHANDLES;
        Startup.hStdOutput = WriteEnd;
        Startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring Command = L"\"" + fe::test::PathFromUtf8(FE_OVERWRITE_LOOP).wstring() +
                               L"\" \"" + Wide(Path("f")) + L"\"";
        PROCESS_INFORMATION Process{};
        ASSERT_TRUE(CreateProcessW(nullptr, Command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &Startup, &Process))
            << GetLastError();
        CloseHandle(WriteEnd);
        // Once the first overwrite is done, the program is in its loop.
        char Mark = 0;
        DWORD Got = 0;
        const BOOL Started = ReadFile(ReadEnd, &Mark, 1, &Got, nullptr) && Got == 1;
        Sleep(Delay);
        TerminateProcess(Process.hProcess, 9);
        WaitForSingleObject(Process.hProcess, INFINITE);
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);
        CloseHandle(ReadEnd);
        ASSERT_TRUE(Started) << "the overwrite loop stopped before its first pass";
        ++Killed;

        const int Layers = LayersOver(Read("f"), Original, u"secret");
        EXPECT_GE(Layers, 1);
        WithLayers += Layers >= 1;
        // The scratch is deleted with its handle: only a kill right at the move may leave
        // it, complete, or one between its creation and its mark, empty; the next run in the
        // folder removes either.
        const std::vector<std::string> Left = Hidden();
        EXPECT_LE(Left.size(), 1u);
        for (const std::string& Scratch : Left) {
            const Bytes Content = fe::test::ReadFile(Scratch);
            if (!Content.empty()) {
                EXPECT_GE(LayersOver(Content, Original, u"secret"), 1) << Scratch;
            }
        }
        if (!Left.empty()) {
            TFakeUi Ui;
            Ui.Overwrite = true;
            Ui.Files = {At("f")};
            EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
            EXPECT_TRUE(Hidden().empty());
        }
    }
    EXPECT_EQ(Killed, 6);
    EXPECT_EQ(WithLayers, 6);
}

} // namespace
} // namespace batch_test
