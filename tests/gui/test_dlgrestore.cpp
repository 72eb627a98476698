// The restore options dialog and the routine that shows it.
#include <gtest/gtest.h>

#include <QFont>

#include "GuiTestUtil.h"
#include "ui/Application.h"
#include "UDlgRestore.h"

namespace {

TEST(RestoreDialogTest, FreshDialogWithItsItemsAndTheFirstChosen)
{
    guitest::TScriptedDialogs dialogs;
    int shownIndex = -2;
    dialogs.ModalAnswers.push_back([&](QDialog& dialog) {
        auto& restore = dynamic_cast<TDlgRestore&>(dialog);
        EXPECT_EQ(restore.windowTitle(), QStringLiteral("Restore"));
        // The designed size, wider only as far as the combo needs to show
        // its longest item whole in the window font; fixed either way.
        EXPECT_EQ(restore.height(), 76);
        EXPECT_EQ(restore.width() - restore.edProperties->width(), 239 - 113);
        EXPECT_GE(restore.edProperties->width(), restore.edProperties->sizeHint().width());
        EXPECT_EQ(restore.minimumSize(), restore.maximumSize());
        EXPECT_EQ(restore.OKBtn->x() + restore.OKBtn->width(), restore.width() - 8);
        EXPECT_EQ(restore.edProperties->count(), 3);
        EXPECT_EQ(restore.edProperties->itemText(0), QStringLiteral("Attributes and Age"));
        EXPECT_EQ(restore.edProperties->itemText(1), QStringLiteral("Attributes only"));
        EXPECT_EQ(restore.edProperties->itemText(2), QStringLiteral("Age only"));
        EXPECT_EQ(restore.Label1->buddy(), restore.edProperties);
        EXPECT_TRUE(restore.OKBtn->isDefault());
        shownIndex = restore.edProperties->currentIndex();
        restore.edProperties->setCurrentIndex(2);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(ExecuteRestoreDialog(), 2);
    EXPECT_EQ(shownIndex, 0);

    // Again: item 0 again, and a dialog not confirmed gives -1.
    dialogs.ModalAnswers.push_back([&](QDialog& dialog) {
        shownIndex = dynamic_cast<TDlgRestore&>(dialog).edProperties->currentIndex();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(ExecuteRestoreDialog(), -1);
    EXPECT_EQ(shownIndex, 0);
}

// The dialog opens over the main window, wherever that stands, and being
// of fixed size it has no minimise or maximise box.
TEST(RestoreDialogTest, OpensOverTheWindowWithoutMinimiseOrMaximise)
{
    guitest::TScriptedDialogs dialogs;
    QWidget window;
    window.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QWidget* const before = ui::Application().MainWindow();
    ui::Application().SetMainWindow(&window);
    for (const QPoint at : {QPoint(20, 30), QPoint(350, 240)}) {
        window.setGeometry(QRect(at, QSize(411, 320)));
        window.show();
        dialogs.ModalAnswers.push_back([&](QDialog& dialog) {
            EXPECT_LE((dialog.frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 4)
                << "window at " << at.x() << "," << at.y();
            EXPECT_TRUE(dialog.windowFlags() & Qt::CustomizeWindowHint);
            EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(ExecuteRestoreDialog(), -1);
    }
    ui::Application().SetMainWindow(before);
}

}  // namespace
