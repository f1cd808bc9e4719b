// The drop panel.
//
// Qt hands a drag to the innermost widget under the pointer that accepts drops. To make the
// whole panel one drop target, the panel switches drop acceptance off on each control placed on
// it, at any depth, when the control joins and again once it is polished (the control's own
// constructor, which runs after it joins, may switch it back on; QLineEdit does). As a second
// line, drag events that still reach such a control are taken by the panel's event filter,
// which is moved ahead of the control's own filters at polish time (a scroll area filters its
// viewport's events itself).
#include "gui/qt/FileDropPan.h"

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

// The exact bytes of a file: URL's path. The file manager percent-encodes the name's own
// bytes (RFC 8089 with RFC 3986 section 2.1); QUrl::toLocalFile would decode them as UTF-8
// and replace what is not, so a name in another encoding could no longer be opened.
QByteArray LocalFileBytes(const QUrl& Url) {
    QByteArray Path = QByteArray::fromPercentEncoding(Url.path(QUrl::FullyEncoded).toLatin1());
    const QString Host = Url.host();
    if (!Host.isEmpty() && Host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        Path.prepend("//" + Host.toUtf8()); // as toLocalFile gives it
    return Path;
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
            Paths.append(PathFromBytes(LocalFileBytes(Url))); // whole, however long
    return Paths;
}

// Length of the valid UTF-8 sequence at Bytes[I] (RFC 3629 section 4: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when none starts there.
int Utf8SequenceAt(const QByteArray& Bytes, qsizetype I) {
    const auto At = [&](qsizetype K) { return static_cast<unsigned char>(Bytes[I + K]); };
    const auto Tail = [&](qsizetype K) { return I + K < Bytes.size() && (At(K) & 0xC0) == 0x80; };
    const unsigned char Lead = At(0);
    if (Lead < 0x80)
        return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF)
        return Tail(1) ? 2 : 0;
    if (Lead >= 0xE0 && Lead <= 0xEF) {
        if (!Tail(1) || !Tail(2))
            return 0;
        if ((Lead == 0xE0 && At(1) < 0xA0) || (Lead == 0xED && At(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (Lead >= 0xF0 && Lead <= 0xF4) {
        if (!Tail(1) || !Tail(2) || !Tail(3))
            return 0;
        if ((Lead == 0xF0 && At(1) < 0x90) || (Lead == 0xF4 && At(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

QString PathFromBytes(const QByteArray& Bytes) {
    QString Path;
    qsizetype Run = 0; // start of the pending valid stretch
    qsizetype I = 0;
    while (I < Bytes.size()) {
        const int Length = Utf8SequenceAt(Bytes, I);
        if (Length > 0) {
            I += Length;
            continue;
        }
        Path += QString::fromUtf8(Bytes.constData() + Run, I - Run);
        Path += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(Bytes[I])));
        Run = ++I;
    }
    Path += QString::fromUtf8(Bytes.constData() + Run, Bytes.size() - Run);
    return Path;
}

QByteArray PathBytes(const QString& Path) {
    QByteArray Bytes;
    qsizetype Run = 0;
    for (qsizetype I = 0; I < Path.size(); ++I) {
        const char16_t Unit = Path[I].unicode();
        // A lone low surrogate U+DC80..U+DCFF stands for one byte; a low surrogate that ends a
        // pair is part of an ordinary character.
        const bool Paired = I > 0 && Path[I - 1].isHighSurrogate();
        if (Unit >= 0xDC80 && Unit <= 0xDCFF && !Paired) {
            Bytes += Path.mid(Run, I - Run).toUtf8();
            Bytes += static_cast<char>(Unit - 0xDC00);
            Run = I + 1;
        }
    }
    Bytes += Path.mid(Run).toUtf8();
    return Bytes;
}

namespace {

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
