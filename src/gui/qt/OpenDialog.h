// The window's Open dialog: one path per use or several selected together, all files shown, and a
// typed name for a file that does not exist yet is accepted, but only in a folder that exists.
#pragma once

#include <QStringList>

class QWidget;

namespace fe {

// Shows the dialog modally over Parent, started in Folder (the user's documents when it is
// empty); the chosen full paths in the dialog's order, or nothing when cancelled.
QStringList RunOpenDialog(QWidget* Parent, const QString& Folder);

} // namespace fe
