// The tree commands: the tree walk's folders turned into records (save) or
// into report lines beside the list's records (compare, restore). What is
// held at a time is one folder's listing and the records of that folder:
// the list's records are found through its index, and those with no file
// are found per folder, from the records grouped by the folder they name.
#include "cli/TreeCommands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>


#include "ExactTime.h"
#include "FileProps.h"
#include "RestoreFile.h"
#include "TreeWalk.h"
#include "cli/CommandParts.h"
#include "cli/Exclusions.h"
#include "sys/Classes.h"
#include "sys/Collation.h"
#include "sys/Console.h"
#include "sys/DateTime.h"
#include "sys/EntryKind.h"
#include "sys/FileAttributes.h"
#include "sys/FileTimes.h"
#include "sys/FolderScan.h"
#include "sys/Masks.h"
#include "sys/SysUtils.h"

namespace cli {

namespace {

using sys::EError;

constexpr const char* kTop = "./";
#ifdef _WIN32
constexpr const char* kOnlySeparators = "/\\";
#else
constexpr const char* kOnlySeparators = "/";
#endif

std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return upper;
}

// The folder a record's name lies in ("./" at the top), and its last part
// (a folder's with its "/"); false for the top folder's own record.
bool SplitRecordName(std::string_view name, std::string_view& folder, std::string_view& last)
{
    if (name == kTop || name.empty()) return false;
    const size_t end = name.back() == '/' ? name.size() - 1 : name.size();
    const size_t slash = name.rfind('/', end == 0 ? 0 : end - 1);
    if (slash == std::string_view::npos || end == 0) {
        folder = kTop;
        last = name;
    } else {
        folder = name.substr(0, slash + 1);
        last = name.substr(slash + 1);
    }
    return true;
}

// A path below the top for a name in folder.
std::string Below(const std::string& folder, std::string_view name)
{
    std::string path = folder == kTop ? std::string() : folder;
    path += name;
    return path;
}

// The top folder joined with a record's path, without its trailing "/".
std::string FullPathOf(const std::string& top, const std::string& rel)
{
    if (rel == kTop) return top;
    std::string_view part = rel;
    if (!part.empty() && part.back() == '/') part.remove_suffix(1);
    return sys::JoinPath(top, std::string(part));
}

// The longest path the walk can reach (it names every folder and file by
// its whole path); a record whose path is longer can never be reached.
#if defined(_WIN32)
// The "\\?\" form of a path holds 32767 UTF-16 units, which a path of
// fewer bytes never has more of.
constexpr size_t kPathLimit = 32767 - 8;
#elif defined(PATH_MAX)
constexpr size_t kPathLimit = PATH_MAX;
#else
constexpr size_t kPathLimit = 4096;
#endif

// The list's record names by the folder they lie in: which records of a
// folder have no entry is told when the folder is walked. The folders are
// a tree of their parts (each knows its parent and its last part, never
// its whole path), so however deep a name goes, it costs no more than its
// own length. Only the line numbers of the records are kept; a folder's
// names are read again when it comes.
class TRecordGroups {
public:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kTopNode = 0;

    explicit TRecordGroups(const TSavedList& saved) : FSaved(saved)
    {
        FNodes.emplace_back();
        std::string field;
        for (int i = 0; i < saved.Count(); ++i) {
            sys::TCommaTextReader reader(saved.Line(i));
            // A scan never gets past a line without fields: the records
            // after it are out of any lookup's reach.
            if (!reader.Next(field)) break;
            std::string_view folder, last;
            if (!SplitRecordName(field, folder, last)) continue;
            FNodes[Make(folder)].Records.push_back(i);
        }
    }

    // The folder of a path ("./", "a/b/") as the list names it; kNone
    // where the list names nothing in it or below it.
    uint32_t Find(std::string_view folder) const
    {
        uint32_t node = kTopNode;
        ForEachPart(folder, [&](std::string_view part) {
            if (node != kNone) node = Child(node, part);
        });
        return node;
    }

    // The subfolder part ("b/") of a folder; kNone where the list names none.
    uint32_t Child(uint32_t node, std::string_view part) const
    {
        auto it = FChildren.find(ChildKey(node, part));
        return it == FChildren.end() ? kNone : it->second;
    }

    struct TName {
        std::string Last;  // the last part, a folder's with its "/"
        bool Claimed = false;
    };

    // The names of a folder's records, first of each spelling only.
    std::vector<TName> NamesIn(uint32_t node) const
    {
        std::vector<TName> names;
        if (node == kNone) return names;
        const std::vector<int>& lines = FNodes[node].Records;
        std::string field;
        std::unordered_map<std::string, bool> seen;
        seen.reserve(lines.size());
        names.reserve(lines.size());
        for (int line : lines) {
            sys::TCommaTextReader reader(FSaved.Line(line));
            reader.Next(field);
            std::string_view f, last;
            SplitRecordName(field, f, last);
            if (!seen.emplace(std::string(last), true).second) continue;
            names.push_back({std::string(last), false});
        }
        return names;
    }

    // The subfolders of a folder that the list names something in, each
    // with its "/", in the order the list first names them.
    const std::vector<uint32_t>& SubfoldersIn(uint32_t node) const { return FNodes[node].Subfolders; }
    const std::string& PartOf(uint32_t node) const { return FNodes[node].Part; }

private:
    struct TNode {
        std::string Part;               // "b/"; empty for the top folder
        std::vector<int> Records;       // the lines of the records in the folder
        std::vector<uint32_t> Subfolders;
    };

    static std::string ChildKey(uint32_t node, std::string_view part)
    {
        std::string key(reinterpret_cast<const char*>(&node), sizeof node);
        key += part;
        return key;
    }

    // The parts of a folder's path from the top, each with its "/": a name
    // that begins with "./" lies in the top folder, as one without a "/" does.
    template <class TPart>
    static void ForEachPart(std::string_view folder, TPart part)
    {
        size_t at = folder.substr(0, 2) == kTop ? 2 : 0;
        while (at < folder.size()) {
            size_t slash = folder.find('/', at);
            if (slash == std::string_view::npos) slash = folder.size() - 1;
            part(folder.substr(at, slash + 1 - at));
            at = slash + 1;
        }
    }

    // The folder of a path, made with those above it where the list names
    // it first.
    uint32_t Make(std::string_view folder)
    {
        uint32_t node = kTopNode;
        ForEachPart(folder, [&](std::string_view part) {
            std::string key = ChildKey(node, part);
            auto it = FChildren.find(key);
            if (it != FChildren.end()) {
                node = it->second;
                return;
            }
            const auto child = static_cast<uint32_t>(FNodes.size());
            FNodes.push_back({std::string(part), {}, {}});
            FNodes[node].Subfolders.push_back(child);
            FChildren.emplace(std::move(key), child);
            node = child;
        });
        return node;
    }

