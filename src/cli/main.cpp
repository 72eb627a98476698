// zorvane-cli: saves, compares and restores file attributes and ages from
// the shell, with the same list files as the window.
#include <cstdio>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/Exclusions.h"
#include "cli/Report.h"
#include "sys/Console.h"
#include "sys/DateTime.h"
#include "sys/SysUtils.h"
#include "sys/TimePrecision.h"

#ifndef ZORVANE_VERSION
// Used only when the build passes no version of its own. Main pastes it between string literals
// for the description and the --version text, so a definition given from outside has to be a
// quoted literal too, not bare digits.
#define ZORVANE_VERSION "1.0"
#endif

namespace {

// The help's examples, in the paths of the system the program runs on.
#ifdef _WIN32
#define ZORVANE_EXAMPLE_SCHEDULED \
    "From a scheduled task (prints nothing while nothing differs):\n" \
    "  zorvane-cli compare C:\\Lists\\Projects.fa D:\\Shares\\Projects --only-diff --summary"
// These examples are macros and not constants because the footers join them to the raw strings
// around them as adjacent literals, which the compiler does only with literals. The text ends
// without a line break, as the literal after it begins with one.
#define ZORVANE_EXAMPLE_TREE \
    "  > zorvane-cli save -r C:\\Users\\Anna\\Project -o C:\\Users\\Anna\\Project.fa\n" \
    "  > zorvane-cli restore C:\\Users\\Anna\\Project.fa E:\\Project --what age"
#define ZORVANE_EXAMPLE_PART \
    "  > zorvane-cli save -r C:\\Data --exclude .git --exclude *.tmp -o C:\\Data.fa\n" \
    "  > zorvane-cli restore C:\\Data.fa --only docs/img --dry-run"
#else
// Both branches have to define the same three names, since the footers use them on every system.
// An example added to one branch only would stop the build on the other.
#define ZORVANE_EXAMPLE_SCHEDULED \
    "From cron (prints nothing while nothing differs):\n" \
    "  zorvane-cli compare /var/lib/zorvane/projects.fa /srv/samba/projects --only-diff --summary"
#define ZORVANE_EXAMPLE_TREE \
    "  $ zorvane-cli save -r ~/project -o project.fa\n" \
    "  $ zorvane-cli restore project.fa /media/usb/project --what age"
#define ZORVANE_EXAMPLE_PART \
    "  $ zorvane-cli save -r ~/project --exclude .git --exclude '*.tmp' -o project.fa\n" \
    "  $ zorvane-cli restore project.fa --only docs/img --dry-run"
#endif

// The text is a raw string, so quotes and backslashes stand as they are, but a closing parenthesis
// directly followed by a double quote would end it early. It breaks off once to take in the
// example for the system and then goes on.
constexpr const char* kFooter = R"(Exit status, as with diff and cmp:
  0  nothing differs, or everything was applied
  1  differences found (compare, restore --dry-run), or files skipped for
     lack of a record, or records whose file is not in the folder
  2  usage error, a list file that cannot be read, is not a list file or
     is bad, a restore onto a folder none of whose files the list names
     (unless --force), or any file that failed (in a dry run: that would fail)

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
every file is the same. )" ZORVANE_EXAMPLE_SCHEDULED R"(

List files: a header of three lines, then one record per file:
  name,word,age[,time]        report.txt,32,1382295747,2021-03-04T05:06:07.123456789Z
word is the attribute word, age the DOS date and time (local time; 0 where
the time has none, before 1980 or after 2107), time the last-write time in
UTC with nanoseconds, written by save unless --dos-only (and by the
window). Compare and restore take the time from the
fourth field where it is there in that form, else from the age. LIST "-"
is standard input (save -o -: standard output). A LIST whose first line is
not "// This file is generated by ..." is refused: it is not a list file.)";

// Main appends this to kFooter, which ends without a line break. The first two line breaks here
// therefore end its last line and leave one blank line before the part on trees.
constexpr const char* kTreeFooter = R"(

