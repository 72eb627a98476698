/*
 * Words the messages about lists, records and files, compares words and times, and turns line
 * statuses into an exit code. The list messages build on each other: LookupFailure finds the line,
 * AboutRecord adds its number, and ListName names the list. SameWord and WordOnceSet both go by
 * kUnkeptBits, so a change to that mask alters what counts as equal and what a set word is shown
 * as.
 */
#include "cli/CommandParts.h"

#include <algorithm>

#include "FileProps.h"

#include "ListFile.h"
#include "cli/Commands.h"
#include "sys/FileAttributes.h"
#include "sys/SysUtils.h"

namespace cli {

namespace {

constexpr uint32_t kUnkeptBits = sys::FILE_ATTRIBUTE_DIRECTORY | sys::FILE_ATTRIBUTE_NORMAL;

}  // namespace

std::string ListName(const std::string& listPath)
{
    return listPath == kStdStream ? std::string("standard input") : listPath;
}

std::string AboutList(const std::string& listPath, const std::string& message)
{
    // A message that already holds the path is not given it twice. The marker for standard input
    // is no path, so finding it in a message proves nothing.
    if (listPath != kStdStream && message.find(listPath) != std::string::npos) return message;
    return ListName(listPath) + ": " + message;
}

std::string AboutRecord(const std::string& listPath, int line, const std::string& message)
{
    if (line < 0) return AboutList(listPath, message);
    return sys::Format("%s: line %d: %s", ListName(listPath).c_str(), line + 4, message.c_str());
}

std::string LookupFailure(const std::string& listPath, const TSavedList& saved, const std::string& name,
                          const std::string& message)
{
    return AboutRecord(listPath, saved.FailingLine(name), message);
}

std::string WrongFolderMessage(const std::string& listPath, size_t records, const std::string& folder)
{
    const std::string list = listPath == kStdStream ? ListName(listPath) : "\"" + listPath + "\"";
    return sys::Format("none of the %llu records of %s names a file in \"%s\": is it the right folder? (--force goes "
                       "on all the same)",
                       static_cast<unsigned long long>(records), list.c_str(), folder.c_str());
}

void PrintFileError(const std::string& path, const std::string& message)
{
    if (message.find(path) != std::string::npos)
        PrintError(message);
    else
        PrintError(path + ": " + message);
}

std::string OddWordMessage(const std::string& path, const std::string& bytes)
{
    // Enough to tell the value; a long one is cut.
    constexpr size_t kShown = 32;
    std::string shown;
    // Without the cast through unsigned char, a byte such as ff could widen as a negative number
    // and print as ffffffff.
    for (size_t i = 0; i < bytes.size() && i < kShown; ++i)
        shown += sys::Format(i == 0 ? "%02x" : " %02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    // Of 40 bytes, 32 are shown, followed by "and 8 more".
    if (bytes.size() > kShown)
        shown += sys::Format(" and %llu more", static_cast<unsigned long long>(bytes.size() - kShown));
    const std::string what = bytes.empty() ? std::string("no bytes") : "bytes " + shown;
    return sys::Format("\"%s\" has a stored attribute word that is neither Samba's nor Wine's form (%s)", path.c_str(),
                       what.c_str());
}

void WarnOddWord(const std::string& path, const std::string& bytes)
{
    PrintError(OddWordMessage(path, bytes) + "; read as the default");
}

void SetFailure(TReportLine& line, const std::string& message)
{
    // Nothing is printed here; the caller shows the error itself, as with PrintFileError.
    line.Status = "failed";
    line.Error = message;
}

bool SameWord(uint32_t a, uint32_t b)
{
    // "Normal" alone thus equals 0, and read-only with "normal" equals read-only.
    return (a & ~kUnkeptBits) == (b & ~kUnkeptBits);
}

bool SameSavedTime(const TExactTime& fileTime, const int32_t* fileAge, const TSavedList::TSaved& saved,
                   const TTimeTolerance& tolerance)
{
    // An exact time decides alone; equal DOS ages do not count then.
    if (saved.HasTime) return SameTimeAt(saved.Time, fileTime, tolerance);
    if (fileAge && *fileAge == saved.Age) return true;
    TExactTime ageTime;
    // Unequal ages, or a file without one, can match only through a window, and only if the saved
    // age is a valid time.
    if (tolerance.Window <= 0 || !AgeToExactTime(saved.Age, ageTime)) return false;
    // A finer step is raised to the age's own; a coarser one stays.
    return SameTimeAt(ageTime, fileTime, {std::max(tolerance.Step, sys::kTimeStepFat), tolerance.Window});
}

uint32_t WordOnceSet(uint32_t word, std::string_view name, bool folder)
{
    uint32_t result = word & ~kUnkeptBits;
    if (folder) result |= sys::FILE_ATTRIBUTE_DIRECTORY;
    if (!name.empty() && name[0] == '.') result |= sys::FILE_ATTRIBUTE_HIDDEN;
    // "Normal" is put back only when no other bit is left: set on "a.txt" it stays, on ".a" it
    // becomes hidden.
    return result == 0 ? sys::FILE_ATTRIBUTE_NORMAL : result;
}

void TExitCode::Note(const std::string& status)
{
    Counts.Note(status);
    // The flags are only ever raised, so the order of lines does not matter. A status not named
    // here, such as "same" or "restored", is counted but leaves the exit code alone.
    if (status == "failed")
        FFailed = true;
    else if (status == "differs" || status == "no-record" || status == "missing" || status == "would-change")
        FDiffers = true;
}

int TExitCode::Code() const
{
    return FFailed ? kExitTrouble : FDiffers ? kExitDiffers : kExitSame;
}

}  // namespace cli