    const TSavedList& FSaved;
    std::vector<TNode> FNodes;  // the top folder first
    std::unordered_map<std::string, uint32_t> FChildren;  // by the parent's number and the part
};

// One line of a tree report in the making.
struct TTreeItem {
    std::string Path;  // below the top; a folder's with its "/"
    bool Folder = false;
    bool Listed = true;      // false: a record with nothing in the tree
    sys::TFileState State;   // of a listed item
    std::string Error;       // a listed item that could not be read, a record no path can reach
};

std::string ReadError(const std::string& path, const sys::TFileState& state)
{
    // Swapped for a link since its folder was listed: never followed.
    if (state.Error == ELOOP) return sys::Format("\"%s\" is a symbolic link: not followed.", path.c_str());
    std::string message = sys::Format("Unable to get file attributes of \"%s\".", path.c_str());
    if (state.Error != 0) message += " " + sys::SysErrorMessage(state.Error);
    return message;
}

void SortItems(std::vector<TTreeItem>& items, size_t from)
{
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = from; i < items.size(); ++i) {
        std::string_view folder, last;
        SplitRecordName(items[i].Path, folder, last);
        keys.emplace_back(sys::ShortCollationKey(std::string(last)), i);
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : items[a.second].Path < items[b.second].Path;
    });
    std::vector<TTreeItem> sorted;
    sorted.reserve(keys.size());
    for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
    std::move(sorted.begin(), sorted.end(), items.begin() + static_cast<ptrdiff_t>(from));
}

// The walk turned into items folder by folder: the folder, its files and
// the records of its files that are not there (in name order), then the
// records below subfolders that are not there, depth first. The list file
// itself, when it lies in the tree, is left out.
class TItemMaker {
public:
    TItemMaker(const std::string& top, const std::string& mask, const TSavedList* saved, const std::string& listPath)
        : FTop(top), FMask(mask)
    {
        if (saved) FGroups.emplace(*saved);
        if (!listPath.empty() && listPath != "-" && sys::FileExists(listPath)) {
            FListName = sys::ExtractFileName(listPath);
            FListPath = listPath;
        }
    }

    // Records that exclusions take are left out (the walk leaves out the
    // entries).
    void Exclude(const TExclusions* exclusions) { FExclusions = exclusions; }

    void Make(TTreeFolder& folder, std::vector<TTreeItem>& items)
    {
        items.clear();
        TTreeItem& self = items.emplace_back();
        self.Path = folder.Path;
        self.Folder = true;
        self.State = folder.State;
        if (folder.State.Attr == sys::INVALID_FILE_ATTRIBUTES) {
            self.Error = ReadError(folder.FullPath, folder.State);
        } else if (folder.ListError != 0) {
            self.Error = sys::Format("Cannot read folder \"%s\". %s", folder.FullPath.c_str(),
                                     sys::SysErrorMessage(folder.ListError).c_str());
        }
        const size_t filesFrom = items.size();
        for (TTreeFile& file : folder.Files) {
            if (IsListFile(folder, file.Name)) continue;
            TTreeItem& item = items.emplace_back();
            item.Path = Below(folder.Path, file.Name);
            item.State = file.State;
            if (file.State.Attr == sys::INVALID_FILE_ATTRIBUTES)
                item.Error = ReadError(sys::JoinPath(folder.FullPath, file.Name), file.State);
        }
        // Which records have no entry is not known in a folder that could not be read.
        if (!FGroups || folder.ListError != 0) return;
        const uint32_t node = FGroups->Find(folder.Path);
        if (node == TRecordGroups::kNone) return;
        std::vector<TRecordGroups::TName> names = FGroups->NamesIn(node);
        std::vector<TAbsent> absent;
        Claim(names, folder);
        const size_t listed = items.size();
        for (TRecordGroups::TName& name : names) {
            if (Excluded(folder.Path, name.Last)) continue;
            if (name.Last.back() == '/') {
                if (!name.Claimed) absent.push_back({name.Last, FGroups->Child(node, name.Last), true});
            } else if (!name.Claimed && sys::MatchesMask(name.Last, FMask)) {
                AddRecord(Below(folder.Path, name.Last), false, items);
            }
        }
        // The listing is in name order already: only records without a file go in among it.
        if (items.size() != listed) SortItems(items, filesFrom);
        // The list's records inside a subfolder are looked for in a subfolder
        // of that very name: the folder's record found by another spelling
        // does not make them found.
        AddNamedSubfolders(node, folder.Path, absent, [&](const std::string& part) { return !IsSubfolder(folder, part); },
                           [&](const std::string& part) {
                               return std::any_of(names.begin(), names.end(),
                                                  [&](const TRecordGroups::TName& n) { return n.Last == part; });
                           });
        AddAbsent(folder.Path == kTop ? std::string() : folder.Path, std::move(absent), items);
    }

    // The records at and below a folder that is not there (path
    // "docs/img/"), as the walk of the folder above it tells them.
    void MakeAbsent(const std::string& path, std::vector<TTreeItem>& items)
    {
        items.clear();
        std::string_view parent, last;
        if (!FGroups || !SplitRecordName(path, parent, last)) return;
        const uint32_t node = FGroups->Find(parent);
        if (node == TRecordGroups::kNone) return;
        const std::vector<TRecordGroups::TName> names = FGroups->NamesIn(node);
        const bool record = std::any_of(names.begin(), names.end(),
                                        [&](const TRecordGroups::TName& n) { return n.Last == last; });
        const uint32_t inner = FGroups->Child(node, last);
        if (!record && inner == TRecordGroups::kNone) return;
        AddAbsent(parent == kTop ? std::string() : std::string(parent), {{std::string(last), inner, record}}, items);
    }

private:
    // A subfolder that is not there: its part ("b/"), the folder of the
    // list's records in it (kNone for none) and whether it has a record.
    struct TAbsent {
        std::string Part;
        uint32_t Node = TRecordGroups::kNone;
        bool Record = false;
    };

    static bool IsSubfolder(const TTreeFolder& folder, std::string_view part)
    {
        const std::string_view bare = part.substr(0, part.size() - 1);
        return std::find(folder.Subfolders.begin(), folder.Subfolders.end(), bare) != folder.Subfolders.end();
    }

    // An excluded record: its last part (a folder's with its "/") in the
    // folder path.
    bool Excluded(std::string_view path, std::string_view last) const
    {
        if (!FExclusions) return false;
        const bool folder = !last.empty() && last.back() == '/';
        return FExclusions->Excludes(path, folder ? last.substr(0, last.size() - 1) : last, folder);
    }

    // The subfolders of node (the folder path) the list names something
    // in, where isAbsent says so, added to those of absent that have a
    // record.
    template <class TIsAbsent, class THasRecord>
    void AddNamedSubfolders(uint32_t node, std::string_view path, std::vector<TAbsent>& absent, TIsAbsent isAbsent,
                            THasRecord hasRecord) const
    {
        std::unordered_set<std::string> named;
        named.reserve(absent.size());
        for (const TAbsent& folder : absent) named.insert(folder.Part);
        for (uint32_t sub : FGroups->SubfoldersIn(node)) {
            const std::string& part = FGroups->PartOf(sub);
            if (named.count(part) || Excluded(path, part)) continue;
            if (isAbsent(part)) absent.push_back({part, sub, hasRecord(part)});
        }
    }

