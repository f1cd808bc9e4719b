// The encrypt and decrypt runs of a window, on a worker thread, so the window keeps repainting
// while files are processed. Toolkit-neutral: a window (Qt, Win32, or a test's fake) gives two
// things, its controls as TRunWindow and a way to wake its own thread.
//
// The run's request (the list, the password, the flag) is taken from the window when the run
// starts, its result is shown by the window when it ends; in between the worker only stores
// its progress and wakes the window to show it, at most once per pending batch of work, so a
// run over thousands of small files neither waits for the window nor floods its queue. The
// window never touches its controls from another thread.
//
// Threading contract: TBackgroundRun is created, used and destroyed on the window's thread;
// only the wake function is called from other threads.
#pragma once

#include "batch/BatchProcedure.h"
#include "batch/RunProgress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace fe {

// How a run's end is to be shown.
enum class TRunEnd {
    Shown,   // as usual: a notice or an error box
    Closing, // the window closes once the run has ended: no box for a cancel, nobody is left
             // to acknowledge it; an error is still shown
    Silent,  // the window is going away: nothing shown, only the list trimmed
};

// What a window shows of a run while it lasts. Every call is made on the window's thread.
class TRunDisplay {
public:
    virtual ~TRunDisplay() = default;

    // From the start of a run to its end nothing may change the list, the password or the
    // flag, or start another run: the window disables its controls.
    virtual void LockControls() = 0;
    virtual void UnlockControls() = 0;

    // The progress dialog, shown once a run has lasted the delay (modal, but not blocking: the
    // call returns at once); updated with the latest progress while shown; hidden before a
    // notice or an error box and at the end of the run.
    virtual void ShowProgress(TBatchDirection Direction, const TBatchProgress& Progress) = 0;
    virtual void UpdateProgress(const TBatchProgress& Progress) = 0;
    virtual void HideProgress() = 0;

    // The run has ended: its end was shown and the controls are unlocked.
    virtual void RunEnded(TBatchOutcome Outcome) { (void)Outcome; }
    // The user asked to close the window during the run, which was cancelled and has ended now:
    // close the window.
    virtual void CloseWindow() = 0;
};

// What the window gives the run: the display, the request's parts and the end. Every call is
// made on the window's thread.
class TRunWindow : public TRunDisplay {
public:
    // The list, the password and the flag, read when a run starts.
    virtual int FileCount() = 0;
    virtual std::string FileAt(int Index) = 0;
    // Whether the entry is one of a folder's files (TBatchRequest::FromFolder): skipped, not
    // refused, for what it holds.
    virtual bool FromFolderAt(int Index) {
        (void)Index;
        return false;
    }
    virtual std::u16string PasswordText() = 0;
    virtual bool OverwriteChecked() = 0;
    // The age keys the run takes (TBatchRequest::Keys, IdentitySource), once the list and the
    // password are in Request; none by default.
    virtual void AddKeys(TBatchRequest& Request) { (void)Request; }

    // A run has ended (or could not start: a failure with no file, nothing done). The window
    // shows it as End says and drops the entries the run finished from its list; a box it
    // shows is modal and closed before this returns.
    virtual void RunFinished(const TBatchRequest& Request, const TBatchResult& Result,
                             TRunEnd End) = 0;
};

// Asks the window's thread to call TBackgroundRun::Drain() soon (Qt: a queued call; Win32:
// PostMessageW). Called from any thread, never more than once before the Drain() it asks for.
using TWakeWindow = std::function<void()>;

class TBackgroundRun {
public:
    static constexpr std::chrono::milliseconds DefaultProgressDelay{500};
    // A delay that never shows the progress dialog.
    static constexpr std::chrono::milliseconds NoProgressDialog{-1};

    TBackgroundRun(TRunWindow& Window, TWakeWindow Wake,
                   std::chrono::milliseconds ProgressDelay = DefaultProgressDelay);
    // Shutdown(), then nothing is left running.
    ~TBackgroundRun();
    TBackgroundRun(const TBackgroundRun&) = delete;
    TBackgroundRun& operator=(const TBackgroundRun&) = delete;

    // Starts an encrypt or decrypt run over the list: locks the controls and returns at once.
    // False (and nothing happens) while a run is going. Format: what an encryption writes.
    // Conversion: what an encryption to age does with files of the old format.
    bool Start(TBatchDirection Direction, TAesKeySize KeySize = AesKeySize128,
               TFileFormat Format = TFileFormat::Legacy,
               TConversion Conversion = TConversion::None);
    // From Start() until the run's end has been handled on the window's thread.
    bool Running() const { return FRunning; }

    // Stops the run at its current entry (the progress dialog's Cancel button). Any thread.
    void RequestCancel() { FCancel.store(true); }
    bool CancelRequested() const { return FCancel.load(); }

    // The window is asked to close. True: no run is going, close now. False: the run is
    // cancelled, its end comes as TRunEnd::Closing, and TRunWindow::CloseWindow() follows.
    bool RequestClose();

    // Runs the work carried over to the window's thread. Called by the window when woken.
    void Drain();

    // The window is going away: cancels the run and waits for it right here; its end comes
    // as TRunEnd::Silent and no ending calls follow (UnlockControls, RunEnded, CloseWindow).
    // The window's controls must still exist.
    void Shutdown();

    // The latest progress of the running (or last) run.
    TBatchProgress Progress() const;

    // Called on the worker thread with every progress report, after it has been stored (tests
    // hold a run at a known point with it). Set only while no run is going.
    using TProgressHook = std::function<void(const TBatchProgress& Progress)>;
    void SetProgressHook(TProgressHook Hook) { FProgressHook = std::move(Hook); }

    // The clock the time left is estimated by (TTimeLeft, batch/RunProgress.h): every progress
    // the window gets carries SecondsLeft from it. Tests drive time with their own; {} is the
    // steady clock. Called on the worker thread; set only while no run is going.
    using TClockSource = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(TClockSource Clock) { FClock = std::move(Clock); }

private:
    class TWorkerObserver;
    using TTask = std::function<void()>;

    void Launch(const std::shared_ptr<TBatchRequest>& Request); // window thread
    void Post(TTask Task);                                      // any thread
    bool RunOne(); // window thread: one queued task, false when none
    void ShowProgressNow();
    void DeliverProgress();
    void Finish(const TBatchRequest& Request, const TBatchResult& Result);
    void StopThreads();

    TRunWindow& FWindow;
    TWakeWindow FWake;
    std::chrono::milliseconds FProgressDelay;
    TProgressHook FProgressHook;
    TClockSource FClock;
    batch::TTimeLeft FTimeLeft; // the worker's while a run goes

    // Window thread only.
    bool FRunning = false;
    bool FCloseAfterRun = false;
    bool FShuttingDown = false;
    bool FProgressShown = false;
    bool FProgressSuppressed = false;
    TBatchDirection FDirection = TBatchDirection::Encrypt;

    std::atomic<bool> FCancel{false};

    mutable std::mutex FMutex; // guards what follows
    std::condition_variable FChanged;
    std::deque<TTask> FQueue;
    bool FWakePending = false;
    bool FProgressQueued = false;
    bool FEnded = true; // the worker has posted its end
    TBatchProgress FProgress;

    std::thread FWorker;
    std::thread FDelay;
};

} // namespace fe
