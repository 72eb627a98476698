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
there are none), then the error with failed. --format json: one object per
line with "name", "status", "current", "saved" (null where there are none)
and "error" (with failed only). --format paths: the names alone. Names are
written as their bytes; in JSON each byte that is not part of valid UTF-8
is written as \udcXX (XX its value in hex, the code points U+DC80-U+DCFF),
so the name round-trips, as Python's "surrogateescape" reads it:
  json.loads(line)["name"].encode("utf-8", "surrogateescape")
Errors go to standard error, naming the file; progress too, only when it
is a terminal.)";

const std::map<std::string, TRestoreWhat> kWhat{
    {"both", TRestoreWhat::Both}, {"attrs", TRestoreWhat::Attrs}, {"age", TRestoreWhat::Age}};
const std::map<std::string, cli::TFormat> kFormats{
    {"text", cli::TFormat::Text}, {"json", cli::TFormat::Json}, {"paths", cli::TFormat::Paths}};
const std::map<std::string, cli::TFormat> kShowFormats{{"text", cli::TFormat::Text}, {"json", cli::TFormat::Json}};

constexpr const char* kWhatHelp = "Properties: both (attribute word and age), attrs or age";
constexpr const char* kFormatHelp = "Output: text, json or paths";

void AddMask(CLI::App* command, std::string& mask)
{
    command->add_option("-m,--mask", mask, "File mask (the window's rules: * and ?; \"*.*\" takes every name)")
        ->default_val("*.*");
}

void AddRecursive(CLI::App* command, bool& recursive)
{
    command->add_flag("-r,--recursive", recursive,
                      "The whole tree below FOLDER: records named by their path with \"/\", a record for every "
                      "folder (\"./\" the top), symbolic links never followed (implied for compare and restore "
                      "by a list that holds such records)");
}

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
    saveCommand->add_option("-o,--output", save.Output, "List file to write (LIST.fa)")->required();
    saveCommand->add_flag("--force", save.Force, "Replace an existing list file");
    AddRecursive(saveCommand, save.Recursive);

    cli::TCompareOptions compare;
    CLI::App* compareCommand =
        app.add_subcommand("compare", "Compare the files of FOLDER with their records in a list file");
    compareCommand->add_option("LIST", compare.List, "List file (LIST.fa)")->required();
    compareCommand->add_option("FOLDER", compare.Folder, "Folder of the files (default: the list file's folder)");
    AddMask(compareCommand, compare.Mask);
    TChoice<TRestoreWhat> compareWhat{&kWhat, {}};
    AddChoice(compareCommand, "--what", compareWhat, "both|attrs|age", "both", kWhatHelp);
    compareCommand->add_flag("--only-diff", compare.OnlyDiff, "Print only the files that are not the same");
    AddRecursive(compareCommand, compare.Recursive);
    TChoice<cli::TFormat> compareFormat{&kFormats, {}};
    AddChoice(compareCommand, "--format", compareFormat, "text|json|paths", "text", kFormatHelp);

    cli::TRestoreOptions restore;
    CLI::App* restoreCommand =
        app.add_subcommand("restore", "Restore the saved properties of a list file onto the files of FOLDER");
    restoreCommand->add_option("LIST", restore.List, "List file (LIST.fa)")->required();
    restoreCommand->add_option("FOLDER", restore.Folder, "Folder of the files (default: the list file's folder)");
    AddMask(restoreCommand, restore.Mask);
    TChoice<TRestoreWhat> restoreWhat{&kWhat, {}};
    AddChoice(restoreCommand, "--what", restoreWhat, "both|attrs|age", "both", kWhatHelp);
    restoreCommand->add_flag("--dry-run", restore.DryRun, "Change nothing; say what would change");
    restoreCommand->add_flag("--keep-going", restore.KeepGoing,
                             "Carry on after a file that fails (default: stop at the first, as the window does)");
    AddRecursive(restoreCommand, restore.Recursive);
    TChoice<cli::TFormat> restoreFormat{&kFormats, {}};
    AddChoice(restoreCommand, "--format", restoreFormat, "text|json|paths", "text", kFormatHelp);

    cli::TShowOptions show;
    CLI::App* showCommand = app.add_subcommand("show", "Print the records of a list file");
    showCommand->add_option("LIST", show.List, "List file (LIST.fa)")->required();
    TChoice<cli::TFormat> showFormat{&kShowFormats, {}};
    AddChoice(showCommand, "--format", showFormat, "text|json", "text", "Output: text or json");

    app.footer(kFooter);
    for (CLI::App* command : {saveCommand, compareCommand, restoreCommand, showCommand}) command->footer(kFooter);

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
    compare.Format = compareFormat.Value();
    restore.What = restoreWhat.Value();
    restore.Format = restoreFormat.Value();
    show.Format = showFormat.Value();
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