    // A record with no entry: missing, or failed where its path is longer
    // than any the walk can reach.
    void AddRecord(std::string path, bool folder, std::vector<TTreeItem>& items) const
    {
        TTreeItem& item = items.emplace_back();
        item.Path = std::move(path);
        item.Folder = folder;
        item.Listed = false;
        const std::string full = FullPathOf(FTop, item.Path);
        if (full.size() >= kPathLimit)
            item.Error = sys::Format("Cannot reach \"%s\": its path has %llu bytes, and a path here has fewer than %llu.",
                                     full.c_str(), static_cast<unsigned long long>(full.size()),
                                     static_cast<unsigned long long>(kPathLimit));
    }

    bool IsListFile(const TTreeFolder& folder, const std::string& name) const
    {
        if (FListName.empty() || !sys::SameNameIgnoringCase(name, FListName)) return false;
        return sys::SameFile(sys::JoinPath(folder.FullPath, name), FListPath);
    }

    // Each entry of the folder claims the record of its very name, else the
    // first whose name differs only in the case of a to z, as the lookups
    // find them.
    void Claim(std::vector<TRecordGroups::TName>& names, const TTreeFolder& folder)
    {
        if (names.empty()) return;
        std::unordered_map<std::string, size_t> exact;
        std::unordered_map<std::string, size_t> folded;
        exact.reserve(names.size());
        folded.reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            exact.emplace(names[i].Last, i);
            folded.emplace(UpperAscii(names[i].Last), i);
        }
        auto claim = [&](const std::string& last) {
            auto e = exact.find(last);
            if (e != exact.end()) {
                names[e->second].Claimed = true;
                return;
            }
            auto f = folded.find(UpperAscii(last));
            if (f != folded.end()) names[f->second].Claimed = true;
        };
        for (const TTreeFile& file : folder.Files) claim(file.Name);
        for (const std::string& sub : folder.Subfolders) claim(sub + '/');
    }

    // Subfolders of base (a path below the top, "" for the top) that are
    // not there: for each, in name order, its record, the records of its
    // files (in name order) and then its subfolders the same way. A loop
    // over a stack of the folders still to do, with their path built up
    // and cut back part by part: nothing grows with the depth but the
    // stack, and nothing costs more than the names themselves.
    void AddAbsent(std::string base, std::vector<TAbsent> subs, std::vector<TTreeItem>& items) const
    {
        struct TToDo {
            TAbsent Folder;
            size_t Base;  // the length of the path of the folder it lies in
        };
        std::vector<TToDo> stack;
        const auto push = [&stack](std::vector<TAbsent>& folders, size_t baseLength) {
            std::sort(folders.begin(), folders.end(), [](const TAbsent& a, const TAbsent& b) {
                return sys::CollationKey(a.Part) < sys::CollationKey(b.Part);
            });
            for (auto it = folders.rbegin(); it != folders.rend(); ++it) stack.push_back({std::move(*it), baseLength});
        };
        push(subs, base.size());
        std::string path = std::move(base);
        while (!stack.empty()) {
            TToDo todo = std::move(stack.back());
            stack.pop_back();
            path.resize(todo.Base);
            path += todo.Folder.Part;
            if (todo.Folder.Record) AddRecord(path, true, items);
            if (todo.Folder.Node == TRecordGroups::kNone) continue;
            const size_t from = items.size();
            std::vector<TAbsent> inner;
            for (const TRecordGroups::TName& name : FGroups->NamesIn(todo.Folder.Node)) {
                if (Excluded(path, name.Last)) continue;
                if (name.Last.back() == '/')
                    inner.push_back({name.Last, FGroups->Child(todo.Folder.Node, name.Last), true});
                else if (sys::MatchesMask(name.Last, FMask))
                    AddRecord(path + name.Last, false, items);
            }
            SortItems(items, from);
            AddNamedSubfolders(
                todo.Folder.Node, path, inner, [](const std::string&) { return true; },
                [](const std::string&) { return false; });
            push(inner, path.size());
        }
    }

    std::string FTop;
    std::string FMask;
    std::optional<TRecordGroups> FGroups;
    std::string FListName;
    std::string FListPath;
    const TExclusions* FExclusions = nullptr;
};

// The walk's side of --exclude: what a pattern takes is never examined,
// entered or counted.
class TExcludeFilter : public TTreeFilter {
public:
    explicit TExcludeFilter(const TExclusions& exclusions) : FExclusions(exclusions) {}
    bool Takes(std::string_view folderPath, std::string_view name, bool folder) const override
    {
        return !FExclusions.Excludes(folderPath, name, folder);
    }
    // Null where nothing is excluded: the walk asks nothing.
    const TTreeFilter* Filter() const { return FExclusions.Empty() ? nullptr : this; }

private:
    const TExclusions& FExclusions;
};

// What the walk skipped, on standard error with --verbose: a notice, not an error.
void PrintSkips(const TTreeWalkStats& stats)
{
    if (stats.Links == 0 && stats.Others == 0) return;
    std::string text = "skipped";
    if (stats.Links != 0)
        text += " " + std::to_string(stats.Links) + (stats.Links == 1 ? " symbolic link" : " symbolic links") +
                " (never followed in a tree)";
    if (stats.Others != 0)
        text += std::string(stats.Links != 0 ? " and " : " ") + std::to_string(stats.Others) +
                " FIFO, socket or device";
    PrintNotice(text);
}

// The exact time of a state.
TExactTime TimeOf(const sys::TFileState& state) { return state.LastWriteExact; }

// Attribute code, a blank, the time in today's offset: the window's
// properties text, for every time.
std::string PropertiesOf(uint32_t attr, const TExactTime& time, int64_t offset)
{
    std::string text = AttrToStr(attr);
    text += ' ';
    AppendTimeStr(text, time, offset);
    return text;
}

// The saved values of a record, with the time they stand for.
struct TSavedValues {
    TSavedList::TSaved Saved;
    bool HasTime = false;  // the record's time, from field 4 or its age
    TExactTime Time;

    bool HasRecord() const { return Saved.HasRecord(); }
};

TSavedValues SavedOf(const TSavedList& saved, const std::string& path)
{
    TSavedValues values;
    values.Saved = saved.Saved(path);
    if (values.Saved.HasTime) {
        values.HasTime = true;
        values.Time = values.Saved.Time;
    } else if (values.Saved.Age != 0) {
        values.HasTime = AgeToExactTime(values.Saved.Age, values.Time);
    }
    return values;
}

std::optional<std::string> SavedTextOf(const TSavedValues& values, int64_t offset)
{
    if (!values.HasRecord() || !values.HasTime) return std::nullopt;
    return SavedPropertiesText(values.Saved, offset);
}

