// The hand-over of a second start's files to the window already open.
#include "gui/qt/HandOver.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace fe;
using namespace std::chrono_literals;

namespace {

// A second start runs in a process of its own; here a thread of its own stands for it, so the
// window's event loop goes on meanwhile.
std::future<bool> SecondStart(const QString& Socket, const QStringList& Files,
                              std::chrono::milliseconds Wait = 3000ms) {
    return std::async(std::launch::async, [=] { return HandOverFiles(Socket, Files, Wait); });
}

bool RunUntilReady(std::future<bool>& Result) {
    while (Result.wait_for(10ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Result.get();
}

TEST(HandOver, ASecondStartsFilesReachTheFirstWindowInTheirOrder) {
    QTemporaryDir Dir;
    const QString Socket = Dir.filePath("handover");
    THandOverServer Server;
    ASSERT_TRUE(Server.Listen(Socket));
    QSignalSpy Spy(&Server, &THandOverServer::FilesHandedOver);

    const QStringList Files{"/tmp/b 文件.txt", "/tmp/a.txt", "/tmp/b 文件.txt"};
    auto Result = SecondStart(Socket, Files);
    EXPECT_TRUE(RunUntilReady(Result));
    ASSERT_EQ(Spy.count(), 1);
    EXPECT_EQ(Spy.at(0).at(0).toStringList(), Files);

    // The socket is this user's alone.
    struct stat Info;
    ASSERT_EQ(::stat(QFile::encodeName(Socket).constData(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0077, 0u);

    // A second window finds this one alive and does not take its socket.
    THandOverServer Other;
    EXPECT_FALSE(Other.Listen(Socket));
}

TEST(HandOver, AHungWindowOrNoneLetsTheNewStartOpenItsOwn) {
    QTemporaryDir Dir;
    // Nobody there.
    EXPECT_FALSE(HandOverFiles(Dir.filePath("nobody"), {"/tmp/a"}, 300ms));

    // A window that accepts but never answers: the new start gives up after its wait.
    const QString Hung = Dir.filePath("hung");
    QLocalServer Stuck;
    ASSERT_TRUE(Stuck.listen(Hung));
    auto Result = SecondStart(Hung, {"/tmp/a"}, 300ms);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunUntilReady(Result));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s);

    // A socket left by a window that was killed: the next window takes it over.
    const QString Left = Dir.filePath("left");
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    const QByteArray Path = QFile::encodeName(Left);
    ASSERT_LT(static_cast<std::size_t>(Path.size()), sizeof Address.sun_path);
    std::memcpy(Address.sun_path, Path.constData(), Path.size());
    ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ::close(Fd);
    EXPECT_FALSE(HandOverFiles(Left, {"/tmp/a"}, 300ms));
    THandOverServer Server;
    EXPECT_TRUE(Server.Listen(Left));
}

TEST(HandOver, TheSocketLivesInAPrivateFolderPerDisplay) {
    QTemporaryDir Runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime.path()));
    qputenv("WAYLAND_DISPLAY", "");
    qputenv("DISPLAY", ":7.0");
    const QString Socket = HandOverSocketPath();
    EXPECT_EQ(Socket, Runtime.path() + "/fileencryptor/handover-_7.0");
    struct stat Info;
    ASSERT_EQ(::lstat(QFile::encodeName(Runtime.path() + "/fileencryptor").constData(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0700u);

    // A folder of that name open to others (or a link) is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(Runtime.path() + "/fileencryptor").constData(), 0755), 0);
    EXPECT_TRUE(HandOverSocketPath().isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication Application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
