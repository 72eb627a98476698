// The file list view: listing, order, sub-items and selection.
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

#include "GuiTestUtil.h"
#include "sys/SysUtils.h"
#include "ui/ListView.h"

namespace {

using guitest::Captions;

// Fills list views and compares what they report with the expected rows and with Qt's own models.
// Rows go in through List, which adds them between BeginListing and EndListing; the view holds
// them sorted afterwards, so row numbers in the checks are places in sorted order, not the order
// of adding. The selection tests treat the selection model as the truth and hold the view's counts
// against it after each seeded random step. The last test feeds one sequence of commands to two
// selection models over the same item model and compares them cell by cell.
void List(ui::TListView& view, const std::vector<std::string>& names)
{
    view.BeginListing();
    // Every row gets two sub-items, also in views that have only a Name column, so a row may carry
    // more sub-items than the view has columns.
    for (const std::string& name : names) view.Add(name).SubItems = {"p", ""};
    view.EndListing();
}

TEST(SortRowsByNameTest, WordOrderWithoutRegardToCaseFirstAndDigitsAsCharacters)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("Properties"), 136}});
    // B.txt between a.txt and c.txt shows that case is ignored; by byte value it would come first.
    // file10.txt precedes file9.txt because '1' is less than '9' at the fifth character; an order
    // by number would swap them.
    List(view, {"c.txt", "file9.txt", "B.txt", "file10.txt", "a.txt"});
    EXPECT_EQ(Captions(view), (std::vector<std::string>{"a.txt", "B.txt", "c.txt", "file10.txt", "file9.txt"}));
}

TEST(ListViewTest, AListingReplacesRowsAndLeavesNoneSelected)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}});
    List(view, {"x", "y"});
    // Both old rows are selected first, so that a selection surviving the next listing would show
    // up in SelCount or FirstSelected.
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
    // The byte E9 would open a multi-byte sequence in UTF-8, but a full stop follows it, so the
    // name is not valid UTF-8. Decoding it to a QString as UTF-8 puts a replacement character
    // there, and the name could not be had back from that text.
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
    // Row 3 is selected before row 1, so FirstSelected giving 1 shows that it goes by place in the
    // list and not by time. Once row 1 is deselected the answer has to move on to 3.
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
    // This row gets no sub-items at all, so index 1 does not exist in it, although the view has
    // columns for two.
    view.Add("bare");
    view.EndListing();
    view.SetSubItem(1, 1, "N/A");  // "full" sorts after "bare"
    EXPECT_EQ(view.Row(1).SubItems[1], "N/A");
    try {
        // Row 0 is "bare". The number in the message is the sub-item index, 1, and not the row.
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
    // The click tests below build on these two settings: extended selection gives Ctrl and Shift
    // their meaning, and a click on one cell takes its whole row.
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(view.uniformRowHeights());
}

// --- The selection mirror against the selection model ------------------------

namespace selection {

// What the selection model itself says, row by row.
struct TTruth {
    std::vector<bool> Rows;
    int Count = 0;
    // Stays -1 when no row is selected, which is also what FirstSelected answers then.
    int First = -1;
};

// Both questions put to the model concern whole rows: a row with only some of its cells selected
// is false in Rows and is not in Count.
TTruth Truth(const ui::TListView& view)
{
    TTruth truth;
    for (int row = 0; row < view.Count(); ++row) {
        const bool selected = view.selectionModel()->isRowSelected(row, QModelIndex());
        truth.Rows.push_back(selected);
        if (selected && truth.First < 0) truth.First = row;
    }
    truth.Count = static_cast<int>(view.selectionModel()->selectedRows().size());
    return truth;
}

// The step text goes into each failure, since one test calls this hundreds of times. The checks do
// not end the test; the caller looks at HasFailure.
void ExpectMirrorsTheModel(const ui::TListView& view, const std::string& step)
{
    const TTruth truth = Truth(view);
    EXPECT_EQ(view.SelCount(), truth.Count) << step;
    EXPECT_EQ(view.FirstSelected(), truth.First) << step;
    for (int row = 0; row < view.Count(); ++row)
        if (view.Selected(row) != truth.Rows[static_cast<size_t>(row)]) {
            ADD_FAILURE() << step << ": row " << row << " is " << (truth.Rows[static_cast<size_t>(row)] ? "" : "not ")
                          << "selected in the model";
            // One differing row is enough to report; a wrong range could otherwise give a failure
            // for each of its rows.
            break;
        }
}

// Scrolling comes first because a row outside the visible part has its rectangle outside the
// viewport, and a click at its centre would miss it.
void ClickRow(ui::TListView& view, int row, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = view.model()->index(row, 0);
    view.scrollTo(index);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, view.visualRect(index).center());
}

