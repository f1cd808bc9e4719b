#include "gui/qt/HandOver.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace fe {

namespace {

constexpr int MaxMessageBytes = 16 * 1024 * 1024; // some 100,000 long paths

// Folder is a real folder (not a link), this user's own and closed to everybody else; made
// so when missing.
bool PrivateFolder(const QString& Folder) {
    const QByteArray Path = QFile::encodeName(Folder);
    if (::mkdir(Path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat Info;
    return ::lstat(Path.constData(), &Info) == 0 && S_ISDIR(Info.st_mode) &&
           Info.st_uid == ::getuid() && (Info.st_mode & 0077) == 0;
}

QString DisplayName() {
    QString Display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (Display.isEmpty())
        Display = qEnvironmentVariable("DISPLAY");
    QString Safe;
    for (QChar C : Display)
        Safe += C.isLetterOrNumber() || C == u'.' || C == u'-' ? C : QChar(u'_');
    return Safe;
}

QByteArray Encode(const QStringList& Files) {
    QByteArray Data;
    QDataStream Out(&Data, QIODevice::WriteOnly);
    Out.setVersion(QDataStream::Qt_6_0);
    Out << Files;
    QByteArray Message;
    QDataStream Framed(&Message, QIODevice::WriteOnly);
    Framed << static_cast<quint32>(Data.size());
    Message += Data;
    return Message;
}

} // namespace

QString HandOverSocketPath() {
    QString Folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir())
        Folder = QDir::tempPath() + QStringLiteral("/fileencryptor-%1").arg(::getuid());
    else
        Folder += QStringLiteral("/fileencryptor");
    if (!PrivateFolder(Folder))
        return {};
    return Folder + QStringLiteral("/handover-") + DisplayName();
}

bool HandOverFiles(const QString& Socket, const QStringList& Files,
                   std::chrono::milliseconds Wait) {
    if (Socket.isEmpty())
        return false;
    QLocalSocket Client;
    Client.connectToServer(Socket);
    const int Ms = static_cast<int>(Wait.count());
    if (!Client.waitForConnected(Ms))
        return false;
    Client.write(Encode(Files));
    if (!Client.waitForBytesWritten(Ms) && Client.bytesToWrite() > 0)
        return false;
    while (Client.bytesAvailable() < 1)
        if (!Client.waitForReadyRead(Ms))
            return false;
    char Answer = 0;
    return Client.getChar(&Answer) && Answer == 1;
}

THandOverServer::THandOverServer(QObject* Parent)
    : QObject(Parent), FServer(new QLocalServer(this)) {
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &THandOverServer::TakeConnection);
}

THandOverServer::~THandOverServer() = default;

bool THandOverServer::Listen(const QString& Socket) {
    if (Socket.isEmpty())
        return false;
    // Asked first: QLocalServer, placing a socket with access options, would replace one that a
    // live window listens on. A socket that answers belongs to such a window; one left by a
    // window that is gone answers nobody, and is taken over.
    QLocalSocket Probe;
    Probe.connectToServer(Socket);
    if (Probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(Socket);
    return FServer->listen(Socket);
}

void THandOverServer::TakeConnection() {
    while (QLocalSocket* Connection = FServer->nextPendingConnection()) {
        connect(Connection, &QLocalSocket::disconnected, Connection, &QObject::deleteLater);
        // Read as the bytes come, never waiting on the window's thread: a start that connects
        // and says nothing must not hang the window.
        connect(Connection, &QLocalSocket::readyRead, this, [this, Connection] {
            const QByteArray Peek = Connection->peek(4);
            if (Peek.size() < 4)
                return;
            quint32 Size = 0;
            QDataStream(Peek) >> Size;
            if (Size > MaxMessageBytes) {
                Connection->abort();
                return;
            }
            if (Connection->bytesAvailable() < 4 + static_cast<qint64>(Size))
                return;
            Connection->read(4);
            QStringList Files;
            QDataStream In(Connection->read(Size));
            In.setVersion(QDataStream::Qt_6_0);
            In >> Files;
            if (In.status() != QDataStream::Ok) {
                Connection->abort();
                return;
            }
            Connection->putChar(1);
            Connection->flush();
            Connection->disconnectFromServer();
            emit FilesHandedOver(Files);
        });
    }
}

} // namespace fe
