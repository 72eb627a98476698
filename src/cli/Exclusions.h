// --exclude: the entries a command leaves out, by patterns on their paths
// below the top folder, as rsync's and mtree's users write them.
//
// A pattern without "/" is matched against the name of each entry, at any
// depth (".git", "*.tmp"); one with "/" against the whole path below the
// top, from its start ("docs/img", "build/*.o"). A leading "/" (or "./")
// only anchors ("/build": the top folder's build alone); a trailing "/"
// takes folders only. "*" matches any run of characters but "/", "**" any
// run at all, "?" one character but "/", "[a-z]" and "[!a-z]" one of a
// set or not of it; "\" takes the next character as it is. Bytes are
// compared as they are: case counts, and "*" takes a leading dot too.
//
// An excluded folder is left out whole, with everything below it: a path
// is excluded when it or any folder it lies in is. Matching looks at names
// alone, never at what a link leads to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Whether text matches a glob pattern as a whole ("*", "**", "?", "[...]",
// "\" as above).
bool GlobMatches(std::string_view pattern, std::string_view text);

class TExclusions {
public:
    TExclusions() = default;
    explicit TExclusions(const std::vector<std::string>& patterns);

    // Why a pattern cannot be used, or empty.
    static std::string Refusal(const std::string& pattern);

    bool Empty() const { return FPatterns.empty(); }

    // The entry name in the folder folderPath ("", "./" for the top,
    // "docs/img/" below it) is excluded by a pattern of its own; the
    // folders above it are not looked at (a walk never enters an excluded
    // one).
    bool Excludes(std::string_view folderPath, std::string_view name, bool folder) const;

    // A path below the top ("docs/img/logo.png", a folder's ending with
    // "/") is excluded, by itself or by a folder it lies in.
    bool ExcludesPath(std::string_view path) const;

private:
    struct TPattern {
        std::string Glob;
        bool Anchored = false;    // matched against the whole path below the top
        bool FoldersOnly = false;
    };
    std::vector<TPattern> FPatterns;
};

}  // namespace cli
