// The shared unit: program name, settings file path and the About text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "UKelmidApps.h"

// Checks the program name, settings path and About text that the shared unit builds. StripVersion,
// ComputeIniFileName and AboutText are compared by their results, while InitKelmidApps and
// FinalizeKelmidApps are judged by the globals IniFileName and AppName. Those globals and the
// environment outlive a test, so tests that change them tidy up at their end.
TEST(StripVersion, TakesTheTextBeforeTheLastBlank) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"Zorvane 1.0", "Zorvane"}, {"Zorvane", "Zorvane"}, {"", ""},      {"Zorvane ", "Zorvane"},
        {" Zorvane", ""},           {"My App 2.1", "My App"}, {"a\tb", "a\tb"},
    };
    for (const auto& c : cases) EXPECT_EQ(StripVersion(c.text), c.name) << '"' << c.text << '"';
    // The last blank is the leading one, so the name is empty and only the suffix remains.
    EXPECT_EQ(StripVersion(" 1.0") + " Window", " Window");
}

TEST(IniFileName, AppendsTheFileNameToTheWindowsFolderOrItsStandIn) {
    EXPECT_EQ(ComputeIniFileName("/opt/win", "/home/u/.config"), "/opt/win/KelmidApps.ini");
    // A folder that already ends in a slash gets no second one.
    EXPECT_EQ(ComputeIniFileName("/opt/win/", "/home/u/.config"), "/opt/win/KelmidApps.ini");
    EXPECT_EQ(ComputeIniFileName("", "/home/u/.config"), "/home/u/.config/KelmidApps.ini");
    // With both folders empty the path falls at the root.
    EXPECT_EQ(ComputeIniFileName("", ""), "/KelmidApps.ini");
}

TEST(IniFileName, StartUpReadsWindirThenXdgConfigHome) {
    const char* savedWindir = std::getenv("windir");
    // Copied because setenv may invalidate the pointer getenv gave; afterwards that pointer is
    // only tested for null.
    const std::string windir = savedWindir ? savedWindir : "";
    setenv("windir", "/tmp/zorvane-windir", 1);
    InitKelmidApps();
    EXPECT_EQ(IniFileName, "/tmp/zorvane-windir/KelmidApps.ini");

    // An empty windir counts as none, so the next start-up falls back to XDG_CONFIG_HOME.
    setenv("windir", "", 1);
    setenv("XDG_CONFIG_HOME", "/tmp", 1);
    InitKelmidApps();
    EXPECT_EQ(IniFileName, "/tmp/KelmidApps.ini");
    unsetenv("XDG_CONFIG_HOME");

    // Given a value first, so that the empty name below proves the clearing.
    AppName = "x";
    FinalizeKelmidApps();
    EXPECT_EQ(IniFileName, "");
    EXPECT_EQ(AppName, "");
    if (savedWindir)
        setenv("windir", windir.c_str(), 1);
    else
        unsetenv("windir");
}

TEST(AboutText, EightLinesJoinedByCarriageReturns) {
    AppName = "Zorvane 1.0";
    // A last year of 0 means no range: the text shows 2026 alone.
    const std::string text = AboutText("Saves and restores file attributes and/or age.", 2026, 0);
    EXPECT_EQ(text,
              "Zorvane 1.0\r\rSaves and restores file attributes and/or age.\r\r"
              "Web site: https://kelmid.example.org\rE-mail: support@kelmid.example.org\r\r"
              "Copyright (c) 2026 Kelmid. All rights reserved.");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Any last year other than 0, the first one included, gives a range.
    EXPECT_NE(AboutText("d", 2024, 2026).find("(c) 2024-2026 Kelmid"), std::string::npos);
    EXPECT_NE(AboutText("d", 2026, 2026).find("(c) 2026-2026 Kelmid"), std::string::npos);
    AppName.clear();
}
