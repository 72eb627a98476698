// An open file as the program holds it: opened exclusively for writing or
// shared for reading, with the platform's share rules (an exclusive open
// conflicts with every other open of ours, a share-read open with
// exclusive ones only), read whole, and rewritten in place so that a
// failure leaves the old content. Also the plain write and flush of an
// open file the other writers use.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "sys/DateTime.h"

namespace sys {

// An open file. Opens take open-file-description locks in place of the
// share modes: an exclusive open conflicts with every other open of ours,
// a share-read open with exclusive ones only.
class TFileHandle {
public:
    TFileHandle() = default;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    TFileHandle(TFileHandle&& other) noexcept;
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    ~TFileHandle();

    // Existing regular file, write access, no sharing. Fails on a missing
    // file, a folder, anything but a regular file (a device, FIFO or
    // socket is never opened), a read-only file (also for root), a file
    // whose word cannot be read and a file another open of ours holds.
    static TFileHandle OpenExclusiveWrite(const std::string& path);
    // Existing file, read access, others may read but not write.
    static TFileHandle OpenShareRead(const std::string& path);

    bool IsValid() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    // Sets the last-write time only (the access time is set to what it was)
    // and reads it back; false when refused or dropped.
    bool SetLastWriteTime(const FileTime& time);
    // Replaces the content by text, in place, and flushes it to disk;
    // false when it could not be written whole, and then the old content
    // is still there: the space is reserved before anything is overwritten,
    // and a write that fails half-way puts the old content back.
    bool Rewrite(std::string_view text);
    // Reads the whole file from its start; false on a read error.
    bool ReadAll(std::string& data);
    void Close();

private:
    explicit TFileHandle(int fd) : FFd(fd) {}
    int FFd = -1;
};

// Writes text at offset, all of it, retrying short writes; false with errno
// set otherwise.
bool WriteAll(int fd, std::string_view text, off_t offset = 0);

// Flushes the file to disk, retrying when interrupted; false with errno
// set otherwise.
bool SyncFile(int fd);

}  // namespace sys
