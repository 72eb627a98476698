// The commands of zorvane-cli on whole folder trees (-r): records named by
// their path below FOLDER with "/" between the parts, a record for every
// folder (its path and a trailing "/", the top folder "./"), links never
// followed.
#pragma once

#include "ListFile.h"
#include "cli/Commands.h"

namespace cli {

// True when the list holds a record of a tree: a name with a "/" in it.
bool IsTreeList(const TSavedList& saved);

int SaveTree(const TSaveOptions& options);
int CompareTree(const TCompareOptions& options, const TSavedList& saved);
int RestoreTree(const TRestoreOptions& options, const TSavedList& saved);

}  // namespace cli
