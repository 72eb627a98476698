#include "ui/Tabs.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>

namespace ui {

namespace {

// The page's distance to the control's sides and bottom, and the page's
// height short of the control's, in the designed layout (395 x 270 around
// pages of 387 x 242).
constexpr int kSide = 4;
constexpr int kHeightShort = 28;

class TPageControlStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        const auto* pages = qobject_cast<const QTabWidget*>(widget);
        if (element == SE_TabWidgetTabContents && pages != nullptr && pages->tabPosition() == QTabWidget::North) {
            const QRect all = pages->rect();
            return QRect(kSide, kHeightShort - kSide, all.width() - 2 * kSide, all.height() - kHeightShort);
        }
        return QProxyStyle::subElementRect(element, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A tab under the pointer that is not the current one lights up.
        if (element == CE_TabBarTabShape && (option->state & State_MouseOver) && !(option->state & State_Selected) &&
            (option->state & State_Enabled)) {
            QColor light = option->palette.color(QPalette::Highlight);
            light.setAlpha(48);
            painter->fillRect(option->rect.adjusted(2, 2, -2, 0), light);
        }
    }
};

}  // namespace

void SetUpPageControl(QTabWidget* pages)
{
    auto* style = new TPageControlStyle(QStyleFactory::create(pages->style()->name()));
    style->setParent(pages);
    pages->setStyle(style);
    pages->tabBar()->setStyle(style);
    pages->tabBar()->setAttribute(Qt::WA_Hover, true);
}

}  // namespace ui