Whole trees (-r): every folder below FOLDER. Records are named by their
path below FOLDER, parts joined by "/"; each folder has one, its path with
a "/" at the end ("./" for FOLDER itself). Lines come as a folder, its
files in name order, then each subfolder the same way. Symbolic links are
never followed (a link to a file is not taken either); with --verbose,
what was skipped is counted on standard error. compare and restore walk
the tree by themselves when the list holds such records. A list saved into the tree has no record
of itself, and the folder it lies in keeps the time its record holds.
)" ZORVANE_EXAMPLE_TREE R"(

Leaving out (--exclude PATTERN, repeatable): a pattern without "/" is
matched against the name of every file and folder at any depth (".git"
leaves out each folder of that name with all below it, "*.tmp" each file so
named); one with "/" against the whole path below FOLDER, from its start
("docs/img", "build/*.o"; a leading "/" anchors a bare name: "/build"). "*"
and "?" never match "/", "**" matches anything; a trailing "/" takes
folders only; case counts. What is left out is not entered or read, and
its records are neither compared nor restored (no "missing" lines).

Part of a tree (--only SUBPATH, compare and restore with a list of a
tree): only the records at and below that folder of FOLDER, and only that
folder is walked; the folders above it are left alone. A SUBPATH with "..",
an absolute one or one through a symbolic link is refused.
)" ZORVANE_EXAMPLE_PART;

// The end of each command's own help: the rest is the program's.
constexpr const char* kCommandFooter = "The list format, the statuses and the exit codes: zorvane-cli --help";

// The keys are the words the shell may give and the values what the commands work with. AddChoice
// offers exactly these keys, so a new word needs an entry here and a place in the type name and
// the help text, which are written by hand.
const std::map<std::string, TRestoreWhat> kWhat{
    {"both", TRestoreWhat::Both}, {"attrs", TRestoreWhat::Attrs}, {"age", TRestoreWhat::Age}};
const std::map<std::string, cli::TFormat> kFormats{
    {"text", cli::TFormat::Text}, {"json", cli::TFormat::Json}, {"paths", cli::TFormat::Paths}};
// A map of its own without "paths", so that "show --format paths" is turned down while parsing and
// no value reaches Show that its help does not offer.
const std::map<std::string, cli::TFormat> kShowFormats{{"text", cli::TFormat::Text}, {"json", cli::TFormat::Json}};

constexpr const char* kWhatHelp = "Properties: both (attribute word and age), attrs or age";
constexpr const char* kFormatHelp = "Output: text, json or paths";

// default_val writes "*.*" into mask straight away as well as into the help, so a command run
// without -m takes every name. The check follows CLI11's rule that an empty string accepts the
// value and any other text is the error shown, so MaskRefusal has to return its message and not a
// flag.
void AddMask(CLI::App* command, std::string& mask)
{
    command
        ->add_option("-m,--mask", mask,
                     "File mask (the window's rules: * and ?; \"*.*\" takes every name; no folder part)")
        ->default_val("*.*")
        ->type_name("MASK")
        ->check([](const std::string& text) { return cli::MaskRefusal(text); });
}

// The patterns gather in the vector in the order given, each one checked by itself while parsing.
// The value's name is set twice on purpose: type_name is what Synopsis puts into the usage line,
// and option_text replaces what the option's own help line would print after the name, where CLI11
// marks a vector as taking several values.
void AddExclude(CLI::App* command, std::vector<std::string>& patterns)
{
    command
        ->add_option("--exclude", patterns,
                     "Leave out what the pattern takes, also with -r (repeatable): without \"/\" a name at any "
                     "depth (\".git\", \"*.tmp\"), with \"/\" a path below FOLDER from its start (\"docs/img\"); "
                     "* and ? never match \"/\", ** does; a trailing \"/\" takes folders only. An excluded folder "
                     "is not entered, and records of what is excluded are left alone")
        ->type_name("PATTERN")
        ->allow_extra_args(false)  // one pattern each time: "--exclude a FOLDER" takes no FOLDER
        ->option_text("PATTERN")
        ->check([](const std::string& text) { return cli::TExclusions::Refusal(text); });
}

