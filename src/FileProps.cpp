/*
 * Turns attribute words and last-write times into the text and packed DOS ages the rest of the
 * program works with, and applies them back to files. A file's UTC ticks are shifted by an offset
 * to local time, packed into an age and split into fields for display, while exact times take a
 * parallel route through civil dates. Conversions report an age or time that does not fit by
 * returning false, and the path-based calls turn failures into EError. The folder reader does the
 * same reads through one open handle, and its failures raise the messages of the single-file
 * calls.
 */
#include "FileProps.h"

#include "sys/DateTime.h"
#include "sys/FileAttributes.h"
#include "sys/FileTimes.h"
#include "sys/FolderScan.h"
#include "sys/SysUtils.h"

using sys::EError;
using sys::Format;

std::string AttrToStr(uint32_t attr) {
    // Each flag has a fixed place, so a hidden file with the archive bit gives "-H-A" and a word
    // with none of the four gives "----".
    const char code[4] = {
        (attr & sys::FILE_ATTRIBUTE_SYSTEM) ? 'S' : '-',
        (attr & sys::FILE_ATTRIBUTE_HIDDEN) ? 'H' : '-',
        (attr & sys::FILE_ATTRIBUTE_READONLY) ? 'R' : '-',
        (attr & sys::FILE_ATTRIBUTE_ARCHIVE) ? 'A' : '-',
    };
    // The array has no terminating NUL, so its length must be passed.
    return std::string(code, sizeof code);
}

void AttrError(const std::string& path) {
    throw EError(Format("Unable to get file attributes of \"%s\".", path.c_str()));
}

uint32_t GetAttr(const std::string& path) {
    const uint32_t attr = sys::GetFileAttributes(path);
    if (attr == sys::INVALID_FILE_ATTRIBUTES) AttrError(path);
    return attr;
}

std::string GetAttrStr(const std::string& path) { return AttrToStr(GetAttr(path)); }

void SetAttr(const std::string& path, uint32_t attr) {
    if (!sys::SetFileAttributes(path, attr))
        throw EError(Format("Unable to set file attributes of \"%s\".", path.c_str()));
}

TAgeFields AgeFields(int32_t age) {
    // Years from 2044 on set the top bit and make the age negative; shifting it unsigned keeps the
    // sign from spreading into the year.
    const auto bits = static_cast<uint32_t>(age);
    // For 0x526428C4 the fields come out as 1980 + 41 = 2021, 3, 4, then 5, 6 and 4 * 2 = 8:
    // 2021-03-04 05:06:08.
    return {1980 + static_cast<int>(bits >> 25), static_cast<int>((bits >> 21) & 0x0F),
            static_cast<int>((bits >> 16) & 0x1F), static_cast<int>((bits >> 11) & 0x1F),
            static_cast<int>((bits >> 5) & 0x3F), static_cast<int>(bits & 0x1F) * 2};
}

void AppendAgeStr(std::string& out, int32_t age) {
    const auto [year, month, day, hour, minute, second] = AgeFields(age);

    // The date is checked before the time.
    if (month < 1 || month > 12 || day < 1 || day > sys::DaysInMonth(year, month))
        throw EError("Invalid argument to date encode");
    // The bit fields can hold more than a clock does: a stored 30 for the seconds doubles to 60
    // and is refused here.
    if (hour > 23 || minute > 59 || second > 59)
        throw EError("Invalid argument to time encode");

    // Nothing is appended until both checks have passed, so a refused age leaves out as it was.
    sys::AppendShortDate(out, year, month, day);
    // Midnight shows as the date alone.
    if (hour != 0 || minute != 0 || second != 0) {
        out += ' ';
        sys::AppendLongTime(out, hour, minute, second);
    }
}

std::string AgeToStr(int32_t age) {
    std::string text;
    AppendAgeStr(text, age);
    return text;
}

