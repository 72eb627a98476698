// The folder listing: the directory search with the mask, what it skips,
// each file's properties from one stat and one read of its stored word
// through a handle on the folder, and the name order of the rows.
//
// The entries are examined in batches in the order the folder returns
// them; a second thread takes part of each batch (the calls only read), and
// the results are then taken in that order, so the rows, their order and
// the failure that ends a listing are those of a walk one entry at a time.
#include "FolderListing.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "FileProps.h"
#include "sys/Collation.h"
#include "sys/DateTime.h"
#include "sys/FileAttributes.h"
#include "sys/FolderScan.h"
#include "sys/Parallel.h"
#include "sys/SysUtils.h"

size_t ListingSortAsideFrom = 20000;  // fewer rows sort in a moment

namespace {

constexpr size_t kBatch = 1024;      // entries read from the folder between two progress calls
constexpr size_t kChunk = 256;       // entries a thread takes at a time: one submission's worth
constexpr size_t kSecondThreadFrom = 512;  // smaller batches are not worth a thread

struct TExamined {
    sys::TScanKind Kind = sys::TScanKind::Skip;
    sys::TFileState State;
    std::string Key;  // the name's collation key without the name, for files
};

// The entries of one batch, examined by up to two threads.
class TBatch {
public:
    std::vector<sys::TScanName> Names;
    std::vector<TExamined> Results;

    void Examine(const sys::TFolderScan& scan, size_t count) {
        Results.resize(count);
        FKinds.resize(count);
        FStates.resize(count);
        FWork.Run(count, kChunk, kSecondThreadFrom, [this, &scan](size_t first, size_t last) {
            scan.ExamineBatch(&Names[first], last - first, &FKinds[first], &FStates[first]);
            for (size_t i = first; i < last; ++i) {
                TExamined& r = Results[i];
                r.Kind = FKinds[i];
                if (r.Kind != sys::TScanKind::File) continue;
                r.State = FStates[i];
                r.Key = sys::ShortCollationKey(Names[i].Name);
            }
        });
    }

private:
    std::vector<sys::TScanKind> FKinds;
    std::vector<sys::TFileState> FStates;
    sys::TWorkShare FWork;  // the second thread, kept from batch to batch
};

// Puts files into key order, moving each one once: order[k] is the index of
// the file that goes to place k.
void Permute(std::vector<TListedFile>& files, std::vector<uint32_t>& order) {
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i) continue;
        TListedFile held = std::move(files[i]);
        size_t j = i;
        for (;;) {
            const size_t from = order[j];
            order[j] = static_cast<uint32_t>(j);
            if (from == i) break;
            files[j] = std::move(files[from]);
            j = from;
        }
        files[j] = std::move(held);
    }
}

// The collation keys of the files listed, in blocks that never move (a
// block that grew by doubling would hold up to twice the keys for a moment).
class TKeys {
public:
    void Add(const std::string& key) {
        if (FBlocks.empty() || FBlocks.back().capacity() - FBlocks.back().size() < key.size()) {
            FBlocks.emplace_back();
            FBlocks.back().reserve(std::max(kBlock, key.size()));
        }
        std::string& block = FBlocks.back();
        const size_t at = block.size();
        block += key;
        FKeys.emplace_back(block.data() + at, key.size());
    }

    // Puts files into name order: by key, names that collate alike by their
    // bytes. With a progress to call, the sort runs on a thread of its own
    // while this one calls progress every few milliseconds, so that the
    // caller is never held still for long. The rows found are sorted
    // whatever progress answers.
    void SortInto(std::vector<TListedFile>& files, const TListingProgress& progress, size_t done) {
        std::vector<uint32_t> order(files.size());
        auto sort = [this, &files, &order] {
            // Each key's first bytes are held beside its place in the sort,
            // so that most comparisons are settled there without reaching
            // into the keys, which lie all over memory for a large folder.
            std::vector<TSortItem> items(files.size());
            for (size_t i = 0; i < items.size(); ++i) {
                const std::string_view key = FKeys[i];
                items[i] = TSortItem{Word(key, 0), Word(key, 8), key.data(), static_cast<uint32_t>(key.size()),
                                     static_cast<uint32_t>(i)};
            }
            std::vector<std::string_view>().swap(FKeys);
            std::sort(items.begin(), items.end(), [&files](const TSortItem& a, const TSortItem& b) {
                if (a.Head != b.Head) return a.Head < b.Head;
                if (a.Next != b.Next) return a.Next < b.Next;
                const int c = std::string_view(a.Key, a.Length).compare(std::string_view(b.Key, b.Length));
                return c != 0 ? c < 0 : files[a.Index].Name < files[b.Index].Name;
            });
            for (size_t k = 0; k < items.size(); ++k) order[k] = items[k].Index;
            std::vector<TSortItem>().swap(items);
            std::vector<std::string>().swap(FBlocks);
            Permute(files, order);
        };
        if (!progress || files.size() < ListingSortAsideFrom) {
            sort();
            return;
        }
        sys::RunBeside(sort, [&] { return progress(done); }, 20);
    }

private:
    // A key in the sort: bytes 0 to 7 and 8 to 15 as numbers whose order is
    // that of the bytes (zeros past the key's end, which sort as a shorter
    // key does), then the key itself for the rest.
    struct TSortItem {
        uint64_t Head;
        uint64_t Next;
        const char* Key;
        uint32_t Length;
        uint32_t Index;
    };
    static uint64_t Word(std::string_view key, size_t from) {
        uint64_t word = 0;
        for (size_t i = 0; i < 8; ++i) {
            word <<= 8;
            if (from + i < key.size()) word |= static_cast<unsigned char>(key[from + i]);
        }
        return word;
    }

