// The directory search on Linux: readdir, the mask matched here, each
// entry's word read by path.
#include "sys/Search.h"

#include "sys/FileAttributes.h"
#include "sys/Masks.h"
#include "sys/SysUtils.h"
#include "sys/posix/WordStore.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace sys {

using namespace detail;

// Walks one folder and hands out the entries that match a mask and whose attribute word is not
// excluded. FindFirst splits the pattern, opens the folder, keeps the state in FImpl and takes its
// first entry through FindNext, which carries on from the same directory stream. FindClose drops
// that state, and with it the stream is closed.
struct TSearch::Impl {
    DIR* Dir = nullptr;
    std::string Path;  // folder prefix, then the current entry's name
    size_t PrefixLength = 0;
    uint32_t Excluded = 0;
    TMaskMatcher Mask;

    ~Impl() {
        if (Dir) ::closedir(Dir);
    }
};

TSearch::TSearch() = default;
TSearch::~TSearch() { FindClose(); }

void TSearch::FindClose() { FImpl.reset(); }

bool TSearch::FindFirst(const std::string& pattern, uint32_t attrMask, TSearchRec& rec) {
    FindClose();
    std::string folder;  // with its trailing delimiter, or empty for the current folder
    std::string mask;
    SplitPattern(pattern, folder, mask);
    if (mask.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        SetLastError(errno);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->Dir = dir;
    impl->Path = std::move(folder);
    impl->PrefixLength = impl->Path.size();
    // Only these four bits can shut an entry out, each when attrMask lacks it. With
    // FILE_ATTRIBUTE_DIRECTORY alone, plain folders are returned but hidden ones are not.
    impl->Excluded = ~attrMask & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_VOLUME |
                                  FILE_ATTRIBUTE_DIRECTORY);
    impl->Mask.Compile(mask);
    FImpl = std::move(impl);
    if (FindNext(rec)) return true;
    FindClose();
    return false;
}

bool TSearch::FindNext(TSearchRec& rec) {
    if (!FImpl) {
        SetLastError(EBADF);
        return false;
    }
    Impl& s = *FImpl;
    for (;;) {
        // readdir gives null both at the end and on an error, and only errno tells them apart, so
        // a stale value must go first. The end is reported as ENOENT.
        errno = 0;
        const dirent* entry = ::readdir(s.Dir);
        if (!entry) {
            SetLastError(errno != 0 ? errno : ENOENT);
            return false;
        }
        const char* name = entry->d_name;
        const size_t len = std::strlen(name);
        if (!s.Mask.Matches(name, len)) continue;

        // Cuts off the last entry's name: with the prefix "src/" the length goes back to 4 before
        // the next name is added.
        s.Path.resize(s.PrefixLength);
        s.Path.append(name, len);
        const bool dotName = IsDotName(name, len);
        uint32_t word;
        struct stat st {};
        if (::stat(s.Path.c_str(), &st) == 0) {
            word = WordOf(s.Path.c_str(), dotName, st);
        } else if (::lstat(s.Path.c_str(), &st) == 0) {
            // A dangling link or an entry that has gone: what the entry itself says.
            word = NormalizeWord(DefaultWord(S_ISDIR(st.st_mode), dotName), st.st_mode);
        } else {
            const bool isDir = entry->d_type == DT_DIR;
            word = NormalizeWord(DefaultWord(isDir, dotName), isDir ? S_IFDIR | 0755 : S_IFREG | 0644);
        }
        if (word & s.Excluded) continue;
        rec.Name.assign(name, len);
        rec.Attr = word;
        return true;
    }
}

}  // namespace sys
