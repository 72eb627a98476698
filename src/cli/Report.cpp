/*
 * Turns report lines, status counts, errors and progress into text and writes them to the standard
 * streams. Building the text is kept apart from writing it: FormatLine, SummaryText, ErrorText and
 * ProgressLine only return strings, and the Print functions and TProgress add line ends, choose
 * the stream and flush. Standard output is flushed before an error or a summary is written, so
 * that earlier lines come first. Verbose is one switch for the whole process, while the progress
 * state lives in each TProgress.
 */
#include "Report.h"

#include "FileProps.h"
#include "JsonText.h"
#include "sys/Console.h"
#include "sys/DateTime.h"
#include "sys/SysUtils.h"

namespace cli {

namespace {

void AppendJsonOrNull(std::string& out, const std::optional<std::string>& text)
{
    out += text ? JsonString(*text) : std::string("null");
}

// A time that AppendExactTime cannot write becomes null, as a missing one does, so the key before
// it always gets a value.
void AppendJsonTime(std::string& out, const std::optional<TExactTime>& time)
{
    std::string text;
    if (time && AppendExactTime(text, *time))
        out += '"' + text + '"';
    else
        out += "null";
}

bool Verbose = false;

}  // namespace

std::string TimeText(const TExactTime& time, bool utc)
{
    int64_t offset = utc ? 0 : sys::UtcOffsetAt(time.Seconds);
    int64_t local = 0;
    // A time so near the end of the 64-bit range that adding the offset overflows is shown in UTC
    // with "+00:00" instead.
    if (__builtin_add_overflow(time.Seconds, offset, &local)) {
        offset = 0;
        local = time.Seconds;
    }
    const TCivilTime civil = CivilOf(local);
    // The sign is printed apart from the digits, so hours and minutes are taken from the
    // magnitude: -12600 gives 3 and 30, shown as "-03:30".
    const int64_t size = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d.%09u %c%02lld:%02lld",
                  static_cast<long long>(civil.Year), civil.Month, civil.Day, civil.Hour, civil.Minute, civil.Second,
                  static_cast<unsigned>(time.Nanoseconds), offset < 0 ? '-' : '+',
                  static_cast<long long>(size / 3600), static_cast<long long>(size / 60 % 60));
    std::string out = text;
    // Local mean time before the zones had their hours: seconds too.
    if (size % 60 != 0) {
        // An offset of 1172 seconds, for example, is shown as "+00:19:32".
        std::snprintf(text, sizeof text, ":%02lld", static_cast<long long>(size % 60));
        out += text;
    }
    return out;
}

std::string ExactPropertiesText(uint32_t word, const TExactTime& time, bool utc)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, " 0x%02x ", static_cast<unsigned>(word));
    return AttrToStr(word) + hex + TimeText(time, utc);
}

std::string SideText(const std::optional<std::string>& text, const std::optional<uint32_t>& word,
                     const std::optional<TExactTime>& time, bool utc)
{
    if (!text) return "N/A";
    if (!word || !time) return *text;
    return ExactPropertiesText(*word, *time, utc);
}

std::string DifferenceText(const TReportLine& line)
{
    // The flags alone do not decide: a line judged to differ can still end as failed with its
    // flags set, and then shows its error, not its differences.
    if (line.Status != "differs" && line.Status != "would-change" && line.Status != "restored") return {};
    if (line.WordDiffers && line.TimeDiffers) return "word,time";
    if (line.WordDiffers) return "word";
    if (line.TimeDiffers) return "time";
    return {};
}

void PrintLine(const TReportLine& line, const TOutput& output)
{
    if (output.Quiet) return;
    std::string text = FormatLine(line, output.Format, output.Utc);
    text += output.Null && output.Format == TFormat::Paths ? '\0' : '\n';
    sys::WriteText(stdout, text);
}

