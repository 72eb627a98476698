// The attribute word of a file or folder (read-only, hidden, system,
// archive, directory...), as the platform keeps it: read, set and read
// back, so that a file system which accepts a change and drops it is
// found out. Where and how each file system stores the word is behind this
// header.
#pragma once

#include <cstdint>
#include <string>

struct stat;

namespace sys {

class TEntryHandle;

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_VOLUME = 0x08;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The attribute word of the entry at path (links followed), or
// INVALID_FILE_ATTRIBUTES when it cannot be reached or its stored word
// cannot be read (GetLastError tells why). Read-only is set when the stored
// word has it or no write permission bit is set; a name beginning with "."
// reads as hidden whatever is stored; on an ntfs-3g volume the word is the
// real NTFS one.
uint32_t GetFileAttributes(const std::string& path);
// As GetFileAttributes, but hidden only where it is stored, never from a
// name beginning with "." alone: what refuses replacing a file.
uint32_t GetStoredFileAttributes(const std::string& path);
// The word of the entry name in the folder open as dirFd, whose status
// (links followed) the caller has already taken: the rules of
// GetFileAttributes, hidden from the name included, at the cost of one or
// two extended-attribute reads relative to the folder (getxattrat where the
// kernel has it, Linux 6.13 on, else through /proc/self/fd). For a fast
// listing; INVALID_FILE_ATTRIBUTES with error set (errno) when a stored
// word cannot be read, else error is 0.
uint32_t AttributeWordAt(int dirFd, const char* name, const struct stat& st, int& error);
// Why a word refuses replacing the file, as the platform's create call
// refuses a read-only, hidden or system file: "Access is denied: the file is
// marked read-only" and so on; empty when none of the three bits is set.
std::string ReplaceRefusal(uint32_t attributes);
// Sets the whole word and reads it back; false (nothing changed) when
// refused or when the file system dropped the change. Only files and
// folders take a word.
bool SetFileAttributes(const std::string& path, uint32_t attributes);
// Puts the permission bits of mode (a TFileState's Mode) back on the entry
// at path, links followed; false when refused. Where the platform keeps no
// such bits, true and nothing done. For undoing a change that failed half
// way.
bool SetPermissionBits(const std::string& path, uint32_t mode);

// The same for an entry held as itself (FolderScan.h): never through a
// link. A link fails with ELOOP, and nothing is changed through it.
uint32_t GetFileAttributes(const TEntryHandle& entry);
bool SetFileAttributes(const TEntryHandle& entry, uint32_t attributes);
bool SetPermissionBits(const TEntryHandle& entry, uint32_t mode);
// SetFileAttributes for putting a saved word back: where the entry will
// read as attributes with no word stored (archive for a file, hidden for a
// name beginning with ".", read-only from the mode it is given), a stored
// word is removed rather than written, so a file that had none is left
// with none. Samba's binary form, which holds more than the word (the
// creation time), keeps its place and has its word changed.
bool RestoreFileAttributes(const TEntryHandle& entry, uint32_t attributes);
// The bytes of a stored word as they are kept, for naming one in a form we
// do not know (TFileState's OddWord); empty where none can be read. By
// path with links followed, or of a held entry.
std::string StoredWordBytes(const std::string& path);
std::string StoredWordBytes(const TEntryHandle& entry);

}  // namespace sys
