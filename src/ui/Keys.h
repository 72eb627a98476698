// Alt with a letter that is no accelerator types nothing: on the platform
// the program comes from such a key is a system key, never text, so
// Alt+S in an edit where no control answers Alt+S must not add an "s".
#pragma once

namespace ui {

// Installs, once for the application, the filter that drops a key press
// with Alt (without Ctrl, which AltGr may stand for) carrying text. It sees
// only what no accelerator or shortcut has taken.
void SuppressAltTyping();

}  // namespace ui
