// Reading, showing and applying a file's attribute word and age.
#pragma once

#include <cstdint>
#include <string>

// The four-character attribute code: S, H, R, A or "-" in that order.
std::string AttrToStr(uint32_t attr);
// Fails with "Unable to get file attributes of \"%s\".".
uint32_t GetAttr(const std::string& path);
std::string GetAttrStr(const std::string& path);
// Fails with "Unable to set file attributes of \"%s\".".
void SetAttr(const std::string& path, uint32_t attr);

// Age: packed DOS date (high word) and time (low word), local time.
// The age text in the regional patterns; fails with "Invalid argument to
// date encode" or "Invalid argument to time encode".
std::string AgeToStr(int32_t age);
// As AgeToStr, appending to out.
void AppendAgeStr(std::string& out, int32_t age);
// Fails with "\"%s\" doesn't exist.".
int32_t GetAge(const std::string& path);
std::string GetAgeStr(const std::string& path);
// Fails with "Cannot open \"%s\"." or "Cannot set file age of \"%s\".".
void SetAge(const std::string& path, int32_t age);