// The check is given the text of SUBPATH alone and runs during parsing, when FOLDER may not have
// been read yet. It can thus judge only how the path is written; anything that depends on the disk
// is left to the command itself.
void AddOnly(CLI::App* command, std::string& subpath)
{
    command
        ->add_option("--only", subpath,
                     "With a list of a tree: only the records at and below this folder of FOLDER (\"docs/img\"), "
                     "and only its part of the tree walked; never through a symbolic link")
        ->type_name("SUBPATH")
        ->check([](const std::string& text) { return cli::OnlyRefusal(text); });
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

// Save, compare and restore all bind this flag to one variable in main. That works because one
// command runs at a time and a flag that is not given leaves its variable untouched, so the other
// two cannot reset it.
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

// The option is read by a function because the text has to be turned into a number by
// ParseSecondsText. CLI11 runs the check before that function, so text that does not parse has
// already ended in a usage error and the result need not be tested again. The lambda keeps a
// reference to window, which must therefore outlive the parsing. Without the option, window keeps
// the value its options struct began with.
void AddModifyWindow(CLI::App* command, int64_t& window)
{
    command
        ->add_option_function<std::string>(
            "--modify-window",
            [&window](const std::string& text) { sys::ParseSecondsText(text, window); },
            "Times as far apart as this count as the same (\"2\", \"0.5\"; as rsync's --modify-window); "
            "without it, a time counts as the same when it equals the file's at the step the file's volume keeps "
            "(1 ns ext4, 100 ns NTFS, 10 ms exFAT, 2 s FAT)")
        ->type_name("SECONDS")
        ->check([](const std::string& text) {
            // A scratch value: the check only asks whether the text parses, and the function above
            // then parses it a second time into the real window.
            int64_t ns = 0;
            return sys::ParseSecondsText(text, ns) ? std::string()
                                                   : "--modify-window takes seconds: a number such as 2 or 0.5";
        });
}

// That -0 needs --format paths is not enforced here, because the two may come in either order on
// the command line. Main tests the pair once everything is parsed.
void AddNull(CLI::App* command, bool& null)
{
    command->add_flag("-0,--null", null, "With --format paths: end each path with NUL rather than a line break");
}

// Main looks up the first argument here before CLI11 sees it. A command added with add_subcommand
// but not named here would be refused as unknown, and the message in main spells out the names
// once more.
const char* const kCommands[] = {"save", "compare", "restore", "show"};

// The help's usage lines are each command's whole synopsis, made from the
// options it declares, so that none is ever left out of them (help2man
// makes the manual page's SYNOPSIS of the top help's). --help-all shows
// each command's options under a heading of its own.
class TFormatter : public CLI::Formatter {
public:
    // CLI11 calls this for the program's help and for that of a single command; only the program
    // itself has no parent. The two labels are equally wide, so the synopses line up below each
    // other.
    std::string make_usage(const CLI::App* app, std::string) const override
    {
        if (app->get_parent() != nullptr) return "Usage: " + Synopsis(app) + "\n";
        std::string out;
        const char* label = "Usage: ";
        // The empty filter matters: get_subcommands({}) returns all the commands declared, while
        // the call without an argument returns those found on the command line, which would leave
        // the top help without its usage lines.
        for (const CLI::App* command : app->get_subcommands({})) {
            out += label + Synopsis(command) + "\n";
            label = "   or: ";
        }
        out += "   or: zorvane-cli --help | --help-all | --version\n";
        out += "   or: zorvane-cli COMMAND --help\n";
        return out;
    }

    // The plain help keeps CLI11's short list of commands. Only --help-all, which asks with mode
    // All, gets the options of each command through make_expanded.
    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override
    {
        if (mode != CLI::AppFormatMode::All) return CLI::Formatter::make_subcommands(app, mode);
        std::string out;
        for (const CLI::App* command : app->get_subcommands({})) out += "\n" + make_expanded(command);
        return out;
    }

    // Gives the heading and the option lines alone. Usage, description and footer are left out,
    // since in --help-all the top of the help already has the usage of each command.
    std::string make_expanded(const CLI::App* command) const override
    {
        std::string out = "Options of " + command->get_name() + ":\n";
        for (const CLI::Option* option : command->get_options()) {
            // Each command has a help flag taken over from the program; listed here it would come
            // back under every heading.
            if (option == command->get_help_ptr()) continue;
            out += make_option(option, option->get_positional());
        }
        return out;
    }

private:
    // Builds one usage line in two passes, so that the positionals stand before the options
    // whatever the order of declaration; within each pass that order is kept. For show it gives
    // "zorvane-cli show LIST.fa|- [--format text|json] [-q] [--utc]".
    static std::string Synopsis(const CLI::App* command)
    {
        std::string line = "zorvane-cli " + command->get_name();
        for (const CLI::Option* option : command->get_options()) {
            if (!option->get_positional()) continue;
            // A list may be standard input.
            const std::string name = option->get_name() == "LIST" ? "LIST.fa|-" : option->get_name();
            // Square brackets mean that it may be left out. Compare declares LIST as required and
            // FOLDER not, which gives "LIST.fa|- [FOLDER]".
            line += option->get_required() ? " " + name : " [" + name + "]";
        }
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_positional() || option == command->get_help_ptr() ||
                option == command->get_help_all_ptr())
                continue;
            // The short name wins where there is one, so "-m,--mask" shows as "-m". Positionals
            // were skipped above, so an option without a short name has a long one and front()
            // finds an element.
            std::string form = option->get_snames().empty() ? "--" + option->get_lnames().front()
                                                            : "-" + option->get_snames().front();
            // A flag takes no value and stays bare, as in "[-q]"; an option with a value gets its
            // type name, as in "[-m MASK]".
            if (option->get_type_size() != 0 && !option->get_type_name().empty())
                form += " " + option->get_type_name();
            line += option->get_required() ? " " + form : " [" + form + "]";
            // The dots come after the bracket, so the vector behind --exclude shows as "[--exclude
            // PATTERN]...", meaning the whole group may be given again.
            if (option->get_items_expected_max() > 1) line += "...";  // repeatable
        }
        return line;
    }
};

