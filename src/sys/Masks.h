// The Windows wildcard rules for a name: "*", "?", "*.*" also matching a
// name without a dot, the DOS-style behaviour of "?" and "." before the
// end or a dot, the case of A to Z ignored. A match never takes more than
// name length times mask length steps, whatever the mask. And the split
// of a search pattern into its folder part and its mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sys {

enum class TMaskKind : uint8_t { Literal, Star, DosStar, DosQm, DosDot };

struct TMaskToken {
    TMaskKind Kind;
    char Ch;  // a literal, A to Z folded to lower case
};

// A mask in the form the name-in-expression match works on: the wildcards
// that behave the DOS way are told apart from the plain ones up front.
// Compiled once, matched against many names; not for two threads at once.
class TMaskMatcher {
public:
    void Compile(const std::string& mask);
    bool Matches(const char* name, size_t len);

private:
    // Adds the positions reachable without consuming a character at pos.
    void Close(std::vector<uint8_t>& set, const char* name, size_t len, size_t pos) const;

    std::vector<TMaskToken> FTokens;
    std::vector<uint8_t> FCurrent, FNext;
    bool FMatchAll = false;
};

// The Windows mask match alone, for a name without a folder part.
bool MatchesMask(const std::string& name, const std::string& mask);

// A search pattern's folder part, with its trailing delimiter (empty for the
// current folder), and its mask.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& mask);

}  // namespace sys
