/*
 * Copies the text in one pass, counting the UTF-16 units since the last break chance.
 */
#include "gui/qt/ErrorBox.h"

namespace fe {

QString Breakable(const QString& Text) {
    constexpr int MaxUnbroken = 24;
    QString Result;
    Result.reserve(Text.size() + Text.size() / MaxUnbroken);
    int Run = 0;
    for (const QChar C : Text) {
        Result += C;
        if (C.isSpace() || C == QLatin1Char('/') || C == QLatin1Char('-')) {
            Run = 0;
        } else if (++Run >= MaxUnbroken && !C.isHighSurrogate()) {
            // After a high surrogate the break waits one unit, so no pair is split. 30 letters
            // become 24, the break, then 6.
            Result += QChar(0x200B);
            Run = 0;
        }
    }
    return Result;
}

} // namespace fe
