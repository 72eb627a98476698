/*
 * Swallows printable key presses made with Alt but not Ctrl, through one filter on the application
 * object, ahead of the receiving widget.
 */
#include "ui/Keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>

namespace ui {

namespace {

class TAltKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers();
            if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && !key->text().isEmpty() &&
                key->text().at(0).isPrint()) {
                // Accepted too, or Qt would offer the key to the parent widget next.
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void SuppressAltTyping()
{
    // Null again once the application object is gone, so a later one gets its own filter.
    static QPointer<QObject> installed;
    if (installed != nullptr || qApp == nullptr) return;
    installed = new TAltKeyFilter(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace ui
