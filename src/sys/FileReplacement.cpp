// The names of a replacement's temporary files, and the replacement of a
// whole text, on every platform.
#include "sys/FileReplacement.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace sys::detail {

// Makes and recognises the names of temporary files, and replaces a whole text in one call.
// TempOwner reads a process id from behind the stem TempStem gives, so both must keep to one
// format. ReplaceFile takes one TFileReplacement through Begin, Append, Finish and Replace, in
// that order.
std::string TempStem(const std::string& base) {
    constexpr size_t kKept = 64;
    if (base.size() <= kKept) return "." + base + ".";
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (unsigned char c : base) hash = (hash ^ c) * 1099511628211u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // A 100-byte name keeps its first 48 bytes, then "~" and 16 hex digits: 67 bytes with both
    // dots.
    return "." + base.substr(0, kKept - 16) + "~" + hex + ".";
}

pid_t TempOwner(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) return 0;
    name.remove_prefix(stem.size());
    const auto digits = [](std::string_view text) {
        // Ten digits at most, so stoull below cannot overflow and throw.
        return !text.empty() && text.size() <= 10 && text[0] != '0' &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // With stem ".a.txt.", ".a.txt.123.0.tmp" leaves "123.0.tmp": pid "123", counter "0".
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return 0;
    const std::string_view pid = name.substr(0, dot);
    const std::string_view rest = name.substr(dot + 1);
    constexpr std::string_view kTail = ".tmp";
    if (rest.size() <= kTail.size() || rest.substr(rest.size() - kTail.size()) != kTail) return 0;
    const std::string_view counter = rest.substr(0, rest.size() - kTail.size());
    if (!digits(pid) || !(counter == "0" || digits(counter))) return 0;
    const unsigned long long value = std::stoull(std::string(pid));
    // Ten digits reach 9999999999, past INT_MAX; the cast could turn that into another process's
    // id.
    return value > 0 && value <= static_cast<unsigned long long>(INT_MAX) ? static_cast<pid_t>(value) : 0;
}

}  // namespace sys::detail

namespace sys {

std::string TFileReplacement::TempName() const {
    return ExtractFileName(FTemp);
}

TReplaceFailure ReplaceFile(const std::string& target, std::string_view text) {
    if (const int error = detail::NotReplaceable(target)) {
        SetLastError(error);
        return TReplaceFailure::Create;
    }
    TFileReplacement replacement;
    if (!replacement.Begin(target)) return TReplaceFailure::Create;
    replacement.Append(text);
    // Append returns nothing, so its write errors surface here; on return the destructor removes
    // the temporary file.
    if (const TReplaceFailure failure = replacement.Finish(); failure != TReplaceFailure::None) return failure;
    return replacement.Replace();
}

}  // namespace sys
