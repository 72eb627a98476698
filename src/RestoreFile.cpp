#include "RestoreFile.h"

#include <cerrno>
#include <memory>

#include "FileProps.h"
#include "sys/FileAttributes.h"
#include "sys/FileTimes.h"
#include "sys/FolderScan.h"
#include "sys/SysUtils.h"

namespace {

// Bits that never stay on a file as set: directory comes from the file's
// type, and "normal" stands for a word with no other bit.
constexpr uint32_t kUnkeptBits = sys::FILE_ATTRIBUTE_DIRECTORY | sys::FILE_ATTRIBUTE_NORMAL;

bool SameWord(uint32_t a, uint32_t b)
{
    return (a & ~kUnkeptBits) == (b & ~kUnkeptBits);
}

// The file as the restore reaches it: held as itself, never through a
// link, and the path its messages name.
struct TTarget {
    const sys::TEntryHandle& Entry;
    const std::string& Path;
};

// "…" is a symbolic link: not followed. The file named is never acted on.
[[noreturn]] void LinkError(const std::string& path)
{
    throw sys::EError(sys::Format("\"%s\" is a symbolic link: not followed.", path.c_str()));
}

// A failure's message with the system's reason after it, where there is one.
std::string WithReason(std::string message, int error)
{
    if (error != 0) message += " " + sys::SysErrorMessage(error);
    return message;
}

// SetAge's failures with their reasons; an age that is no time has none.
void TimeStepError(const std::string& path, sys::TSetTimeResult result, bool valid)
{
    if (result == sys::TSetTimeResult::Done) return;
    const int error = valid || result == sys::TSetTimeResult::CannotOpen ? sys::GetLastError() : 0;
    const char* text =
        result == sys::TSetTimeResult::CannotOpen ? "Cannot open \"%s\"." : "Cannot set file age of \"%s\".";
    throw sys::EError(WithReason(sys::Format(text, path.c_str()), error));
}

// The first look at a file: a link (swapped in since it was listed, say) or
// an entry that is gone fails before anything is done.
void CheckTarget(const TTarget& t)
{
    if (t.Entry.Type() == sys::TEntryType::Link) LinkError(t.Path);
}

// The file's word and mode before its restore began, and its time where
// it was read here.
struct TBefore {
    bool Have = false;
    uint32_t Attr = 0;
    uint32_t Mode = 0;
    bool HaveTime = false;
    TExactTime Time;
};

TBefore ReadBefore(const TTarget& t, const TRestoreEntry& entry)
{
    if (entry.HaveBefore) return {true, entry.BeforeAttr, entry.BeforeMode, false, {}};
    sys::TFileState state;
    sys::GetFileState(t.Entry, state);
    if (state.Attr == sys::INVALID_FILE_ATTRIBUTES) return {};
    return {true, state.Attr, state.Mode, true, state.LastWriteExact};
}

// After a failed step: the word and permission bits as they were, as far
// as they can be put back. Nothing here may hide the first failure.
void PutBack(const TTarget& t, const TBefore& before)
{
    if (!before.Have) return;
    const uint32_t now = sys::GetFileAttributes(t.Entry);
    if (now != sys::INVALID_FILE_ATTRIBUTES && !SameWord(now, before.Attr))
        sys::RestoreFileAttributes(t.Entry, before.Attr);
    // Apart from the word: where the word cannot go back (no room for it
    // on a full disk), the mode still takes write permission away again.
    sys::SetPermissionBits(t.Entry, before.Mode);
}

// Sets word unless the file already reads as it; current follows. A word
// the file reads as with none stored is not stored: a restore leaves no
// trace on a file that never had one.
void SetWordIfChanged(const TTarget& t, uint32_t word, uint32_t& current)
{
    if (SameWord(current, word)) return;
    if (!sys::RestoreFileAttributes(t.Entry, word)) {
        if (sys::GetLastError() == ELOOP) LinkError(t.Path);
        const int error = sys::GetLastError();
        throw sys::EError(WithReason(sys::Format("Unable to set file attributes of \"%s\".", t.Path.c_str()), error));
    }
    current = word;
}

// The two ways of setting a time, one of them chosen by the rules.
struct TSetters {
    sys::TTimeSetter* Window = nullptr;
    const sys::TOwnerTimeSetter* Owner = nullptr;
    // When the file's time already is the saved one: at the step its
    // volume keeps.
    TTimeTolerance Tolerance;
};

// The file already holds the saved time, as far as its volume keeps it:
// the caller found so, or the time read before the restore shows it.
bool TimeAlreadySame(const TRestoreEntry& entry, const TBefore& before, const TSetters& setters)
{
    if (entry.TimeSame) return true;
    if (!before.HaveTime) return false;
    TExactTime saved = entry.SavedTime;
    if (!entry.HasTime && !AgeToExactTime(entry.SavedAge, saved)) return false;
    return SameTimeAt(saved, before.Time, setters.Tolerance);
}

// A time the file system did not keep (a 32-bit time clamps it): the
// message names the time asked for and the time the file holds now.
[[noreturn]] void NotKeptError(const TTarget& t, const TExactTime& time)
{
    sys::TFileState now;
    sys::GetFileState(t.Entry, now);
    std::string message = sys::Format("Cannot set file age of \"%s\". The file system cannot hold %s", t.Path.c_str(),
                                      ExactTimeText(time).c_str());
    if (now.Mode != 0) message += "; the file holds " + ExactTimeText(now.LastWriteExact);
    throw sys::EError(message + ".");
}

void SetTime(const TTarget& t, const TRestoreEntry& entry, const TSetters& setters)
{
    TExactTime time = entry.SavedTime;
    const bool valid = entry.HasTime || AgeToExactTime(entry.SavedAge, time);
    if (setters.Owner) {
        if (!valid) throw sys::EError(sys::Format("Cannot set file age of \"%s\".", t.Path.c_str()));
        int error = 0;
        if (!setters.Owner->Set(t.Entry, time, error)) {
            if (error == ELOOP) LinkError(t.Path);
            if (error == ERANGE) NotKeptError(t, time);
            throw sys::EError(sys::Format("Cannot set file age of \"%s\". %s", t.Path.c_str(),
                                          sys::SysErrorMessage(error).c_str()));
        }
        return;
    }
    const sys::TSetTimeResult result = setters.Window->Set(t.Entry, valid ? &time : nullptr);
    if (result != sys::TSetTimeResult::Done && sys::GetLastError() == ELOOP) LinkError(t.Path);
    if (result == sys::TSetTimeResult::CannotSet && valid && sys::GetLastError() == ERANGE) NotKeptError(t, time);
    TimeStepError(t.Path, result, valid);
}

void Restore(const TTarget& t, const TRestoreEntry& entry, TRestoreWhat what, const TSetters& setters);

// "Age only" by the owner's rules: the time alone, set on the entry itself
// in the held folder, as SetTime sets it on a held entry.
void SetTimeAt(const sys::TFolderHandle& folder, const std::string& path, const TRestoreEntry& entry,
               const sys::TOwnerTimeSetter& owner)
{
    TExactTime time = entry.SavedTime;
    if (!entry.HasTime && !AgeToExactTime(entry.SavedAge, time))
        throw sys::EError(sys::Format("Cannot set file age of \"%s\".", path.c_str()));
    int error = 0;
    if (owner.SetAt(folder, entry.Name, time, error)) return;
    if (error == ELOOP) LinkError(path);
    if (error == ERANGE) {
        const sys::TEntryHandle held(folder, entry.Name);
        NotKeptError({held, path}, time);
    }
    throw sys::EError(
        sys::Format("Cannot set file age of \"%s\". %s", path.c_str(), sys::SysErrorMessage(error).c_str()));
}

}  // namespace

