// The drop panel, driven the way the platform drives a drop: drag-enter, drag-move and drop
// events sent to the top-level window at a position, so that Qt itself picks the widget under
// that position which takes the drop.
#include "gui/qt/FileDropPan.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace fe;

namespace {

// What a file manager offers: the files as URLs and, as most do, the same as plain text.
std::unique_ptr<QMimeData> FilesData(const QStringList& Paths) {
    auto Data = std::make_unique<QMimeData>();
    QList<QUrl> Urls;
    for (const QString& Path : Paths)
        Urls << QUrl::fromLocalFile(Path);
    Data->setUrls(Urls);
    Data->setText(Paths.join(QLatin1Char('\n')));
    return Data;
}

// Sends one drag and drop to the window at Pos in the order the platform does; true when the
// drop was accepted by whatever widget Qt delivered it to.
bool DropAt(QWidget* Window, QPoint Pos, const QMimeData* Data) {
    QWindow* Handle = Window->windowHandle();
    const Qt::DropActions Offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent Enter(Pos, Offered, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Handle, &Enter);
    QDragMoveEvent Move(Pos, Offered, Data, Qt::LeftButton, Qt::NoModifier);
    if (Enter.isAccepted() && Enter.dropAction() != Qt::IgnoreAction) {
        Move.setDropAction(Enter.dropAction());
        Move.accept();
    }
    QApplication::sendEvent(Handle, &Move);
    if (!Move.isAccepted()) {
        QDragLeaveEvent Leave;
        QApplication::sendEvent(Handle, &Leave);
        return false;
    }
    QDropEvent Drop(Pos, Offered, Data, Qt::LeftButton, Qt::NoModifier);
    Drop.setDropAction(Move.dropAction());
    QApplication::sendEvent(Handle, &Drop);
    return Drop.isAccepted();
}

class DropPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Window.resize(400, 300);
        Panel = new TAIFileDropPan(&Window);
        Panel->setGeometry(0, 0, 400, 300);
        Panel->SetOnDragFile([this](QObject* Sender, const QStringList& FileList) {
            Calls.push_back({Sender, FileList, &FileList == &Panel->Files()});
        });
    }

    void Show() {
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    bool Drop(const QStringList& Paths, QPoint Pos = QPoint(390, 290)) {
        return DropAt(&Window, Pos, FilesData(Paths).get());
    }

    QString Path(const QString& Name) const { return Dir.path() + QLatin1Char('/') + Name; }

    struct Call {
        QObject* Sender;
        QStringList FileList;
        bool PanelsOwnList;
    };
    QTemporaryDir Dir;
    QWidget Window;
    TAIFileDropPan* Panel = nullptr;
    std::vector<Call> Calls;
};

TEST_F(DropPanelTest, MadeOnItsOwnerAndAcceptingFiles) {
    EXPECT_EQ(Panel->parentWidget(), &Window);
    EXPECT_TRUE(Panel->AcceptFile());
    EXPECT_TRUE(Panel->acceptDrops());
    EXPECT_TRUE(Panel->Files().isEmpty());
}

TEST_F(DropPanelTest, OneCallPerDropWithThePanelsListInDropOrder) {
    Show();
    const QStringList First{Path("c.txt"), Path("a.txt"), Path("b b.txt")};
    const QStringList Second{Path("z.bin"), Path("y.bin")};

    ASSERT_TRUE(Drop(First));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Sender, Panel);
    EXPECT_EQ(Calls[0].FileList, First);
    EXPECT_TRUE(Calls[0].PanelsOwnList);

    ASSERT_TRUE(Drop(Second));
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[1].FileList, Second) << "the list is cleared at each drop";
    EXPECT_EQ(Panel->Files(), Second);
}

