/*
 * Computes where anchored controls go when their parent changes size. The keeper records each
 * anchored child's designed geometry once, at construction, then on every resize works out the
 * place afresh from that record and not from the current geometry, so rounding and clamping never
 * build up. Horizontal and vertical axes go through the same calculation separately.
 */
#include "ui/Anchors.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace ui {

unsigned ParseAnchors(const QString& text)
{
    unsigned anchors = 0;
    // Order, case and blanks do not matter and unknown words are ignored; an empty text gives 0,
    // which means centred in proportion, not left and top.
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        if (name == QLatin1String("left")) anchors |= akLeft;
        else if (name == QLatin1String("top")) anchors |= akTop;
        else if (name == QLatin1String("right")) anchors |= akRight;
        else if (name == QLatin1String("bottom")) anchors |= akBottom;
    }
    return anchors;
}

namespace {

// One axis: position and length of a control within a parent length.
void Place(int designedPos, int designedLen, int designedParent, int parent, bool nearEdge, bool farEdge,
           int& pos, int& len)
{
    const int farGap = designedParent - (designedPos + designedLen);
    if (nearEdge && farEdge) {
        pos = designedPos;
        // Designed at 10 with length 80 in 100, the far gap is 10; a parent of 150 gives 150 - 10
        // - 10 = 130. A parent smaller than both gaps would give a negative length, hence the
        // clamp to 0.
        len = parent - farGap - designedPos;
        if (len < 0) len = 0;
    } else if (farEdge) {
        len = designedLen;
        pos = parent - farGap - designedLen;
    } else if (nearEdge) {
        pos = designedPos;
        len = designedLen;
    } else {
        len = designedLen;
        // Twice the centre, to keep the half unit of an odd length, in 64 bits so that the product
        // cannot overflow. Position 10, length 20 in 100 gives 40; a parent of 200 makes it 80,
        // and the position (80 - 20) / 2 = 30.
        const int centre = designedParent > 0
                               ? static_cast<int>((2LL * designedPos + designedLen) * parent / designedParent)
                               : 2 * designedPos + designedLen;
        pos = (centre - designedLen) / 2;
    }
}

}  // namespace

QRect AnchoredGeometry(const QRect& designed, const QSize& designedParent, const QSize& parent,
                       unsigned anchors)
{
    int x = 0, w = 0, y = 0, h = 0;
    Place(designed.x(), designed.width(), designedParent.width(), parent.width(), anchors & akLeft,
          anchors & akRight, x, w);
    Place(designed.y(), designed.height(), designedParent.height(), parent.height(), anchors & akTop,
          anchors & akBottom, y, h);
    return QRect(x, y, w, h);
}

TAnchorKeeper::TAnchorKeeper(QWidget* parent, const QSize& designedParent)
    : QObject(parent), FParent(parent), FDesignedParent(designedParent)
{
    for (QObject* child : parent->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr || control->isWindow()) continue;
        const QVariant value = control->property("anchors");
        if (!value.isValid()) continue;
        const unsigned anchors = ParseAnchors(value.toString());
        if (anchors == (akLeft | akTop)) continue;  // stays where designed
        FItems.push_back({control, control->geometry(), anchors});
    }
    parent->installEventFilter(this);
    // The parent may already differ from its designed size, and no resize event would come for
    // that.
    Apply();
}

void TAnchorKeeper::Apply()
{
    const QSize size = FParent->size();
    for (const TItem& item : FItems) {
        const QRect target = AnchoredGeometry(item.Designed, FDesignedParent, size, item.Anchors);
        if (item.Control->geometry() != target) item.Control->setGeometry(target);
    }
}

bool TAnchorKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FParent && event->type() == QEvent::Resize) Apply();
    // The event is passed on, so the parent still handles its own resize.
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