std::string FormatLine(const TReportLine& line, TFormat format, bool utc)
{
    switch (format) {
    case TFormat::Paths:
        // The name goes out byte for byte, not through DisplayName, so a name with a line break in
        // it is only told apart from two names when Null ends each path.
        return line.Name;
    case TFormat::Json: {
        std::string out = "{\"name\":";
        out += JsonString(line.Name);
        out += ",\"status\":";
        out += JsonString(line.Status);
        out += ",\"current\":";
        AppendJsonOrNull(out, line.Current);
        out += ",\"saved\":";
        AppendJsonOrNull(out, line.Saved);
        out += ",\"word\":";
        out += line.Word ? std::to_string(*line.Word) : std::string("null");
        out += ",\"saved_word\":";
        out += line.SavedWord ? std::to_string(*line.SavedWord) : std::string("null");
        out += ",\"time\":";
        AppendJsonTime(out, line.Time);
        out += ",\"saved_time\":";
        AppendJsonTime(out, line.SavedTime);
        out += line.Folder ? ",\"kind\":\"folder\"" : ",\"kind\":\"file\"";
        // A non-empty text means at least one flag is set, so the array is never empty; the flags
        // are then tested again to place the comma.
        if (const std::string differs = DifferenceText(line); !differs.empty()) {
            out += ",\"differs\":[";
            if (line.WordDiffers) out += "\"word\"";
            if (line.WordDiffers && line.TimeDiffers) out += ',';
            if (line.TimeDiffers) out += "\"time\"";
            out += ']';
        }
        if (line.Status == "failed") {
            out += ",\"error\":";
            out += JsonString(line.Error);
        }
        out += '}';
        return out;
    }
    case TFormat::Text:
        break;
    }
    // Only the text format gets here. The tabs are the column borders, which is why the name and
    // the error pass through DisplayName first.
    std::string out = sys::DisplayName(line.Name);
    out += '\t';
    out += SideText(line.Current, line.Word, line.Time, utc);
    out += '\t';
    out += SideText(line.Saved, line.SavedWord, line.SavedTime, utc);
    out += '\t';
    out += line.Status;
    if (line.Status == "failed") {
        out += '\t';
        out += sys::DisplayName(line.Error);
    } else if (const std::string differs = DifferenceText(line); !differs.empty()) {
        out += '\t';
        out += differs;
    }
    return out;
}

