// A panel that accepts files dropped from the file manager and reports each drop to its owner.
#pragma once

#include <QFrame>
#include <QStringList>
#include <functional>

class QObject;

namespace fe {

class TAIFileDropPan;

// Called once per drop with the panel and the panel's own list of the dropped full paths.
using TDragFileEvent = std::function<void(QObject* Sender, const QStringList& FileList)>;

class TAIFileDropPan : public QFrame {
    Q_OBJECT

public:
    explicit TAIFileDropPan(QWidget* AOwner);
    ~TAIFileDropPan() override;

    bool AcceptFile() const { return FAcceptFile; }
    void SetAcceptFile(bool Value);  // switches accepting drops on or off at once

    const TDragFileEvent& OnDragFile() const { return FDragFileEvent; }
    void SetOnDragFile(TDragFileEvent Handler) { FDragFileEvent = std::move(Handler); }

    // Paths of the latest drop, in the order the drop delivered them.
    const QStringList& Files() const { return FileList; }

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

    QStringList FileList;

private:
    TDragFileEvent FDragFileEvent;
    bool FAcceptFile = false;
};

}  // namespace fe