// The saved side of a line: texts, and the word and time as numbers.
void SetSaved(TReportLine& line, const TSavedValues& values, int64_t offset)
{
    line.Saved = SavedTextOf(values, offset);
    if (!line.Saved) return;
    line.SavedWord = static_cast<uint32_t>(values.Saved.Attr);
    line.SavedTime = values.Time;
}

void SetCurrent(TReportLine& line, uint32_t attr, const TExactTime& time, int64_t offset)
{
    line.Current = PropertiesOf(attr, time, offset);
    line.Word = attr;
    line.Time = time;
}

struct TMatch {
    bool Attrs = false;
    bool Time = false;
    bool Of(TRestoreWhat what) const
    {
        return what == TRestoreWhat::Attrs ? Attrs : what == TRestoreWhat::Age ? Time : Attrs && Time;
    }
};

// Exact times where the record has one (at the step the volume keeps),
// DOS ages otherwise.
TMatch MatchOf(const sys::TFileState& state, const TSavedValues& values, int64_t offset,
               const TTimeTolerance& tolerance)
{
    TMatch match;
    match.Attrs = SameWord(state.Attr, static_cast<uint32_t>(values.Saved.Attr));
    const TExactTime now = TimeOf(state);
    int32_t age = 0;
    const bool hasAge = !values.Saved.HasTime && ExactTimeToAge(now, offset, age);
    match.Time = SameSavedTime(now, hasAge ? &age : nullptr, values.Saved, tolerance);
    return match;
}

// The tolerance of times in a folder just entered: the step its volume
// keeps, asked once for the folder.
TTimeTolerance ToleranceIn(const TTreeFolder& folder, int64_t window)
{
    return {folder.Handle ? sys::VolumeTimeStep(*folder.Handle) : sys::kTimeStepNanosecond, window};
}

// The stored bytes of a listed item whose word is in no form we know,
// read through the held folder, never through a link.
std::string OddBytesOf(const TTreeItem& item, const TTreeFolder& folder)
{
    if (!folder.Handle) return {};
    if (item.Folder) return sys::StoredWordBytes(sys::TEntryHandle(*folder.Handle));
    std::string_view parent, last;
    SplitRecordName(item.Path, parent, last);
    return sys::StoredWordBytes(sys::TEntryHandle(*folder.Handle, std::string(last)));
}

std::string TimeError(const std::string& path, int error)
{
    if (error == ELOOP) return sys::Format("\"%s\" is a symbolic link: not followed.", path.c_str());
    return sys::Format("Cannot set file age of \"%s\". %s", path.c_str(), sys::SysErrorMessage(error).c_str());
}

// --- save -------------------------------------------------------------------

// A list written into the tree it lists. Its folder is the one that holds
// the new file the list goes to until it is complete (a name of this
// process alone, there from before the walk): neither that file nor the
// list is a record, and once the list has taken its place, which moves the
// folder's time, the folder gets back the time its record holds, through
// the walk's handle on it.
class TListInTree {
public:
    TListInTree(const TListFileWriter& writer, const std::string& mask)
        : FTemp(writer.TempName()), FList(sys::ExtractFileName(writer.Target())),
          FTempListed(!FTemp.empty() && sys::MatchesMask(FTemp, mask))
    {
    }

    // A folder of the walk, before its entries are made into records.
    void Look(TTreeFolder& folder)
    {
        if (FHandle || FTemp.empty() || !folder.Handle) return;
        const auto isTemp = [this](const TTreeFile& file) { return file.Name == FTemp; };
        if (FTempListed ? std::none_of(folder.Files.begin(), folder.Files.end(), isTemp)
                        : sys::TEntryHandle(*folder.Handle, FTemp).Type() != sys::TEntryType::File)
            return;
        FHandle = folder.Handle;
        FPath = folder.Path;
        folder.Files.erase(std::remove_if(folder.Files.begin(), folder.Files.end(),
                                          [this](const TTreeFile& file) { return file.Name == FTemp || file.Name == FList; }),
                           folder.Files.end());
    }

    // A folder's record was made with this time.
    void Recorded(const std::string& path, const TExactTime& time)
    {
        if (!FHandle || path != FPath) return;
        FRecorded = true;
        FTime = time;
    }

    // Just before the list takes its place: only a folder that nothing
    // else has changed since it was recorded gets its time back.
    void BeforeCommit()
    {
        if (!FRecorded) return;
        sys::TFileState now;
        sys::GetFileState(sys::TEntryHandle(*FHandle), now);
        FUntouched = now.Mode != 0 && now.LastWriteExact == FTime;
    }

    void AfterCommit()
    {
        if (!FUntouched) return;
        int error = 0;
        if (sys::TOwnerTimeSetter(FHandle->Path()).Set(sys::TEntryHandle(*FHandle), FTime, error)) return;
        // The list is whole all the same; the folder then compares as changed.
        PrintError(sys::Format("The last-write time of \"%s\" could not be set back to the one its record holds "
                               "once the list was written into it. %s",
                               FHandle->Path().c_str(), sys::SysErrorMessage(error).c_str()));
    }

private:
    std::string FTemp;
    std::string FList;
    bool FTempListed;
    std::shared_ptr<const sys::TFolderHandle> FHandle;  // the list's folder, once found
    std::string FPath;
    bool FRecorded = false;
    TExactTime FTime;
    bool FUntouched = false;
};

class TSaveVisitor : public TTreeVisitor {
public:
    using TFlush = std::function<void(const std::string&)>;

    TSaveVisitor(const TSaveOptions& options, bool toStdout, TFlush flush, TListInTree* listIn = nullptr)
        : FOptions(options), FFlush(std::move(flush)),
          FMaker(options.Folder, options.Mask, nullptr, toStdout ? std::string() : options.Output),
          FOffset(sys::CurrentUtcOffsetSeconds()), FListIn(listIn)
    {
    }

    bool Enter(TTreeFolder& folder) override
    {
        if (FListIn) FListIn->Look(folder);
        FMaker.Make(folder, FItems);
        for (const TTreeItem& item : FItems) {
            // Made only for a message: most files have none.
            const auto path = [&] { return FullPathOf(FOptions.Folder, item.Path); };
            // A name the list cannot hold fails as a file that cannot be read.
            if (item.Path.find_first_of("\r\n") != std::string::npos) {
                FailLineBreak(item, path());
                continue;
            }
            if (!item.Error.empty()) {
                PrintFileError(path(), item.Error);
                FFailed = true;
                // A folder whose entries cannot be listed still has its word and time.
                if (!item.Folder || item.State.Attr == sys::INVALID_FILE_ATTRIBUTES) continue;
            }
            // Its default word would be a guess put back by a restore.
            if (item.State.OddWord) {
                PrintError(OddWordMessage(path(), OddBytesOf(item, folder)) + "; not saved");
                FFailed = true;
                continue;
            }
            const TExactTime time = TimeOf(item.State);
            int32_t age = 0;
            const bool hasAge = ExactTimeToAge(time, FOffset, age);
            if (!hasAge) age = 0;
            if (FOptions.DosOnly && !hasAge) {
                PrintError(AgeRangeMessage(path(), time));
                FFailed = true;
                continue;
            }
            if (!AppendRecordLine(FText, item.Path, item.State.Attr, age, FOptions.DosOnly ? nullptr : &time)) {
                PrintError(TimeTextMessage(path(), time));
                FFailed = true;
            } else if (FListIn && item.Folder) {
                FListIn->Recorded(item.Path, time);
            }
        }
        if (FFlush && FText.size() >= (64u << 10)) Flush();
        // Without --keep-going a failure means no list: nothing more to read.
        return !FFailed || FOptions.KeepGoing;
    }

