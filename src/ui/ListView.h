// The report-view file list: a tree view without branches over rows of our
// own, one caption and its sub-items per row, several rows selectable,
// whole-row selection, no in-place editing, headers that do not react to
// clicks. Rows are added in a listing and sorted once, by name, at its end.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// A row as callers see it: caption and sub-items (column 1 onwards).
struct TListRow {
    std::string Caption;                // the name's raw bytes
    std::vector<std::string> SubItems;  // column 1 onwards
};

// Makes the properties text of a file row from its attribute word and age.
using TPropertiesText = std::function<std::string(uint32_t attr, int32_t age)>;

// The rows, kept compact: all captions in one block of bytes, and per row
// only where its caption is, the file's attribute word and age (its
// properties text is made when shown), and the sub-item texts that were
// set one by one. A million rows are freed at once.
class TListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetHeaders(QStringList headers);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetPropertiesText(TPropertiesText format) { FPropertiesText = std::move(format); }

    int Count() const { return static_cast<int>(FRows.size()); }
    std::string_view Caption(int row) const;
    int SubItemCount(int row) const { return FRows[static_cast<size_t>(row)].SubCount; }
    std::string SubItem(int row, int index) const;
    // Replaces a sub-item that the row has.
    void SetSubItem(int row, int index, std::string text);

    void Clear();
    // Room for rows more rows whose captions take nameBytes in all.
    void Reserve(size_t rows, size_t nameBytes = 0);
    // A row whose sub-item 0 is the properties text of attr and age and
    // whose further sub-items are empty; subItems 0 gives a bare caption.
    void AddFile(std::string_view caption, uint32_t attr, int32_t age, int subItems);
    // A row with the texts given.
    void AddRow(TListRow&& row);
    // Puts the rows into name order.
    void SortByName();

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowsChanged(int first, int last, int column);

private:
    struct TRowData {
        uint64_t Name;         // offset of the caption in FNames
        uint32_t NameLength;
        uint32_t Attr;
        int32_t Age;
        uint8_t SubCount;      // sub-items the row has
        bool Formatted;        // sub-item 0 is the properties text of Attr and Age
    };

    QStringList FHeaders;
    std::string FNames;
    std::vector<TRowData> FRows;
    // Texts set one by one: FTexts[i] holds sub-item i of every row once
    // one row has such a text.
    std::vector<std::vector<std::string>> FTexts;
    TPropertiesText FPropertiesText;
};

// The selection model of a flat list selected by whole rows. Qt's own
// merges each new range with every old one, and compares old and new range
// by range to tell what changed: with a thousand separate ranges a single
// Shift+click takes longer than a frame. This one keeps what Qt keeps (the
// ranges made so far, the current ranges and their command) as sorted row
// intervals, applies each change to them as Qt does, and hands the base
// model only the result, one flat list of ranges, so that it has nothing
// to merge; what changed is told as row intervals. A change that is not of
// whole rows goes to the base model as it stands (with what Qt would hold
// put back first), until the next one that clears the selection.
class TRowSelectionModel : public QItemSelectionModel {
public:
    explicit TRowSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

    // Rows first to last, both included, sorted, apart and not adjacent.
    using TRows = std::vector<std::pair<int, int>>;

private:
    bool RowsOf(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command, TRows& rows) const;
    TRows Visible() const;
    QItemSelection ToSelection(const TRows& rows) const;
    // The base model holds the rows shown, and nothing to merge.
    void SetBase(const TRows& visible);
    // The base model holds what Qt would: the ranges and the current ones.
    void PutBackQtState();

    bool FRowsOnly = true;  // the state below is the selection
    TRows FRanges;
    TRows FCurrent;
    QItemSelectionModel::SelectionFlags FCurrentCommand = QItemSelectionModel::NoUpdate;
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

    int Count() const { return FModel->Count(); }
    // The row's caption and sub-items, made for the caller.
    TListRow Row(int index) const;
    std::string Caption(int index) const { return std::string(FModel->Caption(index)); }
    // Replaces sub-item index of a row; fails with "List index out of
    // bounds (%d)" when the row has no such sub-item.
    void SetSubItem(int row, int index, std::string text);
    // How file rows show their properties (sub-item 0).
    void SetPropertiesText(TPropertiesText format) { FModel->SetPropertiesText(std::move(format)); }

    // A listing replaces all rows: painting stops at BeginListing, rows are
    // cleared and added, and EndListing sorts them once by name, shows them
    // and leaves no row selected. EndListing must run on every path.
    // Rows come either through Add, which EndListing sorts, or already in
    // name order through AddFile, which it keeps as they come.
    void BeginListing();
    TListRow& Add(std::string caption);
    void ReserveFiles(size_t rows, size_t nameBytes = 0) { FModel->Reserve(rows, nameBytes); }
    void AddFile(std::string_view caption, uint32_t attr, int32_t age, int subItems)
    {
        FModel->AddFile(caption, attr, age, subItems);
    }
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
    std::vector<TListRow> FAdded;  // rows of the listing under way given by Add
    bool FInListing = false;
    int FUpdateDepth = 0;
    bool FUpdateDirty = false;
    std::vector<unsigned char> FSelected;  // per row: 1 when selected
    int FSelCount = 0;

    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void ResyncSelection();  // from the selection model, after rows changed
};

// Sorts rows by name: the word order of the file lists. The rows are moved
// into place one by one, never copied as a whole.
void SortRowsByName(std::vector<TListRow>& rows);

}  // namespace ui
