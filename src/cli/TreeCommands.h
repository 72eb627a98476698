// The commands of zorvane-cli on whole folder trees (-r): records named by
// their path below FOLDER with "/" between the parts, a record for every
// folder (its path and a trailing "/", the top folder "./"), links never
// followed.
#pragma once

#include <string>
#include <vector>

#include "ListFile.h"
#include "cli/Commands.h"

namespace cli {

// True when the list holds a record of a tree: a name with a "/" in it.
bool IsTreeList(const TSavedList& saved);

// The list checked whole before a tree restore changes anything: every
// record a walk may look up (the first of each spelling before the first
// line without fields; a file's only where mask takes its name) must be
// good, and a line without fields is refused too, as the lookup of any name
// without a record before it fails there. False, with the failure of the
// first bad line shown, naming the list and the line. Records that exclude
// (--exclude patterns) takes, or outside the folder only (--only), are
// never used and not looked at.
bool CheckTreeList(const std::string& listPath, const TSavedList& saved, const std::string& mask,
                   const std::vector<std::string>& exclude = {}, const std::string& only = {});

int SaveTree(const TSaveOptions& options);
int CompareTree(const TCompareOptions& options, const TSavedList& saved);
int RestoreTree(const TRestoreOptions& options, const TSavedList& saved);

}  // namespace cli
