// zorvane-cli: saves, compares and restores file attributes and ages from
// the shell, with the same list files as the window.
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/Report.h"
#include "sys/DateTime.h"
#include "sys/SysUtils.h"

#ifndef ZORVANE_VERSION
#define ZORVANE_VERSION "1.0"
#endif

namespace {

constexpr const char* kFooter = R"(Exit status, as with diff and cmp:
  0  nothing differs, or everything was applied
  1  differences found (compare, restore --dry-run), or files skipped for
     lack of a record, or records whose file is not in the folder
  2  usage error, a list file that cannot be read or is bad, or any file
     that failed (in a dry run: that would fail)

Statuses: same, differs, no-record, missing, restored, would-change, failed.
"missing" is a record of the list (whose name the mask takes) with no file
in the folder; "no-record" is a file of the folder with no record.

Output: one line per file, beginning with the name. Text: name, current
properties, saved properties and status, separated by tabs ("N/A" where
there are none), then what differs (word, time or word,time) with differs,
would-change and restored, or the error with failed. Properties read as
the window's letters (S, H, R, A or -), the word in hex and the exact time
in local time with the offset in force at that time (--utc: in UTC):
  --RA 0x21 2021-03-04 06:06:07.123456789 +01:00
A record without an exact time shows the time of its age. --format json:
one object per line with "name", "status", "current", "saved" (the
window's texts, null where there are none), "word" and "saved_word" (the
attribute words as integers), "time" and "saved_time" (last-write times in
UTC to the nanosecond, "2021-03-04T05:06:07.123456789Z"), each null where
there is none, "kind" ("file" or "folder"), "differs" (["word","time"] or
one of them, where the text says what differs) and "error" (with failed
only). --format paths: the names alone, as their bytes, each ended by NUL
with -0. In text and in
messages, a name's control characters show as \n, \r, \t or \xHH, and so
does each byte that is not part of valid UTF-8, so that a name stays on
its line. In JSON each byte that is not part of valid UTF-8 is written as
\udcXX (XX its value in hex, the code points U+DC80-U+DCFF), so the name
round-trips, as Python's "surrogateescape" reads it:
  json.loads(line)["name"].encode("utf-8", "surrogateescape")
Errors go to standard error, naming the file; progress too, only when it
is a terminal; notices that are no errors (what a tree walk skipped) only
with --verbose. A file that cannot be read is reported "failed" with its
reason and the others go on; FOLDER must be a folder that can be read.

Summary (--summary, and after text output on a terminal): one line after
the lines, counting them by status in this order:
  compare:           N same, N differ, N missing, N no-record, N failed
  restore:           N same, N restored, N missing, N no-record, N failed
  restore --dry-run: N same, N would-change, N missing, N no-record, N failed
With --format json it is one object, {"summary":{"same":N,"differs":N,...}}
keyed by the statuses; with --format paths it goes to standard error.
--summary prints it with --quiet too; with --only-diff it is left out when
every file is the same. From cron (prints nothing while nothing differs):
  zorvane-cli compare /var/lib/zorvane/projects.fa /srv/samba/projects --only-diff --summary

List files: a header of three lines, then one record per file:
  name,word,age[,time]        report.txt,32,1382295747,2021-03-04T05:06:07.123456789Z
word is the attribute word, age the DOS date and time (local time; 0 where
the time has none, before 1980 or after 2107), time the last-write time in
UTC with nanoseconds, written by save unless --dos-only (the window writes
the first three fields only). Compare and restore take the time from the
fourth field where it is there in that form, else from the age. LIST "-"
is standard input (save -o -: standard output).)";

constexpr const char* kTreeFooter = R"(

Whole trees (-r): every folder below FOLDER. Records are named by their
path below FOLDER, parts joined by "/"; each folder has one, its path with
a "/" at the end ("./" for FOLDER itself). Lines come as a folder, its
files in name order, then each subfolder the same way. Symbolic links are
never followed (a link to a file is not taken either); with --verbose,
what was skipped is counted on standard error. compare and restore walk
the tree by themselves when the list holds such records.
  zorvane-cli save -r ~/project -o project.fa
  zorvane-cli restore project.fa /media/usb/project --what age)";

const std::map<std::string, TRestoreWhat> kWhat{
    {"both", TRestoreWhat::Both}, {"attrs", TRestoreWhat::Attrs}, {"age", TRestoreWhat::Age}};
const std::map<std::string, cli::TFormat> kFormats{
    {"text", cli::TFormat::Text}, {"json", cli::TFormat::Json}, {"paths", cli::TFormat::Paths}};
