#include "gui/qt/OpenDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace fe {

namespace {

class TOpenDialog1 : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList Chosen = selectedFiles();
        if (!Chosen.isEmpty()) {
            const QFileInfo Info(Chosen.first());
            if (!Info.isDir() && !Info.absoluteDir().exists()) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("路径不存在：") +
                                         QDir::toNativeSeparators(Info.absolutePath()));
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

QStringList RunOpenDialog(QWidget* Parent) {
    TOpenDialog1 Dialog(Parent);
    Dialog.setObjectName(QStringLiteral("OpenDialog1"));
    Dialog.setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every desktop
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Several files may be selected together (Ctrl, Shift); the dialog then shows them as
    // quoted names in its name box. AnyFile mode (a typed new name is accepted) selects one
    // by itself.
    for (const char* Name : {"listView", "treeView"})
        if (auto* View = Dialog.findChild<QAbstractItemView*>(QLatin1String(Name)))
            View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (Dialog.exec() != QDialog::Accepted)
        return {};
    return Dialog.selectedFiles();
}

} // namespace fe
