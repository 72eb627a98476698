// Files dragged onto a window from a file manager. The window says, for
// the widget under the pointer, whether it takes the dragged paths; what
// it does not take is refused while the drag goes on, so no drop cursor
// shows for it.
#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QUrl;

namespace ui {

// The path of a file: URL on this machine as its bytes (a name that is no
// UTF-8 keeps them); nothing for any other URL.
std::optional<std::string> LocalPathOfUrl(const QUrl& url);
// The local paths a drag carries; empty when it carries anything that is
// not a local file (or no file at all).
std::vector<std::string> DraggedPaths(const QMimeData* data);

// Watches a window and every widget in it: each takes drags of local
// files, which the window's handlers answer. Drags of anything else (a
// text dragged within an edit) go to the widget as before. Owned by the
// window.
class TFileDrops : public QObject {
public:
    explicit TFileDrops(QWidget* window);

    // Whether paths, over widget, would be taken.
    std::function<bool(QWidget* widget, const std::vector<std::string>& paths)> Accepts;
    // Takes paths dropped on widget, once the event loop turns after the
    // drop; runs inside the error guard.
    std::function<void(QWidget* widget, const std::vector<std::string>& paths)> Dropped;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QWidget* widget);
};

}  // namespace ui
