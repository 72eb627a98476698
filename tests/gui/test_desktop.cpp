// How the program meets the desktop: its application id and icon, the
// window font both windows share, and the names assistive tools read for
// the small buttons.
#include <QAccessible>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "GuiTestUtil.h"
#include "UDlgRestore.h"
#include "UFormMain.h"
#include "ui/Application.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"

namespace {

// Puts the application's names and icon back after a test changed them.
class TKeepIdentity {
public:
    ~TKeepIdentity()
    {
        QCoreApplication::setApplicationName(FName);
        QGuiApplication::setDesktopFileName(FDesktopFileName);
        QGuiApplication::setWindowIcon(FIcon);
    }

private:
    QString FName = QCoreApplication::applicationName();
    QString FDesktopFileName = QGuiApplication::desktopFileName();
    QIcon FIcon = QGuiApplication::windowIcon();
};

TEST(DesktopTest, TheDesktopKnowsTheProgramByItsIdTheWindowsByTheirTitle)
{
    TKeepIdentity keep;
    ui::IdentifyToDesktop();
    // The window sets the application title when it is created; the name
    // the desktop matches the window with (the window class) must survive it.
    TFormMain form;
    const QString id = QString::fromLatin1(ui::kApplicationId);
    EXPECT_EQ(QCoreApplication::applicationName(), id);
    EXPECT_EQ(QGuiApplication::desktopFileName(), id);
    EXPECT_EQ(ui::Application().Title(), "Zorvane 1.0");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Zorvane 1.0"));
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_EQ(form.windowIcon().cacheKey(), QGuiApplication::windowIcon().cacheKey());
}

TEST(DesktopTest, IconAtEveryBuiltSizeFromTheProgramsOwnResources)
{
    const QIcon icon = ui::ApplicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size)) << size;
        // Drawn, not blank: the clock's blue at the lower right.
        const QColor clock = image.pixelColor(size * 176 / 256, size * 210 / 256);
        EXPECT_GT(clock.blue(), 150) << size;
        EXPECT_LT(clock.red(), 120) << size;
    }
}

TEST(DesktopTest, BothWindowsUseTheWindowFont)
{
    const QFont font = ui::WindowFont();
    if (QFile::exists(QString::fromLatin1(ui::kWineTahomaFile)) ||
        QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) {
        EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(font.pointSize(), 8);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Tahoma"));
    } else {
        EXPECT_NE(font.family(), QStringLiteral("Tahoma"));
        EXPECT_GE(font.pointSizeF(), 6.0);
        EXPECT_LE(font.pointSizeF(), 8.0);
    }
    TFormMain form;
    EXPECT_EQ(form.font(), font);
    EXPECT_EQ(form.lvSaveList->font(), font);

    guitest::TScriptedDialogs dialogs;
    QFont dialogFont;
    dialogs.ModalAnswers.push_back([&](QDialog& dialog) {
        dialogFont = dialog.font();
        return int(QDialog::Rejected);
    });
    ExecuteRestoreDialog();
    EXPECT_EQ(dialogFont, font);
}

TEST(DesktopTest, SmallButtonsHaveNamesAndTips)
{
    TFormMain form;
    const struct {
        QPushButton* Button;
        const char* Name;
    } cases[] = {
        {form.BtnSaveFolder, "Choose folder"},
        {form.BtnRestoreFolder, "Choose folder"},
        {form.BtnSaveMask, "List the files"},
        {form.BtnRestoreMask, "List the files"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        const std::string control = c.Button->objectName().toStdString();
        EXPECT_EQ(c.Button->toolTip(), name) << control;
        // What a screen reader reads, in place of "..." or "->".
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.Button);
        ASSERT_NE(accessible, nullptr) << control;
        EXPECT_EQ(accessible->text(QAccessible::Name), name) << control;
    }
}

}  // namespace
