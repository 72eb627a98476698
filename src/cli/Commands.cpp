#include "cli/Commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>


#include "FileProps.h"
#include "FolderListing.h"
#include "cli/JsonText.h"
#include "ListFile.h"
#include "sys/Classes.h"
#include "sys/Collation.h"
#include "sys/DateTime.h"
#include "sys/EntryKind.h"
#include "sys/FileAttributes.h"
#include "sys/FileHandle.h"
#include "sys/FileReplacement.h"
#include "sys/Masks.h"
#include "sys/SysUtils.h"

namespace cli {

namespace {

using sys::EError;

void PrintLine(const TReportLine& line, TFormat format)
{
    std::string text = FormatLine(line, format);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A file's error on standard error, naming the file where the message
// does not already.
void PrintFileError(const std::string& path, const std::string& message)
{
    if (message.find(path) != std::string::npos)
        PrintError(message);
    else
        PrintError(path + ": " + message);
}

// The folder a list file lies in: what FOLDER defaults to.
std::string FolderOf(const std::string& listPath)
{
    return sys::ExtractFileDir(listPath);
}

bool LoadList(const std::string& path, TSavedList& saved)
{
    try {
        saved.LoadFromFile(path);
        return true;
    } catch (const EError& e) {
        PrintError(e.Message());
        return false;
    }
}

// One line of a report in the making: a file of the folder listing, or a
// record with no file in the listing.
struct TItem {
    std::string Name;
    bool Listed = true;
    TListedFile File;
};

struct TListing {
    std::vector<TItem> Items;
    // False when the listing ended at an entry whose properties could not
    // be read (the one item with File.Read false); Error tells why.
    bool Complete = true;
    std::string Error;
};

TListing ListFiles(const std::string& folder, const std::string& mask, TProgress& progress)
{
    TListing listing;
    std::vector<TListedFile> files;
    try {
        ListFolder(folder, mask, files, [&progress](size_t done) {
            progress.Show("Listing", done);
            return true;
        });
    } catch (const EError& e) {
        listing.Complete = false;
        listing.Error = e.Message();
    }
    progress.Done();
    listing.Items.reserve(files.size());
    for (TListedFile& file : files) {
        TItem& item = listing.Items.emplace_back();
        item.Name = file.Name;
        item.File = std::move(file);
    }
    return listing;
}

std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return upper;
}

// The name part of a mask: a mask with a folder part lists the names found
// in that subfolder.
std::string MaskNamePart(const std::string& mask)
{
    const size_t slash = mask.rfind(sys::PathDelim);
    return slash == std::string::npos ? mask : mask.substr(slash + 1);
}

// Adds, in name order, the records that no listed file looks up and whose
// names the mask takes: the files a list names that are not in the folder.
// A file finds the first record of its very name, else the first whose
// name differs only in the case of a to z, as the lookups do; of several
// records of one name the first stands for them all. Records after a line
// without fields are out of any lookup's reach and are not looked at.
void AddMissing(const TSavedList& saved, const std::string& mask, TListing& listing)
{
    struct TRecordName {
        std::string Name;
        bool Claimed = false;
    };
    std::vector<TRecordName> records;
    std::unordered_map<std::string, size_t> byName;
    std::unordered_map<std::string, size_t> byUpper;
    std::string field;
    for (int i = 0; i < saved.Count(); ++i) {
        sys::TCommaTextReader reader(saved.Line(i));
        if (!reader.Next(field)) break;
        if (byName.count(field)) continue;
        byName.emplace(field, records.size());
        byUpper.emplace(UpperAscii(field), records.size());
        records.push_back({field, false});
    }
    if (records.empty()) return;
    for (const TItem& item : listing.Items) {
        auto exact = byName.find(item.Name);
        if (exact != byName.end()) {
            records[exact->second].Claimed = true;
            continue;
        }
        auto folded = byUpper.find(UpperAscii(item.Name));
        if (folded != byUpper.end()) records[folded->second].Claimed = true;
    }
    const std::string namePattern = MaskNamePart(mask);
    bool added = false;
    for (TRecordName& record : records) {
        if (record.Claimed || !sys::MatchesMask(record.Name, namePattern)) continue;
        TItem& item = listing.Items.emplace_back();
        item.Name = std::move(record.Name);
        item.Listed = false;
        added = true;
    }
    if (!added) return;
    std::vector<std::string> keys;
    keys.reserve(listing.Items.size());
    for (const TItem& item : listing.Items) keys.push_back(sys::CollationKey(item.Name));
    std::vector<size_t> order(listing.Items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<TItem> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(std::move(listing.Items[i]));
    listing.Items.swap(sorted);
}

// Leaves out the list file itself when it lies in the folder: it never
// has a record of its own as it is now, and would always read as a
// difference. Done after AddMissing, so a record of it does not read as
// missing either.
void LeaveOutListFile(const std::string& folder, const std::string& listPath, TListing& listing)
{
    if (sys::EntryKind(listPath) == sys::TEntryKind::Missing) return;
    const std::string name = sys::ExtractFileName(listPath);
    const std::string resolved = sys::ExtractFileName(sys::ResolveLinks(listPath));
    auto isList = [&](const TItem& item) {
        if (!item.Listed || (item.Name != name && item.Name != resolved)) return false;
        return sys::SameFile(sys::JoinPath(folder, item.Name), listPath);
    };
    listing.Items.erase(std::remove_if(listing.Items.begin(), listing.Items.end(), isList), listing.Items.end());
}

// The "Saved Properties" text as the window's column shows it: none for a
// word below 1 (no record); fails as AgeToStr does on an age that is no
// date.
std::optional<std::string> SavedText(int32_t attr, int32_t age)
{
    if (attr < 1) return std::nullopt;
    return PropertiesText(static_cast<uint32_t>(attr), age);
}

// The saved text of a record whose file is not there, when it can be
// formed.
std::optional<std::string> SavedTextOfMissing(const TSavedList& saved, const std::string& name)
{
    try {
        return SavedText(saved.SavedAttr(name), saved.SavedAge(name));
    } catch (const EError&) {
        return std::nullopt;
    }
}

// Bits that never stay on a file as set: directory comes from the file's
// type, and "normal" stands for a word with no other bit.
constexpr uint32_t kUnkeptBits = sys::FILE_ATTRIBUTE_DIRECTORY | sys::FILE_ATTRIBUTE_NORMAL;

bool Matches(const TListedFile& file, int32_t savedAttr, int32_t savedAge, TRestoreWhat what)
{
    const bool attrs = (file.Attr & ~kUnkeptBits) == (static_cast<uint32_t>(savedAttr) & ~kUnkeptBits);
    const bool age = file.Age == savedAge;
    switch (what) {
    case TRestoreWhat::Attrs:
        return attrs;
    case TRestoreWhat::Age:
        return age;
    case TRestoreWhat::Both:
        break;
    }
    return attrs && age;
}

bool IsDifference(const std::string& status)
{
    return status == "differs" || status == "no-record" || status == "missing" || status == "would-change";
}

class TExitCode {
public:
    void Note(const std::string& status)
    {
        if (status == "failed")
            FFailed = true;
        else if (IsDifference(status))
            FDiffers = true;
    }
    int Code() const { return FFailed ? kExitTrouble : FDiffers ? kExitDiffers : kExitSame; }

private:
    bool FFailed = false;
    bool FDiffers = false;
};

// A failed line whose message is shown when the line is.
void SetFailure(TReportLine& line, const std::string& message)
{
    line.Status = "failed";
    line.Error = message;
}

void Fail(TReportLine& line, const std::string& path, const std::string& message)
{
    line.Status = "failed";
    line.Error = message;
    PrintFileError(path, message);
}

// What restoring would run into, found without changing anything: the age
// step refused by a file that is read-only at that moment or held open by
// another of our opens, and a saved age that is no valid time.
std::optional<std::string> PredictFailure(const std::string& path, const TListedFile& file, int32_t savedAge,
                                          TRestoreWhat what)
{
    if (what == TRestoreWhat::Attrs) return std::nullopt;
    // With both properties the word's step clears read-only before the age.
    const bool readOnlyNow = (file.Attr & sys::FILE_ATTRIBUTE_READONLY) != 0;
    if (what == TRestoreWhat::Age && readOnlyNow) return sys::Format("Cannot open \"%s\".", path.c_str());
    if (!readOnlyNow && !sys::TFileHandle::OpenExclusiveWrite(path).IsValid())
        return sys::Format("Cannot open \"%s\".", path.c_str());
    const auto bits = static_cast<uint32_t>(savedAge);
    sys::FileTime local;
    sys::FileTime utc;
    if (!sys::DosDateTimeToFileTime(static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF), local) ||
        !sys::LocalFileTimeToFileTime(local, utc))
        return sys::Format("Cannot set file age of \"%s\".", path.c_str());
    return std::nullopt;
}

// The folder's files beside the list's records: what compare and restore
// go through.
TListing ListAgainstList(const std::string& folder, const std::string& mask, const std::string& listPath,
                         const TSavedList& saved, TProgress& progress)
{
    TListing listing = ListFiles(folder, mask, progress);
    // After a listing that ended early, which records have no file is not known.
    if (listing.Complete) AddMissing(saved, mask, listing);
    LeaveOutListFile(folder, listPath, listing);
    return listing;
}

}  // namespace

int Save(const TSaveOptions& options)
{
    // A list is never replaced unasked; an existing folder is left to the
    // write, which refuses it with its own message.
    if (!options.Force && sys::FileExists(options.Output)) {
        PrintError(sys::Format("\"%s\" already exists. Use --force to overwrite it.", options.Output.c_str()));
        return kExitTrouble;
    }
    TProgress progress;
    TListing listing = ListFiles(options.Folder, options.Mask, progress);
    if (!listing.Complete) {
        PrintError(listing.Error);
        return kExitTrouble;
    }
    LeaveOutListFile(options.Folder, options.Output, listing);
    // The records go to a new file beside the target as they are made; the
    // target is replaced only once every one is made, so a failure leaves
    // an old list as it was.
    try {
        TListFileWriter writer(options.Output, kListTitle);
        std::string text;
        constexpr size_t kPiece = 1 << 20;
        for (const TItem& item : listing.Items) {
            if (!AppendRecordLine(text, item.Name, item.File.Attr, item.File.Age))
                LineBreakError(sys::JoinPath(options.Folder, item.Name));
            if (text.size() >= kPiece) {
                writer.Add(text);
                text.clear();
            }
        }
        writer.Add(text);
        writer.Commit();
    } catch (const EError& e) {
        PrintError(e.Message());
        return kExitTrouble;
    }
    std::printf("Attributes and age of the files are saved in \"%s\".\n", options.Output.c_str());
    return kExitSame;
}

int Compare(const TCompareOptions& options)
{
    TSavedList saved;
    if (!LoadList(options.List, saved)) return kExitTrouble;
    const std::string folder = options.FolderGiven ? options.Folder : FolderOf(options.List);
    TProgress progress;
    TListing listing = ListAgainstList(folder, options.Mask, options.List, saved, progress);

    TExitCode exit;
    for (const TItem& item : listing.Items) {
        TReportLine line;
        line.Name = item.Name;
        const std::string path = sys::JoinPath(folder, item.Name);
        if (!item.Listed) {
            line.Status = "missing";
            line.Saved = SavedTextOfMissing(saved, item.Name);
        } else if (!item.File.Read) {
            Fail(line, path, listing.Error);
        } else {
            line.Current = PropertiesText(item.File.Attr, item.File.Age);
            try {
                const int32_t savedAttr = saved.SavedAttr(item.Name);
                const int32_t savedAge = saved.SavedAge(item.Name);
                line.Saved = SavedText(savedAttr, savedAge);
                if (!line.Saved)
                    line.Status = "no-record";
                else
                    line.Status = Matches(item.File, savedAttr, savedAge, options.What) ? "same" : "differs";
            } catch (const EError& e) {
                Fail(line, path, e.Message());
            }
        }
        exit.Note(line.Status);
        if (options.OnlyDiff && line.Status == "same") continue;
        PrintLine(line, options.Format);
    }
    return exit.Code();
}

int Restore(const TRestoreOptions& options)
{
    TSavedList saved;
    if (!LoadList(options.List, saved)) return kExitTrouble;
    const std::string folder = options.FolderGiven ? options.Folder : FolderOf(options.List);
    TProgress progress;
    TListing listing = ListAgainstList(folder, options.Mask, options.List, saved, progress);

    TExitCode exit;
    // A listing that ended early stops everything before any change, as
    // any failure does without --keep-going.
    if (!listing.Complete && !options.KeepGoing) {
        for (const TItem& item : listing.Items) {
            if (item.File.Read) continue;
            TReportLine line;
            line.Name = item.Name;
            Fail(line, sys::JoinPath(folder, item.Name), listing.Error);
            PrintLine(line, options.Format);
        }
        return kExitTrouble;
    }

    // First what each file's line says without changing anything; the
    // files to restore are then restored together (the next ones prepared
    // ahead), and each line is shown in order once its file is done. A
    // failure without --keep-going ends the command at its file.
    std::vector<TReportLine> lines;
    lines.reserve(listing.Items.size());
    std::vector<TRestoreEntry> entries;
    std::vector<size_t> lineOf;  // the line of each entry
    size_t end = listing.Items.size();
    const auto stops = [&](const TReportLine& line) { return line.Status == "failed" && !options.KeepGoing; };
    for (const TItem& item : listing.Items) {
        TReportLine& line = lines.emplace_back();
        line.Name = item.Name;
        const std::string path = sys::JoinPath(folder, item.Name);
        if (!item.Listed) {
            line.Status = "missing";
            line.Saved = SavedTextOfMissing(saved, item.Name);
        } else if (!item.File.Read) {
            SetFailure(line, listing.Error);
        } else {
            line.Current = PropertiesText(item.File.Attr, item.File.Age);
            try {
                const int32_t savedAttr = saved.SavedAttr(item.Name);
                const int32_t savedAge = saved.SavedAge(item.Name);
                try {
                    line.Saved = SavedText(savedAttr, savedAge);
                } catch (const EError&) {
                    // Shown as no text; restoring applies the values as they are.
                }
                if (savedAge == 0) {
                    // No record: skipped, whatever the word says.
                    line.Status = "no-record";
                    line.Saved.reset();
                } else if (Matches(item.File, savedAttr, savedAge, options.What)) {
                    line.Status = "same";
                } else if (options.DryRun) {
                    if (auto failure = PredictFailure(path, item.File, savedAge, options.What))
                        SetFailure(line, *failure);
                    else
                        line.Status = "would-change";
                } else {
                    entries.push_back({item.Name, static_cast<uint32_t>(savedAttr), savedAge});
                    lineOf.push_back(lines.size() - 1);
                }
            } catch (const EError& e) {
                SetFailure(line, e.Message());
            }
        }
        if (stops(line)) {
            end = lines.size();
            break;
        }
    }

    size_t shown = 0;
    const auto showUpTo = [&](size_t stop) {
        for (; shown < stop; ++shown) {
            progress.Show(options.DryRun ? "Checking" : "Restoring", shown + 1, listing.Items.size());
            const TReportLine& line = lines[shown];
            if (line.Status == "failed") PrintFileError(sys::JoinPath(folder, line.Name), line.Error);
            exit.Note(line.Status);
            if (stops(line)) progress.Done();
            PrintLine(line, options.Format);
        }
    };
    RestoreFiles(
        folder, entries, options.What,
        [&](size_t index) {
            showUpTo(lineOf[index]);
            return true;
        },
        [&](size_t index, const std::string* failure) {
            TReportLine& line = lines[lineOf[index]];
            const std::string path = sys::JoinPath(folder, line.Name);
            if (failure) {
                SetFailure(line, *failure);
            } else {
                try {
                    line.Current = PropertiesText(GetAttr(path), GetAge(path));
                    line.Status = "restored";
                } catch (const EError& e) {
                    SetFailure(line, e.Message());
                }
            }
            if (!stops(line)) return true;
            end = lineOf[index] + 1;
            return false;
        });
    showUpTo(end);
    progress.Done();
    return exit.Code();
}

int Show(const TShowOptions& options)
{
    TSavedList saved;
    if (!LoadList(options.List, saved)) return kExitTrouble;
    bool failed = false;
    std::vector<std::string> fields;
    for (int i = 0; i < saved.Count(); ++i) {
        fields.clear();
        sys::SplitCommaText(saved.Line(i), fields);
        std::string name = fields.empty() ? std::string() : fields[0];
        std::optional<std::string> text;
        std::string error;
        try {
            // The messages of the lookups for a record that breaks the rules.
            if (fields.size() < 2) sys::ListIndexError(fields.empty() ? 0 : 1);
            const int32_t attr = sys::StrToInt(fields[1]);
            if (fields.size() < 3) sys::ListIndexError(2);
            const int32_t age = sys::StrToInt(fields[2]);
            text = SavedText(attr, age);
        } catch (const EError& e) {
            error = e.Message();
            failed = true;
            // Records are counted from 1, after the three header lines.
            PrintError(sys::Format("%s, record %d: %s", options.List.c_str(), i + 1, e.Message().c_str()));
        }
        std::string out;
        if (options.Format == TFormat::Json) {
            out = "{\"name\":" + JsonString(name) + ",\"saved\":" + (text ? JsonString(*text) : std::string("null"));
            if (!error.empty()) out += ",\"error\":" + JsonString(error);
            out += "}\n";
        } else {
            out = name + '\t' + text.value_or(error.empty() ? "N/A" : "failed\t" + error) + '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return failed ? kExitTrouble : kExitSame;
}

}  // namespace cli
