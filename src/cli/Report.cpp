#include "Report.h"

#include <unistd.h>

#include "JsonText.h"
#include "sys/SysUtils.h"

namespace cli {

namespace {

void AppendJsonOrNull(std::string& out, const std::optional<std::string>& text)
{
    out += text ? JsonString(*text) : std::string("null");
}

void AppendJsonTime(std::string& out, const std::optional<TExactTime>& time)
{
    std::string text;
    if (time && AppendExactTime(text, *time))
        out += '"' + text + '"';
    else
        out += "null";
}

}  // namespace

void PrintLine(const TReportLine& line, const TOutput& output)
{
    if (output.Quiet) return;
    std::string text = FormatLine(line, output.Format);
    text += output.Null && output.Format == TFormat::Paths ? '\0' : '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string FormatLine(const TReportLine& line, TFormat format)
{
    switch (format) {
    case TFormat::Paths:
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
    std::string out = sys::DisplayName(line.Name);
    out += '\t';
    out += line.Current.value_or("N/A");
    out += '\t';
    out += line.Saved.value_or("N/A");
    out += '\t';
    out += line.Status;
    if (line.Status == "failed") {
        out += '\t';
        out += sys::DisplayName(line.Error);
    }
    return out;
}

std::string ErrorText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void PrintError(const std::string& message)
{
    std::fflush(stdout);
    // One line whatever the names in it hold.
    std::string text = "zorvane-cli: " + sys::DisplayName(ErrorText(message));
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

TProgress::TProgress() : FEnabled(::isatty(STDERR_FILENO) == 1), FLast(std::chrono::steady_clock::now()) {}

TProgress::~TProgress()
{
    Done();
}

void TProgress::Show(const char* what, size_t done, size_t total)
{
    if (!FEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLast < std::chrono::milliseconds(200)) return;
    FLast = now;
    if (total > 0)
        std::fprintf(stderr, "\r\033[K%s %zu of %zu", what, done, total);
    else
        std::fprintf(stderr, "\r\033[K%s %zu", what, done);
    std::fflush(stderr);
    FShown = true;
}

void TProgress::Done()
{
    if (!FShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}

}  // namespace cli
