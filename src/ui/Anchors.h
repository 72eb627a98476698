// Anchoring: a control keeps its designed distance to each parent edge it
// is anchored to when the parent is resized; anchored to both opposite
// edges it stretches. The anchors come from the control's "anchors"
// property ("left,top,right,bottom" in any order); without it, left and top.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QWidget;

namespace ui {

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

unsigned ParseAnchors(const QString& text);

// Where a control designed at designed within a parent of designedParent
// goes when the parent has the size parent. A control anchored to neither
// of two opposite edges keeps its centre in proportion.
QRect AnchoredGeometry(const QRect& designed, const QSize& designedParent, const QSize& parent,
                       unsigned anchors);

// Watches parent's resizes and places its direct children that carry an
// "anchors" property. Their present geometry counts as designed for a
// parent of designedParent size. Owned by parent.
class TAnchorKeeper : public QObject {
public:
    TAnchorKeeper(QWidget* parent, const QSize& designedParent);
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TItem {
        QWidget* Control;
        QRect Designed;
        unsigned Anchors;
    };
    QWidget* FParent;
    QSize FDesignedParent;
    std::vector<TItem> FItems;
};

}  // namespace ui