std::string ErrorText(const std::string& message)
{
    // The comparison is by byte value: "done" gets a ".", a message ending in "." or ")" stays as
    // it is. As unsigned char, the last byte of a non-ASCII character counts as above "." too.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void PrintError(const std::string& message)
{
    std::fflush(stdout);
    // One line whatever the names in it hold.
    std::string text = "zorvane-cli: " + sys::DisplayName(ErrorText(message));
    // Added after DisplayName, which would otherwise show the line break as a control character
    // instead of ending the line.
    text += '\n';
    sys::WriteText(stderr, text);
}

void SetVerbose(bool verbose)
{
    Verbose = verbose;
}

void PrintNotice(const std::string& message)
{
    if (Verbose) PrintError(message);
}

// A status that is none of these changes no count, so AllSame and the summary would not notice it;
// a new status needs a branch here and a field.
void TStatusCounts::Note(const std::string& status)
{
    if (status == "same")
        ++Same;
    else if (status == "differs")
        ++Differs;
    else if (status == "restored")
        ++Restored;
    else if (status == "would-change")
        ++WouldChange;
    else if (status == "missing")
        ++Missing;
    else if (status == "no-record")
        ++NoRecord;
    else if (status == "failed")
        ++Failed;
}

bool TStatusCounts::AllSame() const
{
    return Differs + Restored + WouldChange + Missing + NoRecord + Failed == 0;
}

std::string SummaryText(const TStatusCounts& counts, TSummaryKind kind, TFormat format)
{
    struct TCount {
        const char* Status;  // as lines and JSON name it
        const char* Word;    // as the text summary says it
        size_t Count;
    };
    // Only the count that belongs to the kind is shown; the other two are left out even if they
    // are not zero.
    const TCount second = kind == TSummaryKind::Compare   ? TCount{"differs", "differ", counts.Differs}
                          : kind == TSummaryKind::Restore ? TCount{"restored", "restored", counts.Restored}
                                                          : TCount{"would-change", "would-change", counts.WouldChange};
    const TCount all[] = {{"same", "same", counts.Same},
                          second,
                          {"missing", "missing", counts.Missing},
                          {"no-record", "no-record", counts.NoRecord},
                          {"failed", "failed", counts.Failed}};
    std::string out = format == TFormat::Json ? "{\"summary\":{" : "";
    for (const TCount& count : all) {
        // The loop takes references, so the address tells the first element, the only one without
        // a separator before it.
        if (&count != all) out += format == TFormat::Json ? "," : ", ";
        if (format == TFormat::Json)
            out += std::string("\"") + count.Status + "\":" + std::to_string(count.Count);
        else
            out += std::to_string(count.Count) + " " + count.Word;
    }
    if (format == TFormat::Json) out += "}}";
    return out;
}

bool SummaryShown(const TOutput& output, bool onlyDiff, const TStatusCounts& counts, bool terminal)
{
    // An explicit request wins over Quiet; Quiet only suppresses the summary that a terminal would
    // get unasked.
    const bool wanted = output.Summary || (terminal && output.Format == TFormat::Text && !output.Quiet);
    return wanted && !(onlyDiff && counts.AllSame());
}

void PrintSummary(const TStatusCounts& counts, TSummaryKind kind, const TOutput& output, bool onlyDiff)
{
    // The terminal asked about is standard output, where the text lines go, even though the
    // summary of paths goes to standard error.
    if (!SummaryShown(output, onlyDiff, counts, sys::IsTerminal(stdout))) return;
    const std::string text = SummaryText(counts, kind, output.Format) + "\n";
    std::FILE* to = output.Format == TFormat::Paths ? stderr : stdout;
    std::fflush(stdout);
    sys::WriteText(to, text);
}

// FLast starts at the construction, so a command that ends within 200 milliseconds shows no
// progress at all.
TProgress::TProgress() : FEnabled(sys::IsTerminal(stderr)), FLast(std::chrono::steady_clock::now()) {}

TProgress::~TProgress()
{
    // Clears the line on early returns and exceptions too; after an explicit Done() this does
    // nothing.
    Done();
}

void TProgress::Show(const char* what, size_t done, size_t total)
{
    if (!FEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLast < std::chrono::milliseconds(200)) return;
    FLast = now;
    // Asked once, and only when there is something to show, so a short run never touches the
    // terminal's mode.
    if (!FAsked) {
        FEscapes = sys::EnableTerminalEscapes(stderr);
        FAsked = true;
    }
    char text[160];
    // A total of 0 means it is not known: "12 of 40" becomes just "12". Text too long for the
    // array is cut off by snprintf.
    if (total > 0)
        std::snprintf(text, sizeof text, "%s %zu of %zu", what, done, total);
    else
        std::snprintf(text, sizeof text, "%s %zu", what, done);
    sys::WriteText(stderr, ProgressLine(text, FShownLength, FEscapes));
    std::fflush(stderr);
    // Measured from the array, not from snprintf's result, so that it is the length really written
    // when the text was cut off.
    FShownLength = std::string_view(text).size();
    FShown = true;
}

void TProgress::Done()
{
    if (!FShown) return;
    // Needs the old FShownLength to know how much to blank, so the reset comes after it. Show()
    // may be called again later.
    sys::WriteText(stderr, ProgressLine({}, FShownLength, FEscapes));
    std::fflush(stderr);
    FShown = false;
    FShownLength = 0;
}

std::string ProgressLine(std::string_view text, size_t shownLength, bool escapes)
{
    // Back to the start of the line, and the rest of the line cleared: by
    // the escape where the terminal takes it, else by writing over what
    // was shown with spaces (and going back once more where nothing follows).
    std::string line = "\r";
    if (escapes) {
        line += "\033[K";
        line += text;
        return line;
    }
    line += text;
    // With 8 characters shown and a new text of 5, 3 spaces follow it. An empty text gives 8
    // spaces and a second return, so that the next output starts at the left edge.
    if (shownLength > text.size()) {
        line.append(shownLength - text.size(), ' ');
        if (text.empty()) line += '\r';
    }
    return line;
}

}  // namespace cli
