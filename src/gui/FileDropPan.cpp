// The drop panel.
//
// Qt hands a drag to the innermost widget under the pointer that accepts drops. To make the
// whole panel one drop target, the panel switches drop acceptance off on each control placed on
// it, at any depth, when the control joins and again once it is polished (the control's own
// constructor, which runs after it joins, may switch it back on; QLineEdit does). As a second
// line, drag events that still reach such a control are taken by the panel's event filter,
// which is moved ahead of the control's own filters at polish time (a scroll area filters its
// viewport's events itself).
#include "FileDropPan.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace fe {

namespace {

// The controls that the panel keeps from taking drops: widgets on it at any depth, but not a
// window that merely has one of them for parent (a dialog, a popup menu), which has drops of
// its own.
bool IsControl(const QObject* Object) {
    return Object && Object->isWidgetType() && !static_cast<const QWidget*>(Object)->isWindow();
}

// Full paths of the local files and folders a drop carries, in the drop's order. Anything else
// it carries (web addresses, text) is not ours to take.
QStringList LocalPaths(const QMimeData* Data) {
    QStringList Paths;
    if (!Data || !Data->hasUrls())
        return Paths;
    const QList<QUrl> Urls = Data->urls();
    for (const QUrl& Url : Urls)
        if (Url.isLocalFile())
            Paths.append(Url.toLocalFile()); // whole, however long
    return Paths;
}

// Dropped files are read, never taken away: ask for a copy so that a file manager does not
// delete its originals after a move.
void AcceptAsCopy(QDropEvent* Event) {
    if (Event->possibleActions() & Qt::CopyAction) {
        Event->setDropAction(Qt::CopyAction);
        Event->accept();
    } else {
        Event->acceptProposedAction();
    }
}

} // namespace

TAIFileDropPan::TAIFileDropPan(QWidget* AOwner) : QFrame(AOwner) {
    SetAcceptFile(true);
}

TAIFileDropPan::~TAIFileDropPan() = default;

void TAIFileDropPan::SetAcceptFile(bool Value) {
    FAcceptFile = Value;
    setAcceptDrops(Value);
}

bool TAIFileDropPan::TakesDrop(const QMimeData* Data) const {
    return FAcceptFile && !LocalPaths(Data).isEmpty();
}

void TAIFileDropPan::dragEnterEvent(QDragEnterEvent* Event) {
    if (TakesDrop(Event->mimeData()))
        AcceptAsCopy(Event);
    else
        Event->ignore();
}

void TAIFileDropPan::dragMoveEvent(QDragMoveEvent* Event) {
    if (TakesDrop(Event->mimeData()))
        AcceptAsCopy(Event);
    else
        Event->ignore();
}

void TAIFileDropPan::dropEvent(QDropEvent* Event) {
    if (!TakesDrop(Event->mimeData())) {
        Event->ignore();
        return;
    }
    FileList = LocalPaths(Event->mimeData());
    AcceptAsCopy(Event);
    if (FDragFileEvent)
        FDragFileEvent(this, FileList);
}

bool TAIFileDropPan::event(QEvent* Event) {
    WatchChildEvent(Event);
    return QFrame::event(Event);
}

void TAIFileDropPan::WatchChildEvent(QEvent* Event) {
    switch (Event->type()) {
    case QEvent::ChildAdded:
        AdoptControl(static_cast<QChildEvent*>(Event)->child());
        break;
    case QEvent::ChildPolished:
        SecureControl(static_cast<QChildEvent*>(Event)->child());
        break;
    case QEvent::ChildRemoved:
        ReleaseControl(static_cast<QChildEvent*>(Event)->child());
        break;
    default:
        break;
    }
}

void TAIFileDropPan::AdoptControl(QObject* Child) {
    // Called while the child is still being constructed: only its QObject and QWidget parts
    // can be relied on, hence isWidgetType rather than a cast to the final class.
    if (!IsControl(Child))
        return;
    Child->installEventFilter(this);
    static_cast<QWidget*>(Child)->setAcceptDrops(false);
    const QObjectList Grandchildren = Child->children();
    for (QObject* Grandchild : Grandchildren)
        AdoptControl(Grandchild);
}

void TAIFileDropPan::SecureControl(QObject* Child) {
    if (!IsControl(Child))
        return;
    static_cast<QWidget*>(Child)->setAcceptDrops(false);
    Child->installEventFilter(this); // again: now first in line
}

void TAIFileDropPan::ReleaseControl(QObject* Child) {
    if (!Child || !Child->isWidgetType())
        return;
    Child->removeEventFilter(this);
    const QObjectList Grandchildren = Child->children();
    for (QObject* Grandchild : Grandchildren)
        ReleaseControl(Grandchild);
}

bool TAIFileDropPan::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(Event));
        return true;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent*>(Event));
        return true;
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(Event));
        return true;
    default:
        WatchChildEvent(Event); // the controls' own children, at any depth
        break;
    }
    return QFrame::eventFilter(Watched, Event);
}

} // namespace fe
