#include "gui/qt/OpenDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTreeView>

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

QStringList RunOpenDialog(QWidget* Parent, const QString& Folder) {
    TOpenDialog1 Dialog(Parent);
    Dialog.setObjectName(QStringLiteral("OpenDialog1"));
    Dialog.setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every desktop
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Every file: "*" here, where a name need not have a dot (Windows writes "*.*").
    Dialog.setNameFilter(QStringLiteral("所有文件 (*)"));
    Dialog.setDirectory(Folder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                            : Folder);
    // Room for the detail view's four columns: the name takes what the others leave, and
    // size, type and date are as wide as their Chinese headings and values need.
    Dialog.resize(Dialog.sizeHint().expandedTo(QSize(760, 460)));
    if (auto* Details = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* Header = Details->header();
        Header->setStretchLastSection(false);
        Header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int Column = 1; Column < Header->count(); ++Column)
            Header->setSectionResizeMode(Column, QHeaderView::ResizeToContents);
    }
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
