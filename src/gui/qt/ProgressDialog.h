// The progress dialog of a run: the file being processed, (i / N), the bytes done of the total
// with the time left ("1.2 GB / 2.0 GB，剩余约 3 秒"), a bar with the percentage and "取消".
// Application-modal, shown without blocking.
#pragma once

#include "batch/BatchProcedure.h"

#include <QProgressDialog>

#include <functional>

namespace fe {

class TProgressDialog : public QProgressDialog {
public:
    // Cancel is called on the "取消" button; the dialog then says it is cancelling.
    TProgressDialog(QWidget* Parent, TBatchDirection Direction, std::function<void()> Cancel);

    void Update(const TBatchProgress& Progress);

private:
    TBatchDirection FDirection;
};

} // namespace fe
