// A list of byte-string lines with the line and comma-text rules the list
// file relies on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sys {

class TStringList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    // Fails with "List index out of bounds (%d)".
    const std::string& operator[](int index) const;
    const std::string& Get(int index) const { return (*this)[index]; }
    void Add(std::string line) { FItems.push_back(std::move(line)); }
    void Insert(int index, std::string line);
    // Fails with "List index out of bounds (%d)".
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Swap(TStringList& other) noexcept { FItems.swap(other.FItems); }
    const std::vector<std::string>& Items() const { return FItems; }

    // Replaces the content by the lines of text: a line ends at CR, LF or
    // CR LF; LF CR is two breaks; a break at the very end adds no empty
    // line; the first NUL ends the text.
    void SetText(std::string_view text);
    // Every line followed by CR LF.
    std::string Text() const;

    // Fields joined by commas, each written by the field-writing rule.
    std::string CommaText() const;
    // Replaces the content by the fields of one line (field-reading rule).
    void SetCommaText(std::string_view line);

private:
    std::vector<std::string> FItems;
};

// Lines joined into one text, each followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// The line rule of SetText, giving each line as a view into text.
void SplitLines(std::string_view text, std::vector<std::string_view>& lines);

// Field-writing rule: in double quotes (inner quotes doubled) when the field
// holds a byte of code 32 or less, a double quote or a comma; else bare.
void AppendQuotedField(std::string& out, std::string_view field);
// Field-reading rule: appends the fields of one line to fields (the caller
// clears it, so that a vector can be reused across lines). A NUL ends the
// line.
void SplitCommaText(std::string_view line, std::vector<std::string>& fields);

// Field-reading rule, one field at a time, reusing the caller's buffer:
// the fields of a line without an allocation per field.
class TCommaTextReader {
public:
    explicit TCommaTextReader(std::string_view line);
    // The next field into field; false when the line has no more.
    bool Next(std::string& field);

private:
    void SkipBlanks();
    const char* FP;
    const char* FEnd;
    bool FTrailingEmpty = false;
};

// "List index out of bounds (%d)"
[[noreturn]] void ListIndexError(int index);

}  // namespace sys
