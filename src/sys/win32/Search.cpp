// The directory search on Windows: FindFirstFileExW and FindNextFileW,
// which match the mask themselves.
#include "sys/Search.h"

#include "sys/FileAttributes.h"
#include "sys/win32/Find.h"

namespace sys {

using win32::TFind;

struct TSearch::Impl {
    TFind Find;
    // Attribute bits that rule an entry out: one of them set is enough for FindNext to pass it
    // over.
    uint32_t Excluded = 0;
};

TSearch::TSearch() = default;
TSearch::~TSearch() { FindClose(); }

void TSearch::FindClose() { FImpl.reset(); }

bool TSearch::FindFirst(const std::string& pattern, uint32_t attrMask, TSearchRec& rec) {
    FindClose();
    auto impl = std::make_unique<Impl>();
    if (!impl->Find.Open(pattern)) return false;
    // Only these four kinds must be asked for: with attrMask FILE_ATTRIBUTE_DIRECTORY folders are
    // listed, but a hidden folder is still left out. Other bits, such as read-only, change
    // nothing.
    impl->Excluded = ~attrMask & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_VOLUME |
                                  FILE_ATTRIBUTE_DIRECTORY);
    FImpl = std::move(impl);
    // FImpl must be set by now, as FindNext reads the first match through it.
    if (FindNext(rec)) return true;
    FindClose();
    return false;
}

bool TSearch::FindNext(TSearchRec& rec) {
    if (!FImpl) {
        sys::SetLastError(EBADF);
        return false;
    }
    while (const WIN32_FIND_DATAW* data = FImpl->Find.Next()) {
        if (data->dwFileAttributes & FImpl->Excluded) continue;
        rec.Name = win32::Utf8(data->cFileName);
        rec.Attr = data->dwFileAttributes;
        return true;
    }
    // The search stays open at its end, so a further call gives ENOENT again, not EBADF.
    sys::SetLastError(ENOENT);
    return false;
}


}  // namespace sys
