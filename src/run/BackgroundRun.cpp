#include "run/BackgroundRun.h"

#include "stream/Exceptions.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

namespace fe {

namespace {

// A run that failed before its first file: its error without a file, with its parts.
TBatchResult FailedToStart(const std::exception& Error, TErrorParts Parts) {
    TBatchResult Result;
    Result.Failure.Message = ExceptionText(Error);
    Result.Failure.Kind = ExceptionKind(Error);
    Result.Failure.Parts = std::move(Parts);
    return Result;
}

} // namespace

// What the batch run tells the window while it lasts, on the worker thread: progress is
// stored and the window woken to show it; cancel is a flag. Nothing here waits for the window.
class TBackgroundRun::TWorkerObserver final : public TBatchObserver {
public:
    explicit TWorkerObserver(TBackgroundRun& Run) : R(Run) {}

    void ReportProgress(const TBatchProgress& Progress) override {
        const auto Now = R.FClock ? R.FClock() : std::chrono::steady_clock::now();
        const std::int64_t SecondsLeft =
            R.FTimeLeft.Update(Now, Progress.BytesDone, Progress.BytesTotal);
        bool Queue = false;
        {
            std::lock_guard<std::mutex> Lock(R.FMutex);
            R.FProgress = Progress;
            R.FProgress.SecondsLeft = SecondsLeft;
            Queue = !R.FProgressQueued;
            R.FProgressQueued = true;
        }
        // The observer dies with the worker, before the window may get to the call: the call
        // holds the run itself.
        if (Queue)
            R.Post([Run = &R] { Run->DeliverProgress(); });
        if (R.FProgressHook) {
            TBatchProgress Shown = Progress;
            Shown.SecondsLeft = SecondsLeft;
            R.FProgressHook(Shown);
        }
    }
    bool CancelRequested() override { return R.FCancel.load(); }

private:
    TBackgroundRun& R;
};

TBackgroundRun::TBackgroundRun(TRunWindow& Window, TWakeWindow Wake,
                               std::chrono::milliseconds ProgressDelay)
    : FWindow(Window), FWake(std::move(Wake)), FProgressDelay(ProgressDelay) {}

TBackgroundRun::~TBackgroundRun() {
    Shutdown();
    StopThreads();
}

bool TBackgroundRun::Start(TBatchDirection Direction, TAesKeySize KeySize, TFileFormat Format,
                           TConversion Conversion) {
    if (FRunning)
        return false;
    StopThreads();
    FRunning = true;
    FCloseAfterRun = false;
    FProgressShown = false;
    FProgressSuppressed = false;
    FDirection = Direction;
    FCancel.store(false);
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        FProgress = {};
        FProgressQueued = false;
        FTimeLeft.Reset(); // the worker of the last run has been joined (StopThreads)
        FEnded = false;
    }
    FWindow.LockControls();

    // The controls stay locked until the run has ended, so what they hold now is what the run
    // would see at any later moment: it is taken once, here, on the window's thread.
    auto Request = std::make_shared<TBatchRequest>();
    try {
        Request->Direction = Direction;
        Request->KeySize = KeySize;
        Request->Format = Format;
        Request->Conversion = Conversion;
        const int Count = FWindow.FileCount();
        Request->Files.reserve(static_cast<std::size_t>(std::max(Count, 0)));
        for (int I = 0; I < Count; ++I) {
            Request->Files.push_back(FWindow.FileAt(I));
            Request->FromFolder.push_back(FWindow.FromFolderAt(I));
        }
        Request->Password = FWindow.PasswordText();
        Request->Overwrite = FWindow.OverwriteChecked();
        FWindow.AddKeys(*Request);
    } catch (const std::exception& Error) {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FEnded = true;
        }
        FWindow.RunFinished(TBatchRequest(), FailedToStart(Error, ExceptionParts(Error)),
                            TRunEnd::Shown);
        FRunning = false;
        FWindow.UnlockControls();
        FWindow.RunEnded(TBatchOutcome::Failed);
        return false;
    }
    // The worker starts from the window's event loop: whatever the window does right after
    // the click that started the run (a close, a cancel) comes before the first file.
    Post([this, Request] { Launch(Request); });

    if (FProgressDelay == std::chrono::milliseconds::zero()) {
        Post([this] { ShowProgressNow(); });
    } else if (FProgressDelay > std::chrono::milliseconds::zero()) {
        try {
            FDelay = std::thread([this] {
                std::unique_lock<std::mutex> Lock(FMutex);
                if (FChanged.wait_for(Lock, FProgressDelay, [this] { return FEnded; }))
                    return;
                Lock.unlock();
                Post([this] { ShowProgressNow(); });
            });
        } catch (const std::system_error&) {
            // No thread for the delay: the run goes on without a progress dialog.
        }
    }
    return true;
}

