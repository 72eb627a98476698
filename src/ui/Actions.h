// Actions with captions and shortcuts, buttons bound to them, and the two
// file actions that run a before-step, their dialog and an accept step.
#pragma once

#include <QAction>
#include <QString>

#include <functional>

#include "ui/Dialogs.h"

class QAbstractButton;

namespace ui {

// An action whose execute handler runs inside the error guard.
class TAction : public QAction {
public:
    TAction(const QString& caption, QObject* parent);
    std::function<void()> OnExecute;
};

// The button shows the action's caption, is enabled exactly when the
// action is, and a click runs the action.
void BindButton(QAbstractButton* button, QAction* action);

// Before-step, then the dialog, then, when the dialog was confirmed, the
// accept step; a cancelled dialog runs nothing further.
class TFileAction : public QAction {
public:
    TFileAction(TFileDialogSpec::TKind kind, const QString& caption, QObject* parent);
    TFileDialogSpec& Dialog() { return FDialog; }
    const TFileDialogSpec& Dialog() const { return FDialog; }
    std::function<void()> BeforeExecute;
    std::function<void()> Accept;
    // The three steps; an error ends them and goes to the error display.
    void Execute();

private:
    TFileDialogSpec FDialog;
};

class TFileOpen : public TFileAction {
public:
    TFileOpen(const QString& caption, QObject* parent)
        : TFileAction(TFileDialogSpec::TKind::Open, caption, parent) {}
};

class TFileSaveAs : public TFileAction {
public:
    TFileSaveAs(const QString& caption, QObject* parent)
        : TFileAction(TFileDialogSpec::TKind::Save, caption, parent) {}
};

}  // namespace ui
