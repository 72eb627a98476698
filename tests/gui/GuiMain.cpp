// The window tests run inside one QApplication on the offscreen platform,
// with the settings file in a scratch folder, never the user's own.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestUtil.h"
#include "UKelmidApps.h"
#include "ui/Application.h"

namespace {

// Every test starts without stored settings, as on a first run; a test
// that needs some writes them itself.
class TFreshSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        std::remove(IniFileName.c_str());
        ::setenv("windir", FWindir.c_str(), 1);
        InitKelmidApps();
    }

public:
    explicit TFreshSettings(std::string windir) : FWindir(std::move(windir)) {}

private:
    std::string FWindir;
};

}  // namespace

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
        ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshSettings(settings.Path()));
        result = RUN_ALL_TESTS();
    }
    FinalizeKelmidApps();
    return result;
}
