#include "UDlgRestore.h"

#include <memory>

#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

TDlgRestore::TDlgRestore(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFont(ui::WindowFont());
    setWindowFlags(ui::FixedDialogFlags());
    Label1->adjustSize();
    // Where the window font is wider than the designed one, the combo grows
    // to show its longest item whole, and the frame, the buttons and the
    // dialog make room for it.
    const int extra = edProperties->sizeHint().width() - edProperties->width();
    if (extra > 0) {
        edProperties->resize(edProperties->width() + extra, edProperties->height());
        Bevel1->resize(Bevel1->width() + extra, Bevel1->height());
        for (QWidget* button : {static_cast<QWidget*>(OKBtn), static_cast<QWidget*>(CancelBtn)})
            button->move(button->x() + extra, button->y());
        resize(width() + extra, height());
    }
    setFixedSize(size());
    edProperties->setCurrentIndex(0);
    // Over the window it belongs to.
    ui::CentreOnWindow(this, parent);
}

int ExecuteRestoreDialog()
{
    auto dialog = std::make_unique<TDlgRestore>(ui::Application().MainWindow());
    const int result = ui::TDialogs::Instance().ShowModal(*dialog);
    return result == QDialog::Accepted ? dialog->edProperties->currentIndex() : -1;
}