// CLI11's help and its messages (which may name what was given), written
// as every other text of ours is.
int ExitWith(const CLI::App& app, const CLI::Error& e)
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    sys::WriteText(stdout, out.str());
    sys::WriteText(stderr, err.str());
    return code;
}

// A choice of words given as text; taken into its value after parsing.
template <typename T>
struct TChoice {
    // Not owned: the map has to live as long as the choice, which the maps at the top of the file
    // do.
    const std::map<std::string, T>* Words;
    std::string Text;
    // Throws when Text is not a key of the map. IsMember keeps such words out during parsing, and
    // for an option not given Text is still the default word, so that word has to be a key as
    // well.
    T Value() const { return Words->at(Text); }
};

// Binds the option to choice.Text by reference, so the choice must stay in place until parsing is
// over. The text becomes a value only when main calls Value afterwards.
template <typename T>
void AddChoice(CLI::App* command, const char* name, TChoice<T>& choice, const char* typeName, const char* defaultWord,
               const char* help)
{
    // The map hands out its words sorted by name, not in the order of the help. That has no effect
    // on the output, as the type name gives the order shown.
    std::vector<std::string> words;
    for (const auto& [word, value] : *choice.Words) words.push_back(word);
    // Needed besides default_str below, which changes only what the help shows. Without this line
    // Text would be empty when the option is not given, and Value would throw.
    choice.Text = defaultWord;
    // CLI11 appends a validator's description to the type name. Emptying it keeps the list of
    // words from standing a second time after "both|attrs|age", in the option's help as well as in
    // Synopsis.
    command->add_option(name, choice.Text, help)
        ->check(CLI::IsMember(words).description(""))
        ->type_name(typeName)
        ->default_str(defaultWord);
}

}  // namespace

