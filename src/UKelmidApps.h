// The unit the maker's programs share: program name, settings file
// location and the About box.
#pragma once

#include <cstdint>
#include <string>

// Name shown on the About box's first line; set by the main window.
extern std::string AppName;
// Full path of the shared settings file; set by InitKelmidApps.
extern std::string IniFileName;

// Start-up step: computes IniFileName from "windir" (on this platform the
// XDG configuration folder when "windir" is unset or empty).
void InitKelmidApps();
// End step: empties the globals.
void FinalizeKelmidApps();
// The settings file path for a given "windir" value and configuration folder.
std::string ComputeIniFileName(const std::string& windir, const std::string& configHome);

// Program name from a title such as "Zorvane 1.0": the text before its last blank.
std::string StripVersion(const std::string& text);

// The About box text: eight lines joined by carriage returns.
std::string AboutText(const std::string& description, uint16_t firstYear, uint16_t lastYear);
// Shows AboutText in an information box captioned "About".
void ShowAbout(const std::string& description, uint16_t firstYear, uint16_t lastYear);