TEST(ListViewSelectionTest, CountsFollowTheSelectionModelThroughRandomGestures)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("A"), 50}, {QStringLiteral("B"), 50}});
    std::vector<std::string> names;
    // The numbers run from 1000 to 1119, all of four digits, so sorting by characters keeps the
    // order in which the names were made.
    for (int i = 0; i < 120; ++i) names.push_back("f" + std::to_string(1000 + i));
    List(view, names);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();

    // A fixed seed repeats the same gestures on each run of a build, so the step number in a
    // failure can be found again.
    std::mt19937 random(7);
    auto anyRow = [&] { return static_cast<int>(random() % static_cast<unsigned>(view.Count())); };
    QAbstractItemModel* model = view.model();
    for (int step = 0; step < 400; ++step) {
        // Eleven kinds: 0 to 7 have their own case, and 8, 9 and 10 fall to the default, which
        // makes ranges 3 draws in 11.
        const unsigned kind = random() % 11;
        std::string what;
        switch (kind) {
        case 0: what = "click"; ClickRow(view, anyRow(), Qt::NoModifier); break;
        case 1: what = "ctrl-click"; ClickRow(view, anyRow(), Qt::ControlModifier); break;
        case 2: what = "shift-click"; ClickRow(view, anyRow(), Qt::ShiftModifier); break;
        case 3: what = "ctrl-shift-click"; ClickRow(view, anyRow(), Qt::ControlModifier | Qt::ShiftModifier); break;
        case 4: what = "shift-down"; QTest::keyClick(view.viewport(), Qt::Key_Down, Qt::ShiftModifier); break;
        case 5: what = "SetSelected"; view.SetSelected(anyRow(), random() % 2 == 0); break;
        case 6:
            what = random() % 2 ? "SelectAll" : "SelectNone";
            what == "SelectAll" ? view.SelectAll() : view.SelectNone();
            break;
        case 7: what = "ctrl+a"; QTest::keyClick(view.viewport(), Qt::Key_A, Qt::ControlModifier); break;
        default: {
            // Ranges of whole rows or of single cells, overlapping what is
            // there, selected, deselected or toggled.
            int a = anyRow(), b = anyRow();
            if (a > b) std::swap(a, b);
            const int column = static_cast<int>(random() % 3);
            const QItemSelectionModel::SelectionFlags flags[] = {
                QItemSelectionModel::Select, QItemSelectionModel::Deselect, QItemSelectionModel::Toggle};
            QItemSelectionModel::SelectionFlags command = flags[random() % 3];
            // Kinds 8 and 9 widen the one-column range to whole rows through the Rows flag. Kind
            // 10 leaves it as cells of one column out of three, which makes partly selected rows
            // that must not be counted.
            const bool rows = kind != 10;
            if (rows) command |= QItemSelectionModel::Rows;
            view.selectionModel()->select(QItemSelection(model->index(a, column), model->index(b, column)), command);
            what = "range " + std::to_string(a) + ".." + std::to_string(b) + (rows ? " rows" : " cells");
            break;
        }
        }
        ExpectMirrorsTheModel(view, "step " + std::to_string(step) + " " + what);
        // Later steps build on the same selection, so after one mismatch they would mostly repeat
        // it.
        if (HasFailure()) return;
    }
    // Whatever selection the random steps left is still there when the new, much shorter listing
    // replaces the rows.
    List(view, {"x", "y", "z"});
    ExpectMirrorsTheModel(view, "new listing");
    EXPECT_EQ(view.SelCount(), 0);
}

