// The locks standing in for the share modes of the platform's opens:
// open-file-description locks on the whole file, so that an exclusive open
// conflicts with every other open of ours and a share-read open with
// exclusive ones only, across processes and threads alike. A file system
// without lock support is opened unlocked.
#pragma once

namespace sys::detail {

// errno of a failed lock that means another open holds the file.
bool IsLockConflict(int error);
// A file system without lock support: the open goes ahead unlocked.
bool IsLockUnsupported(int error);
// Opens without blocking on a FIFO, then takes the lock standing in for the
// share mode (F_RDLCK or F_WRLCK). -1 with the last error set on failure
// (ERROR_SHARING_VIOLATION when another open holds the file).
int OpenLocked(const char* path, int flags, short lockType);

}  // namespace sys::detail
