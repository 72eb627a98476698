// Loading a list file and looking names up in it, on any bytes: the load
// must split the lines as the line rules say, and every lookup must give
// exactly what a plain scan of the lines gives, value or error. The list is
// then reported against a small tree as compare -r and restore -r --dry-run
// do, whatever its records' paths (any depth, empty parts, "./", case
// twins): each line of the text report stays one line of its fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ListFile.h"
#include "TreeWalk.h"
#include "cli/TreeCommands.h"
#include "core/ListScanReference.h"
#include "sys/SysUtils.h"

namespace {

// The line rules written out plainly: CR, LF or CR LF end a line, the first
// NUL ends the text, a break at the very end adds no empty line.
std::vector<std::string> SplitPlainly(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

std::string Lookup(const TSavedList& list, const std::string& name, int field) {
    try {
        return std::to_string(field == 1 ? list.SavedAttr(name) : list.SavedAge(name));
    } catch (const sys::EError& e) {
        return "error: " + e.Message();
    }
}

std::string FlipCase(std::string name, size_t pattern) {
    for (size_t i = 0; i < name.size(); ++i) {
        char& c = name[i];
        if (((pattern >> (i % 16)) & 1) == 0) continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return name;
}

// Kept to the very end (never freed), for the removal at exit.
const std::string& ScratchFile() {
    static const std::string& path = *new std::string([] {
        char name[] = "/tmp/fuzz-listfile-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        std::atexit([] { std::remove(ScratchFile().c_str()); });
        return std::string(name);
    }());
    return path;
}

// A tree with files and folders in a few levels, twins in case among them.
// Kept to the very end (never freed), for the removal at exit.
const std::string& ScratchTree() {
    static const std::string& path = *new std::string([] {
        char name[] = "/tmp/fuzz-tree-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        const std::string top = name;
        for (const char* folder : {"sub", "sub/deep", "Sub", "a"})
            if (::mkdir((top + "/" + folder).c_str(), 0755) != 0) std::abort();
        for (const char* file : {"a.txt", "Case.txt", "x", "sub/b.txt", "sub/deep/c.md", "a/a"}) {
            FILE* f = std::fopen((top + "/" + file).c_str(), "wb");
            if (!f) std::abort();
            std::fclose(f);
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchTree(), ignored);
        });
        return top;
    }());
    return path;
}

// Runs a tree command with its standard output and standard error caught.
template <class TRun>
int Caught(std::string& out, std::string& err, TRun run) {
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0;
    size_t errSize = 0;
    FILE* const realOut = stdout;
    FILE* const realErr = stderr;
    stdout = ::open_memstream(&outText, &outSize);
    stderr = ::open_memstream(&errText, &errSize);
    if (!stdout || !stderr) std::abort();
    const int code = run();
    std::fclose(stdout);
    std::fclose(stderr);
    stdout = realOut;
    stderr = realErr;
    out.assign(outText, outSize);
    err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return code;
}

// Each line of a text report is name, current, saved and status, and the
// error after "failed" or what differs after a status that says so: names
// hold no tab, line break or control character.
void CheckTextReport(const std::string& out, const std::string& err, int code) {
    if (code < 0 || code > 2) std::abort();
    if (!out.empty() && out.back() != '\n') std::abort();
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
            else
                fields.back() += c;
        }
        // A fifth field: the error after "failed", or what differs.
        const bool fifth = fields.size() == 5 &&
                           (fields[3] == "failed" ||
                            ((fields[3] == "differs" || fields[3] == "would-change" || fields[3] == "restored") &&
                             (fields[4] == "word" || fields[4] == "time" || fields[4] == "word,time")));
        if (fields.size() != 4 && !fifth) {
            std::fprintf(stderr, "a report line of %zu fields: %s\n", fields.size(), line.c_str());
            std::abort();
        }
    }
    // Every message on one line of its own.
    for (size_t at = 0; at < err.size();) {
        const size_t end = err.find('\n', at);
        if (err.compare(at, 13, "zorvane-cli: ") != 0 || end == std::string::npos) std::abort();
        at = end + 1;
    }
}

