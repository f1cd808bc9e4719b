// The program's own icon for the window's title bar and the task bar.
#pragma once

#include <QIcon>

namespace fe {

// The icon theme's "fileencryptor" where the desktop has it installed (the package puts PNG
// sizes under hicolor), else the same PNG sizes built into the program, so a window started
// from a build folder shows it too. PNG needs no image plugin, which an SVG would.
QIcon ProgramIcon();

} // namespace fe
