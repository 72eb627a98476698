// The About box, shown through the application object.
#include "UKelmidApps.h"

#include "ui/Application.h"

void ShowAbout(const std::string& description, uint16_t firstYear, uint16_t lastYear) {
    ui::Application().MessageBox(AboutText(description, firstYear, lastYear), "About",
                                 ui::MB_OK | ui::MB_ICONINFORMATION);
}