const std::map<std::string, cli::TFormat> kShowFormats{{"text", cli::TFormat::Text}, {"json", cli::TFormat::Json}};

constexpr const char* kWhatHelp = "Properties: both (attribute word and age), attrs or age";
constexpr const char* kFormatHelp = "Output: text, json or paths";

void AddMask(CLI::App* command, std::string& mask)
{
    command
        ->add_option("-m,--mask", mask,
                     "File mask (the window's rules: * and ?; \"*.*\" takes every name; no folder part)")
        ->default_val("*.*")
        ->check([](const std::string& text) { return cli::MaskRefusal(text); });
}

void AddRecursive(CLI::App* command, bool& recursive)
{
    command->add_flag("-r,--recursive", recursive,
                      "The whole tree below FOLDER: records named by their path with \"/\", a record for every "
                      "folder (\"./\" the top), symbolic links never followed (implied for compare and restore "
                      "by a list that holds such records)");
}

void AddQuiet(CLI::App* command, bool& quiet)
{
    command->add_flag("-q,--quiet", quiet, "Print nothing but errors (the exit status tells the outcome)");
}

void AddVerbose(CLI::App* command, bool& verbose)
{
    command->add_flag("-v,--verbose", verbose,
                      "Also print notices that are not errors (what a tree walk skipped) on standard error");
}

void AddSummary(CLI::App* command, bool& summary)
{
    command->add_flag("--summary", summary,
                      "After the lines, one line counting them by status (also with --quiet; left out with "
                      "--only-diff when every file is the same)");
}

void AddUtc(CLI::App* command, bool& utc)
{
    command->add_flag("--utc", utc, "Text output: times in UTC, not in local time");
}

void AddNull(CLI::App* command, bool& null)
{
    command->add_flag("-0,--null", null, "With --format paths: end each path with NUL rather than a line break");
}

const char* const kCommands[] = {"save", "compare", "restore", "show"};

// A choice of words given as text; taken into its value after parsing.
template <typename T>
struct TChoice {
    const std::map<std::string, T>* Words;
    std::string Text;
    T Value() const { return Words->at(Text); }
};

template <typename T>
void AddChoice(CLI::App* command, const char* name, TChoice<T>& choice, const char* typeName, const char* defaultWord,
               const char* help)
{
    std::vector<std::string> words;
    for (const auto& [word, value] : *choice.Words) words.push_back(word);
    choice.Text = defaultWord;
    command->add_option(name, choice.Text, help)
        ->check(CLI::IsMember(words).description(""))
        ->type_name(typeName)
        ->default_str(defaultWord);
}

}  // namespace

