// How a Linux file system keeps the attribute word: the user.DOSATTRIB
// extended attribute in the forms of StoredWord.h, or on an ntfs-3g volume
// the real NTFS word; read-only also from the mode, directory from the
// type, hidden from a name beginning with ".". Shared by everything that
// reads a word on its way (the word's own routines, opens, the search, the
// folder scan, the time setter).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace sys::detail {

inline constexpr const char* DosAttribName = "user.DOSATTRIB";
// ntfs-3g's view of the real NTFS attribute word: 32 bits in the byte
// order of the machine.
inline constexpr const char* NtfsAttribName = "system.ntfs_attrib";
inline constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// The first read of the stored word: enough for every form but a long
// Samba blob.
inline constexpr size_t kDosReadSize = 64;

inline bool IsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// A read that finds no stored word, as against one that cannot tell.
inline bool IsNothingStored(int error) { return error == ENODATA || IsUnsupported(error); }

// True when the last component of the path (trailing delimiters aside) is
// a dot-name; "." and ".." name folders, not hidden entries.
bool IsDotName(const char* name, size_t len);
bool PathHasDotName(const std::string& path);
uint32_t DefaultWord(bool isDirectory, bool dotName);

// A read of an extended attribute made ahead (in a batch): what the same
// call, with a buffer of Size bytes, gave.
struct TXattrAnswer {
    const char* Name = nullptr;
    size_t Size = 0;
    ssize_t Result = -1;  // as the call returns it, errno in Error
    int Error = 0;
    const void* Data = nullptr;
    mutable bool Used = false;
};

// Where an entry's extended attributes are read: a path, a name in a
// folder open as dirFd, or an open file. Answers made ahead are taken once
// each, in place of the same call.
struct TPlace {
    TPlace(const char* path) : Name(path) {}  // NOLINT: a path is a place
    TPlace(int dirFd, const char* name) : Name(name), DirFd(dirFd) {}
    static TPlace OfFile(int fd) {
        TPlace place("");
        place.Fd = fd;
        return place;
    }
    const char* Name;
    int DirFd = -1;
    int Fd = -1;
    // Set where the file system is known to hold no NTFS word.
    bool NoNtfs = false;
    // A name in a folder read as the entry itself, never through a link.
    bool NoFollow = false;
    const TXattrAnswer* Answers = nullptr;
    size_t AnswerCount = 0;
};

// getxattrat (Linux 6.13) reads relative to a folder in one call; older
// kernels go through the folder's /proc/self/fd link.
ssize_t GetXattrAt(const TPlace& at, const char* name, void* value, size_t size);
// Raw value of the stored word: 1 present, 0 absent, -1 error (errno set;
// "not supported" included).
int ReadRawXattr(const TPlace& at, std::string& value);
// The stored word: 1 read, 0 nothing stored (none, not supported, or not a
// form we know: then *odd, where given, is set), -1 when it cannot be read
// (errno set).
int ReadStoredWord(const TPlace& at, uint32_t& word, bool* odd = nullptr);
// ntfs-3g is a FUSE file system, and FUSE mounts have anonymous device
// numbers (major 0), as tmpfs, NFS and btrfs do; disks with a device of
// their own are never asked.
bool MayHoldNtfsWord(const struct stat& st);
// The real NTFS word: 1 read, 0 not offered here, -1 when it cannot be read
// (errno set).
int ReadNtfsWord(const TPlace& at, const struct stat& st, uint32_t& word);
// Directory from the type, read-only from the stored word or the absence
// of every write bit, normal alone.
uint32_t NormalizeWord(uint32_t word, mode_t mode);
// The NTFS word as it is, with directory from the type and normal alone.
uint32_t NormalizeNtfsWord(uint32_t word, mode_t mode);
// The word of an entry whose status is known. A name beginning with "."
// reads as hidden whatever is stored, as Wine and Samba show it; an NTFS
// word is shown as NTFS holds it. False with the last error set when a
// stored word cannot be read. *odd, where given, tells whether a value is
// stored in no form we know (read as the defaults).
bool ReadWordOf(const TPlace& at, bool dotName, const struct stat& st, uint32_t& word, bool* odd = nullptr);
// For the directory search: the word, or the defaults when a stored word
// cannot be read (reading the file's word on its own then reports that).
uint32_t WordOf(const char* path, bool dotName, const struct stat& st);

}  // namespace sys::detail
