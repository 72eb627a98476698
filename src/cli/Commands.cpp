#include "cli/Commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>


#include "FileProps.h"
#include "FolderListing.h"
#include "cli/CommandParts.h"
#include "cli/Exclusions.h"
#include "cli/JsonText.h"
#include "cli/TreeCommands.h"
#include "ListFile.h"
#include "sys/Classes.h"
#include "sys/Collation.h"
#include "sys/Console.h"
#include "sys/DateTime.h"
#include "sys/EntryKind.h"
#include "sys/FileAttributes.h"
#include "sys/FileHandle.h"
#include "sys/FileReplacement.h"
#include "sys/FileTimes.h"
#include "sys/Masks.h"
#include "sys/SysUtils.h"

namespace cli {

namespace {

using sys::EError;

bool IsStdStream(const std::string& path)
{
    return path == kStdStream;
}

// The folder a list file lies in: what FOLDER defaults to. A list named
// without a folder part, or read from standard input, lies in the current
// folder (an empty folder text would be the root).
std::string FolderOf(const std::string& listPath)
{
    if (IsStdStream(listPath)) return ".";
    const std::string folder = sys::ExtractFileDir(listPath);
    if (folder.empty() && listPath.find(sys::PathDelim) == std::string::npos) return ".";
    return folder;
}

// Reads and indexes the list. A file that does not begin as our lists do
// is refused by name: its lines would otherwise be taken for records, and
// every file reported against them.
bool LoadList(const std::string& path, TSavedList& saved)
{
    try {
        std::string data;
        if (IsStdStream(path)) {
            char buffer[1 << 16];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) data.append(buffer, n);
            if (std::ferror(stdin)) throw EError("Stream read error");
        } else {
            data = ReadListFileText(path);
        }
        if (!BeginsAsListFile(data)) {
            PrintError((IsStdStream(path) ? ListName(path) : "\"" + path + "\"") + " is not a list file");
            return false;
        }
        saved.LoadFromText(std::move(data));
        return true;
    } catch (const EError& e) {
        PrintError(AboutList(path, e.Message()));
        return false;
    }
}

// FOLDER must be a folder that can be read: a missing one, a file, or one
// that cannot be read would otherwise list as empty.
bool CheckFolder(const std::string& folder)
{
    const std::string shown = folder.empty() ? std::string("/") : folder;
    std::string reason;
    const sys::TEntryKind kind = sys::EntryKind(shown);
    int error = 0;
    if (kind == sys::TEntryKind::Missing) {
        reason = sys::SysErrorMessage(sys::GetLastError());
    } else if (kind != sys::TEntryKind::Folder) {
        reason = "It is not a folder";
    } else if (sys::FolderListable(shown, error)) {
        return true;
    } else {
        reason = sys::SysErrorMessage(error);
    }
    PrintError(sys::Format("Cannot list the folder \"%s\". %s", shown.c_str(), reason.c_str()));
    return false;
}

// One line of a report in the making: a file of the folder listing, or a
// record with no file in the listing.
struct TItem : TListedFile {
    bool Listed = true;
    const TListedFile& File() const { return *this; }
};

struct TListing {
    std::vector<TItem> Items;
    // Why a listed file could not be read (Read false), by name: few.
    std::unordered_map<std::string, std::string> Failures;
    const std::string& FailureOf(const TItem& item) const { return Failures.at(item.Name); }
};

// The folder's files; one that cannot be read is an item with its failure,
// and the listing goes on.
TListing ListFiles(const std::string& folder, const std::string& mask, TProgress& progress)
{
    TListing listing;
    std::vector<TListedFile> files;
    std::vector<TListingFailure> failures;
    ListFolder(
        folder, mask, files,
        [&progress](size_t done) {
            progress.Show("Listing", done);
            return true;
        },
        &failures);
    progress.Done();
    for (TListingFailure& failure : failures) listing.Failures.emplace(failure.Name, std::move(failure.Message));
    listing.Items.reserve(files.size());
    for (TListedFile& file : files) {
        if (!file.Read && !listing.Failures.count(file.Name))
            listing.Failures.emplace(file.Name,
                                     "Unable to get file attributes of \"" + sys::JoinPath(folder, file.Name) + "\".");
        static_cast<TListedFile&>(listing.Items.emplace_back()) = std::move(file);
    }
    std::vector<TListedFile>().swap(files);
    return listing;
}

// Adds, in name order, the records that no listed file looks up and whose
// names the mask takes: the files a list names that are not in the folder.
// A file finds the first record of its very name, else the first whose
// name differs only in the case of a to z, as the lookups do; of several
// records of one name the first stands for them all. Records after a line
// without fields are out of any lookup's reach and are not looked at. The
// list's own index tells which record each file finds, so nothing of the
// size of the list is made here.
void AddMissing(const TSavedList& saved, const std::string& mask, TListing& listing)
{
    std::vector<bool> claimed(saved.RecordCount(), false);
    for (const TItem& item : listing.Items) {
        const int id = saved.RecordOf(item.Name);
        if (id >= 0) claimed[static_cast<size_t>(id)] = true;
    }
    struct TMissing {
        int Line;
        std::string Name;
        std::string Key;
    };
    std::vector<TMissing> missing;
    for (size_t id = 0; id < claimed.size(); ++id) {
        if (claimed[id] || !saved.Reachable(id)) continue;
        std::string name = saved.RecordName(id);
        // A record of a path in a subfolder is no file of this folder.
        if (name.find('/') != std::string::npos || !sys::MatchesMask(name, mask)) continue;
        missing.push_back({saved.RecordLine(id), std::move(name), {}});
    }
    if (missing.empty()) return;
    // In name order, records of names that collate alike in line order;
    // each after the listed files whose names collate alike.
    for (TMissing& m : missing) m.Key = sys::CollationKey(m.Name);
    std::sort(missing.begin(), missing.end(), [](const TMissing& a, const TMissing& b) {
        return a.Key != b.Key ? a.Key < b.Key : a.Line < b.Line;
    });
    std::vector<TItem> merged;
    merged.reserve(listing.Items.size() + missing.size());
    size_t next = 0;  // the next listed item to move
    for (TMissing& m : missing) {
        // The listed items are in key order: the first whose key is above.
        size_t low = next;
        size_t high = listing.Items.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (sys::CollationKey(listing.Items[mid].Name) <= m.Key)
                low = mid + 1;
            else
                high = mid;
        }
        for (; next < low; ++next) merged.push_back(std::move(listing.Items[next]));
        TItem& item = merged.emplace_back();
        item.Name = std::move(m.Name);
        item.Listed = false;
    }
    for (; next < listing.Items.size(); ++next) merged.push_back(std::move(listing.Items[next]));
    listing.Items.swap(merged);
}

