// The report-view file list: a tree view without branches over rows of our
// own, one caption and its sub-items per row, several rows selectable,
// whole-row selection, no in-place editing, headers that do not react to
// clicks. Rows are added in a listing and sorted once, by name, at its end.
// The rows themselves are in ListModel.h, their selection in RowSelection.h;
// this is the view, and the per-row selection flags callers ask about.
#pragma once

#include <QTreeView>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/ListModel.h"
#include "ui/RowSelection.h"

namespace ui {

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
    // The caption where the row holds it, valid until the rows change.
    std::string_view CaptionView(int index) const { return FModel->Caption(index); }
    int SubItemCount(int index) const { return FModel->SubItemCount(index); }
    // Replaces sub-item index of a row; fails with "List index out of
    // bounds (%d)" when the row has no such sub-item.
    void SetSubItem(int row, int index, std::string text);
    // A row's file read afresh, as the listing shows it: its properties
    // text is made from attr and age.
    void SetFile(int row, uint32_t attr, int32_t age);
    // The word and age the row's properties text is made from; false
    // where it has no such text.
    bool FileOf(int row, uint32_t& attr, int32_t& age) const { return FModel->FileOf(row, attr, age); }
    // How file rows show their properties (sub-item 0).
    void SetPropertiesText(TPropertiesText format) { FModel->SetPropertiesText(std::move(format)); }

    // Rows marked apart from the rest, in the style's link colour, and
    // with description for assistive tools (the mark is never colour
    // alone). A listing leaves no row marked.
    void SetMarkDescription(const QString& description);
    bool Marked(int row) const { return FModel->Marked(row); }
    void SetMarked(int row, bool marked);
    int MarkedCount() const { return FModel->MarkedCount(); }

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
    // The mark's colour follows the palette and the style.
    void changeEvent(QEvent* event) override;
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
    QString FMarkDescription;
    void UpdateMarkLook();
    std::vector<TListRow> FAdded;  // rows of the listing under way given by Add
    bool FInListing = false;
    int FUpdateDepth = 0;
    bool FUpdateDirty = false;
    std::vector<unsigned char> FSelected;  // per row: 1 when selected
    int FSelCount = 0;

    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void ResyncSelection();  // from the selection model, after rows changed
};

}  // namespace ui
