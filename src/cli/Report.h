// What the commands print: one line per file on standard output, errors
// on standard error, progress on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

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
    // What was found to differ (of what was compared): on differs,
    // would-change and restored lines.
    bool WordDiffers = false;
    bool TimeDiffers = false;
};

// How lines are printed: the format, nothing but errors (quiet), and
// paths ended by NUL rather than a line break.
struct TOutput {
    TFormat Format = TFormat::Text;
    bool Quiet = false;
    bool Null = false;
    bool Utc = false;      // text: times in UTC, not local time
    bool Summary = false;  // the counts of the statuses after the lines
};

// A time as the text output shows it, exactly and with the offset of the
// local time it is shown in, the one in force at that moment:
// "2021-03-04 06:06:07.123456789 +01:00" (UTC: "+00:00").
std::string TimeText(const TExactTime& time, bool utc);
// A word and a time as the text output shows them: the window's letters,
// the word in hex and the time, "--RA 0x21 2021-03-04 06:06:07.123456789 +01:00".
std::string ExactPropertiesText(uint32_t word, const TExactTime& time, bool utc);
// A side of a text line: "N/A" where there is no text (as the window's
// column shows it), else the word and time as ExactPropertiesText shows them
// (the window's text where the time is not known).
std::string SideText(const std::optional<std::string>& text, const std::optional<uint32_t>& word,
                     const std::optional<TExactTime>& time, bool utc);
// What differs, as the text shows it: "word", "time", "word,time", or empty.
std::string DifferenceText(const TReportLine& line);

// The line as printed, without its line break.
//   text:  name TAB current TAB saved TAB status [TAB what differs | TAB error]:
//          each side as SideText shows it; what differs on differs,
//          would-change and restored lines, the error on failed ones; the
//          name and the error as sys::DisplayName shows them, so that no
//          name can break the line or pass for another line
//   json:  {"name":...,"status":...,"current":...,"saved":...,"word":...,"saved_word":...,
//           "time":...,"saved_time":...,"kind":...[,"differs":[...]][,"error":...]}
//   paths: the name alone
std::string FormatLine(const TReportLine& line, TFormat format, bool utc = false);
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

// Notices that are no errors (what a walk skipped) are shown only when
// asked for (--verbose); then as PrintError shows a message.
void SetVerbose(bool verbose);
void PrintNotice(const std::string& message);

// The lines of a command counted by status, for its summary.
struct TStatusCounts {
    size_t Same = 0;
    size_t Differs = 0;
    size_t Restored = 0;
    size_t WouldChange = 0;
    size_t Missing = 0;
    size_t NoRecord = 0;
    size_t Failed = 0;
    void Note(const std::string& status);
    // Every line (if any) was the same.
    bool AllSame() const;
};

// Which statuses a summary holds: the second is differs for compare,
// restored for restore, would-change for a dry run.
enum class TSummaryKind { Compare, Restore, DryRun };

// The summary of counts:
//   text: "3 same, 1 differ, 0 missing, 0 no-record, 0 failed" (restore:
//         "3 same, 1 restored, ..."; a dry run: "3 same, 1 would-change, ...")
//   json: {"summary":{"same":3,"differs":1,"missing":0,"no-record":0,"failed":0}},
//         keyed by the statuses
std::string SummaryText(const TStatusCounts& counts, TSummaryKind kind, TFormat format);
// Whether a summary is printed: when asked for (--summary), and after text
// lines on a terminal unless quiet; never with --only-diff where every line
// was the same (a summary of nothing different is dropped with those lines).
bool SummaryShown(const TOutput& output, bool onlyDiff, const TStatusCounts& counts, bool terminal);
// Prints it where SummaryShown says: on standard output after the lines,
// on standard error with --format paths (whose output is names alone).
void PrintSummary(const TStatusCounts& counts, TSummaryKind kind, const TOutput& output, bool onlyDiff);

// A progress line as written over the one shown before (shownLength
// characters long): with the escape that clears the rest of the line where
// the terminal takes escapes, else with spaces over what would be left.
// Empty text clears the line.
std::string ProgressLine(std::string_view text, size_t shownLength, bool escapes);

// Progress on standard error, only when it is a terminal, at most a few
// times a second; Done() clears the line. Escape sequences only where the
// terminal was asked to take them and said yes (a Windows console without
// virtual-terminal processing shows them as they are).
class TProgress {
public:
    TProgress();
    ~TProgress();
    void Show(const char* what, size_t done, size_t total = 0);
    void Done();

private:
    bool FEnabled;
    bool FShown = false;
    bool FAsked = false;    // whether the terminal was asked to take escapes
    bool FEscapes = false;  // and said yes
    size_t FShownLength = 0;
    std::chrono::steady_clock::time_point FLast;
};

}  // namespace cli
