#include "UDlgRestore.h"

#include <QApplication>
#include <QScreen>

#include <memory>

#include "UFormMain.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"

TDlgRestore::TDlgRestore(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFont(TFormMain::WindowFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    Label1->adjustSize();
    edProperties->setCurrentIndex(0);
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

int ExecuteRestoreDialog()
{
    auto dialog = std::make_unique<TDlgRestore>(ui::Application().MainWindow());
    const int result = ui::TDialogs::Instance().ShowModal(*dialog);
    return result == QDialog::Accepted ? dialog->edProperties->currentIndex() : -1;
}
