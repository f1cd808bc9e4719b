#include "gui/qt/ProgressDialog.h"

#include "batch/BatchReport.h"
#include "gui/common/Texts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace fe {

TProgressDialog::TProgressDialog(QWidget* Parent, TBatchDirection Direction,
                                 std::function<void()> Cancel)
    : QProgressDialog(Parent), FDirection(Direction) {
    setWindowTitle(QStringLiteral("蓝松晚钟文件加密器"));
    setWindowModality(Qt::ApplicationModal);
    setCancelButtonText(QStringLiteral("取消"));
    setRange(0, 100);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setMinimumWidth(420);
    connect(this, &QProgressDialog::canceled, this, [this, Cancel = std::move(Cancel)] {
        if (Cancel)
            Cancel();
        setLabelText(QStringLiteral("正在取消……"));
        setCancelButton(nullptr);
    });
}

void TProgressDialog::Update(const TBatchProgress& P) {
    const QString Verb = QString::fromUtf8(
        FDirection == TBatchDirection::Encrypt ? gui::SEncrypting : gui::SDecrypting);
    QString Name;
    if (!P.File.empty())
        Name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(P.File))).fileName();
    QString Text = QStringLiteral("%1%2\n(%3 / %4)").arg(Verb, Name).arg(P.Index + 1).arg(P.Count);
    // The bytes done of the total and the time left, on a line of their own below: the
    // dialog grows to hold it (QProgressDialog keeps at least its size hint).
    if (const std::string Amount = ProgressAmountLine(P); !Amount.empty())
        Text += QStringLiteral("\n") + QString::fromStdString(Amount);
    setLabelText(Text);
    setValue(PercentDone(P));
}

} // namespace fe
