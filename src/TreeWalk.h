// Walking a folder tree for the command line: every folder below a top
// folder and the files in each, in one stable order (a folder, then its
// files in name order, then each subfolder in name order, depth first),
// whatever order the file systems return them in.
//
// Folders are listed side by side on more than one thread through the
// folder scan (its batched examination for a folder's pieces of a few
// hundred files, one by one for fewer), folders ahead of the one handed on
// (at most 64 of them, and no more once those hold 65,536 files); what is
// held at any time is the listings of those folders and the names of the
// subfolders still to walk, so memory follows the widest folder, not the
// size of the tree.
//
// Symbolic links are never followed: a link to a folder is never entered
// (no loops) and a link to a file is no file of the tree. Each folder is
// entered through a handle on its parent, never by its path: a folder
// swapped for a link while the walk goes on is not entered, and nothing
// outside the top folder is ever read. FIFOs, sockets
// and devices are skipped too. Both are counted.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/FolderScan.h"

// A file of a folder: its name and state (State.Attr is
// INVALID_FILE_ATTRIBUTES where it could not be read, State.Error tells why).
struct TTreeFile {
    std::string Name;  // raw bytes, no folder part
    sys::TFileState State;
};

// One folder of the tree with its listing.
struct TTreeFolder {
    // Relative to the top folder, parts joined with "/" and ending with
    // "/"; the top folder's is "./".
    std::string Path;
    std::string FullPath;   // the top folder joined with Path, without the trailing "/"
    // The folder held open, entered from its parent's handle and never
    // through a link: everything read or changed in the folder goes
    // through it, whatever its path comes to name meanwhile. Null where it
    // could not be entered (ListError says why; ELOOP: it is a link now).
    std::shared_ptr<const sys::TFolderHandle> Handle;
    sys::TFileState State;  // the folder's own word and time, as for a file
    // Not 0: the folder's entries could not be listed (an errno value), and
    // Files and Subfolders are empty.
    int ListError = 0;
    std::vector<TTreeFile> Files;         // the files whose names the mask takes, in name order
    std::vector<std::string> Subfolders;  // names, in name order
    size_t Links = 0;                     // symbolic links in the folder, skipped
    size_t Others = 0;                    // FIFOs, sockets and devices in the folder, skipped
};

// What a walk is told, on the thread that called WalkTree.
class TTreeVisitor {
public:
    virtual ~TTreeVisitor() = default;
    // A folder and its listing, before anything of its subfolders. The
    // listing may be taken apart. False ends the walk there.
    virtual bool Enter(TTreeFolder& folder) = 0;
    // After everything inside the folder, its subfolders' Leave included.
    // folder carries Path, FullPath, Handle and State only. False ends the
    // walk.
    virtual bool Leave(const TTreeFolder& folder) = 0;
};

struct TTreeWalkStats {
    size_t Folders = 0;
    size_t Files = 0;
    size_t Links = 0;
    size_t Others = 0;
    bool Stopped = false;  // a visitor's false ended it
};

// Entries a walk leaves out (--exclude): asked for each entry of a folder
// before it is examined, on the threads that list folders, several at
// once. An entry not taken is not examined, listed, entered or counted.
class TTreeFilter {
public:
    virtual ~TTreeFilter() = default;
    // folderPath: the Path of the folder being listed ("./", "docs/");
    // folder: the entry is a folder itself (a link never is).
    virtual bool Takes(std::string_view folderPath, std::string_view name, bool folder) const = 0;
};

// A folder below the top to walk in place of the whole tree: Name in the
// folder held by Parent (opened part by part from the top, links never
// followed), Path below the top ("docs/img/") and FullPath the top joined
// with it. It is entered as a subfolder is, never through a link.
struct TTreePart {
    std::shared_ptr<const sys::TFolderHandle> Parent;
    std::string Name;
    std::string Path;
    std::string FullPath;
};

// Walks the tree below top. mask takes file names in every folder by the
// Windows mask rules; folders are walked whatever their names. The top
// folder's record comes first; a top folder that cannot be listed is
// handed on with its ListError. An exception from the visitor ends the walk
// and comes out here. filter (may be null) leaves entries out.
TTreeWalkStats WalkTree(const std::string& top, const std::string& mask, TTreeVisitor& visitor,
                        const TTreeFilter* filter = nullptr);
// The same from a folder below the top: its record first, nothing above it.
TTreeWalkStats WalkTreePart(const TTreePart& part, const std::string& mask, TTreeVisitor& visitor,
                            const TTreeFilter* filter = nullptr);

// Threads that list folders beside the one calling WalkTree (0: it lists
// them all itself). Defaults to one fewer than the processors, at least 1.
extern size_t TreeWalkHelpers;