    bool Leave(const TTreeFolder&) override { return true; }

    void Flush()
    {
        if (FFlush) FFlush(FText);
        FText.clear();
    }

    const std::string& Text() const { return FText; }
    bool Failed() const { return FFailed; }

private:
    // Told once for the folder whose name has the line break: everything
    // below it is left out with it.
    void FailLineBreak(const TTreeItem& item, const std::string& path)
    {
        FFailed = true;
        std::string_view parent, last;
        if (SplitRecordName(item.Path, parent, last) && parent.find_first_of("\r\n") != std::string_view::npos)
            return;
        std::string message = LineBreakMessage(path);
        if (item.Folder) message += " Nothing in it is saved.";
        PrintError(message);
    }

    const TSaveOptions& FOptions;
    TFlush FFlush;
    TItemMaker FMaker;
    std::vector<TTreeItem> FItems;
    std::string FText;
    int64_t FOffset;
    bool FFailed = false;
    TListInTree* FListIn;
};

// --- compare and restore ----------------------------------------------------

// One line of an item against its record, before anything is changed.
struct TJudged {
    TReportLine Line;
    TSavedValues Saved;
    bool Act = false;  // differs, and a restore would apply the record
};

// A failure while an item is judged; a lookup's names the list and its line.
std::string JudgeError(const std::string& listPath, const TSavedList& saved, const std::string& name,
                       const std::string& message)
{
    const int line = saved.FailingLine(name);
    return line < 0 ? message : AboutRecord(listPath, line, message);
}

TJudged Judge(const TTreeItem& item, const TSavedList& saved, const std::string& listPath, TRestoreWhat what,
              int64_t offset, const TTimeTolerance& tolerance, bool restoring)
{
    TJudged j;
    j.Line.Name = item.Path;
    j.Line.Folder = item.Folder;
    try {
        if (!item.Listed && !item.Error.empty()) {
            SetFailure(j.Line, item.Error);
            return j;
        }
        if (!item.Listed) {
            j.Line.Status = "missing";
            try {
                SetSaved(j.Line, SavedOf(saved, item.Path), offset);
            } catch (const EError& e) {
                // A bad record is bad whether or not its entry is there.
                if (saved.FailingLine(item.Path) >= 0)
                    SetFailure(j.Line, JudgeError(listPath, saved, item.Path, e.Message()));
            }
            return j;
        }
        if (!item.Error.empty() && (!item.Folder || item.State.Attr == sys::INVALID_FILE_ATTRIBUTES)) {
            j.Line.Status = "failed";
            j.Line.Error = item.Error;
            return j;
        }
        SetCurrent(j.Line, item.State.Attr, TimeOf(item.State), offset);
        j.Saved = SavedOf(saved, item.Path);
        SetSaved(j.Line, j.Saved, offset);
        if (!j.Saved.HasRecord() || (restoring && !j.Saved.HasTime)) {
            j.Line.Status = "no-record";
            j.Line.Saved.reset();
            j.Line.SavedWord.reset();
            j.Line.SavedTime.reset();
        } else if (MatchOf(item.State, j.Saved, offset, tolerance).Of(what)) {
            j.Line.Status = "same";
        } else {
            j.Line.Status = "differs";
            const TMatch match = MatchOf(item.State, j.Saved, offset, tolerance);
            j.Line.WordDiffers = what != TRestoreWhat::Age && !match.Attrs;
            j.Line.TimeDiffers = what != TRestoreWhat::Attrs && !match.Time;
            j.Act = true;
        }
        // A folder whose entries could not be read is a failure all the same.
        if (!item.Error.empty()) {
            j.Line.Status = "failed";
            j.Line.Error = item.Error;
            j.Act = false;
        }
    } catch (const EError& e) {
        j.Line.Status = "failed";
        j.Line.Error = JudgeError(listPath, saved, item.Path, e.Message());
        j.Act = false;
    }
    return j;
}

class TCompareVisitor : public TTreeVisitor {
public:
    TCompareVisitor(const TCompareOptions& options, const std::string& top, const TSavedList& saved,
                    const TExclusions& exclusions)
        : FOptions(options), FTop(top), FSaved(saved), FMaker(top, options.Mask, &saved, options.List),
          FOffset(sys::CurrentUtcOffsetSeconds())
    {
        FMaker.Exclude(&exclusions);
    }

    bool Enter(TTreeFolder& folder) override
    {
        FMaker.Make(folder, FItems);
        FTolerance = ToleranceIn(folder, FOptions.ModifyWindow);
        Report(&folder);
        return true;
    }

    // The records at and below a folder that is not there.
    void Absent(const std::string& path)
    {
        FMaker.MakeAbsent(path, FItems);
        Report();
    }

    bool Leave(const TTreeFolder&) override { return true; }

    TExitCode Exit;

private:
    // folder: where the items were listed (null for records alone).
    void Report(const TTreeFolder* folder = nullptr)
    {
        for (const TTreeItem& item : FItems) {
            if (folder && item.State.OddWord) WarnOddWord(FullPathOf(FTop, item.Path), OddBytesOf(item, *folder));
            TJudged j = Judge(item, FSaved, FOptions.List, FOptions.What, FOffset, FTolerance, false);
            if (j.Line.Status == "failed") PrintFileError(FullPathOf(FTop, item.Path), j.Line.Error);
            Exit.Note(j.Line.Status);
            if (FOptions.OnlyDiff && j.Line.Status == "same") continue;
            PrintLine(j.Line, FOptions.Output);
        }
    }

    const TCompareOptions& FOptions;
    std::string FTop;
    const TSavedList& FSaved;
    TItemMaker FMaker;
    std::vector<TTreeItem> FItems;
    int64_t FOffset;
    TTimeTolerance FTolerance;  // of the folder entered last
};

class TRestoreVisitor : public TTreeVisitor {
public:
    TRestoreVisitor(const TRestoreOptions& options, const std::string& top, const TSavedList& saved,
                    const TExclusions& exclusions)
        : FOptions(options), FTop(top), FSaved(saved), FMaker(top, options.Mask, &saved, options.List),
          FTimes(top), FOffset(sys::CurrentUtcOffsetSeconds())
    {
        FMaker.Exclude(&exclusions);
    }

