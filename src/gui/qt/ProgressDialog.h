// The progress dialog of a run: the file being processed, (i / N), a bar with the percentage
// and "取消". Application-modal, shown without blocking.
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
