/*
 * Checks the conversions between text and integers, the placeholder formatter and the escaping of
 * names for display. One table of integer texts drives two parameterised tests, so the call that
 * returns a bool and the call that throws are held to the same verdict on each text. The remaining
 * tests stand alone and share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sys/SysUtils.h"

using sys::EError;

namespace {

// Text is a std::string rather than a C string so that a case can carry a NUL byte, as the last
// row of the table does.
struct IntCase {
    std::string Text;
    std::optional<int32_t> Expected;  // nullopt: the text breaks the rule
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IntCase. It makes a failing case show its text.
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

class IntegerRule : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerRule, TryStrToInt) {
    const IntCase& c = GetParam();
    // No case expects 12345, so a call that reports success without writing the value is noticed.
    int32_t value = 12345;
    const bool ok = sys::TryStrToInt(c.Text, value);
    // Has to be an ASSERT: it leaves the test before an empty Expected could be dereferenced
    // below.
    ASSERT_EQ(ok, c.Expected.has_value());
    if (ok) {
        EXPECT_EQ(value, *c.Expected);
    }
}

TEST_P(IntegerRule, StrToIntAgreesAndNamesTheText) {
    const IntCase& c = GetParam();
    if (c.Expected) {
        EXPECT_EQ(sys::StrToInt(c.Text), *c.Expected);
        return;
    }
    try {
        sys::StrToInt(c.Text);
        // FAIL returns from the test body, so a missing exception cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const EError& e) {
        EXPECT_EQ(e.Message(), "'" + c.Text + "' is not a valid integer value");
    }
}

// Only leading spaces are skipped, then comes one optional sign, then an optional hex marker. Hex
// digits fill 32 bits read as two's complement and the sign is applied afterwards: "$ffffffff" is
// -1, so "-$ffffffff" is 1, and "-$80000000" wraps back to INT32_MIN. "$100000000" needs a 33rd
// bit and is refused, while leading zeros cost nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerRule,
    ::testing::Values(
        // decimal
        IntCase{"0", 0}, IntCase{"32", 32}, IntCase{" 32", 32}, IntCase{"   32", 32}, IntCase{"+32", 32},
        IntCase{"-32", -32}, IntCase{"007", 7}, IntCase{"-0", 0}, IntCase{"2147483647", 2147483647},
        IntCase{"-2147483648", INT32_MIN}, IntCase{"+2147483647", 2147483647},
        IntCase{"00000000002147483647", 2147483647},
        // hexadecimal, every marker, either case
        IntCase{"0x20", 32}, IntCase{"0X20", 32}, IntCase{"$20", 32}, IntCase{"x20", 32}, IntCase{"X20", 32},
        IntCase{"$aBcD", 0xABCD}, IntCase{" $20", 32}, IntCase{"+$20", 32}, IntCase{"-0x20", -32},
        IntCase{"$ffffffff", -1}, IntCase{"$FFFFFFFF", -1}, IntCase{"$80000000", INT32_MIN},
        IntCase{"$7FFFFFFF", 2147483647}, IntCase{"-$1", -1}, IntCase{"-$80000000", INT32_MIN},
        IntCase{"-$ffffffff", 1}, IntCase{"$000000000001", 1},
        // broken
        IntCase{"2147483648", std::nullopt}, IntCase{"-2147483649", std::nullopt},
        IntCase{"99999999999999999999", std::nullopt}, IntCase{"$100000000", std::nullopt},
        IntCase{"0x100000000", std::nullopt}, IntCase{"32 ", std::nullopt}, IntCase{"\t32", std::nullopt},
        IntCase{"", std::nullopt}, IntCase{" ", std::nullopt}, IntCase{"abc", std::nullopt},
        IntCase{"3a", std::nullopt}, IntCase{"0x", std::nullopt}, IntCase{"$", std::nullopt},
        IntCase{"x", std::nullopt}, IntCase{"+", std::nullopt}, IntCase{"-", std::nullopt},
        IntCase{"+-1", std::nullopt}, IntCase{"--1", std::nullopt}, IntCase{"- 1", std::nullopt},
        IntCase{"1e3", std::nullopt}, IntCase{"1.0", std::nullopt}, IntCase{"00x1", std::nullopt},
        IntCase{"0x-1", std::nullopt}, IntCase{"$g", std::nullopt}, IntCase{"0b1", std::nullopt},
        IntCase{"1,000", std::nullopt}, IntCase{"\xD9\xA3", std::nullopt},  // Arabic-Indic digit three
        IntCase{std::string("1\0", 2), std::nullopt}));

TEST(StrToInt, MessageKeepsTheTextByteForByte) {
    // Holds a byte that is not valid UTF-8 and a "%s", so the message must not be re-encoded nor
    // the text taken for a format string.
    const std::string text = "\xff%s 1";
    try {
        sys::StrToInt(text);
        FAIL() << "no error";
    } catch (const EError& e) {
        EXPECT_STREQ(e.what(), "'\xff%s 1' is not a valid integer value");
    }
}

TEST(IntToStr, SignedDecimal) {
    EXPECT_EQ(sys::IntToStr(0), "0");
    EXPECT_EQ(sys::IntToStr(32), "32");
    EXPECT_EQ(sys::IntToStr(-32), "-32");
    EXPECT_EQ(sys::IntToStr(INT32_MIN), "-2147483648");
    // Needs a 64-bit parameter, as does the next line: cut to 32 bits, 4294967295 would come out
    // as -1.
    EXPECT_EQ(sys::IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(sys::IntToStr(4294967295LL), "4294967295");
}

TEST(IntToStr, RoundTripsThroughTheIntegerRule) {
    for (int32_t v : {0, 1, -1, 2147483647, INT32_MIN, 1234567, -7654321}) {
        int32_t back = 0;
        ASSERT_TRUE(sys::TryStrToInt(sys::IntToStr(v), back)) << v;
        EXPECT_EQ(back, v);
    }
}

TEST(Format, FillsPlaceholders) {
    EXPECT_EQ(sys::Format("List index out of bounds (%d)", -3), "List index out of bounds (-3)");
    EXPECT_EQ(sys::Format("%s %s", "-A--", "01.02.2003"), "-A-- 01.02.2003");
    EXPECT_EQ(sys::Format("%s", ""), "");
    EXPECT_EQ(sys::Format("plain"), "plain");
}

TEST(Format, LongResultIsNotCut) {
    const std::string arg(100000, 'q');
    const std::string result = sys::Format("<%s>", arg.c_str());
    ASSERT_EQ(result.size(), arg.size() + 2);
    EXPECT_EQ(result, "<" + arg + ">");
    // Exactly at the boundary of a small first buffer as well.
    for (size_t n : {254u, 255u, 256u, 257u}) {
        // With a 256-byte buffer, 255 characters and the terminator just fit, and 256 is the first
        // length that needs more room.
        const std::string s(n, 'z');
        EXPECT_EQ(sys::Format("%s", s.c_str()), s) << n;
    }
}

// What a name shows as on one line: whatever the bytes, no line break, no
// tab, no terminal control, and two names never alike.
TEST(DisplayName, ShowsEveryByteThatIsNoPrintableCharacterAsAnEscape) {
    // Where a letter after a hex escape is itself a hex digit, the literal is split, as in "\x07"
    // "esc"; joined, the escape would swallow the "e".
    const struct {
        std::string Name;
        std::string Shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80.txt", "caf\xC3\xA9 \xF0\x9F\x98\x80.txt"},  // valid UTF-8 as it is
        {"caf\xE9.txt", "caf\\xE9.txt"},                                        // Latin-1 byte
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"tab\there", "tab\\there"},
        {"bell\x07" "esc\x1B[2J del\x7F", "bell\\x07esc\\x1B[2J del\\x7F"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // an encoded surrogate is no character
        {"\xC0\xAF", "\\xC0\\xAF"},           // nor an overlong form
        {"cut\xE2\x82", "cut\\xE2\\x82"},     // nor a sequence cut short
        {"\\x41", "\\x41"},                   // a backslash stays itself
    };
    for (const auto& c : cases) EXPECT_EQ(sys::DisplayName(c.Name), c.Shown) << c.Shown;
}

}  // namespace