    bool Enter(TTreeFolder& folder) override
    {
        FMaker.Make(folder, FItems);
        FFolderTimes.push_back({});
        FTolerance = ToleranceIn(folder, FOptions.ModifyWindow);
        return Apply(folder);
    }

    // The records at and below a folder that is not there: nothing to
    // apply them to.
    void Absent(const std::string& path)
    {
        FMaker.MakeAbsent(path, FItems);
        TTreeFolder none;
        none.Path = path;
        Apply(none);
    }

    bool Leave(const TTreeFolder&) override
    {
        // Nothing inside a folder moves its time as restored; should
        // anything have, the saved time is set once more.
        const auto pending = FFolderTimes.back();
        FFolderTimes.pop_back();
        if (!pending.Set || !pending.Handle) return true;
        const sys::TEntryHandle self(*pending.Handle);
        sys::TFileState now;
        sys::GetFileState(self, now);
        if (now.Mode != 0 && SameTimeAt(pending.Time, now.LastWriteExact, {pending.Step, 0})) return true;
        int error = 0;
        if (FTimes.Set(self, pending.Time, error)) return true;
        PrintFileError(pending.Path, TimeError(pending.Path, error));
        Exit.Fail();
        return FOptions.KeepGoing;
    }

    TExitCode Exit;

private:
    // A dry run tells every file's outcome; a restore stops at the first
    // failure unless told to keep going.
    bool KeepsGoing() const { return FOptions.KeepGoing || FOptions.DryRun; }

    // The items made for folder judged, applied and shown; false when a
    // failure ends the command.
    bool Apply(const TTreeFolder& folder)
    {
        FLines.clear();
        FEntries.clear();
        FLineOf.clear();
        FStates.clear();
        for (const TTreeItem& item : FItems) {
            if (item.State.OddWord) WarnOddWord(FullPathOf(FTop, item.Path), OddBytesOf(item, folder));
            TJudged j = Judge(item, FSaved, FOptions.List, FOptions.What, FOffset, FTolerance, true);
            if (j.Act) {
                if (FOptions.DryRun) {
                    if (auto failure = PredictFailure(item, j, folder))
                        SetFailure(j.Line, *failure);
                    else
                        j.Line.Status = "would-change";
                } else if (item.Folder) {
                    RestoreFolder(item, j, folder);
                } else {
                    std::string_view parent, last;
                    SplitRecordName(item.Path, parent, last);
                    // Without an age, the record's time has no DOS form; the
                    // exact time is set where a record has one.
                    TRestoreEntry& entry = FEntries.emplace_back(
                        std::string(last), static_cast<uint32_t>(j.Saved.Saved.Attr), j.Saved.Saved.Age);
                    entry.HasTime = j.Saved.Saved.HasTime;
                    entry.SavedTime = j.Saved.Saved.Time;
                    entry.HaveBefore = true;
                    entry.BeforeAttr = item.State.Attr;
                    entry.BeforeMode = item.State.Mode;
                    entry.TimeSame = MatchOf(item.State, j.Saved, FOffset, FTolerance).Time;
                    FLineOf.push_back(FLines.size());
                    FStates.push_back({item.State, j.Saved});
                }
            }
            FLines.push_back(std::move(j.Line));
            // A failure without --keep-going ends the command at its line.
            if (FLines.back().Status == "failed" && !KeepsGoing()) break;
        }
        return Finish(FLines.size(), folder);
    }

    struct TPendingTime {
        bool Set = false;
        std::string Path;
        std::shared_ptr<const sys::TFolderHandle> Handle;
        TExactTime Time;
        int64_t Step = sys::kTimeStepNanosecond;  // what its volume keeps of it
    };
    struct TBefore {
        sys::TFileState State;
        TSavedValues Saved;
    };

    // What restoring would run into, found without changing anything: a
    // time that only the file's owner (or root) may set.
    // folder: the folder being entered, whose items these are.
    std::optional<std::string> PredictFailure(const TTreeItem& item, const TJudged& j, const TTreeFolder& folder) const
    {
        if (FOptions.What == TRestoreWhat::Attrs || MatchOf(item.State, j.Saved, FOffset, FTolerance).Time)
            return std::nullopt;
        const std::string path = FullPathOf(FTop, item.Path);
        if (!folder.Handle) return TimeError(path, ENOENT);
        std::string_view parent, last;
        SplitRecordName(item.Path, parent, last);
        const std::unique_ptr<sys::TEntryHandle> held =
            item.Folder ? std::make_unique<sys::TEntryHandle>(*folder.Handle)
                        : std::make_unique<sys::TEntryHandle>(*folder.Handle, std::string(last));
        if (int error = 0; !sys::MaySetTimes(*held, error)) return TimeError(path, error);
        return std::nullopt;
    }

    // The folder's own record, on entering it: through its handle, never
    // through what its path names now.
    void RestoreFolder(const TTreeItem& item, TJudged& j, const TTreeFolder& folder)
    {
        const std::string path = FullPathOf(FTop, item.Path);
        try {
            if (!folder.Handle) throw EError(ReadError(path, folder.State));
            const sys::TEntryHandle self(*folder.Handle);
            // The time before the word, as for files by the owner's rules: a
            // failing time step leaves the folder as it was.
            TExactTime time = TimeOf(item.State);
            const TMatch match = MatchOf(item.State, j.Saved, FOffset, FTolerance);
            // A time already the same is not set again.
            if (FOptions.What != TRestoreWhat::Attrs && !match.Time) {
                time = j.Saved.Time;
                int error = 0;
                if (!FTimes.Set(self, time, error)) throw EError(TimeError(path, error));
                FFolderTimes.back() = {true, path, folder.Handle, time, FTolerance.Step};
                time = sys::FloorTime(time, FTolerance.Step);
            }
            if (FOptions.What != TRestoreWhat::Age && !match.Attrs &&
                !sys::RestoreFileAttributes(self, static_cast<uint32_t>(j.Saved.Saved.Attr) | sys::FILE_ATTRIBUTE_DIRECTORY))
                throw EError(sys::Format("Unable to set file attributes of \"%s\".", path.c_str()));
            std::string_view parent, last;
            SplitRecordName(item.Path, parent, last);
            const uint32_t attr = FOptions.What == TRestoreWhat::Age
                                      ? item.State.Attr
                                      : WordOnceSet(static_cast<uint32_t>(j.Saved.Saved.Attr), last, true);
            SetCurrent(j.Line, attr, time, FOffset);
            j.Line.Status = "restored";
        } catch (const EError& e) {
            j.Line.Status = "failed";
            j.Line.Error = e.Message();
        }
    }