    static constexpr size_t kBlock = 1 << 20;
    std::vector<std::string> FBlocks;
    std::vector<std::string_view> FKeys;
};

}  // namespace

bool ListFolder(const std::string& folder, const std::string& mask, std::vector<TListedFile>& files,
                const TListingProgress& progress, std::vector<TListingFailure>* failures)
{
    files.clear();
    sys::TFolderScan scan;
    if (!scan.Open(sys::IncludeTrailingPathDelimiter(folder) + mask, folder)) return true;

    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    TKeys keys;
    TBatch batch;
    batch.Names.resize(kBatch);
    size_t seen = 0;
    bool more = true;
    while (more) {
        size_t count = 0;
        while (count < kBatch && (more = scan.Next(batch.Names[count]))) ++count;
        batch.Examine(scan, count);
        seen += count;

        for (size_t i = 0; i < count; ++i) {
            TExamined& r = batch.Results[i];
            if (r.Kind == sys::TScanKind::Skip) continue;
            TListedFile file;
            file.Name = std::move(batch.Names[i].Name);
            file.Attr = r.State.Attr;
            file.Mode = r.State.Mode;
            file.Time = r.State.LastWriteExact;
            file.OddWord = r.State.OddWord;
            const bool attrRead = r.State.Attr != sys::INVALID_FILE_ATTRIBUTES;
            bool ageRead =
                attrRead && LastWriteToAge(r.State.LastWrite, r.State.IsDirectory(), utcOffset, file.Age);
            // A file whose time has no DOS age is listed with its exact time.
            if (!ageRead && attrRead && !r.State.IsDirectory()) {
                file.HasAge = false;
                file.Age = 0;
                ageRead = true;
            }
            if (!ageRead && failures) {
                const std::string path = sys::JoinPath(folder, file.Name);
                failures->push_back({file.Name, sys::Format(attrRead ? "\"%s\" doesn't exist." :
                                                                       "Unable to get file attributes of \"%s\".",
                                                            path.c_str())});
                if (!attrRead && r.State.Error != 0)
                    failures->back().Message += " " + sys::SysErrorMessage(r.State.Error);
                file.Attr = 0;
                file.Age = 0;
                file.Read = false;
            } else if (!ageRead) {
                // The listing ends here: this entry's row keeps its name only.
                file.Attr = 0;
                file.Age = 0;
                file.Read = false;
                const std::string path = sys::JoinPath(folder, file.Name);
                files.push_back(std::move(file));
                keys.Add(r.Key);
                keys.SortInto(files, progress, seen);
                if (!attrRead) AttrError(path);
                AgeError(path);
            }
            files.push_back(std::move(file));
            keys.Add(r.Key);
        }
        if (more && progress && !progress(seen)) {
            keys.SortInto(files, progress, seen);
            return false;
        }
    }
    keys.SortInto(files, progress, seen);
    return true;
}

std::string FilePropertiesText(const TListedFile& file, int64_t utcOffsetSeconds)
{
    return TimePropertiesText(file.Attr, file.Time, utcOffsetSeconds);
}

std::string TimePropertiesText(uint32_t attr, const TExactTime& time, int64_t utcOffsetSeconds)
{
    std::string text = AttrToStr(attr);
    text += ' ';
    AppendTimeStr(text, time, utcOffsetSeconds);
    return text;
}

std::string PropertiesText(uint32_t attr, int32_t age)
{
    std::string text = AttrToStr(attr);
    text += ' ';
    AppendAgeStr(text, age);
    return text;
}
