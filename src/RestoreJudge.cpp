/*
 * Compares rows with a loaded list and words the result, changing neither. Both times of a row,
 * whether packed local ages or exact times, are first brought to one scale, local seconds in steps
 * of two, and only then compared. Missing records are found from the other side: the rows mark the
 * records they reach, and the unmarked ones are counted. The text functions take totals the caller
 * has gathered.
 */
#include "RestoreJudge.h"

#include <vector>

#include "FileProps.h"
#include "sys/DateTime.h"
#include "sys/FileAttributes.h"
#include "sys/SysUtils.h"

namespace {

// The bits the attribute code shows (AttrToStr).
constexpr uint32_t kShownBits = sys::FILE_ATTRIBUTE_SYSTEM | sys::FILE_ATTRIBUTE_HIDDEN |
                                sys::FILE_ATTRIBUTE_READONLY | sys::FILE_ATTRIBUTE_ARCHIVE;

// The local time the row shows, in seconds since 1970 taken down to two;
// false for an age that is no date (it shows no text to compare).
bool ShownSeconds(const TShownProperties& props, int64_t utcOffsetSeconds, int64_t& seconds)
{
    if (!props.HasAge) {
        const int64_t local = props.Time.Seconds + utcOffsetSeconds;
        // Before 1970 the inner remainder can be -1; adding 2 and taking it again rounds down
        // instead of towards zero: -3 becomes -4, as 5 becomes 4.
        seconds = local - (local % 2 + 2) % 2;
        return true;
    }
    const auto [year, month, day, hour, minute, second] = AgeFields(props.Age);
    // The month is tested first, so DaysInMonth is never asked about a month outside 1 to 12.
    if (month < 1 || month > 12 || day < 1 || day > sys::DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    seconds = SecondsOf(year, month, day, hour, minute, second);
    return true;
}

}  // namespace

bool SavedPropertiesDiffer(const TShownProperties& current, const TSavedList::TSaved& saved,
                           int64_t utcOffsetSeconds, TRestoreWhat what)
{
    if (!saved.HasRecord()) return false;
    if (what != TRestoreWhat::Age && (current.Attr & kShownBits) != (static_cast<uint32_t>(saved.Attr) & kShownBits))
        return true;
    if (what == TRestoreWhat::Attrs) return false;
    TShownProperties savedShown;
    savedShown.HasAge = !saved.HasTime;
    savedShown.Age = saved.Age;
    savedShown.Time = saved.Time;
    int64_t now = 0;
    int64_t then = 0;
    // An age that is no date, on either side, counts as a difference, even where both sides hold
    // the same one.
    if (!ShownSeconds(current, utcOffsetSeconds, now) || !ShownSeconds(savedShown, utcOffsetSeconds, then))
        return true;
    return now != then;
}

size_t MissingRecords(const TSavedList& list, size_t rows, const std::function<std::string(size_t)>& rowName)
{
    // One flag for each record id: rows that find the same record mark it once, and a negative id
    // marks nothing.
    std::vector<bool> found(list.RecordCount());
    for (size_t i = 0; i < rows; ++i) {
        const int id = list.RecordOf(rowName(i));
        if (id >= 0) found[static_cast<size_t>(id)] = true;
    }
    size_t missing = 0;
    for (size_t id = 0; id < found.size(); ++id) {
        if (found[id] || !list.Reachable(id)) continue;
        try {
            if (list.Saved(list.RecordName(id)).HasRecord()) ++missing;
        } catch (const sys::EError&) {
            ++missing;  // a record all the same, of a file that is not there
        }
    }
    return missing;
}

std::string CountsText(const TRestoreCounts& counts)
{
    return sys::Format("(%llu differing, %llu missing)", static_cast<unsigned long long>(counts.Differing),
                       static_cast<unsigned long long>(counts.Missing));
}

std::string CountsDescription(const TRestoreCounts& counts)
{
    // Only exactly 1 takes the singular; 0 reads "0 files differ".
    std::string text = counts.Differing == 1
                           ? std::string("1 file differs from its saved properties.")
                           : sys::Format("%llu files differ from their saved properties.",
                                                         static_cast<unsigned long long>(counts.Differing));
    text += '\n';
    text += counts.Missing == 1 ? std::string("1 record of the list file has no file listed here.")
                                : sys::Format("%llu records of the list file have no file listed here.",
                                              static_cast<unsigned long long>(counts.Missing));
    return text;
}

std::string ChangedFilesText(size_t changed)
{
    return changed == 1 ? std::string("1 file changed.") : sys::Format("%llu files changed.", static_cast<unsigned long long>(changed));
}
