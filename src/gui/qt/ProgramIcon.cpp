#include "gui/qt/ProgramIcon.h"

// The built-in images live in a static library, whose resource object the linker would leave
// out: nothing else refers to it. Q_INIT_RESOURCE refers to it, and must stand outside any
// namespace.
static void LoadBuiltInIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace fe {

QIcon ProgramIcon() {
    LoadBuiltInIcons();
    QIcon BuiltIn;
    for (int Size : {16, 24, 32, 48, 64, 128, 256})
        BuiltIn.addFile(QStringLiteral(":/icons/%1x%1/fileencryptor.png").arg(Size),
                        QSize(Size, Size));
    return QIcon::fromTheme(QStringLiteral("fileencryptor"), BuiltIn);
}

} // namespace fe