// Leaves out the list file itself when it lies in the folder: it never
// has a record of its own as it is now, and would always read as a
// difference. Done after AddMissing, so a record of it does not read as
// missing either.
void LeaveOutListFile(const std::string& folder, const std::string& listPath, TListing& listing)
{
    if (IsStdStream(listPath)) return;
    if (sys::EntryKind(listPath) == sys::TEntryKind::Missing) return;
    const std::string name = sys::ExtractFileName(listPath);
    const std::string resolved = sys::ExtractFileName(sys::ResolveLinks(listPath));
    auto isList = [&](const TItem& item) {
        // Named in any case on a volume that ignores case; the file decides.
        if (!item.Listed || (!sys::SameNameIgnoringCase(item.Name, name) &&
                             !sys::SameNameIgnoringCase(item.Name, resolved)))
            return false;
        return sys::SameFile(sys::JoinPath(folder, item.Name), listPath);
    };
    listing.Items.erase(std::remove_if(listing.Items.begin(), listing.Items.end(), isList), listing.Items.end());
}

// The "Saved Properties" text as the window's column shows it: none where
// there is no record (a word below 1, or neither age nor time), as restore
// skips it; the age text of field 4's time in today's offset where the
// record has one, else of the DOS age (and then fails as AgeToStr does on
// an age that is no date).
std::optional<std::string> SavedText(const TSavedList::TSaved& saved, int64_t utcOffset)
{
    if (!saved.HasRecord()) return std::nullopt;
    return SavedPropertiesText(saved, utcOffset);
}

