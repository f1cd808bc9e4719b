// The background run driven through a fake window: the test's own thread plays the window's
// thread, pumping the run whenever the run wakes it, and every call the fake receives is
// checked to arrive on that thread.
#include "run/BackgroundRun.h"
#include "support/CipherFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

using fe::TBackgroundRun;
using fe::TBatchDirection;
using fe::TBatchOutcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The window's message queue, as far as the run can see it: wakes, counted. A run may never
// have two wakes outstanding; the hooks of a test can also nudge the pump.
class TFakeQueue {
public:
    void Wake() {
        std::lock_guard<std::mutex> Lock(FMutex);
        ++FPending;
        if (FPending > FMaxPending)
            FMaxPending = FPending;
        FChanged.notify_all();
    }
    void Nudge() {
        std::lock_guard<std::mutex> Lock(FMutex);
        FChanged.notify_all();
    }
    // Waits for a wake or for Done() to hold; returns true for a wake (taken).
    bool WaitForWake(const std::function<bool()>& Done) {
        std::unique_lock<std::mutex> Lock(FMutex);
        FChanged.wait(Lock, [&] { return FPending > 0 || Done(); });
        if (FPending == 0)
            return false;
        --FPending;
        return true;
    }
    // Waits, taking no wakes, until Done() holds (woken by Nudge()).
    void WaitWithoutPumping(const std::function<bool()>& Done) {
        std::unique_lock<std::mutex> Lock(FMutex);
        FChanged.wait(Lock, Done);
    }
    int MaxPending() {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FMaxPending;
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FPending = 0;
    int FMaxPending = 0;
};

std::string Finished(TBatchOutcome Outcome, int Done, fe::TRunEnd End = fe::TRunEnd::Shown) {
    return "finished " + std::to_string(static_cast<int>(Outcome)) + " done " +
           std::to_string(Done) +
           (End == fe::TRunEnd::Closing  ? " closing"
            : End == fe::TRunEnd::Silent ? " silent"
                                         : "");
}

// Records every call, in order, and checks the thread of each.
class TFakeWindow : public fe::TRunWindow {
public:
    std::thread::id WindowThread = std::this_thread::get_id();
    std::atomic<int> WrongThread{0};
    std::vector<std::string> Files;
    std::u16string Password = u"secret";
    bool Overwrite = false;
    std::vector<std::string> Log;            // lock, unlock, dialog, the run's finish, end, close
    std::vector<fe::TBatchRequest> Requests; // of the finished runs, in order
    std::vector<fe::TBatchResult> Results;
    std::vector<fe::TBatchProgress> Shown; // ShowProgress and UpdateProgress, in order
    bool Locked = false;
    std::function<void()> OnShowProgress;
    std::function<void()> OnOverwriteChecked;

    int FileCount() override {
        Check();
        return static_cast<int>(Files.size());
    }
    std::string FileAt(int Index) override {
        Check();
        return Files.at(Index);
    }
    std::u16string PasswordText() override {
        Check();
        return Password;
    }
    bool OverwriteChecked() override {
        Check();
        if (OnOverwriteChecked)
            OnOverwriteChecked();
        return Overwrite;
    }
    void RunFinished(const fe::TBatchRequest& Request, const fe::TBatchResult& Result,
                     fe::TRunEnd End) override {
        Check();
        Log.push_back(Finished(Result.Outcome, Result.Done, End));
        Requests.push_back(Request);
        Results.push_back(Result);
    }
    void LockControls() override {
        Check();
        Log.push_back("lock");
        Locked = true;
    }
    void UnlockControls() override {
        Check();
        Log.push_back("unlock");
        Locked = false;
    }
    void ShowProgress(TBatchDirection, const fe::TBatchProgress& Progress) override {
        Check();
        Log.push_back("progress shown");
        Shown.push_back(Progress);
        if (OnShowProgress)
            OnShowProgress();
    }
    void UpdateProgress(const fe::TBatchProgress& Progress) override {
        Check();
        Shown.push_back(Progress);
    }
    void HideProgress() override {
        Check();
        Log.push_back("progress hidden");
    }
    void RunEnded(TBatchOutcome Outcome) override {
        Check();
        Log.push_back("end " + std::to_string(static_cast<int>(Outcome)));
        Outcomes.push_back(Outcome);
    }
    void CloseWindow() override {
        Check();
        Log.push_back("close");
    }