    // Restores the folder's files and prints its lines up to end; false
    // when a failure ends the command.
    bool Finish(size_t end, const TTreeFolder& folder)
    {
        size_t shown = 0;
        bool stop = false;
        const auto showUpTo = [&](size_t to) {
            for (; shown < to && !stop; ++shown) {
                const TReportLine& line = FLines[shown];
                if (line.Status == "failed") PrintFileError(FullPathOf(FTop, line.Name), line.Error);
                Exit.Note(line.Status);
                if (!(FOptions.OnlyDiff && line.Status == "same")) PrintLine(line, FOptions.Output);
                if (line.Status == "failed" && !KeepsGoing()) stop = true;
            }
        };
        // Lines before the folder's first file to restore, the folder's own among them.
        if (!FEntries.empty() && folder.Handle) {
            RestoreFiles(
                *folder.Handle, FEntries, FOptions.What,
                [&](size_t index) {
                    showUpTo(FLineOf[index]);
                    return !stop;
                },
                [&](size_t index, const std::string* failure) {
                    TReportLine& line = FLines[FLineOf[index]];
                    if (failure) {
                        line.Status = "failed";
                        line.Error = *failure;
                    } else {
                        const TBefore& before = FStates[index];
                        const uint32_t attr =
                            FOptions.What == TRestoreWhat::Age
                                ? before.State.Attr
                                : WordOnceSet(static_cast<uint32_t>(before.Saved.Saved.Attr), FEntries[index].Name,
                                              false);
                        const TExactTime time = FOptions.What == TRestoreWhat::Attrs || FEntries[index].TimeSame
                                                    ? TimeOf(before.State)
                                                    : sys::FloorTime(before.Saved.Time, FTolerance.Step);
                        SetCurrent(line, attr, time, FOffset);
                        line.Status = "restored";
                    }
                    return !(failure && !FOptions.KeepGoing);
                },
                TRestoreRules::Owner, &FTolerance.Step);
        }
        showUpTo(end);
        return !stop;
    }

    const TRestoreOptions& FOptions;
    std::string FTop;
    const TSavedList& FSaved;
    TItemMaker FMaker;
    std::vector<TTreeItem> FItems;
    std::vector<TReportLine> FLines;
    std::vector<TRestoreEntry> FEntries;
    std::vector<size_t> FLineOf;
    std::vector<TBefore> FStates;
    std::vector<TPendingTime> FFolderTimes;  // one for each folder entered and not left
    sys::TOwnerTimeSetter FTimes;            // folders' times, as their owner may set them
    int64_t FOffset;
    TTimeTolerance FTolerance;  // of the folder entered last
};

// Looks for an entry of the tree that a record of the list names, before
// a restore changes anything: the walk ends at the first it finds.
class TNamedEntryFinder : public TTreeVisitor {
public:
    TNamedEntryFinder(const std::string& top, const std::string& mask, const TSavedList& saved,
                      const std::string& listPath)
        : FSaved(saved), FMaker(top, mask, nullptr, listPath)
    {
    }

    bool Enter(TTreeFolder& folder) override
    {
        FMaker.Make(folder, FItems);
        for (const TTreeItem& item : FItems) {
            if (item.Path == kTop) continue;  // the top folder is there, whatever the list
            AnyEntry = true;
            if (FSaved.RecordOf(item.Path) >= 0) {
                Found = true;
                return false;
            }
        }
        return true;
    }

    bool Leave(const TTreeFolder&) override { return true; }

    bool AnyEntry = false;
    bool Found = false;

private:
    const TSavedList& FSaved;
    TItemMaker FMaker;
    std::vector<TTreeItem> FItems;
};

// The records a restore of the tree may use, the top folder's own left
// out (it names the folder given, whatever that is), where the tree has
// entries and not one of them has a record: the sign of a list restored
// onto the wrong folder. 0 otherwise, also where there is no such record
// or the tree is empty, which tell nothing of the folder.
size_t RecordsNamingNoEntry(const std::string& top, const TRestoreOptions& options, const TSavedList& saved)
{
    // The records of the top folder's entries are looked for there first,
    // by their very names: in the right folder one of the first is there,
    // and the tree need not be walked.
    constexpr size_t kFirstLooks = 256;
    size_t records = 0;
    size_t looks = 0;
    std::optional<sys::TFolderHandle> held;
    for (size_t id = 0; id < saved.RecordCount(); ++id) {
        if (!saved.Reachable(id)) continue;
        const std::string name = saved.RecordName(id);
        std::string_view folder, last;
        if (!SplitRecordName(name, folder, last)) continue;
        const bool isFolder = last.back() == '/';
        if (!isFolder && !sys::MatchesMask(std::string(last), options.Mask)) continue;
        ++records;
        if (folder != kTop || name.compare(0, 2, kTop) == 0 || looks >= kFirstLooks) continue;
        ++looks;
        if (!held) held.emplace(top);
        if (!held->IsValid()) continue;
        const std::string bare(last.substr(0, last.size() - (isFolder ? 1 : 0)));
        const sys::TEntryHandle entry(*held, bare);
        if (entry.Type() == (isFolder ? sys::TEntryType::Folder : sys::TEntryType::File)) return 0;
    }
    if (records == 0) return 0;
    TNamedEntryFinder finder(top, options.Mask, saved, options.List);
    WalkTree(top, options.Mask, finder);
    return finder.AnyEntry && !finder.Found ? records : 0;
}

// --only's folder as a record names it ("docs/img/"): empty parts and "."
// dropped; empty for the whole tree. Refused forms (OnlyRefusal) never
// come here.
std::string OnlyPath(const std::string& only)
{
    std::string path;
    size_t start = 0;
    while (start <= only.size()) {
        size_t end = only.find_first_of(kOnlySeparators, start);
        if (end == std::string::npos) end = only.size();
        const std::string_view part(only.data() + start, end - start);
        if (!part.empty() && part != ".") {
            path += part;
            path += '/';
        }
        start = end + 1;
    }
    return path;
}

// A record's name lies at or below the folder part ("docs/img/"; empty:
// the whole tree).
bool InPart(std::string_view name, const std::string& part)
{
    if (part.empty()) return true;
    if (name.substr(0, 2) == kTop) name.remove_prefix(2);
    return name.substr(0, part.size()) == part;
}

