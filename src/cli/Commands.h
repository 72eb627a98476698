// The commands of zorvane-cli. Each returns the exit code: 0 nothing
// differs or everything was applied, 1 differences found or files skipped
// for lack of a record, 2 an unreadable list or any file that failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RestoreFile.h"
#include "cli/Report.h"

namespace cli {

inline constexpr int kExitSame = 0;
inline constexpr int kExitDiffers = 1;
inline constexpr int kExitTrouble = 2;

// The title written into a list file's header: the window's caption.
inline constexpr const char* kListTitle = "Zorvane 1.0";

// "-" as a list file: standard input (or standard output for save).
inline constexpr const char* kStdStream = "-";

struct TSaveOptions {
    std::string Folder;
    std::string Mask = "*.*";
    std::string Output;
    bool Force = false;
    bool DosOnly = false;    // the first three fields only, no exact time
    bool KeepGoing = false;  // write the list of the files that could be read
    bool Quiet = false;
    bool Recursive = false;  // the whole tree below Folder
    std::vector<std::string> Exclude;  // --exclude patterns (see cli/Exclusions.h)
};

struct TCompareOptions {
    std::string List;
    std::string Folder;  // empty: the list file's folder
    bool FolderGiven = false;
    std::string Mask = "*.*";
    TRestoreWhat What = TRestoreWhat::Both;
    bool OnlyDiff = false;
    TOutput Output;
    bool Recursive = false;  // also implied by a list with a record of a tree
    std::vector<std::string> Exclude;  // --exclude patterns (see cli/Exclusions.h)
    std::string Only;                  // --only: a folder below the top, of a tree; empty: all
    int64_t ModifyWindow = 0;          // --modify-window, in nanoseconds
};

struct TRestoreOptions {
    std::string List;
    std::string Folder;
    bool FolderGiven = false;
    std::string Mask = "*.*";
    TRestoreWhat What = TRestoreWhat::Both;
    bool DryRun = false;
    bool KeepGoing = false;
    bool OnlyDiff = false;
    TOutput Output;
    bool Recursive = false;  // also implied by a list with a record of a tree
    bool Force = false;      // also where no record names an entry of Folder
    std::vector<std::string> Exclude;  // --exclude patterns (see cli/Exclusions.h)
    std::string Only;                  // --only: a folder below the top, of a tree; empty: all
    int64_t ModifyWindow = 0;          // --modify-window, in nanoseconds
};

struct TShowOptions {
    std::string List;
    TOutput Output;
};

// Why a mask cannot be used, or empty: a mask names files of the folder
// only, so a "/" in it is refused.
std::string MaskRefusal(const std::string& mask);
// Why a --only folder cannot be used, or empty: a path below FOLDER, no
// "..", not absolute.
std::string OnlyRefusal(const std::string& subpath);

int Save(const TSaveOptions& options);
int Compare(const TCompareOptions& options);
int Restore(const TRestoreOptions& options);
int Show(const TShowOptions& options);

}  // namespace cli