bool LastWriteToAge(const sys::FileTime& utc, bool isDirectory, int64_t utcOffsetSeconds, int32_t& age) {
    constexpr int64_t TicksPerSecond = 10'000'000;
    const sys::FileTime local{utc.Ticks + utcOffsetSeconds * TicksPerSecond};
    uint16_t date = 0;
    uint16_t time = 0;
    if (isDirectory || !sys::FileTimeToDosDateTime(local, date, time)) return false;
    // Date 0x5264 and time 0x28C4 pack to 0x526428C4. The shift is done unsigned because a late
    // year reaches the sign bit.
    age = static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
    return true;
}

void AgeError(const std::string& path) {
    throw EError(Format("\"%s\" doesn't exist.", path.c_str()));
}

int32_t GetAge(const std::string& path) {
    sys::FileTime utc;
    bool isDirectory = false;
    int32_t age = 0;
    // Every failure, whatever its cause, reads as a missing file.
    if (!sys::GetLastWriteTime(path, utc, isDirectory) ||
        !LastWriteToAge(utc, isDirectory, sys::CurrentUtcOffsetSeconds(), age))
        AgeError(path);
    return age;
}

std::string GetAgeStr(const std::string& path) { return AgeToStr(GetAge(path)); }

// The setter lives for this one call, so a loop over many files should share one through the other
// overload.
void SetAge(const std::string& path, int32_t age) {
    sys::TTimeSetter setter{std::string()};
    SetAge(path, age, setter);
}

bool AgeToFileTime(int32_t age, sys::FileTime& utc) {
    const auto bits = static_cast<uint32_t>(age);
    sys::FileTime local;
    return sys::DosDateTimeToFileTime(static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF), local) &&
           sys::LocalFileTimeToFileTime(local, utc);
}

// Any result but the two failures returns quietly, so callers can pass on whatever Set gave.
void SetAgeError(const std::string& path, sys::TSetTimeResult result) {
    if (result == sys::TSetTimeResult::CannotOpen) throw EError(Format("Cannot open \"%s\".", path.c_str()));
    if (result == sys::TSetTimeResult::CannotSet) throw EError(Format("Cannot set file age of \"%s\".", path.c_str()));
}

void SetAge(const std::string& path, int32_t age, sys::TTimeSetter& setter) {
    // An age that is no time still lets the open and its refusals come
    // first; the file is closed on every path.
    sys::FileTime utc;
    const bool valid = AgeToFileTime(age, utc);
    const TExactTime exact = ExactTimeOf(utc);
    SetAgeError(path, setter.Set(path, valid ? &exact : nullptr));
}

// The offset is taken once, so all ages read through one reader agree even if the local offset
// changes meanwhile.
TFolderReader::TFolderReader(const std::string& folder)
    : FFolder(folder), FPrefix(sys::JoinPath(folder, "")), FHandle(std::make_unique<sys::TFolderHandle>(folder)),
      FUtcOffset(sys::CurrentUtcOffsetSeconds()) {}

// Defined here because the header only declares TFolderHandle, and unique_ptr needs the complete
// type to delete it.
TFolderReader::~TFolderReader() = default;

std::string TFolderReader::PathOf(std::string_view name) const {
    std::string path;
    path.reserve(FPrefix.size() + name.size());
    path += FPrefix;
    path += name;
    return path;
}

TFolderReader::TFailure TFolderReader::TryRead(std::string_view name, uint32_t& attr, int32_t& age) const {
    TValues values;
    const TFailure failure = TryRead(name, values);
    if (failure != TFailure::None) return failure;
    // Here a time without an age counts as a failure; attr and age are written only on full
    // success.
    if (!values.HasAge) return TFailure::Age;
    attr = values.Attr;
    age = values.Age;
    return TFailure::None;
}

