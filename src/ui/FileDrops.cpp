#include "ui/FileDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "ui/Application.h"

namespace ui {

std::optional<std::string> LocalPathOfUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
    // The path's own bytes: decoding it as text would turn a byte that is
    // no UTF-8 into a replacement character.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty() || bytes.front() != '/' || bytes.contains('\0')) return std::nullopt;
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::vector<std::string> DraggedPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        std::optional<std::string> path = LocalPathOfUrl(url);
        if (!path) return {};
        paths.push_back(std::move(*path));
    }
    return paths;
}

TFileDrops::TFileDrops(QWidget* window) : QObject(window)
{
    Watch(window);
    for (QWidget* widget : window->findChildren<QWidget*>()) Watch(widget);
}

void TFileDrops::Watch(QWidget* widget)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool TFileDrops::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    // A drag that carries no URL (a text moved within an edit) is the
    // widget's own.
    if (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const std::vector<std::string> paths = DraggedPaths(drop->mimeData());
    // Files are taken as a copy would take them: a move would have the
    // file manager delete what it dragged.
    const Qt::DropAction action = (drop->possibleActions() & Qt::CopyAction) != 0 ? Qt::CopyAction
                                  : (drop->possibleActions() & Qt::LinkAction) != 0 ? Qt::LinkAction
                                                                                    : Qt::IgnoreAction;
    // Not while a box or another command has the window.
    const QWidget* window = widget->window();
    bool taken = !paths.empty() && action != Qt::IgnoreAction && IdleAllowed(window);
    if (taken) {
        try {
            taken = Accepts && Accepts(widget, paths);
        } catch (...) {
            taken = false;
        }
    }
    if (!taken) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(action);
    drop->accept();
    // The drop is answered at once and taken once the loop turns, so the
    // file manager does not wait while a folder is listed.
    if (type == QEvent::Drop)
        QMetaObject::invokeMethod(
            this,
            [this, target = QPointer<QWidget>(widget), paths] {
                if (target != nullptr && Dropped && IdleAllowed(target->window()))
                    Guard([&] { Dropped(target, paths); });
            },
            Qt::QueuedConnection);
    return true;
}

}  // namespace ui