void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what)
{
    sys::TTimeSetter setter{std::string()};
    TRestoreEntry entry;
    entry.SavedAttr = savedAttr;
    entry.SavedAge = savedAge;
    RestoreFile(path, entry, what, setter);
}

void RestoreFile(const std::string& path, const TRestoreEntry& entry, TRestoreWhat what, sys::TTimeSetter& setter,
                 TRestoreRules rules)
{
    TSetters setters;
    setters.Window = &setter;
    std::unique_ptr<sys::TOwnerTimeSetter> owner;
    if (rules == TRestoreRules::Owner) {
        owner = std::make_unique<sys::TOwnerTimeSetter>(sys::ExtractFileDir(path));
        setters.Owner = owner.get();
    }
    const sys::TFolderHandle folder(sys::ExtractFileDir(path));
    setters.Tolerance.Step = sys::VolumeTimeStep(folder);
    setter.LeaveSameAt(setters.Tolerance);
    const sys::TEntryHandle held(folder, sys::ExtractFileName(path));
    Restore({held, path}, entry, what, setters);
}

namespace {

void Restore(const TTarget& t, const TRestoreEntry& entry, TRestoreWhat what, const TSetters& setters)
{
    CheckTarget(t);
    // "Age only" touches neither the word nor the mode.
    if (what == TRestoreWhat::Age) {
        SetTime(t, entry, setters);
        return;
    }
    const TBefore before = ReadBefore(t, entry);
    if (!before.Have) AttrError(t.Path);
    uint32_t current = before.Attr;
    const uint32_t saved = entry.SavedAttr;
    try {
        if (what == TRestoreWhat::Attrs || (what == TRestoreWhat::Both && TimeAlreadySame(entry, before, setters))) {
            // A time already the same is not set again: the file stays as it is.
            SetWordIfChanged(t, saved, current);
        } else if (setters.Owner) {
            // The time first: a read-only word never stands in its way then.
            SetTime(t, entry, setters);
            SetWordIfChanged(t, saved, current);
        } else if ((saved & sys::FILE_ATTRIBUTE_READONLY) == 0) {
            SetWordIfChanged(t, saved, current);
            SetTime(t, entry, setters);
        } else {
            // A read-only file refuses a new age: read-only comes off for it
            // and goes on last.
            SetWordIfChanged(t, saved & ~sys::FILE_ATTRIBUTE_READONLY, current);
            if (current & sys::FILE_ATTRIBUTE_READONLY) {
                const uint32_t word = saved & ~sys::FILE_ATTRIBUTE_READONLY;
                current = ~word;  // set even where the word reads alike
                SetWordIfChanged(t, word, current);
            }
            SetTime(t, entry, setters);
            SetWordIfChanged(t, saved, current);
        }
    } catch (const sys::EError&) {
        PutBack(t, before);
        throw;
    }
}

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
                    const TRestoreBefore& before, const TRestoreAfter& after, TRestoreRules rules,
                    const int64_t* timeStep)
{
    const sys::TFolderHandle held(folder);
    return RestoreFiles(held, entries, what, before, after, rules, timeStep);
}

