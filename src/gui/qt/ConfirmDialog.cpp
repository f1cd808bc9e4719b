/*
 * Builds the password prompt afresh for each call, runs it until the user closes it, and passes
 * the typed text back without comparing it to anything, which is left to the caller.
 */
#include "gui/qt/ConfirmDialog.h"

#include "gui/common/Texts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace fe {

bool RunConfirmDialog(QWidget* Parent, QStyle* MaskStyle, QString& Again) {
    QDialog Dialog(Parent);
    Dialog.setObjectName(QStringLiteral("ConfirmDialog"));
    Dialog.setWindowTitle(QString::fromUtf8(gui::SConfirmCaption));
    Dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    Dialog.setWindowModality(Qt::ApplicationModal);
    // The widgets made with new belong to Dialog, which deletes them when it goes out of scope on
    // either return.
    auto* Prompt = new QLabel(QString::fromUtf8(gui::SConfirmPrompt), &Dialog);
    auto* Edit = new QLineEdit(&Dialog);
    Edit->setObjectName(QStringLiteral("ConfirmEdit"));
    Edit->setEchoMode(QLineEdit::Password);
    // QWidget::setStyle takes no ownership, so MaskStyle must outlive this call.
    Edit->setStyle(MaskStyle);
    Edit->setMinimumWidth(200);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
    QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    auto* Layout = new QVBoxLayout(&Dialog);
    Layout->setSizeConstraint(QLayout::SetFixedSize); // a small box with nothing to resize
    Layout->addWidget(Prompt);
    Layout->addWidget(Edit);
    Layout->addWidget(Buttons);
    Edit->setFocus();
    // Cancel, Esc and the title bar's close button all end up here, and Again keeps its old value.
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    Again = Edit->text();
    return true;
}

} // namespace fe
