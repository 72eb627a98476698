// What the commands print: one line per file on standard output, errors
// on standard error, progress on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace cli {

enum class TFormat { Text, Json, Paths };

// One file's line.
struct TReportLine {
    std::string Name;
    std::string Status;                  // same, differs, no-record, missing, restored, would-change, failed
    std::optional<std::string> Current;  // properties texts as the window's columns show them
    std::optional<std::string> Saved;
    std::string Error;                   // with failed only
};

// The line as printed, without its line break.
//   text:  name TAB current TAB saved TAB status [TAB error]; an absent
//          properties text reads "N/A", as the window's column shows it
//   json:  {"name":...,"status":...,"current":...,"saved":...[,"error":...]}
//   paths: the name alone
std::string FormatLine(const TReportLine& line, TFormat format);

// The message as the window's error display shows it: "." appended when
// the last character is above ".".
std::string ErrorText(const std::string& message);

// Writes "zorvane-cli: " and the message to standard error.
void PrintError(const std::string& message);

// Progress on standard error, only when it is a terminal, at most a few
// times a second; Done() clears the line.
class TProgress {
public:
    TProgress();
    ~TProgress();
    void Show(const char* what, size_t done, size_t total = 0);
    void Done();

private:
    bool FEnabled;
    bool FShown = false;
    std::chrono::steady_clock::time_point FLast;
};

}  // namespace cli
