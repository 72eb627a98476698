/*
 * Turns triggered actions into guarded handler calls. A bound button's click triggers its action,
 * so button, menu and shortcut share one path, and the action's changes flow back to the button.
 */
#include "ui/Actions.h"

#include <QAbstractButton>

#include "ui/Application.h"

namespace ui {

TAction::TAction(const QString& caption, QObject* parent) : QAction(caption, parent)
{
    Connect(this, &QAction::triggered, this, [this] {
        if (OnExecute) OnExecute();
    });
}

void BindButton(QAbstractButton* button, QAction* action)
{
    auto sync = [button, action] {
        if (button->text() != action->text()) button->setText(action->text());
        if (button->isEnabled() != action->isEnabled()) button->setEnabled(action->isEnabled());
    };
    sync();
    // Each connection has the button and the action as its two ends, so it goes when either is
    // destroyed and the captured pointers are not used afterwards.
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

TFileAction::TFileAction(TFileDialogSpec::TKind kind, const QString& caption, QObject* parent)
    : QAction(caption, parent)
{
    FDialog.Kind = kind;
    QObject::connect(this, &QAction::triggered, this, [this] { Execute(); });
}

void TFileAction::Execute()
{
    Guard([this] {
        if (BeforeExecute) BeforeExecute();
        // A confirmed dialog writes the chosen name into FDialog before Accept runs, and the next
        // run starts from that name.
        if (!TDialogs::Instance().ExecuteFileDialog(Application().MainWindow(), FDialog)) return;
        if (Accept) Accept();
    });
}

}  // namespace ui
