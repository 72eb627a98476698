// Anchoring of controls to their parent's edges.
#include <QWidget>

#include <gtest/gtest.h>

#include "ui/Anchors.h"

namespace {

TEST(ParseAnchorsTest, NamesInAnyOrderAndCase)
{
    // The names come separated by commas, and the result is the OR of one bit per name, so their
    // order cannot matter.
    EXPECT_EQ(ui::ParseAnchors(QStringLiteral("left,top,right,bottom")),
              unsigned(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom));
    // The capital B and the blank after the comma must not stop a name from being recognised.
    EXPECT_EQ(ui::ParseAnchors(QStringLiteral("Bottom, right")), unsigned(ui::akRight | ui::akBottom));
    EXPECT_EQ(ui::ParseAnchors(QString()), 0u);
}

// The parent grew by 50 across and 30 down, and Expected is the child's rectangle after that
// growth.
struct TAnchorCase {
    const char* Anchors;
    QRect Expected;  // designed 10,20,30x40 in 100x100, parent now 150x130
};

class AnchoredGeometryTest : public ::testing::TestWithParam<TAnchorCase> {};

TEST_P(AnchoredGeometryTest, KeepsDistancesToAnchoredEdges)
{
    const QRect designed(10, 20, 30, 40);
    EXPECT_EQ(ui::AnchoredGeometry(designed, QSize(100, 100), QSize(150, 130),
                                   ui::ParseAnchors(QString::fromLatin1(GetParam().Anchors))),
              GetParam().Expected);
}

// An edge that is anchored keeps its distance. With "left,top,right" the width takes all the
// growth, 30 + 50 = 80; with "right,bottom" the child moves instead, to 10 + 50 = 60 and 20 + 30 =
// 50. In the last case the centre is at 10 + 15 = 25 of 100, so 37.5 of 150, and the left edge is
// 22.5, cut to 22.
INSTANTIATE_TEST_SUITE_P(
    Edges, AnchoredGeometryTest,
    ::testing::Values(TAnchorCase{"left,top", QRect(10, 20, 30, 40)},
                      TAnchorCase{"left,top,right", QRect(10, 20, 80, 40)},
                      TAnchorCase{"left,top,right,bottom", QRect(10, 20, 80, 70)},
                      TAnchorCase{"right,bottom", QRect(60, 50, 30, 40)},
                      TAnchorCase{"top,right", QRect(60, 20, 30, 40)},
                      TAnchorCase{"left,bottom", QRect(10, 50, 30, 40)},
                      TAnchorCase{"left,right,bottom", QRect(10, 50, 80, 40)},
                      // Neither edge of an axis: the centre keeps its proportion.
                      TAnchorCase{"top", QRect(22, 20, 30, 40)}));

TEST(AnchorKeeperTest, PlacesAnchoredChildrenWhenTheParentResizes)
{
    QWidget parent;
    parent.resize(100, 100);
    auto* stretched = new QWidget(&parent);
    stretched->setGeometry(10, 20, 30, 40);
    stretched->setProperty("anchors", QStringLiteral("left,top,right,bottom"));
    auto* corner = new QWidget(&parent);
    corner->setGeometry(60, 70, 20, 10);
    corner->setProperty("anchors", QStringLiteral("right,bottom"));
    // Without an "anchors" property a child must stay where it was put.
    auto* plain = new QWidget(&parent);
    plain->setGeometry(5, 5, 10, 10);
    new ui::TAnchorKeeper(&parent, QSize(100, 100));

    parent.show();
    parent.resize(140, 120);
    EXPECT_EQ(stretched->geometry(), QRect(10, 20, 70, 60));
    EXPECT_EQ(corner->geometry(), QRect(100, 90, 20, 10));
    EXPECT_EQ(plain->geometry(), QRect(5, 5, 10, 10));

    // Back at the designed size each child must have exactly its first rectangle, so resizing may
    // not leave rounding or drift behind.
    parent.resize(100, 100);
    EXPECT_EQ(stretched->geometry(), QRect(10, 20, 30, 40));
    EXPECT_EQ(corner->geometry(), QRect(60, 70, 20, 10));
}

}  // namespace
