#include <gtest/gtest.h>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sys/Collation.h"

using sys::CollationKey;
using sys::CompareNames;
using Names = std::vector<std::string>;

namespace {

Names SortedByKey(Names names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CollationKey(a) < CollationKey(b); });
    return names;
}

int Sign(int v) { return (v > 0) - (v < 0); }

struct OrderCase {
    const char* Name;
    Names Ordered;  // the expected order
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Name; }

class NameOrder : public ::testing::TestWithParam<OrderCase> {};

// Each list is given in its expected order; sorting any rotation of it
// (and its reverse) must give it back, by keys and by CompareNames alike.
TEST_P(NameOrder, KeysAndCompareAgree) {
    const Names& expected = GetParam().Ordered;
    for (size_t r = 0; r < expected.size(); ++r) {
        Names shuffled = expected;
        std::rotate(shuffled.begin(), shuffled.begin() + static_cast<long>(r), shuffled.end());
        std::reverse(shuffled.begin(), shuffled.end());
        EXPECT_EQ(SortedByKey(shuffled), expected);
        std::sort(shuffled.begin(), shuffled.end(),
                  [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
        EXPECT_EQ(shuffled, expected);
    }
    for (size_t i = 0; i + 1 < expected.size(); ++i) {
        EXPECT_EQ(CompareNames(expected[i], expected[i + 1]), -1) << expected[i] << " / " << expected[i + 1];
        EXPECT_EQ(CompareNames(expected[i + 1], expected[i]), 1) << expected[i + 1] << " / " << expected[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameOrder,
    ::testing::Values(
        OrderCase{"CaseIgnoredFirst", {"a.txt", "B.txt", "c.txt"}},
        OrderCase{"DigitsAreCharacters", {"file1.txt", "file10.txt", "file2.txt", "file9.txt"}},
        OrderCase{"LowerCaseBeforeUpperOnATie", {"a", "A", "ab", "Ab", "AB"}},
        OrderCase{"HyphenAndApostropheOnlyBreakTies",
                  {"cook", "co-op", "coop", "Coop", "coopers", "copy", "don't", "dont", "Dont", "donut"}},
        OrderCase{"AccentsAfterBaseLetters", {"cote", "cot\xc3\xa9", "c\xc3\xb4te", "c\xc3\xb4t\xc3\xa9", "coter"}},
        OrderCase{"PunctuationBeforeDigitsBeforeLetters", {"_x", "1x", "9x", "ax", "zx"}},
        OrderCase{"ShorterPrefixFirst", {"name", "name.txt", "name.txt.bak"}}));

TEST(Collation, CoopAndCoOpStayTogether) {
    const Names sorted = SortedByKey({"cop", "coop", "Co-op", "coo", "co-op", "coopz", "Coop", "co'op", "coo-p"});
    const auto at = [&](const char* n) { return std::find(sorted.begin(), sorted.end(), n) - sorted.begin(); };
    // All spellings of "coop" form one run, with nothing else in between.
    std::vector<long> run = {at("coop"), at("co-op"), at("Co-op"), at("Coop"), at("co'op"), at("coo-p")};
    std::sort(run.begin(), run.end());
    EXPECT_EQ(run.back() - run.front(), static_cast<long>(run.size()) - 1);
    EXPECT_LT(at("coo"), run.front());
    EXPECT_GT(at("coopz"), run.back());
}

TEST(Collation, DistinctNamesNeverCompareEqual) {
    const Names names = {"a",     "A",        "\xff",     "\xfe",     "\xef\xbf\xbd", "\xc3",  "\xc3\xa9",
                         "e\xcc\x81", "\xc3\xa9\xff", "co-op", "coop",   "",         "\x01",  "\x02"};
    for (const auto& a : names) {
        EXPECT_EQ(CompareNames(a, a), 0);
        for (const auto& b : names)
            if (a != b) {
                EXPECT_NE(CompareNames(a, b), 0) << '[' << a << "] [" << b << ']';
            }
    }
}

TEST(Collation, CompareIsAntisymmetricAndTransitive) {
    const Names names = {"B.txt", "a.txt", "\xff\xfe", "Z", "z", "file9", "file10", "co-op", "coop",
                         "\xc3\xa9t\xc3\xa9", "ete", "\xe6\x97\xa5\xe6\x9c\xac", " lead", "-dash"};
    for (const auto& a : names)
        for (const auto& b : names) {
            EXPECT_EQ(Sign(CompareNames(a, b)), -Sign(CompareNames(b, a)));
            for (const auto& c : names)
                if (CompareNames(a, b) < 0 && CompareNames(b, c) < 0) {
                    EXPECT_LT(CompareNames(a, c), 0);
                }
        }
}

TEST(Collation, InvalidUtf8IsStableAndDoesNotStopTheKey) {
    // A broken byte becomes a replacement character; what follows it still counts.
    const std::string broken1 = "x\xff" "a";
    const std::string broken2 = "x\xff" "b";
    EXPECT_EQ(CollationKey(broken1), CollationKey(broken1));
    EXPECT_LT(CompareNames(broken1, broken2), 0);
    EXPECT_LT(CompareNames("x\xff" "a", "x\xfe" "b"), 0);
    // Two different invalid bytes collate alike and are told apart by their bytes.
    EXPECT_LT(CompareNames("\xfe", "\xff"), 0);
    // The key ends with the name's own bytes.
    const std::string key = CollationKey(broken1);
    ASSERT_GE(key.size(), broken1.size());
    EXPECT_EQ(key.substr(key.size() - broken1.size()), broken1);
}

TEST(Collation, SameOrderWhateverTheProcessLocale) {
    const Names expected = {"a.txt", "B.txt", "c.txt", "file10.txt", "file9.txt"};
    const std::string before = CollationKey("B.txt");
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(SortedByKey({"file9.txt", "c.txt", "B.txt", "file10.txt", "a.txt"}), expected);
    EXPECT_EQ(CollationKey("B.txt"), before);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Collation, LongNamesAndManyThreads) {
    // Longer than any first key buffer, so the key buffer has to grow.
    const std::string longA(5000, 'a');
    const std::string longB = longA + "b";
    EXPECT_LT(CompareNames(longA, longB), 0);
    EXPECT_LT(CompareNames(longB, std::string(5000, 'B')), 0);

    const std::string expected = CollationKey("Caf\xc3\xa9 co-op.txt");
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                if (CollationKey("Caf\xc3\xa9 co-op.txt") != expected) ++mismatches[static_cast<size_t>(t)];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The keys are compact, but their order is the plain one: the root
// collator's key of the name without hyphens and apostrophes, then its key
// of the whole name, then the name's bytes. Names with those characters in
// every place, so that the whole-name keys fall before, after and inside
// each other's runs.
TEST(Collation, CompactKeysOrderAsTheCollatorsKeysInFull) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    collator->setStrength(icu::Collator::TERTIARY);
    auto icuKey = [&](const std::string& text) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
        std::string key(static_cast<size_t>(collator->getSortKey(u, nullptr, 0)), '\0');
        collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        return key;
    };
    auto reference = [&](const std::string& name) {
        std::string stripped;
        for (char c : name)
            if (c != '-' && c != '\'') stripped += c;
        return std::make_tuple(icuKey(stripped), icuKey(name), name);
    };

    const char* const parts[] = {"co", "op", "-", "'", "O", "a", "A", "--", "1", " ", "\xc3\xa9", "z", "-z"};
    std::mt19937 random(11);
    Names names = {"coop", "co-op", "-coop", "coop-", "co'op", "'coop", "c-o-o-p", "co--op", "-", "'", "--", ""};
    for (int i = 0; i < 600; ++i) {
        std::string name;
        const unsigned count = 1 + random() % 5;
        for (unsigned k = 0; k < count; ++k) name += parts[random() % std::size(parts)];
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    Names byReference = names;
    std::sort(byReference.begin(), byReference.end(),
              [&](const std::string& a, const std::string& b) { return reference(a) < reference(b); });
    EXPECT_EQ(SortedByKey(names), byReference);
    // The short key with the names' bytes after it orders the same.
    Names byShortKey = names;
    std::sort(byShortKey.begin(), byShortKey.end(), [](const std::string& a, const std::string& b) {
        const std::string ka = sys::ShortCollationKey(a), kb = sys::ShortCollationKey(b);
        return ka != kb ? ka < kb : a < b;
    });
    EXPECT_EQ(byShortKey, byReference);
    // A name without either character: its collator key once, and a mark
    // between two separators.
    EXPECT_EQ(sys::ShortCollationKey("coop").size(), icuKey("coop").size() - 1 + 3);
}

}  // namespace