    std::vector<TBatchOutcome> Outcomes;

private:
    void Check() {
        if (std::this_thread::get_id() != WindowThread)
            ++WrongThread;
    }
};

std::string End(TBatchOutcome Outcome) {
    return "end " + std::to_string(static_cast<int>(Outcome));
}

using fe::test::Encrypted;
using fe::test::Pattern;

class BackgroundRunTest : public ::testing::Test {
public:
    void SetUp() override {
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = fs::temp_directory_path() / (std::string("fe-run-") + Info->name() + "-" +
                                           std::to_string(std::random_device{}()));
        fs::create_directories(Dir);
    }
    void TearDown() override {
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
        EXPECT_EQ(Window.WrongThread.load(), 0) << "a window call off the window's thread";
        EXPECT_LE(Queue.MaxPending(), 1) << "the window was woken again before it drained";
    }

    std::string Write(const std::string& Name, const Bytes& Data) {
        // Paths are UTF-8 here as in the program; on Windows a narrow path would go through
        // the ANSI code page.
        const fs::path Path = Dir / fe::test::PathFromUtf8(Name);
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()),
                   static_cast<std::streamsize>(Data.size()));
        return fe::test::Utf8Of(Path);
    }
    Bytes Read(const std::string& Path) { return fe::test::ReadFile(Path); }
    std::string Sibling(const std::string& Path, const char* Prefix) {
        const fs::path P = fe::test::PathFromUtf8(Path);
        return fe::test::Utf8Of(P.parent_path() /
                                fe::test::PathFromUtf8(Prefix + fe::test::Utf8Of(P.filename())));
    }

    // Plays the window's message loop until Done() holds.
    void PumpUntil(TBackgroundRun& Run, const std::function<bool()>& Done) {
        while (!Done()) {
            if (Queue.WaitForWake(Done))
                Run.Drain();
        }
    }
    // Starts a run and pumps until it has ended.
    TBatchOutcome RunToEnd(TBackgroundRun& Run, TBatchDirection Direction) {
        const std::size_t Before = Window.Outcomes.size();
        EXPECT_TRUE(Run.Start(Direction));
        PumpUntil(Run, [&] { return !Run.Running(); });
        EXPECT_EQ(Window.Outcomes.size(), Before + 1);
        return Window.Outcomes.empty() ? TBatchOutcome::Failed : Window.Outcomes.back();
    }

    fs::path Dir;
    TFakeQueue Queue;
    TFakeWindow Window;
};

// A run of several files, then the decryption of their copies: every call lands on the
// window's thread, in the order the run needs, and the files are right byte for byte.
TEST_F(BackgroundRunTest, EncryptThenDecryptSeveralFiles) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, TBackgroundRun::NoProgressDialog);
    std::vector<Bytes> Plain;
    std::vector<std::string> Paths;
    for (unsigned I = 0; I < 4; ++I) {
        Plain.push_back(Pattern(I * 70000 + 5, I));
        Paths.push_back(Write("f" + std::to_string(I) + ".bin", Plain.back()));
    }
    Window.Files = Paths;

    EXPECT_EQ(RunToEnd(Run, TBatchDirection::Encrypt), TBatchOutcome::Completed);
    EXPECT_THAT(Window.Log, ElementsAre("lock", Finished(TBatchOutcome::Completed, 4), "unlock",
                                        End(TBatchOutcome::Completed)));
    EXPECT_EQ(Window.Requests.back().Files, Paths); // the list as it was when the run started
    EXPECT_EQ(Window.Requests.back().Direction, TBatchDirection::Encrypt);
    EXPECT_FALSE(Window.Locked);

    std::vector<std::string> Copies;
    for (std::size_t I = 0; I < Paths.size(); ++I) {
        Copies.push_back(Sibling(Paths[I], "已加密-"));
        EXPECT_EQ(Read(Copies[I]), Encrypted(Plain[I], u"secret")) << Copies[I];
    }
    Window.Files = Copies;
    Window.Log.clear();
    EXPECT_EQ(RunToEnd(Run, TBatchDirection::Decrypt), TBatchOutcome::Completed);
    EXPECT_THAT(Window.Log, ElementsAre("lock", Finished(TBatchOutcome::Completed, 4), "unlock",
                                        End(TBatchOutcome::Completed)));
    EXPECT_EQ(Window.Requests.back().Direction, TBatchDirection::Decrypt);
    for (std::size_t I = 0; I < Paths.size(); ++I)
        EXPECT_EQ(Read(Sibling(Copies[I], "已解密-")), Plain[I]);
}