TEST(ListViewSelectionTest, SelectAllAndCtrlAAreOneRangeOfWholeRows)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("A"), 50}});
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("n" + std::to_string(i));
    List(view, names);
    // Selects rows 0, 3 and so on up to 48, 17 separate rows. SelectAll over them must count 50,
    // not 67.
    for (int row = 0; row < 50; row += 3) view.SetSelected(row, true);
    view.SelectAll();
    EXPECT_EQ(view.SelCount(), 50);
    view.SelectNone();
    // Counts ranges and not rows, so it also catches an empty or partial range left behind that
    // SelCount would not show.
    EXPECT_EQ(view.selectionModel()->selection().size(), 0);
    // The lower-case selectAll is the slot of QAbstractItemView; SelectAll above is the list
    // view's own method. Both must lead to the same count.
    view.selectAll();  // Ctrl+A
    EXPECT_EQ(view.SelCount(), 50);
    // One range from row 0 to 49 and column 0 to 1, instead of one for each row. This check ends
    // the test on failure because front() needs a range to be there.
    ASSERT_EQ(view.selectionModel()->selection().size(), 1);
    const QItemSelectionRange range = view.selectionModel()->selection().front();
    EXPECT_EQ(range.top(), 0);
    EXPECT_EQ(range.bottom(), 49);
    EXPECT_EQ(range.left(), 0);
    EXPECT_EQ(range.right(), 1);
}

TEST(ListViewSelectionTest, RowsArePlacedWhereTheTreeViewPlacesThem)
{
    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("A"), 50}});
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("r" + std::to_string(1000 + i));
    List(view, names);
    view.resize(250, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Top, middle and end of the list. The window is far too low for 300 rows, so at each position
    // some of the rows asked for are in sight and others are not; both kinds must agree.
    for (const int scrolledTo : {0, 150, 299}) {
        view.scrollTo(view.model()->index(scrolledTo, 0));
        for (const int row : {0, 1, 140, 150, 151, 160, 298, 299})
            for (const int column : {0, 1}) {
                const QModelIndex index = view.model()->index(row, column);
                // The qualified call bypasses any override and gives the tree view's own rectangle
                // for comparison.
                EXPECT_EQ(view.visualRect(index), view.QTreeView::visualRect(index))
                    << "row " << row << " column " << column << " scrolled to " << scrolledTo;
            }
    }
}

