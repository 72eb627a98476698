// TStringList and the comma-text rules.

#include "sys/Classes.h"

#include <cstring>

#include "sys/SysUtils.h"

namespace sys {

// Keeps an ordered list of byte strings and converts it to and from two text forms, lines and a
// single comma-separated line. SetText has SplitLines cut the text into views and then copies
// those into the list. Comma text is written field by field through AppendQuotedField and read
// back through TCommaTextReader, whose Next is called until it returns false. Indexed access
// checks its range first and otherwise ends in the throw below.
void ListIndexError(int index) { throw EError(Format("List index out of bounds (%d)", index)); }

const std::string& TStringList::operator[](int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[static_cast<size_t>(index)];
}

void TStringList::Insert(int index, std::string line) {
    // An index equal to Count() is allowed here, unlike in Delete, and appends the line.
    if (index < 0 || index > Count()) ListIndexError(index);
    FItems.insert(FItems.begin() + index, std::move(line));
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) ListIndexError(index);
    FItems.erase(FItems.begin() + index);
}

namespace {

// Number of occurrences of c in [p, end), counted with memchr.
size_t CountByte(const char* p, const char* end, char c) {
    size_t count = 0;
    while (p < end) {
        const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
        if (!hit) break;
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}

const char* FindByte(const char* p, const char* end, char c) {
    const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
}

}  // namespace

void SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
    const char* p = text.data();
    const char* end = FindByte(p, p + text.size(), '\0');

    // This count only sets the capacity. CRs are counted only when there is no LF, the extra one
    // is for a last line without a break, and mixed breaks merely make the vector grow.
    size_t breaks = CountByte(p, end, '\n');
    if (breaks == 0) breaks = CountByte(p, end, '\r');
    lines.reserve(lines.size() + breaks + 1);

    // The next CR and the next LF are each searched once and kept until
    // passed, so a file with only one kind of break is scanned once.
    const char* nextCR = FindByte(p, end, '\r');
    const char* nextLF = FindByte(p, end, '\n');
    while (p < end) {
        // A position behind p has been used or stepped over. In "a\r\nb" the CR at 1 ends the
        // first line and p moves to 3, so both 1 and 2 are stale and the new searches give end.
        if (nextCR < p) nextCR = FindByte(p, end, '\r');
        if (nextLF < p) nextLF = FindByte(p, end, '\n');
        const char* brk = nextCR < nextLF ? nextCR : nextLF;
        lines.emplace_back(p, static_cast<size_t>(brk - p));
        if (brk == end) break;
        p = brk + 1;
        if (*brk == '\r' && p < end && *p == '\n') ++p;
    }
}

void TStringList::SetText(std::string_view text) {
    std::vector<std::string_view> lines;
    SplitLines(text, lines);
    // The new strings are complete before the swap, so a failed allocation leaves the old content
    // in place.
    std::vector<std::string> items(lines.begin(), lines.end());
    FItems.swap(items);
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const auto& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string TStringList::Text() const { return JoinLinesCrLf(FItems); }

std::string TStringList::CommaText() const {
    std::string text;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0) text += ',';
        AppendQuotedField(text, FItems[i]);
    }
    return text;
}

void TStringList::SetCommaText(std::string_view line) {
    FItems.clear();
    SplitCommaText(line, FItems);
}

void AppendQuotedField(std::string& out, std::string_view field) {
    bool quote = false;
    for (const char c : field) {
        // Where char is signed, bytes from 128 up would be negative without the cast and would
        // force quotes on UTF-8 text.
        const auto b = static_cast<unsigned char>(c);
        if (b <= 32 || c == '"' || c == ',') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    size_t from = 0;
    // Each piece is copied up to and including its quote, then a second quote is added, so a"b
    // goes out as "a""b".
    for (size_t q = field.find('"'); q != std::string_view::npos; q = field.find('"', from)) {
        out.append(field.data() + from, q + 1 - from);
        out += '"';
        from = q + 1;
    }
    out.append(field.data() + from, field.size() - from);
    out += '"';
}

namespace {

inline bool IsBlankOrControl(unsigned char b) { return b >= 1 && b <= 32; }

}  // namespace

TCommaTextReader::TCommaTextReader(std::string_view line)
    : FP(line.data()),
      // A NUL ends the line, as it ends the text of a file.
      FEnd(FindByte(line.data(), line.data() + line.size(), '\0')) {
    SkipBlanks();
}

void TCommaTextReader::SkipBlanks() {
    while (FP < FEnd && IsBlankOrControl(static_cast<unsigned char>(*FP))) ++FP;
}

// Between calls FP stands at FEnd or on a byte that is not blank, so each field read moves it
// forward. For a,,b the second call stops at once on the comma and gives an empty field.
bool TCommaTextReader::Next(std::string& field) {
    field.clear();
    if (FTrailingEmpty) {
        // A comma that ends the line leaves one more, empty, field.
        FTrailingEmpty = false;
        return true;
    }
    if (FP >= FEnd) return false;
    const char* p = FP;
    const char* const end = FEnd;
    if (*p == '"') {
        ++p;
        const char* close = FindByte(p, end, '"');
        for (;;) {
            field.append(p, static_cast<size_t>(close - p));
            if (close == end) {  // no closing quote: the rest of the line
                p = end;
                break;
            }
            if (close + 1 < end && close[1] == '"') {
                field += '"';
                p = close + 2;
                close = FindByte(p, end, '"');
                continue;
            }
            p = close + 1;  // the closing quote
            break;
        }
    } else {
        const char* start = p;
        while (p < end && *p != ',' && static_cast<unsigned char>(*p) > 32) ++p;
        field.assign(start, static_cast<size_t>(p - start));
    }
    FP = p;
    SkipBlanks();
    // The comma is optional, since a blank or a closing quote also ends a field: a b gives two
    // fields.
    if (FP < FEnd && *FP == ',') {
        // Tested before blanks are skipped, so "a," gives a and an empty field, but "a, " gives
        // only a.
        if (FP + 1 == FEnd) FTrailingEmpty = true;
        ++FP;
        SkipBlanks();
    }
    return true;
}

void SplitCommaText(std::string_view line, std::vector<std::string>& fields) {
    TCommaTextReader reader(line);
    std::string field;
    while (reader.Next(field)) fields.push_back(field);
}

}  // namespace sys
