// The report-view file list: a tree view without branches over rows of our
// own, one caption and its sub-items per row, several rows selectable,
// whole-row selection, no in-place editing, headers that do not react to
// clicks. Rows are added in a listing and sorted once, by name, at its end.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>

#include <string>
#include <utility>
#include <vector>

namespace ui {

struct TListRow {
    std::string Caption;                // the name's raw bytes
    std::vector<std::string> SubItems;  // column 1 onwards
};

class TListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetHeaders(QStringList headers);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    std::vector<TListRow>& Rows() { return FRows; }
    const std::vector<TListRow>& Rows() const { return FRows; }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowsChanged(int first, int last, int column);

private:
    QStringList FHeaders;
    std::vector<TListRow> FRows;
};

class TListView : public QTreeView {
    Q_OBJECT

public:
    explicit TListView(QWidget* parent = nullptr);

    // Columns by caption and width; the first is the caption column.
    void SetColumns(const std::vector<std::pair<QString, int>>& columns);
    int ColumnCount() const;
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);

    int Count() const { return static_cast<int>(FModel->Rows().size()); }
    const TListRow& Row(int index) const { return FModel->Rows()[static_cast<size_t>(index)]; }
    const std::string& Caption(int index) const { return Row(index).Caption; }
    // Replaces sub-item index of a row; fails with "List index out of
    // bounds (%d)" when the row has no such sub-item.
    void SetSubItem(int row, int index, std::string text);

    // A listing replaces all rows: painting stops at BeginListing, rows are
    // cleared and added, and EndListing sorts them once by name, shows them
    // and leaves no row selected. EndListing must run on every path.
    void BeginListing();
    TListRow& Add(std::string caption);
    void EndListing();
    bool InListing() const { return FInListing; }

    // Texts of existing rows rewritten in place: painting resumes at EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // The selection is mirrored in one flag per row, kept up to date from
    // the selection model's changes, so that asking about a row or the
    // count costs the same at any number of rows and ranges.
    bool Selected(int row) const;
    void SetSelected(int row, bool selected);
    int SelCount() const { return FSelCount; }
    int FirstSelected() const;  // -1 when none
    // One range over the whole table each: the same cost at any size.
    void SelectAll();
    void SelectNone();

    // Ctrl+A: the whole table as one range, not row by row.
    void selectAll() override;
    // Where a row is, from its number and the row in sight at the top.
    QRect visualRect(const QModelIndex& index) const override;

    // The row the given point of the viewport is on, -1 for none.
    int RowAt(const QPoint& point) const;

signals:
    // A double-click anywhere in the list, on a row or not.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The rows are not painted while a listing replaces them (the loop may
    // run between its steps): the rows in sight may be gone.
    void paintEvent(QPaintEvent* event) override;
    // Mouse and keyboard ranges of a flat list: one range from the first
    // row to the last, not one per row.
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    // What a selection change repaints: the rows of it in sight only.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    TListModel* FModel;  // owned as a child
    bool FInListing = false;
    int FUpdateDepth = 0;
    bool FUpdateDirty = false;
    std::vector<unsigned char> FSelected;  // per row: 1 when selected
    int FSelCount = 0;

    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void ResyncSelection();  // from the selection model, after rows changed
};

// Sorts rows by name: the word order of the file lists.
void SortRowsByName(std::vector<TListRow>& rows);

}  // namespace ui