// The exact time a record stands for: field 4's, else its age's.
std::optional<TExactTime> SavedTimeOf(const TSavedList::TSaved& saved)
{
    if (saved.HasTime) return saved.Time;
    TExactTime time;
    if (saved.Age != 0 && AgeToExactTime(saved.Age, time)) return time;
    return std::nullopt;
}

// Fills the saved side of a line from a record (the word and time numbers
// only for a record with a time).
void SetSaved(TReportLine& line, const TSavedList::TSaved& saved)
{
    if (!saved.HasRecord()) return;
    line.SavedWord = static_cast<uint32_t>(saved.Attr);
    line.SavedTime = SavedTimeOf(saved);
}

void SetCurrent(TReportLine& line, const TListedFile& file, int64_t utcOffset)
{
    line.Current = FilePropertiesText(file, utcOffset);
    line.Word = file.Attr;
    line.Time = file.Time;
}

// The exact times where the record has one (at the step the folder's
// volume keeps), the DOS ages otherwise.
bool SameTime(const TListedFile& file, const TSavedList::TSaved& saved, const TTimeTolerance& tolerance)
{
    return SameSavedTime(file.Time, file.HasAge ? &file.Age : nullptr, saved, tolerance);
}

bool Matches(const TListedFile& file, const TSavedList::TSaved& saved, TRestoreWhat what,
             const TTimeTolerance& tolerance)
{
    const bool attrs = SameWord(file.Attr, static_cast<uint32_t>(saved.Attr));
    switch (what) {
    case TRestoreWhat::Attrs:
        return attrs;
    case TRestoreWhat::Age:
        return SameTime(file, saved, tolerance);
    case TRestoreWhat::Both:
        break;
    }
    return attrs && SameTime(file, saved, tolerance);
}

// Marks on the line what of the compared properties differs.
void SetDifferences(TReportLine& line, const TListedFile& file, const TSavedList::TSaved& saved, TRestoreWhat what,
                    const TTimeTolerance& tolerance)
{
    line.WordDiffers = what != TRestoreWhat::Age && !SameWord(file.Attr, static_cast<uint32_t>(saved.Attr));
    line.TimeDiffers = what != TRestoreWhat::Attrs && !SameTime(file, saved, tolerance);
}

void Fail(TReportLine& line, const std::string& path, const std::string& message)
{
    SetFailure(line, message);
    PrintFileError(path, message);
}

// What restoring would run into, found without changing anything: a time
// the command line may not set (a file of another owner, unless run with
// the right to), and a saved age that is no valid time.
std::optional<std::string> PredictFailure(const std::string& path, const TListedFile& file,
                                          const TSavedList::TSaved& saved, TRestoreWhat what,
                                          const TTimeTolerance& tolerance)
{
    if (what != TRestoreWhat::Attrs && !SameTime(file, saved, tolerance)) {
        TExactTime time;
        if (!saved.HasTime && !AgeToExactTime(saved.Age, time))
            return sys::Format("Cannot set file age of \"%s\".", path.c_str());
        if (int error = 0; !sys::MaySetTimes(path, error))
            return sys::Format("Cannot set file age of \"%s\". %s", path.c_str(), sys::SysErrorMessage(error).c_str());
    }
    return std::nullopt;
}

// Leaves out the files (and records of files) that --exclude takes.
void LeaveOutExcluded(const std::vector<std::string>& patterns, TListing& listing)
{
    const TExclusions exclusions(patterns);
    if (exclusions.Empty()) return;
    const auto excluded = [&](const TItem& item) { return exclusions.Excludes({}, item.Name, false); };
    listing.Items.erase(std::remove_if(listing.Items.begin(), listing.Items.end(), excluded), listing.Items.end());
}

// The folder's files beside the list's records: what compare and restore
// go through.
TListing ListAgainstList(const std::string& folder, const std::string& mask, const std::string& listPath,
                         const std::vector<std::string>& exclude, const TSavedList& saved, TProgress& progress)
{
    TListing listing = ListFiles(folder, mask, progress);
    AddMissing(saved, mask, listing);
    LeaveOutListFile(folder, listPath, listing);
    LeaveOutExcluded(exclude, listing);
    return listing;
}

