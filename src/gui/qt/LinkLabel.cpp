/*
 * Lets QLabel paint first, then adds a line on the bottom pixels only if the font is underlined
 * and its own underline would miss the label.
 */
#include "gui/qt/LinkLabel.h"

#include <QPainter>

#include <algorithm>

namespace fe {

void TLinkLabel::paintEvent(QPaintEvent* Event) {
    QLabel::paintEvent(Event);
    const QFontMetrics Metrics(font());
    // The baseline of vertically centred text. With height 16, font height 20 and ascent 16 it is
    // -2 + 16 = 14; an underline 2 below lands on 16, just outside rows 0 to 15.
    const int Baseline = (height() - Metrics.height()) / 2 + Metrics.ascent();
    if (!font().underline() || Baseline + Metrics.underlinePos() < height())
        return;
    QPainter Painter(this);
    Painter.setPen(QPen(palette().color(foregroundRole()), Metrics.lineWidth()));
    const int Width = std::min(Metrics.horizontalAdvance(text()), contentsRect().width());
    const int Y = height() - Metrics.lineWidth();
    Painter.drawLine(contentsRect().left(), Y, contentsRect().left() + Width - 1, Y);
}

} // namespace fe
