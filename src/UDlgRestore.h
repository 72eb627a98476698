// The restore options dialog: which properties to restore.
#pragma once

#include <QDialog>

#include "ui_UDlgRestore.h"

class TDlgRestore : public QDialog, public Ui::TDlgRestore {
    Q_OBJECT

public:
    explicit TDlgRestore(QWidget* parent = nullptr);
};

// Shows a fresh dialog; returns the chosen item (0 attributes and age,
// 1 attributes only, 2 age only), or -1 when it was not confirmed.
int ExecuteRestoreDialog();
