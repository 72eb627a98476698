// Pieces both the per-folder and the tree commands of zorvane-cli report
// and decide with: the exit code from the statuses, failed lines, errors
// naming their file, and how a set word reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ExactTime.h"
#include "ListFile.h"
#include "cli/Report.h"

namespace cli {

// How a list file is named in messages: its path, or "standard input".
std::string ListName(const std::string& listPath);
// A message that names the list file it is about.
std::string AboutList(const std::string& listPath, const std::string& message);
// A message about a record of the list, naming the list file and the
// record's line (counted from 0 after the header; shown counted from 1,
// the three header lines included); without a line (-1), the list alone.
std::string AboutRecord(const std::string& listPath, int line, const std::string& message);
// A lookup's failure for name: AboutRecord with the line it stops at.
std::string LookupFailure(const std::string& listPath, const TSavedList& saved, const std::string& name,
                          const std::string& message);

// A file's error on standard error, naming the file where the message
// does not already.
void PrintFileError(const std::string& path, const std::string& message);

// The refusal of a restore onto a folder where none of the list's records
// (records, their number) names an entry: most likely the wrong folder.
std::string WrongFolderMessage(const std::string& listPath, size_t records, const std::string& folder);

// A stored word in no form we know, for messages: "\"path\" has a stored
// attribute word that is neither Samba's nor Wine's form (bytes 21)", the
// bytes in hexadecimal.
std::string OddWordMessage(const std::string& path, const std::string& bytes);
// Such a word read as the default, on standard error whatever the options
// say: something is wrong with the file, which its report line does not
// show.
void WarnOddWord(const std::string& path, const std::string& bytes);

// A failed line whose message is shown when the line is.
void SetFailure(TReportLine& line, const std::string& message);

// Equal words, leaving out the bits that never stay on a file as set
// (directory comes from the file's type, "normal" stands for no other bit).
bool SameWord(uint32_t a, uint32_t b);

// The word a file reads as once word is set on it: the bits it keeps,
// folder from its type, hidden from a name beginning with ".", and
// "normal" for none.
uint32_t WordOnceSet(uint32_t word, std::string_view name, bool folder);

// Whether a file's time (fileAge: its DOS age, where it has one) is the
// record's: the exact times the same at the tolerance (SameTimeAt) where
// the record has one; else equal DOS ages, or with a window given, the
// age's time within it at no finer step than the age's own 2 s.
bool SameSavedTime(const TExactTime& fileTime, const int32_t* fileAge, const TSavedList::TSaved& saved,
                   const TTimeTolerance& tolerance);

// The exit code of a command from the statuses of its lines: trouble
// over differences over nothing; and the lines counted by status.
class TExitCode {
public:
    void Note(const std::string& status);
    void Fail() { FFailed = true; }
    int Code() const;
    TStatusCounts Counts;

private:
    bool FFailed = false;
    bool FDiffers = false;
};

}  // namespace cli
