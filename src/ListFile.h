// The list file: records of saved file properties, written whole and
// looked up by file name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ExactTime.h"
#include "sys/Classes.h"

namespace sys {
class TFileReplacement;
class TWorkShare;
}  // namespace sys

// One record: name, attribute word and age, joined by the field-writing
// rule. A name holding a line break cannot be carried by the format and
// is refused with a message naming path.
std::string BuildRecord(const std::string& path, const std::string& name, uint32_t attr, int32_t age);
// The record of BuildRecord and its CR LF, appended to out; false, with
// nothing appended, for a name holding a line break.
bool AppendRecordLine(std::string& out, std::string_view name, uint32_t attr, int32_t age);
// As AppendRecordLine, with the exact time as a fourth field where time is
// given (the three fields of the window's lists otherwise). False, with
// nothing appended, also for a time that has no text.
bool AppendRecordLine(std::string& out, std::string_view name, uint32_t attr, int32_t age, const TExactTime* time);
// BuildRecord's refusal of a name holding a line break, and its message.
[[noreturn]] void LineBreakError(const std::string& path);
std::string LineBreakMessage(const std::string& path);

// The three header lines.
void AddListFileHeader(sys::TStringList& lines, const std::string& title);

// Writes header and records, each line followed by CR LF, bytes unchanged.
// The text goes to a temporary file beside the target, renamed over it
// only when complete; where the folder refuses new files, a writable
// target is rewritten in place. A symbolic link at path is followed only
// where no other user can have planted it (sys::ResolveOwnLinks). Fails with
// "Cannot create file \"%s\". %s" (also for a target that is a device,
// FIFO or socket, which is never replaced, and for a link that is not
// followed) or, once the write itself fails, "Stream write error." with
// the file and the system's reason on a second line; a failure leaves an
// existing target whole.
void WriteListFile(const std::string& path, const std::string& title, const sys::TStringList& records);

// WriteListFile for records made while it writes: the header and then the
// record lines go to a new file beside the target as they come, and only
// Commit makes the checks that refuse a target and replaces it, with the
// same messages. Dropped before that, it leaves the target as it was and
// no new file behind.
class TListFileWriter {
public:
    // Called now and then while a step that may block for long (removing
    // what killed writers left, the flush to disk) runs on a thread of its
    // own; false from it cancels the write.
    using TTurn = std::function<bool()>;

    TListFileWriter(const std::string& path, const std::string& title, TTurn turn = {});
    TListFileWriter(const TListFileWriter&) = delete;
    TListFileWriter& operator=(const TListFileWriter&) = delete;
    ~TListFileWriter();

    // Record lines, each with its CR LF.
    void Add(std::string_view lines);
    // The name of the new file the lines go to until Commit, in the
    // target's folder; empty where there is none (the target is then
    // rewritten in place).
    std::string TempName() const;
    // The file the list replaces or makes: the path, links followed.
    const std::string& Target() const { return FTarget; }
    // True once the target holds the list; false when turn cancelled the
    // write first, and then nothing is written.
    bool Commit();

private:
    std::string FPath;
    std::string FTarget;  // links followed
    TTurn FTurn;
    bool FCancelled = false;
    bool FForeignLink = false;  // a link at path that is not followed
    std::unique_ptr<sys::TFileReplacement> FReplacement;
    // Where no new file can be made beside the target: the whole text, for
    // the refusal or the rewrite in place.
    std::string FText;
};

// The rules every reader of a record keeps (compare, restore, show and the
// window), in one place.
//
// The saved word: below 1 there is no record (the window's column shows
// "N/A" for it); from 1 to 0xFFFF it is an attribute word; a word with
// bits above those is none a file can have, and the record is bad, so it
// is never written to a file.
enum class TSavedWord { None, Word, Bad };
TSavedWord KindOfSavedWord(int32_t word);
// A fourth field that begins as an exact time does (four digits and a
// dash) must be one exactly, else the record is bad; any other fourth
// field is ignored, as the three-field lookups ignore it.
bool LooksLikeExactTime(std::string_view field);