// The records of the list the mask takes, where the folder has files the
// mask takes and not one of them has a record: the sign of a list
// restored onto the wrong folder. 0 otherwise, also where there is no
// record or no file, which tell nothing of the folder.
size_t RecordsNamingNoFile(const TListing& listing, const TSavedList& saved)
{
    bool anyFile = false;
    size_t records = 0;
    for (const TItem& item : listing.Items) {
        if (!item.Listed) {
            ++records;  // a record no file found (AddMissing), once for each name
            continue;
        }
        if (saved.RecordOf(item.Name) >= 0) return 0;
        anyFile = true;
    }
    return anyFile ? records : 0;
}

// --only is a part of a tree: a list of one folder has none.
bool RefuseOnlyWithoutTree(const std::string& only)
{
    if (only.empty()) return false;
    PrintError("--only goes with a list of a tree (saved with -r) or with -r");
    return true;
}

}  // namespace

std::string MaskRefusal(const std::string& mask)
{
    // Windows parts paths with "\\" too.
#ifdef _WIN32
    const size_t at = mask.find_first_of("/\\");
#else
    const size_t at = mask.find('/');
#endif
    if (at == std::string::npos) return {};
    // The parser names the option.
    return sys::Format("\"%s\" holds a \"%c\"; a mask takes the names of the folder's files only", mask.c_str(),
                       mask[at]);
}

std::string OnlyRefusal(const std::string& subpath)
{
    std::string path = subpath;
#ifdef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.size() >= 2 && path[1] == ':') return "\"" + subpath + "\" is not a path below FOLDER";
#endif
    if (!path.empty() && path[0] == '/') return "\"" + subpath + "\" is not a path below FOLDER";
    for (size_t start = 0; start <= path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (path.compare(start, slash - start, "..") == 0)
            return "\"" + subpath + "\" goes up with \"..\": it must be a path below FOLDER";
        start = slash + 1;
    }
    return {};
}

