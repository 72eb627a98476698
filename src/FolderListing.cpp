#include "FolderListing.h"

#include <algorithm>
#include <numeric>
#include <sys/stat.h>

#include "FileProps.h"
#include "sys/Collation.h"
#include "sys/Files.h"
#include "sys/SysUtils.h"

namespace {

// Only regular files, or links that lead to one, are files here: folders,
// FIFOs, sockets, devices and dangling or looping links are passed over.
// An entry that has gone since the search returned it is not skipped: its
// read then fails with the file routines' message.
bool IsSkipped(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return !S_ISREG(st.st_mode);
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The rows in name order: one collation key per row, computed once.
void SortByName(std::vector<TListedFile>& files)
{
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const TListedFile& file : files) keys.push_back(sys::CollationKey(file.Name));
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<TListedFile> sorted;
    sorted.reserve(files.size());
    for (size_t i : order) sorted.push_back(std::move(files[i]));
    files.swap(sorted);
}

}  // namespace

bool ListFolder(const std::string& folder, const std::string& mask, std::vector<TListedFile>& files,
                const TListingProgress& progress)
{
    files.clear();
    sys::TSearch search;
    sys::TSearchRec rec;
    if (!search.FindFirst(sys::IncludeTrailingPathDelimiter(folder) + mask, 0x3F, rec)) return true;
    size_t seen = 0;
    bool completed = true;
    try {
        do {
            if (progress && (++seen & 0x3FF) == 0 && !progress(seen)) {
                completed = false;
                break;
            }
            if (rec.Attr & (sys::FILE_ATTRIBUTE_DIRECTORY | sys::FILE_ATTRIBUTE_VOLUME)) continue;
            const std::string path = sys::JoinPath(folder, rec.Name);
            if (IsSkipped(path)) continue;
            TListedFile& file = files.emplace_back();
            file.Name = rec.Name;
            file.Read = false;
            file.Attr = GetAttr(path);
            file.Age = GetAge(path);
            file.Read = true;
        } while (search.FindNext(rec));
    } catch (...) {
        search.FindClose();
        SortByName(files);
        throw;
    }
    search.FindClose();
    SortByName(files);
    return completed;
}

std::string PropertiesText(uint32_t attr, int32_t age)
{
    std::string text = AttrToStr(attr);
    text += ' ';
    AppendAgeStr(text, age);
    return text;
}
