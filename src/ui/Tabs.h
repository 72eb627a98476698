// The page control's look: pages of exactly the designed size within the
// control (4 pixels from its sides and bottom, as the layout was drawn),
// and tabs that highlight under the mouse pointer.
#pragma once

class QTabWidget;

namespace ui {

// Gives pages a style of their own; the style is owned by pages.
void SetUpPageControl(QTabWidget* pages);

}  // namespace ui