// Every progress the window gets carries the time left, estimated by the run's clock (here
// the test's: a second a report): unknown at first, then a figure, 0 once all is read; a new
// run starts its estimate anew.
TEST_F(BackgroundRunTest, ProgressCarriesTheTimeLeftByTheRunsClock) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, std::chrono::milliseconds(0));
    std::atomic<int> Ticks{0};
    Run.SetClock([&Ticks] {
        return std::chrono::steady_clock::time_point{} + std::chrono::seconds(Ticks++);
    });
    std::mutex Mutex;
    std::vector<fe::TBatchProgress> Reports;
    Run.SetProgressHook([&](const fe::TBatchProgress& P) {
        std::lock_guard<std::mutex> Lock(Mutex);
        Reports.push_back(P);
    });
    for (unsigned I = 0; I < 3; ++I)
        Window.Files.push_back(Write("t" + std::to_string(I) + ".bin", Pattern(1 << 20, I)));

    for (int Round = 0; Round < 2; ++Round) {
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            Reports.clear();
        }
        Window.Shown.clear();
        ASSERT_EQ(RunToEnd(Run, TBatchDirection::Encrypt), TBatchOutcome::Completed);
        std::lock_guard<std::mutex> Lock(Mutex);
        ASSERT_GT(Reports.size(), 8u);
        EXPECT_EQ(Reports.front().SecondsLeft, -1) << "round " << Round;
        bool Estimated = false;
        for (const fe::TBatchProgress& P : Reports) {
            if (P.BytesDone == P.BytesTotal) {
                EXPECT_EQ(P.SecondsLeft, 0);
            } else if (P.SecondsLeft >= 0) {
                Estimated = true;
                // Never more than the reports a whole run takes, at a second each.
                EXPECT_GE(P.SecondsLeft, 1);
                EXPECT_LE(P.SecondsLeft, static_cast<std::int64_t>(Reports.size()));
            }
        }
        EXPECT_TRUE(Estimated) << "round " << Round;
        // What the dialog was given is what the hook saw: the estimate reaches the window.
        EXPECT_TRUE(std::any_of(Window.Shown.begin(), Window.Shown.end(),
                                [](const fe::TBatchProgress& P) { return P.SecondsLeft >= 0; }))
            << "round " << Round;
    }
    Run.SetProgressHook({});
}

// The empty password and the error at an entry end the run as the batch procedure says; the
// window learns of the end only after its box was closed, and the list keeps what is left to do.
TEST_F(BackgroundRunTest, NoPasswordAndErrorEndTheRun) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, TBackgroundRun::NoProgressDialog);
    Window.Password.clear();
    EXPECT_EQ(RunToEnd(Run, TBatchDirection::Encrypt), TBatchOutcome::NoPassword);
    EXPECT_THAT(Window.Log, ElementsAre("lock", Finished(TBatchOutcome::NoPassword, 0), "unlock",
                                        End(TBatchOutcome::NoPassword)));

    Window.Password = u"pw";
    Window.Log.clear();
    const std::string Good = Write("good.txt", Pattern(100, 1));
    const std::string Missing = (Dir / "missing.txt").string();
    const std::string Later = Write("later.txt", Pattern(100, 2));
    Window.Files = {Good, Missing, Later};
    EXPECT_EQ(RunToEnd(Run, TBatchDirection::Encrypt), TBatchOutcome::Failed);
    EXPECT_THAT(Window.Log, ElementsAre("lock", Finished(TBatchOutcome::Failed, 1), "unlock",
                                        End(TBatchOutcome::Failed)));
    const fe::TBatchFailure& Failure = Window.Results.back().Failure;
    EXPECT_EQ(Failure.File, Missing);
    EXPECT_THAT(Failure.Message, HasSubstr("missing.txt"));
    EXPECT_EQ(Failure.Kind, fe::TErrorKind::NotFound);
    EXPECT_TRUE(fe::test::Exists(Sibling(Good, "已加密-")));
    EXPECT_FALSE(fe::test::Exists(Sibling(Later, "已加密-")));
}

