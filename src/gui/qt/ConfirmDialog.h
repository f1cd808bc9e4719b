// The "确认密码" box: the password asked once more, masked like the password box.
#pragma once

#include <QProxyStyle>
#include <QString>

class QWidget;

namespace fe {

// The password box masks every character with "*", whatever the platform style would use.
class TPasswordStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* ReturnData) const override {
        if (Hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(Hint, Option, Widget, ReturnData);
    }
};

// The password asked once more (the form asks before files are replaced by their
// encryption), masked with MaskStyle as the password box is. Returns false when the user
// cancels.
bool RunConfirmDialog(QWidget* Parent, QStyle* MaskStyle, QString& Again);

} // namespace fe
