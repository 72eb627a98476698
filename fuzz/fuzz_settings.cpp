// Fuzz test of the settings layer: whatever another program keeps in the
// shared settings file, the window's writes and erases change only the
// program's own two sections, and every other byte stays where it was.
//
// The input is the file as found. The edits are those of the window's
// settings step (both sections erased and written anew, one value refused
// for its line break), one plain write, then both sections erased. What is
// left must be the input without those sections (the first two of each
// name: the step's writes go to the next one after the first is erased), but
// with the comment lines that end each of them (and the blank lines after
// the first of those), followed at most by the line breaks that close the
// last line and part an added section from it.
//
// Whether the text is taken as UTF-16 (and left alone) is decided by its
// first bytes, never by the share of NULs further on; and a text the layer
// accepted is never left by its own edits in a state that reads as UTF-16,
// which would read as holding none of our keys and refuse every write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sys/IniFiles.h"

namespace {

using sys::TIniFile;

[[noreturn]] void Fail(const char* what) {
    __builtin_trap();
    (void)what;
}

void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// A plain model of the file's lines, written apart from the layer: the
// spans [begin, end) of whole lines, breaks included.
struct Line {
    size_t Begin, TextEnd, End;
};

std::vector<Line> Lines(std::string_view text) {
    std::vector<Line> lines;
    size_t p = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (p < text.size()) {
        size_t e = p;
        while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
        size_t next = e;
        if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        lines.push_back({p, e, next});
        p = next;
    }
    return lines;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool Blank(std::string_view line) { return Trimmed(line).empty(); }

bool Comment(std::string_view line) {
    line = Trimmed(line);
    return !line.empty() && line[0] == ';';
}

// The section a line heads, or nothing when it is no header.
bool Header(std::string_view line, std::string& name) {
    line = Trimmed(line);
    if (line.empty() || line[0] != '[') return false;
    line.remove_prefix(1);
    const size_t close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    name.clear();
    for (const char c : Trimmed(line)) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return true;
}

// The input without the first two sections named W and the first two named L.
std::string WithoutOurSections(std::string_view text) {
    const std::vector<Line> lines = Lines(text);
    std::vector<bool> removed(lines.size(), false);
    int windows = 0, lasts = 0;
    bool removing = false;
    std::string name;
    const auto line = [&](size_t i) { return text.substr(lines[i].Begin, lines[i].TextEnd - lines[i].Begin); };
    // The comment lines ending a removed section that ends before line i stay.
    const auto keepTail = [&](size_t i) {
        std::string other;
        size_t tail = i;
        while (tail > 0 && removed[tail - 1] && !Header(line(tail - 1), other) &&
               (Blank(line(tail - 1)) || Comment(line(tail - 1))))
            --tail;
        while (tail < i && Blank(line(tail))) ++tail;
        for (; tail < i; ++tail) removed[tail] = false;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Header(line(i), name)) {
            if (removing) keepTail(i);
            removing = false;
            if (name == "ZORVANE WINDOW" && windows < 2) {
                ++windows;
                removing = true;
            } else if (name == "ZORVANE LAST" && lasts < 2) {
                ++lasts;
                removing = true;
            }
        }
        removed[i] = removing;
    }
    if (removing) keepTail(lines.size());
    std::string kept(text.substr(0, lines.empty() ? text.size() : lines[0].Begin));
    for (size_t i = 0; i < lines.size(); ++i)
        if (!removed[i]) kept.append(text.substr(lines[i].Begin, lines[i].End - lines[i].Begin));
    return kept;
}

std::string Lookup(const std::string& text, const char* section, const char* key, bool& found) {
    return sys::LookupProfileText(text, section, key, found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);

    // A folder name from the input's letters and digits, as a user might have.
    std::string folder = "/";
    for (size_t i = 0; i < size && folder.size() < 24; ++i)
        if ((data[i] >= 'a' && data[i] <= 'z') || (data[i] >= '0' && data[i] <= '9')) folder += static_cast<char>(data[i]);

    // Lookups on anything must be safe.
    bool found = false;
    (void)Lookup(original, "Other", "k", found);
    (void)Lookup(original, "", "", found);

    const std::vector<TIniFile::TEdit> step = {
        {"Zorvane Window", "", "", true},
        {"Zorvane Window", "Left", "150", false},
        {"Zorvane Window", "Top", "-5", false},
        {"Zorvane Last", "", "", true},
        {"Zorvane Last", "SaveFolder", folder, false},
        {"Zorvane Last", "RestoreFolder", "/line\nfeed", false},
        {"Zorvane Last", "SaveMask", "*.*", false},
    };
    // Only the first 512 bytes decide whether the text is UTF-16: no NULs
    // after them, however many, change the decision.
    Check(sys::IsWideProfileText(original) == sys::IsWideProfileText(std::string_view(original).substr(0, 512)),
          "bytes after the first lines decide the encoding");

    std::string text = original;
    bool refused = false;
    if (!sys::EditProfileText(text, step, refused)) {
        // A text that cannot be edited is left exactly as it was.
        Check(text == original, "refused text changed");
        return 0;
    }
    Check(!sys::IsWideProfileText(text), "an accepted step left text that reads as UTF-16");
    Check(refused, "line break not refused");
    Check(Lookup(text, "zorvane window", "LEFT", found) == "150" && found, "Left not read back");
    Check(Lookup(text, "Zorvane Window", "Top", found) == "-5" && found, "Top not read back");
    Check(Lookup(text, "Zorvane Last", "SaveFolder", found) == folder && found, "SaveFolder not read back");
    Check(Lookup(text, "Zorvane Last", "SaveMask", found) == "*.*" && found, "SaveMask not read back");

    // The step shortened our lines: the text must still take a write (the
    // share of NULs in it may now be far higher than in the input).
    const std::vector<TIniFile::TEdit> one = {{"Zorvane Window", "Left", "7", false}};
    Check(sys::EditProfileText(text, one, refused) && !refused, "plain write refused");
    Check(Lookup(text, "Zorvane Window", "Left", found) == "7" && found, "rewritten Left not read back");
    Check(Lookup(text, "Zorvane Last", "SaveFolder", found) == folder, "other key changed");

    const std::string beforeErase = text;
    const std::vector<TIniFile::TEdit> erase = {{"Zorvane Window", "", "", true}, {"Zorvane Last", "", "", true}};
    if (!sys::EditProfileText(text, erase, refused)) {
        // Only refused when the erase would bring up lines of another
        // program that read as UTF-16; the file stays as it was, readable.
        Check(text == beforeErase, "refused erase changed the text");
        Check(Lookup(text, "Zorvane Window", "Left", found) == "7" && found, "refused erase locked the reads out");
        return 0;
    }
    Check(!refused, "erase refused a part");
    Check(!sys::IsWideProfileText(text), "an erase left text that reads as UTF-16");

    const std::string kept = WithoutOurSections(original);
    Check(text.size() >= kept.size() && text.compare(0, kept.size(), kept) == 0, "a byte of another program changed");
    for (size_t i = kept.size(); i < text.size(); ++i)
        Check(text[i] == '\r' || text[i] == '\n', "more than line breaks added");
    Check(text.size() - kept.size() <= 4, "more than two line breaks added");
    return 0;
}
