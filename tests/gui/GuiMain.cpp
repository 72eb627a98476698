// The window tests run inside one QApplication on the offscreen platform,
// with the settings file in a scratch folder, never the user's own.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "TestUtil.h"
#include "UKelmidApps.h"
#include "ui/Application.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testutil::TempDir settings;
    setenv("windir", settings.Path().c_str(), 1);
    InitKelmidApps();

    int result = 0;
    {
        QApplication application(argc, argv);
        ui::TApplication zorvane;
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    FinalizeKelmidApps();
    return result;
}