TEST_F(DropPanelTest, FoldersAndLongPathsArriveWhole) {
    Show();
    // Longer than any fixed path buffer: 40 nested folders of 60 characters, then the name.
    QString Long = Dir.path();
    for (int I = 0; I < 40; ++I)
        Long += QLatin1Char('/') + QString(60, QLatin1Char('d'));
    Long += QStringLiteral("/文件 名.txt");
    ASSERT_GT(Long.size(), 2400);

    const QStringList Paths{Dir.path(), Long, Path("after.txt")};
    ASSERT_TRUE(Drop(Paths));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].FileList, Paths);
}

// A file manager percent-encodes a name's own bytes; a name that is not UTF-8 (Latin-1
// "café", a lone continuation byte) arrives with exactly those bytes.
TEST_F(DropPanelTest, NamesInAnyEncodingArriveAsTheirBytes) {
    Show();
    const QList<QByteArray> Names{"/tmp/caf\xe9", "/tmp/\xe5\xaf\x86 \x80x", "/tmp/%41 literal",
                                  "/tmp/\xc3\xa9t\xc3"};
    auto Data = std::make_unique<QMimeData>();
    QList<QUrl> Urls;
    for (const QByteArray& Name : Names)
        Urls << QUrl::fromEncoded("file://" + Name.toPercentEncoding("/"));
    Data->setUrls(Urls);
    ASSERT_TRUE(DropAt(&Window, QPoint(10, 10), Data.get()));
    ASSERT_EQ(Calls.size(), 1u);
    ASSERT_EQ(Calls[0].FileList.size(), Names.size());
    for (qsizetype I = 0; I < Names.size(); ++I)
        EXPECT_EQ(PathBytes(Calls[0].FileList[I]), Names[I]) << I;
    EXPECT_EQ(Calls[0].FileList[0], QStringLiteral("/tmp/caf") + QChar(0xDCE9));
    EXPECT_EQ(Calls[0].FileList[3], QStringLiteral("/tmp/ét") + QChar(0xDCC3));
}

// Bytes to a path and back give the bytes again, for valid and invalid UTF-8 alike; valid
// UTF-8 decodes as usual.
TEST(DropPanelPaths, BytesSurviveTheRoundTrip) {
    const QList<QByteArray> Cases{"",
                                  "/plain/ascii",
                                  "/中文/😀",
                                  "\xff\xfe",
                                  "\xed\xa0\x80",     // an encoded surrogate is not UTF-8
                                  "\xc0\xaf",         // nor an overlong "/"
                                  "\xf4\x90\x80\x80", // nor anything above U+10FFFF
                                  "a\xe2\x82"};       // a sequence cut short
    for (const QByteArray& Bytes : Cases)
        EXPECT_EQ(PathBytes(PathFromBytes(Bytes)), Bytes) << Bytes.toHex().constData();
    EXPECT_EQ(PathFromBytes("/中文/😀"), QStringLiteral("/中文/😀"));
    EXPECT_EQ(PathFromBytes("\xed\xa0\x80").size(), 3);
}

TEST_F(DropPanelTest, WithoutAHandlerTheListIsFilledAndNothingElseHappens) {
    Panel->SetOnDragFile({});
    Show();
    ASSERT_TRUE(Drop({Path("a.txt")}));
    EXPECT_EQ(Panel->Files(), QStringList{Path("a.txt")});
    EXPECT_TRUE(Calls.empty());
}

TEST_F(DropPanelTest, AcceptFileSwitchesDropsOffAndOnAgain) {
    Show();
    Panel->SetAcceptFile(false);
    EXPECT_FALSE(Drop({Path("off.txt")}));
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(Panel->Files().isEmpty());

    Panel->SetAcceptFile(true);
    Panel->SetAcceptFile(true); // again: no change
    EXPECT_TRUE(Drop({Path("on.txt")}));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].FileList, QStringList{Path("on.txt")});
}

