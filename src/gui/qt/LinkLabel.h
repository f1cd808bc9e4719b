// A link label: a label 16 pixels high, as the layout has it, whose font's underline falls
// below that height for CJK fonts with a deep descent: the label draws its own underline on
// its last row then.
#pragma once

#include <QLabel>

namespace fe {

class TLinkLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

} // namespace fe
