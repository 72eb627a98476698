#include "ListFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "FileProps.h"
#include "sys/EntryKind.h"
#include "sys/FileAttributes.h"
#include "sys/FileHandle.h"
#include "sys/FileReplacement.h"
#include "sys/ListText.h"
#include "sys/Parallel.h"
#include "sys/SysUtils.h"

using sys::EError;
using sys::Format;
using sys::TStringList;

namespace {

void AppendUpperAscii(std::string& out, const std::string& text) {
    out.reserve(out.size() + text.size());
    for (char c : text) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

[[noreturn]] void CannotCreate(const std::string& path, const std::string& reason) {
    throw EError(Format("Cannot create file \"%s\". %s", sys::ExpandFileName(path).c_str(), reason.c_str()));
}

[[noreturn]] void CannotCreate(const std::string& path, int code) { CannotCreate(path, sys::SysErrorMessage(code)); }

// A write that failed once the file was made (a full disk, a quota, an I/O
// error): the message the platform's stream gives comes first, as ever,
// then the file and the system's reason on a line of their own.
[[noreturn]] void CannotWrite(const std::string& path, int code) {
    throw EError(Format("Stream write error. \"%s\". %s", sys::ExpandFileName(path).c_str(),
                        sys::SysErrorMessage(code).c_str()));
}

// A link at the list's path that another user may have planted: following
// it would let them choose which file the list replaces or makes.
[[noreturn]] void ForeignLink(const std::string& path) {
    CannotCreate(path, "It is a symbolic link owned by another user, not followed");
}

[[noreturn]] void CannotOpen(const std::string& path, const std::string& reason) {
    throw EError(Format("Cannot open file \"%s\". %s", sys::ExpandFileName(path).c_str(), reason.c_str()));
}

// Why an entry that is neither a regular file nor a folder cannot be a list
// file; empty for those two.
std::string NotARegularFile(sys::TEntryKind kind) {
    switch (kind) {
    case sys::TEntryKind::Missing:
    case sys::TEntryKind::Regular:
    case sys::TEntryKind::Folder: return {};
    case sys::TEntryKind::Device: return "It is a device, not a regular file";
    case sys::TEntryKind::Fifo: return "It is a FIFO (named pipe), not a regular file";
    case sys::TEntryKind::Socket: return "It is a socket, not a regular file";
    case sys::TEntryKind::Other: break;
    }
    return "It is not a regular file";
}

}  // namespace

std::string LineBreakMessage(const std::string& path) {
    return Format("The name of \"%s\" holds a line break, which a list file cannot store.", path.c_str());
}

std::string TimeTextMessage(const std::string& path, const TExactTime& time) {
    return Format("\"%s\": last-write time %lld s after 1970 cannot be written in a list.", path.c_str(),
                  static_cast<long long>(time.Seconds));
}

TSavedWord KindOfSavedWord(int32_t word) {
    if (word < 1) return TSavedWord::None;
    return word > 0xFFFF ? TSavedWord::Bad : TSavedWord::Word;
}

bool LooksLikeExactTime(std::string_view field) {
    if (field.size() < 5 || field[4] != '-') return false;
    return std::all_of(field.begin(), field.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

[[noreturn]] void BadWordError(const std::string& field) {
    throw EError(Format("'%s' is not a valid attribute word", field.c_str()));
}

[[noreturn]] void BadTimeError(const std::string& field) {
    throw EError(Format("'%s' is not a valid exact time", field.c_str()));
}

}  // namespace

TSavedList::TSaved ReadRecordFields(const std::vector<std::string>& fields) {
    // In the order of the lookups: the word's field, the age's, then the
    // rules on what they hold.
    if (fields.size() < 2) sys::ListIndexError(fields.empty() ? 0 : 1);
    TSavedList::TSaved saved;
    saved.Attr = sys::StrToInt(fields[1]);
    if (fields.size() < 3) sys::ListIndexError(2);
    saved.Age = sys::StrToInt(fields[2]);
    if (KindOfSavedWord(saved.Attr) == TSavedWord::Bad) BadWordError(fields[1]);
    if (fields.size() > 3) {
        saved.HasTime = ParseExactTime(fields[3], saved.Time);
        if (!saved.HasTime && LooksLikeExactTime(fields[3])) BadTimeError(fields[3]);
    }
    return saved;
}

void LineBreakError(const std::string& path) {
    throw EError(LineBreakMessage(path));
}

bool AppendRecordLine(std::string& out, std::string_view name, uint32_t attr, int32_t age) {
    return AppendRecordLine(out, name, attr, age, nullptr);
}

bool AppendRecordLine(std::string& out, std::string_view name, uint32_t attr, int32_t age, const TExactTime* time) {
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    const size_t start = out.size();
    // The numbers never need quotes: digits and a minus sign only.
    std::string converted;
    sys::AppendQuotedField(out, sys::ListFormOfName(name, converted));
    char number[16];
    out += ',';
    out.append(number, std::to_chars(number, number + sizeof number, static_cast<int32_t>(attr)).ptr);
    out += ',';
    out.append(number, std::to_chars(number, number + sizeof number, age).ptr);
    if (time) {
        out += ',';
        if (!AppendExactTime(out, *time)) {
            out.resize(start);
            return false;
        }
    }
    out += "\r\n";
    return true;
}

std::string BuildRecord(const std::string& path, const std::string& name, uint32_t attr, int32_t age) {
    std::string record;
    if (!AppendRecordLine(record, name, attr, age)) LineBreakError(path);
    record.resize(record.size() - 2);
    return record;
}

namespace {

constexpr std::string_view kHeaderStart = "// This file is generated by ";

}  // namespace

void AddListFileHeader(TStringList& lines, const std::string& title) {
    lines.Insert(0, "");
    lines.Insert(0, "// Do not edit!");
    lines.Insert(0, std::string(kHeaderStart) + title + ".");
}

bool BeginsAsListFile(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    // The prefix holds no line end and no NUL (where the reader stops), so
    // a first line that ends before it is no header.
    return text.substr(0, kHeaderStart.size()) == kHeaderStart;
}

void WriteListFile(const std::string& path, const std::string& title, const TStringList& records) {
    TListFileWriter writer(path, title);
    writer.Add(records.Text());
    writer.Commit();
}

namespace {

// How often a step that runs beside the caller lets it turn.
constexpr int kTurnEvery = 50;

}  // namespace

TListFileWriter::TListFileWriter(const std::string& path, const std::string& title, TTurn turn)
    : FPath(path), FTurn(std::move(turn))
{
    // A symbolic link is written through, as the platform's create call
    // does, only where no other user can have put it; otherwise nothing is
    // made, not even beside the file it leads to, and Commit refuses.
    FForeignLink = !sys::ResolveOwnLinks(path, FTarget);
    if (FForeignLink) return;
    FReplacement = std::make_unique<sys::TFileReplacement>();
    // The new file is made at once, so the text goes to it while it is
    // made. Removing what killed writers left reads the whole folder.
    bool begun = false;
    FCancelled = !sys::RunBeside([&] { begun = FReplacement->Begin(FTarget); }, FTurn, kTurnEvery);
    if (!begun) FReplacement.reset();
    TStringList header;
    AddListFileHeader(header, title);
    Add(header.Text());
}

TListFileWriter::~TListFileWriter() = default;

std::string TListFileWriter::TempName() const {
    return FReplacement ? FReplacement->TempName() : std::string();
}

void TListFileWriter::Add(std::string_view lines) {
    if (FForeignLink) return;  // refused at Commit: nothing to keep
    if (FReplacement)
        FReplacement->Append(lines);
    else
        FText += lines;
}

bool TListFileWriter::Commit() {
    if (FCancelled) {
        FReplacement.reset();
        return false;
    }
    const std::string& path = FPath;
    const std::string& target = FTarget;
    // Looked at again: a save may take long, and a link planted since the
    // start is refused too.
    std::string now;
    if (FForeignLink || !sys::ResolveOwnLinks(path, now)) {
        FReplacement.reset();
        ForeignLink(path);
    }

    // The refusals the platform's create call gives come first.
    const sys::TEntryKind kind = sys::EntryKind(target);
    const bool exists = kind != sys::TEntryKind::Missing;
    sys::TFileHandle guard;
    if (exists) {
        if (kind == sys::TEntryKind::Folder) CannotCreate(path, EISDIR);
        // A device or a pipe is never replaced or removed.
        if (const std::string reason = NotARegularFile(kind); !reason.empty()) CannotCreate(path, reason);
        // Only what the file stores refuses it; a name beginning with "."
        // alone does not.
        const uint32_t attr = sys::GetStoredFileAttributes(target);
        if (attr != sys::INVALID_FILE_ATTRIBUTES && !sys::ReplaceRefusal(attr).empty())
            throw EError(Format("Cannot create file \"%s\". %s", sys::ExpandFileName(path).c_str(),
                                sys::ReplaceRefusal(attr).c_str()));
        // Held until the new file has replaced it, so no other open of ours
        // sees a half-done replacement.
        guard = sys::TFileHandle::OpenExclusiveWrite(target);
        if (!guard.IsValid()) CannotCreate(path, sys::GetLastError());
    } else if (sys::GetLastError() != ENOENT) {
        CannotCreate(path, sys::GetLastError());
    }

    // Each step below keeps the error of its own thread for the messages.
    sys::TReplaceFailure failure = sys::TReplaceFailure::None;
    int error = 0;
    if (!FReplacement) {
        // No new file could be made beside the target: once more, whole.
        sys::RunBeside(
            [&] {
                failure = sys::ReplaceFile(target, FText);
                error = sys::GetLastError();
            },
            FTurn, kTurnEvery);
        switch (failure) {
        case sys::TReplaceFailure::None:
            return true;
        case sys::TReplaceFailure::Write:
            CannotWrite(path, error);
        case sys::TReplaceFailure::Create:
            // A writable list file in a folder we may not create files in is
            // still rewritten, in place, as the platform's create call would;
            // the rewrite keeps the old text whole when it fails.
            if (exists && (error == EACCES || error == EPERM)) {
                if (!guard.Rewrite(FText)) CannotWrite(path, sys::GetLastError());
                return true;
            }
            CannotCreate(path, error);
        case sys::TReplaceFailure::Rename:
            CannotCreate(path, error);
        }
        return true;
    }

    // Most of the text is on its way to disk already: what is left is the
    // rest of it and the flush.
    const bool go = sys::RunBeside(
        [&] {
            failure = FReplacement->Finish();
            error = sys::GetLastError();
        },
        FTurn, kTurnEvery);
    if (failure == sys::TReplaceFailure::Write) CannotWrite(path, error);
    if (failure != sys::TReplaceFailure::None) CannotCreate(path, error);
    if (!go) {
        FReplacement->Abandon();
        return false;
    }
    // Once the new file takes the target's place, a cancel comes too late.
    if (sys::ReplaceNeedsTargetClosed) guard.Close();
    sys::RunBeside(
        [&] {
            failure = FReplacement->Replace();
            error = sys::GetLastError();
        },
        FTurn, kTurnEvery);
    if (failure != sys::TReplaceFailure::None) CannotCreate(path, error);
    return true;
}

// --- Records made on two threads ---------------------------------------------

namespace {

constexpr size_t kNamesPerPiece = 64;  // names a thread takes at a time
constexpr size_t kHelperFrom = 256;    // fewer are not worth a second thread

}  // namespace

struct TRecordMaker::TPiece {
    std::string Text;            // the record lines of the piece's names
    size_t Failed = SIZE_MAX;    // the first of them that failed
    TFolderReader::TFailure Failure = TFolderReader::TFailure::None;  // None: a line break or FailedTime
    TExactTime FailedTime;       // a time that has no text
};

TRecordMaker::TRecordMaker(const std::string& folder)
    : FReader(std::make_unique<TFolderReader>(folder)), FWork(std::make_unique<sys::TWorkShare>()) {}

TRecordMaker::~TRecordMaker() = default;

void TRecordMaker::Append(const std::vector<std::string_view>& names, std::string& text) {
    const size_t count = names.size();
    const size_t pieces = (count + kNamesPerPiece - 1) / kNamesPerPiece;
    if (FPieces.size() < pieces) FPieces.resize(pieces);
    const TFolderReader& reader = *FReader;
    FWork->Run(count, kNamesPerPiece, kHelperFrom, [&](size_t first, size_t last) {
        TPiece& piece = FPieces[first / kNamesPerPiece];
        piece.Text.clear();
        piece.Failed = SIZE_MAX;
        for (size_t i = first; i < last; ++i) {
            TFolderReader::TValues values;
            const TFolderReader::TFailure failure = reader.TryRead(names[i], values);
            if (failure == TFolderReader::TFailure::None &&
                AppendRecordLine(piece.Text, names[i], values.Attr, values.Age, &values.Time))
                continue;
            // What comes after it in the piece does not matter.
            piece.Failed = i;
            piece.Failure = failure;
            piece.FailedTime = values.Time;
            return;
        }
    });
    // The first name that failed, in their order, is the one a walk one by
    // one would have stopped at.
    size_t size = 0;
    for (size_t p = 0; p < pieces; ++p) {
        const TPiece& piece = FPieces[p];
        if (piece.Failed != SIZE_MAX) {
            const std::string_view name = names[piece.Failed];
            if (piece.Failure != TFolderReader::TFailure::None) reader.Raise(name, piece.Failure);
            if (name.find_first_of("\r\n") != std::string_view::npos) LineBreakError(reader.PathOf(name));
            throw EError(TimeTextMessage(reader.PathOf(name), piece.FailedTime));
        }
        size += piece.Text.size();
    }
    text.reserve(text.size() + size);
    for (size_t p = 0; p < pieces; ++p) text += FPieces[p].Text;
}

std::string ReadListFileText(const std::string& path) {
    std::string data;
    // Only a regular file is read: a device would give bytes without
    // end, and nothing waits on a pipe. Checked before opening, so a
    // device is never opened, and again on what was opened.
    if (const std::string reason = NotARegularFile(sys::EntryKind(path)); !reason.empty()) CannotOpen(path, reason);
    sys::TFileHandle file = sys::TFileHandle::OpenShareRead(path);
    if (!file.IsValid()) CannotOpen(path, sys::SysErrorMessage(sys::GetLastError()));
    if (const std::string reason = NotARegularFile(sys::EntryKind(file)); !reason.empty()) CannotOpen(path, reason);
    if (!file.ReadAll(data)) throw EError("Stream read error");
    return data;
}

EListTooShort::EListTooShort(int lines) : EError(Format("List index out of bounds (%d)", 0)), FLines(lines) {}

void TSavedList::LoadFromFile(const std::string& path) {
    LoadFromText(ReadListFileText(path));
}

void TSavedList::LoadFromText(std::string data) {
    sys::NamesFromListText(data);
    std::vector<std::string_view> views;
    sys::SplitLines(data, views);
    // The header is dropped unread, whatever the first three lines hold;
    // a shorter file fails as removing a missing first line does.
    if (views.size() < 3) throw EListTooShort(static_cast<int>(views.size()));
    std::vector<Span> lines;
    lines.reserve(views.size() - 3);
    sys::AdviseLargePages(lines.data(), lines.capacity() * sizeof(Span));
    for (size_t i = 3; i < views.size(); ++i)
        lines.push_back({static_cast<size_t>(views[i].data() - data.data()), views[i].size()});
    Index(std::move(data), std::move(lines));
}

void TSavedList::Assign(const TStringList& lines) {
    std::string text;
    std::vector<Span> spans;
    spans.reserve(static_cast<size_t>(lines.Count()));
    for (const std::string& line : lines.Items()) {
        spans.push_back({text.size(), line.size()});
        text += line;
    }
    Index(std::move(text), std::move(spans));
}

std::string_view TSavedList::Line(int index) const {
    if (index < 0 || index >= Count()) sys::ListIndexError(index);
    const Span& span = FLines[static_cast<size_t>(index)];
    return std::string_view(FText).substr(span.Offset, span.Length);
}

TStringList TSavedList::Lines() const {
    TStringList lines;
    for (int i = 0; i < Count(); ++i) lines.Add(std::string(Line(i)));
    return lines;
}

namespace {

size_t HashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

int TSavedList::FindRecord(std::string_view key, size_t hash) const {
    if (FSlots.empty()) return -1;
    const size_t mask = FSlots.size() - 1;
    const uint64_t tag = static_cast<uint64_t>(hash) & 0xFFFFFFFF00000000u;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = FSlots[slot];
        if (entry == 0) return -1;
        if ((entry & 0xFFFFFFFF00000000u) != tag) continue;
        const auto index = static_cast<size_t>((entry & 0xFFFFFFFFu) - 1);
        const Record& record = FRecords[index];
        if (std::string_view(FKeys).substr(record.KeyOffset, record.KeyLength) == key) return static_cast<int>(index);
    }
}

void TSavedList::Index(std::string text, std::vector<Span> lines) {
    FText.swap(text);
    FLines.swap(lines);
    FRecords.clear();
    FSpellings.clear();
    FBySpelling.clear();
    FKeys.clear();
    FFirstEmptyLine = kNoLine;
    const size_t count = FLines.size();
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    // Large lists fill these at once: large pages spare most page faults.
    FSlots.clear();
    FSlots.reserve(slots);
    sys::AdviseLargePages(FSlots.data(), slots * sizeof(uint64_t));
    FSlots.resize(slots, 0);
    FRecords.reserve(count);
    sys::AdviseLargePages(FRecords.data(), count * sizeof(Record));
    FKeys.reserve(FText.size());  // a name is never longer than its line
    sys::AdviseLargePages(FKeys.data(), FText.size());

    // Lines are taken in batches: the keys of a batch are parsed and their
    // slots prefetched before any is probed, so the probes overlap their
    // cache misses instead of waiting for each in turn.
    constexpr size_t kBatch = 16;
    struct Pending {
        std::string Fields[4];
        std::string Key;
        size_t Hash = 0;
        int FieldCount = 0;
    };
    std::vector<Pending> batch(kBatch);
    const size_t mask = FSlots.size() - 1;
    const auto fill = [](Record& record, const Pending& p, size_t line) {
        record.Line = static_cast<int>(line);
        record.FieldCount = static_cast<uint8_t>(p.FieldCount);
        if (p.FieldCount > 1) record.AttrValid = sys::TryStrToInt(p.Fields[1], record.Attr);
        if (p.FieldCount > 2) record.AgeValid = sys::TryStrToInt(p.Fields[2], record.Age);
        record.TimeValid = p.FieldCount > 3 && ParseExactTime(p.Fields[3], record.Time);
        record.WordBad = record.AttrValid && KindOfSavedWord(record.Attr) == TSavedWord::Bad;
        record.TimeBad = p.FieldCount > 3 && !record.TimeValid && LooksLikeExactTime(p.Fields[3]);
    };
    // Every line is indexed, also behind a line without fields: a record
    // there is never used, but its spelling may still be the one a name
    // asks for, and then that name's lookup fails as its scan would.
    for (size_t first = 0; first < count; first += kBatch) {
        const size_t last = std::min(count, first + kBatch);
        for (size_t line = first; line < last; ++line) {
            Pending& p = batch[line - first];
            sys::TCommaTextReader reader(Line(static_cast<int>(line)));
            p.FieldCount = 0;
            while (p.FieldCount < 4 && reader.Next(p.Fields[p.FieldCount])) ++p.FieldCount;
            if (p.FieldCount == 0) continue;
            p.Key.clear();
            AppendUpperAscii(p.Key, p.Fields[0]);
            p.Hash = HashKey(p.Key);
            __builtin_prefetch(&FSlots[p.Hash & mask]);
        }
        for (size_t line = first; line < last; ++line) {
            Pending& p = batch[line - first];
            if (p.FieldCount == 0) {
                if (FFirstEmptyLine == kNoLine) FFirstEmptyLine = static_cast<int>(line);
                continue;
            }
            if (const int found = FindRecord(p.Key, p.Hash); found >= 0) {
                // The first record of each spelling wins. Spellings are
                // looked up by hash, so a name in many spellings costs no
                // more than as many names would.
                Record& head = FRecords[static_cast<size_t>(found)];
                if (!head.OtherSpellings) {
                    std::string headName = FirstField(head.Line);
                    if (headName == p.Fields[0]) continue;
                    FBySpelling.emplace(std::move(headName), -1 - found);
                    head.OtherSpellings = true;
                }
                if (FBySpelling.count(p.Fields[0])) continue;
                Record spelling;
                fill(spelling, p, line);
                FBySpelling.emplace(p.Fields[0], static_cast<int>(FSpellings.size()));
                FSpellings.push_back(spelling);
                continue;
            }

            Record record;
            record.KeyOffset = static_cast<uint32_t>(FKeys.size());
            record.KeyLength = static_cast<uint32_t>(p.Key.size());
            FKeys += p.Key;
            fill(record, p, line);
            FRecords.push_back(record);

            size_t slot = p.Hash & mask;
            while (FSlots[slot] != 0) slot = (slot + 1) & mask;
            FSlots[slot] = (static_cast<uint64_t>(p.Hash) & 0xFFFFFFFF00000000u) | FRecords.size();
        }
    }
    FLastFound = 0;
}

std::string TSavedList::FirstField(int line) const {
    std::string field;
    sys::TCommaTextReader(Line(line)).Next(field);
    return field;
}

const TSavedList::Record& TSavedList::Spelling(const Record& first, const std::string& name) const {
    const auto it = FBySpelling.find(name);
    if (it == FBySpelling.end()) return first;
    return it->second < 0 ? FRecords[static_cast<size_t>(-1 - it->second)] : FSpellings[static_cast<size_t>(it->second)];
}

const TSavedList::Record* TSavedList::Find(const std::string& name) const {
    thread_local std::string key;
    key.clear();
    AppendUpperAscii(key, name);
    const std::string_view keys(FKeys);
    int found = -1;
    for (size_t hint = FLastFound; hint < FLastFound + 2 && hint < FRecords.size(); ++hint) {
        const Record& record = FRecords[hint];
        if (keys.substr(record.KeyOffset, record.KeyLength) == key) {
            found = static_cast<int>(hint);
            break;
        }
    }
    if (found < 0) found = FindRecord(key, HashKey(key));
    if (found < 0) {
        if (FFirstEmptyLine != kNoLine) sys::ListIndexError(0);
        return nullptr;
    }
    FLastFound = static_cast<size_t>(found);
    const Record& first = FRecords[static_cast<size_t>(found)];
    const Record& record = first.OtherSpellings ? Spelling(first, name) : first;
    if (record.Line > FFirstEmptyLine) sys::ListIndexError(0);
    return &record;
}

void TSavedList::Check(const Record& record, int field) const {
    if (record.FieldCount <= field) sys::ListIndexError(field);
    if (!(field == 1 ? record.AttrValid : record.AgeValid)) {
        std::vector<std::string> fields;
        sys::SplitCommaText(Line(record.Line), fields);
        sys::StrToInt(fields[static_cast<size_t>(field)]);  // raises with the field's text
    }
}

void TSavedList::CheckAll(const Record& record) const {
    Check(record, 1);
    Check(record, 2);
    if (!record.WordBad && !record.TimeBad) return;
    // The fields are read again for the message: only a bad record costs that.
    std::vector<std::string> fields;
    sys::SplitCommaText(Line(record.Line), fields);
    ReadRecordFields(fields);
}

int32_t TSavedList::Lookup(const std::string& name, int field) const {
    const Record* record = Find(name);
    if (!record) return 0;
    Check(*record, field);
    return field == 1 ? record->Attr : record->Age;
}

TSavedList::TSaved TSavedList::Saved(const std::string& name) const {
    TSaved saved;
    const Record* record = Find(name);
    if (!record) return saved;
    CheckAll(*record);
    saved.Attr = record->Attr;
    saved.Age = record->Age;
    saved.HasTime = record->TimeValid;
    saved.Time = record->Time;
    return saved;
}

int TSavedList::FailingLine(const std::string& name) const {
    try {
        const Record* record = Find(name);
        if (!record) return -1;
        CheckAll(*record);
        return -1;
    } catch (const EError&) {
    }
    // Where the failure is: the line without fields a scan meets first, or
    // the record itself.
    std::string key;
    AppendUpperAscii(key, name);
    const int found = FindRecord(key, HashKey(key));
    if (found < 0) return FFirstEmptyLine == kNoLine ? -1 : FFirstEmptyLine;
    const Record& first = FRecords[static_cast<size_t>(found)];
    const Record& record = first.OtherSpellings ? Spelling(first, name) : first;
    return record.Line > FFirstEmptyLine ? FFirstEmptyLine : record.Line;
}

void TSavedList::CheckRecord(size_t id) const {
    CheckAll(id < FRecords.size() ? FRecords[id] : FSpellings[id - FRecords.size()]);
}

std::optional<std::string> SavedPropertiesText(const TSavedList::TSaved& saved, int64_t utcOffsetSeconds) {
    if (KindOfSavedWord(saved.Attr) != TSavedWord::Word) return std::nullopt;
    std::string text = AttrToStr(static_cast<uint32_t>(saved.Attr));
    text += ' ';
    if (saved.HasTime)
        AppendTimeStr(text, saved.Time, utcOffsetSeconds);
    else
        AppendAgeStr(text, saved.Age);
    return text;
}

int TSavedList::RecordOf(const std::string& name) const {
    std::string key;
    AppendUpperAscii(key, name);
    const int found = FindRecord(key, HashKey(key));
    if (found < 0) return -1;
    const Record& first = FRecords[static_cast<size_t>(found)];
    int id = found;
    if (first.OtherSpellings) {
        const auto it = FBySpelling.find(name);
        if (it != FBySpelling.end())
            id = it->second < 0 ? -1 - it->second : static_cast<int>(FRecords.size()) + it->second;
    }
    return Reachable(static_cast<size_t>(id)) ? id : -1;
}