// The row selection model against Qt's own, fed the same changes: whole
// rows and cells, with every command, current or not, cleared or not. Both
// must select the same cells after every step, and the row model's change
// signals must add up to what it selects (Qt's own do not always, where
// ranges overlap).
TEST(ListViewSelectionTest, TheRowSelectionModelSelectsWhatQtsOwnSelects)
{
    constexpr int kRows = 40, kColumns = 3;
    QStandardItemModel model(kRows, kColumns);
    QItemSelectionModel qt(&model);
    // Both selection models stand on one item model, so the same indexes can be handed to either.
    ui::TRowSelectionModel rows(&model);
    // Cells lie row after row: row 2, column 1 is entry 2 * 3 + 1 = 7.
    struct TTracked {
        std::vector<bool> Cells = std::vector<bool>(kRows * kColumns, false);
    } trackedRows;
    // The returned handler keeps a reference to the tracked cells. Starting afresh after a reset
    // therefore assigns to the same object, and the connection stays good.
    auto track = [](TTracked& tracked) {
        return [&tracked](const QItemSelection& selected, const QItemSelection& deselected) {
            // Deselected cells are cleared before selected ones are set, so a cell named in both
            // lists ends up selected.
            for (const QModelIndex& index : deselected.indexes())
                tracked.Cells[static_cast<size_t>(index.row() * kColumns + index.column())] = false;
            for (const QModelIndex& index : selected.indexes())
                tracked.Cells[static_cast<size_t>(index.row() * kColumns + index.column())] = true;
        };
    };
    QObject::connect(&rows, &QItemSelectionModel::selectionChanged, track(trackedRows));

    using F = QItemSelectionModel;
    // Clear and Current also stand alone, without Select, Deselect or Toggle, so commands that add
    // nothing are compared too.
    const QItemSelectionModel::SelectionFlags commands[] = {
        F::Select, F::Deselect, F::Toggle, F::ClearAndSelect, F::SelectCurrent, F::ToggleCurrent,
        F::Deselect | F::Current, F::Clear, F::Current, F::Select | F::Clear | F::Current};
    std::mt19937 random(5);
    auto anyRow = [&] { return static_cast<int>(random() % kRows); };
    for (int step = 0; step < 3000; ++step) {
        std::string what;
        const unsigned kind = random() % 20;
        if (kind == 0) {
            what = "clearSelection";
            qt.clearSelection();
            rows.clearSelection();
        } else if (kind == 1) {
            what = "reset";
            qt.reset();
            rows.reset();
            trackedRows = TTracked{};  // a reset tells nothing
        } else {
            QItemSelection selection;
            // Cells now and then; whole rows (by Rows or by their width) mostly.
            const bool cells = random() % 12 == 0;
            // From none to three ranges, which may overlap. With none the command still counts:
            // ClearAndSelect with an empty selection clears what was there.
            const unsigned count = random() % 4;
            for (unsigned k = 0; k < count; ++k) {
                int a = anyRow(), b = anyRow();
                if (a > b) std::swap(a, b);
                const int left = cells ? static_cast<int>(random() % kColumns) : 0;
                // A cell range is one column wide; a row range spans columns 0 to 2 and so covers
                // whole rows even without the Rows flag.
                selection.select(model.index(a, left), model.index(b, cells ? left : kColumns - 1));
            }
            QItemSelectionModel::SelectionFlags command = commands[random() % std::size(commands)];
            if (random() % 2) command |= F::Rows;
            what = "command " + std::to_string(command.toInt()) + " with " + std::to_string(count) +
                   (cells ? " cell ranges" : " row ranges");
            // Only with exactly one range, so front() has something to give. Without the Rows flag
            // the index stands for a single cell, even where the range was of whole rows.
            if (count == 1 && random() % 3 == 0) {
                // One index, as setCurrentIndex and a click hand it over.
                const QModelIndex index = selection.front().topLeft();
                qt.setCurrentIndex(index, command);
                rows.setCurrentIndex(index, command);
            } else {
                qt.select(selection, command);
                rows.select(selection, command);
            }
        }
        const std::string at = "step " + std::to_string(step) + ": " + what;
        ASSERT_EQ(rows.hasSelection(), qt.hasSelection()) << at;
        ASSERT_EQ(rows.selectedRows().size(), qt.selectedRows().size()) << at;
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const QModelIndex index = model.index(row, column);
                const size_t cell = static_cast<size_t>(row * kColumns + column);
                ASSERT_EQ(rows.isSelected(index), qt.isSelected(index)) << at << ", row " << row << " column " << column;
                // Compares the signals with the row model's own state, not with Qt's. Together
                // with the check before it, this tells a wrong selection from a wrong signal.
                ASSERT_EQ(trackedRows.Cells[cell], rows.isSelected(index)) << at << ", signals, row " << row;
            }
    }
}

}  // namespace selection

}  // namespace