TEST_F(DropPanelTest, OnlyLocalFilesAreTaken) {
    Show();
    ASSERT_TRUE(Drop({Path("kept.txt")}));

    QMimeData Text;
    Text.setText(QStringLiteral("just words"));
    QMimeData Web;
    Web.setUrls({QUrl(QStringLiteral("https://example.com/a.txt"))});
    for (const QMimeData* Data : {&Text, &Web}) {
        EXPECT_FALSE(DropAt(&Window, QPoint(390, 290), Data));
        EXPECT_EQ(Calls.size(), 1u);
        EXPECT_EQ(Panel->Files(), QStringList{Path("kept.txt")});
    }

    QMimeData Mixed;
    Mixed.setUrls({QUrl(QStringLiteral("https://example.com/a.txt")),
                   QUrl::fromLocalFile(Path("local.txt"))});
    EXPECT_TRUE(DropAt(&Window, QPoint(390, 290), &Mixed));
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[1].FileList, QStringList{Path("local.txt")});
}

// A drop over a control on the panel reaches the panel, and the control takes nothing: an edit
// box does not receive the path as text. Controls nested in a container, scroll areas with their
// viewports and controls added after the window is shown included.
TEST_F(DropPanelTest, DropOverAControlOnThePanelReachesThePanel) {
    struct Case {
        const char* Name;
        std::function<QWidget*(QWidget* Panel)> Make; // returns the control to drop on
        bool AfterShow;
    };
    auto* Box = new QWidget(Panel);
    Box->setGeometry(0, 200, 400, 100);
    auto* BoxLayout = new QVBoxLayout(Box);
    const Case Cases[] = {
        {"line edit", [](QWidget* P) { return new QLineEdit(P); }, false},
        {"plain text edit", [](QWidget* P) { return new QPlainTextEdit(P); }, false},
        {"list widget", [](QWidget* P) { return new QListWidget(P); }, false},
        {"line edit in a laid-out box",
         [&](QWidget*) {
             auto* Edit = new QLineEdit;
             BoxLayout->addWidget(Edit);
             return Edit;
         },
         false},
        {"line edit added later", [](QWidget* P) { return new QLineEdit(P); }, true},
    };

    std::vector<QWidget*> Controls;
    int Left = 0;
    auto Place = [&](const Case& C) {
        QWidget* Control = C.Make(Panel);
        if (Control->parentWidget() == Panel)
            Control->setGeometry(Left, 10, 70, 60);
        Left += 80;
        Control->show();
        Controls.push_back(Control);
    };
    for (const Case& C : Cases)
        if (!C.AfterShow)
            Place(C);
    Show();
    for (const Case& C : Cases)
        if (C.AfterShow)
            Place(C);
    QApplication::processEvents();

    for (size_t I = 0; I < Controls.size(); ++I) {
        SCOPED_TRACE(Cases[I].Name);
        QWidget* Control = Controls[I];
        const QStringList Paths{Path(QStringLiteral("over %1.txt").arg(I))};
        const QPoint Pos = Control->mapTo(&Window, Control->rect().center());
        QWidget* Under = Window.childAt(Pos);
        ASSERT_TRUE(Under == Control || Control->isAncestorOf(Under)) << "control not on top";
        const size_t Before = Calls.size();
        EXPECT_TRUE(Drop(Paths, Pos));
        ASSERT_EQ(Calls.size(), Before + 1);
        EXPECT_EQ(Calls.back().FileList, Paths);
        if (auto* Edit = qobject_cast<QLineEdit*>(Control)) {
            EXPECT_EQ(Edit->text(), QString());
        } else if (auto* Text = qobject_cast<QPlainTextEdit*>(Control)) {
            EXPECT_EQ(Text->toPlainText(), QString());
        } else if (auto* List = qobject_cast<QListWidget*>(Control)) {
            EXPECT_EQ(List->count(), 0);
        }
    }
}

TEST_F(DropPanelTest, ADialogOwnedByThePanelKeepsItsOwnDrops) {
    auto* Dialog = new QDialog(Panel);
    auto* Edit = new QLineEdit(Dialog);
    Show();
    Dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog));
    EXPECT_TRUE(Edit->acceptDrops());
    EXPECT_TRUE(DropAt(Dialog, Edit->mapTo(Dialog, Edit->rect().center()),
                       FilesData({Path("to the dialog.txt")}).get()));
    EXPECT_TRUE(Calls.empty());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
