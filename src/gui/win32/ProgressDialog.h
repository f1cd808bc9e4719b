// The progress dialog of a run: the file being processed, (i / N), a bar with the percentage,
// the bytes done of the total with the time left below it ("1.2 GB / 2.0 GB，剩余约 3 秒"),
// and "取消". Modal: its owner is disabled while it is shown.
#pragma once

#include "batch/BatchProcedure.h"

#include <windows.h>

#include <functional>

namespace fe::win32 {

class TProgressDialog {
public:
    // Shows the dialog centred over Owner and disables Owner. Cancel is called on the
    // dialog's "取消" button and its close button; the dialog then says it is cancelling.
    TProgressDialog(HWND Owner, TBatchDirection Direction, int Dpi, HFONT Font,
                    std::function<void()> Cancel);
    // Enables the owner again, then destroys the dialog.
    ~TProgressDialog();
    TProgressDialog(const TProgressDialog&) = delete;
    TProgressDialog& operator=(const TProgressDialog&) = delete;

    void Update(const TBatchProgress& Progress);
    // What the "取消" button does: says the run is being cancelled and asks it to stop (once).
    void Cancel();

    HWND Handle() const { return FHandle; }
    HWND TextLabel() const { return FText; }
    HWND PercentLabel() const { return FPercent; }
    HWND Bar() const { return FBar; }
    HWND AmountLabel() const { return FAmount; }
    HWND CancelButton() const { return FCancelButton; }

    // The two lines of the dialog's text and the percentage for a progress report.
    static std::wstring TextFor(TBatchDirection Direction, const TBatchProgress& Progress);

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

    HWND FOwner;
    TBatchDirection FDirection;
    std::function<void()> FCancel;
    HWND FHandle = nullptr;
    HWND FText = nullptr;
    HWND FPercent = nullptr;
    HWND FBar = nullptr;
    HWND FAmount = nullptr;
    HWND FCancelButton = nullptr;
    bool FCancelled = false;
};

} // namespace fe::win32