// An exception thrown by the window while the run's request is taken from it is shown as an
// error; the run does not start, nothing is written and the controls are given back.
TEST_F(BackgroundRunTest, WindowFailureWhileStartingIsShownAndNothingRuns) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, TBackgroundRun::NoProgressDialog);
    const std::string File = Write("a.txt", Pattern(10, 3));
    Window.Files = {File};
    Window.OnOverwriteChecked = [] { throw std::runtime_error("the check box is gone"); };
    EXPECT_FALSE(Run.Start(TBatchDirection::Encrypt));
    EXPECT_FALSE(Run.Running());
    EXPECT_THAT(Window.Log, ElementsAre("lock", Finished(TBatchOutcome::Failed, 0), "unlock",
                                        End(TBatchOutcome::Failed)));
    const fe::TBatchFailure& Failure = Window.Results.back().Failure;
    EXPECT_EQ(std::make_pair(Failure.File, Failure.Message),
              std::make_pair(std::string(), std::string("the check box is gone")));
    EXPECT_THAT(Window.Files, ElementsAre(File));
    EXPECT_FALSE(fe::test::Exists(Sibling(File, "已加密-")));
}

// While a run lasts no second run starts; one does again afterwards.
TEST_F(BackgroundRunTest, ListAndStartAreLockedDuringARun) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, TBackgroundRun::NoProgressDialog);
    const std::string File = Write("a.txt", Pattern(10, 4));
    Window.Files = {File};
    ASSERT_TRUE(Run.Start(TBatchDirection::Encrypt));
    EXPECT_TRUE(Window.Locked);
    EXPECT_FALSE(Run.Start(TBatchDirection::Decrypt));
    PumpUntil(Run, [&] { return !Run.Running(); });
    EXPECT_THAT(Window.Outcomes, ElementsAre(TBatchOutcome::Completed));
    EXPECT_TRUE(Run.Start(TBatchDirection::Decrypt));
    PumpUntil(Run, [&] { return !Run.Running(); });
    EXPECT_EQ(Window.Outcomes.size(), 2u);
}

// The dialog's Cancel button: the run stops at its entry with "已取消", the destination is not
// made, the list is kept, and the dialog shows no progress after the cancel.
TEST_F(BackgroundRunTest, CancelFromTheProgressDialog) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, std::chrono::milliseconds(0));
    const std::string File = Write("big.bin", Pattern(3 << 20, 5));
    Window.Files = {File};
    Window.OnShowProgress = [&] { Run.RequestCancel(); };
    EXPECT_EQ(RunToEnd(Run, TBatchDirection::Encrypt), TBatchOutcome::Cancelled);
    EXPECT_THAT(Window.Log, ElementsAre("lock", "progress shown", "progress hidden",
                                        Finished(TBatchOutcome::Cancelled, 0), "unlock",
                                        End(TBatchOutcome::Cancelled)));
    EXPECT_EQ(Window.Shown.size(), 1u);
    EXPECT_THAT(Window.Files, ElementsAre(File));
    EXPECT_FALSE(fe::test::Exists(Sibling(File, "已加密-")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1)
        << "a scratch file was left behind";
}