void TBackgroundRun::Launch(const std::shared_ptr<TBatchRequest>& Request) {
    try {
        FWorker = std::thread([this, Request] {
            TWorkerObserver Observer(*this);
            auto Result = std::make_shared<TBatchResult>(RunBatch(*Request, Observer));
            {
                std::lock_guard<std::mutex> Lock(FMutex);
                FEnded = true;
            }
            FChanged.notify_all();
            Post([this, Request, Result] { Finish(*Request, *Result); });
        });
    } catch (const std::system_error& Error) {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FEnded = true;
        }
        FChanged.notify_all();
        // The library's words for it are English, and its code is not the system's own.
        Finish(*Request, FailedToStart(Error, {TErrorTemplate::NoWorker, {}, 0}));
    }
}

bool TBackgroundRun::RequestClose() {
    if (!FRunning)
        return true;
    FCloseAfterRun = true;
    RequestCancel();
    return false;
}

void TBackgroundRun::Drain() {
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        FWakePending = false;
    }
    while (RunOne()) {
    }
}

void TBackgroundRun::Shutdown() {
    if (!FRunning)
        return;
    FShuttingDown = true;
    RequestCancel();
    while (FRunning) {
        if (RunOne())
            continue;
        std::unique_lock<std::mutex> Lock(FMutex);
        FChanged.wait(Lock, [this] { return !FQueue.empty(); });
    }
    FShuttingDown = false;
}

TBatchProgress TBackgroundRun::Progress() const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FProgress;
}

void TBackgroundRun::Post(TTask Task) {
    bool Wake = false;
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        FQueue.push_back(std::move(Task));
        Wake = !FWakePending;
        FWakePending = true;
    }
    FChanged.notify_all();
    if (Wake)
        FWake();
}

bool TBackgroundRun::RunOne() {
    TTask Task;
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        if (FQueue.empty())
            return false;
        Task = std::move(FQueue.front());
        FQueue.pop_front();
    }
    Task();
    return true;
}

void TBackgroundRun::ShowProgressNow() {
    if (!FRunning || FProgressShown || FProgressSuppressed || FShuttingDown || FCancel.load())
        return;
    FProgressShown = true;
    FWindow.ShowProgress(FDirection, Progress());
}

void TBackgroundRun::DeliverProgress() {
    TBatchProgress Latest;
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        FProgressQueued = false;
        Latest = FProgress;
    }
    // After a cancel the dialog says so and shows no more progress.
    if (FProgressShown && !FCancel.load())
        FWindow.UpdateProgress(Latest);
}

// The run has ended: the window shows it and trims its list, then gets its controls back.
void TBackgroundRun::Finish(const TBatchRequest& Request, const TBatchResult& Result) {
    StopThreads();
    FProgressSuppressed = true;
    if (FProgressShown) {
        FProgressShown = false;
        FWindow.HideProgress();
    }
    const TRunEnd End = FShuttingDown    ? TRunEnd::Silent
                        : FCloseAfterRun ? TRunEnd::Closing
                                         : TRunEnd::Shown;
    FWindow.RunFinished(Request, Result, End);
    FRunning = false;
    if (FShuttingDown)
        return;
    FWindow.UnlockControls();
    FWindow.RunEnded(Result.Outcome);
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        FWindow.CloseWindow();
    }
}

void TBackgroundRun::StopThreads() {
    if (FWorker.joinable())
        FWorker.join();
    FChanged.notify_all();
    if (FDelay.joinable())
        FDelay.join();
}

} // namespace fe
