#include "ui/Desktop.h"

#include <QDirIterator>
#include <QGuiApplication>

namespace ui {

QIcon ApplicationIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files);
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

void IdentifyToDesktop()
{
    // Qt names the window class after the application name.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationId));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
    QGuiApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace ui
