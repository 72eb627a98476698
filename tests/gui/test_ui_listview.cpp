// The file list view: listing, order, sub-items and selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiTestUtil.h"
#include "sys/SysUtils.h"
#include "ui/ListView.h"

namespace {

using guitest::Captions;

void List(ui::TListView& view, const std::vector<std::string>& names)
{
    view.BeginListing();
    for (const std::string& name : names) view.Add(name).SubItems = {"p", ""};
    view.EndListing();
}

TEST(SortRowsByNameTest, WordOrderWithoutRegardToCaseFirstAndDigitsAsCharacters)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("Properties"), 136}});
    List(view, {"c.txt", "file9.txt", "B.txt", "file10.txt", "a.txt"});
    EXPECT_EQ(Captions(view), (std::vector<std::string>{"a.txt", "B.txt", "c.txt", "file10.txt", "file9.txt"}));
}

TEST(ListViewTest, AListingReplacesRowsAndLeavesNoneSelected)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}});
    List(view, {"x", "y"});
    view.SelectAll();
    EXPECT_EQ(view.SelCount(), 2);
    List(view, {"z", "a", "m"});
    EXPECT_EQ(Captions(view), (std::vector<std::string>{"a", "m", "z"}));
    EXPECT_EQ(view.SelCount(), 0);
    EXPECT_EQ(view.FirstSelected(), -1);
}

TEST(ListViewTest, KeepsTheRawBytesOfANameThatIsNoUtf8)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}});
    const std::string raw = "caf\xe9.txt";
    List(view, {raw});
    ASSERT_EQ(view.Count(), 1);
    EXPECT_EQ(view.Caption(0), raw);
}

TEST(ListViewTest, SelectionCountsAndFirstSelectedInListOrder)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}});
    List(view, {"a", "b", "c", "d", "e"});
    view.SetSelected(3, true);
    view.SetSelected(1, true);
    EXPECT_EQ(view.SelCount(), 2);
    EXPECT_EQ(view.FirstSelected(), 1);
    EXPECT_TRUE(view.Selected(3));
    EXPECT_FALSE(view.Selected(2));
    view.SetSelected(1, false);
    EXPECT_EQ(view.SelCount(), 1);
    EXPECT_EQ(view.FirstSelected(), 3);
    view.SelectAll();
    EXPECT_EQ(view.SelCount(), 5);
    view.SelectNone();
    EXPECT_EQ(view.SelCount(), 0);
}

TEST(ListViewTest, SettingAMissingSubItemFailsWithItsIndex)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("A"), 50}, {QStringLiteral("B"), 50}});
    view.BeginListing();
    view.Add("full").SubItems = {"p", ""};
    view.Add("bare");
    view.EndListing();
    view.SetSubItem(1, 1, "N/A");  // "full" sorts after "bare"
    EXPECT_EQ(view.Row(1).SubItems[1], "N/A");
    try {
        view.SetSubItem(0, 1, "N/A");
        FAIL() << "no error";
    } catch (const sys::EError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (1)");
    }
}

TEST(ListViewTest, ColumnsAndHeadersAsGiven)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("Properties"), 136}});
    EXPECT_EQ(view.ColumnCount(), 2);
    EXPECT_EQ(view.ColumnWidth(0), 80);
    EXPECT_EQ(view.ColumnWidth(1), 136);
    EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Properties"));
    view.SetColumnWidth(1, 100);
    EXPECT_EQ(view.ColumnWidth(1), 100);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(view.uniformRowHeights());
}

}  // namespace
