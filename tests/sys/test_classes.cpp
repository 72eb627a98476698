/*
 * Checks how a string list turns text into lines and back, how it guards its indexes, and how
 * records are written to and read from comma-separated lines. Tables of cases drive the splitting
 * and quoting rules, each row run as its own test; plain tests cover state, size and errors. The
 * two directions are first pinned separately against literal bytes, then joined in round trips, so
 * an error that cancels itself out between writer and reader still shows. Each test builds its own
 * lists, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "TestUtil.h"

#include <functional>
#include <string>
#include <vector>

#include "sys/Classes.h"
#include "sys/SysUtils.h"

using sys::EError;
using sys::TStringList;
using Lines = std::vector<std::string>;

using testutil::ErrorOf;

namespace {

// --- SetText / Text ---------------------------------------------------------

struct TextCase {
    const char* Name;
    // A std::string and not a char pointer, because some cases hold NUL bytes that a pointer would
    // cut short.
    std::string Text;
    Lines Expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of a
// dump of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.Name; }

class SetTextRule : public ::testing::TestWithParam<TextCase> {};

TEST_P(SetTextRule, SplitsIntoLines) {
    TStringList list;
    // A line already in the list makes the test fail if SetText appends; the Empty case also
    // requires that empty text clears the list.
    list.Add("left over");
    list.SetText(GetParam().Text);
    EXPECT_EQ(list.Items(), GetParam().Expected);
}

// A break ends a line and does not separate two, so a final break adds no empty line while a lone
// CRLF gives one. CR directly followed by LF is one break, and any other CR or LF is a break of
// its own: LF LF CR CRLF is four breaks and four empty lines. Texts with a NUL pass their length
// explicitly, since the literal alone would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetTextRule,
    ::testing::Values(
        TextCase{"Empty", "", {}},
        TextCase{"OneLineNoBreak", "abc", {"abc"}},
        TextCase{"CRLF", "a\r\nb\r\n", {"a", "b"}},
        TextCase{"LF", "a\nb\n", {"a", "b"}},
        TextCase{"CR", "a\rb\r", {"a", "b"}},
        TextCase{"LFCRIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
        TextCase{"CRCRLF", "a\r\r\nb", {"a", "", "b"}},
        TextCase{"NoTrailingBreak", "a\r\nb", {"a", "b"}},
        TextCase{"TrailingBreakAddsNothing", "a\r\n", {"a"}},
        TextCase{"OnlyOneBreak", "\r\n", {""}},
        TextCase{"OnlyBreaks", "\n\n\r\r\n", {"", "", "", ""}},
        TextCase{"EmptyLinesInside", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}},
        TextCase{"MixedBreaks", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        TextCase{"NulEndsText", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        TextCase{"NulAtStart", std::string("\0a\r\n", 4), {}},
        TextCase{"NulRightAfterBreak", std::string("a\r\n\0b", 5), {"a"}},
        TextCase{"CRAtEndBeforeNul", std::string("a\r\0\n", 4), {"a"}},
        TextCase{"BinaryBytesKept", "\x01\xff\t \x80,\"x\"\r\n\x7f", {"\x01\xff\t \x80,\"x\"", "\x7f"}}));

TEST(SetText, VeryLongLine) {
    // One mebibyte per line, and the second line has no break after it, so both ways of ending a
    // line are tried at this length.
    const std::string line(1 << 20, 'x');
    TStringList list;
    list.SetText(line + "\r\n" + line);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], line);
    EXPECT_EQ(list[1], line);
}

TEST(SetText, ManyLinesOfEveryBreakKind) {
    // Breaks of all kinds interleaved, so a scanner that caches the next CR
    // or LF must keep both positions right.
    std::string text;
    Lines expected;
    const char* breaks[] = {"\r\n", "\n", "\r", "\n\r"};
    for (int i = 0; i < 4000; ++i) {
        const std::string line = "line" + std::to_string(i);
        text += line;
        expected.push_back(line);
        text += breaks[i % 4];
        // LF then CR is two breaks: "line3" ends at the LF, and the CR then ends an empty line.
        // The 4000 rounds therefore expect 5000 lines.
        if (i % 4 == 3) expected.push_back("");
    }
    TStringList list;
    list.SetText(text);
    EXPECT_EQ(list.Items(), expected);
}

TEST(Text, EveryLineEndsWithCRLF) {
    TStringList list;
    EXPECT_EQ(list.Text(), "");
    list.Add("a");
    list.Add("");
    list.Add("b c");
    // The empty line in the middle shows as a bare CRLF, and the last line gets its break too.
    EXPECT_EQ(list.Text(), "a\r\n\r\nb c\r\n");
}

TEST(Text, SetTextOfTextGivesTheSameLines) {
    TStringList list;
    // Empty lines at the start and middle must survive. The round trip holds only for lines
    // without CR, LF or NUL, since SetText would split or stop there.
    for (const char* s : {"", "first", "", "\x01\xfe", "last"}) list.Add(s);
    TStringList copy;
    copy.SetText(list.Text());
    EXPECT_EQ(copy.Items(), list.Items());
}

// --- index errors ------------------------------------------------------------

TEST(StringListIndex, OutOfBoundsMessages) {
    TStringList list;
    EXPECT_EQ(ErrorOf([&] { (void)list[0]; }), "List index out of bounds (0)");
    EXPECT_EQ(ErrorOf([&] { list.Delete(0); }), "List index out of bounds (0)");
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(ErrorOf([&] { (void)list[2]; }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { (void)list.Get(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(ErrorOf([&] { list.Delete(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { list.Delete(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(ErrorOf([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
    // The failed calls above must have left the list as it was.
    EXPECT_EQ(list.Items(), (Lines{"a", "b"}));
    EXPECT_EQ(ErrorOf([] { sys::ListIndexError(7); }), "List index out of bounds (7)");
}

TEST(StringListIndex, DeleteAndInsertInRange) {
    TStringList list;
    list.SetText("a\nb\nc\n");
    list.Delete(1);
    EXPECT_EQ(list.Items(), (Lines{"a", "c"}));
    // Two lines are left after the Delete, so index 2 puts the new line at the end.
    list.Insert(2, "d");
    list.Insert(0, "z");
    EXPECT_EQ(list.Items(), (Lines{"z", "a", "c", "d"}));
    // Dropping the first line three times, as a header is dropped.
    for (int i = 0; i < 3; ++i) list.Delete(0);
    EXPECT_EQ(list.Items(), (Lines{"d"}));
    list.Delete(0);
    EXPECT_EQ(ErrorOf([&] { list.Delete(0); }), "List index out of bounds (0)");
}

// --- field-writing rule ------------------------------------------------------

struct QuoteCase {
    std::string Field;
    std::string Written;
};

class FieldWriting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(FieldWriting, AppendQuotedField) {
    // Text already in the output shows that the field is appended and nothing before it is
    // touched.
    std::string out = "prefix,";
    sys::AppendQuotedField(out, GetParam().Field);
    EXPECT_EQ(out, "prefix," + GetParam().Written);
}

// Quotes go around a field that holds a comma, a quote or a byte up to 0x20, and inner quotes are
// doubled: x"y becomes "x""y". The exclamation mark, 0x21, is the first byte above that limit.
// Bytes from 0x80 up stay bare, so the comparison must not treat them as negative chars.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldWriting,
    ::testing::Values(QuoteCase{"", ""}, QuoteCase{"report.txt", "report.txt"}, QuoteCase{"32", "32"},
                      QuoteCase{"-1234", "-1234"}, QuoteCase{"My File.txt", "\"My File.txt\""},
                      QuoteCase{"a,b", "\"a,b\""}, QuoteCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                      QuoteCase{"\"", "\"\"\"\""}, QuoteCase{"x\"y", "\"x\"\"y\""}, QuoteCase{" lead", "\" lead\""},
                      QuoteCase{"tab\there", "\"tab\there\""}, QuoteCase{"\x01", "\"\x01\""},
                      QuoteCase{"\x1f", "\"\x1f\""}, QuoteCase{"!", "!"}, QuoteCase{"\x7f", "\x7f"},
                      QuoteCase{"caf\xc3\xa9", "caf\xc3\xa9"}, QuoteCase{"\x80\xa0\xff", "\x80\xa0\xff"},
                      QuoteCase{"a'b;c", "a'b;c"}, QuoteCase{std::string("a\0b", 3), std::string("\"a\0b\"", 5)}));

TEST(CommaText, JoinsFieldsWithTheWritingRule) {
    TStringList list;
    EXPECT_EQ(list.CommaText(), "");
    list.Add("My File.txt");
    list.Add("33");
    list.Add("-123");
    EXPECT_EQ(list.CommaText(), "\"My File.txt\",33,-123");
    list.Clear();
    list.Add("a");
    list.Add("");
    list.Add("b");
    // An empty field is written as nothing, and only the commas around it keep its place.
    EXPECT_EQ(list.CommaText(), "a,,b");
}

// --- field-reading rule ------------------------------------------------------

struct SplitCase {
    std::string Line;
    Lines Fields;
};

// The brackets make leading and trailing blanks visible in a failure.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '[' << c.Line << ']'; }

class FieldReading : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FieldReading, SplitCommaText) {
    std::vector<std::string> fields;
    sys::SplitCommaText(GetParam().Line, fields);
    EXPECT_EQ(fields, GetParam().Fields);
}

// Same cases as above through the list, which must drop its old content where SplitCommaText
// appends.
TEST_P(FieldReading, SetCommaTextReplacesContent) {
    TStringList list;
    list.Add("old");
    list.SetCommaText(GetParam().Line);
    EXPECT_EQ(list.Items(), GetParam().Fields);
}

// Bytes up to 0x20 count as blanks: they separate bare fields and vanish around commas, so "a , b"
// is two fields and not three. A quote opens a quoted field only at the field's start; in x"y it
// is an ordinary character. A closing quote ends the field even without a comma, so "ab"cd reads
// as ab and cd.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldReading,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"  \t", {}}, SplitCase{"\x01\x1f ", {}},
        SplitCase{"report.txt,32,123", {"report.txt", "32", "123"}},
        SplitCase{"a b", {"a", "b"}}, SplitCase{"a,,b", {"a", "", "b"}}, SplitCase{"a,", {"a", ""}},
        SplitCase{",a", {"", "a"}}, SplitCase{",", {"", ""}}, SplitCase{",,", {"", "", ""}},
        SplitCase{"a, ", {"a"}},  // the comma is not the last byte, and blanks end the line
        SplitCase{"a ,b", {"a", "b"}}, SplitCase{"a , b", {"a", "b"}}, SplitCase{"  a", {"a"}},
        SplitCase{"a\tb", {"a", "b"}}, SplitCase{"32 ", {"32"}},
        SplitCase{"\"ab\"cd", {"ab", "cd"}}, SplitCase{"\"a\"\"b\"", {"a\"b"}}, SplitCase{"\"abc", {"abc"}},
        SplitCase{"\"a b\",1", {"a b", "1"}}, SplitCase{"\"\"", {""}}, SplitCase{"\"\",1", {"", "1"}},
        SplitCase{"\"\"\"\"", {"\""}}, SplitCase{"\"a,b\" , c", {"a,b", "c"}},
        SplitCase{"\"ab\"\"", {"ab\""}},          // a doubled quote, then no closing quote
        SplitCase{"\"a\"\"b", {"a\"b"}},          // unterminated with a pair inside
        SplitCase{"\"x\" \"y\"", {"x", "y"}}, SplitCase{"\"x\",", {"x", ""}},
        SplitCase{"x\"y", {"x\"y"}}, SplitCase{"x\"y z\"", {"x\"y", "z\""}},
        SplitCase{"caf\xc3\xa9,\xff\x80", {"caf\xc3\xa9", "\xff\x80"}},
        SplitCase{std::string("a,b\0,c", 6), {"a", "b"}},  // NUL ends the line
        SplitCase{std::string("a,\0", 3), {"a", ""}}));

TEST(SplitCommaText, AppendsToWhatTheVectorHolds) {
    std::vector<std::string> fields{"kept"};
    sys::SplitCommaText("a,b", fields);
    EXPECT_EQ(fields, (Lines{"kept", "a", "b"}));
}

// Whatever fields are written by the writing rule come back by the reading
// rule, for every name a folder listing could give.
TEST(CommaText, RoundTripsTrickyNames) {
    // Each name holds something the reader could split on, trim or unquote, or bytes that are not
    // valid UTF-8. None is empty or holds a NUL.
    const Lines names = {
        "plain.txt",       "My File.txt",    " leading blank",  "trailing blank ", "a,b,c",
        "a b,c.txt",       "\"quoted\"",     "say \"\"hi\"\"",   "\"",              ",",
        "\"\"",            "x\"",            "\"x",             "tab\tin",         "\x01\x02\x1f",
        "line\rbreak",     "line\nbreak",    "\xff\xfe\x80",    "caf\xc3\xa9",     "\xc3",
        "a, \"b\", c",     "  ",             "-",               "'",               "#;=[]",
    };
    for (const std::string& name : names) {
        for (const std::string& other : {std::string("32"), std::string("-5")}) {
            TStringList record;
            record.Add(name);
            record.Add(other);
            // A fixed last field exposes a name that splits in two or swallows its neighbour, as
            // the fields after it would shift.
            record.Add("1234");
            const std::string line = record.CommaText();
            // Fresh for each record, because SplitCommaText adds to what the vector holds.
            std::vector<std::string> fields;
            sys::SplitCommaText(line, fields);
            EXPECT_EQ(fields, record.Items()) << "line: [" << line << "]";
        }
    }
}

}  // namespace