int main(int argc, char** argv)
{
    // Both calls come before any output, the earliest of which is the message about an unknown
    // command, written before parsing begins.
    sys::LoadLocaleFormatSettings();
    sys::SetBinaryStdio();
    // UTF-8, from the wide command line on Windows.
    std::vector<std::string> args = sys::CommandLineArguments(argc, argv);
#ifdef _WIN32
    // "/?" asks for the help there, as it does of the system's own programs.
    for (std::string& arg : args)
        if (arg == "/?") arg = "--help";
#endif
    // Rebuilds argc and argv from the converted arguments. The pointers lead into the strings of
    // args, so args must not be changed or go away from here on. For "zorvane-cli show a.fa" there
    // are three strings and four pointers, the last one null, as argv ends by convention, and argc
    // is 3.
    std::vector<char*> argPointers;
    for (std::string& arg : args) argPointers.push_back(arg.data());
    argPointers.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = argPointers.data();

    CLI::App app{"zorvane-cli " ZORVANE_VERSION
                 ": saves and restores the attribute words and ages of files, with the list files (.fa) of the "
                 "Zorvane window.",
                 "zorvane-cli"};
    app.set_version_flag("--version", "zorvane-cli " ZORVANE_VERSION);
    // Must come before the first add_subcommand: a command takes over the formatter of its parent
    // when it is created, and one made earlier would print CLI11's standard usage line.
    app.formatter(std::make_shared<TFormatter>());
    // Exactly one command has to be given, so a call without arguments ends as a parse error, and
    // after a successful parse one of the four commands below is the one to run.
    app.require_subcommand(1);

    // The options are bound to the fields of this struct by reference, as are those of the three
    // structs further down. They are filled by app.parse, so all four have to stay alive in main
    // until then.
    cli::TSaveOptions save;
    CLI::App* saveCommand = app.add_subcommand("save", "Save the properties of the files of FOLDER into a list file");
    saveCommand->add_option("FOLDER", save.Folder, "Folder whose files are saved")->required();
    AddMask(saveCommand, save.Mask);
    AddExclude(saveCommand, save.Exclude);
    saveCommand->add_option("-o,--output", save.Output, "List file to write (LIST.fa; - for standard output)")
        ->type_name("LIST.fa|-")
        ->required();
    saveCommand->add_flag("--force", save.Force, "Replace an existing list file");
    AddRecursive(saveCommand, save.Recursive);
    saveCommand->add_flag("--dos-only", save.DosOnly,
                          "Write the first three fields only: no exact time (a time outside 1980-2107 fails)");
    saveCommand->add_flag("--keep-going", save.KeepGoing,
                          "Write the list of the files that could be read when some could not (exit status 2 still)");
    AddQuiet(saveCommand, save.Quiet);
    // Kept apart from the option structs because it is no setting of one command: it goes to
    // SetVerbose once, after parsing.
    bool verbose = false;
    AddVerbose(saveCommand, verbose);

    cli::TCompareOptions compare;
    CLI::App* compareCommand =
        app.add_subcommand("compare", "Compare the files of FOLDER with their records in a list file");
    compareCommand->add_option("LIST", compare.List, "List file (LIST.fa; - for standard input)")->required();
    // Not required, and whether it was given is kept in FolderGiven after parsing, so that Compare
    // can tell a folder named by the user from one left out. Restore is handled the same way.
    compareCommand->add_option("FOLDER", compare.Folder, "Folder of the files (default: the list file's folder)");
    AddMask(compareCommand, compare.Mask);
    AddExclude(compareCommand, compare.Exclude);
    AddOnly(compareCommand, compare.Only);
    TChoice<TRestoreWhat> compareWhat{&kWhat, {}};
    AddChoice(compareCommand, "--what", compareWhat, "both|attrs|age", "both", kWhatHelp);
    compareCommand->add_flag("--only-diff", compare.OnlyDiff, "Print only the files that are not the same");
    AddModifyWindow(compareCommand, compare.ModifyWindow);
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
    AddExclude(restoreCommand, restore.Exclude);
    AddOnly(restoreCommand, restore.Only);
    TChoice<TRestoreWhat> restoreWhat{&kWhat, {}};
    AddChoice(restoreCommand, "--what", restoreWhat, "both|attrs|age", "both", kWhatHelp);
    restoreCommand->add_flag("--dry-run", restore.DryRun,
                             "Change nothing; say what would change or fail, for every file (as with --keep-going)");
    restoreCommand->add_flag("--keep-going", restore.KeepGoing,
                             "Carry on after a file that fails (default: stop at the first, as the window does)");
    restoreCommand->add_flag("--force", restore.Force,
                             "Restore also where no record of the list names a file of FOLDER (refused otherwise as "
                             "the wrong folder)");
    AddModifyWindow(restoreCommand, restore.ModifyWindow);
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

    // Added once the commands are, which would each take it over.
    app.set_help_all_flag("--help-all", "Print this help message and every command's options, and exit");
    const std::string footer = std::string(kFooter) + kTreeFooter;
    app.footer(footer);
    // The commands were created before the program's footer was set and so did not take it over.
    // Each gets the one line that points to the full text instead.
    for (CLI::App* command : {saveCommand, compareCommand, restoreCommand, showCommand}) command->footer(kCommandFooter);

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
        // The order of the handlers counts: the calls for help and version are themselves derived
        // from ParseError in CLI11. Were ParseError caught first, asking for help would end with
        // the exit status of a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return ExitWith(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return ExitWith(app, e);
    } catch (const CLI::CallForVersion& e) {
        return ExitWith(app, e);
    } catch (const CLI::ParseError& e) {
        // The code returned is dropped on purpose. CLI11 has numbers of its own for each kind of
        // error, from 100 up, while the help promises one status for every usage error.
        ExitWith(app, e);
        return cli::kExitTrouble;
    }

    // Only now are the texts final. The choices of all commands are converted, also of those not
    // given, whose texts still hold the default words.
    compare.What = compareWhat.Value();
    compare.Output.Format = compareFormat.Value();
    restore.What = restoreWhat.Value();
    restore.Output.Format = restoreFormat.Value();
    show.Output.Format = showFormat.Value();
    // Only compare and restore declare -0, so only their outputs are looked at. It has to wait
    // until the formats are set above, and it comes before any command runs, so a wrong pair
    // changes nothing.
    for (const cli::TOutput* output : {&compare.Output, &restore.Output}) {
        if (output->Null && output->Format != cli::TFormat::Paths) {
            cli::PrintError("-0/--null goes with --format paths only");
            return cli::kExitTrouble;
        }
    }
    // Quiet wins: nothing but errors.
    cli::SetVerbose(verbose && !save.Quiet && !compare.Output.Quiet && !restore.Output.Quiet);
    // Asks the parser and not the Folder text, as only the parser knows whether the argument was
    // on the command line.
    compare.FolderGiven = compareCommand->count("FOLDER") > 0;
    restore.FolderGiven = restoreCommand->count("FOLDER") > 0;
    try {
        // The command's own result becomes the exit status. An exception from it is printed as an
        // error and falls through to kExitTrouble at the end, so a failure never ends with the
        // status of a success.
        if (saveCommand->parsed()) return cli::Save(save);
        if (compareCommand->parsed()) return cli::Compare(compare);
        if (restoreCommand->parsed()) return cli::Restore(restore);
        if (showCommand->parsed()) return cli::Show(show);
    } catch (const std::exception& e) {
        cli::PrintError(e.what());
    }
    return cli::kExitTrouble;
}