// Walks the tree below top for compare and restore, or with only the
// folder it names and what is below it, and nothing above: the folders on
// the way are entered one part at a time from the top's handle, never
// through a link. Where the folder (or one above it) is not there, its
// records are told by the visitor's Absent. False, with the reason shown,
// where the folder cannot be walked.
template <class TVisitor>
bool WalkPart(const std::string& top, const std::string& only, const std::string& mask,
              const TExclusions& exclusions, TVisitor& visitor, TTreeWalkStats& stats)
{
    const TExcludeFilter filter(exclusions);
    const std::string part = OnlyPath(only);
    if (part.empty()) {
        stats = WalkTree(top, mask, visitor, filter.Filter());
        return true;
    }
    if (exclusions.ExcludesPath(part)) return true;  // nothing in it is taken
    const auto refuse = [&](const std::string& why) {
        PrintError("--only: " + why);
        return false;
    };
    std::shared_ptr<const sys::TFolderHandle> held = std::make_shared<const sys::TFolderHandle>(top);
    if (held->Error() != 0)
        return refuse(sys::Format("cannot enter \"%s\". %s", top.c_str(), sys::SysErrorMessage(held->Error()).c_str()));
    std::string below;  // the path entered so far, below the top
    for (size_t start = 0; start < part.size();) {
        const size_t slash = part.find('/', start);
        const std::string name = part.substr(start, slash - start);
        below = part.substr(0, slash);
        start = slash + 1;
        const bool last = start == part.size();
        auto next = std::make_shared<const sys::TFolderHandle>(*held, name);
        const int error = next->Error();
        if (error == ELOOP)
            return refuse(sys::Format("\"%s\" is a symbolic link, which is never followed",
                                      sys::JoinPath(top, below).c_str()));
        if (error == ENOTDIR && last)
            return refuse(sys::Format("\"%s\" is not a folder", sys::JoinPath(top, below).c_str()));
        if (error == ENOENT || error == ENOTDIR) {
            visitor.Absent(part);
            return true;
        }
        if (error != 0)
            return refuse(sys::Format("cannot enter \"%s\". %s", sys::JoinPath(top, below).c_str(),
                                      sys::SysErrorMessage(error).c_str()));
        // The walk enters the folder itself from its parent, as it enters
        // any subfolder.
        if (last) {
            stats = WalkTreePart({held, name, part, sys::JoinPath(top, below)}, mask, visitor, filter.Filter());
            return true;
        }
        held = std::move(next);
    }
    return true;
}

}  // namespace

bool IsTreeList(const TSavedList& saved)
{
    std::string field;
    for (int i = 0; i < saved.Count(); ++i) {
        sys::TCommaTextReader reader(saved.Line(i));
        if (!reader.Next(field)) return false;
        if (field.find('/') != std::string::npos) return true;
    }
    return false;
}

bool CheckTreeList(const std::string& listPath, const TSavedList& saved, const std::string& mask,
                   const std::vector<std::string>& exclude, const std::string& only)
{
    const TExclusions exclusions(exclude);
    const std::string part = OnlyPath(only);
    int badLine = saved.FirstEmptyLine();
    std::string message;
    if (badLine >= 0) {
        try {
            sys::ListIndexError(0);
        } catch (const EError& e) {
            message = e.Message();
        }
    }
    for (size_t id = 0; id < saved.RecordCount(); ++id) {
        const int line = saved.RecordLine(id);
        if (!saved.Reachable(id) || (badLine >= 0 && line > badLine)) continue;
        const std::string name = saved.RecordName(id);
        std::string_view folder, last;
        if (SplitRecordName(name, folder, last) && last.back() != '/' && !sys::MatchesMask(std::string(last), mask))
            continue;
        if (!InPart(name, part) || exclusions.ExcludesPath(name)) continue;
        try {
            saved.CheckRecord(id);
        } catch (const EError& e) {
            badLine = line;
            message = e.Message();
        }
    }
    if (badLine < 0) return true;
    PrintError(AboutRecord(listPath, badLine, message));
    return false;
}

int SaveTree(const TSaveOptions& options)
{
    const bool toStdout = options.Output == kStdStream;
    if (!toStdout && !options.Force && sys::EntryExists(options.Output)) {
        PrintError(sys::Format("\"%s\" already exists. Use --force to overwrite it.", options.Output.c_str()));
        return kExitTrouble;
    }
    TTreeWalkStats stats;
    bool failed = false;
    const TExclusions exclusions(options.Exclude);
    const TExcludeFilter filter(exclusions);
    try {
        if (toStdout) {
            // Standard output cannot be taken back: the list is written
            // whole once it is known, as a list file is replaced.
            TSaveVisitor visitor(options, true, nullptr);
            stats = WalkTree(options.Folder, options.Mask, visitor, filter.Filter());
            failed = visitor.Failed();
            if (!options.Quiet) PrintSkips(stats);
            if (failed && !options.KeepGoing) return kExitTrouble;
            sys::TStringList header;
            AddListFileHeader(header, kListTitle);
            const std::string head = header.Text();
            std::fwrite(head.data(), 1, head.size(), stdout);
            std::fwrite(visitor.Text().data(), 1, visitor.Text().size(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) && !failed ? kExitSame : kExitTrouble;
        }
        // The records go to a new file beside the target as they are made;
        // the target is replaced only once every one is made.
        TListFileWriter writer(options.Output, kListTitle);
        TListInTree listIn(writer, options.Mask);
        TSaveVisitor visitor(options, false, [&writer](const std::string& text) { writer.Add(text); }, &listIn);
        stats = WalkTree(options.Folder, options.Mask, visitor, filter.Filter());
        failed = visitor.Failed();
        if (!options.Quiet) PrintSkips(stats);
        if (failed && !options.KeepGoing) return kExitTrouble;
        visitor.Flush();
        listIn.BeforeCommit();
        writer.Commit();
        listIn.AfterCommit();
    } catch (const EError& e) {
        PrintError(e.Message());
        return kExitTrouble;
    }
    if (!options.Quiet)
        sys::WriteText(stdout, "Attributes and age of the files are saved in \"" + sys::DisplayName(options.Output) +
                                   "\".\n");
    return failed ? kExitTrouble : kExitSame;
}

int CompareTree(const TCompareOptions& options, const TSavedList& saved)
{
    const std::string top = options.FolderGiven ? options.Folder : sys::ExtractFileDir(options.List);
    const TExclusions exclusions(options.Exclude);
    TCompareVisitor visitor(options, top, saved, exclusions);
    TTreeWalkStats stats;
    if (!WalkPart(top, options.Only, options.Mask, exclusions, visitor, stats)) return kExitTrouble;
    if (!options.Output.Quiet) PrintSkips(stats);
    PrintSummary(visitor.Exit.Counts, TSummaryKind::Compare, options.Output, options.OnlyDiff);
    return visitor.Exit.Code();
}

int RestoreTree(const TRestoreOptions& options, const TSavedList& saved)
{
    const std::string top = options.FolderGiven ? options.Folder : sys::ExtractFileDir(options.List);
    if (!options.Force) {
        if (const size_t records = RecordsNamingNoEntry(top, options, saved)) {
            PrintError(WrongFolderMessage(options.List, records, top));
            return kExitTrouble;
        }
    }
    const TExclusions exclusions(options.Exclude);
    TRestoreVisitor visitor(options, top, saved, exclusions);
    TTreeWalkStats stats;
    if (!WalkPart(top, options.Only, options.Mask, exclusions, visitor, stats)) return kExitTrouble;
    if (!options.Output.Quiet) PrintSkips(stats);
    PrintSummary(visitor.Exit.Counts, options.DryRun ? TSummaryKind::DryRun : TSummaryKind::Restore, options.Output,
                 options.OnlyDiff);
    return visitor.Exit.Code();
}

}  // namespace cli