class TFolderReader;

// Reads the named files of one folder afresh and makes their record lines,
// the reading and the making shared between two threads.
class TRecordMaker {
public:
    explicit TRecordMaker(const std::string& folder);
    TRecordMaker(const TRecordMaker&) = delete;
    TRecordMaker& operator=(const TRecordMaker&) = delete;
    ~TRecordMaker();

    // Appends the record lines of names, in their order, to text. Fails
    // as reading each file (GetAttr, then GetAge) and building its record
    // one by one in that order would: with the failure of the first name
    // that fails, and then text is as it was.
    void Append(const std::vector<std::string_view>& names, std::string& text);

private:
    struct TPiece;
    std::unique_ptr<TFolderReader> FReader;
    std::unique_ptr<sys::TWorkShare> FWork;
    std::vector<TPiece> FPieces;
};

// The record lines of the last loaded list file, header removed, with an
// index by name so that a lookup costs the same whatever their number.
class TSavedList {
public:
    // Reads the file (shared for reading), splits it into lines and drops
    // the first three. Fails with "Cannot open file \"%s\". %s" (also for
    // anything but a regular file, which is never read) or "List index out
    // of bounds (0)"; on failure the list stays as it was.
    void LoadFromFile(const std::string& path);
    // As LoadFromFile, for the whole text of a list already read.
    void LoadFromText(std::string data);
    // Takes record lines (header already removed).
    void Assign(const sys::TStringList& lines);
    void Clear() { Assign({}); }

    int Count() const { return static_cast<int>(FLines.size()); }
    std::string_view Line(int index) const;
    // A copy of the record lines.
    sys::TStringList Lines() const;

    // The saved word / age of name's record, or 0 when it has none. Its
    // record is the first whose name equals name byte for byte, else the
    // first that equals it with letters a to z matched to A to Z (so two
    // files whose names differ only in that case each find their own).
    // Fails exactly as a scan from the first line to that record would:
    // "List index out of bounds (0)" when a line without fields comes
    // before it (or anywhere, when there is no record), "(1)" or "(2)"
    // when the record lacks the field, "'%s' is not a valid integer value"
    // when the field is no number.
    int32_t SavedAttr(const std::string& name) const { return Lookup(name, 1); }
    int32_t SavedAge(const std::string& name) const { return Lookup(name, 2); }

    // All that name's record holds, looked up once: fails as SavedAttr and
    // then SavedAge would, and then for a bad word ("'%s' is not a valid
    // attribute word") or a bad time ("'%s' is not a valid exact time").
    // Time is the exact time of a fourth field of the exact form.
    struct TSaved {
        int32_t Attr = 0;
        int32_t Age = 0;
        bool HasTime = false;
        TExactTime Time;
        // An attribute word and a time: a saved age, or field 4 (whose age
        // field may be 0, for a time an age cannot hold). Anything else is
        // no record, and its file is left as it is.
        bool HasRecord() const { return KindOfSavedWord(Attr) == TSavedWord::Word && (Age != 0 || HasTime); }
    };
    TSaved Saved(const std::string& name) const;
    // The record line (counted from 0, after the header) where name's
    // lookup fails, for a message that points at it; -1 when it does not.
    int FailingLine(const std::string& name) const;
    // Fails as Saved does for any name whose lookup ends at the record
    // with this id.
    void CheckRecord(size_t id) const;
    // The first line without fields (counted from 0, after the header):
    // every lookup of a name with no record before it fails there. -1 for
    // none.
    int FirstEmptyLine() const { return FFirstEmptyLine == kNoLine ? -1 : FFirstEmptyLine; }