// Progress reports pile up while the window is busy: the window then gets one update with the
// latest figures, not one per report.
TEST_F(BackgroundRunTest, ProgressIsCoalescedWhileTheWindowIsBusy) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, std::chrono::milliseconds(0));
    const Bytes Plain = Pattern(16 << 20, 6);
    const std::string File = Write("big.bin", Plain);
    Window.Files = {File};

    std::atomic<int> Reports{0};
    std::atomic<bool> AllRead{false};
    Run.SetProgressHook([&](const fe::TBatchProgress& P) {
        ++Reports;
        if (P.BytesTotal > 0 && P.BytesDone == P.BytesTotal)
            AllRead.store(true);
        Queue.Nudge();
    });
    ASSERT_TRUE(Run.Start(TBatchDirection::Encrypt));
    // Pump until the dialog is up and the first chunk is read (the entry's calls on the window
    // are answered by then), then leave the run alone, as a busy window would, until the
    // whole file has been read.
    PumpUntil(Run, [&] { return !Window.Shown.empty() && Run.Progress().BytesDone > 0; });
    const std::size_t ShownBefore = Window.Shown.size();
    const int ReportsBefore = Reports.load();
    // Read after the count, so that the chunks counted below were read after it too.
    const std::uint64_t DoneBefore = Run.Progress().BytesDone;
    Queue.WaitWithoutPumping([&] { return AllRead.load(); });
    const int ReportsWhileBusy = Reports.load() - ReportsBefore;
    PumpUntil(Run, [&] { return !Run.Running(); });

    EXPECT_EQ(Window.Outcomes, std::vector<TBatchOutcome>{TBatchOutcome::Completed});
    // One report a chunk read at least, whatever the chunk size, also while the window is
    // busy: every chunk read after the count above is reported (how many were read before it
    // depends on the machine's load).
    const auto ChunksWhileBusy =
        static_cast<int>((Plain.size() - DoneBefore) / fe::StreamChunkSize);
    EXPECT_GE(ReportsWhileBusy, ChunksWhileBusy);
    ASSERT_GT(Window.Shown.size(), ShownBefore);
    EXPECT_LE(Window.Shown.size() - ShownBefore, 2u);
    EXPECT_EQ(Window.Shown[ShownBefore].BytesDone, Plain.size()); // the latest, not the oldest
    EXPECT_EQ(Read(Sibling(File, "已加密-")), Encrypted(Plain, u"secret"));
}

// Closing the window during a run cancels it; the window is told to close once the run has
// ended, with no notice to acknowledge. Without a run the window closes at once.
TEST_F(BackgroundRunTest, CloseDuringARunCancelsThenCloses) {
    TBackgroundRun Run(
        Window, [this] { Queue.Wake(); }, TBackgroundRun::NoProgressDialog);
    EXPECT_TRUE(Run.RequestClose());
    const std::string File = Write("big.bin", Pattern(4 << 20, 7));
    Window.Files = {File};
    ASSERT_TRUE(Run.Start(TBatchDirection::Encrypt));
    EXPECT_FALSE(Run.RequestClose());
    EXPECT_TRUE(Run.CancelRequested());
    PumpUntil(Run, [&] { return !Run.Running(); });
    EXPECT_THAT(Window.Log,
                ElementsAre("lock", Finished(TBatchOutcome::Cancelled, 0, fe::TRunEnd::Closing),
                            "unlock", End(TBatchOutcome::Cancelled), "close"));
    EXPECT_FALSE(fe::test::Exists(Sibling(File, "已加密-")));
    EXPECT_TRUE(Run.RequestClose());
}

// A window torn down during a run, without a message loop any more: the run is cancelled,
// its calls are answered in place, no box shows, and nothing is left running or half-written.
TEST_F(BackgroundRunTest, DestroyedDuringARun) {
    const std::string File = Write("big.bin", Pattern(4 << 20, 8));
    {
        TBackgroundRun Run(
            Window, [this] { Queue.Wake(); }, std::chrono::milliseconds(0));
        Window.Files = {File};
        ASSERT_TRUE(Run.Start(TBatchDirection::Encrypt));
    }
    // Nothing to show, no ending calls.
    EXPECT_THAT(Window.Log,
                ElementsAre("lock", Finished(TBatchOutcome::Cancelled, 0, fe::TRunEnd::Silent)));
    EXPECT_THAT(Window.Files, ElementsAre(File));
    EXPECT_FALSE(fe::test::Exists(Sibling(File, "已加密-")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

} // namespace
