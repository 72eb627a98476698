// The program file: the application object, the main window and the loop.
#include <QApplication>

#include "UFormMain.h"
#include "UKelmidApps.h"
#include "sys/DateTime.h"
#include "ui/Application.h"
#include "ui/Desktop.h"

int main(int argc, char* argv[])
{
    InitKelmidApps();
    int result = 0;
    {
        QApplication qtApplication(argc, argv);
        ui::IdentifyToDesktop();
        // The age texts follow the user's regional settings.
        sys::LoadLocaleFormatSettings();
        ui::TApplication application;
        TFormMain formMain;
        application.SetMainWindow(&formMain);
        // Closing the main window ends the loop; the window starts in its
        // normal state (there is no start-up show request to follow here).
        formMain.show();
        result = qtApplication.exec();
    }
    FinalizeKelmidApps();
    return result;
}