    // The records lookups can reach, one for each spelling of a name (its
    // first), each with an id from 0 to RecordCount() - 1, in no set order.
    size_t RecordCount() const { return FRecords.size() + FSpellings.size(); }
    // The id of the record a lookup of name uses; -1 when it finds none
    // or would fail for a line without fields before it. Never fails.
    int RecordOf(const std::string& name) const;
    // The name and the line (counted from 0, after the header) of a
    // record by id; the name's a to z as written.
    std::string RecordName(size_t id) const { return FirstField(RecordLine(id)); }
    int RecordLine(size_t id) const {
        return id < FRecords.size() ? FRecords[id].Line : FSpellings[id - FRecords.size()].Line;
    }
    // False for a record behind a line without fields: no lookup reaches it.
    bool Reachable(size_t id) const { return RecordLine(id) < FFirstEmptyLine; }

private:
    int32_t Lookup(const std::string& name, int field) const;

    int FindRecord(std::string_view key, size_t hash) const;
    std::string FirstField(int line) const;

    // The values of the first record of a name, converted once when the
    // list is assigned. A field that is no number keeps its line so the
    // lookup can raise the message with the field's text.
    struct Record {
        uint32_t KeyOffset = 0;  // upper-cased name in FKeys
        uint32_t KeyLength = 0;
        int Line = 0;
        int32_t Attr = 0;
        int32_t Age = 0;
        uint8_t FieldCount = 0;  // up to 4
        bool AttrValid = false;
        bool AgeValid = false;
        bool TimeValid = false;  // a fourth field of the exact form
        bool WordBad = false;    // a number, but no attribute word
        bool TimeBad = false;    // a fourth field that looks like a time but is none
        TExactTime Time;
        // Other names that differ from this one only in a-z case have
        // records too: only then does a lookup ask FBySpelling.
        bool OtherSpellings = false;
    };
    const Record& Spelling(const Record& first, const std::string& name) const;
    // The record a lookup of name uses, or nullptr for none; fails where
    // a line without fields comes first.
    const Record* Find(const std::string& name) const;
    // Fails as a lookup of field (1 the word, 2 the age) of record does.
    void Check(const Record& record, int field) const;
    // Fails as Saved does for record.
    void CheckAll(const Record& record) const;

    // The text of the records, kept whole: lines are spans of it rather
    // than a string each, which keeps a large list compact and in order.
    struct Span {
        size_t Offset;
        size_t Length;
    };
    void Index(std::string text, std::vector<Span> lines);

    std::string FText;
    std::vector<Span> FLines;
    // The first record of each upper-cased name, in line order.
    std::vector<Record> FRecords;
    // For names that differ only in a-z case: the first record of each
    // spelling, by the name as written (an index into FSpellings, or -1 -
    // the index into FRecords for the name's first record).
    std::vector<Record> FSpellings;
    std::unordered_map<std::string, int> FBySpelling;
    std::string FKeys;          // names with a-z mapped to A-Z, end to end
    // Open addressing: high half the name's hash, low half FRecords index + 1
    // (0 empty), so most probes that miss never touch a record.
    std::vector<uint64_t> FSlots;
    // The first line without fields: a scan fails there before reaching
    // any record after it.
    int FFirstEmptyLine = kNoLine;
    static constexpr int kNoLine = 0x7FFFFFFF;
    // Rows are looked up in name order, and list files are written in the
    // same order: the record after the last one found is tried first, so
    // such a run walks memory in order instead of probing at random.
    mutable size_t FLastFound = 0;
};

// The values of one record's fields (the name first) by the rules of the
// lookups: fails as Saved does for such a record.
TSavedList::TSaved ReadRecordFields(const std::vector<std::string>& fields);

// The "Saved Properties" text of a record: none for a word below 1 (no
// record); else the attribute code and the age text of the record's exact
// time in local time with the given offset where it has one (so it equals
// the file's own text once restored), of its age otherwise (failing as
// AgeToStr does on an age that is no date).
std::optional<std::string> SavedPropertiesText(const TSavedList::TSaved& saved, int64_t utcOffsetSeconds);
