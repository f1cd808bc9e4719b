// What the batch run's suites share: a recording fake of the window and a private temporary
// folder with whole-file helpers. Paths are UTF-8 strings, as in the program; they become
// std::filesystem paths through fe::test::PathFromUtf8, never through the ANSI code page.
#pragma once

#include "batch/BatchProcedure.h"
#include "platform/PlatformReplace.h"
#include "stream/MemoryStream.h"
#include "support/CipherFiles.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace batch_test {

using fe::TBatchDirection;
using fe::TBatchOutcome;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

inline constexpr TBatchDirection Encrypt = TBatchDirection::Encrypt;
inline constexpr TBatchDirection Decrypt = TBatchDirection::Decrypt;

// A window's list, password and flag around the run, recording what the run tells it as it
// goes (progress, warnings) and what its result makes a window do (notices, errors and list
// trims, in the order a window does them: the box first, then the list).
class TFakeUi : public fe::TBatchObserver {
public:
    std::vector<std::string> Files;
    std::u16string Password = u"secret";
    bool Overwrite = false;
    fe::TFileFormat Format = fe::TFileFormat::Legacy; // what an encryption writes
    bool Force = false;                               // encrypt files that are encrypted already
    std::vector<bool> FromFolder;                     // per entry: one of a folder's files
    int SkippedByFormat = -1;                         // of the last run's result
    std::vector<std::string> Log; // notices, errors, warnings and list changes, in order
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::pair<std::string, std::string>> Warnings;
    std::vector<std::pair<std::string, std::string>> Skipped;
    std::vector<fe::TErrorKind> Kinds; // of the errors, in order
    std::vector<fe::TBatchProgress> Progress;
    bool ProgressShown = true; // false: the run may skip what only the progress total needs
    std::function<bool(const TFakeUi&)> CancelWhen;

    void ShowWarning(const std::string& File, const std::string& Message) override {
        Log.push_back("warning " + File);
        Warnings.emplace_back(File, Message);
    }
    void EntrySkipped(int Index, const std::string& File, const std::string& Message) override {
        (void)Index;
        Log.push_back("skipped " + File);
        Skipped.emplace_back(File, Message);
    }
    void ReportProgress(const fe::TBatchProgress& P) override { Progress.push_back(P); }
    bool ShowsProgress() override { return ProgressShown; }
    bool CancelRequested() override { return CancelWhen && CancelWhen(*this); }

    // What a window does with a run's result.
    void Take(const fe::TBatchResult& Result, TBatchDirection Direction) {
        SkippedByFormat = Result.SkippedByFormat;
        switch (Result.Outcome) {
        case TBatchOutcome::NoPassword:
            Log.push_back(std::string("notice ") + fe::SEnterPassword);
            return;
        case TBatchOutcome::NoFiles:
            Log.push_back(std::string("notice ") + fe::SNoFiles);
            return;
        case TBatchOutcome::Completed:
            Log.push_back(std::string("notice ") + (Direction == TBatchDirection::Encrypt
                                                        ? fe::SEncryptDone
                                                        : fe::SDecryptDone));
            Log.push_back("clear");
            Files.clear();
            return;
        case TBatchOutcome::Cancelled:
            Log.push_back(std::string("notice ") + fe::SCancelled);
            break;
        case TBatchOutcome::Failed:
            Log.push_back("error " + Result.Failure.File);
            Errors.emplace_back(Result.Failure.File, Result.Failure.Message);
            Kinds.push_back(Result.Failure.Kind);
            break;
        }
        Log.push_back("remove " + std::to_string(Result.Done));
        Files.erase(Files.begin(), Files.begin() + Result.Done);
    }
};

// One run over the fake's list, its result taken as a window takes it.
inline TBatchOutcome RunBatch(TFakeUi& Ui, TBatchDirection Direction, fe::TAesKeySize KeySize) {
    fe::TBatchRequest Request;
    Request.Direction = Direction;
    Request.KeySize = KeySize;
    Request.Files = Ui.Files;
    Request.Password = Ui.Password;
    Request.Overwrite = Ui.Overwrite;
    Request.Format = Ui.Format;
    Request.Force = Ui.Force;
    Request.FromFolder = Ui.FromFolder;
    const fe::TBatchResult Result = fe::RunBatch(Request, Ui);
    Ui.Take(Result, Direction);
    return Result.Outcome;
}

inline std::string Notice(const char* Text) {
    return std::string("notice ") + Text;
}

