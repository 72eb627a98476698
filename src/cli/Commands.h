// The commands of zorvane-cli. Each returns the exit code: 0 nothing
// differs or everything was applied, 1 differences found or files skipped
// for lack of a record, 2 an unreadable list or any file that failed.
#pragma once

#include <string>

#include "RestoreFile.h"
#include "cli/Report.h"

namespace cli {

inline constexpr int kExitSame = 0;
inline constexpr int kExitDiffers = 1;
inline constexpr int kExitTrouble = 2;

// The title written into a list file's header: the window's caption.
inline constexpr const char* kListTitle = "Zorvane 1.0";

struct TSaveOptions {
    std::string Folder;
    std::string Mask = "*.*";
    std::string Output;
    bool Force = false;
    bool Recursive = false;  // the whole tree below Folder
};

struct TCompareOptions {
    std::string List;
    std::string Folder;  // empty: the list file's folder
    bool FolderGiven = false;
    std::string Mask = "*.*";
    TRestoreWhat What = TRestoreWhat::Both;
    bool OnlyDiff = false;
    TFormat Format = TFormat::Text;
    bool Recursive = false;  // also implied by a list with a record of a tree
};

struct TRestoreOptions {
    std::string List;
    std::string Folder;
    bool FolderGiven = false;
    std::string Mask = "*.*";
    TRestoreWhat What = TRestoreWhat::Both;
    bool DryRun = false;
    bool KeepGoing = false;
    TFormat Format = TFormat::Text;
    bool Recursive = false;  // also implied by a list with a record of a tree
};

struct TShowOptions {
    std::string List;
    TFormat Format = TFormat::Text;
};

int Save(const TSaveOptions& options);
int Compare(const TCompareOptions& options);
int Restore(const TRestoreOptions& options);
int Show(const TShowOptions& options);

}  // namespace cli
