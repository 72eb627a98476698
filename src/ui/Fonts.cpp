#include "ui/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace ui {

namespace {

bool HasFamily(const QStringList& families, const char* name)
{
    return families.contains(QLatin1String(name), Qt::CaseInsensitive);
}

// Makes Wine's Tahoma available to this program when the system has no
// Tahoma of its own. Runs once; a missing or unreadable file leaves the
// fallback in place.
void LoadWineTahoma()
{
    static const bool loaded = [] {
        if (HasFamily(QFontDatabase::families(), "Tahoma")) return true;
        const QString file = QString::fromLatin1(kWineTahomaFile);
        return QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0;
    }();
    (void)loaded;
}

}  // namespace

QFont WindowFont()
{
    LoadWineTahoma();
    const QStringList families = QFontDatabase::families();
    if (HasFamily(families, "Tahoma")) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(8);
        return font;
    }
    const char* const candidates[] = {"DejaVu Sans Condensed", "Liberation Sans", "Arimo", "Arial",
                                      "Nimbus Sans", "Helvetica", "DejaVu Sans"};
    QFont font;
    for (const char* name : candidates) {
        if (HasFamily(families, name)) {
            font = QFont(QLatin1String(name));
            break;
        }
    }
    struct TFit {
        const char* Text;
        int Width;
    };
    // Caption widths up to one pixel short of the control beside them;
    // the column text within the view's cell margins.
    const TFit fits[] = {{"Folder:", 39}, {"File mask:", 50}, {"Save as:", 71},
                         {"Restore from:", 71}, {"---A 12/14/26 6:26:22 am", 130}};
    for (qreal size = 8.0; size >= 6.0; size -= 0.5) {
        font.setPointSizeF(size);
        const QFontMetrics metrics(font);
        bool fitting = true;
        for (const TFit& fit : fits)
            if (metrics.horizontalAdvance(QLatin1String(fit.Text)) > fit.Width) fitting = false;
        if (fitting) break;
    }
    return font;
}

}  // namespace ui
