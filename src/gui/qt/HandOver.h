// One window per user and desktop session: a second start of the program hands the files it
// was given to the window already open, which lists them, and ends.
//
// The window listens on a local socket, $XDG_RUNTIME_DIR/fileencryptor/handover-DISPLAY (the
// folder made mode 0700 and checked to be this user's own; without XDG_RUNTIME_DIR, a folder
// "fileencryptor-UID" under the temporary folder, checked the same way), so no other user can
// reach it, and each X or Wayland display has its own. A start with files connects, sends their
// absolute paths and waits for the window's acknowledgement. A window that is gone leaves a
// socket nobody answers, and a hung one never acknowledges: after a short wait the new start
// opens a window of its own (and takes the socket over when its owner is gone).
//
// Message: a QDataStream (Qt 6.0 format) of one QStringList, the files in the order given;
// the answer is one byte, 1, once the window has taken them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;

namespace fe {

// The socket's path for this user and display; empty when no private folder could be made.
QString HandOverSocketPath();

// Sends Files to the window listening at Socket. True only once that window acknowledged them;
// false when nobody listens or no answer came within Wait.
bool HandOverFiles(const QString& Socket, const QStringList& Files,
                   std::chrono::milliseconds Wait = std::chrono::milliseconds(3000));

// The first window's side: listens at Socket while it lives and emits FilesHandedOver for every
// start that handed files over, on the window's thread.
class THandOverServer : public QObject {
    Q_OBJECT
public:
    explicit THandOverServer(QObject* Parent = nullptr);
    ~THandOverServer() override;

    // False when the socket is another live window's (or cannot be made).
    bool Listen(const QString& Socket);

signals:
    void FilesHandedOver(const QStringList& Files);

private:
    void TakeConnection();
    QLocalServer* FServer;
};

} // namespace fe
