/*
 * Gives tests scratch folders, file access and a temporary time zone. The file helpers turn a
 * failed open or system call into an exception, so a broken setup stops the test instead of
 * skewing its result. TempDir and ScopedTimeZone undo their work in their destructors, and
 * TempDir's cleanup uses error codes so that it doesn't throw there.
 */
#include "TestUtil.h"

#include "sys/SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testutil {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
    // real path.
    std::string tmpl = (fs::temp_directory_path() / "zorvane-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A folder gets its permissions back before increment steps into it; otherwise one left at
    // mode 000 would stop the walk for a user other than root.
    for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Links are left alone: chmod would reach their targets, and a
        // looping one has no type to ask for.
        std::error_code typeError;
        if (it->is_symlink(typeError) || typeError) continue;
        ::chmod(it->path().c_str(), it->is_directory(typeError) ? 0755 : 0644);
    }
    fs::remove_all(FPath, ec);
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void SetMtime(const std::string& path, int64_t unixSeconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // The access time keeps its value; only the write time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("utimensat failed on " + path + ": " + std::strerror(errno));
}

int64_t GetMtime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat failed on " + path);
    return st.st_mtim.tv_sec;
}

void Chmod(const std::string& path, unsigned mode) {
    if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod failed on " + path);
}

// Catches sys::EError alone; another exception passes through to the test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const sys::EError& e) {
        return e.Message();
    }
    return "<no error>";
}

bool IsRoot() { return geteuid() == 0; }

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    // The old value is copied because setenv may invalidate getenv's pointer. FHadOld tells an
    // unset TZ from an empty one.
    if (const char* old = std::getenv("TZ")) {
        FOld = old;
        FHadOld = true;
    }
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ at once.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (FHadOld)
        setenv("TZ", FOld.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace testutil
