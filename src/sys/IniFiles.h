// Settings file in the Windows profile format, read and written key by key
// with no copy held between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/SysUtils.h"

namespace sys {

class EIniFileException : public EError {
public:
    using EError::EError;
};

// Names are trimmed and compared without regard to case; the first section
// of a name wins; blanks around "=" are dropped; a value in matching quotes
// is read without them; lines end in CR, LF or CR LF. A value read back
// ends at its first NUL, as it would in the caller's buffer.
//
// The file is shared with other programs, so a write changes only the lines
// it is about (the key lines it writes, the headers of sections it adds, the
// sections it erases) and copies every other byte as it stands, NULs and odd
// line ends included; lines it adds end in CR LF. Comment lines at the
// end of an erased section (before the next header, or the end of the
// file), with the blank lines after the first of them, are kept: they are
// the next section's note, and not ours. A file it cannot rewrite
// that way (UTF-16 or UTF-32 text), a read-only one (also for root), one that
// is not a regular file, or one it cannot read whole is never written:
// "Unable to write to %s". Such a file reads as holding nothing.
//
// Each write is one replace of the whole file, under an advisory lock held
// from reading to replacing, so programs that take the same lock lose none
// of each other's keys: a new file beside the target renamed over it, or,
// where the folder takes no new file but the file itself may be written, a
// rewrite in place that reserves its space first and puts the old content
// back on any failure it sees. Between BeginUpdate and EndUpdate the writes
// and erases are collected and made as one replace.
class TIniFile {
public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
    // Writes still collected (an update that never ended) are dropped.
    ~TIniFile() = default;
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;
    const std::string& FileName() const { return FFileName; }

    // At most 2047 characters come back.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Integer rule; a missing key or a text that breaks the rule gives the default.
    int32_t ReadInteger(const std::string& section, const std::string& key,
                        int32_t defaultValue) const;
    // A refusal raises EIniFileException "Unable to write to %s". A name or
    // value holding a line break is refused, and the file is left as it is.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void EraseSection(const std::string& section);

    // Collects the writes and erases that follow (reads still see the file
    // as it is) until EndUpdate, which makes them all as one replace. A
    // refused write (a line break) is left out, the others are made, and
    // then EndUpdate raises "Unable to write to %s"; a refused file takes
    // none of them.
    void BeginUpdate();
    void EndUpdate();
    // Release: nothing is cached, so there is nothing to flush.
    void UpdateFile() {}

    // One write or erase of an update.
    struct TEdit {
        std::string Section;
        std::string Key;  // empty with Erase
        std::string Value;
        bool Erase = false;
    };

private:
    void Apply(const std::vector<TEdit>& edits);

    std::string FFileName;
    bool FUpdating = false;
    std::vector<TEdit> FPending;
};

// The profile text edits on their own, without a file: content is the file
// as it stands, edits are applied in order, and the new content comes back.
// False (content unchanged) when the text is not one the edits may be made
// to (UTF-16 or UTF-32: a byte-order mark, or a NUL on the same side of half
// the byte pairs in its first 512 bytes), or when they would leave a text
// that reads as such. refused is set for an edit with a line break,
// which is left out. Used by TIniFile and by the fuzz test of this layer.
bool EditProfileText(std::string& content, const std::vector<TIniFile::TEdit>& edits, bool& refused);
// Whether the text is taken as UTF-16 or UTF-32, which is neither read nor
// edited: a byte-order mark, or a NUL on the same side of at least half the
// byte pairs of its first 512 bytes. Bytes after those never count.
bool IsWideProfileText(std::string_view content);
// Value lookup on the text alone, as ReadString does it (found false and
// the value empty when the key is missing or the text cannot be read).
std::string LookupProfileText(const std::string& content, const std::string& section, const std::string& key,
                              bool& found);

}  // namespace sys
