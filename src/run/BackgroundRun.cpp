#include "BackgroundRun.h"

#include <exception>
#include <optional>
#include <system_error>
#include <type_traits>

namespace fe {

// The surroundings the batch run sees on the worker thread: every call that touches the window
// is carried to the window's thread and waits there; progress and cancel stay here.
class TBackgroundRun::TWorkerSurroundings final : public TBatchSurroundings {
public:
    explicit TWorkerSurroundings(TBackgroundRun& Run) : R(Run) {}

    int FileCount() override {
        return OnWindow([this] { return R.FWindow.FileCount(); });
    }
    std::string FileAt(int Index) override {
        return OnWindow([this, Index] { return R.FWindow.FileAt(Index); });
    }
    void AppendFile(const std::string& Path) override {
        OnWindow([this, &Path] { R.FWindow.AppendFile(Path); });
    }
    void ClearFiles() override {
        OnWindow([this] { R.FWindow.ClearFiles(); });
    }
    void RemoveDoneFiles(int Count) override {
        OnWindow([this, Count] { R.FWindow.RemoveDoneFiles(Count); });
    }
    void ShowWarning(const std::string& File, const std::string& Message) override {
        OnWindow([this, &File, &Message] {
            if (!R.FShuttingDown)
                R.FWindow.ShowWarning(File, Message);
        });
    }
    std::u16string PasswordText() override {
        return OnWindow([this] { return R.FWindow.PasswordText(); });
    }
    bool OverwriteChecked() override {
        return OnWindow([this] { return R.FWindow.OverwriteChecked(); });
    }
    void ShowNotice(const std::string& Text) override {
        OnWindow([this, &Text] {
            R.HideProgressForBox();
            // A window closed during a run closes once the run has stopped: nobody is left to
            // acknowledge "已取消". Errors are still shown.
            if (!R.FShuttingDown && !R.FCloseAfterRun)
                R.FWindow.ShowNotice(Text);
        });
    }
    void ShowError(const std::string& File, const std::string& Message) override {
        OnWindow([this, &File, &Message] {
            R.HideProgressForBox();
            if (!R.FShuttingDown)
                R.FWindow.ShowError(File, Message);
        });
    }
    void ReportProgress(const TBatchProgress& Progress) override {
        bool Queue = false;
        {
            std::lock_guard<std::mutex> Lock(R.FMutex);
            R.FProgress = Progress;
            Queue = !R.FProgressQueued;
            R.FProgressQueued = true;
        }
        if (Queue)
            R.Post([this] { R.DeliverProgress(); });
        if (R.FProgressHook)
            R.FProgressHook(Progress);
    }
    bool CancelRequested() override { return R.FCancel.load(); }

private:
    template <class TFn> auto OnWindow(TFn&& Fn) -> std::invoke_result_t<TFn&> {
        using TResult = std::invoke_result_t<TFn&>;
        if constexpr (std::is_void_v<TResult>) {
            R.CallOnWindow(Fn);
        } else {
            std::optional<TResult> Result;
            R.CallOnWindow([&] { Result.emplace(Fn()); });
            return std::move(*Result);
        }
    }

    TBackgroundRun& R;
};

TBackgroundRun::TBackgroundRun(TRunWindow& Window, TWakeWindow Wake,
                               std::chrono::milliseconds ProgressDelay)
    : FWindow(Window), FWake(std::move(Wake)), FProgressDelay(ProgressDelay) {}

TBackgroundRun::~TBackgroundRun() {
    Shutdown();
    StopThreads();
}

bool TBackgroundRun::Start(TBatchDirection Direction, TAesKeySize KeySize) {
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
        FEnded = false;
    }
    FWindow.LockControls();

    try {
        FWorker = std::thread([this, Direction, KeySize] {
            TWorkerSurroundings Surroundings(*this);
            TBatchOutcome Outcome = TBatchOutcome::Failed;
            try {
                Outcome = RunBatch(Surroundings, Direction, KeySize);
            } catch (...) {
                // RunBatch reports its own errors; what reaches here came from the window's
                // side of a call and has nowhere else to go.
            }
            {
                std::lock_guard<std::mutex> Lock(FMutex);
                FEnded = true;
            }
            FChanged.notify_all();
            Post([this, Outcome] { Finish(Outcome); });
        });
    } catch (const std::system_error& Error) {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FEnded = true;
        }
        FRunning = false;
        FWindow.UnlockControls();
        FWindow.ShowError(std::string(), Error.what());
        FWindow.RunEnded(TBatchOutcome::Failed);
        return false;
    }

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

bool TBackgroundRun::RequestClose() {
    if (!FRunning)
        return true;
    FCloseAfterRun = true;
    RequestCancel();
    return false;
}

bool TBackgroundRun::AppendFiles(const std::vector<std::string>& Paths) {
    if (FRunning)
        return false;
    for (const std::string& Path : Paths)
        FWindow.AppendFile(Path);
    return true;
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

void TBackgroundRun::CallOnWindow(const TTask& Fn) {
    bool Done = false;
    std::exception_ptr Error;
    Post([&] {
        try {
            Fn();
        } catch (...) {
            Error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            Done = true;
        }
        FChanged.notify_all();
    });
    std::unique_lock<std::mutex> Lock(FMutex);
    FChanged.wait(Lock, [&] { return Done; });
    Lock.unlock();
    if (Error)
        std::rethrow_exception(Error);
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

// A notice or an error box is about to show: the progress dialog goes, and stays away.
void TBackgroundRun::HideProgressForBox() {
    FProgressSuppressed = true;
    if (FProgressShown) {
        FProgressShown = false;
        FWindow.HideProgress();
    }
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

void TBackgroundRun::Finish(TBatchOutcome Outcome) {
    StopThreads();
    FRunning = false;
    if (FProgressShown) {
        FProgressShown = false;
        FWindow.HideProgress();
    }
    if (FShuttingDown)
        return;
    FWindow.UnlockControls();
    FWindow.RunEnded(Outcome);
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
