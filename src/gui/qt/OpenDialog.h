// The window's Open dialog: one path per use, all files shown, and a typed name for a file
// that does not exist yet is accepted, but only in a folder that exists.
#pragma once

#include <QStringList>

class QWidget;

namespace fe {

// Shows the dialog modally over Parent; the chosen full path, or nothing when cancelled.
QStringList RunOpenDialog(QWidget* Parent);

} // namespace fe
