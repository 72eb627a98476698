#include "cli/CommandParts.h"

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

void PrintFileError(const std::string& path, const std::string& message)
{
    if (message.find(path) != std::string::npos)
        PrintError(message);
    else
        PrintError(path + ": " + message);
}

void SetFailure(TReportLine& line, const std::string& message)
{
    line.Status = "failed";
    line.Error = message;
}

bool SameWord(uint32_t a, uint32_t b)
{
    return (a & ~kUnkeptBits) == (b & ~kUnkeptBits);
}

uint32_t WordOnceSet(uint32_t word, std::string_view name, bool folder)
{
    uint32_t result = word & ~kUnkeptBits;
    if (folder) result |= sys::FILE_ATTRIBUTE_DIRECTORY;
    if (!name.empty() && name[0] == '.') result |= sys::FILE_ATTRIBUTE_HIDDEN;
    return result == 0 ? sys::FILE_ATTRIBUTE_NORMAL : result;
}

void TExitCode::Note(const std::string& status)
{
    Counts.Note(status);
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
