/*
 * Builds the settings file path and the About text around two shared globals. InitKelmidApps reads
 * the environment, hands the folder it finds to ComputeIniFileName and stores the result, so
 * IniFileName is empty until it has run. AboutText reads AppName when called, so a name set later
 * does not show in a text already built.
 */
#include "UKelmidApps.h"

#include <cstdlib>

#include "sys/SysUtils.h"

std::string AppName;
std::string IniFileName;

namespace {

// Fixed texts of the maker, shown by the About box.
constexpr const char* kWebSite = "https://kelmid.example.org";
constexpr const char* kEmail = "support@kelmid.example.org";
constexpr const char* kRightsNotice = "Copyright (c) %s Kelmid. All rights reserved.";

// getenv gives null for an unset variable, from which no string may be built; unset and empty
// therefore read alike.
std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string ComputeIniFileName(const std::string& windir, const std::string& configHome) {
    const std::string& folder = windir.empty() ? configHome : windir;
    return sys::IncludeTrailingPathDelimiter(folder) + "KelmidApps.ini";
}

void InitKelmidApps() {
    const std::string windir = EnvText("windir");
    std::string configHome;
    if (windir.empty()) {
        // This platform's counterpart of the Windows directory.
        configHome = EnvText("XDG_CONFIG_HOME");
        // A relative value counts as unset: "conf" with HOME "/home/ann" gives
        // "/home/ann/.config".
        if (configHome.empty() || configHome[0] != '/') {
            const std::string home = EnvText("HOME");
            configHome = home.empty() ? std::string() : sys::JoinPath(home, ".config");
        }
        if (!configHome.empty()) (void)sys::CreateDir(configHome);  // first run on a fresh account
    }
    IniFileName = ComputeIniFileName(windir, configHome);
}

void FinalizeKelmidApps() {
    AppName.clear();
    IniFileName.clear();
}

std::string StripVersion(const std::string& text) {
    // Only the last blank cuts: "Zorvane Pro 1.0" gives "Zorvane Pro".
    const size_t blank = text.rfind(' ');
    return blank == std::string::npos ? text : text.substr(0, blank);
}

std::string AboutText(const std::string& description, uint16_t firstYear, uint16_t lastYear) {
    // A last year of 0 means a single year: 1998 and 0 give "1998", 1998 and 2004 give
    // "1998-2004".
    const std::string years = lastYear != 0 ? sys::Format("%d-%d", firstYear, lastYear) : sys::IntToStr(firstYear);
    const std::string notice = sys::Format(kRightsNotice, years.c_str());
    return AppName + "\r\r" + description + "\r\r" + "Web site: " + kWebSite + "\r" + "E-mail: " + kEmail +
           "\r\r" + notice;
}