TFolderReader::TFailure TFolderReader::TryRead(std::string_view name, TValues& values) const {
    // Per thread, so that reading many files makes no strings of its own.
    thread_local std::string ownName;
    thread_local std::string path;
    ownName.assign(name);
    path.assign(FPrefix);
    path += name;
    sys::TFileState state;
    sys::GetFileStateAt(FHandle->Fd(), ownName, path, state);
    // The word's failure is tested before the folder's, keeping the order of GetAttr then GetAge.
    if (state.Attr == sys::INVALID_FILE_ATTRIBUTES) return TFailure::Attr;
    if (state.IsDirectory()) return TFailure::Age;
    values.Attr = state.Attr;
    values.Time = state.LastWriteExact;
    values.HasAge = LastWriteToAge(state.LastWrite, false, FUtcOffset, values.Age);
    // LastWriteToAge leaves the age alone when it fails, so a values object used again would still
    // hold the previous file's age.
    if (!values.HasAge) values.Age = 0;
    return TFailure::None;
}

// Call it with a real failure: None would raise the age's message too.
void TFolderReader::Raise(std::string_view name, TFailure failure) const {
    if (failure == TFailure::Attr) AttrError(PathOf(name));
    AgeError(PathOf(name));
}

void TFolderReader::Read(const std::string& name, uint32_t& attr, int32_t& age) const {
    const TFailure failure = TryRead(name, attr, age);
    if (failure != TFailure::None) Raise(name, failure);
}

TExactTime ExactTimeOf(const sys::FileTime& utc) {
    constexpr int64_t TicksPerSecond = 10'000'000;
    constexpr int64_t UnixEpochSeconds = 11'644'473'600;  // 1601 to 1970
    int64_t seconds = utc.Ticks / TicksPerSecond;
    int64_t ticks = utc.Ticks % TicksPerSecond;
    // Division rounds toward zero, but the seconds must be a floor with the rest positive: -1 tick
    // becomes second -1 and 9,999,999 ticks, that is 999,999,900 ns.
    if (ticks < 0) {
        ticks += TicksPerSecond;
        --seconds;
    }
    return {seconds - UnixEpochSeconds, static_cast<uint32_t>(ticks * 100)};
}

sys::FileTime FileTimeOf(const TExactTime& time) {
    return sys::FileTimeFromUnix(time.Seconds, time.Nanoseconds);
}

// The bounds reach roughly from 1833 to 2242, far wider than an age's years, so LastWriteToAge
// still makes the exact decision.
bool ExactTimeToAge(const TExactTime& time, int64_t utcOffsetSeconds, int32_t& age) {
    // Far outside the DOS range: no age, and no tick arithmetic that could overflow.
    if (time.Seconds < -0x100000000LL || time.Seconds > 0x200000000LL) return false;
    return LastWriteToAge(FileTimeOf(time), false, utcOffsetSeconds, age);
}

bool AgeToExactTime(int32_t age, TExactTime& time) {
    sys::FileTime utc;
    if (!AgeToFileTime(age, utc)) return false;
    time = ExactTimeOf(utc);
    return true;
}

void AppendTimeStr(std::string& out, const TExactTime& time, int64_t utcOffsetSeconds) {
    TCivilTime c = CivilOf(time.Seconds + utcOffsetSeconds);
    // Must come before the midnight test below: 00:00:01 becomes 00:00:00 and shows the date
    // alone, just as its age would.
    c.Second -= c.Second % 2;
    sys::AppendShortDate(out, static_cast<int>(c.Year), c.Month, c.Day);
    if (c.Hour != 0 || c.Minute != 0 || c.Second != 0) {
        out += ' ';
        sys::AppendLongTime(out, c.Hour, c.Minute, c.Second);
    }
}

std::string AgeRangeMessage(const std::string& path, const TExactTime& time) {
    std::string when = ExactTimeText(time);
    // A year outside 0000 to 9999 has no text, so the message falls back to the plain count of
    // seconds, negative before 1970.
    if (when.empty()) when = std::to_string(time.Seconds) + " s after 1970";
    return Format("\"%s\": last-write time %s is outside 1980-2107, which a DOS age cannot hold.", path.c_str(),
                  when.c_str());
}

void AgeRangeError(const std::string& path, const TExactTime& time) { throw EError(AgeRangeMessage(path, time)); }
