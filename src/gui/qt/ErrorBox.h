// The error box's text: long paths wrapped rather than clipped.
#pragma once

#include <QString>

namespace fe {

// An error box wraps a long path instead of clipping it. Qt breaks lines at blanks and after
// "/", but a long file name may have neither: a zero-width space (a break chance that shows
// nothing, UAX #14) goes into every run of more than MaxUnbroken characters without one.
QString Breakable(const QString& Text);

} // namespace fe
