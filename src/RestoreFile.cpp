#include "RestoreFile.h"

#include "FileProps.h"
#include "sys/FileAttributes.h"
#include "sys/FileTimes.h"
#include "sys/SysUtils.h"

void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what)
{
    sys::TTimeSetter setter{std::string()};
    RestoreFile(path, savedAttr, savedAge, what, setter);
}

void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what,
                 sys::TTimeSetter& setter)
{
    switch (what) {
    case TRestoreWhat::Attrs:
        SetAttr(path, savedAttr);
        return;
    case TRestoreWhat::Age:
        SetAge(path, savedAge, setter);
        return;
    case TRestoreWhat::Both:
        break;
    }
    if ((savedAttr & sys::FILE_ATTRIBUTE_READONLY) == 0) {
        SetAttr(path, savedAttr);
        SetAge(path, savedAge, setter);
        return;
    }
    SetAttr(path, savedAttr & ~sys::FILE_ATTRIBUTE_READONLY);
    try {
        SetAge(path, savedAge, setter);
    } catch (...) {
        // The file keeps its saved word whatever became of its age; the
        // age step's error is the one to report.
        try {
            SetAttr(path, savedAttr);
        } catch (...) {
        }
        throw;
    }
    SetAttr(path, savedAttr);
}

namespace {

// Files looked at and opened ahead at a time.
constexpr size_t kBatch = 256;

// Hands a failure to after, or raises it when there is none; false: stop.
bool Report(const TRestoreAfter& after, size_t index, const sys::EError* failure)
{
    if (!after) {
        if (failure) throw *failure;
        return true;
    }
    return after(index, failure ? &failure->Message() : nullptr);
}

}  // namespace

size_t RestoreFiles(const std::string& folder, const std::vector<TRestoreEntry>& entries, TRestoreWhat what,
                    const TRestoreBefore& before, const TRestoreAfter& after)
{
    sys::TTimeSetter setter(folder);
    if (what != TRestoreWhat::Age) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (before && !before(i)) return i;
            const TRestoreEntry& e = entries[i];
            if (e.SavedAge == 0) continue;  // no record
            const std::string path = sys::JoinPath(folder, e.Name);
            bool go = true;
            try {
                RestoreFile(path, e.SavedAttr, e.SavedAge, what, setter);
                go = Report(after, i, nullptr);
            } catch (const sys::EError& failure) {
                if (!after) throw;
                go = Report(after, i, &failure);
            }
            if (!go) return i + 1;
        }
        return entries.size();
    }

    // "Age only" changes nothing that a later file's checks look at, so
    // the looks, opens and word reads of the next files can be made ahead;
    // the checks, the lock and the change of each stay in its turn.
    struct TRelease {
        sys::TTimeSetter& Setter;
        ~TRelease() { Setter.Release(); }
    } release{setter};
    std::vector<std::string> names;
    std::vector<size_t> slotOf(entries.size(), 0);
    for (size_t start = 0; start < entries.size();) {
        size_t end = start;
        names.clear();
        for (; end < entries.size() && names.size() < kBatch; ++end) {
            if (entries[end].SavedAge == 0) continue;
            slotOf[end] = names.size();
            names.push_back(entries[end].Name);
        }
        setter.Prepare(names);
        for (size_t i = start; i < end; ++i) {
            if (before && !before(i)) return i;
            const TRestoreEntry& e = entries[i];
            if (e.SavedAge == 0) continue;
            const std::string path = sys::JoinPath(folder, e.Name);
            sys::FileTime utc;
            const bool valid = AgeToFileTime(e.SavedAge, utc);
            bool go = true;
            try {
                SetAgeError(path, setter.SetPrepared(slotOf[i], path, valid ? &utc : nullptr));
                go = Report(after, i, nullptr);
            } catch (const sys::EError& failure) {
                if (!after) throw;
                go = Report(after, i, &failure);
            }
            if (!go) return i + 1;
        }
        start = end;
    }
    return entries.size();
}