int main(int argc, char** argv)
{
    sys::LoadLocaleFormatSettings();
    sys::SetBinaryStdio();

    CLI::App app{"zorvane-cli " ZORVANE_VERSION
                 ": saves and restores the attribute words and ages of files, with the list files (.fa) of the "
                 "Zorvane window.",
                 "zorvane-cli"};
    app.set_version_flag("--version", "zorvane-cli " ZORVANE_VERSION);
    app.require_subcommand(1);

    cli::TSaveOptions save;
    CLI::App* saveCommand = app.add_subcommand("save", "Save the properties of the files of FOLDER into a list file");
    saveCommand->add_option("FOLDER", save.Folder, "Folder whose files are saved")->required();
    AddMask(saveCommand, save.Mask);
    saveCommand->add_option("-o,--output", save.Output, "List file to write (LIST.fa; - for standard output)")
        ->required();
    saveCommand->add_flag("--force", save.Force, "Replace an existing list file");
    AddRecursive(saveCommand, save.Recursive);
    saveCommand->add_flag("--dos-only", save.DosOnly,
                          "Write the window's three fields only: no exact time (a time outside 1980-2107 fails)");
    saveCommand->add_flag("--keep-going", save.KeepGoing,
                          "Write the list of the files that could be read when some could not (exit status 2 still)");
    AddQuiet(saveCommand, save.Quiet);
    bool verbose = false;
    AddVerbose(saveCommand, verbose);

    cli::TCompareOptions compare;
    CLI::App* compareCommand =
        app.add_subcommand("compare", "Compare the files of FOLDER with their records in a list file");
    compareCommand->add_option("LIST", compare.List, "List file (LIST.fa; - for standard input)")->required();
    compareCommand->add_option("FOLDER", compare.Folder, "Folder of the files (default: the list file's folder)");
    AddMask(compareCommand, compare.Mask);
    TChoice<TRestoreWhat> compareWhat{&kWhat, {}};
    AddChoice(compareCommand, "--what", compareWhat, "both|attrs|age", "both", kWhatHelp);
    compareCommand->add_flag("--only-diff", compare.OnlyDiff, "Print only the files that are not the same");
    AddRecursive(compareCommand, compare.Recursive);
    TChoice<cli::TFormat> compareFormat{&kFormats, {}};
    AddChoice(compareCommand, "--format", compareFormat, "text|json|paths", "text", kFormatHelp);
    AddNull(compareCommand, compare.Output.Null);
    AddQuiet(compareCommand, compare.Output.Quiet);
    AddVerbose(compareCommand, verbose);
    AddSummary(compareCommand, compare.Output.Summary);
    AddUtc(compareCommand, compare.Output.Utc);

    cli::TRestoreOptions restore;
    CLI::App* restoreCommand =
        app.add_subcommand("restore", "Restore the saved properties of a list file onto the files of FOLDER");
    restoreCommand->add_option("LIST", restore.List, "List file (LIST.fa; - for standard input)")->required();
    restoreCommand->add_option("FOLDER", restore.Folder, "Folder of the files (default: the list file's folder)");
    AddMask(restoreCommand, restore.Mask);
    TChoice<TRestoreWhat> restoreWhat{&kWhat, {}};
    AddChoice(restoreCommand, "--what", restoreWhat, "both|attrs|age", "both", kWhatHelp);
    restoreCommand->add_flag("--dry-run", restore.DryRun, "Change nothing; say what would change");
    restoreCommand->add_flag("--keep-going", restore.KeepGoing,
                             "Carry on after a file that fails (default: stop at the first, as the window does)");
    AddRecursive(restoreCommand, restore.Recursive);
    TChoice<cli::TFormat> restoreFormat{&kFormats, {}};
    restoreCommand->add_flag("--only-diff", restore.OnlyDiff, "Print only the files that are not the same");
    AddChoice(restoreCommand, "--format", restoreFormat, "text|json|paths", "text", kFormatHelp);
    AddNull(restoreCommand, restore.Output.Null);
    AddQuiet(restoreCommand, restore.Output.Quiet);
    AddVerbose(restoreCommand, verbose);
    AddSummary(restoreCommand, restore.Output.Summary);
    AddUtc(restoreCommand, restore.Output.Utc);

    cli::TShowOptions show;
    CLI::App* showCommand = app.add_subcommand("show", "Print the records of a list file");
    showCommand->add_option("LIST", show.List, "List file (LIST.fa; - for standard input)")->required();
    TChoice<cli::TFormat> showFormat{&kShowFormats, {}};
    AddChoice(showCommand, "--format", showFormat, "text|json", "text", "Output: text or json");
    AddQuiet(showCommand, show.Output.Quiet);
    AddUtc(showCommand, show.Output.Utc);

    const std::string footer = std::string(kFooter) + kTreeFooter;
    app.footer(footer);
    for (CLI::App* command : {saveCommand, compareCommand, restoreCommand, showCommand}) command->footer(footer);

    // A word where the command goes that names none: say which, and which
    // there are.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        bool known = false;
        for (const char* command : kCommands) known = known || word == command;
        if (!known) {
            cli::PrintError("\"" + word + "\" is not a command; the commands are save, compare, restore and show "
                            "(zorvane-cli --help tells more)");
            return cli::kExitTrouble;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return cli::kExitTrouble;
    }

    compare.What = compareWhat.Value();
    compare.Output.Format = compareFormat.Value();
    restore.What = restoreWhat.Value();
    restore.Output.Format = restoreFormat.Value();
    show.Output.Format = showFormat.Value();
    for (const cli::TOutput* output : {&compare.Output, &restore.Output}) {
        if (output->Null && output->Format != cli::TFormat::Paths) {
            cli::PrintError("-0/--null goes with --format paths only");
            return cli::kExitTrouble;
        }
    }
    // Quiet wins: nothing but errors.
    cli::SetVerbose(verbose && !save.Quiet && !compare.Output.Quiet && !restore.Output.Quiet);
    compare.FolderGiven = compareCommand->count("FOLDER") > 0;
    restore.FolderGiven = restoreCommand->count("FOLDER") > 0;
    try {
        if (saveCommand->parsed()) return cli::Save(save);
        if (compareCommand->parsed()) return cli::Compare(compare);
        if (restoreCommand->parsed()) return cli::Restore(restore);
        if (showCommand->parsed()) return cli::Show(show);
    } catch (const std::exception& e) {
        cli::PrintError(e.what());
    }
    return cli::kExitTrouble;
}