int Save(const TSaveOptions& options)
{
    if (options.Recursive) return SaveTree(options);
    const bool toStdout = IsStdStream(options.Output);
    // A list is never replaced unasked, nor made through a link that leads
    // nowhere yet; an existing folder is left to the write, which refuses
    // it with its own message.
    if (!toStdout && !options.Force && sys::EntryExists(options.Output)) {
        PrintError(sys::Format("\"%s\" already exists. Use --force to overwrite it.", options.Output.c_str()));
        return kExitTrouble;
    }
    if (!CheckFolder(options.Folder)) return kExitTrouble;
    TProgress progress;
    TListing listing = ListFiles(options.Folder, options.Mask, progress);
    if (!toStdout) LeaveOutListFile(options.Folder, options.Output, listing);
    LeaveOutExcluded(options.Exclude, listing);

    // Every file that cannot be saved is named; without --keep-going
    // nothing is then written.
    std::string text;
    bool failed = false;
    const auto addRecords = [&](const std::function<void(std::string&)>& flush) {
        constexpr size_t kPiece = 1 << 20;
        for (const TItem& item : listing.Items) {
            const std::string path = sys::JoinPath(options.Folder, item.Name);
            if (!item.Read) {
                PrintFileError(path, listing.FailureOf(item));
                failed = true;
                continue;
            }
            // The default it reads as is a guess: a list holding it would
            // have a restore put back a word the file never had.
            if (item.OddWord) {
                PrintError(OddWordMessage(path, sys::StoredWordBytes(path)) + "; not saved");
                failed = true;
                continue;
            }
            if (options.DosOnly && !item.HasAge) {
                PrintError(AgeRangeMessage(path, item.Time));
                failed = true;
                continue;
            }
            if (!AppendRecordLine(text, item.Name, item.Attr, item.Age,
                                  options.DosOnly ? nullptr : &item.Time)) {
                // A name the list cannot hold fails as any file that cannot be saved.
                failed = true;
                if (item.Name.find_first_of("\r\n") != std::string::npos) {
                    PrintError(LineBreakMessage(path));
                    continue;
                }
                PrintError(TimeTextMessage(path, item.Time));
                continue;
            }
            if (text.size() >= kPiece && flush) {
                flush(text);
                text.clear();
            }
        }
    };
    try {
        if (toStdout) {
            addRecords(nullptr);
            if (failed && !options.KeepGoing) return kExitTrouble;
            sys::TStringList header;
            AddListFileHeader(header, kListTitle);
            std::string all = header.Text();
            all += text;
            std::fwrite(all.data(), 1, all.size(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) && !failed ? kExitSame : kExitTrouble;
        }
        // The records go to a new file beside the target as they are made;
        // the target is replaced only once every one is made, so a failure
        // leaves an old list as it was.
        TListFileWriter writer(options.Output, kListTitle);
        addRecords([&writer](std::string& piece) { writer.Add(piece); });
        if (failed && !options.KeepGoing) return kExitTrouble;
        writer.Add(text);
        writer.Commit();
    } catch (const EError& e) {
        PrintError(e.Message());
        return kExitTrouble;
    }
    if (!options.Quiet)
        sys::WriteText(stdout, "Attributes and age of the files are saved in \"" + sys::DisplayName(options.Output) +
                                   "\".\n");
    return failed ? kExitTrouble : kExitSame;
}

int Compare(const TCompareOptions& options)
{
    const std::string folder = options.FolderGiven ? options.Folder : FolderOf(options.List);
    if (!CheckFolder(folder)) return kExitTrouble;
    TSavedList saved;
    if (!LoadList(options.List, saved)) return kExitTrouble;
    if (options.Recursive || IsTreeList(saved)) return CompareTree(options, saved);
    if (RefuseOnlyWithoutTree(options.Only)) return kExitTrouble;
    TProgress progress;
    TListing listing = ListAgainstList(folder, options.Mask, options.List, options.Exclude, saved, progress);
    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    const TTimeTolerance tolerance{sys::VolumeTimeStep(folder), options.ModifyWindow};

    TExitCode exit;
    for (const TItem& item : listing.Items) {
        TReportLine line;
        line.Name = item.Name;
        const std::string path = sys::JoinPath(folder, item.Name);
        if (!item.Listed) {
            line.Status = "missing";
            try {
                const TSavedList::TSaved record = saved.Saved(item.Name);
                SetSaved(line, record);
                line.Saved = SavedText(record, utcOffset);
            } catch (const EError& e) {
                // A bad record is bad whether or not its file is there: restore refuses it.
                if (saved.FailingLine(item.Name) >= 0)
                    Fail(line, path, LookupFailure(options.List, saved, item.Name, e.Message()));
            }
        } else if (!item.Read) {
            Fail(line, path, listing.FailureOf(item));
        } else {
            if (item.OddWord) WarnOddWord(path, sys::StoredWordBytes(path));
            SetCurrent(line, item.File(), utcOffset);
            try {
                const TSavedList::TSaved record = saved.Saved(item.Name);
                SetSaved(line, record);
                line.Saved = SavedText(record, utcOffset);
                if (!line.Saved) {
                    line.Status = "no-record";
                } else if (Matches(item.File(), record, options.What, tolerance)) {
                    line.Status = "same";
                } else {
                    line.Status = "differs";
                    SetDifferences(line, item.File(), record, options.What, tolerance);
                }
            } catch (const EError& e) {
                Fail(line, path, LookupFailure(options.List, saved, item.Name, e.Message()));
            }
        }
        exit.Note(line.Status);
        if (options.OnlyDiff && line.Status == "same") continue;
        PrintLine(line, options.Output);
    }
    PrintSummary(exit.Counts, TSummaryKind::Compare, options.Output, options.OnlyDiff);
    return exit.Code();
}

int Restore(const TRestoreOptions& options)
{
    const std::string folder = options.FolderGiven ? options.Folder : FolderOf(options.List);
    if (!CheckFolder(folder)) return kExitTrouble;
    TSavedList saved;
    if (!LoadList(options.List, saved)) return kExitTrouble;
    if (options.Recursive || IsTreeList(saved))
        return CheckTreeList(options.List, saved, options.Mask, options.Exclude, options.Only)
                   ? RestoreTree(options, saved)
                   : kExitTrouble;
    if (RefuseOnlyWithoutTree(options.Only)) return kExitTrouble;
    TProgress progress;
    TListing listing = ListAgainstList(folder, options.Mask, options.List, options.Exclude, saved, progress);
    // The list is checked before anything changes: a bad record of any
    // file gone through, or named as missing, fails the whole command and
    // no file is touched.
    for (const TItem& item : listing.Items) {
        try {
            saved.Saved(item.Name);
        } catch (const EError& e) {
            PrintError(LookupFailure(options.List, saved, item.Name, e.Message()));
            return kExitTrouble;
        }
    }
    if (!options.Force) {
        if (const size_t records = RecordsNamingNoFile(listing, saved)) {
            PrintError(WrongFolderMessage(options.List, records, folder));
            return kExitTrouble;
        }
    }
    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    const size_t total = listing.Items.size();
    const TTimeTolerance tolerance{sys::VolumeTimeStep(folder), options.ModifyWindow};

    // A part of the files at a time: first what each file's line says
    // without changing anything; the part's files to restore are then
    // restored together, and each line is shown in order once its file is
    // done, so memory holds one part's lines. A failure without
    // --keep-going ends the command at its file; a dry run tells every
    // file's outcome.
    constexpr size_t kPart = 4096;
    TExitCode exit;
    std::vector<TReportLine> lines;
    std::vector<TRestoreEntry> entries;
    std::vector<size_t> lineOf;  // the line of each entry
    const auto stops = [&](const TReportLine& line) {
        return line.Status == "failed" && !options.KeepGoing && !options.DryRun;
    };
    bool stopped = false;
    for (size_t first = 0; first < total && !stopped; first += kPart) {
        const size_t last = std::min(total, first + kPart);
        lines.clear();
        entries.clear();
        lineOf.clear();
        for (size_t index = first; index < last && !stopped; ++index) {
            const TItem& item = listing.Items[index];
            TReportLine& line = lines.emplace_back();
            line.Name = item.Name;
            const std::string path = sys::JoinPath(folder, item.Name);
            if (!item.Listed) {
                line.Status = "missing";
                try {
                    const TSavedList::TSaved record = saved.Saved(item.Name);
                    SetSaved(line, record);
                    line.Saved = SavedText(record, utcOffset);
                } catch (const EError&) {
                }
            } else if (!item.Read) {
                SetFailure(line, listing.FailureOf(item));
            } else {
                if (item.OddWord) WarnOddWord(path, sys::StoredWordBytes(path));
                SetCurrent(line, item.File(), utcOffset);
                try {
                    const TSavedList::TSaved record = saved.Saved(item.Name);
                    try {
                        line.Saved = SavedText(record, utcOffset);
                    } catch (const EError&) {
                        // Shown as no text; restoring applies the values as they are.
                    }
                    SetSaved(line, record);
                    if (!record.HasRecord()) {
                        // No record: skipped, whatever the word says.
                        line.Status = "no-record";
                        line.Saved.reset();
                        line.SavedWord.reset();
                        line.SavedTime.reset();
                    } else if (Matches(item.File(), record, options.What, tolerance)) {
                        line.Status = "same";
                    } else if (SetDifferences(line, item.File(), record, options.What, tolerance); options.DryRun) {
                        if (auto failure = PredictFailure(path, item.File(), record, options.What, tolerance))
                            SetFailure(line, *failure);
                        else
                            line.Status = "would-change";
                    } else {
                        TRestoreEntry& entry = entries.emplace_back();
                        entry.Name = item.Name;
                        entry.SavedAttr = static_cast<uint32_t>(record.Attr);
                        entry.SavedAge = record.Age;
                        entry.HasTime = record.HasTime;
                        entry.SavedTime = record.Time;
                        entry.HaveBefore = true;
                        entry.BeforeAttr = item.Attr;
                        entry.BeforeMode = item.Mode;
                        entry.TimeSame = SameTime(item.File(), record, tolerance);
                        lineOf.push_back(lines.size() - 1);
                    }
                } catch (const EError& e) {
                    SetFailure(line, LookupFailure(options.List, saved, item.Name, e.Message()));
                }
            }
            stopped = stops(line);
        }

        size_t shown = 0;
        size_t end = lines.size();
        const auto showUpTo = [&](size_t stop) {
            for (; shown < stop; ++shown) {
                progress.Show(options.DryRun ? "Checking" : "Restoring", first + shown + 1, total);
                const TReportLine& line = lines[shown];
                if (line.Status == "failed") PrintFileError(sys::JoinPath(folder, line.Name), line.Error);
                exit.Note(line.Status);
                if (stops(line)) progress.Done();
                if (!(options.OnlyDiff && line.Status == "same")) PrintLine(line, options.Output);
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
                if (failure) {
                    SetFailure(line, *failure);
                } else {
                    // What the file holds now is what was set: no second look.
                    const TRestoreEntry& entry = entries[index];
                    const TListedFile& file = listing.Items[first + lineOf[index]].File();
                    TListedFile now = file;
                    if (options.What != TRestoreWhat::Age)
                        now.Attr = WordOnceSet(entry.SavedAttr, entry.Name, (file.Mode & S_IFMT) == S_IFDIR);
                    if (options.What != TRestoreWhat::Attrs && !entry.TimeSame) {
                        if (entry.HasTime)
                            now.Time = entry.SavedTime;
                        else
                            AgeToExactTime(entry.SavedAge, now.Time);
                        // As much of it as the volume keeps.
                        now.Time = sys::FloorTime(now.Time, tolerance.Step);
                    }
                    SetCurrent(line, now, utcOffset);
                    line.Status = "restored";
                }
                if (!stops(line)) return true;
                end = lineOf[index] + 1;
                stopped = true;
                return false;
            },
            TRestoreRules::Owner, &tolerance.Step);
        showUpTo(end);
    }
    progress.Done();
    PrintSummary(exit.Counts, options.DryRun ? TSummaryKind::DryRun : TSummaryKind::Restore, options.Output,
                 options.OnlyDiff);
    return exit.Code();
}

int Show(const TShowOptions& options)
{
    TSavedList saved;
    if (!LoadList(options.List, saved)) return kExitTrouble;
    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    bool failed = false;
    std::vector<std::string> fields;
    for (int i = 0; i < saved.Count(); ++i) {
        fields.clear();
        sys::SplitCommaText(saved.Line(i), fields);
        std::string name = fields.empty() ? std::string() : fields[0];
        std::optional<std::string> text;
        std::optional<uint32_t> word;
        std::optional<TExactTime> time;
        std::string error;
        try {
            // The messages of the lookups for a record that breaks the rules.
            const TSavedList::TSaved record = ReadRecordFields(fields);
            text = SavedText(record, utcOffset);
            if (text) {
                word = static_cast<uint32_t>(record.Attr);
                time = SavedTimeOf(record);
            }
        } catch (const EError& e) {
            error = e.Message();
            failed = true;
            // Lines are counted from 1, the three header lines included.
            PrintError(sys::Format("%s: line %d: %s", ListName(options.List).c_str(), i + 4, e.Message().c_str()));
        }
        if (options.Output.Quiet) continue;
        std::string out;
        if (options.Output.Format == TFormat::Json) {
            out = "{\"name\":" + JsonString(name) + ",\"saved\":" + (text ? JsonString(*text) : std::string("null"));
            out += ",\"saved_word\":" + (word ? std::to_string(*word) : std::string("null"));
            out += ",\"saved_time\":";
            std::string iso;
            if (time && AppendExactTime(iso, *time))
                out += '"' + iso + '"';
            else
                out += "null";
            out += !name.empty() && name.back() == '/' ? ",\"kind\":\"folder\"" : ",\"kind\":\"file\"";
            if (!error.empty()) out += ",\"error\":" + JsonString(error);
            out += "}\n";
        } else {
            out = sys::DisplayName(name) + '\t' +
                  (text || error.empty() ? SideText(text, word, time, options.Output.Utc)
                                         : "failed\t" + sys::DisplayName(error)) +
                  '\n';
        }
        sys::WriteText(stdout, out);
    }
    return failed ? kExitTrouble : kExitSame;
}

}  // namespace cli
