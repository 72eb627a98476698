// Settings file in the Windows profile format, read and written key by key
// with no copy held between calls.
#pragma once

#include <cstdint>
#include <string>

#include "sys/SysUtils.h"

namespace sys {

class EIniFileException : public EError {
public:
    using EError::EError;
};

// Names are trimmed and compared without regard to case; the first section
// of a name wins; blanks around "=" are dropped; a value in matching quotes
// is read without them; lines end in CR, LF or CR LF when read and CR LF
// when written; every other line of the file is kept as it stands. Each
// write replaces the file atomically.
class TIniFile {
public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
    ~TIniFile() { UpdateFile(); }
    const std::string& FileName() const { return FFileName; }

    // At most 2047 characters come back.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Integer rule; a missing key or a text that breaks the rule gives the default.
    int32_t ReadInteger(const std::string& section, const std::string& key,
                        int32_t defaultValue) const;
    // A refusal raises EIniFileException "Unable to write to %s".
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void EraseSection(const std::string& section);
    // Release: nothing is cached, so there is nothing to flush.
    void UpdateFile() {}

private:
    std::string FFileName;
};

}  // namespace sys
