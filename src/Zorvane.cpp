// The program file: the command line, the application object, the main
// window and the loop.
//
//   zorvane [LIST.fa]   opens LIST.fa on the "Restore" page, as Ctrl+O does
//   zorvane --help | --version
//
// Help and version need no display. Without one the program says so and
// ends with exit code 1, rather than letting the platform layer abort.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UFormMain.h"
#include "UKelmidApps.h"
#include "sys/DateTime.h"
#include "ui/Application.h"
#include "ui/Desktop.h"

namespace {

constexpr const char* kUsage =
    "Usage: zorvane [OPTION]... [LIST.fa]\n"
    "Save and restore the attributes and ages of the files of a folder through\n"
    "list files, in a window. With LIST.fa, the window opens that list file on\n"
    "its \"Restore\" page, as its Ctrl+O command does.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The window needs a graphical display (X11 or Wayland); zorvane-cli does the\n"
    "same work from a terminal without one.\n";

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether a window can be tried at all: a platform chosen outright, or a
// display to connect to.
bool HasDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

// While the application object connects to the display, a failure there is
// fatal to Qt, which would abort with a core dump: it ends the program
// with a message and exit code 1 instead. Other messages pass on.
QtMessageHandler GQtHandler = nullptr;

void StartUpMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "zorvane: cannot open a window: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (GQtHandler != nullptr) GQtHandler(type, context, message);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Help and version first: they need no display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Zorvane %s\n", ZORVANE_VERSION);
            return 0;
        }
    }
    if (!HasDisplay(argc, argv)) {
        std::fputs("zorvane: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set);\n"
                   "zorvane-cli works without one. See zorvane --help.\n",
                   stderr);
        return 1;
    }

    InitKelmidApps();
    int result = 0;
    {
        GQtHandler = qInstallMessageHandler(StartUpMessages);
        QApplication qtApplication(argc, argv);
        qInstallMessageHandler(GQtHandler);

        // What the application object leaves of the arguments: at most one
        // list file, taken as its bytes.
        std::string listFile;
        bool options = true;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (options && argument == "--") {
                options = false;
            } else if (options && argument.size() > 1 && argument[0] == '-') {
                std::fprintf(stderr, "zorvane: unknown option %s\nSee zorvane --help.\n", argument.c_str());
                return 2;
            } else if (!listFile.empty()) {
                std::fputs("zorvane: only one list file can be opened\nSee zorvane --help.\n", stderr);
                return 2;
            } else {
                listFile = argument;
            }
        }

        ui::IdentifyToDesktop();
        // The age texts follow the user's regional settings.
        sys::LoadLocaleFormatSettings();
        ui::TApplication application;
        TFormMain formMain;
        application.SetMainWindow(&formMain);
        if (!listFile.empty()) formMain.SetStartListFile(listFile);
        // Closing the main window ends the loop; the window starts in its
        // normal state (there is no start-up show request to follow here).
        formMain.show();
        result = qtApplication.exec();
    }
    FinalizeKelmidApps();
    return result;
}