void CheckTreeReports(const TSavedList& list) {
    cli::TCompareOptions compare;
    compare.List = ScratchFile();
    compare.Folder = ScratchTree();
    compare.FolderGiven = true;
    compare.Recursive = true;
    std::string out, err;
    int code = Caught(out, err, [&] { return cli::CompareTree(compare, list); });
    CheckTextReport(out, err, code);

    cli::TRestoreOptions restore;
    restore.List = compare.List;
    restore.Folder = compare.Folder;
    restore.FolderGiven = true;
    restore.Recursive = true;
    restore.DryRun = true;
    restore.KeepGoing = true;
    code = Caught(out, err, [&] { return cli::RestoreTree(restore, list); });
    CheckTextReport(out, err, code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = ScratchFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    } else {
        std::abort();
    }

    std::vector<std::string> expected = SplitPlainly(bytes);
    TSavedList list;
    list.Assign({});
    try {
        list.LoadFromFile(path);
    } catch (const sys::EError& e) {
        if (expected.size() >= 3 || e.Message() != "List index out of bounds (0)") std::abort();
        if (list.Count() != 0) std::abort();  // a failed load changes nothing
        return 0;
    }
    if (expected.size() < 3) std::abort();
    expected.erase(expected.begin(), expected.begin() + 3);
    if (list.Lines().Items() != expected) std::abort();

    // The names of the first records, in other spellings too, and a few
    // that no record has.
    std::vector<std::string> names = {"", "a", "A", "x.txt"};
    for (size_t i = 0; i < expected.size() && i < 8; ++i) {
        std::vector<std::string> fields;
        sys::SplitCommaText(expected[i], fields);
        if (fields.empty()) continue;
        names.push_back(fields[0]);
        names.push_back(FlipCase(fields[0], 0xFFFF));
        names.push_back(FlipCase(fields[0], i * 0x9E37 + 1));
    }
    for (const std::string& name : names) {
        for (int field : {1, 2}) {
            const std::string got = Lookup(list, name, field);
            const std::string want = listscan::ScanLookup(expected, name, field);
            if (got != want) {
                std::fprintf(stderr, "name \"%s\" field %d: index %s, scan %s\n", name.c_str(), field, got.c_str(),
                             want.c_str());
                std::abort();
            }
            // Asking again, as the column fill and the restore do, gives the same.
            if (Lookup(list, name, field) != got) std::abort();
        }
        // The lookup of the whole record fails as the word's and then the
        // age's would, or gives both; an exact time it finds has its text.
        const std::string attr = Lookup(list, name, 1);
        const std::string age = Lookup(list, name, 2);
        try {
            const TSavedList::TSaved saved = list.Saved(name);
            if (attr != std::to_string(saved.Attr) || age != std::to_string(saved.Age)) std::abort();
            if (saved.HasTime) {
                TExactTime again;
                if (!ParseExactTime(ExactTimeText(saved.Time), again) || !(again == saved.Time)) std::abort();
            }
        } catch (const sys::EError& e) {
            const bool fieldFails = attr.rfind("error: ", 0) == 0 || age.rfind("error: ", 0) == 0;
            if (fieldFails) {
                const std::string& first = attr.rfind("error: ", 0) == 0 ? attr : age;
                if (first != "error: " + e.Message()) std::abort();
            } else if (e.Message().find("is not a valid attribute word") == std::string::npos &&
                       e.Message().find("is not a valid exact time") == std::string::npos) {
                // Beyond the two fields, only the record's own check may refuse it.
                std::abort();
            }
        }
    }
    // The walk on this thread alone: one input, one order of events.
    TreeWalkHelpers = 0;
    CheckTreeReports(list);
    return 0;
}
