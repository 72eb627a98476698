// Loading a list file and looking up every name; the age text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FileProps.h"
#include "ListFile.h"
#include "sys/Classes.h"
#include "sys/DateTime.h"

namespace {

std::string Name(int i) { return "Some File " + std::to_string(i) + ".txt"; }

std::string WriteList(int records) {
    char path[] = "/tmp/zorvane-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    sys::TStringList lines;
    for (int i = 0; i < records; ++i) lines.Add(BuildRecord(Name(i), Name(i), 0x20, 818181530 + (i % 1000) * 2));
    WriteListFile(path, "Zorvane 1.0", lines);
    return path;
}

// Load N records and answer one SavedAttr and one SavedAge for each of N
// names, as filling the column does. present: every name has a record and
// the rows come in the list's own order (a list applied to the folder it
// was saved from); otherwise half the names have none and the others are
// asked in another case.
void LoadAndLookUp(benchmark::State& state, bool present, bool cold = false) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = WriteList(count);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        names.push_back(present || i % 2 ? Name(i) : "SOME FILE " + std::to_string(i + count) + ".TXT");
    for (auto _ : state) {
        if (cold) {
            // Give freed memory back, so the load pays its page faults as a
            // program's first load does instead of reusing warm memory.
            state.PauseTiming();
            ::malloc_trim(0);
            state.ResumeTiming();
        }
        TSavedList list;
        list.LoadFromFile(path);
        int64_t sum = 0;
        for (const std::string& name : names) sum += list.SavedAttr(name) + list.SavedAge(name);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
    std::remove(path.c_str());
}

void BM_LoadAndLookUpInOrder(benchmark::State& state) { LoadAndLookUp(state, true); }
void BM_LoadAndLookUpMixed(benchmark::State& state) { LoadAndLookUp(state, false); }
void BM_LoadAndLookUpInOrderCold(benchmark::State& state) { LoadAndLookUp(state, true, true); }
BENCHMARK(BM_LoadAndLookUpInOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LoadAndLookUpMixed)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LoadAndLookUpInOrderCold)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_AgeToStr(benchmark::State& state) {
    sys::FormatSettings() = sys::TFormatSettings{};
    std::string text;
    int32_t age = 818181530;
    for (auto _ : state) {
        text.clear();
        AppendAgeStr(text, age);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AgeToStr);

void BM_AgeToStrString(benchmark::State& state) {
    sys::FormatSettings() = sys::TFormatSettings{};
    int32_t age = 818181530;
    for (auto _ : state) benchmark::DoNotOptimize(AgeToStr(age));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AgeToStrString);

}  // namespace
