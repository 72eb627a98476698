// Folders of test files for the window benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

// A positive count from the environment, else fallback.
inline int CountFromEnvironment(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int count = text ? std::atoi(text) : fallback;
    return count > 0 ? count : fallback;
}

// Empty files with names of mixed case, words and numbers, created in no
// particular order.
inline void MakeFiles(const std::string& folder, int count, unsigned seed = 42)
{
    const char* const words[] = {"report", "Photo", "invoice", "Notes", "draft", "Summary", "data", "IMG",
                                 "backup", "Letter", "co-op", "Plan"};
    const char* const exts[] = {".txt", ".jpg", ".PDF", ".doc", "", ".tar.gz"};
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        const std::string name = std::string(words[random() % 12]) + " " + std::to_string(random() % 100000) + "_" +
                                 std::to_string(i) + exts[random() % 6];
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

}  // namespace bench
