// A panel that accepts files dropped from the file manager and reports each drop to its owner.
//
// Every control placed on the panel (at any depth) is kept from taking drops for itself, so a
// drop anywhere over the panel reaches the panel: a line edit on it never receives the path as
// pasted text.
#pragma once

#include <QFrame>
#include <QStringList>
#include <functional>
#include <utility>

class QMimeData;
class QObject;

namespace fe {

class TAIFileDropPan;

// A file name on Linux is a string of bytes, not necessarily UTF-8 (a Latin-1 "café" is
// 63 61 66 E9). The drop panel's paths carry every byte exactly: valid UTF-8 is decoded as
// usual, and each byte that is not part of valid UTF-8 becomes the lone surrogate U+DC00 +
// byte (as Python's "surrogateescape" does). PathBytes undoes it.
QString PathFromBytes(const QByteArray& Bytes);
QByteArray PathBytes(const QString& Path);

// Called once per drop with the panel and the panel's own list of the dropped full paths.
using TDragFileEvent = std::function<void(QObject* Sender, const QStringList& FileList)>;

class TAIFileDropPan : public QFrame {
    Q_OBJECT

public:
    explicit TAIFileDropPan(QWidget* AOwner);
    ~TAIFileDropPan() override;

    bool AcceptFile() const { return FAcceptFile; }
    void SetAcceptFile(bool Value); // switches accepting drops on or off at once

    const TDragFileEvent& OnDragFile() const { return FDragFileEvent; }
    void SetOnDragFile(TDragFileEvent Handler) { FDragFileEvent = std::move(Handler); }

    // Paths of the latest drop, in the order the drop delivered them (see PathFromBytes).
    const QStringList& Files() const { return FileList; }

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    QStringList FileList;

private:
    bool TakesDrop(const QMimeData* Data) const;
    void WatchChildEvent(QEvent* Event);
    void AdoptControl(QObject* Child);
    void SecureControl(QObject* Child);
    void ReleaseControl(QObject* Child);

    TDragFileEvent FDragFileEvent;
    bool FAcceptFile = false;
};

} // namespace fe
