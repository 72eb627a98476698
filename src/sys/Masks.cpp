// The Windows mask match, on every platform.
#include "sys/Masks.h"

#include <algorithm>

#include "sys/SysUtils.h"

namespace sys {

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Each token is chosen from a character and the one after it: "a*.?" becomes Literal a, DosStar,
// DosDot, DosQm. An empty mask leaves no tokens and so matches only an empty name. This must run
// before Matches, which relies on the set sizes made here.
void TMaskMatcher::Compile(const std::string& mask) {
    FTokens.clear();
    // One Star lets FMatchAll answer without a walk over the name.
    if (mask == "*.*") {
        FTokens.push_back({TMaskKind::Star, 0});
    } else {
        const size_t n = mask.size();
        for (size_t i = 0; i < n; ++i) {
            const char c = mask[i];
            const char next = i + 1 < n ? mask[i + 1] : '\0';
            if (c == '?')
                FTokens.push_back({TMaskKind::DosQm, 0});
            else if (c == '.' && (i + 1 == n || next == '?' || next == '*'))
                FTokens.push_back({TMaskKind::DosDot, 0});
            else if (c == '*' && next == '.')
                FTokens.push_back({TMaskKind::DosStar, 0});
            else if (c == '*')
                FTokens.push_back({TMaskKind::Star, 0});
            else
                FTokens.push_back({TMaskKind::Literal, FoldCase(c)});
        }
    }
    // Starting from "not empty" keeps an empty mask from passing as one that matches everything.
    FMatchAll = !FTokens.empty();
    for (const TMaskToken& t : FTokens) FMatchAll = FMatchAll && t.Kind == TMaskKind::Star;
    // One slot more than there are tokens: the last position means the whole mask has been used
    // up.
    FCurrent.assign(FTokens.size() + 1, 0);
    FNext.assign(FTokens.size() + 1, 0);
}

// A walk over the name with the set of mask positions reached so far,
// so no pattern can make the match take more than name × mask steps.
bool TMaskMatcher::Matches(const char* name, size_t len) {
    if (FMatchAll) return true;
    const size_t m = FTokens.size();
    size_t lastDot = len;  // none
    for (size_t i = len; i > 0; --i) {
        if (name[i - 1] == '.') {
            lastDot = i - 1;
            break;
        }
    }
    std::fill(FCurrent.begin(), FCurrent.end(), 0);
    FCurrent[0] = 1;
    // Lets leading wildcards stand for nothing, so "*a" matches "a".
    Close(FCurrent, name, len, 0);
    for (size_t i = 0; i < len; ++i) {
        const char c = name[i];
        const char folded = FoldCase(c);
        std::fill(FNext.begin(), FNext.end(), 0);
        bool any = false;
        for (size_t k = 0; k < m; ++k) {
            if (!FCurrent[k]) continue;
            const TMaskToken& t = FTokens[k];
            switch (t.Kind) {
            case TMaskKind::Star: FNext[k] = 1; any = true; break;
            case TMaskKind::DosStar:
                // DosStar may take characters only before the last dot, or all of them in a name
                // without one. So "*." matches "readme", but not "a.b": the star stops at the dot
                // and nothing is left to take the b.
                if (lastDot == len || i < lastDot) {
                    FNext[k] = 1;
                    any = true;
                }
                break;
            case TMaskKind::DosQm:
                if (c != '.') {
                    FNext[k + 1] = 1;
                    any = true;
                }
                break;
            case TMaskKind::DosDot:
                if (c == '.') {
                    FNext[k + 1] = 1;
                    any = true;
                }
                break;
            case TMaskKind::Literal:
                if (folded == t.Ch) {
                    FNext[k + 1] = 1;
                    any = true;
                }
                break;
            }
        }
        if (!any) return false;
        // Taken at i + 1 because what may be skipped depends on the character that comes next.
        Close(FNext, name, len, i + 1);
        FCurrent.swap(FNext);
    }
    return FCurrent[m] != 0;
}

void TMaskMatcher::Close(std::vector<uint8_t>& set, const char* name, size_t len, size_t pos) const {
    const size_t m = FTokens.size();
    const bool atEnd = pos == len;
    const bool atDot = !atEnd && name[pos] == '.';
    for (size_t k = 0; k < m; ++k) {
        if (!set[k]) continue;
        switch (FTokens[k].Kind) {
        case TMaskKind::Star:
        case TMaskKind::DosStar: set[k + 1] = 1; break;
        case TMaskKind::DosQm:
            if (atEnd || atDot) set[k + 1] = 1;
            break;
        case TMaskKind::DosDot:
            if (atEnd) set[k + 1] = 1;
            break;
        case TMaskKind::Literal: break;
        }
    }
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    TMaskMatcher matcher;
    matcher.Compile(mask);
    return matcher.Matches(name.data(), name.size());
}

void SplitPattern(const std::string& pattern, std::string& folder, std::string& mask) {
    // The delimiter stays with the folder, so folder + mask gives the pattern again; a pattern
    // ending in a delimiter has an empty mask.
    const auto slash = pattern.rfind(PathDelim);
    if (slash == std::string::npos) {
        folder.clear();
        mask = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        mask = pattern.substr(slash + 1);
    }
}

}  // namespace sys
