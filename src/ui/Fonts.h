// The font of the program's windows: every window takes it from here.
#pragma once

#include <QFont>

namespace ui {

// Wine's Tahoma, which Debian's fonts-wine installs outside fontconfig's
// search path, so the system does not offer it to other programs.
inline constexpr const char* kWineTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";

// Tahoma 8 pt, the font the layout was designed with, where the system has
// it or Wine's copy is installed (loaded for this program on first use);
// elsewhere a sans family of similar width at the largest size up to 8 pt
// at which the captions fit the designed boxes beside them and a usual
// properties text fits its column.
QFont WindowFont();

}  // namespace ui
