// What the commands print: one line per file on standard output, errors
// on standard error, progress on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "ExactTime.h"

namespace cli {

enum class TFormat { Text, Json, Paths };

// One file's line.
struct TReportLine {
    std::string Name;
    std::string Status;                  // same, differs, no-record, missing, restored, would-change, failed
    std::optional<std::string> Current;  // properties texts as the window's columns show them
    std::optional<std::string> Saved;
    std::string Error;                   // with failed only
    // The same as numbers and exact times, for scripts: none where there
    // is no file or no record.
    std::optional<uint32_t> Word;
    std::optional<uint32_t> SavedWord;
    std::optional<TExactTime> Time;
    std::optional<TExactTime> SavedTime;
    bool Folder = false;                 // the "kind": a folder's record (a name ending in "/")
};

// How lines are printed: the format, nothing but errors (quiet), and
// paths ended by NUL rather than a line break.
struct TOutput {
    TFormat Format = TFormat::Text;
    bool Quiet = false;
    bool Null = false;
};

// The line as printed, without its line break.
//   text:  name TAB current TAB saved TAB status [TAB error]; an absent
//          properties text reads "N/A", as the window's column shows it;
//          the name and the error as sys::DisplayName shows them, so that
//          no name can break the line or pass for another line
//   json:  {"name":...,"status":...,"current":...,"saved":...,"word":...,"saved_word":...,
//           "time":...,"saved_time":...,"kind":...[,"error":...]}
//   paths: the name alone
std::string FormatLine(const TReportLine& line, TFormat format);
// Prints the line with its end (a line break, or NUL for paths with Null)
// on standard output, unless quiet.
void PrintLine(const TReportLine& line, const TOutput& output);

// The message as the window's error display shows it: "." appended when
// the last character is above ".".
std::string ErrorText(const std::string& message);

// Writes "zorvane-cli: " and the message to standard error, on one line:
// control characters and bytes that are no part of valid UTF-8 in it (those
// of the names it holds) as sys::DisplayName shows them.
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
