// Reading, showing and applying a file's attribute word and age.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ExactTime.h"
#include "sys/DateTime.h"

namespace sys {
class TFolderHandle;
class TTimeSetter;
enum class TSetTimeResult : uint8_t;
}

// The four-character attribute code: S, H, R, A or "-" in that order.
std::string AttrToStr(uint32_t attr);
// Fails with "Unable to get file attributes of \"%s\".".
uint32_t GetAttr(const std::string& path);
std::string GetAttrStr(const std::string& path);
// Fails with "Unable to set file attributes of \"%s\".".
void SetAttr(const std::string& path, uint32_t attr);

// Age: packed DOS date (high word) and time (low word), local time.
// The age text in the regional patterns; fails with "Invalid argument to
// date encode" or "Invalid argument to time encode".
std::string AgeToStr(int32_t age);
// As AgeToStr, appending to out.
void AppendAgeStr(std::string& out, int32_t age);

// The fields of a packed DOS age, as they stand (not checked).
struct TAgeFields {
    int Year, Month, Day, Hour, Minute, Second;
};
TAgeFields AgeFields(int32_t age);
// Fails with "\"%s\" doesn't exist.".
int32_t GetAge(const std::string& path);
std::string GetAgeStr(const std::string& path);
// Fails with "Cannot open \"%s\"." or "Cannot set file age of \"%s\".".
void SetAge(const std::string& path, int32_t age);
// As SetAge, within one command that sets many ages (what it learns of
// each file system is kept for the files after).
void SetAge(const std::string& path, int32_t age, sys::TTimeSetter& setter);
// The UTC time of an age, as SetAge sets it; false where the age is no time.
bool AgeToFileTime(int32_t age, sys::FileTime& utc);
// SetAge's failure for what setting the time came to (nothing for Done).
void SetAgeError(const std::string& path, sys::TSetTimeResult result);

// The failures of GetAttr and GetAge, for reads of the same properties
// made another way.
[[noreturn]] void AttrError(const std::string& path);
[[noreturn]] void AgeError(const std::string& path);

// The age of a last-write time (UTC) as GetAge makes it, local time taken
// with the given offset from UTC; false where GetAge fails (a folder, a time
// outside the DOS range).
bool LastWriteToAge(const sys::FileTime& utc, bool isDirectory, int64_t utcOffsetSeconds, int32_t& age);

// The exact time of a last-write time and back (100-nanosecond steps).
TExactTime ExactTimeOf(const sys::FileTime& utc);
sys::FileTime FileTimeOf(const TExactTime& time);
// The age of an exact time with the given offset from UTC, as
// LastWriteToAge makes it; false outside the DOS range.
bool ExactTimeToAge(const TExactTime& time, int64_t utcOffsetSeconds, int32_t& age);
// The time of an age as SetAge sets it; false where the age is no time.
bool AgeToExactTime(int32_t age, TExactTime& time);
// The age text of a time in local time with the given offset, for every
// time (also outside the DOS range): seconds taken down to two, as an age
// keeps them, so a time with an age gives exactly AgeToStr's text.
void AppendTimeStr(std::string& out, const TExactTime& time, int64_t utcOffsetSeconds);
// "Unable to ..." for a time an age cannot hold: the true reason, naming
// the file and the time.
[[noreturn]] void AgeRangeError(const std::string& path, const TExactTime& time);
std::string AgeRangeMessage(const std::string& path, const TExactTime& time);

// Reads the properties of files of one folder through a handle on the
// folder opened once: one stat and at most one read of the stored word per
// file, with the messages and the order of failures of GetAttr then GetAge.
class TFolderReader {
public:
    explicit TFolderReader(const std::string& folder);
    ~TFolderReader();
    TFolderReader(const TFolderReader&) = delete;
    TFolderReader& operator=(const TFolderReader&) = delete;
    // GetAttr and GetAge of the folder joined with name.
    void Read(const std::string& name, uint32_t& attr, int32_t& age) const;

    // Read without raising, safe to call from several threads at once:
    // None, or which of the two reads failed (the word's first).
    enum class TFailure : uint8_t { None, Attr, Age };
    TFailure TryRead(std::string_view name, uint32_t& attr, int32_t& age) const;
    // The failure Read raises for name.
    [[noreturn]] void Raise(std::string_view name, TFailure failure) const;

    // What a list's record of a file holds: its word, its exact last-write
    // time and the age of that time (HasAge false, Age 0, where the time
    // has none: before 1980 or after 2107 in local time).
    struct TValues {
        uint32_t Attr = 0;
        int32_t Age = 0;
        bool HasAge = false;
        TExactTime Time;
    };
    // As TryRead, also for a file whose time has no age, which is no
    // failure here (a folder's Age failure stays).
    TFailure TryRead(std::string_view name, TValues& values) const;
    // The folder joined with name.
    std::string PathOf(std::string_view name) const;

private:
    std::string FFolder;
    std::string FPrefix;  // the folder with its delimiter
    std::unique_ptr<sys::TFolderHandle> FHandle;
    int64_t FUtcOffset = 0;
};
