// How the program presents itself to the desktop: its application id (the
// name of its desktop entry, metainfo and icon) and its icon.
#pragma once

#include <QIcon>

namespace ui {

// The reverse-DNS application id, set by the build.
inline constexpr const char* kApplicationId = ZORVANE_APP_ID;

// The program's icon at every size the build made, from the program's own
// resources, so that it shows also when the program is not installed.
QIcon ApplicationIcon();

// Names the program to the desktop by its application id (the window class
// on X11, the app id on Wayland, the desktop entry it belongs to) and gives
// every window its icon. The application title, which the windows and
// message boxes show, stays as the main window sets it.
void IdentifyToDesktop();

}  // namespace ui
