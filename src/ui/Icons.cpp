#include "ui/Icons.h"

#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QIcon>
#include <QPointer>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace ui {

namespace {

// The Debian package recommends it: every message and button icon as SVG.
constexpr const char* kScalableTheme = "breeze";
// An icon every theme meant for the program has.
constexpr const char* kProbe = "dialog-error";

struct TIconName {
    QStyle::StandardPixmap Which;
    const char* Name;
};

const TIconName kIconNames[] = {
    {QStyle::SP_MessageBoxCritical, "dialog-error"},
    {QStyle::SP_MessageBoxWarning, "dialog-warning"},
    {QStyle::SP_MessageBoxInformation, "dialog-information"},
    {QStyle::SP_MessageBoxQuestion, "dialog-question"},
    {QStyle::SP_DialogOkButton, "dialog-ok"},
    {QStyle::SP_DialogCancelButton, "dialog-cancel"},
    {QStyle::SP_DialogYesButton, "dialog-ok"},
    {QStyle::SP_DialogNoButton, "dialog-cancel"},
    {QStyle::SP_DialogCloseButton, "window-close"},
};

QIcon ThemeIcon(QStyle::StandardPixmap which)
{
    for (const TIconName& name : kIconNames)
        if (name.Which == which && QIcon::hasThemeIcon(QLatin1String(name.Name)))
            return QIcon::fromTheme(QLatin1String(name.Name));
    return QIcon();
}

// The application's style with the theme's icons.
class TThemeIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        const QIcon icon = ThemeIcon(which);
        return icon.isNull() ? QProxyStyle::standardIcon(which, option, widget) : icon;
    }
};

QStyle* ThemeIconStyle()
{
    // One for the program's run, gone with the application object.
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new TThemeIconStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

void UseScalableIconTheme()
{
    if (QIcon::hasThemeIcon(QLatin1String(kProbe))) return;
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    // A platform without a desktop (offscreen) searches none of the
    // system's icon folders.
    QStringList wider = paths;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!wider.contains(icons) && QDir(icons).exists()) wider.append(icons);
    }
    QIcon::setThemeSearchPaths(wider);
    QIcon::setThemeName(QLatin1String(kScalableTheme));
    if (QIcon::hasThemeIcon(QLatin1String(kProbe))) return;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

void UseStandardIcons(QWidget* dialog)
{
    // A widget's style is its own, not its children's: the button boxes
    // make their buttons' icons through theirs.
    QStyle* style = ThemeIconStyle();
    dialog->setStyle(style);
    for (QDialogButtonBox* buttons : dialog->findChildren<QDialogButtonBox*>()) buttons->setStyle(style);
}

}  // namespace ui
