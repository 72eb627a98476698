// The icons of the program's message boxes and dialog buttons, from the
// desktop's icon theme by their standard names (dialog-error, ...), so that
// a theme's scalable drawings stay sharp at any scale; the style's own
// small pictures stand in where the theme has none.
#pragma once

class QWidget;

namespace ui {

// Where the desktop names no icon theme with message icons (no desktop
// environment, a bare X session), the scalable theme the program installs
// with takes its place; a desktop's own theme that has them stays.
void UseScalableIconTheme();

// dialog's message icon, and the buttons its button boxes make from now
// on, take the theme's icon by its standard name where it has one.
void UseStandardIcons(QWidget* dialog);

}  // namespace ui
