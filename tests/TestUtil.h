// Helpers shared by the tests: a scratch folder and small file utilities.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace testutil {

// A fresh folder under the system's temporary folder, removed with all it
// holds (write permission given back first) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // Path of name inside the folder.
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

// Writes bytes to a file (created or truncated); returns its path.
std::string WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Sets the file's last-write time from UTC seconds since 1970.
void SetMtime(const std::string& path, int64_t unixSeconds);
int64_t GetMtime(const std::string& path);
// chmod, failing the test on error.
void Chmod(const std::string& path, unsigned mode);
// The message of the program's error that call raises, or "<no error>".
std::string ErrorOf(const std::function<void()>& call);

// True when running as root.
bool IsRoot();

// Sets TZ for the scope, restoring the previous value afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();

private:
    std::string FOld;
    bool FHadOld = false;
};

}  // namespace testutil