using fe::test::Encrypted;
using fe::test::Pattern;

// Whether Data is Plain encrypted some number of times over (none included) with Password.
inline bool IsEncryptedOver(Bytes Data, const Bytes& Plain, const std::u16string& Password) {
    for (int Layer = 0; Layer <= 400; ++Layer) {
        if (Data == Plain)
            return true;
        try {
            fe::TMemoryStream Source(Data), Dest;
            fe::AesDecryptStream(Source, Dest, Password, fe::AesKeySize128);
            Data = Dest.Data();
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

class BatchTest : public ::testing::Test {
public:
    void SetUp() override {
        Dir = fe::test::Utf8Of(fe::test::MakeTempFolder());
        ASSERT_FALSE(Dir.empty());
    }
    void TearDown() override {
        std::error_code Ec;
        for (const auto& Entry : fs::recursive_directory_iterator(Path(""), Ec))
            if (Entry.is_directory() && !Entry.is_symlink())
                fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add, Ec);
        fs::remove_all(Path(""), Ec);
    }

    std::string At(const std::string& Name) const { return Dir + "/" + Name; }
    fs::path Path(const std::string& Name) const { return fe::test::PathFromUtf8(At(Name)); }
    void Write(const std::string& Name, const Bytes& Data) const {
        fs::create_directories(Path(Name).parent_path());
        std::ofstream(Path(Name), std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()),
                   static_cast<std::streamsize>(Data.size()));
    }
    Bytes Read(const std::string& Name) const { return fe::test::ReadFile(At(Name)); }
    bool Exists(const std::string& Name) const { return fe::test::Exists(At(Name)); }
    // Empties the folder between the cases of one test.
    void Clear() const {
        for (const auto& Entry : fs::directory_iterator(Path("")))
            fs::remove_all(Entry.path());
    }
    // Hidden files anywhere below the folder: a scratch file left behind would show here.
    std::vector<std::string> Hidden() const {
        std::vector<std::string> Found;
        for (const auto& Entry : fs::recursive_directory_iterator(Path("")))
            if (Entry.path().filename().u8string().front() == u8'.')
                Found.push_back(fe::test::Utf8Of(Entry.path()));
        return Found;
    }
    std::size_t EntryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::recursive_directory_iterator(Path("")), {}));
    }
    // A symbolic link at Name to Target (as written, relative or not); false where the
    // system does not let this program make one (Windows without the privilege).
    bool MakeLink(const std::string& Target, const std::string& Name) const {
#ifdef _WIN32
        std::wstring To = fe::test::PathFromUtf8(Target).wstring();
        std::replace(To.begin(), To.end(), L'/', L'\\');
        // Wine reports success and makes nothing: only a link that is there counts.
        fe::platform::TFileInfo Info;
        return CreateSymbolicLinkW(Path(Name).wstring().c_str(), To.c_str(),
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
               fe::platform::PathInfoOf(At(Name), false, Info) == 0 &&
               Info.Type == fe::platform::TFileType::Link;
#else
        std::error_code Ec;
        fs::create_symlink(fe::test::PathFromUtf8(Target), Path(Name), Ec);
        return !Ec;
#endif
    }
    // Where the link at Name leads, as written ("/" as the separator); empty when Name is no
    // link.
    std::string LinkTarget(const std::string& Name) const {
        fe::platform::TFileInfo Info;
        if (fe::platform::PathInfoOf(At(Name), false, Info) != 0 ||
            Info.Type != fe::platform::TFileType::Link)
            return {};
        std::error_code Ec;
        std::string Target = fe::test::Utf8Of(fs::read_symlink(Path(Name), Ec));
        std::replace(Target.begin(), Target.end(), '\\', '/');
        return Target;
    }

#ifndef _WIN32
    unsigned Mode(const std::string& Name) const {
        struct stat Info {};
        stat(At(Name).c_str(), &Info);
        return Info.st_mode & 07777;
    }
    struct stat Stat(const std::string& Name) const {
        struct stat Info {};
        lstat(At(Name).c_str(), &Info);
        return Info;
    }
#endif

    std::string Dir;
};

// Sets the batch code's seam between the last read and the replacement for one scope.
class THook {
public:
    explicit THook(std::function<void(const std::string&)> Hook) {
        fe::GBeforeReplaceHook = std::move(Hook);
    }
    ~THook() { fe::GBeforeReplaceHook = nullptr; }
};

} // namespace batch_test
