/*
 * Decides which entries of a folder tree the exclusion patterns leave out. The constructor strips
 * each pattern down to a bare glob and two flags: whether it is held against the whole path or the
 * name alone, and whether it takes folders only. Excludes tries the patterns in turn on one entry,
 * and ExcludesPath calls it for every step of a path, so what lies below an excluded folder is
 * excluded too. Both rest on GlobMatches, which cuts the glob into tokens and must match the whole
 * text. Refusal strips a pattern as the constructor does, which itself checks nothing.
 */
#include "cli/Exclusions.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace cli {

namespace {

// One piece of a pattern: a character of its own, "?", a set, "*" or "**".
struct TToken {
    enum class TKind { Char, One, Set, Star, AnyStar } Kind = TKind::Char;
    char Char = 0;
    std::string Set;  // pairs of the first and last character of each range
    bool Negated = false;
};

// A set from "[" on: false where it is not closed, and the "[" is then a
// character of its own.
bool ReadSet(std::string_view pattern, size_t& at, TToken& token)
{
    // On failure "at" stays at the "[", so the caller can read it again as a plain character.
    size_t i = at + 1;
    token.Kind = TToken::TKind::Set;
    token.Negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (token.Negated) ++i;
    bool first = true;
    // A "]" in first place is a member and doesn't close the set: "[]a]" holds "]" and "a".
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char high = low;
        // A "-" just before the closing "]" is no range but a member, as in "[a-]".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            i += 2;
            high = pattern[i];
            if (high == '\\' && i + 1 < pattern.size()) high = pattern[++i];
        }
        // A single character is stored as a range of itself: "[a-cx]" gives "acxx".
        token.Set += low;
        token.Set += high;
        ++i;
    }
    if (i >= pattern.size()) return false;
    at = i + 1;
    return true;
}

std::vector<TToken> Tokens(std::string_view pattern)
{
    std::vector<TToken> tokens;
    for (size_t at = 0; at < pattern.size();) {
        TToken token;
        const char c = pattern[at];
        if (c == '*') {
            const bool any = at + 1 < pattern.size() && pattern[at + 1] == '*';
            token.Kind = any ? TToken::TKind::AnyStar : TToken::TKind::Star;
            at += any ? 2 : 1;
            while (at < pattern.size() && pattern[at] == '*') ++at;  // "***" is "**"
        } else if (c == '?') {
            token.Kind = TToken::TKind::One;
            ++at;
        } else if (c != '[' || !ReadSet(pattern, at, token)) {
            // Starting afresh drops the kind and ranges that a failed ReadSet has left in the
            // token.
            token = TToken{};  // a character of its own, also a "[" that opens no set
            if (c == '\\' && at + 1 < pattern.size()) ++at;
            token.Char = pattern[at++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool TakesOne(const TToken& token, char c)
{
    switch (token.Kind) {
    case TToken::TKind::Char:
        return c == token.Char;
    case TToken::TKind::One:
        return c != '/';
    case TToken::TKind::Set: {
        // Tested before the negation, or "[!a]" would match a "/" and reach across folders.
        if (c == '/') return false;
        bool in = false;
        // Compared unsigned, so that bytes from 0x80 up sort above ASCII even where char is
        // signed.
        const auto u = static_cast<unsigned char>(c);
        for (size_t i = 0; i + 1 < token.Set.size() && !in; i += 2)
            in = static_cast<unsigned char>(token.Set[i]) <= u && u <= static_cast<unsigned char>(token.Set[i + 1]);
        return in != token.Negated;
    }
    default:
        return false;
    }
}

std::string_view WithoutTop(std::string_view path)
{
    if (path.substr(0, 2) == "./") path.remove_prefix(2);
    return path;
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text)
{
    // Which lengths of text the pattern's first tokens can match: one pass
    // per token, so no pattern costs more than its tokens times the text.
    std::vector<char> now(text.size() + 1, 0);
    std::vector<char> next(text.size() + 1, 0);
    // now[i] says whether the tokens so far match exactly the first i characters. For "*.c" on
    // "a.c" the rows go 1000, 1111, 0010, 0001, and the last cell is the answer.
    now[0] = 1;
    for (const TToken& token : Tokens(pattern)) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t i = 0; i <= text.size(); ++i) {
            switch (token.Kind) {
            case TToken::TKind::Star:
                // A star either takes nothing (now[i]) or grows by one more character (next[i -
                // 1]), which may not be a "/".
                next[i] = now[i] || (i > 0 && next[i - 1] && text[i - 1] != '/');
                break;
            case TToken::TKind::AnyStar:
                next[i] = now[i] || (i > 0 && next[i - 1]);
                break;
            default:
                next[i] = i > 0 && now[i - 1] && TakesOne(token, text[i - 1]);
                break;
            }
            any = any || next[i];
        }
        // No later token can revive an empty row.
        if (!any) return false;
        now.swap(next);
    }
    return now[text.size()] != 0;
}

TExclusions::TExclusions(const std::vector<std::string>& patterns)
{
    for (std::string_view text : patterns) {
        TPattern pattern;
        if (text.substr(0, 2) == "./") {
            text.remove_prefix(2);
            pattern.Anchored = true;
        } else if (text.substr(0, 1) == "/") {
            text.remove_prefix(1);
            pattern.Anchored = true;
        }
        if (!text.empty() && text.back() == '/') {
            text.remove_suffix(1);
            pattern.FoldersOnly = true;
        }
        // Looked for only after the closing "/" is gone: "build/" stays a name matched at any
        // depth, while "docs/img" is tied to the top.
        if (text.find('/') != std::string_view::npos) pattern.Anchored = true;
        pattern.Glob = std::string(text);
        FPatterns.push_back(std::move(pattern));
    }
}

std::string TExclusions::Refusal(const std::string& pattern)
{
    std::string_view text = pattern;
    if (text.substr(0, 2) == "./")
        text.remove_prefix(2);
    else if (text.substr(0, 1) == "/")
        text.remove_prefix(1);
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty() || text.find("//") != std::string_view::npos || text.front() == '/')
        return "\"" + pattern + "\" names no entry: a pattern is a name (\"*.tmp\") or a path below FOLDER (\"docs/img\")";
    return {};
}

bool TExclusions::Excludes(std::string_view folderPath, std::string_view name, bool folder) const
{
    if (FPatterns.empty()) return false;
    std::string path;
    for (const TPattern& pattern : FPatterns) {
        if (pattern.FoldersOnly && !folder) continue;
        if (!pattern.Anchored) {
            if (GlobMatches(pattern.Glob, name)) return true;
            continue;
        }
        // Joined once, at the first anchored pattern, and without a separator: folderPath must be
        // empty or end in "/".
        if (path.empty()) {
            path = WithoutTop(folderPath);
            path += name;
        }
        if (GlobMatches(pattern.Glob, path)) return true;
    }
    return false;
}

bool TExclusions::ExcludesPath(std::string_view path) const
{
    if (FPatterns.empty()) return false;
    // Otherwise "." would be tested as a folder of its own, and a pattern "?" would exclude every
    // path that starts with "./".
    path = WithoutTop(path);
    // Each folder on the way, then the entry itself.
    for (size_t start = 0; start < path.size();) {
        const size_t slash = path.find('/', start);
        const bool folder = slash != std::string_view::npos;
        const size_t end = folder ? slash : path.size();
        // With "build/", the path "src/build/a.o" tests "src", then "build" in "src/", and stops
        // there. A last part without a "/" after it counts as a file.
        if (Excludes(path.substr(0, start), path.substr(start, end - start), folder)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace cli