size_t RestoreFiles(const sys::TFolderHandle& folder, const std::vector<TRestoreEntry>& entries, TRestoreWhat what,
                    const TRestoreBefore& before, const TRestoreAfter& after, TRestoreRules rules,
                    const int64_t* timeStep)
{
    sys::TTimeSetter setter(folder);
    TTimeTolerance tolerance;
    tolerance.Step = timeStep ? *timeStep : sys::VolumeTimeStep(folder);
    setter.LeaveSameAt(tolerance);
    if (what != TRestoreWhat::Age || rules == TRestoreRules::Owner) {
        TSetters setters;
        setters.Window = &setter;
        setters.Tolerance = tolerance;
        std::unique_ptr<sys::TOwnerTimeSetter> owner;
        if (rules == TRestoreRules::Owner) {
            owner = std::make_unique<sys::TOwnerTimeSetter>(folder.Path());
            setters.Owner = owner.get();
        }
        std::string path;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (before && !before(i)) return i;
            const TRestoreEntry& e = entries[i];
            if (!e.HasRecord()) continue;
            path = sys::JoinPath(folder.Path(), e.Name);
            bool go = true;
            try {
                if (setters.Owner && what == TRestoreWhat::Age)
                    SetTimeAt(folder, path, e, *setters.Owner);
                else {
                    const sys::TEntryHandle held(folder, e.Name);
                    Restore({held, path}, e, what, setters);
                }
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
    // the checks, the lock and the change of each stay in its turn. Names
    // are reached in the held folder and never followed if they are links.
    struct TRelease {
        sys::TTimeSetter& Setter;
        ~TRelease() { Setter.Release(); }
    } release{setter};
    std::vector<std::string> names;
    std::vector<std::string> nextNames;
    std::vector<size_t> slotOf(entries.size(), 0);
    // The names of the batch that begins at start, and where it ends.
    const auto batchFrom = [&](size_t start, std::vector<std::string>& batch) {
        size_t end = start;
        batch.clear();
        for (; end < entries.size() && batch.size() < kBatch; ++end) {
            if (!entries[end].HasRecord()) continue;
            slotOf[end] = batch.size();
            batch.push_back(entries[end].Name);
        }
        return end;
    };
    size_t nextEnd = batchFrom(0, nextNames);
    for (size_t start = 0; start < entries.size();) {
        names.swap(nextNames);
        const size_t end = nextEnd;
        setter.Prepare(names);
        // The next batch is made ready while this one is set.
        nextEnd = batchFrom(end, nextNames);
        setter.PrepareAhead(nextNames);
        for (size_t i = start; i < end; ++i) {
            if (before && !before(i)) return i;
            const TRestoreEntry& e = entries[i];
            if (!e.HasRecord()) continue;
            const std::string path = sys::JoinPath(folder.Path(), e.Name);
            TExactTime time = e.SavedTime;
            const bool valid = e.HasTime || AgeToExactTime(e.SavedAge, time);
            const TExactTime& exact = time;
            bool go = true;
            try {
                const sys::TSetTimeResult result = setter.SetPrepared(slotOf[i], path, valid ? &exact : nullptr);
                if (result != sys::TSetTimeResult::Done) {
                    const int error = sys::GetLastError();
                    if (error == ELOOP) LinkError(path);
                    if (result == sys::TSetTimeResult::CannotSet && valid && error == ERANGE) {
                        const sys::TEntryHandle held(folder, e.Name);
                        NotKeptError({held, path}, exact);
                    }
                }
                TimeStepError(path, result, valid);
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
